/*
 * Follows a Play run from the request to its last reply, with step polls and stop requests going
 * on beside it. Most tests use a RunPeer, which files each request's index under run, poll or stop
 * and keeps the run and stop replies back until released, so the test decides which ends first.
 * The model holds the polled steps in liveTrace and the reply in response, and shownTrace chooses
 * between them. Settings such as pollAnswers or runAnswer are made before runProgram, which sends
 * the first requests. The last test repeats the course against a StandInBackend process.
 */
#include "PlaysFixture.h"

#include "automation/PlayRunReply.h"
#include "support/AsyncTest.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace PlaysFixture;

namespace {

// The anchors make the entire string match, so extra characters around an id fail. Only the
// capitals A to F are accepted, which rejects the lower-case form that QUuid prints by default.
const QRegularExpression upperUUID(
    QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));

} // namespace

// Play runs: the run request, the step poll that goes with it (cadence,
// stack and client of the run, what counts), the final reply, and the stop
// rules, against a responder whose run and stop replies the test releases
// and against the stand-in backend.
class TestPlaysRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void withoutClientOnlySaysSo()
    {
        Installation app;
        // Selects the output tab first, so the check below can tell that a refused run leaves the
        // tab alone. A run that starts switches to the trace tab.
        app.model.setOutputTab(PlaysModel::outputTab);
        app.model.runProgram();
        QCOMPARE(app.model.requestError(), std::optional<QString>(PlaysModel::notConnectedMessage));
        QVERIFY(!app.model.running() && !app.model.activeRun());
        QCOMPARE(app.model.selectedOutputTab(), PlaysModel::outputTab);
        QVERIFY(!app.model.response());
    }

    // The first poll leaves with the run request; polls never overlap and
    // each starts at least 0.35 s after the previous one ended; only a
    // "trace" array changes the live steps.
    void pollCadence()
    {
        RunPeer peer;
        QVERIFY(peer.listen());
        // Each poll is answered after 120 ms. With the 350 ms pause that follows, two arrivals
        // must lie at least 470 ms apart, and this sum is what the gap check uses.
        peer.pollDelayMs = 120;
        // Six answers of which three count. The server error, the "trace" that is a string and the
        // body that is no JSON must each leave the steps alone without stopping the polling, so
        // that the sixth answer can still bring three steps.
        peer.pollAnswers = {json(traceReply(1)),
                            json(traceReply(2)),
                            json(JSONValue::Object{{QStringLiteral("error"), QStringLiteral("gone")}}, 500),
                            json(JSONValue::Object{{QStringLiteral("trace"), QStringLiteral("x")}}),
                            HttpResponder::Response::text(200, "not json"),
                            json(traceReply(3))};
        Installation app(peer.client());
        app.model.setSource(QStringLiteral("\n  agent.run(\"x\")\n\n"));
        QList<qsizetype> counts;
        connect(&app.model, &PlaysModel::liveTraceChanged, this,
                [&counts, &app] { counts.append(app.model.liveTrace().size()); });

        app.model.runProgram();
        QVERIFY(app.model.running());
        QCOMPARE(app.model.selectedOutputTab(), PlaysModel::traceTab);
        // The run request and the first poll may arrive in either order, so the test finds them
        // through runIndexes and pollIndexes and not by position.
        QVERIFY(peer.responder.waitForRequests(2));
        QCOMPARE(peer.runIndexes.size(), 1);
        QCOMPARE(peer.pollIndexes.size(), 1);

        // The run request: the text untrimmed, the stack, 300 s and an upper-case id made before sending.
        const JSONValue body = peer.body(peer.runIndexes.first());
        const QString runID = *(*body[QStringLiteral("run_id")]).string();
        QVERIFY2(upperUUID.match(runID).hasMatch(), qPrintable(runID));
        // The whole object is compared, so an additional or missing key fails as well as a wrong
        // value.
        QCOMPARE(body, JSONValue(JSONValue::Object{{QStringLiteral("code"), QStringLiteral("\n  agent.run(\"x\")\n\n")},
                                                   {QStringLiteral("group_id"), QStringLiteral("main")},
                                                   {QStringLiteral("timeout_seconds"), 300},
                                                   {QStringLiteral("run_id"), runID}}));
        // The same id has to appear in the body, in the active run and in the poll path, or the
        // polls would ask about another run.
        QCOMPARE(PlaysModel::runIDText(app.model.activeRun()->id), runID);
        QCOMPARE(peer.responder.requests().value(peer.pollIndexes.first()).target,
                 QByteArray("/plays/runs/" + runID.toUtf8() + "?group_id=main"));

        // Polls do not overlap, so the seventh arrival shows that the sixth answer has been dealt
        // with. Six gaps of at least 470 ms take 2.82 s or more, which is why the limit is raised
        // to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(peer.pollArrivals.size(), 7, 10000);
        for (qsizetype i = 1; i < peer.pollArrivals.size(); ++i) {
            const qint64 gap = peer.pollArrivals.at(i) - peer.pollArrivals.at(i - 1);
            QVERIFY2(gap >= peer.pollDelayMs + 350, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
        }
        // Exactly three changes: no signal for the answers that do not count, and none with an
        // empty list when the run starts.
        QCOMPARE(counts, QList<qsizetype>({1, 2, 3}));
        QVERIFY(app.model.running());

        // The run's reply ends the polling.
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
        const qsizetype polls = peer.pollArrivals.size();
        QSignalSpy more(&peer.responder, &HttpResponder::requestReceived);
        // Listens for 720 ms, longer than the 470 ms after which another poll could be due. wait()
        // returns false when no request came, and that is the wanted result.
        QVERIFY(!more.wait(peer.pollDelayMs + 600));
        QCOMPARE(peer.pollArrivals.size(), polls);
    }

    // Polls and the stop keep the stack and client the run started with.
    void pollsKeepTheRunsStackAndClient()
    {
        RunPeer peer;
        QVERIFY(peer.listen());
        Installation app(peer.client());
        // The name has a space, an ampersand, a slash and a non-ASCII letter. In the query they
        // become %20, %26, %2F and %C3%A9; an ampersand left as it is would end the parameter.
        app.settings.setGroup(QStringLiteral("Ops & Co/é"));
        app.model.runProgram();
        QTRY_COMPARE(peer.pollArrivals.size(), 1);
        // Stack and client both change while the run is out. A second poll that still reaches this
        // peer shows that the old client is in use, and its query shows the old stack.
        app.settings.setGroup(QStringLiteral("other"));
        app.model.setClient(APIClient(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("t")));
        QTRY_COMPARE(peer.pollArrivals.size(), 2);
        for (int index : peer.pollIndexes)
            QVERIFY(peer.responder.requests().value(index).query() == "group_id=Ops%20%26%20Co%2F%C3%A9");
        app.model.stopRun();
        QTRY_COMPARE(peer.stopIndexes.size(), 1);
        // The run's reply is still held, so activeRun has a value to read here. The JSON bodies
        // carry the stack name as plain text; only the query is escaped.
        QCOMPARE(peer.body(peer.stopIndexes.first()),
                 JSONValue(JSONValue::Object{{QStringLiteral("run_id"), PlaysModel::runIDText(app.model.activeRun()->id)},
                                             {QStringLiteral("group_id"), QStringLiteral("Ops & Co/é")}}));
        QCOMPARE(peer.body(peer.runIndexes.first())[QStringLiteral("group_id")],
                 std::optional<JSONValue>(QStringLiteral("Ops & Co/é")));
    }

    void pollPath_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << QStringLiteral("main") << QStringLiteral("group_id=main");
        // Escaping goes further than a URL requires: hyphen, dot, underscore and tilde are escaped
        // too, so "a-b" becomes a%2Db.
        QTest::newRow("unreserved marks escaped") << QStringLiteral("a-b.c_d~e") << QStringLiteral("group_id=a%2Db%2Ec%5Fd%7Ee");
        QTest::newRow("non-ASCII letters as UTF-8") << QStringLiteral("Über") << QStringLiteral("group_id=%C3%9Cber");
    }

    void pollPath()
    {
        QFETCH(QString, group);
        QFETCH(QString, query);
        QCOMPARE(PlaysModel::pollPath(QStringLiteral("ID"), group), QStringLiteral("/plays/runs/ID?") + query);
    }

    // The final reply: a "trace" array replaces the polled steps (even when
    // empty); without one, the polled steps stay on view.
    void finalReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("badge");
        QTest::newRow("final trace replaces") << JSONValue(JSONValue::Object{{"ok", true}, {"trace", steps(1)}}).compact()
                                              << 1 << QStringLiteral("Completed");
        // An empty array is still an answer: it replaces the two polled steps and shows 0. Only a
        // missing "trace", or one that is not an array, falls back to them.
        QTest::newRow("empty final trace") << JSONValue(JSONValue::Object{{"ok", true}, {"trace", JSONValue::Array()}}).compact()
                                           << 0 << QStringLiteral("Completed");
        QTest::newRow("no trace keeps the polled steps") << QByteArray(R"({"ok": true})") << 2
                                                         << QStringLiteral("Completed");
        // The number 1 is not the Boolean true, so the badge reads "Failed".
        QTest::newRow("trace not an array") << QByteArray(R"({"ok": 1, "trace": {}})") << 2 << QStringLiteral("Failed");
        QTest::newRow("not an object") << QByteArray("plain text") << 2 << QStringLiteral("Failed");
    }

    void finalReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, shown);
        QFETCH(QString, badge);
        RunPeer peer;
        QVERIFY(peer.listen());
        peer.pollAnswers = {json(traceReply(2))};
        peer.runAnswer = HttpResponder::Response::json(200, body);
        Installation app(peer.client());
        app.model.runProgram();
        // Waits for the two polled steps before letting the run end. Otherwise the run could
        // finish first, and there would be nothing to keep or to replace.
        QTRY_COMPARE(app.model.liveTrace().size(), 2);
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
        // Even a body that is not JSON is kept as the response and sets no request error, as long
        // as the status is 200. Its badge then reads "Failed".
        QVERIFY(app.model.response());
        QVERIFY(!app.model.requestError());
        QCOMPARE(app.model.shownTrace().size(), shown);
        QCOMPARE(app.model.liveTrace().size(), 2); // never merged, never cleared by the reply
        QCOMPARE(PlayRunReply::badge(*app.model.response()).text, badge);
        QVERIFY(!app.model.activeRun() && !app.model.stoppingRun());
    }

    void failedRunKeepsThePolledSteps()
    {
        RunPeer peer;
        QVERIFY(peer.listen());
        peer.pollAnswers = {json(traceReply(2))};
        peer.runAnswer = json(JSONValue::Object{{QStringLiteral("error"), QStringLiteral("Play crashed")}}, 500);
        Installation app(peer.client());
        app.model.runProgram();
        QTRY_COMPARE(app.model.liveTrace().size(), 2);
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
        // A reply with a failure status sets the request error from its "error" text and leaves no
        // response, so shownTrace has only the polled steps to give.
        QCOMPARE(app.model.requestError(), std::optional<QString>(QStringLiteral("Play crashed")));
        QVERIFY(!app.model.response());
        QCOMPARE(app.model.shownTrace().size(), 2);
    }

    // A stop answer counts only while its run is in flight.
    void stopAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stillStopping");
        QTest::addColumn<QString>("error");
        // Only the Boolean true keeps the run in the stopping state. False, the number 1 and a
        // failed request all end it, and just the failure sets an error.
        QTest::newRow("stopping true") << QByteArray(R"({"stopping": true})") << 200 << true << QString();
        QTest::newRow("stopping false") << QByteArray(R"({"stopping": false})") << 200 << false << QString();
        QTest::newRow("stopping not a Boolean") << QByteArray(R"({"stopping": 1})") << 200 << false << QString();
        QTest::newRow("failure") << QByteArray(R"({"error": "No such run"})") << 404 << false
                                 << QStringLiteral("No such run");
    }

    void stopAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, stillStopping);
        QFETCH(QString, error);
        RunPeer peer;
        QVERIFY(peer.listen());
        // With the polls held as well, the next transfer to end has to be the stop's, so
        // waitForTransferEnd cannot be satisfied by a poll.
        peer.holdPolls = true; // the only exchange that ends is the stop's
        peer.stopAnswer = HttpResponder::Response::json(status, answer);
        // With "cancelled" true the badge reads "Stopped", although "ok" is false.
        peer.runAnswer = json(JSONValue::Object{{QStringLiteral("ok"), false}, {QStringLiteral("cancelled"), true}});
        Installation app(peer.client());
        app.model.runProgram();
        QTRY_COMPARE(peer.runIndexes.size(), 1);
        app.model.stopRun();
        // The state changes inside stopRun, before any answer, and that is what makes the second
        // call below do nothing.
        QVERIFY(app.model.stoppingRun() && !app.model.canStop());
        app.model.stopRun(); // a second stop while one is under way sends nothing
        QTRY_COMPARE(peer.stopIndexes.size(), 1);
        QVERIFY(peer.releaseStop());
        QVERIFY(waitForTransferEnd());
        QCOMPARE(app.model.stoppingRun(), stillStopping);
        // Whatever the answer to the stop says, the run itself goes on until its own reply comes.
        QVERIFY(app.model.running());
        QCOMPARE(app.model.requestError().value_or(QString()), error);
        QCOMPARE(peer.stopIndexes.size(), 1);

        // Only the run's own reply ends it.
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
        // The run's reply also clears the error that a failed stop has left, such as "No such run"
        // in the last row.
        QVERIFY(!app.model.stoppingRun() && !app.model.requestError());
        QCOMPARE(PlayRunReply::badge(*app.model.response()).text, QStringLiteral("Stopped"));
    }

    // A stop answer that comes after the run's reply changes nothing.
    void lateStopAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("stopping true") << QByteArray(R"({"stopping": true})") << 200;
        QTest::newRow("stopping false") << QByteArray(R"({"stopping": false})") << 200;
        QTest::newRow("failure") << QByteArray(R"({"error": "Too late"})") << 500;
    }

    void lateStopAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        RunPeer peer;
        QVERIFY(peer.listen());
        peer.holdPolls = true;
        peer.stopAnswer = HttpResponder::Response::json(status, answer);
        peer.runAnswer = json(JSONValue::Object{{QStringLiteral("ok"), true}, {QStringLiteral("output"), QStringLiteral("done")}});
        Installation app(peer.client());
        app.model.runProgram();
        QTRY_COMPARE(peer.runIndexes.size(), 1);
        app.model.stopRun();
        QTRY_COMPARE(peer.stopIndexes.size(), 1);
        // The run is released before the stop, so the stop's answer finds no run in flight.
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(!app.model.running());
        const JSONValue reply = *app.model.response();
        // The spies are created after the run has ended, so they miss the signals of its normal
        // end and count only what the late answer causes.
        QSignalSpy changes(&app.model, &PlaysModel::runStateChanged);
        QSignalSpy errors(&app.model, &PlaysModel::requestErrorChanged);
        QVERIFY(peer.releaseStop());
        // Without this wait the zero counts could hold simply because the answer had not come in
        // yet.
        QVERIFY(waitForTransferEnd());
        QCOMPARE(changes.count(), 0);
        QCOMPARE(errors.count(), 0);
        QVERIFY(!app.model.stoppingRun() && !app.model.requestError());
        QCOMPARE(*app.model.response(), reply);
    }

    // New and Open clear the reply and the error but not the polled steps.
    void newDraftKeepsTheLiveSteps()
    {
        RunPeer peer;
        QVERIFY(peer.listen());
        peer.pollAnswers = {json(traceReply(2))};
        Installation app(peer.client());
        app.model.runProgram();
        QTRY_COMPARE(app.model.liveTrace().size(), 2);
        QVERIFY(peer.releaseRun());
        QTRY_VERIFY(app.model.response());
        // The draft is still the untouched first-launch starter, so the new one replaces it
        // without asking and the effect can be checked at once.
        app.model.newDraft();
        QVERIFY(!app.model.response() && !app.model.requestError());
        // With the response gone, shownTrace falls back to the two live steps.
        QCOMPARE(app.model.shownTrace().size(), 2);
    }

    // The whole run against the stand-in: steps arrive while it runs, the
    // reply brings the final list; a stop answered "stopping" keeps the
    // screen stopping until the run comes back stopped.
    void againstTheStandIn()
    {
        StandInBackend backend;
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_PLAY_STEP_SECONDS"), QStringLiteral("0.5"));
        QVERIFY2(backend.start(options), qPrintable(backend.errorString()));
        Installation app(APIClient(backend.base(), backend.token()));
        // Three calls bound to names and one output.show. The final trace is expected to have 3
        // steps, so output.show adds text to the output and no step of its own.
        app.model.setSource(QStringLiteral("a = knowledge.search(\"x\")\nb = flows.read(1)\nc = agent.run(b)\n"
                                           "output.show(\"All done\")"));
        QList<qsizetype> counts;
        connect(&app.model, &PlaysModel::liveTraceChanged, this,
                [&counts, &app] { counts.append(app.model.liveTrace().size()); });
        app.model.runProgram();
        // The id is taken right after the start, because activeRun is empty again once the run has
        // ended.
        const QString runID = PlaysModel::runIDText(app.model.activeRun()->id);
        QTRY_VERIFY_WITH_TIMEOUT(!app.model.running(), 15000);
        const QStringList lines = backend.requestLines();
        QVERIFY(lines.size() >= 3);
        // Compared as a set because the run request and the first poll may reach the backend in
        // either order.
        QCOMPARE(QSet<QString>({lines.at(0), lines.at(1)}),
                 QSet<QString>({QStringLiteral("POST /plays/run"), QStringLiteral("GET /plays/runs/") + runID}));
        QVERIFY2(!counts.isEmpty() && counts.last() >= 1, "steps arrived while the run went on");
        // Steps may arrive several at a time, so the exact counts are left open and only a
        // shrinking list fails.
        for (qsizetype i = 1; i < counts.size(); ++i)
            QVERIFY(counts.at(i) >= counts.at(i - 1));
        const JSONValue reply = *app.model.response();
        QCOMPARE(PlayRunReply::badge(reply).text, QStringLiteral("Completed"));
        QCOMPARE(PlayRunReply::output(reply), QStringLiteral("All done\n"));
        QCOMPARE(app.model.shownTrace().size(), 3);

        // Stop: "stopping" true keeps the screen stopping until the run returns stopped.
        QVERIFY(backend.clearRequests());
        app.model.setSource(QStringLiteral("agent.run()\n# stand-in: hang\n"));
        QList<std::pair<bool, bool>> states;
        // Records running and stoppingRun together at each signal. The expected course is (true,
        // false) at the start, (true, true) after Stop and (false, false) at the end.
        connect(&app.model, &PlaysModel::runStateChanged, this,
                [&states, &app] { states.append({app.model.running(), app.model.stoppingRun()}); });
        app.model.runProgram();
        QTRY_COMPARE_WITH_TIMEOUT(app.model.liveTrace().size(), 1, 10000);
        app.model.stopRun();
        QTRY_VERIFY_WITH_TIMEOUT(!app.model.running(), 10000);
        QCOMPARE(states.first(), std::make_pair(true, false));
        QCOMPARE(states.at(1), std::make_pair(true, true));
        QCOMPARE(states.last(), std::make_pair(false, false));
        // Checks only the states between the second and the last, if there are any. With three
        // recorded states the loop does not run; with four it looks at index 2, which must still
        // be stopping.
        for (qsizetype i = 2; i + 1 < states.size(); ++i)
            QVERIFY2(states.at(i).second, "Stop came back before the run ended");
        QCOMPARE(PlayRunReply::badge(*app.model.response()).text, QStringLiteral("Stopped"));
        QVERIFY(backend.requestLines().contains(QStringLiteral("POST /plays/stop")));
    }
};

// The model and its network code run without widgets, so a QCoreApplication is enough to drive the
// event loop.
QTEST_GUILESS_MAIN(TestPlaysRun)
#include "tst_PlaysRun.moc"
