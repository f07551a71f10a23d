#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/TransportError.h"
#include "community/CommunityErrors.h"
#include "community/CommunityVerification.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The accepted addresses in the tests below are written out with this host, so a change here has
// to be made there too.
const QString host = QStringLiteral("vantrel.studio");
const QString start = QStringLiteral("/community/verification/start");
const QString result = QStringLiteral("/community/verification/result");
const QString cancel = QStringLiteral("/community/verification/cancel");
// Expected, word for word, whenever a start reply arrives but its contents are refused. A start
// request that fails outright shows the backend's own message instead.
const QString startText =
    QStringLiteral("Could not start browser verification. Update and restart Vantrel Studio, then try again.");
// Two endings share this text: a result with the status "expired", and running out of polls
// without a decision.
const QString expiredText = QStringLiteral("Browser verification expired. Please try again.");

} // namespace

// Qt Test runs all test functions on one object, so the members carry over from one test to the
// next unless init() resets them.
class CommunityVerificationTest : public QObject
{
    Q_OBJECT

private:
    // Decides at the first result request unless a fault says otherwise.
    StandInBackend backend;
    QStringList opened; // what the browser was given
    // What the browser callback reports back; false plays a browser that cannot be opened.
    bool browserWorks = true;

    // With the default interval of 0 ms the polls follow each other without a pause. The poll
    // limit is left at its default, and the test of 360 results relies on that. The callback
    // captures this object, so the options must not be used after it is gone.
    CommunityVerificationOptions options(std::chrono::milliseconds interval = 0ms)
    {
        CommunityVerificationOptions o;
        o.websiteHost = host;
        o.pollInterval = interval;
        o.openBrowser = [this](const QString &url) {
            // Recorded before the result is known, so a failed opening also counts; the "browser"
            // scenario expects one entry here.
            opened.append(url);
            return browserWorks;
        };
        return o;
    }

    APIClient client(StandInBackend &peer) { return APIClient(peer.base(), peer.token()); }

    // Filters the whole log by path and keeps its order, so first() on the result is the earliest
    // request logged for that path. The method is not compared.
    static QJsonArray requestsTo(StandInBackend &peer, const QString &path)
    {
        QJsonArray matching;
        for (const QJsonValue &request : peer.requests()) {
            if (request.toObject().value(QStringLiteral("path")).toString() == path)
                matching.append(request);
        }
        return matching;
    }

    // The cancel requests for `id`, once any cancel still on its way arrived:
    // the fixture's own request runs the event loop that sends it.
    int cancelsFor(StandInBackend &peer, const QString &id)
    {
        peer.request(QStringLiteral("GET"), QStringLiteral("/health"));
        int count = 0;
        // Adds a bool, 1 for a request whose body carries this id and 0 otherwise. A body without
        // the member reads as empty text and does not match a real id.
        for (const QJsonValue &request : requestsTo(peer, cancel))
            count += request.toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("verification_id")).toString() == id;
        return count;
    }

    // The id the client used in its result (or cancel) requests.
    QString usedId(StandInBackend &peer)
    {
        // Result requests are looked at first and cancel requests second, because a flow that ends
        // before its first poll leaves just a cancel. Without either the id is empty.
        for (const QString &path : {result, cancel}) {
            const QJsonArray sent = requestsTo(peer, path);
            if (!sent.isEmpty())
                return sent.first().toObject().value(QStringLiteral("body")).toObject().value(QStringLiteral("verification_id")).toString();
        }
        return {};
    }

