#include "runtime/TunnelManager.h"

#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"

#include "support/AsyncTest.h"
#include "support/StandInBackend.h"
#include "support/TunnelClientPeer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The request log holds method and path in one string, whereas scripted faults take them apart,
// hence both forms.
const QString startLine = QStringLiteral("POST /tunnel/mcp/start");
const QString stopLine = QStringLiteral("POST /tunnel/mcp/stop");
const QString startPath = QStringLiteral("/tunnel/mcp/start");
const QString stopPath = QStringLiteral("/tunnel/mcp/stop");

QString sha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

class TunnelManagerTest : public QObject
{
    Q_OBJECT

private:
    // Started once for the whole run. Its list of handled calls carries over from test to test,
    // which is why the ordering tests first take a count.
    StandInBackend backend;
    std::shared_ptr<InMemorySecretStore> keyring;
    // Kept for the whole run, so the settings file in it outlives a single test; init resets the
    // vault each time.
    QTemporaryDir vaultDir;
    std::unique_ptr<QTemporaryDir> tmp; // the process's temporary folder during a test
    QByteArray savedTmp;
    // Holds every client a test made, so that cleanup can still check for live processes when a
    // failed check has ended the test early.
    QList<std::shared_ptr<TunnelClientPeer>> peers;

    // These read the manager's own fields. A null stop task means that no stop request was ever
    // queued, which an empty request log could not prove, as a request might still be on its way.
    static std::shared_ptr<TunnelTaskHandle> &stopTask(TunnelManager &tunnel) { return tunnel.m_stopTask; }
    static int passes(const TunnelManager &tunnel) { return tunnel.m_readinessPasses; }
    static QString workDirectory(const TunnelManager &tunnel) { return tunnel.m_workDirectory; }

    APIClient client() const { return APIClient(backend.base(), backend.token()); }

    std::shared_ptr<TunnelClientPeer> peer(const QJsonObject &scenario = {})
    {
        auto made = std::make_shared<TunnelClientPeer>(scenario);
        peers << made;
        return made;
    }

    // A manager that polls quickly and kills soon.
    static std::unique_ptr<TunnelManager> manager()
    {
        auto tunnel = std::make_unique<TunnelManager>();
        // The tests depend on these numbers: the wait for three more readiness passes needs a
        // short interval, and the kill test measures its time against the 400 ms grace period.
        tunnel->setPollInterval(std::chrono::milliseconds(20));
        tunnel->setKillGrace(std::chrono::milliseconds(400));
        return tunnel;
    }

    // The defaults form a complete valid set of inputs, so a test spells out only what it varies.
    // The returned task works on the manager by reference, so the manager must outlive it.
    QCoro::Task<> start(TunnelManager &tunnel, const QString &executable, const QString &tunnelID = QStringLiteral("tun-1"),
                        const QString &organizationID = {}, const QString &key = QStringLiteral("rk-secret"))
    {
        return tunnel.start(client(), executable, tunnelID, organizationID, key);
    }

    // Runs the event loop until the task ends or 15 seconds have passed. The task is moved in, so
    // a caller that kept it in a variable must give it up.
    bool settled(QCoro::Task<> task) { return AsyncTest::settle(std::move(task), 15000).finished; }

