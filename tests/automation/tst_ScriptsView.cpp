/*
 * Exercises the Scripts screen from the widget down to the requests it sends, and back from the
 * replies to what the widget shows. Each test first sets up a backend, then an Installation on
 * that backend's client, then a ScriptsView on the Installation's model, so destruction at the end
 * of the test takes the view down before the model it points to. Tests that must look at a state
 * between request and reply use HeldBackend and release replies by index; the others let StandIn
 * answer by itself and afterwards read the requests it recorded. Row menu items are reached by
 * their visible text, through menus built for the check and thrown away.
 */
#include "ScriptsFixture.h"

#include "automation/ScriptEditorView.h"
#include "automation/ScriptRunInputView.h"
#include "automation/ScriptRunResultView.h"
#include "automation/ScriptsTable.h"
#include "automation/ScriptsView.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>

using namespace ScriptsFixture;

namespace {

// Compares the whole text exactly and gives nullptr when no action has it, so callers test the
// result before using it.
QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The enabled state of each of the row menu's items, by text.
QMap<QString, bool> menuState(ScriptsView &view, const ScriptRow &row)
{
    // The menu is built with no parent, so the unique_ptr is its sole owner. It is built anew on
    // each call and therefore tells the state at this moment; a map taken before a run starts says
    // nothing about the time after.
    std::unique_ptr<QMenu> menu(view.rowMenu(row, nullptr));
    QMap<QString, bool> state;
    for (QAction *action : menu->actions()) {
        // Separators are left out because they have no text of their own and would add a
        // meaningless entry to the map.
        if (!action->isSeparator())
            state.insert(action->text(), action->isEnabled());
    }
    return state;
}

// Chooses a row menu item as a user would, but without showing the menu. It returns void because
// QVERIFY2 leaves the function with a plain return. The action fires inside trigger(), while the
// menu that owns it is still alive; work that waits for a reply goes on after the menu is gone, so
// callers wait for the outcome with QTRY macros.
void trigger(ScriptsView &view, const ScriptRow &row, const QString &text)
{
    std::unique_ptr<QMenu> menu(view.rowMenu(row, nullptr));
    QAction *action = menuAction(menu.get(), text);
    QVERIFY2(action && action->isEnabled(), qPrintable(text));
    action->trigger();
}

// Looks a button up by its exact text rather than by its role, and gives nullptr when there is no
// match.
QAbstractButton *boxButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

// The Scripts screen on the offscreen platform: what it shows while loading,
// empty or listing, the switch, the row menu, the editor, the confirmation,
// and a run with its input and result sheets, against the stand-in backend
// or a responder whose replies the test releases.
class TestScriptsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandIn> standIn;

    void startStandIn(const QJsonArray &scripts)
    {
        standIn = std::make_unique<StandIn>();
        QVERIFY2(standIn->start(scripts), qPrintable(standIn->backend->errorString()));
    }

    void capture(QWidget *widget, const QString &name)
    {
        // Lets pending layout and show events run first, so that the image has the widget's final
        // geometry.
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(Screenshots::save(image, name));
    }

    static int currentPage(ScriptsView &view)
    {
        return view.findChild<QStackedWidget *>()->currentIndex();
    }

private slots:
    void initTestCase()
    {
        // Number formatting that goes through the default locale is then the same on every
        // machine, whatever its regional settings.
        QLocale::setDefault(QLocale::c());
    }

    // Qt Test calls this after each test function, also after a failed one. The test's local view
    // and Installation are already gone by then, so the backend outlives its client.
    void cleanup() { standIn.reset(); }

