/*
 * Drives ScriptsModel through its public calls and then checks its visible state, its error banner
 * and the exact requests it sent. Tests against StandIn work on stored records, so a change can be
 * followed by a reload that shows it. Tests against HeldBackend queue replies before the calls
 * that use them; the replies go to requests in order, and release() takes a request's index,
 * counted from 0. A coroutine is either awaited with finish() or left running while the test looks
 * at the state in between, and the QTRY_ macros run the event loop until a reply has been handled.
 */
#include "ScriptsFixture.h"

#include "chat/ChatModel.h"

#include <QSignalSpy>

using namespace ScriptsFixture;

namespace {

// The request log names a tool call by method, path and tool. The same text is the key for
// bodies(), so both uses have to agree.
const QString searchLine = QStringLiteral("POST /tool search_scripts");
const QString listLine = QStringLiteral("POST /tool list_scripts");

} // namespace

// The Scripts screen's model: its loads, changes and runs against the
// stand-in backend, and the order rules (newest load, run in flight) against
// a responder whose replies the test releases in the order it chooses.
class TestScriptsModel : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandIn> standIn;

    // Has to run before an Installation is built, since the tests take the client from standIn. A
    // failed QVERIFY2 returns from this helper only; the test is still marked as failed.
    void startStandIn(const QJsonArray &scripts)
    {
        standIn = std::make_unique<StandIn>();
        QVERIFY2(standIn->start(scripts), qPrintable(standIn->backend->errorString()));
    }

    // A model that has loaded the seeded list, with the request log cleared.
    void loaded(Installation &app)
    {
        app.model.start();
        // Waits for both flags: a query may still be waiting for its delay while no load is
        // running. Clearing the log earlier would let the first list request slip into the counts
        // of the test.
        QTRY_VERIFY(!app.model.loading() && !app.model.queryPending());
        QVERIFY(standIn->backend->clearRequests());
    }

