#include "automation/CronJobsView.h"
#include "automation/CronRunHistoryView.h"
#include "automation/CronRunResultView.h"
#include "automation/CronRunsModel.h"
#include "automation/CronStackHistoryView.h"
#include "ui/PlainTextOutputView.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {
// Text that does not decode becomes a default JSONValue, so a malformed body shows up as a failed
// comparison in the caller and not as an access to an empty optional.
JSONValue decode(const QByteArray &json)
{
    return JSONValue::decode(json).value_or(JSONValue());
}

// The backend as the list sees it: `jobs` (changed by the test between
// loads), no runs, and every other call accepted.
void serveJobs(HttpResponder &responder, std::shared_ptr<QByteArray> jobs)
{
    // The lambda holds the shared pointer and reads the bytes anew for each request. A test that
    // assigns to `*jobs` therefore changes what the next load receives without installing another
    // handler.
    responder.setHandler([jobs](const HttpResponder::Request &request) {
        if (request.method == "GET" && request.path() == "/cron/jobs")
            return HttpResponder::Response::json(200, "{\"jobs\": " + *jobs + "}");
        if (request.method == "GET")
            return HttpResponder::Response::json(200, R"({"runs": []})");
        return HttpResponder::Response::json(200, "{}");
    });
}

// Builds the two callbacks a model asks for its surroundings. The client is captured by value,
// while the group is read through the pointer at each call, which lets a test switch the stack
// while a request is still open.
CronContext contextOf(const APIClient &client, std::shared_ptr<QString> group)
{
    CronContext context;
    context.client = [client]() -> std::optional<APIClient> { return client; };
    context.group = [group] { return *group; };
    return context;
}

// Enabled state of each menu item of row `row`, by text.
QMap<QString, bool> menuState(CronJobsView &view, int row)
{
    // The caller owns the menu returned for a row, and it is destroyed on return; the map copies
    // the texts and flags out first. No menu gives an empty map. A text that is not in the map
    // reads as false through value(), the same as a disabled item.
    std::unique_ptr<QMenu> menu(view.contextMenuFor(row));
    QMap<QString, bool> state;
    if (!menu)
        return state;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            state.insert(action->text(), action->isEnabled());
    }
    return state;
}