    QStringList workFolders() const
    {
        // Looks in this test's own temporary folder, so folders left by other runs or programs
        // cannot disturb the result.
        return QDir(tmp->path()).entryList({QStringLiteral("rag-tunnel-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // No value means there is no entry. A read that throws gives a marker text instead, so a check
    // for "nothing stored" cannot pass just because the vault failed.
    std::optional<QString> storedKey() const
    {
        try {
            return KeychainVault::get(TunnelManager::keyEntry);
        } catch (...) {
            return QStringLiteral("<unreadable>");
        }
    }

    // The start and stop requests in the order the backend finished handling
    // them, scripted delays included (its request log has them as they arrive).
    QStringList handled()
    {
        QStringList calls;
        // This question is itself a request to the backend and lands in the request log, so tests
        // compare the log first and call this afterwards.
        for (const QJsonValue &call : backend.call(QStringLiteral("GET"), QStringLiteral("/tunnel/mcp/calls"))
                                          .value(QStringLiteral("calls"))
                                          .toArray())
            calls << call.toString();
        return calls;
    }

    // How many requests were handled before a test's own; the request log is
    // cleared of the look-up.
    qsizetype handledSoFar()
    {
        const qsizetype count = handled().size();
        // QVERIFY contains a plain return, which does not compile in a function with a result; the
        // lambda gives it a void function to return from. A failure is still recorded, but the
        // count is returned all the same.
        [&] { QVERIFY(backend.clearRequests()); }();
        return count;
    }

    // Takes any JSON value, not just an object, so that replies of the wrong shape can be scripted
    // too.
    static QJsonObject reply(const QJsonValue &value)
    {
        return StandInBackend::replyFault(QStringLiteral("POST"), startPath, value, 1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(backend.start(), qPrintable(backend.errorString()));
        savedTmp = qgetenv("TMPDIR");
    }

    void init()
    {
        // A new store for each test also means that its counts of Add and Update calls start at
        // zero.
        keyring = std::make_shared<InMemorySecretStore>();
        KeychainVault::setStore(keyring);
        const QString markers = vaultDir.filePath(QStringLiteral("vault.ini"));
        // The path is captured by value because the factory is called long after this function has
        // returned.
        KeychainVault::setSettingsFactory(
            [markers] { return std::make_unique<QSettings>(markers, QSettings::IniFormat); });
        KeychainVault::resetForTesting();
        QVERIFY(backend.clearFaults());
        QVERIFY(backend.clearRequests());
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        qputenv("TMPDIR", tmp->path().toUtf8()); // work folders land here
    }

    void cleanup()
    {
        // Survivors are killed when `ran` goes, after the check below has failed.
        const QList<std::shared_ptr<TunnelClientPeer>> ran = std::exchange(peers, {});
        // A null value means the variable was not set at all. It is then removed, since an empty
        // TMPDIR is not the same as none.
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
        // The folder goes only after TMPDIR has stopped naming it.
        tmp.reset();
        KeychainVault::resetForTesting();
        KeychainVault::setStore(nullptr);
        KeychainVault::setSettingsFactory(nullptr);
        // No stand-in client outlives its test.
        for (const auto &made : ran) {
            // A client that was never launched has no process to look for. The others get up to
            // five seconds, because a stop returns before the client has ended.
            if (made->hasRun())
                QTRY_VERIFY_WITH_TIMEOUT(!TunnelClientPeer::alive(made->pid()), 5000);
        }
    }

    void cleanupTestCase() { backend.stop(); }

    // ---- the pure parts ----------------------------------------------------

    void readinessAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("probed"); // empty: never contacted

        QTest::newRow("plain") << "http://127.0.0.1:4321" << "http://127.0.0.1:4321/readyz";
        QTest::newRow("trimmed") << " \n http://127.0.0.1:4321/\n" << "http://127.0.0.1:4321/readyz";
        QTest::newRow("with a path") << "http://127.0.0.1:4321/health" << "http://127.0.0.1:4321/health/readyz";
        QTest::newRow("no port") << "http://127.0.0.1" << "http://127.0.0.1/readyz";
        QTest::newRow("https") << "https://127.0.0.1:4321" << "";
        // URL schemes are equal in either case, yet this is refused: the address is held to one
        // exact spelling.
        QTest::newRow("scheme in capitals") << "HTTP://127.0.0.1:4321" << "";
        QTest::newRow("localhost") << "http://localhost:4321" << "";
        QTest::newRow("short loopback form") << "http://127.1:4321" << "";
        QTest::newRow("another host") << "http://127.0.0.2:4321" << "";
        QTest::newRow("IPv6 loopback") << "http://[::1]:4321" << "";
        QTest::newRow("user part") << "http://user:pw@127.0.0.1:4321" << "";
        // Everything before the @ is a user name here, so the host is example.com although the
        // text starts like the accepted address.
        QTest::newRow("host after a user part") << "http://127.0.0.1@example.com" << "";
        QTest::newRow("port not a number") << "http://127.0.0.1:http" << "";
        QTest::newRow("no scheme") << "127.0.0.1:4321" << "";
        QTest::newRow("empty") << "" << "";
    }

    void readinessAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, probed);
        const std::optional<QByteArray> url = TunnelManager::readinessURL(text);
        // An absent address and an empty one compare as equal here; the empty column stands for
        // both.
        QCOMPARE(url.value_or(QByteArray()), probed.toUtf8());
    }

    // ---- refused starts -------------------------------------------------------

    void refusedInputs_data()
    {
        // The client's paths are known only once the test has created it, so the rows use @ names
        // that the test replaces.
        QTest::addColumn<QString>("executable"); // "@launcher" names the stand-in's launcher
        QTest::addColumn<QString>("tunnelID");
        QTest::addColumn<QString>("key");

        QTest::newRow("blank tunnel ID") << "@launcher" << " \t\n" << "rk";
        QTest::newRow("blank key") << "@launcher" << "tun" << "  \n";
        QTest::newRow("no executable") << "  " << "tun" << "rk";
        QTest::newRow("missing file") << "/nonexistent/tunnel-client" << "tun" << "rk";
        QTest::newRow("a folder") << "@folder" << "tun" << "rk";
        // The scenario file exists and can be read but has no execute permission, so an existence
        // check would not be enough.
        QTest::newRow("not executable") << "@scenario" << "tun" << "rk";
    }

    void refusedInputs()
    {
        QFETCH(QString, executable);
        QFETCH(QString, tunnelID);
        QFETCH(QString, key);
        const auto client = peer();
        executable.replace(QStringLiteral("@launcher"), client->launcherPath());
        executable.replace(QStringLiteral("@folder"), client->folder());
        executable.replace(QStringLiteral("@scenario"), client->scenarioPath());
        auto tunnel = manager();
        // The spy would also catch a manager that turned active for a moment and then gave up,
        // which the check of the final state would miss.
        QSignalSpy active(tunnel.get(), &TunnelManager::activeChanged);

        QVERIFY(settled(start(*tunnel, executable, tunnelID, {}, key)));
        QCOMPARE(tunnel->status(), TunnelManager::invalidInputText);
        QVERIFY(!tunnel->active());
        QCOMPARE(active.count(), 0);
        // Adding and updating are counted separately because saving a key can take either way.
        // Both must be zero: bad input is refused before the key is written.
        QCOMPARE(keyring->calls(InMemorySecretStore::Operation::Add), 0);
        QCOMPARE(keyring->calls(InMemorySecretStore::Operation::Update), 0);
        QCOMPARE(storedKey(), std::nullopt);
        QVERIFY(!stopTask(*tunnel)); // not even a stop request is due
        QVERIFY(backend.requestLines().isEmpty());
        QVERIFY(!client->hasRun());
    }

    void refusedByTheVault()
    {
        const auto client = peer();
        // The inputs are fine here and the lookup in the keyring is what fails. The user must get
        // a message other than the one for bad input, and the start must end before anything
        // reaches the backend or a client is launched.
        keyring->setFailure(InMemorySecretStore::Operation::Find, SecretStore::KeyringUnavailable);
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QVERIFY(tunnel->status() != TunnelManager::invalidInputText);
        QVERIFY(!tunnel->status().isEmpty());
        QVERIFY(!tunnel->active());
        QVERIFY(backend.requestLines().isEmpty());
        QVERIFY(!client->hasRun());
    }

    // ---- a run --------------------------------------------------------------------

    void commandLineAndEnvironment_data()
    {
        QTest::addColumn<QString>("organization");
        QTest::addColumn<bool>("tildePath");
        QTest::newRow("no organization") << QString() << false;
        // An organization of white space counts as none, so the option must be left out and not
        // passed with an empty value.
        QTest::newRow("blank organization") << QStringLiteral(" \n ") << false;
        QTest::newRow("organization") << QStringLiteral("  org-7 ") << false;
        QTest::newRow("path under ~ with spaces") << QString() << true;
    }

    void commandLineAndEnvironment()
    {
        QFETCH(QString, organization);
        QFETCH(bool, tildePath);
        const auto client = peer();
        const QString serverURL = backend.base().toString() + QStringLiteral("/mcp");
        // A known address and token in the start reply let the test work out the client's
        // arguments and secrets exactly.
        QVERIFY(backend.setFaults({reply(QJsonObject{{"url", serverURL}, {"token", "mcp-token-1"}})}));

        // Variables the client must not see, beside the ones it keeps.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("http_proxy", "http://proxy.invalid:3128");
        qputenv("HTTPS_PROXY", "http://proxy.invalid:3128");
        qputenv("PYTHONPATH", "/nowhere");
        qputenv("VANTREL_PRIVATE_PROBE", "x");
        qputenv("SSL_CERT_DIR", "/etc/ssl/certs");
        qunsetenv("SSL_CERT_FILE");
        QString executable = client->launcherPath();
        if (tildePath) {
            // With HOME set to the client's folder, "~/tunnel-client" names the launcher. The
            // padding around it must be trimmed first, or the path would not begin with the tilde.
            qputenv("HOME", client->folder().toUtf8());
            executable = QStringLiteral("  ~/tunnel-client \n");
        }
        // The guard also runs when a failed check leaves the function early, so a changed HOME or
        // proxy setting cannot reach later tests.
        auto restore = qScopeGuard([savedHome] {
            qputenv("HOME", savedHome);
            for (const char *name : {"http_proxy", "HTTPS_PROXY", "PYTHONPATH", "VANTREL_PRIVATE_PROBE", "SSL_CERT_DIR"})
                qunsetenv(name);
        });

        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, executable, QStringLiteral(" tun-1\n"), organization, QStringLiteral(" rk-secret \n"))));
        QVERIFY(tunnel->active());
        QCOMPARE(tunnel->status(), TunnelManager::waitingText);
        // The start is over once the client is launched, but the client needs a moment to write
        // down its arguments and environment.
        QTRY_VERIFY_WITH_TIMEOUT(client->hasRun(), 10000);
        const QString work = workDirectory(*tunnel);
        QCOMPARE(QFileInfo(work).dir(), QDir(tmp->path()));
        QVERIFY(QFileInfo(work).fileName().startsWith(QLatin1String("rag-tunnel-")));
        // "rag-tunnel-" has 11 characters, and what follows must be an upper-case UUID. Comparing
        // the text with its own upper-case form checks the letters, parsing it checks the shape.
        const QString uuid = QFileInfo(work).fileName().mid(11);
        QCOMPARE(uuid, uuid.toUpper());
        QVERIFY(!QUuid::fromString(uuid).isNull());

