/*
 * Exercises a BlockRunner and the panel that shows it, from static rules up to whole runs over
 * HTTP. The rules are checked by tables, the exact request line by a scripted HttpResponder, and
 * the life of a run by a StandInBackend whose request log is compared afterwards. The runner's
 * operations are coroutines that finish() waits for; polling then goes on by itself, so its
 * effects are awaited with the QTRY macros. The backend and its seed folder are the only state the
 * tests share, and cleanup() drops both after each test.
 */
#include "blocks/BlockGraphNode.h"
#include "blocks/BlockGraphView.h"
#include "blocks/BlockRunOutputView.h"
#include "blocks/BlockRunner.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// For literals in the tests only: the text must be valid JSON, as the result is dereferenced at
// once.
JSONValue json(const QByteArray &text)
{
    const auto value = JSONValue::decode(text);
    Q_ASSERT(value);
    return *value;
}

// Empty bytes stand for no run at all, so a QByteArray column can express an absent value as well
// as any JSON document.
std::optional<JSONValue> optionalJSON(const QByteArray &text)
{
    return text.isEmpty() ? std::nullopt : std::optional(json(text));
}

// Fails when the task does not end in time or lets an exception out, so the runner has to report
// its failures through error(). QVERIFY2 returns from this helper only: the failure is recorded,
// but the calling test goes on.
void finish(QCoro::Task<> task)
{
    const auto outcome = AsyncTest::settle(std::move(task));
    QVERIFY2(outcome.finished, "the operation did not finish in time");
    QVERIFY2(!outcome.error, "the operation threw to its caller");
}

// No run, no such member and a member that is not a string all give an empty string, so callers
// can compare without unwrapping.
QString memberText(const std::optional<JSONValue> &run, const char *key)
{
    const auto member = run ? (*run)[QString::fromLatin1(key)] : std::nullopt;
    return member && member->string() ? *member->string() : QString();
}

// An upper limit, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int runTimeoutMs = 15000;

} // namespace

