/*
 * Drives a CommunityStore and the package download against a local service peer whose scripted
 * reply is a redirect, while a second local responder waits at the redirect's target and counts
 * what reaches it. init() signs in before each data row, so the store holds a live access token,
 * and then empties the peer's request log. The row scripts the redirect, makes one call and keeps
 * its failure text. It passes when that text carries the redirect's own status, the service saw
 * just the expected requests and the second responder's count has not moved.
 */
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityErrors.h"
#include "community/CommunityPackageDownload.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityStore.h"
#include "community/FailureText.h"
#include "support/AsyncTest.h"
#include "support/CommunityServicePeer.h"
#include "support/HttpResponder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// A reply that sends the client to another host: whatever the request
// carried (the session's token, a password, the API key) must not follow it.

namespace {

const QString userA = QStringLiteral("5e6f7a8b-0000-4111-8222-933344455566");
const QString password = QStringLiteral("Secret-pass1");
const QString releasePath = QStringLiteral("/storage/v1/object/public/community-releases/repo-r/v1/VantrelStudio.pack");

} // namespace

// Qt Test runs the private slots: initTestCase() once, then init() and cleanup() around each data
// row, so a row never meets the store of the row before.
class CommunityRedirectsTest : public QObject
{
    Q_OBJECT

private:
    CommunityServicePeer service;
    // Lives for the whole run and its count is not reset, so a row compares it with the value read
    // at its own start, not with zero.
    HttpResponder elsewhere; // the other host
    // The store is given a raw pointer to the transport. Declared in this order, the store is also
    // destroyed first if cleanup() did not run.
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<CommunityStore> store;

    CommunityBackendConfiguration configuration() const
    {
        return {service.base(), service.apikey(), QStringLiteral("https://vantrel.studio/")};
    }

