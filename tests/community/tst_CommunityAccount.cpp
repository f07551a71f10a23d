/*
 * Runs CommunityStore's account handling over HTTP against a local test service: restoring a saved
 * session, signing in, signing up, signing out and failing to save a session. Each test gets a
 * fresh store whose session functions work on the fixture's `saved` value and count their calls,
 * while the service and its seeded accounts are shared by the whole run. A test scripts or holds a
 * reply at the service, runs the store's task to its end with AsyncTest::settle, then checks both
 * the store's state and the requests the service recorded. Holding a request is how the
 * overlapping cases get a fixed order: the test waits until `held()` is 1, acts, and only then
 * releases.
 */
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityErrors.h"
#include "community/CommunityStore.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both accounts have the same password, but only A is seeded with a profile row. Tests take B
// where a missing row matters, or where a restored user must be told apart from the one who signs
// in.
const QString userA = QStringLiteral("6f1c1a52-2c0e-4c8e-9a55-0d5e3c7a9b01");
const QString userB = QStringLiteral("0b9e4d7c-71a8-4b1e-8e3d-5f2a6c9d8e02");
const QString passwordA = QStringLiteral("Secret-pass1");
// Starts with a space because it is joined straight onto a first sentence such as "Signed in.".
const QString profileNotice = QStringLiteral(
    " Profile setup is temporarily unavailable; your sign-in succeeded. Try again when Community reconnects.");

} // namespace

class CommunityAccountTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    // The store is handed a raw pointer to this transport, so cleanup() destroys the store first.
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;
    std::unique_ptr<QTemporaryDir> dir;
    std::optional<CommunityAuthSession> saved; // what the session functions hold
    // Calls the store made to each session function since init(). A test that prepares state
    // through the store sets the counter it checks back to 0 first, so that only the action under
    // test is counted.
    int reads = 0;
    int writes = 0;
    int clears = 0;

    // The session functions capture the fixture, not a value, so a test can assign `saved` after
    // the store exists and bootstrap() still reads the new session.
    void makeStore()
    {
        CommunityStore::SessionFunctions functions;
        functions.read = [this] {
            ++reads;
            return saved;
        };
        functions.write = [this](const CommunityAuthSession &session) {
            ++writes;
            saved = session;
        };
        functions.clear = [this] {
            ++clears;
            saved.reset();
        };
        store = std::make_unique<CommunityStore>(
            transport.get(), CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
            functions);
        // Keeps the install history inside this test's temporary folder, so that it starts with no
        // file and a test can write its own.
        store->setInstalledPackagesPath(dir->filePath(QStringLiteral("installed-packages.json")));
    }

    // Gets a token pair from the service itself, so the service accepts it later. Neither the
    // store nor `saved` changes until the test assigns the result.
    CommunityAuthSession serviceSession(const QString &userId)
    {
        const QJsonObject tokens = service.issueSession(userId);
        return {tokens.value(QStringLiteral("access_token")).toString(), tokens.value(QStringLiteral("refresh_token")).toString()};
    }

    int count(const QString &method, const QString &path) { return service.requests(method, path).size(); }

    // The service records a body as text inside its own JSON, so it is parsed a second time here.
    // With no matching request the result is an empty object, and the caller's comparison fails
    // instead of reading past an empty array.
    QJsonObject lastBody(const QString &method, const QString &path)
    {
        const QJsonArray sent = service.requests(method, path);
        return sent.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(sent.last().toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.seed({{QStringLiteral("users"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), userA},
                                              {QStringLiteral("email"), QStringLiteral("ann@example.org")},
                                              {QStringLiteral("password"), passwordA}},
                                  QJsonObject{{QStringLiteral("id"), userB},
                                              {QStringLiteral("email"), QStringLiteral("bob@example.org")},
                                              {QStringLiteral("password"), passwordA}}}},
                      {QStringLiteral("profiles"),
                       QJsonArray{QJsonObject{{QStringLiteral("user_id"), userA}, {QStringLiteral("username"), QStringLiteral("ann")}}}}});
    }

    // Undoes what an earlier test may have left at the shared service: unused scripts, and the
    // e-mail confirmation that signUpPendingConfirmation turns on. The request log is cleared
    // last, so that a test counts only requests made after the setup.
    void init()
    {
        service.control(QStringLiteral("/__control/clear_scripts"));
        service.configure({{QStringLiteral("signup_confirm"), false}});
        dir = std::make_unique<QTemporaryDir>();
        transport = std::make_unique<HttpTransport>();
        saved.reset();
        reads = writes = clears = 0;
        makeStore();
        service.clearRequests();
    }

    void cleanup()
    {
        // A test that stops at a failed check may leave a request held. It is let go here, so that
        // it does not add to the `held()` count the next test waits for.
        if (const int held = service.held())
            service.release(held);
        store.reset();
        transport.reset();
    }

    void bootstrapRestoresSavedSession()
    {
        saved = serviceSession(userA);
        QVERIFY(!AsyncTest::settle(store->bootstrap()).failed());
        QCOMPARE(store->user()->id, userA);
        QCOMPARE(store->profile()->username, QStringLiteral("ann"));
        QVERIFY(!store->bannerMessage());
        // One bootstrap restores the account and also loads the catalog, with a single catalog
        // request.
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")), 1);
        QVERIFY(!store->isModerator()); // the probe ran and was refused
        QCOMPARE(count(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle")), 1);
    }

    // The rows separate an answer about the credentials from an answer about the server. A refused
    // session is cleared once; a 503 proves nothing about the session, so it stays and the banner
    // says so.
    void bootstrapUserCheckFails_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("sessionKept");
        QTest::addColumn<int>("clearCount");
        QTest::addColumn<QString>("banner");
        QTest::newRow("rejected refresh token after a 401") << "expired" << false << 1 << QString();
        QTest::newRow("check answers an invalid refresh token") << "invalid" << false << 1 << QString();
        QTest::newRow("server error keeps the saved session")
            << "server" << true << 0
            << "Community session could not be checked. Your saved credentials were kept; retry when the connection is available.";
    }
    // In all three cases bootstrap() itself succeeds: a failed user check leaves the store without
    // a user but does not stop the catalog from loading.
    void bootstrapUserCheckFails()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, sessionKept);
        QFETCH(int, clearCount);
        QFETCH(QString, banner);
        if (scenario == u"expired") {
            // Pairs a real access token with a refresh token the service did not issue. Once the
            // access tokens expire, the user check gets a 401 and the refresh that follows is
            // refused too. The session has to be issued before the expiry, or its access token
            // would still be good.
            saved = CommunityAuthSession{serviceSession(userA).accessToken, QStringLiteral("rt-revoked")};
            service.expireAccessTokens();
        } else if (scenario == u"invalid") {
            saved = serviceSession(userA);
            service.fail(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), 400,
                         {{QStringLiteral("code"), QStringLiteral("session_not_found")}, {QStringLiteral("msg"), QStringLiteral("gone")}});
        } else {
            saved = serviceSession(userA);
            service.fail(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), 503, {{QStringLiteral("message"), QStringLiteral("maintenance")}});
        }
        QVERIFY(!AsyncTest::settle(store->bootstrap()).failed());
        QVERIFY(!store->user());
        QVERIFY(!store->profile());
        // A kept session does not mean a signed-in user: in the "server" row the session is
        // present while user() is empty.
        QCOMPARE(bool(store->session()), sessionKept);
        QCOMPARE(clears, clearCount);
        QCOMPARE(store->bannerMessage().value_or(QString()), banner);
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")), 1);
    }

    // The saved session's user, looked up after the sign-in, does not replace
    // the user who signed in; the catalog, the same for both, is still loaded.
    void bootstrapOvertakenBySignInKeepsTheSignInAndLoadsTheCatalog()
    {
        // The saved session belongs to B and the sign-in is A's, so the final user id shows which
        // of the two won.
        saved = serviceSession(userB);
        service.hold(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"));
        auto boot = store->bootstrap();
        // Waits until the user check has reached the service. Without this the sign-in could start
        // before the restore was under way, and the overlap would not be tested.
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(!AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt)).failed());
        // Signing in does not load the catalog, and the bootstrap is still waiting. The one
        // request counted at the end therefore comes from the bootstrap after its release.
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")), 0);
        service.release();
        QVERIFY(!AsyncTest::settle(std::move(boot)).failed());
        QCOMPARE(store->user()->id, userA);
        QCOMPARE(store->profile()->username, QStringLiteral("ann"));
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")), 1);
        QVERIFY(store->hasLoadedCatalog());
        QVERIFY(!store->isLoading());
    }

    // Signing out also blocks a later restore by the same store: bootstrap() does not even call
    // the read function, and still loads the catalog.
    void bootstrapAfterSignOutRestoresNothing()
    {
        saved = serviceSession(userA);
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        // Drops any read made during the sign-out, so that the check below covers bootstrap()
        // alone.
        reads = 0;
        saved = serviceSession(userA); // even with a session at hand
        QVERIFY(!AsyncTest::settle(store->bootstrap()).failed());
        QCOMPARE(reads, 0);
        QVERIFY(!store->user());
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/auth/v1/user")), 0);
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")), 1);
    }

    // A history that cannot be read counts as empty and does not fail the bootstrap. One record
    // with missing members is enough to give 0 entries. The last row repeats the same package hash
    // under two groups, and both records are kept.
    void bootstrapReadsInstallHistory_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<int>("entries");
        QTest::newRow("no file") << QByteArray() << 0;
        QTest::newRow("not JSON") << QByteArray("{broken") << 0;
        QTest::newRow("a record lacks a member") << QByteArray(R"([{"packageSHA256":"ab","groupID":"main"}])") << 0;
        QTest::newRow("two records")
            << QByteArray(R"([{"blocks":0,"flows":1,"groupID":"main","installedAt":"2026-01-01T00:00:00Z","knowledgeRecords":2,
                "packageSHA256":"ab","plays":0,"repositorySlug":"s","scripts":0,"title":"T","version":"1"},
                {"blocks":0,"flows":1,"groupID":"other","installedAt":"2026-01-01T00:00:00Z","knowledgeRecords":2,
                "packageSHA256":"ab","plays":0,"repositorySlug":"s","scripts":0,"title":"T","version":"1"}])")
            << 2;
    }
    void bootstrapReadsInstallHistory()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, entries);
        // The file object lives only in this block. Its destructor closes the file, which puts the
        // content on disk before bootstrap() reads it.
        if (!content.isEmpty()) {
            QFile file(store->installedPackagesPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QVERIFY(!AsyncTest::settle(store->bootstrap()).failed());
        QCOMPARE(store->installedPackages().size(), entries);
        QCOMPARE(count(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_artifacts")), 1);
    }

    void restoreWithoutProfileRowSaysSignedIn()
    {
        saved = serviceSession(userB); // B has no profile row, and creating one fails
        // With no row for B the store tries to create one, and this makes that request fail. The
        // user must stay signed in all the same, with the profile trouble reported only in the
        // banner.
        service.fail(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles"), 500,
                     {{QStringLiteral("message"), QStringLiteral("down")}});
        QVERIFY(!AsyncTest::settle(store->bootstrap()).failed());
        QCOMPARE(store->user()->id, userB);
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Signed in.") + profileNotice));
    }

    void signInSendsNormalisedEmail()
    {
        auto signIn = store->signIn(QStringLiteral("  Ann@Example.ORG \n"), passwordA, std::nullopt);
        // The revision moves before the first wait.
        QCOMPARE(store->authRevision(), 1);
        QVERIFY(store->isAuthenticating());
        const auto outcome = AsyncTest::settle(std::move(signIn));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QVERIFY(!store->isAuthenticating());
        const QJsonObject body = lastBody(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.org"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), passwordA);
        // With no captcha token the member is still sent, holding an empty string.
        QCOMPARE(body.value(QStringLiteral("gotrue_meta_security")).toObject(),
                 (QJsonObject{{QStringLiteral("captcha_token"), QString()}}));
        QCOMPARE(store->user()->id, userA);
        QCOMPARE(store->profile()->username, QStringLiteral("ann"));
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Signed in successfully.")));
        QCOMPARE(writes, 1);
        QVERIFY(!store->signedOutForLaunch());
        // The sign-in request must carry no Authorization header, as no user session exists yet.
        const QJsonArray sent = service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        QVERIFY(!CommunityServicePeer::header(sent.last().toObject(), QStringLiteral("authorization")));
    }

    // Three ways a sign-in can go wrong: a refusal shown with its status, code and text; a 200
    // reply without a refresh token, which counts as a failure; and a 429, where the store's own
    // advice takes the place of the service's message.
    void signInFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << 400 << QByteArray(R"({"code":"invalid_credentials","msg":"Invalid login credentials"})")
                                 << "Community request failed (HTTP 400) [code: invalid_credentials]: Invalid login credentials";
        QTest::newRow("no refresh token") << 200 << QByteArray(R"({"access_token":"a","user":{"id":"x"}})")
                                          << "Sign-in succeeded without a complete session. Please try again.";
        QTest::newRow("rate limited") << 429 << QByteArray(R"({"msg":"Email rate limit exceeded"})")
                                      << "Supabase Auth has temporarily rate-limited confirmation emails. Do not retry "
                                         "Create account repeatedly. Check your inbox and spam folder for an earlier "
                                         "confirmation email, then sign in after confirming. If the email has not arrived, "
                                         "wait for the limit to reset before trying again. For ongoing use, configure "
                                         "custom SMTP in Supabase Dashboard \u2192 Authentication \u2192 Emails \u2192 "
                                         "SMTP Settings.";
    }
    void signInFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        service.fail(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"), status, QJsonDocument::fromJson(reply).object());
        // The password has outer spaces and a line break on purpose. Unlike the e-mail address it
        // must arrive exactly as typed, and the captcha token is passed on unchanged.
        const auto outcome =
            AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), QStringLiteral(" as typed \n"), QStringLiteral("tok")));
        QCOMPARE(failureText(outcome), message);
        const QJsonObject body = lastBody(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral(" as typed \n"));
        QCOMPARE(body.value(QStringLiteral("gotrue_meta_security")).toObject(),
                 (QJsonObject{{QStringLiteral("captcha_token"), QStringLiteral("tok")}}));
        QVERIFY(!store->isAuthenticating());
        QVERIFY(!store->user());
        // Nothing may be saved on failure, not even the access token that the "no refresh token"
        // reply does contain.
        QCOMPARE(writes, 0);
    }

    // While one account action runs, a second sign-in and a sign-up are both refused at once. The
    // refusals must leave the revision and the authenticating flag alone, since the first action
    // is still using them and has to succeed afterwards.
    void secondAccountActionIsRefused()
    {
        service.hold(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        auto first = store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt);
        const qint64 revision = store->authRevision();
        const auto second = AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt));
        QCOMPARE(failureText(second), QStringLiteral("An account action is already in progress."));
        // This password meets the sign-up policy (12 characters with a capital, small letters, a
        // digit and a hyphen), so the refusal can only come from the action in progress.
        const auto third = AsyncTest::settle(store->signUp(QStringLiteral("c@example.org"), passwordA, QStringLiteral("c"),
                                                           QStringLiteral("C"), std::nullopt));
        QCOMPARE(failureText(third), QStringLiteral("An account action is already in progress."));
        QCOMPARE(store->authRevision(), revision);
        QVERIFY(store->isAuthenticating());
        // The request must have arrived before release() is called, as otherwise there would be
        // nothing to let go.
        QTRY_COMPARE(service.held(), 1);
        service.release();
        QVERIFY(!AsyncTest::settle(std::move(first)).failed());
    }

    // The service accepts the sign-in, but only after the user has signed out. The late reply must
    // be dropped: the task ends as a cancellation, no session is written, and the banner stays the
    // one from the sign-out.
    void signOutWhileSignInWaits()
    {
        service.hold(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        auto signIn = store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt);
        QTRY_COMPARE(service.held(), 1);
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        service.release();
        const auto outcome = AsyncTest::settle(std::move(signIn));
        QVERIFY(CommunityErrors::isCancellation(outcome.error));
        QVERIFY(!store->user());
        QVERIFY(!store->session());
        QVERIFY(!store->isAuthenticating());
        QCOMPARE(writes, 0);
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Signed out.")));
    }

    void signUpPendingConfirmation()
    {
        saved = serviceSession(userA);
        // Puts a session in the store without a user. A signed-in user would make signUp() refuse
        // at once, while a session alone lets it go on and shows that the old session is dropped.
        // The call goes through the write function, hence the reset of `writes`.
        store->persistSessionOrKeepInMemory(*saved); // a session held, no user
        writes = 0;
        service.configure({{QStringLiteral("signup_confirm"), true}});
        const auto outcome = AsyncTest::settle(store->signUp(QStringLiteral(" New@Example.org"), QStringLiteral("Aa1!aaaaaa"),
                                                             QStringLiteral("newbie"), QStringLiteral("New Bie"), std::nullopt));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        // The result tells whether the new account is signed in: false here because the address
        // must be confirmed first, true in signUpSignsIn.
        QCOMPARE(*outcome.value, false);
        QVERIFY(!store->user());
        QVERIFY(!store->session());
        QVERIFY(store->signedOutForLaunch());
        QCOMPARE(clears, 1);
        QCOMPARE(writes, 0);
        QVERIFY(!store->isAuthenticating());
        QCOMPARE(store->bannerMessage(),
                 std::optional<QString>(QStringLiteral("Account created. Check your email to confirm your address, then sign in here.")));
        const QJsonArray sent = service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/signup"));
        QCOMPARE(sent.size(), 1);
        // The redirect address is the site address from the store's configuration, sent in the
        // query and not in the body.
        QCOMPARE(sent.first().toObject().value(QStringLiteral("query")).toString(),
                 QStringLiteral("redirect_to=https://vantrel.studio/"));
        const QJsonObject body = lastBody(QStringLiteral("POST"), QStringLiteral("/auth/v1/signup"));
        QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("new@example.org"));
        QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("Aa1!aaaaaa"));
        QCOMPARE(body.value(QStringLiteral("data")).toObject(),
                 (QJsonObject{{QStringLiteral("username"), QStringLiteral("newbie")},
                              {QStringLiteral("display_name"), QStringLiteral("New Bie")}}));
    }

    void signUpSignsIn()
    {
        const auto outcome = AsyncTest::settle(store->signUp(QStringLiteral("fresh@example.org"), QStringLiteral("Aa1!aaaaaa"),
                                                             QStringLiteral("fresh"), QStringLiteral("Fresh"), QStringLiteral("t")));
        QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
        QCOMPARE(*outcome.value, true);
        QVERIFY(store->user());
        QVERIFY(store->session());
        QCOMPARE(writes, 1);
        // No profile row existed for the new account: one is made with the chosen names.
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Your community account is ready.")));
        QCOMPARE(store->profile()->username, QStringLiteral("fresh"));
        QCOMPARE(store->profile()->displayName, std::optional<QString>(QStringLiteral("Fresh")));
        QVERIFY(!store->isAuthenticating());
    }

    // Both rows use the password "short", which breaks the policy. The first row still expects the
    // "Sign out" message, which shows that the signed-in check comes before the password check.
    void signUpChecksInOrder_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("signed in") << true << "short" << "Sign out before creating another account.";
        QTest::newRow("password policy") << false << "short"
                                         << "Use at least 10 characters, including an uppercase letter, a lowercase "
                                            "letter, a number and a symbol. No spaces or other whitespace.";
    }
    void signUpChecksInOrder()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, password);
        QFETCH(QString, message);
        if (signedIn)
            QVERIFY(!AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt)).failed());
        // Taken after the optional sign-in, which moves the revision itself. With the request log
        // cleared as well, the checks below show that the refused sign-up changed nothing and sent
        // nothing.
        const qint64 revision = store->authRevision();
        service.clearRequests();
        const auto outcome = AsyncTest::settle(store->signUp(QStringLiteral("x@example.org"), password, QStringLiteral("x"),
                                                             QStringLiteral("X"), std::nullopt));
        QCOMPARE(failureText(outcome), message);
        QCOMPARE(store->authRevision(), revision);
        QVERIFY(service.requests().isEmpty());
        QCOMPARE(bool(store->user()), signedIn);
    }

    void signOutEndsTheServerSession()
    {
        QVERIFY(!AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt)).failed());
        // Copied before signing out, because the store drops the session while the logout request
        // still has to carry its token.
        const QString token = store->session()->accessToken;
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        const QJsonArray logout = service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout"));
        QCOMPARE(logout.size(), 1);
        QCOMPARE(CommunityServicePeer::header(logout.first().toObject(), QStringLiteral("authorization")),
                 std::optional<QString>(QStringLiteral("Bearer ") + token));
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Signed out.")));
        QVERIFY(store->signedOutForLaunch());
        QVERIFY(!saved);
    }

    // The logout's failure arrives late. It may change the banner only if no newer account action
    // has begun; otherwise it would hide the message of the newer sign-in.
    void logoutFailure_data()
    {
        QTest::addColumn<bool>("newerSignIn");
        QTest::addColumn<QString>("banner");
        QTest::newRow("revision unchanged") << false << "Signed out. Server logout could not be confirmed.";
        QTest::newRow("after a newer sign-in") << true << "Signed in successfully.";
    }
    void logoutFailure()
    {
        QFETCH(bool, newerSignIn);
        QFETCH(QString, banner);
        QVERIFY(!AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt)).failed());
        // One script both holds the logout and fixes its later answer as a 500, so the test can
        // sign in again between the request and its failure.
        service.script({{QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/auth/v1/logout")},
                        {QStringLiteral("hold"), true},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("message"), QStringLiteral("down")}}}});
        auto signOut = store->signOut();
        QTRY_COMPARE(service.held(), 1);
        // The store accepts this sign-in although the logout request is still waiting, so signing
        // out does not block the next account action.
        if (newerSignIn)
            QVERIFY(!AsyncTest::settle(store->signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt)).failed());
        service.release();
        QVERIFY(!AsyncTest::settle(std::move(signOut)).failed());
        QCOMPARE(store->bannerMessage(), std::optional<QString>(banner));
        QCOMPARE(bool(store->user()), newerSignIn);
    }

    void sessionWriteFailureBecomesTheBanner()
    {
        // This test needs a write function that throws, so it builds a store of its own. That
        // store shares the fixture's transport and is destroyed at the end of the test, before
        // cleanup() resets the transport.
        CommunityStore::SessionFunctions functions;
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) { throw AppError(QStringLiteral("The keyring is locked.")); };
        functions.clear = [] {};
        CommunityStore other(transport.get(),
                             CommunityBackendConfiguration{service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")},
                             functions);
        // Failing to save the session does not fail the sign-in. The session stays in memory, and
        // the banner quotes the thrown message in brackets.
        QVERIFY(!AsyncTest::settle(other.signIn(QStringLiteral("ann@example.org"), passwordA, std::nullopt)).failed());
        QCOMPARE(other.bannerMessage(),
                 std::optional<QString>(QStringLiteral(
                     "Signed in for this launch, but the system keyring could not persist the community session securely "
                     "(The keyring is locked.). This session is only held in memory and will not survive quitting.")));
        QVERIFY(other.session());
    }
};

// No window is needed here, so the test runs with a core application; its event loop is enough for
// the network traffic.
QTEST_GUILESS_MAIN(CommunityAccountTest)
#include "tst_CommunityAccount.moc"
