/*
 * Checks how CommunityStore builds, sends and repeats its requests by letting it talk to a local
 * service peer and reading that peer's log. signInDirectly() hands tokens to the store without its
 * sign-in flow, so a test starts with a session but no known user, and with no sign-in request in
 * the log. The tests then expire the tokens, script failures or hold the refresh reply, and
 * compare the headers, targets and number of requests with the state the store is left in. The
 * peer is shared by the tests, so init() and cleanup() remove scripts, logged requests and held
 * replies between them.
 */
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityErrors.h"
#include "community/CommunityStore.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

namespace {

// Two accounts, so that a renewal can come back with the wrong one.
const QString userA = QStringLiteral("6f1c1a52-2c0e-4c8e-9a55-0d5e3c7a9b01");
const QString userB = QStringLiteral("0b9e4d7c-71a8-4b1e-8e3d-5f2a6c9d8e02");

// One entry of the seeded user list. The fixed password is the one the password request in
// headersPerBuilder() sends.
QJsonObject user(const QString &id, const QString &email)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("pw")}};
}

} // namespace

class CommunityRequestsTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    // The store keeps a plain pointer to it, so it is declared first and reset last.
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;
    // Raised by the clear function from init(). A test that installs its own session functions
    // leaves it at 0.
    int clears = 0;

    CommunityBackendConfiguration configuration() const
    {
        return {service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")};
    }

    // Signs `userId` in on the service and makes its tokens the store's session.
    CommunityAuthSession signInDirectly(const QString &userId)
    {
        const QJsonObject tokens = service.issueSession(userId);
        const CommunityAuthSession session{tokens.value(QStringLiteral("access_token")).toString(),
                                           tokens.value(QStringLiteral("refresh_token")).toString()};
        // Passes on the tokens alone, so the store's user stays as it was: unset in a new store,
        // or the earlier account when called a second time. The save itself does nothing here.
        store->persistSessionOrKeepInMemory(session);
        return session;
    }

    // The path also serves password sign-ins, so the query tells a renewal apart. init() empties
    // the log, so the count belongs to the running test.
    int refreshes()
    {
        int count = 0;
        for (const QJsonValue &r : service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/token")))
            count += r.toObject().value(QStringLiteral("query")).toString() == u"grant_type=refresh_token" ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        service.seed({{QStringLiteral("users"),
                       QJsonArray{user(userA, QStringLiteral("a@example.org")), user(userB, QStringLiteral("b@example.org"))}}});
    }

    void init()
    {
        // Scripts are dropped before a new store exists, so an unused failure cannot answer its
        // first request.
        service.control(QStringLiteral("/__control/clear_scripts"));
        transport = std::make_unique<HttpTransport>();
        clears = 0;
        CommunityStore::SessionFunctions functions;
        // No stored session is offered, so a test that does not sign in works with a signed-out
        // store.
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [this] { ++clears; };
        store = std::make_unique<CommunityStore>(transport.get(), configuration(), functions);
        service.clearRequests();
    }

    void cleanup()
    {
        if (const int held = service.held()) // nothing stays held into the next test
            service.release(held);
        store.reset();
        transport.reset();
    }

    // Lists the exact headers for the ways a request can be built. The first row is made while
    // signed in and must still go without a bearer, because the caller asked for an anonymous
    // request.
    void headersPerBuilder_data()
    {
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("headers"); // besides host and content-length, lower case, sorted
        QTest::newRow("REST, anonymous while signed in") << "rest" << "GET" << "/rest/v1/community_artifacts"
                                                         << QStringList{"apikey"};
        QTest::newRow("REST, authenticated") << "rest-auth" << "GET" << "/rest/v1/community_profiles"
                                             << QStringList{"apikey", "authorization"};
        QTest::newRow("auth, never a bearer") << "auth" << "POST" << "/auth/v1/token"
                                              << QStringList{"apikey", "content-type"};
        QTest::newRow("lifecycle") << "lifecycle" << "POST" << "/functions/v1/pack-lifecycle"
                                   << QStringList{"apikey", "authorization", "content-type"};
        QTest::newRow("logout") << "logout" << "POST" << "/auth/v1/logout" << QStringList{"apikey", "authorization"};
    }
    void headersPerBuilder()
    {
        QFETCH(QString, builder);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QStringList, headers);
        // Keeps its own copy of the tokens: the logout row empties the store's session before the
        // bearer is compared.
        const CommunityAuthSession session = signInDirectly(userA);
        if (builder == u"rest") {
            // This call and the next must succeed, as a refused one with a bearer could be sent
            // twice and spoil the count of one below.
            QVERIFY(!AsyncTest::settle(store->requestJSON<QList<CommunityAsset>>(path, CommunityStore::catalogQuery(0), false))
                         .failed());
        } else if (builder == u"rest-auth") {
            QVERIFY(!AsyncTest::settle(store->requestJSON<QList<CommunityProfile>>(path, CommunityStore::profileQuery(userA), true))
                         .failed());
        } else if (builder == u"auth") {
            // The result is ignored here and in the two branches below, since just the request
            // that was sent is examined.
            AsyncTest::settle(store->authJSON<CommunityAuthResponse>(
                QStringLiteral("/auth/v1/token?grant_type=password"),
                JSONValue::Object{{QStringLiteral("email"), QStringLiteral("a@example.org")},
                                  {QStringLiteral("password"), QStringLiteral("pw")}}));
        } else if (builder == u"lifecycle") {
            AsyncTest::settle(store->invokeLifecycle<CommunityActionResponse>(
                JSONValue::Object{{QStringLiteral("action"), QStringLiteral("moderation_list")}}));
        } else {
            AsyncTest::settle(store->signOut());
        }
        // Looked up by path without the query, so "/auth/v1/token?grant_type=password" is found
        // under "/auth/v1/token".
        const QJsonArray sent = service.requests(method, path);
        QCOMPARE(sent.size(), 1);
        const QJsonObject request = sent.first().toObject();
        QStringList names = CommunityServicePeer::headerNames(request);
        // These two belong to HTTP itself and not to the store. The rest is sorted because the
        // order of headers does not matter.
        names.removeAll(QStringLiteral("host"));
        names.removeAll(QStringLiteral("content-length"));
        names.sort();
        // Compares the whole list, so an extra header fails the test just as a missing one does.
        QCOMPARE(names, headers);
        QCOMPARE(CommunityServicePeer::header(request, QStringLiteral("apikey")), std::optional<QString>(service.apikey()));
        if (headers.contains(QStringLiteral("authorization")))
            QCOMPARE(CommunityServicePeer::header(request, QStringLiteral("authorization")),
                     std::optional<QString>(QStringLiteral("Bearer ") + session.accessToken));
        if (headers.contains(QStringLiteral("content-type")))
            QCOMPARE(CommunityServicePeer::header(request, QStringLiteral("content-type")),
                     std::optional<QString>(QStringLiteral("application/json")));
    }

    // The builders return the request without sending it, so the limit can be read directly. It is
    // the same 45 seconds for the three kinds.
    void requestTimeouts()
    {
        signInDirectly(userA);
        QCOMPARE(store->restRequest(QStringLiteral("/rest/v1/x"), {}, true).idleSeconds, 45.0);
        QCOMPARE(store->authRequest(QStringLiteral("/auth/v1/signup"), JSONValue::Object{}).idleSeconds, 45.0);
        QCOMPARE(store->lifecycleRequest(JSONValue::Object{}).idleSeconds, 45.0);
    }

    // Compares the raw request targets, so the order of the parameters and the characters left
    // unescaped, such as the commas and brackets in `select`, are part of the check.
    void queryLinesByteForByte()
    {
        signInDirectly(userA);
        AsyncTest::settle(store->requestJSON<QList<CommunityProfile>>(QStringLiteral("/rest/v1/community_profiles"),
                                                                      CommunityStore::profileQuery(userA), true));
        // The argument turns up as the offset, while the limit stays at 200; 400 is therefore the
        // start of the third page.
        AsyncTest::settle(store->requestJSON<QList<CommunityAsset>>(QStringLiteral("/rest/v1/community_artifacts"),
                                                                    CommunityStore::catalogQuery(400), false));
        const QJsonArray sent = service.requests();
        QCOMPARE(sent.size(), 2);
        // The first call was awaited before the second began, so the log has them in this order.
        QCOMPARE(sent.at(0).toObject().value(QStringLiteral("target")).toString(),
                 QStringLiteral("/rest/v1/community_profiles?select=user_id,username,display_name,avatar_url,bio"
                                "&user_id=eq.") + userA + QStringLiteral("&limit=1"));
        QCOMPARE(sent.at(1).toObject().value(QStringLiteral("target")).toString(),
                 QStringLiteral("/rest/v1/community_artifacts?select=id,owner_id,title,description,artifact_type,tags,"
                                "license,latest_version,sha256,metadata,updated_at,repository:community_repositories!"
                                "inner(id,slug,title,description,latest_version,package_storage_path,package_sha256,"
                                "package_size_bytes,visibility,status)&status=eq.published&repository.status=eq."
                                "published&repository.visibility=eq.public&order=updated_at.desc,id.asc&limit=200"
                                "&offset=400"));
    }

    // Space becomes %20, "&" %26, "=" %3D and "*" %2A, and the two UTF-8 bytes of "é" become
    // %C3%A9. The slash and the tilde stay as they are. Escaping "&" and "=" keeps a value from
    // being read as another parameter.
    void queryEncoding()
    {
        QCOMPARE(CommunityStore::queryText({{QStringLiteral("q"), QStringLiteral("a b&c=d/é*~")}}),
                 QByteArray("q=a%20b%26c%3Dd/%C3%A9%2A~"));
    }

    void pathsThatLeaveTheServiceFallBack_data()
    {
        QTest::addColumn<QString>("path");
        // In URL syntax two leading slashes introduce a host, so joining this to the base could
        // lead to another server.
        QTest::newRow("network path") << "//evil.example/rest/v1/x";
        // Resolved, this would be /rest/admin, outside the /rest/v1 part it seems to name.
        QTest::newRow("dot segment") << "/rest/v1/../admin";
        QTest::newRow("space") << "/rest/v1/a b";
        QTest::newRow("non-ASCII") << QStringLiteral("/rest/v1/\u00e9");
    }
    void pathsThatLeaveTheServiceFallBack()
    {
        QFETCH(QString, path);
        // makeURL() reports the bad path to its caller by throwing.
        QVERIFY_THROWS_EXCEPTION(AppError, store->makeURL(path));
        // The builders do not fail: they use the base URL itself.
        QCOMPARE(store->restRequest(path, {}, false).url, configuration().baseText());
        QCOMPARE(store->authRequest(path, JSONValue::Object{}).url, configuration().baseText());
    }

    // The peer answers the first `scripted401s` requests with 401. `sends` counts how often the
    // call itself went out, and `refreshCount` the renewals between. In the row "second 401" the
    // first reply leads to one refresh, the second send is refused again, and the call ends with
    // 401 after two sends.
    void retryRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("scripted401s");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("refreshCount");
        QTest::addColumn<int>("failStatus"); // 0: the call succeeds
        QTest::newRow("current user with bearer: retried") << "user" << 1 << 2 << 1 << 0;
        QTest::newRow("logout: not retried") << "logout" << 1 << 1 << 0 << 401;
        QTest::newRow("password grant: not retried") << "password" << 1 << 1 << 0 << 401;
        QTest::newRow("REST with bearer: retried") << "rest" << 1 << 2 << 1 << 0;
        QTest::newRow("REST without bearer: not retried") << "rest-anon" << 1 << 1 << 0 << 401;
        QTest::newRow("another host: not retried") << "other-host" << 1 << 1 << 0 << 401;
        QTest::newRow("second 401: no third send") << "rest" << 2 << 2 << 1 << 401;
        // The request carries a token other than the one the store holds, so the 401 is answered
        // by sending it again with the held token: two sends and no refresh.
        QTest::newRow("newer token held: resent at once") << "stale-bearer" << 1 << 2 << 0 << 0;
    }
    void retryRules()
    {
        QFETCH(QString, kind);
        QFETCH(int, scripted401s);
        QFETCH(int, sends);
        QFETCH(int, refreshCount);
        QFETCH(int, failStatus);
        signInDirectly(userA);
        // Taken before the call, since a renewal replaces the token in the store.
        const QString token = store->session()->accessToken;

        HttpRequest request;
        QString method = QStringLiteral("GET");
        QString path;
        if (kind == u"user") {
            path = QStringLiteral("/auth/v1/user");
            request = store->plainRequest("GET", store->makeURL(path), token);
        } else if (kind == u"logout") {
            method = QStringLiteral("POST");
            path = QStringLiteral("/auth/v1/logout");
            request = store->plainRequest("POST", store->makeURL(path), token);
        } else if (kind == u"password") {
            // The peer is scripted and searched by the bare path, while the request itself carries
            // the grant type as its query.
            method = QStringLiteral("POST");
            path = QStringLiteral("/auth/v1/token");
            request = store->authRequest(QStringLiteral("/auth/v1/token?grant_type=password"), JSONValue::Object{});
        } else {
            path = QStringLiteral("/rest/v1/community_profiles");
            request = store->restRequest(path, CommunityStore::profileQuery(userA), kind != u"rest-anon");
            // The name localhost still reaches the same peer, so the request is logged, but the
            // host no longer matches the configured one. The bearer is then not renewed for it.
            if (kind == u"other-host")
                request.url.replace("127.0.0.1", "localhost");
            if (kind == u"stale-bearer")
                for (auto &header : request.headers) {
                    // Changes the request and not the store, which makes the session's token the
                    // newer of the two.
                    if (header.first == "Authorization")
                        header.second = "Bearer an-older-token";
                }
        }
        service.fail(method, path, 401, {{QStringLiteral("code"), QStringLiteral("bad_jwt")}, {QStringLiteral("msg"), QStringLiteral("JWT expired")}},
                     scripted401s);

        const auto outcome = AsyncTest::settle(store->performNoContent(request));
        QVERIFY(outcome.finished);
        int sent = service.requests(method, path).size();
        // Renewals go to this same path. They are taken off, so that what remains is the number of
        // times the password grant was sent.
        if (kind == u"password")
            sent -= refreshes();
        QCOMPARE(sent, sends);
        QCOMPARE(refreshes(), refreshCount);
        // A repeated request has to carry the token the store holds now: the renewed one after a
        // refresh, or the one already held in the stale-bearer row.
        if (failStatus == 0) {
            QVERIFY2(!outcome.failed(), qPrintable(failureText(outcome)));
            const QJsonArray all = service.requests(method, path);
            const QJsonObject last = all.last().toObject();
            QCOMPARE(CommunityServicePeer::header(last, QStringLiteral("authorization")),
                     std::optional<QString>(QStringLiteral("Bearer ") + store->session()->accessToken));
        } else {
            // Without a retry, or after the last one, the service's 401 reaches the caller as a
            // typed error with its status.
            const auto error = outcome.errorAs<CommunityHTTPError>();
            QVERIFY2(error, qPrintable(failureText(outcome)));
            QCOMPARE(error->status(), failStatus);
        }
    }

    void simultaneousUnauthorizedShareOneRefresh()
    {
        signInDirectly(userA);
        service.expireAccessTokens();
        // Keeps the renewal open, so that the second request can meet its 401 while the first
        // one's refresh is still running.
        service.hold(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        auto first = store->perform<CommunityAuthUser>(
            store->plainRequest("GET", store->makeURL(QStringLiteral("/auth/v1/user")), store->session()->accessToken));
        auto second = store->perform<CommunityAuthUser>(
            store->plainRequest("GET", store->makeURL(QStringLiteral("/auth/v1/user")), store->session()->accessToken));
        QTRY_COMPARE(service.held(), 1);
        // Both look-ups must have reached the peer before the refresh is answered; otherwise the
        // second could start with the new token and prove nothing.
        QTRY_COMPARE(service.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user")).size(), 2);
        service.release();
        const auto a = AsyncTest::settle(std::move(first));
        const auto b = AsyncTest::settle(std::move(second));
        QVERIFY2(!a.failed(), qPrintable(failureText(a)));
        QVERIFY2(!b.failed(), qPrintable(failureText(b)));
        QCOMPARE(a.value->id, userA);
        QCOMPARE(b.value->id, userA);
        QCOMPARE(refreshes(), 1);
        const QJsonArray users = service.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"));
        // Two refused look-ups and two repeats. The refused ones were logged first, so entries 2
        // and 3 are the repeats and must carry the new bearer.
        QCOMPARE(users.size(), 4);
        const auto bearer = std::optional<QString>(QStringLiteral("Bearer ") + store->session()->accessToken);
        QCOMPARE(CommunityServicePeer::header(users.at(2).toObject(), QStringLiteral("authorization")), bearer);
        QCOMPARE(CommunityServicePeer::header(users.at(3).toObject(), QStringLiteral("authorization")), bearer);
        // A renewal makes moderator access wait for an explicit sign-in.
        QVERIFY(store->requiresExplicitModeratorSignIn());
        QCOMPARE(store->user()->id, userA); // taken without comparison: there was no user yet
    }

    void signOutDuringRefreshCancels()
    {
        signInDirectly(userA);
        service.expireAccessTokens();
        service.hold(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"));
        auto call = store->performNoContent(
            store->plainRequest("GET", store->makeURL(QStringLiteral("/auth/v1/user")), store->session()->accessToken));
        // The sign-out below has to fall between the request for new tokens and their arrival, so
        // the test waits until the refresh is held.
        QTRY_COMPARE(service.held(), 1);
        // Read while the renewal is open. The sign-out raises it by one, which marks the renewal
        // as belonging to an earlier state.
        const qint64 revision = store->authRevision();
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        QCOMPARE(store->authRevision(), revision + 1);
        // The reply is let through after the sign-out has finished and must no longer have an
        // effect.
        service.release();
        const auto outcome = AsyncTest::settle(std::move(call));
        QVERIFY(CommunityErrors::isCancellation(outcome.error));
        // The first, refused look-up is the only one; a cancelled call is not repeated.
        QCOMPARE(service.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user")).size(), 1);
        QVERIFY(!store->session()); // the renewed tokens were neither kept nor saved
        QVERIFY(store->signedOutForLaunch());
        QVERIFY(!store->isRefreshing());
    }

    void renewalForAnotherAccountFails()
    {
        // The first renewal has no user to compare with and takes the reply's.
        signInDirectly(userA);
        service.expireAccessTokens();
        // Called directly, without a request that met a 401. The store has no user yet, so this
        // reply decides who is signed in.
        QVERIFY(!AsyncTest::settle(store->refreshSession()).failed());
        QCOMPARE(store->user()->id, userA);
        // Tokens of another account while A is the signed-in user.
        const CommunityAuthSession other = signInDirectly(userB);
        const auto outcome = AsyncTest::settle(store->refreshSession());
        QCOMPARE(failureText(outcome), QStringLiteral("Session renewal returned a different account. Sign in again."));
        // A refused renewal changes nothing: the tokens of the second account stay in place, and
        // so does the first account as the user.
        QCOMPARE(store->session(), std::optional<CommunityAuthSession>(other));
        QCOMPARE(store->user()->id, userA);
    }

    void rejectedRefreshTokenSignsOutLocally_data()
    {
        QTest::addColumn<bool>("clearFails");
        QTest::newRow("cleared") << false;
        QTest::newRow("cleanup fails") << true;
    }
    void rejectedRefreshTokenSignsOutLocally()
    {
        QFETCH(bool, clearFails);
        // The store from init() is replaced by one whose clear function throws. It does not touch
        // `clears`, which is why that row expects 0.
        if (clearFails) {
            CommunityStore::SessionFunctions functions;
            functions.read = [] { return std::optional<CommunityAuthSession>(); };
            functions.write = [](const CommunityAuthSession &) {};
            functions.clear = [] { throw AppError(QStringLiteral("locked")); };
            store = std::make_unique<CommunityStore>(transport.get(), configuration(), functions);
        }
        const QJsonObject tokens = service.issueSession(userA);
        // The access token is real, but the refresh token is unknown to the peer, so the rejection
        // comes from the peer's own check and not from a script.
        store->persistSessionOrKeepInMemory({tokens.value(QStringLiteral("access_token")).toString(), QStringLiteral("rt-unknown")});
        service.expireAccessTokens();
        const qint64 revision = store->authRevision();
        const auto outcome = AsyncTest::settle(store->performNoContent(
            store->plainRequest("GET", store->makeURL(QStringLiteral("/auth/v1/user")), store->session()->accessToken)));
        const auto error = outcome.errorAs<CommunityHTTPError>();
        QVERIFY2(error, qPrintable(failureText(outcome)));
        // The caller gets the error of the refresh exchange, 400, and not the 401 that started it.
        QCOMPARE(error->status(), 400);
        QVERIFY(error->invalidRefreshToken());
        QVERIFY(!store->session());
        QVERIFY(!store->user());
        QVERIFY(store->signedOutForLaunch());
        // Losing the session this way leaves the revision alone, while signOut() raises it.
        QCOMPARE(store->authRevision(), revision);
        QCOMPARE(clears, clearFails ? 0 : 1);
        // A failed clean-up does not keep the user signed in: the session is gone in both rows,
        // and the banner appears just where the storage could not be cleared.
        QCOMPARE(store->bannerMessage(),
                 clearFails ? std::optional<QString>(QStringLiteral(
                                  "Signed out locally, but secure session cleanup failed. Automatic restore is disabled."))
                            : std::nullopt);
        QVERIFY(service.requests(QStringLiteral("POST"), QStringLiteral("/auth/v1/logout")).isEmpty());
        QCOMPARE(service.requests(QStringLiteral("GET"), QStringLiteral("/auth/v1/user")).size(), 1);
    }

    // A 500 says nothing about the refresh token, so the session is kept for a later attempt and
    // the refreshing state ends.
    void failedRenewalKeepsSession()
    {
        const CommunityAuthSession session = signInDirectly(userA);
        service.fail(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"), 500, {{QStringLiteral("message"), QStringLiteral("down")}});
        const auto outcome = AsyncTest::settle(store->refreshSession());
        QCOMPARE(failureText(outcome), QStringLiteral("Community request failed (HTTP 500): down"));
        QCOMPARE(store->session(), std::optional<CommunityAuthSession>(session));
        QVERIFY(!store->signedOutForLaunch());
        QVERIFY(!store->isRefreshing());
    }

    // Without a refresh token there is nothing to exchange, so the call fails before a request is
    // made.
    void refreshWithoutSession()
    {
        const auto outcome = AsyncTest::settle(store->refreshSession());
        QCOMPARE(failureText(outcome), QStringLiteral("Sign in again to continue."));
        QVERIFY(service.requests().isEmpty());
    }

    void emptySuccessBodyFailsPerform()
    {
        signInDirectly(userA);
        // Two replies are scripted because the same request is sent twice, once for the raw body
        // and once for the decoded value.
        service.script({{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/rest/v1/community_profiles")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("text"), QString()},
                        {QStringLiteral("times"), 2}});
        const HttpRequest request =
            store->restRequest(QStringLiteral("/rest/v1/community_profiles"), CommunityStore::profileQuery(userA), true);
        // performNoContent() hands back the body undecoded, so an empty one is a valid result.
        // perform() has to decode a list and therefore reports the same reply as a failure.
        const auto raw = AsyncTest::settle(store->performNoContent(request));
        QVERIFY(!raw.failed());
        QVERIFY(raw.value->isEmpty());
        const auto decoded = AsyncTest::settle(store->perform<QList<CommunityProfile>>(request));
        QCOMPARE(failureText(decoded),
                 QStringLiteral("Community API returned an unexpected response. (The reply is empty.)"));
    }

    void undecodableReplyNamesTheFault()
    {
        // The element has an id, a title and a type but no repository. The expected text gives the
        // place as [0].repository: the first element, then the missing member.
        service.script({{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/rest/v1/community_artifacts")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("text"), QStringLiteral(R"([{"id":"a","title":"t","artifact_type":"flow"}])")}});
        const auto outcome = AsyncTest::settle(store->requestJSON<QList<CommunityAsset>>(
            QStringLiteral("/rest/v1/community_artifacts"), CommunityStore::catalogQuery(0), false));
        QCOMPARE(failureText(outcome), QStringLiteral("Community API returned an unexpected response. ([0].repository: "
                                                      "required member is missing)"));
    }

    void redirectIsAFailure()
    {
        service.script({{QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/rest/v1/community_artifacts")},
                        {QStringLiteral("status"), 302},
                        {QStringLiteral("text"), QString()},
                        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), QStringLiteral("https://elsewhere.example/")}}}});
        // The redirect is returned as an error with its own status, and the single logged request
        // shows that it was not tried again.
        const auto outcome = AsyncTest::settle(store->requestJSON<QList<CommunityAsset>>(
            QStringLiteral("/rest/v1/community_artifacts"), CommunityStore::catalogQuery(0), false));
        const auto error = outcome.errorAs<CommunityHTTPError>();
        QVERIFY2(error, qPrintable(failureText(outcome)));
        QCOMPARE(error->status(), 302);
        QCOMPARE(service.requests().size(), 1);
    }

    void missingAPIKeyIsRefused()
    {
        CommunityBackendConfiguration wrong = configuration();
        // The key is sent but is not the peer's. The request is anonymous, so no session is
        // involved and the 401 comes straight back to the caller.
        wrong.publishableKey = QStringLiteral("sb_publishable_wrong");
        CommunityStore other(transport.get(), wrong);
        const auto outcome = AsyncTest::settle(other.requestJSON<QList<CommunityAsset>>(
            QStringLiteral("/rest/v1/community_artifacts"), CommunityStore::catalogQuery(0), false));
        const auto error = outcome.errorAs<CommunityHTTPError>();
        QVERIFY2(error, qPrintable(failureText(outcome)));
        QCOMPARE(error->status(), 401);
    }

    // A lifecycle call needs a bearer, so the store refuses it with a message of its own and
    // leaves the service alone.
    void lifecycleWithoutSessionSendsNothing()
    {
        const auto outcome = AsyncTest::settle(store->invokeLifecycle<CommunityActionResponse>(
            JSONValue::Object{{QStringLiteral("action"), QStringLiteral("moderation_list")}}));
        QCOMPARE(failureText(outcome), QStringLiteral("Sign in before using this community action."));
        QVERIFY(service.requests().isEmpty());
    }

    // Signing out succeeds even when nobody is signed in. There is no token to give up, so no
    // logout is sent, but the storage is still cleared once and the banner is shown.
    void signOutWithoutSessionSendsNoLogout()
    {
        QVERIFY(!AsyncTest::settle(store->signOut()).failed());
        QCOMPARE(store->bannerMessage(), std::optional<QString>(QStringLiteral("Signed out.")));
        QVERIFY(service.requests().isEmpty());
        QCOMPARE(clears, 1);
    }
};

QTEST_GUILESS_MAIN(CommunityRequestsTest)
#include "tst_CommunityRequests.moc"
