/*
 * Takes a signed-in CommunityStore through the renewal of its session against a local service
 * peer: a request meets 401, the store exchanges its refresh token, and the request is repeated or
 * fails. The session functions handed to the store work on members of the test, so a test can
 * compare the session in memory with the saved one and count the writes and clears. The order
 * matters: sign in first, then expire the tokens, then script or hold the token path, because the
 * sign-in posts to that same path. init() builds a new store and resets the saved session and the
 * counters for each test.
 */
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityErrors.h"
#include "community/CommunityFailureMapping.h"
#include "community/CommunityStore.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Renewal of an expired session as a request meets it: the 401, the refresh
// exchange and what the caller and the store are left with.

namespace {

const QString password = QStringLiteral("Secret-pass1");
const QString userA = QStringLiteral("3c4d5e6f-aaaa-4bbb-8ccc-ddddeeeeffff");
const QString userB = QStringLiteral("7a8b9c0d-1234-4567-89ab-cdef01234567");
const QString currentUser = QStringLiteral("/auth/v1/user");

} // namespace

class CommunityRenewalTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    // Outlives the store, which uses it through a plain pointer; cleanup() keeps the same order.
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;
    std::unique_ptr<QTemporaryDir> dir;
    // Plays the part of the secure storage: holds what the last successful write stored and is
    // empty after a clear.
    std::optional<CommunityAuthSession> saved;
    // Counts attempts, including those that throw because of `writeFails`.
    int writes = 0;
    int clears = 0;
    bool writeFails = false;

    // Signs in through the store's own password flow, which also sets the user, the profile and
    // moderator access. The log is emptied afterwards, so later counts start from zero.
    void signIn(const QString &email)
    {
        const auto outcome = AsyncTest::settle(store->signIn(email, password, std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        service.clearRequests();
    }

    // An authenticated request that meets the expired token.
    QCoro::Task<CommunityAuthUser> userLookUp()
    {
        // The store must hold a session, since its token is read without a check. The token is put
        // into the request here, so a renewal that happens later has to replace it before the
        // request is sent again.
        return store->perform<CommunityAuthUser>(
            store->plainRequest("GET", store->makeURL(currentUser), store->session()->accessToken));
    }

    // Password sign-ins and renewals share one path and differ in the query, so the query decides.
    // A sign-in followed by one renewal gives 1.
    int refreshes()
    {
        int count = 0;
        for (const QJsonValue &r : service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")))
            count += r.toObject().value(QStringLiteral("query")).toString() == u"grant_type=refresh_token" ? 1 : 0;
        return count;
    }

    // Takes the body as text, so a test controls its exact bytes, including replies with missing
    // or null members. Call it after signIn(), whose POST would otherwise receive this reply.
    void scriptRefreshReply(int status, const QString &text)
    {
        service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/auth/v1/token")},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("text"), text},
                        {QStringLiteral("content_type"), QStringLiteral("application/json")}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        // The first account is a moderator, which the test of withdrawn access needs. The second
        // one's id serves as the different account in a renewal reply.
        service.seed({{QStringLiteral("users"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), userA},
                                              {QStringLiteral("email"), QStringLiteral("a@example.org")},
                                              {QStringLiteral("password"), password}},
                                  QJsonObject{{QStringLiteral("id"), userB},
                                              {QStringLiteral("email"), QStringLiteral("b@example.org")},
                                              {QStringLiteral("password"), password}}}},
                      {QStringLiteral("profiles"),
                       QJsonArray{QJsonObject{{QStringLiteral("user_id"), userA}, {QStringLiteral("username"), QStringLiteral("anna")}},
                                  QJsonObject{{QStringLiteral("user_id"), userB}, {QStringLiteral("username"), QStringLiteral("bert")}}}},
                      {QStringLiteral("moderators"), QJsonArray{userA}}});
    }

    void init()
    {
        service.control(QStringLiteral("/__control/clear_scripts"));
        dir = std::make_unique<QTemporaryDir>();
        transport = std::make_unique<HttpTransport>();
        saved.reset();
        writes = clears = 0;
        writeFails = false;
        CommunityStore::SessionFunctions functions;
        functions.read = [this] { return saved; };
        functions.write = [this](const CommunityAuthSession &session) {
            // Counted before the possible throw, so that a failed save is still seen as an attempt
            // while `saved` keeps its old value.
            ++writes;
            if (writeFails)
                throw AppError(QStringLiteral("The keyring is locked."));
            saved = session;
        };
        functions.clear = [this] {
            ++clears;
            saved.reset();
        };
        store = std::make_unique<CommunityStore>(
            transport.get(),
            CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
            functions);
        // Puts the record of installed packages into the temporary directory, so it starts out
        // missing for each test.
        store->setInstalledPackagesPath(dir->filePath(QStringLiteral("installed-packages.json")));
        service.clearRequests();
    }

    void cleanup()
    {
        // A test that stopped early may have left a reply waiting. It is let go while the store
        // and the transport still exist.
        if (const int held = service.held())
            service.release(held);
        store.reset();
        transport.reset();
    }

    // Each row is one answer to the refresh exchange, with the text the caller gets and whether
    // the session is lost. The dividing rule is that the store signs out just for an answer that
    // calls the refresh token invalid; incomplete replies, a foreign account and server errors
    // leave the session in place.
    void refusedRenewals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("signedOut");
        // Has no braces, so that a row can close the object at once or add a user: "{" + tokens +
        // "}" is the reply without one.
        const QString tokens = QStringLiteral(R"("access_token":"at-new","refresh_token":"rt-new")");
        QTest::newRow("another user") << 200 << "{" + tokens + ",\"user\":{\"id\":\"" + userB + "\"}}"
                                      << "Session renewal returned a different account. Sign in again." << false;
        QTest::newRow("no access token") << 200 << "{\"refresh_token\":\"rt-new\",\"user\":{\"id\":\"" + userA + "\"}}"
                                         << "Session refresh response was incomplete." << false;
        QTest::newRow("no refresh token") << 200 << "{\"access_token\":\"at-new\",\"user\":{\"id\":\"" + userA + "\"}}"
                                          << "Session refresh response was incomplete." << false;
        QTest::newRow("no user") << 200 << "{" + tokens + "}" << "Session refresh response was incomplete." << false;
        QTest::newRow("user null") << 200 << "{" + tokens + R"(,"user":null})"
                                   << "Session refresh response was incomplete." << false;
        // A user without an id fails in decoding and is reported with the member's path, while a
        // null user in the row before counts as an incomplete reply.
        QTest::newRow("undecodable") << 200 << "{" + tokens + R"(,"user":{"email":"x"}})"
                                     << "Community API returned an unexpected response. (user.id: required member is missing)"
                                     << false;
        QTest::newRow("server error") << 500 << R"({"message":"down"})" << "Community request failed (HTTP 500): down" << false;
        // The code is the same as in the next row, but the message speaks of a rate limit. The
        // message wins: the user gets the advice and stays signed in.
        QTest::newRow("rate-limit advice is no invalid token")
            << 400 << R"({"code":"refresh_token_not_found","msg":"Email rate limit exceeded"})"
            << CommunityFailureMapping::rateLimitAdvice() << false;
        QTest::newRow("refresh_token_not_found")
            << 400 << R"({"code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})"
            << "Community request failed (HTTP 400) [code: refresh_token_not_found]: Invalid Refresh Token: Refresh Token Not Found"
            << true;
        // Without a code the phrase alone decides, and upper or lower case makes no difference.
        QTest::newRow("phrase without a code")
            << 400 << R"({"error":"invalid_grant","error_description":"INVALID refresh TOKEN: Already Used"})"
            << "Community request failed (HTTP 400): INVALID refresh TOKEN: Already Used" << true;
    }
    void refusedRenewals()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(bool, signedOut);
        signIn(QStringLiteral("a@example.org"));
        // A copy, because the store's own session is gone in the rows that sign out.
        const CommunityAuthSession before = *store->session();
        const std::optional<CommunityProfile> profile = store->profile();
        const qint64 revision = store->authRevision();
        const int writesBefore = writes;
        // From here the token just issued is refused, so the look-up gets a 401 and the store
        // turns to the scripted refresh.
        service.expireAccessTokens();
        scriptRefreshReply(status, reply);

        const auto outcome = AsyncTest::settle(userLookUp());
        QCOMPARE(failureText(outcome), message);
        QCOMPARE(refreshes(), 1);
        QCOMPARE(service.requests(QStringLiteral("GET"), currentUser).size(), 1); // not repeated
        // Tokens from a refused reply must not reach the storage, not even "at-new" and "rt-new"
        // from a reply that had both.
        QCOMPARE(writes, writesBefore);
        // Holds for the signed-out rows as well: losing the session to a rejected refresh token
        // does not raise the revision.
        QCOMPARE(store->authRevision(), revision);
        QVERIFY(!store->isRefreshing());
        // The sign-out is local. The service has already rejected the token, so no logout is sent.
        QVERIFY(service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout")).isEmpty());
        if (signedOut) {
            QVERIFY(!store->session());
            QVERIFY(!store->user());
            QVERIFY(!store->profile());
            QVERIFY(store->signedOutForLaunch());
            QCOMPARE(clears, 1);
            QVERIFY(!saved);
        } else {
            // Both tokens are compared, in memory and in storage, because the old refresh token is
            // what a later attempt depends on.
            QCOMPARE(store->session(), std::optional<CommunityAuthSession>(before));
            QCOMPARE(saved, std::optional<CommunityAuthSession>(before));
            QCOMPARE(store->user()->id, userA);
            QCOMPARE(store->profile(), profile);
            QVERIFY(!store->signedOutForLaunch());
            QCOMPARE(clears, 0);
        }
    }

    void failedRenewalCanBeRetried()
    {
        signIn(QStringLiteral("a@example.org"));
        service.expireAccessTokens();
        // Covers one exchange; the second look-up is answered by the peer itself. The access token
        // is still expired then, so that look-up starts with another 401, which makes two
        // refreshes in total.
        scriptRefreshReply(503, QStringLiteral(R"({"message":"later"})"));
        QVERIFY(AsyncTest::settle(userLookUp()).failed());
        // The kept refresh token still works.
        const auto retry = AsyncTest::settle(userLookUp());
        QVERIFY2(!retry.failed(), qPrintable(failureText(retry)));
        QCOMPARE(retry.value->id, userA);
        QCOMPARE(refreshes(), 2);
    }

    void signOutDuringADelayedRenewalSavesNothing()
    {
        signIn(QStringLiteral("a@example.org"));
        const int writesBefore = writes;
        service.expireAccessTokens();
        // The peer receives the refresh but keeps its answer back, which gives the test time to
        // sign out in the middle of the renewal.
        service.hold(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        auto call = userLookUp();
        // Waits until the 401 has been handled and the refresh is under way. Signing out earlier
        // would test a different case.
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        // The new tokens arrive when the store is already signed out, so they have to be dropped.
        service.release();
        const auto outcome = AsyncTest::settle(std::move(call));
        // The caller sees a cancellation and not a failed request, since the user ended the
        // session.
        QVERIFY2(CommunityErrors::isCancellation(outcome.error), qPrintable(failureText(outcome)));
        QCOMPARE(writes, writesBefore);
        QVERIFY(!saved);
        QVERIFY(!store->session());
        QVERIFY(!store->user());
        // The single look-up is the one that met the 401; it was not repeated with the late
        // tokens.
        QCOMPARE(service.requests(QStringLiteral("GET"), currentUser).size(), 1);
    }

    void renewalWithdrawsModeratorAccessUntilAnExplicitSignIn()
    {
        signIn(QStringLiteral("a@example.org"));
        // Granted by the explicit sign-in. This is the starting point for the withdrawal below.
        QVERIFY(store->isModerator());
        const std::optional<CommunityProfile> profile = store->profile();
        service.expireAccessTokens();
        const auto outcome = AsyncTest::settle(userLookUp());
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QCOMPARE(refreshes(), 1);
        QVERIFY(store->requiresExplicitModeratorSignIn());
        QVERIFY(!store->isModerator());
        QVERIFY(store->moderationQueue().isEmpty());
        QCOMPARE(store->profile(), profile); // a renewal leaves the profile alone
        // The renewed tokens were saved as well as held, so memory and storage agree.
        QCOMPARE(saved, store->session());

        service.clearRequests();
        // The probe succeeds without contacting the service: while an explicit sign-in is
        // required, the answer is already no.
        QVERIFY(!AsyncTest::settle(store->probeModeratorAccess()).failed());
        QVERIFY(!store->isModerator());
        QVERIFY(service.requests().isEmpty()); // not even asked

        // A password sign-in lifts the requirement, and access comes back in the same step.
        signIn(QStringLiteral("a@example.org"));
        QVERIFY(!store->requiresExplicitModeratorSignIn());
        QVERIFY(store->isModerator());
    }

    void unsavedRenewalStaysInMemoryWithTheWarning()
    {
        signIn(QStringLiteral("a@example.org"));
        const CommunityAuthSession before = *store->session();
        // Set after the sign-in, so that its save succeeds and `saved` holds the older session for
        // the comparison below.
        writeFails = true;
        service.expireAccessTokens();
        const auto outcome = AsyncTest::settle(userLookUp());
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        // The renewal counts although it could not be saved: memory has the new tokens and the
        // storage still has the old ones.
        QVERIFY(store->session() != std::optional<CommunityAuthSession>(before));
        QCOMPARE(saved, std::optional<CommunityAuthSession>(before));
        // The text of the thrown error is put in brackets with its own full stop, which gives
        // "locked.)." in the middle.
        const QString warning = QStringLiteral(
            "Signed in for this launch, but the system keyring could not persist the community session securely (The "
            "keyring is locked.). This session is only held in memory and will not survive quitting.");
        QCOMPARE(store->bannerMessage(), std::optional<QString>(warning));
        QCOMPARE(store->sessionPersistenceWarning(), std::optional<QString>(warning));
        // The token never shows in what the user reads.
        QVERIFY(!warning.contains(store->session()->accessToken));
    }
};

QTEST_GUILESS_MAIN(CommunityRenewalTest)
#include "tst_CommunityRenewal.moc"