// Chooses a menu item as a user would: a disabled or absent item is not triggered and gives false.
// The result says that the action was started, not that its request has ended, so callers wait for
// the outcome themselves.
bool trigger(CronJobsView &view, int row, const QString &text)
{
    std::unique_ptr<QMenu> menu(view.contextMenuFor(row));
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->text() == text && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// Gives the index of the first job with this name, or -1. Callers use the number both as an index
// into the model's jobs and as a table row, which relies on the two having the same order.
int rowNamed(const CronJobsModel &model, const QString &name)
{
    for (int i = 0; i < model.jobs().size(); ++i) {
        if (model.jobs().at(i).name() == name)
            return i;
    }
    return -1;
}

// Reads the job names in the order the history pane lists them. A null pane gives an empty list,
// which lets a retrying comparison run before the pane exists.
QStringList paneNames(const CronStackHistoryView *pane)
{
    QStringList names;
    for (QLabel *label : pane ? pane->rowNames() : QList<QLabel *>())
        names.append(label->text());
    return names;
}

// The anchors make the whole id count: five groups of 8, 4, 4, 4 and 12 hexadecimal digits, with
// letters in upper case. A lower-case id fails the match.
const QRegularExpression upperUUID(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// A responder that lists `jobs` and answers every other request with `other`.
void serveJobs(HttpResponder &responder, const QByteArray &jobs, const QByteArray &other = "{}")
{
    // Both byte arrays are copied into the handler, so the list stays as first given even after a
    // POST that would change a job on a real backend. Tests that need a changing list use the
    // overload with the shared pointer.
    responder.setHandler([jobs, other](const HttpResponder::Request &request) {
        if (request.method == "GET" && request.path() == "/cron/jobs")
            return HttpResponder::Response::json(200, "{\"jobs\": " + jobs + "}");
        if (request.method == "GET")
            return HttpResponder::Response::json(200, R"({"runs": []})");
        return HttpResponder::Response::json(200, other);
    });
}

} // namespace

// The cron job actions (Run Now, Stop, enable or disable, delete) from the
// jobs screen, against the stand-in backend and a scripted responder.
class tst_CronJobActions : public QObject
{
    Q_OBJECT

    void capture(QWidget *widget, const QString &name)
    {
        // Pending layout and state changes are handled before the widget is drawn, otherwise the
        // picture could show the screen as it was before the last step.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(Screenshots::save(image, name));
    }

private slots:
    void initTestCase()
    {
        // With the C locale, formatted text does not vary with the language settings of the
        // machine that runs the tests.
        QLocale::setDefault(QLocale::c());
    }

    // Each row gives a job record and the two answers expected for it. The rows cover missing
    // members and members of the wrong JSON type as well as the usual states, because a record is
    // taken from the backend as it comes.
    void availability_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("runNow");
        QTest::addColumn<bool>("stop");
        QTest::newRow("enabled, idle") << QByteArray(R"({"job_id": "a", "enabled": true})") << true << false;
        // A missing "enabled" counts as off, so the job cannot be run by hand. The next row shows
        // that being enabled is not enough either: a job triggered by events is refused too.
        QTest::newRow("enabled missing") << QByteArray(R"({"job_id": "a"})") << false << false;
        QTest::newRow("event job") << QByteArray(R"({"job_id": "a", "enabled": true, "trigger_mode": "event"})")
                                   << false << false;
        // A run in progress swaps the two answers: with active run "r" a second run is refused,
        // and there is now something to stop.
        QTest::newRow("running") << QByteArray(R"({"job_id": "a", "enabled": true, "is_running": true,
                                                  "active_run_id": "r"})")
                                 << false << true;
        QTest::newRow("stopping") << QByteArray(R"({"job_id": "a", "active_run_id": "r", "is_stopping": true})")
                                  << false << false;
        // The string "true" is not the boolean true, so the job does not count as stopping and
        // Stop stays available. The number 1 in the next row is treated the same way.
        QTest::newRow("stopping as text") << QByteArray(R"({"job_id": "a", "active_run_id": "r", "is_stopping": "true"})")
                                          << false << true;
        QTest::newRow("stopping as number") << QByteArray(R"({"job_id": "a", "active_run_id": "r", "is_stopping": 1})")
                                            << false << true;
        // The number 7 is not accepted as a run id, which leaves nothing for a stop request to
        // name.
        QTest::newRow("run id not a string") << QByteArray(R"({"job_id": "a", "active_run_id": 7})") << false << false;
        // Without a job id there is no endpoint to address, so both actions are off although the
        // record is enabled and has an active run.
        QTest::newRow("no job id") << QByteArray(R"({"enabled": true, "active_run_id": "r"})") << false << false;
    }

    void availability()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, runNow);
        QFETCH(bool, stop);
        HttpResponder responder;
        QVERIFY(responder.listen());
        // The model is given a working client and a stack, so the answers below depend on the
        // record alone.
        CronJobsModel model(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                      std::make_shared<QString>(QStringLiteral("main"))));
        const CronJobRow row = CronJobRow::from(decode(record));
        QCOMPARE(model.canRunNow(row), runNow);
        QCOMPARE(model.canStop(row), stop);
        // A default context has no callbacks at all. The model has to cope with that and refuse,
        // even for a record that could be stopped with a client.
        CronJobsModel offline(CronContext{});
        QVERIFY(!offline.canStop(row)); // no client, no stop
    }

    // Follows two jobs through the whole screen, one whose run ends at once and one whose run
    // lasts until it is stopped. The two are needed together to show that a manual run blocks Run
    // Now on the other job as well.
    void manualRunAndStopAgainstTheStandIn()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const auto script = [&](const QString &name, const QString &code) {
            // The script is created through the backend's tool endpoint and its id is handed on as
            // the job's target.
            return backend
                .call(QStringLiteral("POST"), QStringLiteral("/tool"),
                      QJsonObject{{"name", "create_script"},
                                  {"arguments", QJsonObject{{"group_id", "main"}, {"name", name}, {"code", code}}}})
                .value("script_id")
                .toString();
        };
        const auto job = [&](const QString &name, const QString &target, const QString &schedule) {
            return backend
                .call(QStringLiteral("POST"), QStringLiteral("/cron/jobs"),
                      QJsonObject{{"group_id", "main"}, {"name", name}, {"target_type", "script"},
                                  {"target_id", target}, {"cron_expression", schedule},
                                  {"timezone", "Europe/Berlin"}, {"enabled", true}, {"trigger_mode", "schedule"},
                                  {"keep_active", false}, {"args", QJsonArray()}})
                .value("job")
                .toObject()
                .value("job_id")
                .toString();
        };
        const QString hanging = job(QStringLiteral("Mirror photos"),
                                    script(QStringLiteral("Mirror"), QStringLiteral("# stand-in: hang\n")),
                                    QStringLiteral("0 2 * * *"));
        const QString quick = job(QStringLiteral("Morning digest"),
                                  script(QStringLiteral("Digest"), QStringLiteral("# stand-in: stdout 3 new items\n")),
                                  QStringLiteral("30 7 * * 1-5"));
        // A failed reply lacks the nested members, and the chained JSON lookups then end in an
        // empty string. One check of the two ids therefore covers the creation of both jobs.
        QVERIFY(!hanging.isEmpty() && !quick.isEmpty());

        const APIClient client(backend.base(), backend.token());
        CronJobsView view(contextOf(client, std::make_shared<QString>(QStringLiteral("main"))));
        CronJobsModel *model = view.model();
        // A timed poll would add requests to the logs compared below and could show the active run
        // before the test has looked at the state without it.
        model->setPollIntervalsForTesting(600000, 600000); // only this test's own loads
        view.resize(1100, 720);
        view.show();
        QTRY_COMPARE(view.table()->rowCount(), 2);
        QVERIFY(view.stackHistory());
        QTRY_COMPARE(view.stackHistory()->placeholder()->text(), QStringLiteral("No Cron runs recorded in this stack."));
        // The rows are looked up after the table has been filled. They stay valid for the rest of
        // the test because no job is added, removed or renamed.
        const int hangingRow = rowNamed(*model, QStringLiteral("Mirror photos"));
        const int quickRow = rowNamed(*model, QStringLiteral("Morning digest"));

        // A quick run: its result sheet shows the reply's "run" member.
        QVERIFY(backend.clearRequests());
        QVERIFY(trigger(view, quickRow, QStringLiteral("Run Now")));
        QTRY_VERIFY(view.runSheetView() && view.runSheetView()->isVisible());
        CronRunResultView *result = view.runSheetView();
        QCOMPARE(result->titleLabel()->text(), QStringLiteral("Run Result \u2014 Morning digest"));
        QCOMPARE(result->outputView()->plainText(), QStringLiteral("3 new items\n"));
        QVERIFY(!result->errorView());
        // The details are matched as formatted text, with a space on each side of the colon. The
        // next check looks for the wrapper's key in the same format, so its absence means the
        // record was taken out of the reply.
        QVERIFY(result->detailsView()->plainText().contains(QStringLiteral("\"trigger_source\" : \"manual\"")));
        QVERIFY(!result->detailsView()->plainText().contains(QStringLiteral("\"run\" :")));
        QTRY_COMPARE(paneNames(view.stackHistory()), QStringList({"Morning digest"}));
        capture(result, QStringLiteral("cron-run-result"));
        result->closeButton()->click();
        QTRY_VERIFY(!model->runSheet());

        // A held run: Stop names the app's own run id before the list shows one.
        const int revision = model->historyRevision();
        QVERIFY(backend.clearRequests());
        QVERIFY(trigger(view, hangingRow, QStringLiteral("Run Now")));
        // No event loop has to turn between the menu action and this check: the manual run is
        // recorded as soon as the action starts, so the menus can react before the backend
        // answers.
        QVERIFY(model->manualRun());
        const QString runID = model->manualRun()->id;
        QVERIFY2(upperUUID.match(runID).hasMatch(), qPrintable(runID));
        // The listed record still knows nothing of the run. The model's activeRunID() then falls
        // back on the manual run's id, and this is what makes Stop available in the menu.
        QVERIFY(!model->jobs().at(hangingRow).activeRunID());
        QCOMPARE(model->activeRunID(model->jobs().at(hangingRow)), std::optional<QString>(runID));
        QVERIFY(menuState(view, hangingRow).value(QStringLiteral("Stop")));
        QVERIFY(!menuState(view, hangingRow).value(QStringLiteral("Run Now")));
        QVERIFY(!menuState(view, quickRow).value(QStringLiteral("Run Now"))); // off for every job
        QTRY_VERIFY(backend.requestLines().contains(QStringLiteral("POST /cron/jobs/") + hanging + "/run"));
        // The id was chosen by the app and travels in the body. Because the backend uses the same
        // id, a stop sent before any reload can already name the right run.
        QCOMPARE(backend.requests().first().toObject().value("body").toObject(),
                 QJsonObject({{"group_id", "main"}, {"run_id", runID}}));

        // The list now shows the run in progress.
        view.refreshButton()->click();
        // The reloaded record now carries the id itself, and it is the one the app chose, so the
        // change from the manual run to the listed run does not alter what Stop will send.
        QTRY_VERIFY(model->jobs().at(hangingRow).activeRunID() == std::optional<QString>(runID));
        QVERIFY(model->jobs().at(hangingRow).progressLabel());
        QVERIFY(!menuState(view, quickRow).value(QStringLiteral("Run Now")));
        view.table()->selectRow(hangingRow);
        capture(&view, QStringLiteral("cron-jobs-running"));

        QVERIFY(backend.clearRequests());
        QVERIFY(trigger(view, hangingRow, QStringLiteral("Stop")));
        // Stop is switched off as soon as it has been triggered, before any reply, so a second
        // click cannot send the request again.
        QVERIFY(!menuState(view, hangingRow).value(QStringLiteral("Stop")));
        QTRY_VERIFY(view.runSheetView() && view.runSheetView()->isVisible());
        // The earlier pointer belongs to the sheet that was closed above, so the new sheet has to
        // be fetched from the view.
        result = view.runSheetView();
        QCOMPARE(result->titleLabel()->text(), QStringLiteral("Run Result \u2014 Mirror photos"));
        QCOMPARE(result->outputView()->plainText(), QStringLiteral("No output recorded."));
        QCOMPARE(result->errorView()->plainText(), QStringLiteral("The run was stopped."));
        // The run and the stop are two separate requests with separate bookkeeping. The checks
        // that follow need both to have been answered and cleared away.
        QTRY_VERIFY(!model->manualRun() && model->stoppingJobs().isEmpty());
        // The baseline was taken after the quick run, so this increase belongs to the held run.
        // The history pane reloads on it and lists the newer run first.
        QVERIFY(model->historyRevision() > revision);
        QTRY_COMPARE(paneNames(view.stackHistory()), QStringList({"Mirror photos", "Morning digest"}));
        // Lines and bodies come from one snapshot, which keeps their indexes in step: the position
        // found in `lines` selects the matching entry in `requests`.
        const QJsonArray requests = backend.requests();
        const QStringList lines = StandInBackend::requestLines(requests);
        const qsizetype stop = lines.indexOf(QStringLiteral("POST /cron/jobs/") + hanging + "/stop");
        // indexOf() gives -1 when the request is absent, and at() must not be called with that.
        QVERIFY(stop >= 0);
        QCOMPARE(requests.at(stop).toObject().value("body").toObject(),
                 QJsonObject({{"group_id", "main"}, {"run_id", runID}}));
        QVERIFY(!model->jobs().at(hangingRow).activeRunID());
        capture(&view, QStringLiteral("cron-jobs-history"));
        result->closeButton()->click();
        QTRY_VERIFY(!view.runSheetView());

        // The job's own history, opened from the row menu.
        QVERIFY(trigger(view, hangingRow, QStringLiteral("View Run History")));
        QTRY_VERIFY(view.historySheet() && view.historySheet()->isVisible());
        CronRunHistoryView *history = view.historySheet();
        // The stack's history has two runs by now, but this sheet belongs to one job and lists its
        // single run.
        QTRY_COMPARE(history->rowButtons().size(), 1);
        capture(history, QStringLiteral("cron-job-history"));
        history->close();
        QTRY_VERIFY(!model->historyRequest());
    }

    // Takes one job through a successful switch, a refused switch and a deletion, in that order:
    // the refused request needs the job switched off by the first step, and the last step needs
    // its earlier run in the history.
    void switchDeleteAndFailureAgainstTheStandIn()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        const QString scriptID = backend
                                     .call(QStringLiteral("POST"), QStringLiteral("/tool"),
                                           QJsonObject{{"name", "create_script"},
                                                       {"arguments", QJsonObject{{"group_id", "main"},
                                                                                 {"name", "Rotate logs"},
                                                                                 {"code", "pass\n"}}}})
                                     .value("script_id")
                                     .toString();
        // The name contains markup on purpose: the history pane and the delete confirmation must
        // give back the tags as plain characters.
        const QString jobID = backend
                                  .call(QStringLiteral("POST"), QStringLiteral("/cron/jobs"),
                                        QJsonObject{{"group_id", "main"}, {"name", "<i>Rotate</i> logs"},
                                                    {"target_type", "script"}, {"target_id", scriptID},
                                                    {"cron_expression", "0 * * * *"}, {"timezone", "UTC"},
                                                    {"enabled", true}, {"trigger_mode", "schedule"},
                                                    {"keep_active", false}, {"args", QJsonArray()}})
                                  .value("job")
                                  .toObject()
                                  .value("job_id")
                                  .toString();
        QVERIFY(!jobID.isEmpty());
        // This run happens before the view exists, so it is part of the first history load. It is
        // the entry that must still be listed after the job is deleted.
        backend.call(QStringLiteral("POST"), QStringLiteral("/cron/jobs/") + jobID + QStringLiteral("/run"),
                     QJsonObject{{"group_id", "main"}, {"run_id", "EARLIER-RUN"}});

        CronJobsView view(contextOf(APIClient(backend.base(), backend.token()),
                                    std::make_shared<QString>(QStringLiteral("main"))));
        CronJobsModel *model = view.model();
        // The request lists below are compared as a whole, and a single poll in between would add
        // a line to them.
        model->setPollIntervalsForTesting(600000, 600000);
        view.resize(1000, 640);
        view.show();
        QTRY_COMPARE(view.table()->rowCount(), 1);
        QTRY_COMPARE(paneNames(view.stackHistory()), QStringList({"<i>Rotate</i> logs"}));

        // The switch keeps the record's state until the reload brings the new one.
        QAbstractButton *toggle = view.enabledSwitch(0);
        QVERIFY(toggle && toggle->isChecked());
        QVERIFY(backend.clearRequests());
        // The spy has to exist before the click, or a quick reload could emit the signal
        // unobserved.
        QSignalSpy jobsChanged(model, &CronJobsModel::jobsChanged);
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The click does not flip the switch by itself. It stays on and is disabled while the
        // request is open, so what it shows remains the backend's last known state.
        QVERIFY(toggle->isChecked());
        QVERIFY(!toggle->isEnabled());
        QCOMPARE(model->actionJobID(), std::optional<QString>(jobID));
        QVERIFY(jobsChanged.wait(5000));
        // The job stays marked as busy until the reload is over, so this wait comes after the one
        // for the list.
        QTRY_VERIFY(!model->actionJobID());
        // The switch is fetched again because a changed job gets new cells; `toggle` may point to
        // a widget that no longer exists.
        QVERIFY(!view.enabledSwitch(0)->isChecked());
        QVERIFY(view.enabledSwitch(0)->isEnabled());
        // The whole list is compared: one change and one reload of the jobs. A change of the
        // schedule adds no run, so the history is not asked for again.
        QCOMPARE(backend.requestLines(),
                 QStringList({"POST /cron/jobs/" + jobID + "/enabled", "GET /cron/jobs"}));
        QCOMPARE(backend.requests().first().toObject().value("body").toObject(),
                 QJsonObject({{"group_id", "main"}, {"enabled", false}}));
        // The key itself is looked for, since value() could not tell a missing item from a
        // disabled one. The item's text has changed with the job's new state.
        QCOMPARE(menuState(view, 0).keys().contains(QStringLiteral("Enable Schedule")), true);

        // A failed action shows the banner and reloads nothing.
        QVERIFY(backend.setFaults({StandInBackend::failureFault(
            QStringLiteral("POST"), QStringLiteral("/cron/jobs/") + jobID + QStringLiteral("/enabled"), 500,
            QStringLiteral("Scheduler is busy"))}));
        // The log is cleared after the fault has been installed, so that the action's own request
        // is the first line.
        QVERIFY(backend.clearRequests());
        QVERIFY(trigger(view, 0, QStringLiteral("Enable Schedule")));
        QTRY_VERIFY(view.errorBanner()->isVisible());
        QCOMPARE(view.errorBanner()->message(), QStringLiteral("Scheduler is busy"));
        QTRY_VERIFY(!model->actionJobID());
        // No GET follows the refused POST. The switch therefore still shows the state of the last
        // good load, which is off.
        QCOMPARE(backend.requestLines(), QStringList({"POST /cron/jobs/" + jobID + "/enabled"}));
        QVERIFY(!view.enabledSwitch(0)->isChecked());
        QVERIFY(backend.clearFaults());

        // Delete asks first, sends the stack in the body, and the runs stay listed.
        QVERIFY(trigger(view, 0, QStringLiteral("Delete Cron Job")));
        // The menu action has already returned at this point, so the confirmation does not block
        // its caller; the view keeps it reachable until it is answered.
        QTRY_VERIFY(view.deleteConfirmation());
        QMessageBox *box = view.deleteConfirmation();
        QCOMPARE(box->text(), QStringLiteral("Delete Cron Job?"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("<i>Rotate</i> logs will stop being scheduled. Existing run history is retained."));
        // Clearing the log with the box already open makes the first logged request the one that
        // the confirmation sends.
        QVERIFY(backend.clearRequests());
        // The button is found by its label, so its place among the box's buttons does not matter.
        // If the label is missing, the pointer stays null and the check below ends the test before
        // the click.
        QAbstractButton *deleteButton = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("Delete"))
                deleteButton = button;
        }
        QVERIFY(deleteButton);
        deleteButton->click();
        QTRY_COMPARE(view.table()->rowCount(), 0);
        // With the job gone from the list, the history has no name to show for its run and falls
        // back on the job id, after a fixed prefix and a middle dot.
        QTRY_COMPARE(paneNames(view.stackHistory()), QStringList({QStringLiteral("Deleted job \u00b7 ") + jobID}));
        const QJsonObject deleted = backend.requests().first().toObject();
        QCOMPARE(deleted.value("method").toString(), QStringLiteral("DELETE"));
        QCOMPARE(deleted.value("path").toString(), QStringLiteral("/cron/jobs/") + jobID);
        // An empty query shows that the stack is not sent twice; it is in the body checked on the
        // next line.
        QCOMPARE(deleted.value("query").toString(), QString());
        QCOMPARE(deleted.value("body").toObject(), QJsonObject({{"group_id", "main"}}));
        QVERIFY(!model->pendingDelete());
        QVERIFY(!view.errorBanner()->isVisible());
    }

    // Compares a stop answered in the stack where it began with one answered after the user has
    // moved on. The second must tidy up its own marks but leave the new stack's list and history
    // alone.
    void stopAnsweredAfterAStackChange()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        serveJobs(responder, R"([{"job_id": "a", "active_run_id": "R1", "is_running": true}])");
        auto group = std::make_shared<QString>(QStringLiteral("main"));
        CronJobsModel model(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")), group));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        // This is a copy, so it stays usable after the reload has replaced the model's list.
        const CronJobRow row = model.jobs().first();

        // In the same stack: reload first, then the revision.
        QStringList order;
        // Both signals write to one list, so their relative order can be checked. Whoever reacts
        // to the new revision then finds the reloaded jobs already in place.
        connect(&model, &CronJobsModel::jobsChanged, this, [&] { order << QStringLiteral("jobs"); });
        connect(&model, &CronJobsModel::historyRevisionChanged, this, [&] { order << QStringLiteral("revision"); });
        QVERIFY(AsyncTest::settle(model.stopRun(row)).finished);
        QCOMPARE(order, QStringList({"jobs", "revision"}));
        // Request 0 is the load at the start, so request 1 is the stop. The run id comes from the
        // listed record, as no manual run exists in this test.
        QCOMPARE(decode(responder.requests().at(1).body).compact(), QByteArray(R"({"group_id":"main","run_id":"R1"})"));

        responder.setHolding(true);
        // Requests are numbered from zero, so the count before the call is also the index of the
        // next request. It is used below to release exactly that one.
        const int requests = responder.requestCount();
        const int revision = model.historyRevision();
        // The task is not waited for, since its reply is being held. The call still gets as far as
        // marking the job before it returns, which the next line relies on.
        model.stopRun(row);
        QVERIFY(model.stoppingJobs().contains(QStringLiteral("a")));
        QVERIFY(!model.canStop(row));
        // The stack may change only after the request has arrived; changed earlier, the stop might
        // have been sent for the other stack.
        QVERIFY(responder.waitForRequests(requests + 1));
        *group = QStringLiteral("other");
        QVERIFY(responder.release(requests));
        QTRY_VERIFY(model.stoppingJobs().isEmpty());
        // A wrongly started reload might still be queued. One round of event handling gives it the
        // chance to appear before the requests are counted.
        QCoreApplication::processEvents();
        QCOMPARE(responder.requestCount(), requests + 1); // no reload
        QCOMPARE(model.historyRevision(), revision);
    }

    // A poll that brings the same jobs leaves their rows alone: the focused
    // switch keeps the focus, the cells keep their widgets and the scroll stays;
    // a changed job gets fresh cells in its own row only.
    void aPollUpdatesOnlyChangedRows()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // Jobs j<first> to j<first + 29>; `failed` names the one whose last run failed.
        const auto listOf = [](int first, const QString &failed) {
            JSONValue::Array list;
            // With `first` 0 the ids are j0 to j29, all enabled. With `first` 1 they are j1 to
            // j30, and j30 fails `i < 30`, so the one new job can be told by its switch being off.
            for (int i = first; i < first + 30; ++i) {
                const QString id = QStringLiteral("j") + QString::number(i);
                list.append(JSONValue::Object{{QStringLiteral("job_id"), id},
                                              {QStringLiteral("name"), QStringLiteral("Job ") + QString::number(i)},
                                              {QStringLiteral("enabled"), i < 30},
                                              {QStringLiteral("last_status"),
                                               id == failed ? QStringLiteral("failed") : QStringLiteral("success")}});
            }
            return JSONValue(list).compact();
        };
        // No job has an empty id, so an empty `failed` makes a list in which each last run
        // succeeded.
        auto jobs = std::make_shared<QByteArray>(listOf(0, QString()));
        serveJobs(responder, jobs);
        CronJobsView view(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                    std::make_shared<QString>(QStringLiteral("main"))));
        CronJobsModel *model = view.model();
        model->setPollIntervalsForTesting(600000, 600000);
        view.resize(1000, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.table()->rowCount(), 30);

        // The table is scrolled to its end, which brings the switch in row 28 into view. The
        // offset must not be zero, or a table that jumps back to the top would pass unnoticed.
        view.table()->verticalScrollBar()->setValue(view.table()->verticalScrollBar()->maximum());
        const int scrolled = view.table()->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        QAbstractButton *focused = view.enabledSwitch(28);
        focused->setFocus(Qt::TabFocusReason);
        QCOMPARE(view.focusWidget(), focused);
        // The addresses of the first column's widgets serve as a record of identity: the same
        // address later means that the row was not rebuilt. They are compared and not
        // dereferenced.
        QList<QWidget *> cells;
        for (int r = 0; r < 30; ++r)
            cells.append(view.table()->cellWidget(r, 0));

        // The spy is created after the first load has been shown, so it counts the signals of the
        // next load alone.
        QSignalSpy changed(model, &CronJobsModel::jobsChanged);
        QVERIFY(AsyncTest::settle(model->load()).finished);
        // The signal comes even though the jobs are the same. It is the view that has to find out
        // that no row needs new widgets.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(view.focusWidget(), focused);
        QCOMPARE(view.enabledSwitch(28), focused);
        QCOMPARE(view.table()->verticalScrollBar()->value(), scrolled);
        for (int r = 0; r < 30; ++r)
            QCOMPARE(view.table()->cellWidget(r, 0), cells.at(r));

        // Job 5 failed its last run: only its row is built again.
        *jobs = listOf(0, QStringLiteral("j5"));
        // Since `*jobs` was replaced, this load differs from the last one in a single member of
        // j5.
        QVERIFY(AsyncTest::settle(model->load()).finished);
        for (int r = 0; r < 30; ++r) {
            if (r == 5)
                QVERIFY(view.table()->cellWidget(r, 0) != cells.at(r));
            else
                QCOMPARE(view.table()->cellWidget(r, 0), cells.at(r));
        }
        // Column 4 holds the last result. Its labels are read to make sure the rebuilt row shows
        // the new status and was not just built again with the old one.
        QStringList lastResult;
        for (QLabel *label : view.table()->cellWidget(5, 4)->findChildren<QLabel *>())
            lastResult.append(label->text());
        QVERIFY(lastResult.contains(QStringLiteral("Failed")));
        QCOMPARE(view.focusWidget(), focused);

        // A job gone and one new: rows follow by id, the others stay.
        *jobs = listOf(1, QStringLiteral("j5"));
        QVERIFY(AsyncTest::settle(model->load()).finished);
        QCOMPARE(view.table()->rowCount(), 30);
        // Without j0, each remaining job moves up by one: j1 goes from row 1 to row 0 together
        // with its widget, and the focused switch of j28 from row 28 to row 27.
        QCOMPARE(view.table()->cellWidget(0, 0), cells.at(1));
        QCOMPARE(view.enabledSwitch(27), focused);
        QCOMPARE(view.focusWidget(), focused);
        // Row 29 is now the new job j30, whose record says that it is off.
        QVERIFY(!view.enabledSwitch(29)->isChecked());
    }

    // Jobs that come back in another order keep the selection on the job (by
    // id): the highlighted row, the current row and a double click follow it.
    void selectionFollowsItsJobWhenTheOrderChanges()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // The list is built in the order of the ids, so a test step is described by its order
        // alone. The name is the id in upper case.
        const auto listOf = [](const QStringList &ids) {
            JSONValue::Array list;
            for (const QString &id : ids)
                list.append(JSONValue::Object{{QStringLiteral("job_id"), id}, {QStringLiteral("name"), id.toUpper()}});
            return JSONValue(list).compact();
        };
        auto jobs = std::make_shared<QByteArray>(listOf({"a", "b", "c"}));
        serveJobs(responder, jobs);
        CronJobsView view(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                    std::make_shared<QString>(QStringLiteral("main"))));
        CronJobsModel *model = view.model();
        model->setPollIntervalsForTesting(600000, 600000);
        view.resize(1000, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.table()->rowCount(), 3);
        // Row 2 is job c. The rectangle is in the coordinates of the viewport, so the click has to
        // be sent there and not to the table itself.
        const QRect cell = view.table()->visualRect(view.table()->model()->index(2, 1));
        QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(model->selectedID(), std::optional<QString>(u"c"_qs));

        *jobs = listOf({"c", "a", "b"});
        QVERIFY(AsyncTest::settle(model->load()).finished);
        QCOMPARE(model->jobs().first().id, u"c"_qs);
        QCOMPARE(model->selectedID(), std::optional<QString>(u"c"_qs));
        // Selection and current row are separate things in a table view, and one can move without
        // the other. Both must now be on row 0, the new place of c.
        const QModelIndexList selected = view.table()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 0);
        QCOMPARE(view.table()->currentRow(), 0);

        // A job added above it moves it down a row; the selection goes along.
        *jobs = listOf({"d", "c", "a", "b"});
        QVERIFY(AsyncTest::settle(model->load()).finished);
        QCOMPARE(model->selectedID(), std::optional<QString>(u"c"_qs));
        QCOMPARE(view.table()->selectionModel()->selectedRows().size(), 1);
        // In d, c, a, b the job c is at index 1. A selection kept by row number would now be on d.
        QCOMPARE(view.table()->selectionModel()->selectedRows().first().row(), 1);
        QCOMPARE(view.table()->currentRow(), 1);
    }

    // A press on the switch whose release comes after a poll still counts:
    // one "/enabled" request, for the job's current record.
    void aPressAcrossAPollSendsOneRequest()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // The scripted list is fixed, so the job is reported as enabled in each reload, whatever
        // the test sends.
        serveJobs(responder, R"([{"job_id": "a", "name": "A", "enabled": true}])");
        CronJobsView view(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                    std::make_shared<QString>(QStringLiteral("main"))));
        CronJobsModel *model = view.model();
        model->setPollIntervalsForTesting(600000, 600000);
        view.resize(1000, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.table()->rowCount(), 1);
        QAbstractButton *toggle = view.enabledSwitch(0);
        QVERIFY(toggle);
        // The kit's switch, which the keyboard works as well.
        QVERIFY(qobject_cast<ToggleSwitch *>(toggle));
        QVERIFY(toggle->focusPolicy() & Qt::TabFocus);

        // Press and release are sent separately to leave room for a reload between them, as
        // happens with a slow click.
        QTest::mousePress(toggle, Qt::LeftButton);
        QVERIFY(toggle->isDown());
        QVERIFY(AsyncTest::settle(model->load()).finished);
        // A rebuilt row would have another switch that knows nothing of the press, and the release
        // would then not complete a click. Hence the same widget and its pressed state must both
        // survive.
        QCOMPARE(view.enabledSwitch(0), toggle);
        QVERIFY(toggle->isDown());
        // The POST requests since request `from`: path and body.
        const auto postsSince = [&responder](int from) {
            // The reloads that surround an action are requests as well, so GETs are left out. Path
            // and body are joined into one string, which lets a single comparison check the
            // target, the value and the number of posts.
            QStringList posts;
            for (const auto &request : responder.requests().mid(from)) {
                if (request.method == "POST")
                    posts.append(QString::fromLatin1(request.path()) + QLatin1Char(' ')
                                 + QString::fromUtf8(decode(request.body).compact()));
            }
            return posts;
        };
        const int before = responder.requestCount();
        QTest::mouseRelease(toggle, Qt::LeftButton);
        // The release starts the action at once, so no busy job at this point means that the
        // request and its reload have ended.
        QTRY_VERIFY(!model->actionJobID());
        QCOMPARE(postsSince(before), QStringList({R"(/cron/jobs/a/enabled {"enabled":false,"group_id":"main"})"}));

        // Space on the focused switch sends the next one.
        view.enabledSwitch(0)->setFocus(Qt::TabFocusReason);
        const int next = responder.requestCount();
        QTest::keyClick(view.enabledSwitch(0), Qt::Key_Space);
        // The wait for the request comes first; the job could otherwise be seen as idle before the
        // key press has had any effect.
        QTRY_COMPARE(postsSince(next).size(), 1);
        QTRY_VERIFY(!model->actionJobID());
        // The body is the same as for the first press because the reload brought "enabled" true
        // again. The value sent is derived from the job's current record, not from the number of
        // presses.
        QCOMPARE(postsSince(next), QStringList({R"(/cron/jobs/a/enabled {"enabled":false,"group_id":"main"})"}));
    }

    // At the window's default size the table fits its area: no sideways
    // scrolling, the Last Result column on screen.
    void theTableFitsTheDefaultWindow()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        serveJobs(responder, R"([{"job_id": "a", "name": "Nightly report", "enabled": true, "last_status": "success",
                                  "target_name": "Report", "cron_expression": "0 9 * * 1-5", "timezone": "UTC",
                                  "next_run_at": "2026-12-18 09:00", "last_run_at": "2026-12-17 09:00"}])");
        CronJobsView view(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                    std::make_shared<QString>(QStringLiteral("main"))));
        view.model()->setPollIntervalsForTesting(600000, 600000);
        // The content column of a 1100 by 741 window beside the sidebar.
        view.resize(1100 - 260, 741 - 52);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.table()->rowCount(), 1);
        // Column widths are settled by pending layout events, and measuring before them could give
        // the sizes of the previous layout.
        QCoreApplication::processEvents();
        QHeaderView *header = view.table()->horizontalHeader();
        // The widths are collected for the failure message, where they show which column takes too
        // much room.
        QString widths;
        for (int i = 0; i < header->count(); ++i)
            widths += QString::number(header->sectionSize(i)) + QLatin1Char(' ');
        QVERIFY2(!view.table()->horizontalScrollBar()->isVisible(),
                 qPrintable(widths + QStringLiteral("in ") + QString::number(view.table()->viewport()->width())));
        // The right edge of column 4 is its position in the viewport plus its width; at a position
        // of 500 and a width of 120 the viewport would need at least 620.
        QVERIFY(header->sectionViewportPosition(4) + header->sectionSize(4) <= view.table()->viewport()->width());
        capture(&view, QStringLiteral("cron-jobs-default-size"));
    }

    // Every cell of the table is read as it is drawn (its lines, in order),
    // and each row's switch is named after its job.
    void everyCellIsRead()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // The first record fills each kind of line, including progress. The second has no job id
        // and no type, time or zone, which tests the reading of sparse cells.
        serveJobs(responder, R"([{"job_id": "a", "name": "Nightly report", "enabled": true, "last_status": "success",
                                  "target_name": "Report", "target_type": "ragscript", "cron_expression": "0 9 * * 1-5",
                                  "timezone": "Europe/Paris", "next_run_at": "2026-12-18 09:00",
                                  "last_run_at": "2026-12-17 09:00", "is_running": true,
                                  "progress_label": "Step 2 of 3"},
                                 {"name": "Imported", "enabled": false, "target_name": "Cleanup",
                                  "cron_expression": "*/5 * * * *"}])");
        CronJobsView view(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                    std::make_shared<QString>(QStringLiteral("main"))));
        view.model()->setPollIntervalsForTesting(600000, 600000);
        view.resize(1000, 640);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.table()->rowCount(), 2);

        // The cells are reached through the table's accessibility interface, the way a screen
        // reader gets to them, and compared with the labels that are drawn.
        QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(view.table())->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 6);
        for (int r = 0; r < 2; ++r) {
            // Columns 0 to 4 consist of labels and can be compared in one way. Column 5 holds the
            // switch and is checked on its own below.
            for (int c = 0; c < 5; ++c) {
                QStringList drawn;
                // The labels come in child order, so a cell whose spoken lines were in another
                // order would fail even with the same words.
                for (const QLabel *label : view.table()->cellWidget(r, c)->findChildren<QLabel *>())
                    drawn.append(label->text());
                QAccessibleInterface *cell = table->cellAt(r, c);
                QVERIFY(cell);
                QCOMPARE(cell->text(QAccessible::Name), drawn.join(QStringLiteral(", ")));
            }
        }
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Nightly report, Step 2 of 3"));
        // The record's type "ragscript" is read, as it is drawn, as "Play"; the raw value does not
        // reach the user.
        QCOMPARE(table->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("Report, Play"));
        // The time zone is in the cell's description and not in its name, so it adds to the
        // schedule without being part of the lines compared above.
        QCOMPARE(table->cellAt(0, 2)->text(QAccessible::Description), QStringLiteral("Timezone: Europe/Paris"));
        // The switch's cell says what the switch shows; a row without an id has no switch but still a state.
        QCOMPARE(table->cellAt(0, 5)->text(QAccessible::Name), QStringLiteral("On"));
        QCOMPARE(table->cellAt(1, 5)->text(QAccessible::Name), QStringLiteral("Off"));
        QCOMPARE(view.enabledSwitch(0)->accessibleName(), QStringLiteral("Enabled: Nightly report"));
        QVERIFY(!view.enabledSwitch(1));
    }

    // Names the four actions that talk to the backend. The strings are keys for the test below,
    // which uses them to pick the model's call.
    void failedActionsOnlySetTheBanner_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("run now") << "run";
        QTest::newRow("stop") << "stop";
        QTest::newRow("enable") << "enabled";
        QTest::newRow("delete") << "delete";
    }

    void failedActionsOnlySetTheBanner()
    {
        QFETCH(QString, action);
        HttpResponder responder;
        QVERIFY(responder.listen());
        // GET requests succeed and all others fail, so the first load gives a usable row while
        // each of the four actions meets the same failure.
        responder.setHandler([](const HttpResponder::Request &request) {
            if (request.method == "GET")
                return HttpResponder::Response::json(
                    200, R"({"jobs": [{"job_id": "a", "enabled": true, "active_run_id": "R"}]})");
            // The reply is plain text with blanks around it. The error expected below is "backend
            // is restarting", so the body itself becomes the message, trimmed.
            return HttpResponder::Response::text(503, "  backend is restarting \n");
        });
        CronJobsModel model(contextOf(APIClient(responder.baseUrl(), QStringLiteral("t")),
                                      std::make_shared<QString>(QStringLiteral("main"))));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        const CronJobRow row = model.jobs().first();
        // A key that matches none of the first three selects the deletion, which is the remaining
        // row of the data.
        QCoro::Task<> task = action == QStringLiteral("run")       ? model.runNow(row)
                             : action == QStringLiteral("stop")    ? model.stopRun(row)
                             : action == QStringLiteral("enabled") ? model.setEnabled(row, false)
                                                                   : model.deleteJob(row);
        QVERIFY(AsyncTest::settle(std::move(task)).finished);
        QCOMPARE(model.error(), std::optional<QString>(QStringLiteral("backend is restarting")));
        QCOMPARE(responder.requestCount(), 2); // the first load and the action: no reload
        // The revision is still at its initial 0: no run was started or stopped, so the history
        // has no reason to reload.
        QCOMPARE(model.historyRevision(), 0);
        // The marks for a run, a change or a stop in progress must be cleared on failure too. Left
        // set, they would keep the job's actions switched off.
        QVERIFY(!model.manualRun() && !model.actionJobID() && model.stoppingJobs().isEmpty());
        QVERIFY(!model.runSheet());
    }

    // Lists ids that would be awkward in a URL path, with the path expected for a run request. An
    // id with a dot segment is refused as a whole, while other characters are encoded.
    void idsNeverPutADotSegmentOnTheWire_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("runPath"); // empty: refused before sending
        QTest::newRow("..") << ".." << QByteArray();
        QTest::newRow(".") << "." << QByteArray();
        QTest::newRow("a/../b") << "a/../b" << QByteArray();
        // The blank becomes %20 and the question mark %3F. Left as it is, the question mark would
        // begin the query and cut "/run" off the path.
        QTest::newRow("a b?") << "a b?" << QByteArray("/cron/jobs/a%20b%3F/run");
        // A slash inside an id is kept, so this id takes up two segments of the path.
        QTest::newRow("a/b") << "a/b" << QByteArray("/cron/jobs/a/b/run");
    }

    void idsNeverPutADotSegmentOnTheWire()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, runPath);
        HttpResponder responder;
        QVERIFY(responder.listen());
        JSONValue::Object job{{QStringLiteral("job_id"), id},
                              {QStringLiteral("enabled"), true},
                              {QStringLiteral("active_run_id"), QStringLiteral("R")}};
        // The job has an active run, so stopping has something to send as well. The other requests
        // get an empty run record as their answer.
        serveJobs(responder, JSONValue(JSONValue::Array{JSONValue(job)}).compact(), R"({"run": {}})");
        const APIClient client(responder.baseUrl(), QStringLiteral("t"));
        CronJobsModel model(contextOf(client, std::make_shared<QString>(QStringLiteral("main"))));
        QVERIFY(AsyncTest::settle(model.load()).finished);
        const CronJobRow row = model.jobs().first();
        // All four actions are tried for the same row, since each builds its own path from the id.
        // A refusal has to end the task normally, so each must settle.
        QVERIFY(AsyncTest::settle(model.runNow(row)).finished);
        QVERIFY(AsyncTest::settle(model.stopRun(row)).finished);
        QVERIFY(AsyncTest::settle(model.setEnabled(row, false)).finished);
        QVERIFY(AsyncTest::settle(model.deleteJob(row)).finished);
        // This model puts the id into the path as a job id. The next one covers the whole stack,
        // without a job, and uses the id as a run id instead.
        CronRunsModel history(client, QStringLiteral("main"), id);
        QVERIFY(AsyncTest::settle(history.load()).finished);
        CronRunsModel stack(client, QStringLiteral("main"), std::nullopt);
        QVERIFY(AsyncTest::settle(stack.open(JSONValue::Object{{QStringLiteral("run_id"), id}}, QString())).finished);

        QStringList paths;
        for (const auto &request : responder.requests()) {
            // The target is taken from the raw request line, so percent-encoding is seen as it was
            // sent. For "GET /a/b?x=1 HTTP/1.1" the second word is "/a/b?x=1", and the part before
            // the question mark is "/a/b".
            const QByteArray path = request.requestLine.split(' ').value(1).split('?').first();
            paths.append(QString::fromLatin1(request.method + ' ' + path));
            // Segments are compared in lower case and with each dot either plain or written as
            // %2e, because a server may treat the encoded form as a dot segment too.
            for (const QByteArray &segment : path.split('/'))
                QVERIFY2(segment != "." && segment != ".." && segment.toLower() != "%2e"
                             && !segment.toLower().startsWith("%2e%2e") && segment.toLower() != ".%2e"
                             && segment.toLower() != "%2e.",
                         request.requestLine.constData());
        }
        if (runPath.isEmpty()) {
            QVERIFY(!paths.contains(QStringLiteral("POST /cron/jobs/") + id + QStringLiteral("/run")));
            // The refusal is reported in the model's error, so the user learns why nothing
            // happened. The two history models keep errors of their own and are checked
            // separately.
            QVERIFY2(model.error() && model.error()->startsWith(QStringLiteral("Invalid backend endpoint: ")),
                     qPrintable(model.error().value_or(QStringLiteral("(none)"))));
            QVERIFY(history.error() && history.error()->startsWith(QStringLiteral("Invalid backend endpoint: ")));
            QVERIFY(stack.error() && stack.error()->startsWith(QStringLiteral("Invalid backend endpoint: ")));
        } else {
            // On failure the message lists all the requests that were sent, which shows how the id
            // was encoded instead.
            QVERIFY2(paths.contains(QStringLiteral("POST ") + QString::fromLatin1(runPath)), qPrintable(paths.join('\n')));
            QCOMPARE(model.error(), std::nullopt);
        }
    }

    // Checks that a job without an id is listed but cannot be acted upon, whether the action comes
    // from the view or straight from the model.
    void rowWithoutJobIDSendsNothing()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        // The first record has no id and the second an empty one; both must be treated as having
        // none. Both are enabled, so the missing id is the reason for each refusal.
        serveJobs(responder, R"([{"name": "No id", "enabled": true, "active_run_id": "R"}, {"job_id": "", "enabled": true}])");
        const APIClient client(responder.baseUrl(), QStringLiteral("t"));
        CronJobsView view(contextOf(client, std::make_shared<QString>(QStringLiteral("main"))));
        view.model()->setPollIntervalsForTesting(600000, 600000);
        view.show();
        QTRY_COMPARE(view.table()->rowCount(), 2);
        // The history pane starts a load of its own when the view opens. If the count were taken
        // before it ended, that request could be mistaken for one sent by an action.
        QTRY_VERIFY(!view.stackHistory()->model()->loading());
        const int before = responder.requestCount();
        for (int r = 0; r < 2; ++r) {
            QVERIFY(!view.enabledSwitch(r));
            QVERIFY(menuState(view, r).isEmpty());
            const CronJobRow row = view.model()->jobs().at(r);
            // The menu offers nothing, so the model is now called directly. Its own checks have to
            // hold without the view in front of it, and each task must still settle.
            QVERIFY(!view.model()->canRunNow(row) && !view.model()->canStop(row) && !view.model()->canSwitch(row));
            QVERIFY(AsyncTest::settle(view.model()->runNow(row)).finished);
            QVERIFY(AsyncTest::settle(view.model()->stopRun(row)).finished);
            QVERIFY(AsyncTest::settle(view.model()->setEnabled(row, true)).finished);
            QVERIFY(AsyncTest::settle(view.model()->deleteJob(row)).finished);
            view.model()->showHistory(row);
            view.model()->setPendingDelete(row);
        }
        // Asking for the history or for a deletion of such a row must leave the model without a
        // request to show, so neither the sheet nor the confirmation opens.
        QVERIFY(!view.historySheet() && !view.deleteConfirmation());
        QCOMPARE(responder.requestCount(), before);
    }
};

QTEST_MAIN(tst_CronJobActions)
#include "tst_CronJobActions.moc"