        // The order is compared too. Both secrets appear only as env: references, so the process
        // list does not show them. Port 0 lets the system choose a free port, which is why the
        // client has to report its address through the health-url file.
        QStringList expected = {
            "run", "--control-plane.tunnel-id", "tun-1", "--control-plane.api-key", "env:RAG_TUNNEL_RUNTIME_KEY",
            "--mcp.server-url", serverURL, "--mcp.extra-headers", "Authorization: env:RAG_TUNNEL_MCP_AUTH",
            "--health.listen-addr", "127.0.0.1:0", "--health.url-file", work + "/health-url",
        };
        if (!organization.trimmed().isEmpty())
            expected << "--control-plane.organization-id" << "org-7";
        QCOMPARE(client->arguments(), expected);

        // The environment is compared as a whole: the two secrets plus those inheritable variables
        // that are set in this process. One extra name, such as PYTHONPATH or a proxy variable,
        // makes the lists differ.
        QStringList names = {"RAG_TUNNEL_MCP_AUTH", "RAG_TUNNEL_RUNTIME_KEY"};
        for (const QString &name : TunnelManager::inheritedVariables) {
            if (qEnvironmentVariableIsSet(name.toLatin1().constData()))
                names << name;
        }
        names.sort();
        QCOMPARE(client->environmentNames(), names);
        QVERIFY(names.contains("SSL_CERT_DIR"));
        const QJsonObject record = client->record();
        QCOMPARE(record.value("env").toObject().value("HOME").toString(), QString::fromUtf8(qgetenv("HOME")));
        // The secrets arrive trimmed, and the MCP token as a bearer header value.
        const QJsonObject secrets = record.value("secrets").toObject();
        QCOMPARE(secrets.value("RAG_TUNNEL_RUNTIME_KEY").toString(), sha256("rk-secret"));
        QCOMPARE(secrets.value("RAG_TUNNEL_MCP_AUTH").toString(), sha256("Bearer mcp-token-1"));
        // Only the owner may enter the work folder.
        QCOMPARE(record.value("work_mode").toString(), QStringLiteral("0700"));
        QVERIFY(record.value("null_streams").toBool());
        QCOMPARE(storedKey(), QStringLiteral("rk-secret")); // saved trimmed