    void loadingEmptyAndSearching()
    {
        // Replies are queued in the order the requests will come, and each is held until released
        // by its zero-based index: waitForRequests(1) waits for the first request, and release(0)
        // answers it.
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        // The reply is queued before the view exists because the view asks for the list on its
        // own, with no call from the test.
        backend.responder.enqueue(HeldBackend::json(scriptsReply({})));
        ScriptsView view(&app.model);
        view.resize(900, 600);
        view.show();
        QCOMPARE(view.header()->title(), QStringLiteral("Scripts"));
        QCOMPARE(view.searchField()->placeholderText(), QStringLiteral("Search scripts"));
        QVERIFY(backend.responder.waitForRequests(1));
        QCOMPARE(backend.nameOf(0), QStringLiteral("list_scripts"));
        // The reply is still held here, so the loading state cannot pass before it is checked.
        // That is why this is a plain QVERIFY, while the state after the release needs
        // QTRY_VERIFY.
        QVERIFY(view.loadingView()->isVisible());
        QVERIFY(!view.refreshButton()->isEnabled());
        QVERIFY(backend.responder.release(0));
        QTRY_VERIFY(view.emptyState()->isVisible());
        QCOMPARE(view.emptyState()->titleLabel()->text(), QStringLiteral("No Scripts yet"));
        QCOMPARE(view.emptyState()->messageLabel()->text(),
                 QStringLiteral("Create a reusable local script with its code, run command, and timeout."));
        QVERIFY(view.refreshButton()->isEnabled());
        QVERIFY(!view.errorBanner()->isVisible());

        backend.responder.enqueue(HeldBackend::json(scriptsReply({})));
        // Both letters must lead to a single search. With one request for each letter, the refresh
        // below would be request 3 instead of 2, and the check that request 3 is list_scripts
        // would fail.
        QTest::keyClicks(view.searchField(), "zz");
        QVERIFY(backend.responder.waitForRequests(2));
        QCOMPARE(backend.nameOf(1), QStringLiteral("search_scripts"));
        QVERIFY(view.loadingView()->isVisible());
        QVERIFY(backend.responder.release(1));
        QTRY_VERIFY(view.emptyState()->isVisible());
        // The same empty reply gives a different title from the one above, because the wording
        // depends on whether a search is active and not on the reply.
        QCOMPARE(view.emptyState()->titleLabel()->text(), QStringLiteral("No Matching Scripts"));
        QCOMPARE(view.emptyState()->messageLabel()->text(),
                 QStringLiteral("Try a different search term, or create a new script."));

        // The refresh button repeats the search; a failure shows in the banner
        // and leaves the rows as they were.
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{{"error", "Index busy"}}, 503));
        QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
        QVERIFY(backend.responder.waitForRequests(3));
        QCOMPARE(backend.nameOf(2), QStringLiteral("search_scripts"));
        QVERIFY(backend.responder.release(2));
        QTRY_VERIFY(view.errorBanner()->isVisible());
        // The banner shows the text from the reply's "error" field, not the status code 503.
        QCOMPARE(view.errorBanner()->message(), QStringLiteral("Index busy"));

        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Backup"})));
        // A search of nothing but spaces counts as no search, so the request goes back to
        // list_scripts. Its success also takes down the banner left by the failed refresh.
        view.searchField()->setText(QStringLiteral("   "));
        QVERIFY(backend.responder.waitForRequests(4));
        QCOMPARE(backend.nameOf(3), QStringLiteral("list_scripts"));
        QVERIFY(backend.responder.release(3));
        QTRY_VERIFY(view.table()->isVisible());
        QVERIFY(!view.errorBanner()->isVisible());
        QCOMPARE(view.table()->model()->rowCount(), 1);
    }

    // The switch asks for the opposite of the record's state and shows the
    // record until the reload brings the change.
    void switchShowsTheRecord()
    {
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Backup"})));
        ScriptsView view(&app.model);
        view.resize(900, 600);
        view.show();
        QVERIFY(backend.responder.waitForRequests(1));
        QVERIFY(backend.responder.release(0));
        QTRY_COMPARE(view.table()->model()->rowCount(), 1);

        // The row menu: on a row, and never on empty table space.
        const QPoint empty(view.table()->viewport()->width() / 2, view.table()->viewport()->height() - 4);
        // Emitting the signal directly takes the place of a right click. The calls return with the
        // menu still open, which is what lets the test inspect it afterwards.
        emit view.table()->customContextMenuRequested(empty);
        QVERIFY(view.findChildren<QMenu *>().isEmpty());
        emit view.table()->customContextMenuRequested(view.table()->cellRect(0, 0).center());
        // The menu opened this way is a child of the view, unlike the parentless ones from
        // menuState() and trigger(), so findChildren() counts only menus that the view itself has
        // opened.
        QCOMPARE(view.findChildren<QMenu *>().size(), 1);
        QMenu *menu = view.findChildren<QMenu *>().first();
        QVERIFY(menu->isVisible());
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
        // Checks order and grouping, which the map from menuState() cannot show because it sorts
        // its keys and drops separators.
        QCOMPARE(titles, QStringList({"Edit Script", "Run Script", "Stop Script", "Disable Script", "—",
                                     "Delete Script"}));
        QCOMPARE(menuState(view, app.model.scripts().first()),
                 (QMap<QString, bool>{{"Edit Script", true}, {"Run Script", true}, {"Stop Script", false},
                                      {"Disable Script", true}, {"Delete Script", true}}));
        menu->close();

        const QModelIndex cell = view.table()->model()->index(0, ScriptsTableModel::EnabledColumn);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("Disable this script"));
        QCOMPARE(cell.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Enable Backup"));
        // The delegate paints the switch, so there is no child widget to click. The point comes
        // from the delegate's own geometry and stays on the switch if the column width changes.
        const QPoint point = ScriptsTableDelegate::switchRect(view.table()->cellRect(0, ScriptsTableModel::EnabledColumn)).center();
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{}));
        QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, point);
        QVERIFY(backend.responder.waitForRequests(2));
        QCOMPARE(backend.nameOf(1), QStringLiteral("set_script_enabled"));
        // The record says enabled, so the request asks for false. The next check shows that the
        // cell still reports the record while the reply is outstanding.
        QCOMPARE(backend.arguments(1)[QStringLiteral("enabled")], std::optional<JSONValue>(false));
        QVERIFY(cell.data(ScriptsTableModel::EnabledRole).toBool()); // no local flip
        // A second click before the reload asks for the same change again.
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{}));
        QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, point);
        QVERIFY(backend.responder.waitForRequests(3));
        // Still false: the request is worked out from the record, which has not changed, and not
        // from the previous click. Were the switch flipped locally, the second click would ask for
        // true.
        QCOMPARE(backend.arguments(2)[QStringLiteral("enabled")], std::optional<JSONValue>(false));

        // This is the third reply queued since the first click, so it belongs to request 3, the
        // reload. Requests 1 and 2 are the two changes; only request 1 is released, and its
        // success alone brings on the reload while request 2 is still held.
        backend.responder.enqueue(HttpResponder::Response::json(
            200, R"({"scripts": [{"script_id": "id-Backup", "name": "Backup", "enabled": false}]})"));
        QVERIFY(backend.responder.release(1));
        QVERIFY(backend.responder.waitForRequests(4));
        QCOMPARE(backend.nameOf(3), QStringLiteral("list_scripts"));
        QVERIFY(backend.responder.release(3));
        // The index is fetched again on each try, since a plain QModelIndex must not be kept
        // across a change of the model. The earlier cell is not used after the reload for the same
        // reason.
        QTRY_VERIFY(!view.table()->model()->index(0, ScriptsTableModel::EnabledColumn)
                         .data(ScriptsTableModel::EnabledRole)
                         .toBool());
        QCOMPARE(view.table()->model()->index(0, ScriptsTableModel::EnabledColumn).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Enable this script"));
        // value() gives false for a missing text as well as for a disabled item, so contains() is
        // what proves that the item's text has changed to "Enable Script".
        const QMap<QString, bool> items = menuState(view, app.model.scripts().first());
        QVERIFY(items.contains(QStringLiteral("Enable Script")));
        QVERIFY(!items.value(QStringLiteral("Run Script")));
    }

    // A list that comes back in another order keeps the selection on its
    // Script (by id), not on the row it was in.
    void selectionFollowsItsScriptWhenTheOrderChanges()
    {
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Alpha", "Beta", "Gamma"})));
        ScriptsView view(&app.model);
        view.resize(900, 600);
        view.show();
        QVERIFY(backend.responder.waitForRequests(1));
        QVERIFY(backend.responder.release(0));
        QTRY_COMPARE(view.table()->model()->rowCount(), 3);
        // Clicks the third row, Gamma. After the reorder Gamma is in row 0 and row 2 holds Beta,
        // so a selection kept by row number would end up on Beta and fail the checks below.
        QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, view.table()->cellRect(2, 0).center());
        QCOMPARE(app.model.selectedID(), std::optional<QString>(u"id-Gamma"_qs));

        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Gamma", "Alpha", "Beta"})));
        // The load is started, its request awaited and the reply released before finish() waits
        // for the end; the reply is held until that release.
        auto reload = app.model.load();
        QVERIFY(backend.responder.waitForRequests(2));
        QVERIFY(backend.responder.release(1));
        ScriptsFixture::finish(std::move(reload));
        QCOMPARE(app.names(), (QStringList{"Gamma", "Alpha", "Beta"}));
        QCOMPARE(app.model.selectedID(), std::optional<QString>(u"id-Gamma"_qs));
        // Qt keeps the selected rows and the current index as separate states, so both are
        // checked: the highlight and the row that keyboard actions start from must move together.
        const QModelIndexList selected = view.table()->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 0);
        QCOMPARE(view.table()->currentIndex().row(), 0);
    }

    // A run held by the stand-in: inputs in placeholder order, an upper-case run
    // id made here, Run off on every row, Stop off from the stop request until
    // the run's own reply, which the sheet shows as "Stopped".
    void heldRunAgainstTheStandIn()
    {
        // The first script's command names {arg2} before {arg1}, so the order of the input fields
        // can be told apart from the order in the command. Its "hang" line keeps the run open
        // until it is stopped, which gives the test time to look at the running state.
        startStandIn({script("s1", "Greeter",
                             {{"description", "Greets two people from the command line."},
                              {"run_command", "python3 {script_path} {arg2} --first={arg1}"},
                              {"code", "# stand-in: hang\nprint('hello')\n"},
                              {"timeout", 120}}),
                      script("s2", "Backup photos",
                             {{"description", "Copies the day's photos to the archive disk."},
                              {"run_command", "bash {script_path}"},
                              {"timeout", 600}}),
                      script("s3", "Resize images",
                             {{"description", ""}, {"run_command", "python3 {script_path} --width 1200"}}),
                      script("s4", "Nightly report", {{"enabled", false}, {"timeout", 45.5}})});
        Installation app(standIn->client());
        ScriptsView view(&app.model);
        view.resize(940, 640);
        view.show();
        QTRY_COMPARE(view.table()->model()->rowCount(), 4);
        // Drops the requests made while the view was loading, so that the lists compared below
        // hold only what the test's own actions caused.
        QVERIFY(standIn->backend->clearRequests());

        trigger(view, *app.named("Greeter"), QStringLiteral("Run Script"));
        QTRY_VERIFY(view.inputSheet() && view.inputSheet()->isVisible());
        ScriptRunInputView *sheet = view.inputSheet();
        QCOMPARE(sheet->fieldCount(), 2);
        // The fields go by argument number, not by place in the command: field 0 is {arg1}
        // although {arg2} is written first. "Ada" therefore becomes the value after --first=, and
        // "Grace Hopper" comes before it.
        QCOMPARE(sheet->field(0)->placeholderText(), QStringLiteral("Value for argument 1"));
        QCOMPARE(sheet->field(1)->placeholderText(), QStringLiteral("Value for argument 2"));
        QTest::keyClicks(sheet->field(0), "Ada");
        QTest::keyClicks(sheet->field(1), "Grace Hopper");
        capture(sheet, QStringLiteral("scripts-run-inputs"));
        QTest::mouseClick(sheet->runButton(), Qt::LeftButton);
        // The sheet is gone from here on, so the local pointer to it must not be used again.
        QTRY_VERIFY(!view.inputSheet());

        QTRY_COMPARE(standIn->requestLines(), QStringList({"POST /scripts/run"}));
        const QJsonObject body = standIn->bodies("POST /scripts/run").first();
        // Kept for later: the stop request must carry this same id, and the command shown in the
        // result has it in the script's file name.
        const QString runID = body.value("run_id").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                     .match(runID)
                     .hasMatch(),
                 qPrintable(runID));
        QCOMPARE(body.value("script_id").toString(), QStringLiteral("s1"));
        QCOMPARE(body.value("group_id").toString(), QStringLiteral("main"));
        QCOMPARE(body.value("args").toArray(), QJsonArray({"Ada", "Grace Hopper"}));

        // Every row's Run is off; Stop only on the running row; its switch and delete are off.
        for (const ScriptRow &row : app.model.scripts()) {
            const QMap<QString, bool> items = menuState(view, row);
            QVERIFY2(!items.value(QStringLiteral("Run Script")), qPrintable(row.name()));
            QCOMPARE(items.value(QStringLiteral("Stop Script")), row.id == QStringLiteral("s1"));
            QCOMPARE(items.value(QStringLiteral("Delete Script")), row.id != QStringLiteral("s1"));
        }
        QVERIFY(view.table()->model()->index(0, 0).data(ScriptsTableModel::RunningRole).toBool());
        QVERIFY(!view.table()->model()->index(0, ScriptsTableModel::EnabledColumn)
                     .data(ScriptsTableModel::SwitchableRole)
                     .toBool());
        view.table()->selectRow(1);
        capture(&view, QStringLiteral("scripts-running"));

        // From the stop on, Stop stays off until the run itself has ended.
        QStringList events;
        connect(&app.model, &ScriptsModel::stoppingChanged, &view,
                [&] { events << QStringLiteral("stopping %1").arg(app.model.stopping()); });
        connect(&app.model, &ScriptsModel::runningChanged, &view,
                [&] { events << QStringLiteral("running %1").arg(app.model.runningID().has_value()); });
        trigger(view, *app.named("Greeter"), QStringLiteral("Stop Script"));
        // Checked without waiting: the model is already stopping when trigger() returns, before
        // any reply, so a second stop cannot be chosen in between.
        QVERIFY(!menuState(view, *app.named("Greeter")).value(QStringLiteral("Stop Script")));
        QTRY_VERIFY(view.resultSheet() && view.resultSheet()->isVisible());
        // The order matters: the run ends before stopping is cleared. The other way round, there
        // would be a moment with the run still present and Stop enabled again.
        QCOMPARE(events, QStringList({"stopping 1", "running 0", "stopping 0"}));
        QCOMPARE(standIn->bodies("POST /scripts/stop").first(),
                 QJsonObject({{"run_id", runID}, {"group_id", "main"}}));
        ScriptRunResultView *result = view.resultSheet();
        QCOMPARE(result->statusLabel()->text(), QStringLiteral("Stopped"));
        QCOMPARE(result->nameLabel()->text(), QStringLiteral("Greeter"));
        // The command is shown with the values filled in and no quotes added, so "Grace Hopper"
        // reads as two words here although it was sent as one argument.
        QCOMPARE(result->commandLabel()->text(),
                 QStringLiteral("Command: python3 /tmp/vantrel-script-") + runID
                     + QStringLiteral(".py Grace Hopper --first=Ada"));
        QCOMPARE(result->statusSymbol()->symbol(), QStringLiteral("exclamationmark.triangle"));
        // Empty output is shown as this text instead of a blank area, while an empty error output
        // gets no view at all and errorView() is null.
        QCOMPARE(result->outputView()->plainText(), QStringLiteral("(no output)"));
        QVERIFY(!result->errorView());
        QTest::mouseClick(result->doneButton(), Qt::LeftButton);
        QTRY_VERIFY(!view.resultSheet());
        // Done must clear the result in the model as well as close the sheet. Run is available
        // again afterwards.
        QVERIFY(!app.model.runResult());
        QVERIFY(menuState(view, *app.named("Greeter")).value(QStringLiteral("Run Script")));
    }

    void resultSheetWithLargeOutput()
    {
        startStandIn({script("big", "Export", {{"code", "# stand-in: stdout-size 5000000\n# stand-in: stderr 3 rows skipped\n"}})});
        Installation app(standIn->client());
        ScriptsView view(&app.model);
        view.resize(900, 600);
        view.show();
        QTRY_COMPARE(view.table()->model()->rowCount(), 1);
        trigger(view, app.model.scripts().first(), QStringLiteral("Run Script"));
        QVERIFY(!view.inputSheet()); // no placeholders: no input sheet
        // Waits up to 20 seconds instead of the macro's usual 5, because the large reply has to be
        // sent, parsed and laid out first.
        QTRY_VERIFY_WITH_TIMEOUT(view.resultSheet() && view.resultSheet()->isVisible(), 20000);
        ScriptRunResultView *result = view.resultSheet();
        QCOMPARE(result->statusLabel()->text(), QStringLiteral("Completed successfully"));
        QCOMPARE(result->statusSymbol()->symbol(), QStringLiteral("checkmark.circle"));
        QCOMPARE(result->outputView()->plainText().size(), 5000000);
        // 5000000 / 64 is exactly 78125, so there is no partly filled last row to allow for.
        QCOMPARE(result->outputView()->rowCount(), 5000000 / 64);
        QVERIFY(result->errorView());
        QCOMPARE(result->errorView()->plainText(), QStringLiteral("3 rows skipped\n"));
        QCOMPARE(standIn->bodies("POST /scripts/run").first().value("args").toArray(), QJsonArray());
        capture(result, QStringLiteral("scripts-large-output"));
        // The selection must cover the whole text, not just the rows that are on screen.
        result->outputView()->selectAll();
        QCOMPARE(result->outputView()->selectedText().size(), 5000000);
    }

    void resultSheetOfAFailedRun()
    {
        // Each stdout or stderr line in the code becomes one line of that stream with a newline at
        // its end, so the two stdout lines give the two-line text compared below. The exit line
        // sets the code that appears in the status.
        startStandIn({script("s1", "Nightly report",
                             {{"description", "Builds the report and mails it."},
                              {"run_command", "python3 {script_path} {arg1}"},
                              {"code", "# stand-in: exit 2\n# stand-in: stdout Collecting figures…\n"
                                       "# stand-in: stdout Wrote 3 tables.\n"
                                       "# stand-in: stderr Traceback (most recent call last):\n"
                                       "# stand-in: stderr   File \"report.py\", line 12, in <module>\n"
                                       "# stand-in: stderr ConnectionError: mail server refused the login\n"}})});
        Installation app(standIn->client());
        ScriptsView view(&app.model);
        view.show();
        QTRY_COMPARE(view.table()->model()->rowCount(), 1);
        trigger(view, app.model.scripts().first(), QStringLiteral("Run Script"));
        QTRY_VERIFY(view.inputSheet());
        view.inputSheet()->field(0)->setText(QStringLiteral("weekly summary"));
        QTest::keyClick(view.inputSheet()->field(0), Qt::Key_Return); // Return runs
        QTRY_VERIFY(view.resultSheet() && view.resultSheet()->isVisible());
        ScriptRunResultView *result = view.resultSheet();
        QCOMPARE(result->statusLabel()->text(), QString::fromUtf8("Failed \u2014 exit code 2"));
        // Only the end is compared, because the file name before ".py" contains a run id that
        // differs on each run.
        QVERIFY(result->commandLabel()->text().endsWith(QStringLiteral(".py weekly summary")));
        QCOMPARE(result->outputView()->plainText(), QString::fromUtf8("Collecting figures…\nWrote 3 tables.\n"));
        QVERIFY(result->errorView() && result->errorView()->isVisible());
        capture(result, QStringLiteral("scripts-result"));
    }

    void editorEditsAndCreates()
    {
        // The stored timeout of 7200 is above what the editor's field accepts. The field shows
        // 3600, and saving sends 3600 even though the user never touched it.
        startStandIn({script("s1", "Backup photos", {{"description", "Copies photos"}, {"timeout", 7200},
                                                     {"run_command", "bash {script_path}"},
                                                     {"code", "rsync -a ~/Pictures /mnt/archive\n"}})});
        Installation app(standIn->client());
        ScriptsView view(&app.model);
        view.resize(900, 600);
        view.show();
        QTRY_COMPARE(view.table()->model()->rowCount(), 1);
        QVERIFY(standIn->backend->clearRequests());

        // A double click: the first click, then the second as the window reports it.
        const QPoint name = view.table()->cellRect(0, ScriptsTableModel::NameColumn).center();
        QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, name);
        QTest::mouseDClick(view.table()->viewport(), Qt::LeftButton, {}, name);
        // Opening an existing script first sends read_script, so the sheet appears only after a
        // reply and has to be waited for.
        QTRY_VERIFY(view.editorSheet() && view.editorSheet()->isVisible());
        ScriptEditorView *editor = view.editorSheet();
        QCOMPARE(editor->heading()->text(), QStringLiteral("Edit Script"));
        QCOMPARE(editor->nameField()->text(), QStringLiteral("Backup photos"));
        QCOMPARE(editor->codeField()->toPlainText(), QStringLiteral("rsync -a ~/Pictures /mnt/archive\n"));
        QCOMPARE(editor->timeoutField()->value(), 3600);
        capture(editor, QStringLiteral("scripts-editor"));

        // A failed save keeps the sheet and what was typed.
        QVERIFY(standIn->backend->setFaults({StandInBackend::forTool(
            StandInBackend::failureFault("POST", "/tool", 500, "Disk full", 1), "update_script")}));
        // The spaces at both ends are deliberate input: they must still be in the field after the
        // failure, and the saved name keeps them too.
        editor->nameField()->setText(QStringLiteral(" Backup all photos "));
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(editor->banner()->isVisible());
        QCOMPARE(editor->banner()->message(), QStringLiteral("Disk full"));
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->nameField()->text(), QStringLiteral(" Backup all photos "));

        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!view.editorSheet());
        QTRY_COMPARE(app.names(), QStringList({" Backup all photos "}));
        // One read for opening the sheet, one failed and one successful update, then a single list
        // request. A failed save does not reload the list.
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool read_script", "POST /tool update_script",
                                                       "POST /tool update_script", "POST /tool list_scripts"}));
        const QJsonObject sent = standIn->bodies("POST /tool update_script").last().value("arguments").toObject();
        QCOMPARE(sent.value("script_id").toString(), QStringLiteral("s1"));
        QCOMPARE(sent.value("timeout").toInt(), 3600);

        // New Script creates one.
        QTest::mouseClick(view.newScriptButton(), Qt::LeftButton);
        QTRY_VERIFY(view.editorSheet() && view.editorSheet()->isVisible());
        // The earlier sheet has been closed, so the pointer is taken again from the view before it
        // is used.
        editor = view.editorSheet();
        QCOMPARE(editor->heading()->text(), QStringLiteral("New Script"));
        QTest::keyClicks(editor->nameField(), "Hello");
        editor->codeField()->setPlainText(QStringLiteral("print('hello')"));
        // Return in the name field saves, just as the save button does.
        QTest::keyClick(editor->nameField(), Qt::Key_Return);
        QTRY_COMPARE(app.names(), QStringList({" Backup all photos ", "Hello"}));
        QTRY_VERIFY(!view.editorSheet());

        // Cancel closes without a call; each opening is a new sheet.
        QVERIFY(standIn->backend->clearRequests());
        QTest::mouseClick(view.newScriptButton(), Qt::LeftButton);
        QTRY_VERIFY(view.editorSheet());
        // QPointer turns null when the sheet is deleted, so the wait below proves that the sheet
        // is really destroyed and not merely hidden.
        QPointer<ScriptEditorView> first = view.editorSheet();
        QTest::mouseClick(first->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!first);
        QVERIFY(!app.model.editor());
        QTest::mouseClick(view.newScriptButton(), Qt::LeftButton);
        QTRY_VERIFY(view.editorSheet());
        QVERIFY(view.editorSheet()->nameField()->text().isEmpty());
        // Opening a new script twice and cancelling once sends nothing: with no stored script
        // there is nothing to read, and cancelling does not reload the list.
        QCOMPARE(standIn->requestLines(), QStringList());
    }

    // Feeds the test of the same name, once for each row. Return and Enter are different key codes
    // in Qt, and the Enter on the number pad also carries KeypadModifier, so code that accepts
    // only one code or demands no modifiers fails on one of these rows.
    void keyboardOpensTheHighlightedScript_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }

    // The row picked with the arrow keys opens in the editor, as a double
    // click opens it; only that one.
    void keyboardOpensTheHighlightedScript()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        startStandIn({script("s1", "Backup photos"), script("s2", "Clean downloads")});
        Installation app(standIn->client());
        ScriptsView view(&app.model);
        view.resize(900, 600);
        view.show();
        // Focus and key events depend on the window being up, so the test waits for that before
        // setting the focus.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.table()->model()->rowCount(), 2);
        const QModelIndex first = view.table()->model()->index(0, ScriptsTableModel::NameColumn);
        // The id is read from row 1 rather than written out, so the final check follows the
        // table's own order.
        const QString second = view.table()->model()->index(1, 0).data(ScriptsTableModel::IDRole).toString();
        view.table()->setFocus(Qt::TabFocusReason);
        view.table()->setCurrentIndex(first);
        // Moves from row 0 to row 1. Opening the first row regardless of the highlight would then
        // show the wrong name. Moving alone must not open anything, as the next check states.
        QTest::keyClick(view.table(), Qt::Key_Down);
        QVERIFY(!view.editorSheet());
        QTest::keyClick(view.table(), Qt::Key(key), modifiers);
        QTRY_VERIFY(view.editorSheet() && view.editorSheet()->isVisible());
        QVERIFY(app.model.row(second));
        QCOMPARE(view.editorSheet()->nameField()->text(), app.model.row(second)->name());
    }

    void deleteAfterConfirmation()
    {
        // The name contains tags so that the confirmation shows whether it treats names as plain
        // text or as markup.
        startStandIn({script("s1", "<b>Old</b> job")});
        Installation app(standIn->client());
        ScriptsView view(&app.model);
        view.show();
        QTRY_COMPARE(view.table()->model()->rowCount(), 1);
        trigger(view, app.model.scripts().first(), QStringLiteral("Delete Script"));
        QTRY_VERIFY(view.deleteConfirmation());
        QMessageBox *box = view.deleteConfirmation();
        QCOMPARE(box->text(), QStringLiteral("Delete Script?"));
        QCOMPARE(box->informativeText(), QStringLiteral("<b>Old</b> job will be permanently deleted."));
        // QMessageBox offers no accessor for this label, so it is found by the object name Qt
        // gives it internally. With automatic format detection, the tags in the name would make
        // the text bold instead of being shown.
        auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        QVERIFY(informative);
        QCOMPARE(informative->textFormat(), Qt::PlainText); // a name is never read as markup
        // Cleared before the click, so the final list holds only the deletion and the reload that
        // follows it. The empty state appears once that reload brings back no scripts.
        QVERIFY(standIn->backend->clearRequests());
        boxButton(box, QStringLiteral("Delete"))->click();
        QTRY_VERIFY(view.emptyState()->isVisible());
        QCOMPARE(view.emptyState()->titleLabel()->text(), QStringLiteral("No Scripts yet"));
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool delete_script", "POST /tool list_scripts"}));
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The include after it is
// needed because the Q_OBJECT class is defined in a source file, so its generated code must be
// compiled here.
QTEST_MAIN(TestScriptsView)
#include "tst_ScriptsView.moc"