private slots:
    // Fixes the default locale so that texts formatted with it do not vary with the machine's
    // settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Qt Test calls this after each test function, also when a check failed half-way, so the next
    // test starts without the old backend.
    void cleanup() { standIn.reset(); }

    // ---- against the stand-in ----------------------------------------------------

    void quickKeystrokesMakeOneSearch()
    {
        startStandIn({script("s1", "Backup"), script("s2", "Photo resize")});
        Installation app(standIn->client());
        loaded(app);
        QCOMPARE(app.names(), QStringList({"Backup", "Photo resize"}));

        // The second text replaces the first within the delay, so no request for "p" may appear.
        // The trailing space checks trimming: the request below carries "ph".
        app.model.setQuery(QStringLiteral("p"));
        app.model.setQuery(QStringLiteral("ph "));
        QVERIFY(app.model.queryPending());
        QCOMPARE(standIn->requestLines(), QStringList()); // nothing before the wait is over
        QTRY_COMPARE(app.names(), QStringList({"Photo resize"}));
        QVERIFY(!app.model.queryPending() && !app.model.loading());
        QCOMPARE(standIn->requestLines(), QStringList({searchLine}));
        const QJsonObject arguments = standIn->bodies(searchLine).first().value("arguments").toObject();
        // A search asks for at most 100 results under "k", while the plain list further down uses
        // "limit" with 500 and also wants examples.
        QCOMPARE(arguments, QJsonObject({{"query", "ph"}, {"group_id", "main"}, {"k", 100}}));

        // Clearing the field lists again at once.
        app.model.setQuery(QString());
        // An empty query has nothing to wait for, so the list request starts without the typing
        // delay.
        QVERIFY(!app.model.queryPending());
        QTRY_COMPARE(app.names(), QStringList({"Backup", "Photo resize"}));
        // The log was not cleared in between, so it holds the search followed by the list.
        QCOMPARE(standIn->requestLines(), QStringList({searchLine, listLine}));
        QCOMPARE(standIn->bodies(listLine).first().value("arguments").toObject(),
                 QJsonObject({{"group_id", "main"}, {"limit", 500}, {"include_examples", true}}));
    }

    void queryOfSpacesLists()
    {
        startStandIn({});
        Installation app(standIn->client());
        loaded(app);
        app.model.setQuery(QStringLiteral("   "));
        QVERIFY(app.model.queryPending()); // spaces wait like any text
        // The delay looks at the raw text, but the choice between search and list is made on the
        // trimmed text, which is empty here. The request is therefore a list.
        QTRY_VERIFY(!app.model.queryPending() && !app.model.loading());
        QCOMPARE(standIn->requestLines(), QStringList({listLine}));
        // An empty list is a valid answer and shows no error, unlike a reply that lacks the list.
        QVERIFY(app.model.scripts().isEmpty());
        QVERIFY(!app.model.error());
    }

    // The switch asks for the change and reloads; the row shows the record as
    // the backend has it, never a local flip.
    void switchSendsAndReloadsWithoutFlipping()
    {
        startStandIn({script("s1", "Backup")});
        Installation app(standIn->client());
        loaded(app);
        // A copy of the row as first loaded. The call below sends the wanted state explicitly
        // instead of asking the backend to toggle.
        const ScriptRow row = app.model.scripts().first();
        QVERIFY(row.isEnabled());
        // A QCoro task starts running at the call and returns at its first suspension, so the
        // change is under way while the next line looks at the row.
        QCoro::Task<> change = app.model.setEnabled(row, false);
        QVERIFY(app.model.scripts().first().isEnabled()); // still the record's state
        // The task ends after the reload, so both requests are in the log by now and the list is
        // the fresh one.
        finish(std::move(change));
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool set_script_enabled", listLine}));
        QCOMPARE(standIn->bodies("POST /tool set_script_enabled").first().value("arguments").toObject(),
                 QJsonObject({{"script_id", "s1"}, {"enabled", false}, {"group_id", "main"}}));
        QVERIFY(!app.model.scripts().first().isEnabled());

        // A failed switch shows its text and still reloads; that reload decides the banner.
        QVERIFY(standIn->backend->setFaults({StandInBackend::forTool(
            StandInBackend::failureFault("POST", "/tool", 500, "Store locked", 1), "set_script_enabled")}));
        QVERIFY(standIn->backend->clearRequests());
        // Created after the earlier steps so that it counts the banner changes of this switch
        // alone.
        QSignalSpy errors(&app.model, &ScriptsModel::errorChanged);
        finish(app.model.setEnabled(app.model.scripts().first(), true));
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool set_script_enabled", listLine}));
        QCOMPARE(errors.count(), 2); // shown, then cleared by the successful reload
        QVERIFY(!app.model.error());
    }

    // A reload after a change has to repeat what the screen currently shows. Listing here would
    // bring "Photo" back while the search field still says "back".
    void switchDuringSearchReloadsTheSearch()
    {
        startStandIn({script("s1", "Backup"), script("s2", "Photo")});
        Installation app(standIn->client());
        loaded(app);
        app.model.setQuery(QStringLiteral("back"));
        QTRY_COMPARE(app.names(), QStringList({"Backup"}));
        QVERIFY(standIn->backend->clearRequests());
        finish(app.model.setEnabled(app.model.scripts().first(), false));
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool set_script_enabled", searchLine}));
        // The Script is disabled now but still matches the search, so its row stays.
        QCOMPARE(app.names(), QStringList({"Backup"}));
    }

    void deleteAfterConfirmation()
    {
        startStandIn({script("s1", "Backup"), script("s2", "Photo")});
        Installation app(standIn->client());
        loaded(app);
        // Selects the row that is about to be deleted, so that the reload has a stale selection to
        // clear.
        app.model.setSelectedID(QStringLiteral("s1"));
        app.model.requestDelete(*app.named("Backup"));
        QCOMPARE(app.model.deleteMessage(), QStringLiteral("Backup will be permanently deleted."));
        QCOMPARE(standIn->requestLines(), QStringList()); // asking sends nothing

        app.model.cancelDelete();
        QVERIFY(!app.model.scriptPendingDelete());
        // Without a pending Script the message falls back to a general wording instead of an empty
        // name.
        QCOMPARE(app.model.deleteMessage(), QStringLiteral("This Script will be permanently deleted."));

        app.model.requestDelete(*app.named("Backup"));
        // Returns before the backend has answered, so the new list is awaited with QTRY_COMPARE.
        app.model.confirmDelete();
        QVERIFY(!app.model.scriptPendingDelete()); // closed at once
        QTRY_COMPARE(app.names(), QStringList({"Photo"}));
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool delete_script", listLine}));
        QCOMPARE(app.model.selectedID(), std::nullopt);

        // A failed delete keeps the row and does not reload.
        QVERIFY(standIn->backend->clearRequests());
        // Calls the deletion directly, without a confirmation, with an id the backend does not
        // hold. The error text comes from the backend's reply, and the single request below shows
        // that no reload wiped it.
        finish(app.model.deleteScript(ScriptRow::fromRecord(JSONValue::Object{{"script_id", "gone"}})));
        QCOMPARE(app.model.error(), std::optional<QString>(QStringLiteral("Script not found: gone")));
        QCOMPARE(standIn->requestLines(), QStringList({"POST /tool delete_script"}));
    }

    void revisionChangeReloads()
    {
        startStandIn({script("s1", "Backup")});
        // Declared before the Installation so that it outlives the model that follows it.
        ChatModel chat;
        Installation app(standIn->client());
        app.model.followChat(&chat);
        loaded(app); // at revision 0 only the query loads

        // Creates a Script behind the model's back. The log is cleared afterwards, so the one list
        // request checked below must come from the model's reaction to the counter.
        standIn->tool("create_script", {{"name", "Made by the agent"}, {"code", "x"}, {"group_id", "main"}});
        QVERIFY(standIn->backend->clearRequests());
        chat.bumpScriptRevision();
        QTRY_COMPARE(app.names(), QStringList({"Backup", "Made by the agent"}));
        QCOMPARE(standIn->requestLines(), QStringList({listLine}));

        // A screen made while the counter is above 0 loads twice.
        Installation second(standIn->client());
        second.model.followChat(&chat);
        QVERIFY(standIn->backend->clearRequests());
        // The counter was raised to 1 above. The query causes one load and the non-zero counter
        // another, hence two list requests.
        second.model.start();
        QTRY_VERIFY(!second.model.loading());
        QCOMPARE(standIn->requestLines(), QStringList({listLine, listLine}));
    }

    void editReadsTheRecordAfresh()
    {
        startStandIn({script("s1", "Backup", {{"description", "old"}})});
        Installation app(standIn->client());
        loaded(app);
        const ScriptRow row = app.model.scripts().first();
        // The row copied above still says "old". The editor can show "new" only if edit() reads
        // the record again.
        standIn->tool("update_script", {{"script_id", "s1"}, {"name", "Backup"}, {"description", "new"},
                                       {"code", "x"}, {"group_id", "main"}});
        // Puts up a banner first, to show that opening the editor successfully removes it.
        app.model.setError(QStringLiteral("earlier"));
        finish(app.model.edit(row));
        QVERIFY(app.model.editor());
        QCOMPARE(app.model.editor()->scriptID, std::optional<QString>(QStringLiteral("s1")));
        QCOMPARE(app.model.editor()->script.value()[QStringLiteral("description")],
                 std::optional<JSONValue>(QStringLiteral("new")));
        QVERIFY(!app.model.error());

        // Deleted meanwhile: "read_script" answers without "script".
        app.model.closeEditor();
        standIn->tool("delete_script", {{"script_id", "s1"}, {"group_id", "main"}});
        // The same outdated row is used again. It still carries an id, so the request is sent, and
        // the missing record turns into the not-found text instead of an empty editor.
        finish(app.model.edit(row));
        QVERIFY(!app.model.editor());
        QCOMPARE(app.model.error(), std::optional<QString>(ScriptsModel::notFoundMessage));
    }

    // ---- against a responder ----------------------------------------------------------

    void olderSlowerReplyNeverOverwritesNewer()
    {
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        // Replies are matched by position: the first load gets "Old", the second "New" and the
        // third the failure.
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Old"})));
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"New"})));
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{{"error", "late failure"}}, 500));
        // Three loads overlap on purpose. They are not awaited, since none can finish before its
        // reply is released.
        app.model.load();
        app.model.load();
        app.model.load();
        // All requests must have arrived before replies are released by index.
        QVERIFY(backend.responder.waitForRequests(3));
        QVERIFY(app.model.loading());

        QVERIFY(backend.responder.release(1)); // a middle load: dropped
        // loadsInFlight() counts superseded loads too, whereas loading() follows the newest one.
        // After this release two requests are open, "New" is discarded and the model still counts
        // as loading.
        QTRY_COMPARE(app.model.loadsInFlight(), 2);
        QVERIFY(app.model.scripts().isEmpty());
        QVERIFY(app.model.loading());

        QVERIFY(backend.responder.release(2)); // the newest decides, even as a failure
        // Loading ends although request 0 is still open, because the newest load has been
        // answered.
        QTRY_VERIFY(!app.model.loading());
        QCOMPARE(app.model.error(), std::optional<QString>(QStringLiteral("late failure")));

        QVERIFY(backend.responder.release(0)); // the oldest, last to arrive: nothing changes
        // Waiting for the count to reach 0 proves that the late reply was handled; without it the
        // checks below could pass before the reply arrived.
        QTRY_COMPARE(app.model.loadsInFlight(), 0);
        QVERIFY(app.model.scripts().isEmpty());
        QCOMPARE(app.model.error(), std::optional<QString>(QStringLiteral("late failure")));
        QVERIFY(!app.model.loading());
    }

    void supersededSearchShowsNoBanner()
    {
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        // The first search is answered with a failure, which would normally raise a banner. Being
        // superseded is what has to silence it, not the word in its text.
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{{"error", "cancelled"}}, 500));
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Photo"})));
        app.model.setQuery(QStringLiteral("p"));
        QVERIFY(backend.responder.waitForRequests(1));
        QVERIFY(app.model.loading());
        app.model.setQuery(QStringLiteral("ph")); // the first search is no longer wanted
        // The old search no longer counts and the new one is still in its typing delay, so for a
        // moment nothing is loading.
        QVERIFY(!app.model.loading());
        QVERIFY(backend.responder.waitForRequests(2));
        QCOMPARE(backend.arguments(1)[QStringLiteral("query")], std::optional<JSONValue>(QStringLiteral("ph")));

        QVERIFY(backend.responder.release(0));
        // The count falling from 2 to 1 shows that the failed reply was processed. The loading
        // flag checked below belongs to the second search and must survive this.
        QTRY_COMPARE(app.model.loadsInFlight(), 1);
        QVERIFY(!app.model.error());
        QVERIFY(app.model.loading());
        QVERIFY(backend.responder.release(1));
        QTRY_COMPARE(app.names(), QStringList({"Photo"}));
        QVERIFY(!app.model.error());
    }

    // All these replies arrive with status 200, so the error has to come from examining the body.
    // The empty body is included because it is not JSON at all.
    void replyWithoutScriptsIsAnError_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no member") << QByteArray("{}");
        QTest::newRow("not an array") << QByteArray(R"({"scripts": {"a": 1}})");
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("empty body") << QByteArray();
    }

    void replyWithoutScriptsIsAnError()
    {
        QFETCH(QByteArray, reply);
        HeldBackend backend;
        // Lets replies go out without being released, so finish() can wait for a load directly.
        backend.responder.setHolding(false);
        QVERIFY(backend.listen());
        Installation app(backend.client());
        // A good load comes first, so there are rows and a selection that the bad reply could
        // destroy.
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"Kept"})));
        finish(app.model.load());
        app.model.setSelectedID(QStringLiteral("id-Kept"));
        backend.responder.enqueue(HttpResponder::Response::json(200, reply));
        finish(app.model.load());
        // A malformed list is an error and leaves the rows and the selection as they were.
        // Treating it as an empty list would clear both.
        QCOMPARE(app.model.error(), std::optional<QString>(ScriptsModel::invalidListMessage));
        QCOMPARE(app.names(), QStringList({"Kept"}));
        QCOMPARE(app.model.selectedID(), std::optional<QString>(QStringLiteral("id-Kept")));
        QVERIFY(!app.model.loading());
    }

    // Rows in the reply's order, non-objects included; a selection the new list
    // no longer holds is cleared.
    void listReplyBecomesRows()
    {
        HeldBackend backend;
        backend.responder.setHolding(false);
        QVERIFY(backend.listen());
        Installation app(backend.client());
        backend.responder.enqueue(HeldBackend::json(scriptsReply({"B", "A"})));
        finish(app.model.load());
        app.model.setSelectedID(QStringLiteral("id-A"));
        // The number 3 still produces a row with the default name, and so does the object that has
        // an id but no name. Dropping either would shift "id-B" away from index 2.
        backend.responder.enqueue(HttpResponder::Response::json(200, R"({"scripts": [{"name": "Z"}, 3, {"script_id": "id-B"}]})"));
        finish(app.model.load());
        QCOMPARE(app.names(), QStringList({"Z", "Untitled Script", "Untitled Script"}));
        QCOMPARE(app.model.scripts().at(2).id, QStringLiteral("id-B"));
        // "id-A" was selected from the first list and is not in the second one.
        QCOMPARE(app.model.selectedID(), std::nullopt);
    }

    // These answers would lead to different states if the run were still active; after its end all
    // of them have to be ignored.
    void stopAnswerAfterRunReplyChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("stopReply");
        QTest::addColumn<int>("stopStatus");
        QTest::newRow("stopping true") << QByteArray(R"({"stopping": true})") << 200;
        QTest::newRow("stopping false") << QByteArray(R"({"stopping": false})") << 200;
        QTest::newRow("failure") << QByteArray(R"({"error": "too late"})") << 500;
    }

    void stopAnswerAfterRunReplyChangesNothing()
    {
        QFETCH(QByteArray, stopReply);
        QFETCH(int, stopStatus);
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        const ScriptRow row = ScriptRow::fromRecord(JSONValue::Object{{"script_id", "s1"}, {"name", "Job"}});
        // The first reply goes to the run and the second to the stop request, in the order the
        // test makes the calls.
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{{"ok", true}, {"cancelled", true}}));
        backend.responder.enqueue(HttpResponder::Response::json(stopStatus, stopReply));
        // The record has no run command, so the default applies. It has no numbered placeholders,
        // and the run starts without the inputs sheet.
        app.model.run(row);
        QVERIFY(backend.responder.waitForRequests(1));
        QCOMPARE(app.model.runningID(), std::optional<QString>(QStringLiteral("s1")));
        app.model.setClient(std::nullopt); // the stop goes through the run's own client
        QCoro::Task<> stop = app.model.stopRun();
        // The flag is set as soon as the stop is asked for, before any answer, which keeps a
        // second stop from being sent.
        QVERIFY(app.model.stopping());
        QVERIFY(backend.responder.waitForRequests(2));
        QCOMPARE(backend.nameOf(1), QStringLiteral("/scripts/stop"));
        // The stop names the run by the "run_id" sent with the run request, so the id is read back
        // from request 0 instead of being known in advance.
        QCOMPARE(backend.body(1), JSONValue(JSONValue::Object{
                                      {"run_id", backend.body(0)[QStringLiteral("run_id")].value()},
                                      {"group_id", "main"}}));

        // The run is answered before the stop. Its result is complete, so the running id, the
        // active run and the stopping flag are cleared together.
        QVERIFY(backend.responder.release(0));
        QTRY_VERIFY(app.model.runResult());
        QCOMPARE(app.model.runResult()->statusText(), QStringLiteral("Stopped"));
        QCOMPARE(app.model.runResult()->name, QStringLiteral("Job"));
        QVERIFY(!app.model.runningID() && !app.model.activeRun() && !app.model.stopping());

        // Created after the run has ended, so a count of 0 means that the late answer did not
        // touch the flag even briefly.
        QSignalSpy changes(&app.model, &ScriptsModel::stoppingChanged);
        QVERIFY(backend.responder.release(1));
        // Waits until the stop task has handled its answer; checking earlier would prove nothing.
        finish(std::move(stop));
        QCOMPARE(changes.count(), 0);
        QVERIFY(!app.model.error());
    }

    // While the run is in flight: "stopping" true keeps Stop off; anything else,
    // or a failure, turns it on again; the run goes on either way.
    void stopAnswerDuringTheRun_data()
    {
        // The "stopping" column is the flag expected after the answer, not the value in the reply.
        // The number 1 and a missing member both count as not stopping.
        QTest::addColumn<QByteArray>("stopReply");
        QTest::addColumn<int>("stopStatus");
        QTest::addColumn<bool>("stopping");
        QTest::addColumn<QString>("error");
        QTest::newRow("true") << QByteArray(R"({"stopping": true})") << 200 << true << QString();
        QTest::newRow("false") << QByteArray(R"({"stopping": false})") << 200 << false << QString();
        QTest::newRow("missing") << QByteArray("{}") << 200 << false << QString();
        QTest::newRow("a number") << QByteArray(R"({"stopping": 1})") << 200 << false << QString();
        QTest::newRow("failure") << QByteArray(R"({"error": "No such run"})") << 404 << false << "No such run";
    }

    void stopAnswerDuringTheRun()
    {
        QFETCH(QByteArray, stopReply);
        QFETCH(int, stopStatus);
        QFETCH(bool, stopping);
        QFETCH(QString, error);
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        const ScriptRow row = ScriptRow::fromRecord(JSONValue::Object{{"script_id", "s1"}});
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{{"ok", true}}));
        backend.responder.enqueue(HttpResponder::Response::json(stopStatus, stopReply));
        app.model.run(row);
        // Called right after run() without waiting for the run's request to arrive. The model must
        // already know its active run at this point, or the stop would have nothing to name.
        QCoro::Task<> stop = app.model.stopRun();
        QVERIFY(backend.responder.waitForRequests(2));
        app.model.stopRun(); // a second stop while one is out sends nothing
        // Answers the stop while the run is still held, the reverse of the order in the test
        // above.
        QVERIFY(backend.responder.release(1));
        finish(std::move(stop));
        QCOMPARE(app.model.stopping(), stopping);
        QCOMPARE(app.model.error().value_or(QString()), error);
        QVERIFY(app.model.runningID());
        QVERIFY(!app.model.canRun(row));
        // The run is still going, so starting another is refused, and Stop is offered exactly when
        // no stop is pending.
        QCOMPARE(app.model.canStop(row), !stopping);
        QVERIFY(backend.responder.release(0));
        QTRY_VERIFY(app.model.runResult());
        QVERIFY(!app.model.stopping());
        QVERIFY(!app.model.error()); // a run's reply clears the banner
        // One run and one stop: the repeated stopRun() added no request.
        QCOMPARE(backend.responder.requestCount(), 2);
    }

    void runFailureShowsItsText()
    {
        HeldBackend backend;
        backend.responder.setHolding(false);
        QVERIFY(backend.listen());
        Installation app(backend.client());
        backend.responder.enqueue(HttpResponder::Response::text(409, "Script is disabled: Job"));
        // executeRun() starts the run itself, without deciding about the inputs sheet. The 409
        // body is plain text, so the banner has to show the body as it is when there is no JSON
        // "error" member.
        finish(app.model.executeRun(ScriptRow::fromRecord(JSONValue::Object{{"script_id", "s1"}}), {}));
        QCOMPARE(app.model.error(), std::optional<QString>(QStringLiteral("Script is disabled: Job")));
        // The running id must be cleared after a failure too, otherwise the screen would refuse
        // further runs.
        QVERIFY(!app.model.runResult() && !app.model.runningID());
    }

    // One run per screen, the inputs sheet only when the command asks for values,
    // nothing at all for a disabled Script.
    void runRules()
    {
        HeldBackend backend;
        QVERIFY(backend.listen());
        Installation app(backend.client());
        // Takes "enabled" as a JSON value so that the rows can differ in kind: false disables,
        // while null and the string "yes" below leave the Script enabled.
        const auto record = [](const char *id, const QString &command, const JSONValue &enabled) {
            return ScriptRow::fromRecord(JSONValue::Object{
                {"script_id", id}, {"run_command", command}, {"enabled", enabled}, {"name", id}});
        };
        const ScriptRow off = record("off", QStringLiteral("python3 {script_path}"), false);
        // {arg2} is the highest placeholder, so two values are needed although {arg1} does not
        // occur.
        const ScriptRow asks = record("asks", QStringLiteral("python3 {script_path} {arg2}"), JSONValue());
        const ScriptRow plain = record("plain", QStringLiteral("python3 {script_path}"), QStringLiteral("yes"));
        QVERIFY(!app.model.canRun(off));
        finish(app.model.run(off));
        QVERIFY(!app.model.runRequest());

        // The task ends once the inputs are requested, not after a run, so it can be awaited
        // although the backend holds its replies. Nothing has been sent yet.
        finish(app.model.run(asks));
        QVERIFY(app.model.runRequest());
        QCOMPARE(app.model.runRequest()->script.id, QStringLiteral("asks"));
        QCOMPARE(backend.responder.requestCount(), 0);
        backend.responder.enqueue(HeldBackend::json(JSONValue::Object{}));
        // The second value is empty and is still sent. Dropping it would change how many arguments
        // the Script receives.
        app.model.submitRunRequest({QStringLiteral("a"), QString()});
        QVERIFY(!app.model.runRequest());
        QVERIFY(backend.responder.waitForRequests(1));
        QCOMPARE(backend.body(0)[QStringLiteral("args")],
                 std::optional<JSONValue>(JSONValue::Array{QStringLiteral("a"), QString()}));

        // While "asks" runs, no other Script may start, and Stop belongs to the running row.
        // Switching and deleting are blocked for that row only; "plain" keeps both.
        QVERIFY(!app.model.canRun(plain));
        QVERIFY(!app.model.canStop(plain));
        QVERIFY(app.model.canStop(asks));
        QVERIFY(!app.model.canSwitch(asks) && !app.model.canDelete(asks));
        QVERIFY(app.model.canSwitch(plain) && app.model.canDelete(plain));
        // The guard also has to hold for a direct call, not just for canRun(). Processing events
        // gives a wrongly started request a chance to show up before the count is checked.
        app.model.executeRun(plain, {});
        QCoreApplication::processEvents();
        QCOMPARE(backend.responder.requestCount(), 1);
        QVERIFY(backend.responder.release(0));
        QTRY_VERIFY(!app.model.runningID());
    }

    void rowWithoutScriptIDSendsNothing()
    {
        HeldBackend backend;
        backend.responder.setHolding(false);
        QVERIFY(backend.listen());
        Installation app(backend.client());
        // One record lacks the id and the other has an empty one; both get a generated id that the
        // backend would not know.
        backend.responder.enqueue(HttpResponder::Response::json(200, R"({"scripts": [{"name": "Anonymous"}, {"name": "Blank", "script_id": ""}]})"));
        finish(app.model.load());
        QCOMPARE(backend.responder.requestCount(), 1);
        for (const ScriptRow &row : app.model.scripts()) {
            // The flags turn the actions off in the screen. The calls below are made regardless,
            // to show that the methods refuse such a row themselves.
            QVERIFY(!app.model.canEdit(row) && !app.model.canRun(row) && !app.model.canStop(row));
            QVERIFY(!app.model.canSwitch(row) && !app.model.canDelete(row));
            finish(app.model.edit(row));
            finish(app.model.setEnabled(row, false));
            finish(app.model.deleteScript(row));
            finish(app.model.run(row));
            finish(app.model.executeRun(row, {}));
            app.model.requestDelete(row);
            QVERIFY(!app.model.scriptPendingDelete());
        }
        // Still 1, the list load made at the start.
        QCOMPARE(backend.responder.requestCount(), 1);
        QVERIFY(!app.model.runRequest() && !app.model.runningID() && !app.model.editor());
    }

    // Without a client nothing is sent and nothing changes, not even `loading`.
    void withoutClientNothingHappens()
    {
        Installation app(std::nullopt);
        const ScriptRow row = ScriptRow::fromRecord(JSONValue::Object{{"script_id", "s1"}});
        // Created before start(), so even a short change to loading and back would be counted.
        QSignalSpy loading(&app.model, &ScriptsModel::loadingChanged);
        app.model.start();
        // The tasks must still complete without a client; one that stayed suspended would leave
        // finish() waiting.
        finish(app.model.load());
        finish(app.model.edit(row));
        finish(app.model.setEnabled(row, true));
        finish(app.model.executeRun(row, {}));
        QCOMPARE(loading.count(), 0);
        QVERIFY(!app.model.error() && !app.model.runningID() && !app.model.editor());
    }
};

// Supplies main() and the event loop support that the waiting macros rely on. The moc output
// included below belongs to the Q_OBJECT class defined in this source file.
QTEST_MAIN(TestScriptsModel)
#include "tst_ScriptsModel.moc"