    // Makes the service answer `method` on `path` with `status`, an empty body and a Location
    // header. The empty body leaves the status as the one thing the client can report.
    void redirect(const QString &method, const QString &path, int status, const QString &location)
    {
        service.script({{QStringLiteral("method"), method},
                        {QStringLiteral("path"), path},
                        {QStringLiteral("status"), status},
                        {QStringLiteral("text"), QString()},
                        {QStringLiteral("headers"), QJsonObject{{QStringLiteral("Location"), location}}}});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        QVERIFY(elsewhere.listen());
        // Answers with 200, so a client that followed the redirect would end with this status or a
        // decoding error, not with the 3xx status the rows look for.
        elsewhere.setHandler([](const HttpResponder::Request &) { return HttpResponder::Response::json(200, "[]"); });
        service.seed({{QStringLiteral("users"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), userA},
                                              {QStringLiteral("email"), QStringLiteral("r@example.org")},
                                              {QStringLiteral("password"), password}}}},
                      {QStringLiteral("profiles"),
                       QJsonArray{QJsonObject{{QStringLiteral("user_id"), userA}, {QStringLiteral("username"), QStringLiteral("red")}}}}});
    }

    void init()
    {
        // Must come before the sign-in below: a redirect left over from the password row is
        // scripted for the same token path and would catch it.
        service.control(QStringLiteral("/__control/clear_scripts"));
        transport = std::make_unique<HttpTransport>();
        CommunityStore::SessionFunctions functions;
        // Nothing is read from or written to storage, so the session lives in the store alone and
        // ends with it.
        functions.read = [] { return std::optional<CommunityAuthSession>(); };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        store = std::make_unique<CommunityStore>(transport.get(), configuration(), functions);
        const auto signIn = AsyncTest::settle(store->signIn(QStringLiteral("r@example.org"), password, std::nullopt));
        QVERIFY2(!signIn.failed(), qPrintable(failureText(signIn)));
        // The sign-in has sent requests of its own. Without this the request count at the end of a
        // row would include them.
        service.clearRequests();
    }

    void cleanup()
    {
        // The store goes first because it holds a plain pointer to the transport.
        store.reset();
        transport.reset();
    }

    void redirectTargetsSeeNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("host"); // of the redirect target
        QTest::newRow("REST with the session's token, 302") << "rest" << 302 << "localhost";
        QTest::newRow("REST, 307 to another port") << "rest" << 307 << "127.0.0.1";
        QTest::newRow("current user, 301") << "user" << 301 << "localhost";
        QTest::newRow("lifecycle call, 307") << "lifecycle" << 307 << "localhost";
        QTest::newRow("password sign-in, 308") << "password" << 308 << "localhost";
        QTest::newRow("profile creation, 303") << "profile" << 303 << "localhost";
        QTest::newRow("release download, 302") << "release" << 302 << "localhost";
    }
    void redirectTargetsSeeNothing()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QString, host);
        const int seenBefore = elsewhere.requestCount();
        const QString location = QStringLiteral("http://%1:%2/collect").arg(host).arg(elsewhere.port());
        QString failure;
        if (kind == u"rest") {
            redirect(QStringLiteral("GET"), QStringLiteral("/rest/v1/community_profiles"), status, location);
            failure = failureText(AsyncTest::settle(store->requestJSON<QList<CommunityProfile>>(
                QStringLiteral("/rest/v1/community_profiles"), CommunityStore::profileQuery(userA), true)));
        } else if (kind == u"user") {
            redirect(QStringLiteral("GET"), QStringLiteral("/auth/v1/user"), status, location);
            // The request is built by hand with the session's token, so this row does carry a
            // bearer that could leak to the target.
            failure = failureText(AsyncTest::settle(store->perform<CommunityAuthUser>(
                store->plainRequest("GET", store->makeURL(QStringLiteral("/auth/v1/user")), store->session()->accessToken))));
        } else if (kind == u"lifecycle") {
            redirect(QStringLiteral("POST"), QStringLiteral("/functions/v1/pack-lifecycle"), status, location);
            CommunityUpload upload;
            upload.id = QStringLiteral("u-1");
            failure = failureText(AsyncTest::settle(store->decideReview(upload, QStringLiteral("approve"), QString())));
            // A redirect says nothing about the decision, so the banner must not announce an
            // approval. No banner at all is accepted too.
            QVERIFY(!store->bannerMessage() || !store->bannerMessage()->contains(QStringLiteral("approved")));
        } else if (kind == u"password") {
            redirect(QStringLiteral("POST"), QStringLiteral("/auth/v1/token"), status, location);
            failure = failureText(AsyncTest::settle(store->signIn(QStringLiteral("r@example.org"), password, std::nullopt)));
        } else if (kind == u"profile") {
            // ensureProfile() looks for a profile before it creates one. The empty list hides the
            // seeded profile, so the call goes on to the POST that is redirected; this look-up is
            // the extra request in the count of 2 below.
            service.script({{QStringLiteral("method"), QStringLiteral("GET")},
                            {QStringLiteral("path"), QStringLiteral("/rest/v1/community_profiles")},
                            {QStringLiteral("status"), 200},
                            {QStringLiteral("json"), QJsonArray{}}});
            redirect(QStringLiteral("POST"), QStringLiteral("/rest/v1/community_profiles"), status, location);
            failure = failureText(AsyncTest::settle(store->ensureProfile(*store->user(), QStringLiteral("red2"), std::nullopt)));
        } else {
            // Hash and size are taken from real bytes, so the asset's metadata agree with each
            // other and the redirect is what stops the download. The storage path has to match the
            // end of `releasePath`, or the script would not apply.
            const QByteArray package(300, 'p');
            CommunityAsset asset;
            asset.id = QStringLiteral("a-r");
            asset.title = QStringLiteral("R");
            asset.artifactType = QStringLiteral("flow");
            asset.repository.id = QStringLiteral("repo-r");
            asset.repository.slug = QStringLiteral("r");
            asset.repository.title = QStringLiteral("R");
            asset.repository.packageStoragePath = QStringLiteral("repo-r/v1/VantrelStudio.pack");
            asset.repository.packageSha256 = CommunityPackageInstaller::sha256(package);
            asset.repository.packageSizeBytes = package.size();
            redirect(QStringLiteral("GET"), releasePath, status, location);
            failure = failureText(AsyncTest::settle(CommunityPackageDownload::downloadAndVerify(asset, configuration(), transport.get())));
            // The download words its failures differently from the store, hence the exact text
            // here and the exception for this row below. For the 302 row the text contains "(HTTP
            // 302)".
            QCOMPARE(failure, QStringLiteral("Could not retrieve the public package (HTTP %1). Refresh the Community catalog "
                                             "and try again.").arg(status));
        }
        QVERIFY2(!failure.isEmpty(), "the redirect was taken for success");
        // The status in the text shows that the redirect itself was reported, not some later
        // failure such as a reply that could not be decoded.
        if (kind != u"release")
            QVERIFY2(failure.startsWith(QStringLiteral("Community request failed (HTTP %1)").arg(status)), qPrintable(failure));
        // One request means that the redirected call was not sent again.
        QCOMPARE(service.requests().size(), kind == u"profile" ? 2 : 1);
        // A followed redirect would have needed this peer's answer to finish.
        QCOMPARE(elsewhere.requestCount(), seenBefore);
    }
};

// The calls need an event loop but no windows. The moc file is included below because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(CommunityRedirectsTest)
#include "tst_CommunityRedirects.moc"