private slots:
    // One backend serves the whole class. With this setting at 0 a result request without a fault
    // is decided at once, which is why the success test can expect exactly one.
    void initTestCase()
    {
        StandInBackend::Options o;
        o.environment.insert(QStringLiteral("VANTREL_STANDIN_VERIFICATION_PENDING"), QStringLiteral("0"));
        QVERIFY2(backend.start(o), qPrintable(backend.errorString()));
    }

    // Qt calls this before each test function and before each data row. The tests compare exact
    // request counts, so a log left over from an earlier row would break them.
    void init()
    {
        QVERIFY(backend.clearFaults());
        QVERIFY(backend.clearRequests());
        opened.clear();
        browserWorks = true;
    }

    void defaults()
    {
        const CommunityVerificationOptions builtIn =
            CommunityVerificationOptions::forWebsite(CommunityBackendConfiguration::builtIn());
        // Together these give 360 pauses of 500 ms, 180 seconds or three minutes, with the time of
        // the requests themselves on top.
        QCOMPARE(builtIn.pollInterval, 500ms);
        QCOMPARE(builtIn.maximumPolls, 360);
        QCOMPARE(builtIn.websiteHost, QStringLiteral("vantrel.studio"));
        QVERIFY(!builtIn.openBrowser); // QDesktopServices
        CommunityBackendConfiguration other = CommunityBackendConfiguration::builtIn();
        other.websiteURL = QStringLiteral("https://www.example.org/");
        QCOMPARE(CommunityVerificationOptions::forWebsite(other).websiteHost, QStringLiteral("www.example.org"));
    }

    // The accepted rows show the leeway: a query, a fragment and an explicit 443. Outside that the
    // address has to match as text, without the normalising a URL parser would do.
    void urlCheck_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the page") << "https://vantrel.studio/auth-verify.html" << true;
        QTest::newRow("a query is kept") << "https://vantrel.studio/auth-verify.html?verification_id=ab&x=%20" << true;
        QTest::newRow("a fragment is not examined") << "https://vantrel.studio/auth-verify.html#top" << true;
        QTest::newRow("explicit :443") << "https://vantrel.studio:443/auth-verify.html" << true;
        QTest::newRow("http") << "http://vantrel.studio/auth-verify.html" << false;
        // URL syntax treats scheme and host as case-insensitive, yet this row and the next are
        // refused: the comparison is made on the text as received.
        QTest::newRow("HTTPS in capitals") << "HTTPS://vantrel.studio/auth-verify.html" << false;
        QTest::newRow("host in capitals") << "https://VANTREL.STUDIO/auth-verify.html" << false;
        QTest::newRow("other path") << "https://vantrel.studio/verify.html" << false;
        QTest::newRow("path in capitals") << "https://vantrel.studio/Auth-verify.html" << false;
        QTest::newRow("trailing slash") << "https://vantrel.studio/auth-verify.html/" << false;
        // Resolving the dots would give the accepted path, and so would decoding %2D to "-" in the
        // next row. Both are refused because the path must be spelled out literally.
        QTest::newRow("dot segment") << "https://vantrel.studio/x/../auth-verify.html" << false;
        QTest::newRow("escaped path") << "https://vantrel.studio/auth%2Dverify.html" << false;
        QTest::newRow("user-info") << "https://someone@vantrel.studio/auth-verify.html" << false;
        // Text before "@" is user-info, so the host here is evil.example although the address
        // begins with the expected name.
        QTest::newRow("host as user-info") << "https://vantrel.studio@evil.example/auth-verify.html" << false;
        QTest::newRow(":8443") << "https://vantrel.studio:8443/auth-verify.html" << false;
        QTest::newRow("empty port") << "https://vantrel.studio:/auth-verify.html" << false;
        QTest::newRow("longer host") << "https://vantrel.studio.evil.example/auth-verify.html" << false;
        QTest::newRow("trailing dot") << "https://vantrel.studio./auth-verify.html" << false;
        QTest::newRow("host only in the query") << "https://evil.example/auth-verify.html?h=vantrel.studio" << false;
        QTest::newRow("path only in the query") << "https://vantrel.studio?/auth-verify.html" << false;
        // The C++ literal holds one backslash. Browsers read it as a slash in an https address
        // while other parsers may not, so the two could disagree about which host is meant.
        QTest::newRow("backslash") << "https://vantrel.studio\\@evil.example/auth-verify.html" << false;
        QTest::newRow("space: not a URL") << "https://vantrel.studio/auth-verify.html?a b" << false;
        QTest::newRow("empty") << "" << false;
    }
    void urlCheck()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QCOMPARE(isAcceptableVerificationURL(url, host), accepted);
    }

    // Neither the address nor the expectation has a host, so a bare comparison of the two would
    // call them equal. A missing expectation has to refuse instead.
    void noHostAcceptsNothing()
    {
        QVERIFY(!isAcceptableVerificationURL(QStringLiteral("https:///auth-verify.html"), QString()));
    }

    void successReturnsTheTokenAndCancels()
    {
        const auto outcome = AsyncTest::settle(communityVerification(client(backend), QStringLiteral("login"), options()));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        const QString id = usedId(backend);
        QCOMPARE(*outcome.value, QStringLiteral("verified-") + id);
        QCOMPARE(opened, QStringList{QStringLiteral("https://vantrel.studio/auth-verify.html?verification_id=") + id});
        // Compared as a whole object, so an extra member in the start body would fail the test as
        // well as a wrong action.
        QCOMPARE(requestsTo(backend, start).first().toObject().value(QStringLiteral("body")).toObject(),
                 (QJsonObject{{QStringLiteral("action"), QStringLiteral("login")}}));
        QCOMPARE(requestsTo(backend, result).size(), 1);
        QTRY_COMPARE(requestsTo(backend, cancel).size(), 1);
        // Counted again after another round trip, so a second cancel that was still on its way
        // would show up here.
        QCOMPARE(cancelsFor(backend, id), 1);
    }

    // The column is a QJsonValue and not an object because the last row replies with an array.
    void startReplies_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("accepted");
        const QString page = QStringLiteral("https://vantrel.studio/auth-verify.html");
        // The "%2D" in the query must reach the browser undecoded; startReplies() compares the
        // opened address with this exact text.
        QTest::newRow("extra members and a query")
            << QJsonValue(QJsonObject{{QStringLiteral("verification_id"), QStringLiteral("fixed")},
                                      {QStringLiteral("url"), page + QStringLiteral("?v=fixed&lang=en%2Dgb")},
                                      {QStringLiteral("expires_in"), 180}})
            << true;
        QTest::newRow("http") << QJsonValue(QJsonObject{{QStringLiteral("verification_id"), QStringLiteral("fixed")},
                                                        {QStringLiteral("url"), QStringLiteral("http://vantrel.studio/auth-verify.html")}})
                              << false;
        QTest::newRow("another port") << QJsonValue(QJsonObject{{QStringLiteral("verification_id"), QStringLiteral("fixed")},
                                                                {QStringLiteral("url"), QStringLiteral("https://vantrel.studio:8443/auth-verify.html")}})
                                      << false;
        QTest::newRow("id not text") << QJsonValue(QJsonObject{{QStringLiteral("verification_id"), 7}, {QStringLiteral("url"), page}})
                                     << false;
        QTest::newRow("no url") << QJsonValue(QJsonObject{{QStringLiteral("verification_id"), QStringLiteral("fixed")}}) << false;
        QTest::newRow("not an object") << QJsonValue(QJsonArray{page}) << false;
    }
    void startReplies()
    {
        QFETCH(QJsonValue, reply);
        QFETCH(bool, accepted);
        // The start fault answers one request. The result path gets a fixed reply too, so an
        // accepted row ends with "tok" whatever the backend would say about the id "fixed".
        QVERIFY(backend.setFaults({StandInBackend::replyFault(QStringLiteral("POST"), start, reply, 1),
                                   StandInBackend::replyFault(QStringLiteral("POST"), result,
                                                              QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")},
                                                                          {QStringLiteral("token"), QStringLiteral("tok")}})}));
        const auto outcome = AsyncTest::settle(communityVerification(client(backend), QStringLiteral("signup"), options()));
        if (accepted) {
            QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
            QCOMPARE(*outcome.value, QStringLiteral("tok"));
            QCOMPARE(opened, QStringList{reply.toObject().value(QStringLiteral("url")).toString()});
            QTRY_COMPARE(requestsTo(backend, cancel).size(), 1);
            QCOMPARE(cancelsFor(backend, QStringLiteral("fixed")), 1);
        } else {
            QCOMPARE(failureText(outcome), startText);
            // A refused reply ends the flow before the browser, the first poll and the cancel, so
            // none of the three leaves a trace.
            QVERIFY(opened.isEmpty());
            QCOMPARE(requestsTo(backend, result).size(), 0);
            // This comes first because its round trip gives a stray cancel time to arrive; the
            // next check then counts cancels for any id at all.
            QCOMPARE(cancelsFor(backend, QStringLiteral("fixed")), 0);
            QCOMPARE(requestsTo(backend, cancel).size(), 0);
        }
    }

    void failedStartCancelsNothing()
    {
        QVERIFY(backend.setFaults({StandInBackend::failureFault(QStringLiteral("POST"), start, 500, QStringLiteral("Not ready"))}));
        const auto outcome = AsyncTest::settle(communityVerification(client(backend), QStringLiteral("login"), options()));
        // The backend's own words come through here, not the general text used for an unusable
        // reply.
        QCOMPARE(failureText(outcome), QStringLiteral("Not ready"));
        QVERIFY(opened.isEmpty());
        // A cancel sent late would reach the log during this round trip. Without it the zero below
        // could be counted too early.
        backend.request(QStringLiteral("GET"), QStringLiteral("/health"));
        QCOMPARE(requestsTo(backend, cancel).size(), 0);
    }

    // Once an address has passed the check, each of these endings owes the backend exactly one
    // cancel. "results" is the number of polls expected before the end.
    void endingsAfterTheCheckCancelOnce_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("results");
        QTest::newRow("browser cannot open") << "browser" << "Could not open your default browser for verification." << 0;
        QTest::newRow("expired") << "expired" << expiredText << 1;
        QTest::newRow("result request fails") << "failure" << "Backend stopped" << 1;
        // The page is still opened in this row, since the handle takes effect before the first
        // poll and not before the start request.
        QTest::newRow("cancelled before the first poll") << "cancelled" << "Operation canceled" << 0;
    }
    void endingsAfterTheCheckCancelOnce()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        QFETCH(int, results);
        CommunityVerificationOptions o = options();
        if (scenario == u"browser")
            browserWorks = false;
        if (scenario == u"expired")
            QVERIFY(backend.setFaults({StandInBackend::replyFault(QStringLiteral("POST"), result,
                                                                  QJsonObject{{QStringLiteral("status"), QStringLiteral("expired")}})}));
        if (scenario == u"failure")
            QVERIFY(backend.setFaults({StandInBackend::failureFault(QStringLiteral("POST"), result, 503, QStringLiteral("Backend stopped"))}));
        if (scenario == u"cancelled") {
            // Cancelled before the flow even starts, so no timing is involved.
            o.cancellation = std::make_shared<TaskHandle>();
            o.cancellation->cancel();
        }
        const auto outcome = AsyncTest::settle(communityVerification(client(backend), QStringLiteral("login"), o));
        QCOMPARE(failureText(outcome), message);
        if (scenario == u"cancelled")
            QVERIFY(CommunityErrors::isCancellation(outcome.error));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(requestsTo(backend, result).size(), results);
        QTRY_COMPARE(requestsTo(backend, cancel).size(), 1);
        // The id is read from the cancel request because two of the scenarios send no result
        // request.
        const QString id = requestsTo(backend, cancel).first().toObject().value(QStringLiteral("body")).toObject()
                               .value(QStringLiteral("verification_id")).toString();
        QVERIFY(opened.first().endsWith(id));
        QCOMPARE(cancelsFor(backend, id), 1);
    }

    void undecidedRepliesKeepPolling_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::newRow("complete without token") << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}});
        QTest::newRow("empty token")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}, {QStringLiteral("token"), QString()}});
        // One above the limit; a token of exactly 2048 characters is accepted in a later test.
        QTest::newRow("2049 characters")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}, {QStringLiteral("token"), QString(2049, u't')}});
        QTest::newRow("token not text")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}, {QStringLiteral("token"), 12345}});
        // The token in this row is usable, so the capital letter alone keeps it undecided: the
        // status is compared with case.
        QTest::newRow("Complete in capitals")
            << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("Complete")}, {QStringLiteral("token"), QStringLiteral("t")}});
        QTest::newRow("pending") << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}});
        // Unlike "expired", this status does not end the flow; it counts as one more undecided
        // reply.
        QTest::newRow("error") << QJsonValue(QJsonObject{{QStringLiteral("status"), QStringLiteral("error")}});
        QTest::newRow("no status") << QJsonValue(QJsonObject{});
        QTest::newRow("not an object") << QJsonValue(QJsonArray{QStringLiteral("complete")});
    }
    void undecidedRepliesKeepPolling()
    {
        QFETCH(QJsonValue, reply);
        // The fault answers two requests, then the backend decides by itself: 2 undecided replies
        // and 1 token make the 3 result requests expected below.
        QVERIFY(backend.setFaults({StandInBackend::replyFault(QStringLiteral("POST"), result, reply, 2)}));
        const auto outcome = AsyncTest::settle(communityVerification(client(backend), QStringLiteral("login"), options(1ms)));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QCOMPARE(*outcome.value, QStringLiteral("verified-") + usedId(backend));
        QCOMPARE(requestsTo(backend, result).size(), 3);
    }

    void tokenOf2048CharactersIsReturned()
    {
        // 2048 characters of two code units each: counted as characters, not units.
        const QString token = QString(QStringLiteral("e\u0301")).repeated(2048);
        QVERIFY(backend.setFaults({StandInBackend::replyFault(
            QStringLiteral("POST"), result,
            QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}, {QStringLiteral("token"), token}})}));
        const auto outcome = AsyncTest::settle(communityVerification(client(backend), QStringLiteral("login"), options()));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        // Comparing the whole text also shows that nothing was cut off and that the letter and its
        // accent were not composed into one code unit.
        QCOMPARE(*outcome.value, token);
    }

    // Uses a backend of its own, because the setting is given at start and the shared one decides
    // at once.
    void neverDecidedEndsAfter360Results()
    {
        StandInBackend undecided;
        StandInBackend::Options o;
        o.environment.insert(QStringLiteral("VANTREL_STANDIN_VERIFICATION_PENDING"), QStringLiteral("never"));
        QVERIFY2(undecided.start(o), qPrintable(undecided.errorString()));
        // 360 requests run one after another, hence the 60 second allowance; at the default
        // interval the pauses alone would take 180 seconds.
        const auto outcome = AsyncTest::settle(communityVerification(client(undecided), QStringLiteral("login"), options()), 60000);
        QCOMPARE(failureText(outcome), expiredText);
        QCOMPARE(requestsTo(undecided, result).size(), 360);
        QTRY_COMPARE(requestsTo(undecided, cancel).size(), 1);
        QCOMPARE(cancelsFor(undecided, usedId(undecided)), 1);
    }

    // The 60 second interval makes a missed cancellation visible: the flow would go into its pause
    // after the reply and outlast the 5 seconds given to settle().
    void cancellingDuringAResultRequestEndsAtItsReply()
    {
        QVERIFY(backend.setFaults({QJsonObject{{QStringLiteral("method"), QStringLiteral("POST")},
                                               {QStringLiteral("path"), result},
                                               {QStringLiteral("delay"), 0.3},
                                               {QStringLiteral("reply"), QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}}}}}));
        CommunityVerificationOptions o = options(60s);
        o.cancellation = std::make_shared<TaskHandle>();
        auto verification = communityVerification(client(backend), QStringLiteral("login"), o);
        QTRY_COMPARE(requestsTo(backend, result).size(), 1); // logged on arrival, answered 0.3 s later
        o.cancellation->cancel();
        const auto outcome = AsyncTest::settle(std::move(verification), 5000);
        // Tells a flow that is still running from one that ended with the wrong error.
        QVERIFY(outcome.finished);
        QVERIFY2(CommunityErrors::isCancellation(outcome.error), qPrintable(failureText(outcome)));
        QCOMPARE(requestsTo(backend, result).size(), 1);
        QTRY_COMPARE(requestsTo(backend, cancel).size(), 1);
    }

    void cancellingDuringAPauseWakesItAndStillCancels()
    {
        QVERIFY(backend.setFaults({StandInBackend::replyFault(QStringLiteral("POST"), result,
                                                              QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}})}));
        CommunityVerificationOptions o = options(60s); // far longer than the test waits
        o.cancellation = std::make_shared<TaskHandle>();
        auto verification = communityVerification(client(backend), QStringLiteral("login"), o);
        QTRY_COMPARE(requestsTo(backend, result).size(), 1);
        // The backend replied without delay, so what has to be cut short here is the long pause
        // between polls and not a slow request.
        o.cancellation->cancel();
        const auto outcome = AsyncTest::settle(std::move(verification), 5000);
        QVERIFY(outcome.finished);
        QVERIFY2(CommunityErrors::isCancellation(outcome.error), qPrintable(failureText(outcome)));
        QCOMPARE(requestsTo(backend, result).size(), 1);
        QTRY_COMPARE(requestsTo(backend, cancel).size(), 1);
        QCOMPARE(cancelsFor(backend, usedId(backend)), 1);
    }
};

// A core application without a GUI is enough, because the browser is replaced by a callback.
QTEST_GUILESS_MAIN(CommunityVerificationTest)
#include "tst_CommunityVerification.moc"
