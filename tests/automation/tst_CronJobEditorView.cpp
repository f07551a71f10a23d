#include "automation/CronJobEditorView.h"
#include "automation/CronJobsView.h"

#include "ui/UIComponents.h"

#include "support/Screenshots.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {
// targetChoice expects two options from these three entries: the entry without a script_id is
// dropped, while s2 stays although it has no name. s1 is disabled and is still offered.
const QByteArray scriptsReply = R"({"scripts": [{"script_id": "s1", "name": "Backup", "enabled": false},
                                              {"script_id": "s2"}, {"name": "no id"}]})";
// The id 7 is a number, not a string, so that entry is dropped and p1 is the only Play on offer.
const QByteArray programsReply = R"({"programs": [{"id": "p1", "name": "Digest"}, {"id": 7}]})";

// Server side of one test. The responder must outlive any editor built from client(), so tests
// declare the Peer first and the editor is destroyed before it.
struct Peer
{
    HttpResponder responder;
    Peer()
    {
        // The two option lists are told apart by path. Everything else, including a job save, gets
        // an empty object with status 200, which the editor takes as success.
        responder.setHandler([](const HttpResponder::Request &request) {
            if (request.path() == "/tool")
                return HttpResponder::Response::json(200, scriptsReply);
            if (request.path() == "/plays/programs")
                return HttpResponder::Response::json(200, programsReply);
            return HttpResponder::Response::json(200, "{}");
        });
        responder.listen();
    }
    APIClient client() const { return APIClient(responder.baseUrl(), QStringLiteral("token")); }
    // Body of the newest request under /cron/jobs, or nullopt if there was none. The search runs
    // backwards and skips other paths, so option loads before or after the save don't matter.
    std::optional<JSONValue> lastBody() const
    {
        for (int i = responder.requestCount() - 1; i >= 0; --i) {
            const auto request = responder.requests().at(i);
            if (request.path().startsWith("/cron/jobs"))
                return JSONValue::decode(request.body);
        }
        return std::nullopt;
    }
};

// Returns an editor whose options have arrived. A null record opens it for a new job, otherwise
// the decoded record is edited. When saved is given it counts calls of the save callback, and it
// must outlive the editor because the callback holds the bare pointer.
std::unique_ptr<CronJobEditorView> openEditor(Peer &peer, const char *record, int *saved = nullptr)
{
    std::optional<JSONValue> existing;
    if (record)
        existing = JSONValue::decode(QByteArray(record));
    auto editor = std::make_unique<CronJobEditorView>(peer.client(), QStringLiteral("main"), existing,
                                                      [saved] { if (saved) ++*saved; });
    // The spy is attached after construction, so this relies on optionsLoaded being emitted later,
    // from the event loop. A timeout only warns, which leaves the test to fail on its own checks.
    QSignalSpy loaded(editor.get(), &CronJobEditorView::optionsLoaded);
    if (!loaded.wait(5000))
        qWarning("options did not load");
    return editor;
}

// Clicks the primary button and waits for saveFinished. The signal may already be emitted inside
// click(), and wait() sees only later emissions, so the spy is checked first. True means the save
// ended, not that it succeeded.
bool saveAndWait(CronJobEditorView *editor)
{
    QSignalSpy finished(editor, &CronJobEditorView::saveFinished);
    editor->primaryButton()->click();
    return !finished.isEmpty() || finished.wait(5000);
}
} // namespace