// The Block runner: its pure rules, the output panel's texts, and runs against
// the stand-in backend (start, incremental polls, stop, failures, detaching).
class TestBlockRunner : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandInBackend> backend;
    // Owns the folder of the seed file. It is a field so that the file outlives start() and stays
    // there while the backend runs.
    std::unique_ptr<QTemporaryDir> seedDir;

    // Seeds the group "main" with two Blocks, "plan" and "ship", and launches a backend that finds
    // the file through its environment. Returns false if the file cannot be opened or the backend
    // does not start.
    bool start(const QMap<QString, QString> &environment = {})
    {
        seedDir = std::make_unique<QTemporaryDir>();
        QJsonArray blocks;
        // The scope becomes "plan the thing" for "plan", a text that the run test expects in the
        // panel's title and output.
        for (const char *id : {"plan", "ship"})
            blocks.append(QJsonObject{{"block_id", id}, {"scope", QStringLiteral("%1 the thing").arg(id)}});
        QFile file(seedDir->filePath(QStringLiteral("seed.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(QJsonObject{{"blocks", QJsonObject{{"main", blocks}}}}).toJson());
        // Closing flushes the buffered JSON, so the file is complete before the backend is
        // started.
        file.close();
        StandInBackend::Options options;
        options.environment = environment;
        // Inserted after the caller's variables, so the seed path wins if both set the same key.
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), file.fileName());
        backend = std::make_unique<StandInBackend>();
        return backend->start(options);
    }

    // Reads the address and token from the running backend, so a successful start has to come
    // first.
    APIClient client() const { return APIClient(backend->base(), backend->token()); }

    // "path?query" of the polls the stand-in served, in order.
    QStringList polls()
    {
        // The trailing slash in the prefix matters: it leaves out the list request at
        // /blocks/runs, which attach() sends. Paths are returned as logged, still percent-encoded.
        QStringList found;
        for (const QJsonValue &value : backend->requests()) {
            const QJsonObject request = value.toObject();
            const QString path = request.value("path").toString();
            if (request.value("method").toString() == "GET" && path.startsWith("/blocks/runs/"))
                found.append(path + '?' + request.value("query").toString());
        }
        return found;
    }

    // A fault entry whose body carries a run id. The run started next has that id, which lets a
    // test spell out the poll paths in advance.
    static QJsonObject pickRunID(const QString &runID)
    {
        return QJsonObject{{"method", "POST"}, {"path", "/blocks/run"}, {"body", QJsonObject{{"run_id", runID}}}};
    }

private slots:
    // Qt Test calls this after every test and every table row, also after a failure. The backend
    // goes first because its seed file lies in the folder removed next.
    void cleanup()
    {
        backend.reset();
        seedDir.reset();
    }

    // ---- pure rules ----

    void splice_data()
    {
        // The rule: with a trace_offset of n, the first n held entries are kept and the reply's
        // entries follow. All other members come from the reply.
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray five = R"({"run_id":"r","status":"running","trace":[0,1,2,3,4]})";
        // Entries 0, 1 and 2 are kept and 7, 8 follow, so the reply replaces the held entries 3
        // and 4 instead of being added after them.
        QTest::newRow("offset 3, 5 held, 2 new") << five << QByteArray(R"({"run_id":"r","trace_offset":3,"trace":[7,8]})")
                                                 << QByteArray(R"({"run_id":"r","trace_offset":3,"trace":[0,1,2,7,8]})");
        // Only five entries are held, so an offset of 7 keeps those five without padding, and the
        // result has 5 + 2 = 7.
        QTest::newRow("offset 7, all kept")
            << five << QByteArray(R"({"run_id":"r","trace_offset":7,"trace":[7,8]})")
            << QByteArray(R"({"run_id":"r","trace_offset":7,"trace":[0,1,2,3,4,7,8]})");
        QTest::newRow("offset 0 replaces") << five << QByteArray(R"({"run_id":"r","trace_offset":0,"trace":[7]})")
                                           << QByteArray(R"({"run_id":"r","trace_offset":0,"trace":[7]})");
        // A negative offset is not counted from the end; nothing is kept, as with 0.
        QTest::newRow("negative replaces") << five << QByteArray(R"({"run_id":"r","trace_offset":-2,"trace":[7]})")
                                           << QByteArray(R"({"run_id":"r","trace_offset":-2,"trace":[7]})");
        QTest::newRow("absent replaces") << five << QByteArray(R"({"run_id":"r","trace":[7]})")
                                         << QByteArray(R"({"run_id":"r","trace":[7]})");
        // The text "3" is not parsed as a number, so the reply counts as a whole trace.
        QTest::newRow("offset as text replaces") << five << QByteArray(R"({"run_id":"r","trace_offset":"3","trace":[7]})")
                                                 << QByteArray(R"({"run_id":"r","trace_offset":"3","trace":[7]})");
        // The ids "r" and "q" differ, so the held entries belong to another run and are dropped in
        // spite of the offset.
        QTest::newRow("another run replaces") << five << QByteArray(R"({"run_id":"q","trace_offset":3,"trace":[7]})")
                                              << QByteArray(R"({"run_id":"q","trace_offset":3,"trace":[7]})");
        // Two absent ids count as the same run. The offset 2.9 is cut to 2, which keeps 0 and 1
        // before the 7, while the member itself stays 2.9 in the result.
        QTest::newRow("both without an id splice")
            << QByteArray(R"({"trace":[0,1,2]})") << QByteArray(R"({"trace_offset":2.9,"trace":[7],"output":"x"})")
            << QByteArray(R"({"trace_offset":2.9,"trace":[0,1,7],"output":"x"})");
        QTest::newRow("nothing held") << QByteArray() << QByteArray(R"({"trace_offset":1,"trace":[7]})")
                                      << QByteArray(R"({"trace_offset":1,"trace":[7]})");
        // With no held entries to keep, an offset of 2 gives just the reply's own list.
        QTest::newRow("held without a trace")
            << QByteArray(R"({"run_id":"r"})") << QByteArray(R"({"run_id":"r","trace_offset":2,"trace":[7]})")
            << QByteArray(R"({"run_id":"r","trace_offset":2,"trace":[7]})");
        // A null trace adds no entries but does not cancel the splice: offset 2 keeps 0 and 1, and
        // the result holds a list where the reply had null.
        QTest::newRow("reply trace not a list")
            << five << QByteArray(R"({"run_id":"r","trace_offset":2,"trace":null,"running":false})")
            << QByteArray(R"({"run_id":"r","trace_offset":2,"trace":[0,1],"running":false})");
    }

    void splice()
    {
        QFETCH(QByteArray, held);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        // Compares whole JSON values, so a member lost or added by the splice fails as well as a
        // wrong trace.
        QCOMPARE(BlockRunner::splice(optionalJSON(held), json(reply)), json(expected));
    }

    void paths()
    {
        // In query values everything but letters and digits is escaped, even the hyphen (%2D). The
        // letter é is escaped byte by byte from its UTF-8 form, C3 A9.
        QCOMPARE(BlockRunner::latestRunPath(QString::fromUtf8("caf\xC3\xA9-1 x")),
                 QString("/blocks/runs?group_id=caf%C3%A9%2D1%20x&latest=1"));
        // The path follows a looser rule than the query and leaves dots alone, but slashes are
        // escaped. The id therefore stays one path segment, and the ".." inside it cannot act as a
        // step up.
        QCOMPARE(BlockRunner::pollPath("odd/../run ?id#1%", "main_2", 5),
                 QString("/blocks/runs/odd%2F..%2Frun%20%3Fid%231%25?group_id=main%5F2&trace_after=5"));
    }

    void panelTexts_data()
    {
        // Each row gives a held run and the busy flag, with the texts expected from them. A run
        // counts as running only if its running member is the boolean true.
        QTest::addColumn<QByteArray>("run");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("summary"); // "-" for none
        QTest::addColumn<bool>("stopEnabled");
        // Stop is enabled even with no run, because the rule looks only at the busy flag and the
        // status; hiding the button is a separate matter.
        QTest::newRow("nothing run") << QByteArray() << false << "Not Run Yet" << "Run a Block to see its results here."
                                     << "-" << true;
        QTest::newRow("starting") << QByteArray() << true << "Starting\u2026" << "Run a Block to see its results here."
                                  << "-" << false;
        QTest::newRow("running")
            << QByteArray(R"({"running":true,"status":"running","profile_name":"fast","model":"m","trace":[1,2]})")
            << false << "Running" << "Running Block\u2026" << "fast \u00B7 m \u00B7 2 steps" << true;
        // Busy alone reads "Starting…", but with a running run the status is shown instead. The
        // absent profile and model become empty texts and their separators stay, hence the bare
        // dots in the summary.
        QTest::newRow("busy while running: the status")
            << QByteArray(R"({"running":true,"status":"stopping"})") << true << "Stopping" << "Running Block\u2026"
            << " \u00B7  \u00B7 0 steps" << false;
        // The status "stopping" disables Stop by itself, without the busy flag.
        QTest::newRow("stopping") << QByteArray(R"({"running":true,"status":"stopping"})") << false << "Stopping"
                                  << "Running Block\u2026" << " \u00B7  \u00B7 0 steps" << false;
        // The text "true" does not make the run running, so busy is taken as a start in progress
        // and the status text is not shown.
        QTest::newRow("running as text is not running")
            << QByteArray(R"({"running":"true","status":"NEEDS input now"})") << true << "Starting\u2026"
            << "No output was produced." << " \u00B7  \u00B7 0 steps" << false;
        QTest::newRow("finished with output") << QByteArray(R"({"running":false,"status":"completed","output":"Done"})")
                                              << false << "Completed" << "Done" << " \u00B7  \u00B7 0 steps" << true;
        // An empty output gets the same sentence as an absent one.
        QTest::newRow("empty output") << QByteArray(R"({"running":false,"output":""})") << false << "Not Run Yet"
                                      << "No output was produced." << " \u00B7  \u00B7 0 steps" << true;
    }

    void panelTexts()
    {
        QFETCH(QByteArray, run);
        QFETCH(bool, busy);
        QFETCH(QString, state);
        QFETCH(QString, output);
        QFETCH(QString, summary);
        QFETCH(bool, stopEnabled);
        const std::optional<JSONValue> held = optionalJSON(run);
        // The panel's functions take the status as an argument, so the default phrase for a run
        // without one is supplied here.
        const QString status = memberText(held, "status").isEmpty() ? QString("Not run yet") : memberText(held, "status");
        QCOMPARE(BlockRunOutputView::stateText(held, busy, status), state);
        QCOMPARE(BlockRunOutputView::outputText(held), output);
        QCOMPARE(BlockRunOutputView::summaryLine(held).value_or("-"), summary);
        QCOMPARE(BlockRunOutputView::stopEnabled(busy, status), stopEnabled);
    }

    void capitalizedWords_data()
    {
        // Each word gets a capital first letter and small letters after it, and only white space
        // starts a new word.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << "Not run yet" << "Not Run Yet";
        QTest::newRow("upper case") << "NEEDS input" << "Needs Input";
        // Double spaces, the tab and the line feed must survive, which splitting and joining with
        // single spaces would not allow.
        QTest::newRow("white space kept") << " in  progress\tnow\n" << " In  Progress\tNow\n";
        // Only a case change that knows Unicode can recognise É as the first letter and leave it a
        // capital.
        QTest::newRow("outside ASCII") << QString::fromUtf8("\xC3\x89TAT final") << QString::fromUtf8("\xC3\x89tat Final");
        QTest::newRow("punctuation is no break") << "half-done" << "Half-done";
    }

    void capitalizedWords()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(BlockRunOutputView::capitalizedWords(text), expected);
    }

    // ---- on a scripted backend ----

    void latestRunReplies_data()
    {
        // None of these replies holds a run that counts as running, so attach() may keep a run but
        // must not start polling. The held column says whether one is kept.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("held");
        QTest::newRow("empty list") << QByteArray(R"({"runs":[]})") << false;
        QTest::newRow("no list") << QByteArray(R"({"ok":true})") << false;
        QTest::newRow("not a list") << QByteArray(R"({"runs":"x"})") << false;
        // The second entry does say true as a boolean, yet no run may count as running: the text
        // in the first entry is not enough.
        QTest::newRow("running as text")
            << QByteArray(R"({"runs":[{"run_id":"r","block_id":"a","running":"true"},{"running":true}]})") << true;
        QTest::newRow("running as 1") << QByteArray(R"({"runs":[{"run_id":"r","block_id":"a","running":1}]})") << true;
    }

    void latestRunReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, held);
        HttpResponder responder;
        QVERIFY(responder.listen());
        // One reply is queued because attach() should send one request; a poll after it would find
        // no scripted answer.
        responder.enqueue(HttpResponder::Response::json(200, reply));
        BlockRunner runner;
        finish(runner.attach(APIClient(responder.baseUrl(), "t"), QString::fromUtf8("caf\xC3\xA9-1 x")));
        // Sent exactly as encoded: every character but a letter or a digit escaped.
        QCOMPARE(responder.lastRequest().requestLine,
                 QByteArray("GET /blocks/runs?group_id=caf%C3%A9%2D1%20x&latest=1 HTTP/1.1"));
        QCOMPARE(runner.run().has_value(), held);
        QVERIFY(!runner.runningBlockID());
        QVERIFY(!runner.isPolling());
        // A held run without a status still reports the default phrase.
        QCOMPARE(runner.status(), QString("Not run yet"));
        QVERIFY(!runner.error());
    }

    void withoutClientNothingHappens()
    {
        // With no client attached, start() and stop() must return quietly: no error is set and the
        // busy flag does not even flicker, which the signal count shows.
        BlockRunner runner;
        QSignalSpy busy(&runner, &BlockRunner::busyChanged);
        finish(runner.attach(std::nullopt, "main"));
        finish(runner.start("a"));
        finish(runner.stop());
        QVERIFY(!runner.run() && !runner.error() && !runner.busy());
        QCOMPARE(busy.count(), 0);
    }

    // ---- against the stand-in ----

    void runStartsPollsAndEnds()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        BlockRunner runner;
        // The test never refreshes the panel, so each text checked below has to follow from the
        // runner's own changes.
        BlockRunOutputView panel(&runner);
        // Watching begins before attach(), so a status signal sent while no run exists would spoil
        // the count of two at the end.
        QSignalSpy status(&runner, &BlockRunner::statusChanged);
        finish(runner.attach(client(), "main"));
        QVERIFY(!runner.run());
        QCOMPARE(panel.outputLabel()->text(), QString("Run a Block to see its results here."));
        QCOMPARE(panel.stateLabel()->text(), QString("Not Run Yet"));

        finish(runner.start("plan"));
        // Busy covers the start request only. The run itself goes on after it, shown by
        // runningBlockID() and isPolling().
        QVERIFY(!runner.busy());
        QCOMPARE(runner.runningBlockID(), std::optional<QString>("plan"));
        QVERIFY(runner.isPolling());
        // The id is not known beforehand, so it is read here and the expected poll paths are built
        // from it.
        const QString runID = memberText(runner.run(), "run_id");
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(runID).hasMatch());
        QCOMPARE(panel.stateLabel()->text(), QString("Running"));
        QCOMPARE(panel.titleLabel()->text(), QString("plan the thing"));
        QCOMPARE(panel.outputLabel()->text(), QString("Running Block\u2026"));
        // The panel is never shown, so isVisible() would be false for all its children; isHidden()
        // tells whether a child was hidden on purpose.
        QVERIFY(!panel.stopButton()->isHidden() && panel.stopButton()->isEnabled());
        QVERIFY(!panel.progressIndicator()->isHidden());

        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), runTimeoutMs);
        QCOMPARE(runner.status(), QString("completed"));
        QVERIFY(!runner.runningBlockID());
        // Polling may stop slightly later than the final status appears, so this is awaited too.
        QTRY_VERIFY(!runner.isPolling());
        QCOMPARE(BlockRunner::traceCount(runner.run()), 3);
        // Each poll sends the number of entries already held. The start reply brought one and the
        // first poll a second; the poll after that brings the third entry and the end, so no
        // further one is sent.
        QCOMPARE(polls(), (QStringList{"/blocks/runs/" + runID + "?group_id=main&trace_after=1",
                                       "/blocks/runs/" + runID + "?group_id=main&trace_after=2"}));
        QCOMPARE(status.count(), 2); // running, then completed
        QCOMPARE(panel.outputLabel()->text(), QString("plan the thing\nFinished in 3 steps."));
        QCOMPARE(panel.summaryLabel()->text(), QString("Default \u00B7 standin-echo \u00B7 3 steps"));
        QVERIFY(panel.stopButton()->isHidden());

        // A new attach shows the latest run, whole.
        finish(runner.attach(client(), "main"));
        // Attaching again fetches the finished run and starts none, so the id is the same and all
        // three entries are there.
        QCOMPARE(memberText(runner.run(), "run_id"), runID);
        QCOMPARE(BlockRunner::traceCount(runner.run()), 3);
    }

    void stopAsksThenTheRunEnds()
    {
        // Fifty steps keep the run going long enough for stop() to reach it before it ends by
        // itself.
        QVERIFY2(start({{"VANTREL_STANDIN_RUN_STEPS", "50"}}), qPrintable(backend->errorString()));
        BlockRunner runner;
        BlockRunOutputView panel(&runner);
        finish(runner.attach(client(), "main"));
        finish(runner.start("ship"));
        QVERIFY(runner.isRunning());
        finish(runner.start("plan")); // nothing while a run is running
        QCOMPARE(runner.runningBlockID(), std::optional<QString>("ship"));

        // stop() only asks. When it returns, the run is still running as "stopping", so polling
        // must go on until the backend reports "stopped".
        finish(runner.stop());
        QCOMPARE(runner.status(), QString("stopping"));
        QVERIFY(runner.isRunning());
        QCOMPARE(panel.stateLabel()->text(), QString("Stopping"));
        QVERIFY(!panel.stopButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), runTimeoutMs);
        QCOMPARE(runner.status(), QString("stopped"));
        QTRY_VERIFY(!runner.isPolling());
    }

    void aFailingPollIsShownThenCleared()
    {
        QVERIFY2(start({{"VANTREL_STANDIN_RUN_STEPS", "4"}}), qPrintable(backend->errorString()));
        // Set before the start because polling begins right after it. The fixed id R1 is needed so
        // that the fault can name the poll's path.
        QVERIFY(backend->setFaults({pickRunID("R1"), StandInBackend::failureFault("GET", "/blocks/runs/R1", 500,
                                                                                  "Poll failed", 1)}));
        BlockRunner runner;
        BlockRunOutputView panel(&runner);
        finish(runner.attach(client(), "main"));
        finish(runner.start("plan"));
        QTRY_COMPARE_WITH_TIMEOUT(runner.error(), std::optional<QString>("Poll failed"), runTimeoutMs);
        // A failed poll does not end the run or the polling, or the error could not clear later.
        QVERIFY(runner.isRunning());
        QCOMPARE(panel.errorLabel()->text(), QString("Poll failed"));
        QVERIFY(!panel.errorLabel()->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!runner.error(), runTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), runTimeoutMs);
        QCOMPARE(BlockRunner::traceCount(runner.run()), 4);
        // The failed poll brought no entries, so trace_after=1 is asked a second time. One entry
        // from the start and three from the good polls make the four counted above.
        QCOMPARE(polls(), (QStringList{"/blocks/runs/R1?group_id=main&trace_after=1",
                                       "/blocks/runs/R1?group_id=main&trace_after=1",
                                       "/blocks/runs/R1?group_id=main&trace_after=2",
                                       "/blocks/runs/R1?group_id=main&trace_after=3"}));
    }

    void aFailedStartShowsTheBackendsRunAndKeepsTheFirstError()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        BlockRunner runner;
        finish(runner.attach(client(), "main"));
        // Set only after attach(), which also reads /blocks/runs and would have met the second
        // fault. The refused start is followed by a list request that fails too, and the first
        // message must stay.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("POST", "/blocks/run", 409, "Run refused", 1),
                                    StandInBackend::failureFault("GET", "/blocks/runs", 500, "List down", 1)}));
        finish(runner.start("plan"));
        QCOMPARE(runner.error(), std::optional<QString>("Run refused"));
        QVERIFY(!runner.run());
        QVERIFY(!runner.busy());

        // With a run on record, a failed start shows that run.
        QVERIFY(backend->clearFaults());
        finish(runner.start("plan"));
        const QString runID = memberText(runner.run(), "run_id");
        // The run has to end first, because start() does nothing while one is running.
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), runTimeoutMs);
        QVERIFY(backend->setFaults({StandInBackend::failureFault("POST", "/blocks/run", 500, "Timed out here", 1)}));
        // Now only the start request fails. The list request succeeds and returns the earlier run
        // of "plan", which is shown along with the error.
        finish(runner.start("ship"));
        QCOMPARE(runner.error(), std::optional<QString>("Timed out here"));
        QCOMPARE(memberText(runner.run(), "run_id"), runID); // the latest run, as the backend holds it
    }

    void detachDuringStartDropsItsReply()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        // The delay of 0.3 seconds holds the reply back, so that detach() comes while start() is
        // still waiting.
        QVERIFY(backend->setFaults({StandInBackend::delayFault("POST", "/blocks/run", 0.3)}));
        BlockRunner runner;
        finish(runner.attach(client(), "main"));
        // Kept in a variable and not settled yet: the coroutine runs up to its first wait, so the
        // busy flag is already set when the call returns.
        QCoro::Task<> starting = runner.start("plan");
        QVERIFY(runner.busy());
        runner.detach();
        // The task still has to run to its end after the detach; its late reply must change
        // nothing.
        finish(std::move(starting));
        QVERIFY(!runner.run());
        QVERIFY(runner.busy()); // as it was at the detach
        QVERIFY(!runner.isPolling());

        // Attaching clears the stale busy flag and finds the run, since the request had reached
        // the backend although its reply was dropped.
        finish(runner.attach(client(), "main"));
        QVERIFY(!runner.busy());
        QCOMPARE(runner.runningBlockID(), std::optional<QString>("plan")); // the run the backend started
        QVERIFY(runner.isPolling());
        runner.detach();
        QVERIFY(!runner.isPolling());
    }

    void aBackendRunIDIsPolledAtItsOwnPath()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        // Holds a slash, dots, a space, a question mark and a number sign, each of which would
        // alter the URL or its meaning if sent as it is.
        const QString odd = QStringLiteral("odd/../run ?id#1");
        QVERIFY(backend->setFaults({pickRunID(odd)}));
        BlockRunner runner;
        finish(runner.attach(client(), "main"));
        finish(runner.start("plan"));
        // The runner keeps the id exactly as the backend gave it; escaping happens only when a
        // path is built.
        QCOMPARE(memberText(runner.run(), "run_id"), odd);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.isRunning(), runTimeoutMs);
        QVERIFY(!runner.error());
        QCOMPARE(polls().first(), QString("/blocks/runs/odd%2F..%2Frun%20%3Fid%231?group_id=main&trace_after=1"));
    }

    void aDotRunIDIsRefusedBeforeSending()
    {
        QVERIFY2(start(), qPrintable(backend->errorString()));
        // Escaping leaves dots alone, so an id of ".." would be a bare step up in the path. It has
        // to be refused by the client, and the error shows up at the first poll.
        QVERIFY(backend->setFaults({pickRunID("..")}));
        BlockRunner runner;
        finish(runner.attach(client(), "main"));
        finish(runner.start("plan"));
        QTRY_COMPARE_WITH_TIMEOUT(runner.error(),
                                  std::optional<QString>("Invalid backend endpoint: /blocks/runs/..?group_id=main&trace_after=1"),
                                  runTimeoutMs);
        // Ends the polling before the log is read; the empty log proves that no such request
        // reached the backend.
        runner.detach();
        QVERIFY(polls().isEmpty());
    }

    // A canvas of eight seeded Blocks over the panel of a running Block; saved
    // as a PNG when VANTREL_SCREENSHOT_DIR names a folder.
    void screenshot()
    {
        // The Blocks cover the five known statuses and the default, and mix parents with
        // dependencies, so the picture shows each kind of node and link.
        QJsonArray blocks{
            QJsonObject{{"block_id", "research"}, {"scope", "Research the market\nsizes and rivals"},
                        {"summary", "Three segments sized; two rivals mapped."}, {"status", "completed"}},
            QJsonObject{{"block_id", "plan"}, {"scope", "Plan the launch"}, {"parent_block_id", "research"},
                        {"summary", "Milestones drafted for Q3."}, {"status", "active"}},
            QJsonObject{{"block_id", "budget"}, {"scope", "Budget"}, {"parent_block_id", "research"},
                        {"dependency_block_ids", QJsonArray{"research"}}},
            QJsonObject{{"block_id", "site"}, {"scope", "Build the landing page"}, {"parent_block_id", "plan"},
                        {"dependency_block_ids", QJsonArray{"budget"}}, {"summary", "Waiting on copy"},
                        {"status", "blocked"}},
            QJsonObject{{"block_id", "copy"}, {"scope", "Write the copy"}, {"parent_block_id", "plan"}},
            QJsonObject{{"block_id", "ads"}, {"scope", "Ad campaign"}, {"dependency_block_ids", QJsonArray{"site", "copy"}},
                        {"status", "stale"}, {"summary", "Needs a new brief after the rename."}},
            QJsonObject{{"block_id", "press"}, {"scope", "Press kit"}, {"status", "disconnected"},
                        {"parent_block_id", "plan"}},
            QJsonObject{{"block_id", "review"}, {"scope", "Launch review"}, {"dependency_block_ids", QJsonArray{"ads"}}},
        };
        // Writes its own seed because start() knows only two Blocks. The folder and the backend go
        // into the fields all the same, so cleanup() drops them.
        seedDir = std::make_unique<QTemporaryDir>();
        QFile file(seedDir->filePath(QStringLiteral("seed.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"blocks", QJsonObject{{"main", blocks}}}}).toJson());
        file.close();
        StandInBackend::Options options;
        options.environment.insert("VANTREL_STANDIN_SEED", file.fileName());
        options.environment.insert("VANTREL_STANDIN_RUN_STEPS", "50");
        backend = std::make_unique<StandInBackend>();
        QVERIFY2(backend->start(options), qPrintable(backend->errorString()));

        const auto listed = AsyncTest::settle(client().tool(
            "list_blocks", {{"group_id", "main"}, {"include_disconnected", true}, {"limit", 500}}));
        QVERIFY(listed.value);
        // A reply whose blocks member is not a list gives no records, and the row count below then
        // fails with a plain message.
        const JSONValue::Array records = (*listed.value)[QStringLiteral("blocks")]->array().value_or(JSONValue::Array());
        QList<BlockRow> rows;
        for (const JSONValue &record : records)
            rows.append(BlockRow::fromRecord(record));
        QCOMPARE(rows.size(), 8);

        QWidget screen;
        screen.resize(1100, 760);
        auto *column = new QVBoxLayout(&screen);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *canvas = new BlockGraphView(&screen);
        BlockRunner runner;
        auto *panel = new BlockRunOutputView(&runner, &screen);
        // The stretch of 1 gives the canvas the height that the divider and the panel leave over.
        column->addWidget(canvas, 1);
        column->addWidget(new HairlineDivider(&screen));
        column->addWidget(panel);
        canvas->setBlocks(rows);
        canvas->setSavedOffsets({{"review", {120, 10}}});
        canvas->setSelectedID(QString("plan"));
        finish(runner.attach(client(), "main"));
        finish(runner.start("plan"));
        // The start brings one entry, so a second shows that a poll has come in and the panel
        // holds a live run.
        QTRY_VERIFY_WITH_TIMEOUT(BlockRunner::traceCount(runner.run()) >= 2, runTimeoutMs);
        // The canvas has no link to the runner here, so the running Block is handed over by hand.
        canvas->setRunningBlockID(runner.runningBlockID());
        screen.show();
        // Awaited, since the opacity may reach 1.0 only after some turns of the event loop.
        QTRY_COMPARE(canvas->node("plan")->openButton()->opacity(), 1.0);
        QCOMPARE(canvas->node("press")->opacity(), 0.6);
        QCOMPARE(panel->stateLabel()->text(), QString("Running"));

        // Scroll bars settle after the layout, so this waits before the picture is taken.
        QTRY_VERIFY(!canvas->horizontalScrollBar()->isVisible()); // the diagram fits the width
        const QImage image = screen.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(Screenshots::save(image, QStringLiteral("block-runner")));
        // The run of fifty steps may still be going, so polling is ended before the runner and the
        // widgets are destroyed.
        runner.detach();
    }
};

// The generated main() provides the application object for the widgets and the event loop that the
// coroutines and polls depend on.
QTEST_MAIN(TestBlockRunner)
#include "tst_BlockRunner.moc"
