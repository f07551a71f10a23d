// Replies of the community service bounded in size and time, and the service
// address the user chose, against a scripted server on 127.0.0.1: an endless
// body, a body one byte past the cap, a reply that trickles past the deadline,
// a refresh taking over from a slow load, leaving the hub while a call runs,
// what the hub says when a load or a refresh fails, and an address that is
// not acceptable, which sends nothing anywhere.

#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "client/TransportError.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityCatalogSection.h"
#include "community/CommunityHubEnvironment.h"
#include "community/CommunityStore.h"
#include "community/CommunityView.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/Screenshots.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Response = HttpResponder::Response;
using Part = HttpResponder::Response::Part;

Q_DECLARE_METATYPE(HttpResponder::Response)

namespace {

constexpr qint64 smallCap = 1024 * 1024;

// One catalog row as the service sends it.
QByteArray assetRow(const QString &id)
{
    return QStringLiteral(
               R"({"id":"%1","owner_id":null,"title":"Artifact %1","description":null,"artifact_type":"flow",)"
               R"("tags":[],"license":"MIT","latest_version":"1.0.0","sha256":null,"metadata":null,)"
               R"("updated_at":"2026-01-01T00:00:00Z","repository":{"id":"repo-%1","slug":"slug-%1",)"
               R"("title":"Release %1","description":null,"latest_version":"1.0.0","package_storage_path":null,)"
               R"("package_sha256":null,"package_size_bytes":null,"visibility":"public","status":"published"}})")
        .arg(id)
        .toUtf8();
}

QByteArray catalogOf(const QString &id)
{
    return '[' + assetRow(id) + ']';
}

// Sets an environment variable for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    ~ScopedVariable() { qunsetenv(m_name); }

private:
    const char *m_name;
};

// The configuration read with `address` set in the environment ("environment")
// or in the settings ("setting").
CommunityBackendConfiguration configurationWith(const QString &source, const QString &address)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    std::optional<ScopedVariable> variable;
    if (source == u"environment")
        variable.emplace(CommunityBackendConfiguration::baseURLEnvironment, address.toUtf8());
    else
        settings.setValue(CommunityBackendConfiguration::baseURLKey, address);
    return CommunityBackendConfiguration::fromSettings(&settings);
}

} // namespace

class CommunityServiceBoundsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpResponder> m_responder;
    std::unique_ptr<HttpTransport> m_transport;
    int m_sessionReads = 0;

    CommunityStore::SessionFunctions sessionFunctions()
    {
        CommunityStore::SessionFunctions functions;
        functions.read = [this] {
            ++m_sessionReads;
            return std::optional<CommunityAuthSession>();
        };
        functions.write = [](const CommunityAuthSession &) {};
        functions.clear = [] {};
        return functions;
    }

    CommunityBackendConfiguration responderConfiguration() const
    {
        return {m_responder->baseUrl(), QStringLiteral("key"), QStringLiteral("https://vantrel.studio/")};
    }

    CommunityStore *makeStore(const CommunityBackendConfiguration &configuration)
    {
        return new CommunityStore(m_transport.get(), configuration, sessionFunctions());
    }

    CommunityHubServices hubServices(std::function<CommunityBackendConfiguration()> configuration)
    {
        CommunityHubServices services;
        services.makeStore = [this, configuration] { return makeStore(configuration()); };
        services.choosePackFile = [](QWidget *, CommunityHubServices::Chosen chosen) { chosen({}, QString()); };
        services.openBrowser = [](const QString &) { return false; };
        return services;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void init()
    {
        m_responder = std::make_unique<HttpResponder>();
        QVERIFY(m_responder->listen());
        m_transport = std::make_unique<HttpTransport>();
        m_sessionReads = 0;
    }

    void cleanup()
    {
        m_transport.reset();
        m_responder.reset();
    }

    // A reply past the store's cap ends the call at once with the community
    // service's text and its connection closed, for the catalog and for a
    // sign-in alike; no exchange held more than the cap and one transfer chunk.
    void oversizedReplies_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("expected");
        const QString small = QStringLiteral("The community service sent a reply larger than 1 MB.");
        QList<Part> pastByOne;
        for (qint64 sent = 0; sent < smallCap + 1; sent += 100000)
            pastByOne.append({0, QByteArray(int(std::min<qint64>(100000, smallCap + 1 - sent)), ' ')});
        for (const QString &call : {QStringLiteral("catalog"), QStringLiteral("sign-in")}) {
            const QByteArray name = call.toUtf8();
            // The store's own cap, as the application runs it.
            QTest::newRow(name + ", endless body")
                << call << CommunityStore::maxReplyBytes << Response::endless(QByteArray(64 * 1024, ' '))
                << QStringLiteral("The community service sent a reply larger than 64 MB.");
            QTest::newRow(name + ", one byte past, chunked") << call << smallCap << Response::stream(200, pastByOne)
                                                             << small;
            QTest::newRow(name + ", one byte past, with its length")
                << call << smallCap << Response::json(200, QByteArray(smallCap + 1, ' ')) << small;
            QTest::newRow(name + ", error status, one byte past")
                << call << smallCap << Response::text(400, QByteArray(smallCap + 1, 'e')) << small;
        }
    }

    void oversizedReplies()
    {
        QFETCH(QString, call);
        QFETCH(qint64, cap);
        QFETCH(Response, response);
        QFETCH(QString, expected);
        std::unique_ptr<CommunityStore> store(makeStore(responderConfiguration()));
        store->setRequestLimits({CommunityStore::requestDeadlineSeconds, cap});
        m_responder->enqueue(response);
        m_transport->resetPeakBodyBytes();
        QElapsedTimer clock;
        clock.start();
        if (call == u"catalog") {
            QVERIFY(AsyncTest::settle(store->loadCatalog(), 60000).finished);
            QCOMPARE(store->errorMessage(), std::optional<QString>(expected));
            QVERIFY(!store->isLoading());
        } else {
            const auto outcome = AsyncTest::settle(
                store->signIn(QStringLiteral("a@example.org"), QStringLiteral("Password-123"), std::nullopt), 60000);
            QVERIFY(outcome.finished);
            const auto error = outcome.errorAs<AppError>();
            QVERIFY2(error, "not an AppError");
            QCOMPARE(error->message(), expected);
            QVERIFY(!store->isAuthenticating());
        }
        QVERIFY2(clock.elapsed() < 60000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(m_transport->peakBodyBytes() <= cap + HttpTransport::transferChunkBytes,
                 qPrintable(QString::number(m_transport->peakBodyBytes())));
        QVERIFY(m_responder->waitForClosed(0));
        QCOMPARE(m_responder->requestCount(), 1);
        QCOMPARE(m_transport->activeCount(), 0);
    }

    // A reply of exactly the cap is read.
    void replyOfTheCapFits()
    {
        std::unique_ptr<CommunityStore> store(makeStore(responderConfiguration()));
        QByteArray body = catalogOf(QStringLiteral("a1"));
        body.insert(1, QByteArray(smallCap - body.size(), ' '));
        QCOMPARE(body.size(), smallCap);
        store->setRequestLimits({CommunityStore::requestDeadlineSeconds, smallCap});
        m_responder->enqueue(Response::json(200, body));
        QVERIFY(AsyncTest::settle(store->loadCatalog()).finished);
        QCOMPARE(store->errorMessage(), std::nullopt);
        QCOMPARE(store->assets().size(), 1);
    }

    // The cap leaves a wide margin over real replies: even a whole catalog of
    // 10,000 assets with full-length texts in one reply (a page holds 200)
    // is read, at under half the cap.
    void tenThousandAssetsInOneReplyFit()
    {
        std::unique_ptr<CommunityStore> store(makeStore(responderConfiguration()));
        const QString description = QString(600, QLatin1Char('d'));
        QByteArray body = "[";
        for (int i = 0; i < CommunityStore::maximumCatalogRows; ++i) {
            const QString id = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            QByteArray row = assetRow(id);
            row.replace(R"("description":null,"artifact_type")",
                        R"("description":")" + description.toUtf8() + R"(","artifact_type")");
            row.replace(R"("tags":[])", R"("tags":["inbox","triage","morning"])");
            row.replace(R"("metadata":null)", R"("metadata":{"files":[{"path":"manifest.json","size":900},)"
                                               R"({"path":"flows.jsonl","size":4100},{"path":"README.md","size":700}]})");
            body += (i ? "," : "") + row;
        }
        body += "]";
        QVERIFY2(body.size() < CommunityStore::maxReplyBytes / 2, qPrintable(QString::number(body.size())));
        m_responder->enqueue(Response::json(200, body));
        QVERIFY(AsyncTest::settle(store->loadCatalog(), 120000).finished);
        QCOMPARE(store->errorMessage(), std::nullopt);
        QCOMPARE(store->assets().size(), CommunityStore::maximumCatalogRows);
    }

    // A reply that trickles in a byte at a time ends at the call's deadline,
    // although the wait for the next data never runs out.
    void trickleEndsAtTheDeadline_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("catalog") << "catalog";
        QTest::newRow("sign-in") << "sign-in";
    }

    void trickleEndsAtTheDeadline()
    {
        QFETCH(QString, call);
        std::unique_ptr<CommunityStore> store(makeStore(responderConfiguration()));
        store->setRequestLimits({1.0, CommunityStore::maxReplyBytes});
        QList<Part> trickle;
        for (int i = 0; i < 100; ++i)
            trickle.append({100, QByteArray(" ")});
        m_responder->enqueue(Response::stream(200, trickle));
        QElapsedTimer clock;
        clock.start();
        if (call == u"catalog") {
            QVERIFY(AsyncTest::settle(store->loadCatalog()).finished);
            QCOMPARE(store->errorMessage(), std::optional<QString>(QStringLiteral("The request timed out.")));
        } else {
            const auto outcome = AsyncTest::settle(
                store->signIn(QStringLiteral("a@example.org"), QStringLiteral("Password-123"), std::nullopt));
            QVERIFY(outcome.finished);
            const auto error = outcome.errorAs<TransportError>();
            QVERIFY2(error, "not a transport error");
            QCOMPARE(error->description(), QStringLiteral("The request timed out."));
        }
        QVERIFY2(clock.elapsed() < 9000, qPrintable(QString::number(clock.elapsed()))); // before the trickle would have ended
        QVERIFY(m_responder->waitForClosed(0));
    }

    // Every call of the store is held to its deadline and cap by default.
    void everyRequestCarriesTheLimits()
    {
        std::unique_ptr<CommunityStore> store(makeStore(responderConfiguration()));
        const HttpRequest request = store->restRequest(QStringLiteral("/rest/v1/community_artifacts"), {}, false);
        QCOMPARE(request.totalSeconds, CommunityStore::requestDeadlineSeconds);
        QCOMPARE(request.maxBodyBytes, std::optional<qint64>(CommunityStore::maxReplyBytes));
        QCOMPARE(store->authRequest(QStringLiteral("/auth/v1/signup"), JSONValue::Object{}).totalSeconds,
                 CommunityStore::requestDeadlineSeconds);
    }

    // A refresh while a load runs takes over: the slow load is abandoned at
    // once, its connection closed, and its late answer, success or failure,
    // lands nowhere.
    void refreshTakesOverFromASlowLoad_data()
    {
        QTest::addColumn<Response>("late");
        QTest::newRow("late success") << Response::json(200, catalogOf(QStringLiteral("old")));
        QTest::newRow("late failure") << Response::json(503, R"({"message":"busy"})");
    }

    void refreshTakesOverFromASlowLoad()
    {
        QFETCH(Response, late);
        CommunityHubEnvironment environment(nullptr, nullptr);
        auto view = std::make_unique<CommunityView>(hubServices([this] { return responderConfiguration(); }),
                                                    &environment);
        m_responder->setHolding(true);
        int served = 0;
        m_responder->setHandler([&](const HttpResponder::Request &) {
            return ++served == 1 ? late : Response::json(200, catalogOf(QStringLiteral("new")));
        });
        view->resize(1000, 700);
        view->show();
        QVERIFY(m_responder->waitForRequests(1));
        QVERIFY(view->store()->isLoading());
        QVERIFY(view->refreshButton()->isEnabled());
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QCOMPARE(m_transport->activeCount(), 1);
        QVERIFY(m_responder->waitForRequests(2));
        QVERIFY(m_responder->waitForClosed(0));
        QVERIFY(m_responder->release(1));
        QTRY_VERIFY(!view->store()->isLoading());
        QCOMPARE(view->store()->assets().size(), 1);
        QCOMPARE(view->store()->assets().first().id, QStringLiteral("new"));

        QCOMPARE(m_transport->activeCount(), 0);
        QCOMPARE(view->store()->assets().first().id, QStringLiteral("new"));
        QCOMPARE(view->store()->errorMessage(), std::nullopt);
        QVERIFY(!view->store()->isLoading());
        QVERIFY(!view->errorRow()->isVisible());
    }

    // Against a service that sends an endless body slowly, each load that a
    // newer refresh replaces ends at once, and leaving the hub ends the last:
    // never more than one connection open, never more held than one reply's cap.
    void givenUpLoadsEndAtOnce()
    {
        CommunityHubEnvironment environment(nullptr, nullptr);
        auto view = std::make_unique<CommunityView>(hubServices([this] { return responderConfiguration(); }),
                                                    &environment);
        m_responder->setHandler(
            [](const HttpResponder::Request &) { return Response::slowEndless(QByteArray(16 * 1024, ' '), 5); });
        view->resize(1000, 700);
        view->show();
        QVERIFY(m_responder->waitForRequests(1));
        const qint64 oneCap = CommunityStore::maxReplyBytes + HttpTransport::transferChunkBytes;
        constexpr int loads = 25;
        for (int i = 0; i < loads; ++i) {
            // Some of the body has arrived before the next click.
            const qint64 written = m_responder->endlessBytesWritten();
            QTRY_VERIFY(m_responder->endlessBytesWritten() >= written + 64 * 1024);
            QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
            QCOMPARE(m_transport->activeCount(), 1);
            QVERIFY(m_transport->bodyBytesHeld() <= oneCap);
            QVERIFY(m_responder->waitForRequests(i + 2));
            QTRY_COMPARE(m_responder->openConnections(), 1);
        }
        QCOMPARE(m_responder->requestCount(), loads + 1);
        QVERIFY(view->store()->isLoading());
        QCOMPARE(view->store()->errorMessage(), std::nullopt); // a load given up is no failure

        QPointer<CommunityStore> store = view->store();
        view.reset();
        QCOMPARE(m_transport->activeCount(), 0);
        QCOMPARE(m_transport->bodyBytesHeld(), 0);
        QTRY_COMPARE(m_responder->openConnections(), 0);
        QTRY_VERIFY(!store); // the store went with the hub
    }

    // The hub can be left while a call runs: the call ends with it, its answer lands nowhere.
    void leavingTheHubWhileACallRuns()
    {
        CommunityHubEnvironment environment(nullptr, nullptr);
        auto view = std::make_unique<CommunityView>(hubServices([this] { return responderConfiguration(); }),
                                                    &environment);
        m_responder->setHolding(true);
        m_responder->setHandler(
            [](const HttpResponder::Request &) { return Response::json(200, catalogOf(QStringLiteral("late"))); });
        view->show();
        QVERIFY(m_responder->waitForRequests(1));
        QPointer<CommunityStore> store = view->store();
        view.reset();
        QCOMPARE(m_transport->activeCount(), 0);
        QVERIFY(m_responder->waitForClosed(0));
        QTRY_VERIFY(!store); // the store went with the hub
    }

    // A failure before the service ever answered is a failed load, one after
    // it a failed refresh; either is one sentence ending in a full stop,
    // whatever the failure's own text ends with.
    void catalogFailureWording_data()
    {
        QTest::addColumn<bool>("answeredBefore");
        QTest::addColumn<bool>("refused"); // nothing listens at the address
        QTest::addColumn<Response>("failure");
        QTest::addColumn<QString>("ending"); // what follows the prefix
        const struct
        {
            const char *name;
            Response failure;
            const char *ending;
        } rows[] = {
            {"connection closed", Response::closeWithoutResponse(), "Connection closed."},
            {"service error", Response::json(500, R"({"message":"Catalog is down"})"),
             "Community request failed (HTTP 500): Catalog is down."},
            {"service error with its full stop", Response::json(503, R"({"message":"Back soon."})"),
             "Community request failed (HTTP 503): Back soon."},
            {"service error without a message", Response::empty(500), "Community request failed (HTTP 500)."},
        };
        for (const bool answered : {false, true}) {
            for (const auto &row : rows)
                QTest::addRow("%s, %s", answered ? "refresh" : "first load", row.name)
                    << answered << false << row.failure << QString::fromUtf8(row.ending);
        }
        QTest::newRow("first load, connection refused") << false << true << Response() << "Connection refused.";
    }

    void catalogFailureWording()
    {
        QFETCH(bool, answeredBefore);
        QFETCH(bool, refused);
        QFETCH(Response, failure);
        QFETCH(QString, ending);
        CommunityBackendConfiguration configuration = responderConfiguration();
        if (refused) {
            HttpResponder gone;
            QVERIFY(gone.listen());
            configuration.baseURL = gone.baseUrl();
            gone.stop();
        }
        if (answeredBefore)
            m_responder->enqueue(Response::json(200, catalogOf(QStringLiteral("kept"))));
        m_responder->enqueue(failure);

        CommunityHubEnvironment environment(nullptr, nullptr);
        CommunityView view(hubServices([configuration] { return configuration; }), &environment);
        view.resize(1000, 700);
        view.show();
        if (answeredBefore) {
            QTRY_VERIFY(view.store()->hasLoadedCatalog() && !view.store()->isLoading());
            QCOMPARE(view.statusLabel()->text(), CommunityView::connectedText);
            QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
        }
        QTRY_VERIFY(view.store()->errorMessage() && !view.store()->isLoading());
        const QString expected = (answeredBefore ? CommunityView::errorPrefix : CommunityView::loadErrorPrefix) + ending;
        QCOMPARE(view.errorBanner()->message(), expected);
        QCOMPARE(view.statusLabel()->text(), CommunityView::attentionText);
        QCOMPARE(view.statusColor(), AppTheme::systemOrange());
        if (answeredBefore) {
            QCOMPARE(view.catalog()->content(), CommunityCatalogContent::grid); // the catalog had stays
            return;
        }
        // Nothing to show but the failure, in the same words.
        QCOMPARE(view.catalog()->content(), CommunityCatalogContent::failed);
        QCOMPARE(view.catalog()->emptyState()->descriptionLabel()->text(), expected);
        if (refused)
            QVERIFY(Screenshots::saveSettled(&view, QStringLiteral("community-hub-first-load-refused")));
    }

    // Where the address comes from and which are accepted: only an unset one
    // means the built-in service; this computer may use plain http.
    void serviceAddress_data()
    {
        QTest::addColumn<QString>("environment"); // "-": unset
        QTest::addColumn<QString>("setting");     // "-": unset
        QTest::addColumn<QString>("base");        // "" when refused
        QTest::addColumn<QString>("error");       // a part of the error; "" when accepted
        const QString fromEnvironment = QStringLiteral("(VANTREL_COMMUNITY_URL) is not accepted: ");
        const QString fromSetting = QStringLiteral("(the setting \"communityServiceURL\") is not accepted: ");
        QTest::newRow("neither: built in") << "-" << "-" << CommunityBackendConfiguration::defaultBaseURL << "";
        QTest::newRow("empty setting: built in") << "-" << "  " << CommunityBackendConfiguration::defaultBaseURL << "";
        QTest::newRow("setting") << "-" << "https://community.example.org" << "https://community.example.org" << "";
        QTest::newRow("setting with a slash") << "-" << "https://community.example.org/" << "https://community.example.org"
                                              << "";
        QTest::newRow("environment wins") << "https://env.example.org:8443" << "https://community.example.org"
                                          << "https://env.example.org:8443" << "";
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:54321" << "-" << "http://127.0.0.1:54321" << "";
        QTest::newRow("localhost") << "http://localhost:54321" << "-" << "http://localhost:54321" << "";
        QTest::newRow("[::1]") << "http://[::1]:54321" << "-" << "http://[::1]:54321" << "";
        QTest::newRow("localhost, no port") << "-" << "http://localhost" << "http://localhost" << "";
        QTest::newRow("a path, from the environment")
            << "https://my.example.org/api" << "https://community.example.org" << ""
            << "\"https://my.example.org/api\" " + fromEnvironment + "it must be a scheme and a host";
        QTest::newRow("a path, from the setting") << "-" << "https://my.example.org/api" << ""
                                                   << "\"https://my.example.org/api\" " + fromSetting;
        QTest::newRow("plain http elsewhere") << "http://example.org" << "-" << ""
                                              << fromEnvironment + "plain http is accepted only for this computer";
        QTest::newRow("another scheme") << "-" << "ftp://127.0.0.1" << "" << fromSetting + "it must start with https://.";
        QTest::newRow("a user name") << "https://me:secret@example.org" << "-" << ""
                                     << "\"https://example.org\" " + fromEnvironment
                                            + "it must not hold a user name or password.";
        QTest::newRow("a query") << "https://example.org?x=1" << "-" << "" << fromEnvironment + "it must be a scheme";
        QTest::newRow("no address") << "not a url" << "-" << "" << fromEnvironment + "it is not a valid web address.";
    }

    void serviceAddress()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(QString, base);
        QFETCH(QString, error);
        QTemporaryDir folder;
        QSettings settings(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        if (setting != u"-")
            settings.setValue(CommunityBackendConfiguration::baseURLKey, setting);
        std::optional<ScopedVariable> variable;
        if (environment != u"-")
            variable.emplace(CommunityBackendConfiguration::baseURLEnvironment, environment.toUtf8());
        const CommunityBackendConfiguration config = CommunityBackendConfiguration::fromSettings(&settings);
        QCOMPARE(QString::fromLatin1(config.baseText()), base);
        if (error.isEmpty()) {
            QCOMPARE(config.addressError, std::nullopt);
        } else {
            QVERIFY(config.addressError);
            QVERIFY2(config.addressError->contains(error), qPrintable(*config.addressError));
            QVERIFY(config.addressError->startsWith(QStringLiteral("The community service address \"")));
            QVERIFY(!config.addressError->contains(QStringLiteral("secret")));
        }
    }

    // An address with a user name and password is refused, and no text of
    // the hub shows any of them, whether the address parses or not.
    void addressesNeverShowTheirPassword_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown"); // the address as the error quotes it
        const struct
        {
            const char *name;
            const char *address;
            const char *password;
            const char *shown;
        } rows[] = {
            {"plain", "https://mallory:hunter2@example.org", "hunter2", "https://example.org"},
            {"space", "https://mallory:sec ret@example.org", "sec ret", "https://example.org"},
            {"hash", "https://mallory:se#cret@example.org", "se#cret", "https://example.org"},
            {"percent", "https://mallory:se%cret@example.org", "se%cret", "https://example.org"},
            {"escape that parses", "https://mallory:se%41cret@example.org", "se%41cret", "https://example.org"},
            {"at", "https://mallory:se@cret@example.org", "se@cret", "https://example.org"},
            {"slash", "https://mallory:se/cret@example.org", "se/cret", "https://example.org"},
            {"digits and slash, parses as a port and a path", "https://mallory:12/34@example.org", "12/34",
             "https://example.org"},
            {"digits and hash, parses as a port and a fragment", "https://mallory:12#34@example.org", "12#34",
             "https://example.org"},
            {"all of them", "https://mallory:a b#c%d@e/f@example.org:8443", "a b#c%d@e/f", "https://example.org:8443"},
            {"with a path", "https://mallory:s3cret@example.org/api", "s3cret", "https://example.org/api"},
            {"no slashes", "https:mallory:s3cret@example.org", "s3cret", "example.org"},
            {"no scheme", "mallory:s3cret@example.org", "s3cret", "example.org"},
            {"no host", "https://mallory:s3cret@", "s3cret", "https://"},
            // Without a scheme right before it, a "//" may be inside the
            // password: the cut then starts at the beginning.
            {"no scheme, slashes in the password", "mallory:Zq7//x9k@host.example", "Zq7//x9k", "host.example"},
            {"one slash after the scheme", "https:/mallory:Zq7//x9k@host.example", "Zq7//x9k", "host.example"},
            {"slashes in the password", "https://mallory:Zq7//x9k@host.example", "Zq7//x9k", "https://host.example"},
            {"no scheme, slashes first", "//mallory:Zq7@host.example", "Zq7", "host.example"},
        };
        for (const char *source : {"environment", "setting"}) {
            for (const auto &row : rows)
                QTest::addRow("%s, %s", source, row.name)
                    << source << row.address << row.password << QString::fromUtf8(row.shown);
        }
    }

    void addressesNeverShowTheirPassword()
    {
        QFETCH(QString, source);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        const CommunityBackendConfiguration config = configurationWith(source, address);
        QVERIFY(config.addressError);
        QVERIFY2(config.addressError->startsWith(QStringLiteral("The community service address \"") + shown + u'"'),
                 qPrintable(*config.addressError));

        CommunityHubEnvironment environment(nullptr, nullptr);
        CommunityView view(hubServices([config] { return config; }), &environment);
        view.resize(1000, 700);
        view.show();
        QTRY_VERIFY(view.errorRow()->isVisible());
        const QStringList texts = {*config.addressError, view.errorBanner()->message(), view.statusLabel()->toolTip(),
                                   view.store()->errorMessage().value_or(QString()),
                                   view.catalog()->emptyState()->descriptionLabel()->text()};
        for (const QString &text : texts) {
            QVERIFY2(!text.contains(password), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("mallory")), qPrintable(text));
            // Nor any longer piece of it.
            for (const QString &piece : password.split(u'/', Qt::SkipEmptyParts)) {
                if (piece.size() >= 3)
                    QVERIFY2(!text.contains(piece), qPrintable(text));
            }
        }
        QCOMPARE(view.errorBanner()->message(), *config.addressError);
        QCOMPARE(m_responder->requestCount(), 0);
    }

    // An address that is not acceptable is the hub's error, in its status
    // line and banner; nothing is sent, to it or to the built-in service, not
    // even a sign-in, and the saved session is not read.
    void unacceptableAddressSendsNothing_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("environment") << "environment";
        QTest::newRow("setting") << "setting";
    }

    void unacceptableAddressSendsNothing()
    {
        QFETCH(QString, source);
        // An address of the responder with a path: had it been used or replaced, the responder would hear of it.
        const QString address = m_responder->baseUrl().toString() + QStringLiteral("/api");
        const CommunityBackendConfiguration config = configurationWith(source, address);
        QVERIFY(config.addressError);
        const QString expected = QStringLiteral("The community service address \"%1\" (%2) is not accepted: it must be "
                                                "a scheme and a host (and a port) only, without a path, query or "
                                                "fragment. Nothing was sent to it.")
                                     .arg(address, source == u"environment"
                                                       ? QStringLiteral("VANTREL_COMMUNITY_URL")
                                                       : QStringLiteral("the setting \"communityServiceURL\""));
        QCOMPARE(*config.addressError, expected);

        CommunityHubEnvironment environment(nullptr, nullptr);
        CommunityView view(hubServices([config] { return config; }), &environment);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.store()->errorMessage(), std::optional<QString>(expected));
        QVERIFY(view.errorRow()->isVisible());
        QCOMPARE(view.errorBanner()->message(), expected);
        QCOMPARE(view.statusLabel()->text(), CommunityView::attentionText);
        QCOMPARE(view.statusLabel()->toolTip(), expected);
        QVERIFY(Screenshots::saveSettled(&view, QStringLiteral("community-address-not-accepted-") + source));

        // Every call fails with the same error before anything leaves.
        const auto signIn = AsyncTest::settle(
            view.store()->signIn(QStringLiteral("a@example.org"), QStringLiteral("Password-123"), std::nullopt));
        QVERIFY(signIn.finished);
        QCOMPARE(signIn.errorAs<AppError>().value_or(AppError(QString())).message(), expected);
        QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
        QTRY_VERIFY(!view.store()->isLoading());
        QCOMPARE(view.errorBanner()->message(), expected);
        QCOMPARE(m_transport->activeCount(), 0);
        QCOMPARE(m_responder->requestCount(), 0);
        QCOMPARE(m_sessionReads, 0);
    }
};

QTEST_MAIN(CommunityServiceBoundsTest)
#include "tst_CommunityServiceBounds.moc"