class tst_CronJobEditorView : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a stored record with the exact body that an untouched save must send. The
    // comparison is on text, so the expected keys are in alphabetical order with no spaces.
    void body_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("expected");
        // Name, cron expression and time zone are trimmed. The number 3 is dropped from args,
        // leaving "a/b" and "c", and keep_active turns false because a script runs on a schedule.
        QTest::newRow("script") << QByteArray(R"({"job_id": "j", "name": " Nightly ", "target_type": "script", "target_id": "s2",
            "cron_expression": " 0 1 * * * ", "timezone": " UTC ", "args": ["a/b", 3, "c"], "keep_active": true})")
            << QByteArray(R"({"args":["a/b","c"],"cron_expression":"0 1 * * *","enabled":true,"group_id":"main","keep_active":false,"name":"Nightly","target_id":"s2","target_type":"script","timezone":"UTC","trigger_mode":"schedule"})");
        // A Play takes no args, so "x" is sent as an empty list. keep_active counts only in event
        // mode and becomes false here, and the missing cron expression is filled with 0 9 * * 1-5.
        QTest::newRow("play on a timer") << QByteArray(R"({"job_id": "j", "name": "P", "target_type": "ragscript", "target_id": "p1",
            "trigger_mode": "schedule", "keep_active": true, "args": ["x"], "timezone": "UTC"})")
            << QByteArray(R"({"args":[],"cron_expression":"0 9 * * 1-5","enabled":true,"group_id":"main","keep_active":false,"name":"P","target_id":"p1","target_type":"ragscript","timezone":"UTC","trigger_mode":"schedule"})");
        // Only this combination keeps keep_active true. The cron expression is present but empty,
        // so it stays empty instead of getting the default, and enabled false survives the round
        // trip.
        QTest::newRow("play on an event") << QByteArray(R"({"job_id": "j", "name": "P", "target_type": "ragscript", "target_id": "p1",
            "trigger_mode": "event", "keep_active": true, "cron_expression": "", "timezone": "UTC", "enabled": false})")
            << QByteArray(R"({"args":[],"cron_expression":"","enabled":false,"group_id":"main","keep_active":true,"name":"P","target_id":"p1","target_type":"ragscript","timezone":"UTC","trigger_mode":"event"})");
        // A type the editor doesn't know is sent back unchanged, along with a target that is in
        // neither list. Event mode is not carried over for it: the trigger becomes schedule.
        QTest::newRow("unknown type") << QByteArray(R"({"job_id": "j", "name": "U", "target_type": "shell", "target_id": "gone",
            "trigger_mode": "event", "timezone": "UTC"})")
            << QByteArray(R"({"args":[],"cron_expression":"0 9 * * 1-5","enabled":true,"group_id":"main","keep_active":false,"name":"U","target_id":"gone","target_type":"shell","timezone":"UTC","trigger_mode":"schedule"})");
        // Event mode belongs to Plays, so a script record that still carries it is saved as a
        // schedule with keep_active false. The deleted target id is kept.
        QTest::newRow("script with leftover event mode") << QByteArray(R"({"job_id": "j", "name": "S", "target_type": "script",
            "target_id": "deleted", "trigger_mode": "event", "keep_active": true, "timezone": "UTC"})")
            << QByteArray(R"({"args":[],"cron_expression":"0 9 * * 1-5","enabled":true,"group_id":"main","keep_active":false,"name":"S","target_id":"deleted","target_type":"script","timezone":"UTC","trigger_mode":"schedule"})");
    }

    void body()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, expected);
        Peer peer;
        int saved = 0;
        auto editor = openEditor(peer, record.constData(), &saved);
        QVERIFY(editor->editMode());
        QVERIFY(saveAndWait(editor.get()));
        // The callback must run exactly once for each save.
        QCOMPARE(saved, 1);
        QCOMPARE(peer.lastBody()->compact(), expected);
        // An existing job is updated by a POST to a path holding its id. A new job posts to
        // /cron/jobs alone.
        QCOMPARE(peer.responder.lastRequest().requestLine, QByteArray("POST /cron/jobs/j HTTP/1.1"));
    }

    // The args field is filled from the record with non-strings left out, so 3 disappears. The
    // field's JSON text writes a slash as \/, while the saved body in the test above has it plain.
    void recordArgsText()
    {
        Peer peer;
        auto editor = openEditor(peer, R"({"job_id": "j", "args": ["a/b", 3, "c d"]})");
        QCOMPARE(editor->argsJSON(), QStringLiteral(R"(["a\/b","c d"])"));
        QCOMPARE(editor->argsField()->text(), editor->argsJSON());
    }

    // Only a JSON array made up entirely of strings is accepted. Empty text is invalid too, so a
    // job without arguments needs an explicit [].
    void args_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("[]") << "[]" << true;
        QTest::newRow("spaces") << "  [ \"a b\" , \"c\" ]  " << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("[1]") << "[1]" << false;
        QTest::newRow("[null]") << "[null]" << false;
        QTest::newRow("string") << "\"x\"" << false;
    }

    void args()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(CronJobEditorView::parseArgs(text).has_value(), valid);
    }

    // Typed args are stricter than stored ones: [1] stops a script save, whereas a number in a
    // record is silently dropped.
    void badArgsSendNothingForScripts()
    {
        Peer peer;
        auto editor = openEditor(peer, nullptr);
        QTest::keyClicks(editor->nameField(), QStringLiteral("Job"));
        // Selecting everything first makes the typed text replace what the field already holds.
        editor->argsField()->selectAll();
        QTest::keyClicks(editor->argsField(), QStringLiteral("[1]"));
        // Counted after the options have loaded, so an increase could only come from the save. The
        // check follows the click directly, since the args are refused before any request starts.
        const int before = peer.responder.requestCount();
        editor->primaryButton()->click();
        QCOMPARE(editor->error(), std::optional<QString>(CronJobEditorView::argsMessage));
        QCOMPARE(peer.responder.requestCount(), before);
        // A Play target never reads the text.
        editor->playSegment()->click();
        QVERIFY(saveAndWait(editor.get()));
        QCOMPARE(peer.lastBody()->compact().contains("\"args\":[]"), true);
        QCOMPARE(peer.responder.lastRequest().requestLine, QByteArray("POST /cron/jobs HTTP/1.1"));
    }

    // With no record, the editor starts on Script with the first script chosen. Switching to Play
    // and back selects the first entry of each list.
    void targetChoice()
    {
        Peer peer;
        auto editor = openEditor(peer, nullptr);
        QCOMPARE(editor->scriptOptions().size(), 2);
        QCOMPARE(editor->programOptions(), (QList<CronTargetOption>{{"p1", "Digest"}}));
        QCOMPARE(editor->targetID(), QStringLiteral("s1"));
        QVERIFY(editor->scriptSegment()->isChecked());
        QCOMPARE(editor->targetPicker()->currentText(), QStringLiteral("Backup"));
        editor->playSegment()->click();
        QCOMPARE(editor->targetID(), QStringLiteral("p1"));
        QCOMPARE(editor->targetLabel()->text(), QStringLiteral("Saved Play"));
        editor->scriptSegment()->click();
        QCOMPARE(editor->targetID(), QStringLiteral("s1"));
        QVERIFY(!editor->primaryButton()->isEnabled()); // no name yet
    }

    // A target that no longer exists must not be swapped for the first option, or saving would
    // silently point the job at something else. The picker shows no selection while targetID()
    // still returns the stored id.
    void deletedTargetKept()
    {
        Peer peer;
        auto editor = openEditor(peer, R"({"job_id": "j", "name": "n", "target_type": "ragscript", "target_id": "gone"})");
        QCOMPARE(editor->targetID(), QStringLiteral("gone"));
        QCOMPARE(editor->targetPicker()->currentIndex(), -1);
        QVERIFY(!editor->scriptSegment()->isChecked());
        QVERIFY(editor->playSegment()->isChecked());
    }

    void systemTimeZoneForNewJobs()
    {
        // Must be set before the editor is built, because a new job takes its time zone from the
        // system at that point.
        qputenv("TZ", "Europe/Berlin");
        Peer peer;
        auto editor = openEditor(peer, nullptr);
        QCOMPARE(editor->timezoneField()->text(), QStringLiteral("Europe/Berlin"));
        qunsetenv("TZ");
    }

    void missingScriptsFailsTheOptionLoad()
    {
        Peer peer;
        // Replaces the Peer's handler before the editor sends anything. The reply has status 200
        // but no scripts list, and that alone must count as a failed load.
        peer.responder.setHandler([](const HttpResponder::Request &) { return HttpResponder::Response::json(200, "{}"); });
        auto editor = openEditor(peer, nullptr);
        QCOMPARE(editor->error(), std::optional<QString>(QStringLiteral(
                                      "Couldn't load saved Scripts and Plays: The backend returned an invalid Scripts list.")));
        QVERIFY(!editor->loadingOptions());
    }

    // Under URL path rules a/../b collapses to b, so a request built from this id could reach a
    // different job. The save must end with an error instead.
    void dotSegmentIdNeverSent()
    {
        Peer peer;
        auto editor = openEditor(peer, R"({"job_id": "a/../b", "name": "n", "target_id": "s1"})");
        const int before = peer.responder.requestCount();
        QVERIFY(saveAndWait(editor.get()));
        QVERIFY(editor->error().has_value());
        // Looks at every request made since the click, not only the last one, for a path that
        // reaches b.
        for (int i = before; i < peer.responder.requestCount(); ++i)
            QVERIFY(!peer.responder.requests().at(i).requestLine.contains("/b"));
    }

    void screenAgainstStandIn()
    {
        StandInBackend backend;
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        // Makes the backend's list_scripts tool return one script, s1, so that the editor has a
        // target to choose.
        QVERIFY(backend.setFaults({StandInBackend::forTool(
            StandInBackend::replyFault(QString(), QString(),
                                       QJsonObject{{"scripts", QJsonArray{QJsonObject{{"script_id", "s1"}, {"name", "Backup"}}}}}),
            QStringLiteral("list_scripts"))}));
        CronContext context;
        const APIClient client(backend.base(), backend.token());
        context.client = [client]() -> std::optional<APIClient> { return client; };
        context.group = [] { return QStringLiteral("main"); };
        CronJobsView view(context);
        view.resize(1000, 640);
        view.show();
        // The first load is asynchronous. The empty state may be judged only once loading has
        // ended.
        QTRY_VERIFY(!view.model()->loading());
        // QCOMPARE needs both sides to have the same type, hence the cast to the base class.
        QCOMPARE(view.currentContent(), static_cast<QWidget *>(view.emptyState()));

        view.newJobButton()->click();
        QVERIFY(view.editor());
        // The click has just created the editor, and its options arrive later through the event
        // loop, so the spy is still in time.
        QSignalSpy loaded(view.editor(), &CronJobEditorView::optionsLoaded);
        QVERIFY(loaded.wait(5000));
        QTest::keyClicks(view.editor()->nameField(), QStringLiteral("Nightly backup"));
        view.editor()->argsField()->selectAll();
        QTest::keyClicks(view.editor()->argsField(), QStringLiteral("[\"10\"]"));
        QVERIFY(Screenshots::save(view.editor(), QStringLiteral("cron-editor-script")));
        view.editor()->primaryButton()->click();
        // Saving and reloading the list both take round trips, so the row is polled for rather
        // than expected at once.
        QTRY_COMPARE(view.table()->rowCount(), 1);
        // The stand-in names only the targets it keeps itself: the id shows.
        QCOMPARE(view.model()->jobs().first().targetName(), QStringLiteral("s1"));
        QVERIFY(Screenshots::save(&view, QStringLiteral("cron-jobs")));
        QVERIFY(view.contextMenuFor(0));
    }

    // A missing and an empty job_id are treated alike: the row is listed, but has no context menu
    // and can't be opened for editing. Row -1 stands for a click outside the rows.
    void rowWithoutJobIdOffersNoEdit()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.setHandler([](const HttpResponder::Request &) {
            return HttpResponder::Response::json(200, R"({"jobs": [{"name": "no id"}, {"job_id": "", "name": "empty"}]})");
        });
        CronContext context;
        const APIClient client(responder.baseUrl(), QStringLiteral("t"));
        context.client = [client]() -> std::optional<APIClient> { return client; };
        CronJobsView view(context);
        view.show();
        QTRY_COMPARE(view.table()->rowCount(), 2);
        QVERIFY(!view.contextMenuFor(0));
        QVERIFY(!view.contextMenuFor(1));
        QVERIFY(!view.contextMenuFor(-1));
        // Item views receive mouse events on their viewport, and visualRect() gives viewport
        // coordinates, so the double click lands in the middle of the first cell.
        QTest::mouseDClick(view.table()->viewport(), Qt::LeftButton, {},
                           view.table()->visualRect(view.table()->model()->index(0, 0)).center());
        QVERIFY(!view.editor());
    }

    void playOnEventScreenshot()
    {
        Peer peer;
        auto editor = openEditor(peer, R"({"job_id": "j", "name": "Digest on backup", "target_type": "ragscript",
                                          "target_id": "p1", "trigger_mode": "event", "keep_active": true})");
        editor->resize(700, 650);
        // Keep active can be changed here because the job is a Play in event mode.
        QVERIFY(editor->keepActiveBox()->isEnabled());
        QVERIFY(editor->primaryButton()->isEnabled());
        QVERIFY(Screenshots::save(editor.get(), QStringLiteral("cron-editor-event")));
    }
};

QTEST_MAIN(tst_CronJobEditorView)
#include "tst_CronJobEditorView.moc"