        tunnel->stop();
        // The folder must be gone when stop returns, even if the client is still exiting; its end
        // is therefore waited for separately.
        QVERIFY(!QFileInfo::exists(work));
        QTRY_VERIFY_WITH_TIMEOUT(client->isGone(), 5000);
    }

    void readiness()
    {
        // The client answers the first probe with 503 and the next with 200, which takes the
        // manager through "not ready" before "ready".
        const auto client = peer({{"readyz", QJsonArray{503, 200}}});
        auto tunnel = manager();
        QStringList statuses;
        connect(tunnel.get(), &TunnelManager::statusChanged, this,
                [&statuses, &tunnel] { statuses << tunnel->status(); });
        QSignalSpy ready(tunnel.get(), &TunnelManager::readyChanged);

        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QTRY_VERIFY_WITH_TIMEOUT(tunnel->ready(), 10000);
        QCOMPARE(tunnel->status(), TunnelManager::readyText);
        // The full list shows each status announced once and in order: starting, then waiting
        // while there is no answer yet, then one change for each of the two replies.
        QCOMPARE(statuses, (QStringList{TunnelManager::startingText, TunnelManager::waitingText,
                                        TunnelManager::notReadyText, TunnelManager::readyText}));
        QCOMPARE(ready.count(), 1);
        // More probes may have come in by now, so only the first two are compared.
        QCOMPARE(client->probes().mid(0, 2), (QStringList{"/readyz", "/readyz"}));
        // The probe carries no credentials.
        QVERIFY(!client->record().value("probe_headers").toArray().contains(QJsonValue("authorization")));
        // Readiness is asked of the client directly; up to here the backend has seen nothing but
        // the start request.
        QCOMPARE(backend.requestLines(), QStringList{startLine});

        // A user stop: "Stopped", not the exit message, though the client exits.
        tunnel->stop();
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
        QVERIFY(!tunnel->ready());
        QTRY_VERIFY_WITH_TIMEOUT(client->isGone(), 5000);
        // Checked again because the client's exit is noticed later and must not replace the text.
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine}), 5000);
    }

    void redirectIsNotReady()
    {
        const auto client = peer({{"readyz", QJsonArray{302}}});
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QTRY_COMPARE_WITH_TIMEOUT(tunnel->status(), TunnelManager::notReadyText, 10000);
        // With a second probe the first reply has certainly been dealt with, so a followed
        // redirect would have shown up as a request for /redirected.
        QTRY_VERIFY_WITH_TIMEOUT(client->probes().size() >= 2, 5000);
        QVERIFY(!client->probes().contains("/redirected"));
        QVERIFY(!tunnel->ready());
        tunnel->stop();
    }

    void healthAddressesNeverProbed_data()
    {
        QTest::addColumn<QString>("written");
        // The addresses differ from an acceptable one only in scheme or host name; {port} stands
        // for the client's port.
        QTest::newRow("https") << "https://127.0.0.1:{port}";
        QTest::newRow("localhost") << "http://localhost:{port}";
    }

    void healthAddressesNeverProbed()
    {
        QFETCH(QString, written);
        const auto client = peer({{"health_url", written}});
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        const QString file = workDirectory(*tunnel) + "/health-url";
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 10000);
        // Counted once the file exists. A pass already under way may have looked before that, so
        // three more are awaited to be sure of two.
        const int seen = passes(*tunnel);
        QTRY_VERIFY_WITH_TIMEOUT(passes(*tunnel) >= seen + 3, 5000); // the file was read at least twice
        QVERIFY(client->probes().isEmpty());
        // The status stays at "waiting" and does not become "not ready": a refused address is
        // treated as if none had been reported yet.
        QCOMPARE(tunnel->status(), TunnelManager::waitingText);
        QVERIFY(!tunnel->ready());
        tunnel->stop();
    }

    void secondStartChangesNothing()
    {
        const auto first = peer();
        const auto second = peer();
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, first->launcherPath())));
        const QString work = workDirectory(*tunnel);
        // Created after the first start, so it counts only what the second one announces.
        QSignalSpy status(tunnel.get(), &TunnelManager::statusChanged);
        QVERIFY(settled(start(*tunnel, second->launcherPath())));
        QCOMPARE(status.count(), 0);
        QCOMPARE(workDirectory(*tunnel), work);
        QTRY_VERIFY_WITH_TIMEOUT(first->hasRun(), 10000);
        QCOMPARE(backend.requestLines(), QStringList{startLine});
        QVERIFY(!second->hasRun());
        tunnel->stop();
    }

    // ---- failures -------------------------------------------------------------------

    void endpointReplies_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        const QString missing = TunnelManager::missingEndpointText;
        // A token of the wrong type counts as a missing one. The address in this row is never
        // contacted, because the client is not launched.
        QTest::newRow("token a number") << reply(QJsonObject{{"url", "http://127.0.0.1:1/mcp"}, {"token", 5}}) << missing;
        QTest::newRow("no url") << reply(QJsonObject{{"token", "t"}}) << missing;
        QTest::newRow("not an object") << reply(QJsonArray{"url", "token"}) << missing;
        // The status is 200, so this row fails on reading the body and not on the HTTP status.
        QJsonObject notJSON{{"method", "POST"}, {"path", startPath}, {"status", 200}, {"plain", true},
                            {"error", "plain text"}, {"times", 1}};
        QTest::newRow("not JSON") << notJSON << missing;
        // For an error status the backend's own message is shown in place of the general text.
        QTest::newRow("error status")
            << StandInBackend::failureFault("POST", startPath, 503, "MCP endpoint unavailable", 1)
            << QStringLiteral("MCP endpoint unavailable");
    }

    void endpointReplies()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        const auto client = peer();
        QVERIFY(backend.setFaults({fault}));
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QCOMPARE(tunnel->status(), message);
        QVERIFY(!tunnel->active());
        QVERIFY(workFolders().isEmpty());
        // A stop request follows even though no client ran, because the backend did receive a
        // start. It is sent in the background, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine}), 5000);
        QVERIFY(!client->hasRun());
    }

    void clientExits_data()
    {
        QTest::addColumn<QJsonObject>("scenario");
        QTest::addColumn<int>("signal"); // 0: the scenario's own exit
        QTest::addColumn<int>("status");
        QTest::newRow("exit 1") << QJsonObject{{"exit", 1}} << 0 << 1;
        // A signal is reported by its number in the same text as an exit code: SIGKILL is 9, so
        // exitText(9) is expected.
        QTest::newRow("killed from outside") << QJsonObject{} << int(SIGKILL) << int(SIGKILL);
    }

    void clientExits()
    {
        QFETCH(QJsonObject, scenario);
        QFETCH(int, signal);
        QFETCH(int, status);
        const auto client = peer(scenario);
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QTRY_VERIFY_WITH_TIMEOUT(client->hasRun(), 10000);
        if (signal != 0) {
            // Waiting for readiness makes sure that the signal hits a running client and not one
            // that is still starting.
            QTRY_VERIFY_WITH_TIMEOUT(tunnel->ready(), 10000);
            ::kill(pid_t(client->pid()), signal);
        }
        QTRY_COMPARE_WITH_TIMEOUT(tunnel->status(), TunnelManager::exitText(status), 10000);
        QVERIFY(!tunnel->active());
        QVERIFY(!tunnel->ready());
        // Nobody called stop here: on noticing the exit the manager itself removes the folder and
        // sends the stop request.
        QVERIFY(workFolders().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine}), 5000);
    }

    void launchFailure()
    {
        const auto client = peer();
        // An executable file the system cannot run: its interpreter is missing.
        const QString broken = client->folder() + "/broken-client";
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/nonexistent/interpreter\n");
        file.close();
        // The file exists and is executable, so it passes the input checks and the backend is
        // asked to start. Only the launch itself fails.
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, broken)));
        // The failure may become known after the start has finished, so the state is awaited and
        // not checked at once.
        QTRY_VERIFY_WITH_TIMEOUT(!tunnel->active(), 10000);
        QVERIFY(!tunnel->status().isEmpty());
        QVERIFY(tunnel->status() != TunnelManager::stoppedText);
        // A program that never ran has no exit status to report. The rest of the wording depends
        // on the system and is left open.
        QVERIFY(!tunnel->status().startsWith(QLatin1String("Tunnel client exited")));
        QVERIFY(workFolders().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine}), 5000);
    }

    void clientIgnoringTerminateIsKilled()
    {
        const auto client = peer({{"ignore_term", true}});
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QTRY_VERIFY_WITH_TIMEOUT(tunnel->ready(), 10000); // its handler is in place
        const qint64 pid = client->pid();
        QElapsedTimer clock;
        clock.start();
        tunnel->stop();
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
        QTRY_VERIFY_WITH_TIMEOUT(!TunnelClientPeer::alive(pid), 5000);
        // The grace period is 400 ms; the 50 ms below it allow for a timer that fires a little
        // early. The clock starts before the stop, so a slow machine can only lengthen the time
        // measured.
        QVERIFY(clock.elapsed() >= 350); // not before the grace period
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
    }

    // The application quits within the grace period: the client is waited
    // for and killed as the manager goes, not left behind.
    void releasedManagerLeavesNoClient()
    {
        const auto client = peer({{"ignore_term", true}});
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, client->launcherPath())));
        QTRY_VERIFY_WITH_TIMEOUT(tunnel->ready(), 10000);
        tunnel->stop();
        QVERIFY(TunnelClientPeer::alive(client->pid())); // it ignored SIGTERM
        tunnel.reset();
        // Checked without waiting: the client must be dead by the time the destructor returns,
        // since no event loop may run after it to finish the job.
        QVERIFY(!TunnelClientPeer::alive(client->pid()));
    }

    // ---- stops and their order ----------------------------------------------------------

    void freshManagerStopSendsNothing()
    {
        // Two stops without any start must change and send nothing, so a caller may stop without
        // asking first whether a run exists.
        TunnelManager tunnel;
        QSignalSpy status(&tunnel, &TunnelManager::statusChanged);
        tunnel.stop();
        tunnel.stop();
        QCOMPARE(tunnel.status(), TunnelManager::stoppedText);
        QVERIFY(!tunnel.active());
        QVERIFY(!tunnel.ready());
        QCOMPARE(status.count(), 0);
        QVERIFY(!stopTask(tunnel));
        QVERIFY(backend.requestLines().isEmpty());
    }

    void stopDuringStartRequest()
    {
        const auto client = peer();
        const qsizetype before = handledSoFar();
        // The delay of 0.6 s holds back the reply, which leaves time to stop between the arrival
        // of the start request and its answer.
        QVERIFY(backend.setFaults({StandInBackend::delayFault("POST", startPath, 0.6, 1)}));
        auto tunnel = manager();
        // The task runs at once up to its first wait and is kept in a variable so that the test
        // can act while it is suspended.
        QCoro::Task<> starting = start(*tunnel, client->launcherPath());
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), QStringList{startLine}, 5000); // under way
        tunnel->stop();
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
        // The reply arrives after the stop. The resumed start must see that its run is over and
        // neither launch the client nor touch the status.
        QVERIFY(settled(std::move(starting)));
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
        QVERIFY(!tunnel->active());
        QVERIFY(workFolders().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine}), 5000);
        // The stop waited for its start: the slow start was handled first.
        QTRY_COMPARE_WITH_TIMEOUT(handled().mid(before), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}),
                                  5000);
        QVERIFY(!client->hasRun());
    }

    void runsReachTheBackendInOrder()
    {
        const auto first = peer();
        const auto second = peer();
        // A slow stop request: the next start must not overtake it.
        const qsizetype before = handledSoFar();
        QVERIFY(backend.setFaults({StandInBackend::delayFault("POST", stopPath, 0.5, 1)}));
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, first->launcherPath())));
        tunnel->stop();
        // This start finishes only after the delayed stop has been handled and its own request
        // answered, so the log can be compared right away.
        QVERIFY(settled(start(*tunnel, second->launcherPath())));
        QVERIFY(tunnel->active());
        QCOMPARE(backend.requestLines(), (QStringList{startLine, stopLine, startLine}));
        tunnel->stop();
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine, startLine, stopLine}),
                                  5000);
        // The request log alone would look the same if the second start had been sent during the
        // delay. The order of completion would then be start, start, stop, so this is the check
        // that proves the waiting.
        QTRY_COMPARE_WITH_TIMEOUT(handled().mid(before), (QStringList{QStringLiteral("start"), QStringLiteral("stop"),
                                                                      QStringLiteral("start"), QStringLiteral("stop")}),
                                  5000);
    }

    void stopWhileWaitingForEarlierStop()
    {
        const auto first = peer();
        const auto second = peer();
        const qsizetype before = handledSoFar();
        QVERIFY(backend.setFaults({StandInBackend::delayFault("POST", stopPath, 0.6, 1)}));
        auto tunnel = manager();
        QVERIFY(settled(start(*tunnel, first->launcherPath())));
        tunnel->stop();
        QCoro::Task<> starting = start(*tunnel, second->launcherPath());
        // The manager counts as active from the moment of the call, before any request of this run
        // is sent, so a stop now has a run to cancel.
        QVERIFY(tunnel->active()); // waiting for the first run's stop request
        tunnel->stop();
        QVERIFY(settled(std::move(starting)));
        QCOMPARE(tunnel->status(), TunnelManager::stoppedText);
        // The second run never sent a start, as it was stopped while still waiting, but its stop
        // request goes out all the same: one start and two stops.
        QTRY_COMPARE_WITH_TIMEOUT(backend.requestLines(), (QStringList{startLine, stopLine, stopLine}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(handled().mid(before),
                                  (QStringList{QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("stop")}),
                                  5000);
        QVERIFY(!second->hasRun());
        QVERIFY(workFolders().isEmpty());
    }
};

// Process handling, timers and network replies need an event loop but no display.
QTEST_GUILESS_MAIN(TunnelManagerTest)
#include "tst_tunnelmanager.moc"
