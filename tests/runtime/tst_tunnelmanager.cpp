#include "runtime/TunnelManager.h"

#include "support/HttpResponder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cerrno>

class TunnelManagerTest : public QObject
{
    Q_OBJECT

private:
    // What a run leaves in the manager; the tunnel's own start fills these in.
    static void pretendRunning(TunnelManager &tunnel, const std::optional<APIClient> &client)
    {
        tunnel.m_client = client;
        tunnel.m_active = true;
        tunnel.m_ready = true;
        tunnel.m_status = QStringLiteral("Tunnel ready");
        tunnel.m_operatorURL = QUrl(QStringLiteral("https://operator.example/t/1"));
    }

    static std::shared_ptr<TunnelTaskHandle> &endpointTask(TunnelManager &tunnel) { return tunnel.m_endpointTask; }
    static std::shared_ptr<TunnelTaskHandle> &monitor(TunnelManager &tunnel) { return tunnel.m_monitor; }
    static QPointer<QProcess> &process(TunnelManager &tunnel) { return tunnel.m_process; }
    static QString &workDirectory(TunnelManager &tunnel) { return tunnel.m_workDirectory; }
    static QUuid generation(const TunnelManager &tunnel) { return tunnel.m_generation; }

    static bool alive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH); }

    static void verifyStopped(const TunnelManager &tunnel)
    {
        QCOMPARE(tunnel.status(), QStringLiteral("Stopped"));
        QVERIFY(!tunnel.active());
        QVERIFY(!tunnel.ready());
        QVERIFY(!tunnel.operatorURL());
    }

private slots:
    void freshManagerIsStopped()
    {
        TunnelManager tunnel;
        verifyStopped(tunnel);
        TunnelManager other;
        QVERIFY(generation(tunnel) != generation(other));
        QVERIFY(!generation(tunnel).isNull());
    }

    void stopWithNothingRunning()
    {
        TunnelManager tunnel;
        QSignalSpy status(&tunnel, &TunnelManager::statusChanged);
        const QUuid before = generation(tunnel);
        tunnel.stop();
        tunnel.stop();
        verifyStopped(tunnel);
        QCOMPARE(status.count(), 0);
        QVERIFY(generation(tunnel) != before);
    }

    void stopResetsAtOnceAndTellsTheBackend()
    {
        HttpResponder backend;
        QVERIFY(backend.listen());
        backend.enqueue(HttpResponder::Response::json(200, "{}"));
        TunnelManager tunnel;
        pretendRunning(tunnel, APIClient(backend.baseUrl(), QStringLiteral("run-token")));
        QTemporaryDir scratch;
        const QString work = scratch.filePath(QStringLiteral("rag-tunnel-X"));
        QVERIFY(QDir().mkpath(work + QStringLiteral("/inner")));
        workDirectory(tunnel) = work;
        auto watcher = std::make_shared<TunnelTaskHandle>();
        monitor(tunnel) = watcher;
        QSignalSpy active(&tunnel, &TunnelManager::activeChanged);

        tunnel.stop();
        verifyStopped(tunnel);
        QCOMPARE(active.count(), 1);
        QVERIFY(watcher->isCancelled());
        QVERIFY(!QFileInfo::exists(work));

        QVERIFY(backend.waitForRequests(1));
        const HttpResponder::Request request = backend.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/tunnel/mcp/stop"));
        QCOMPARE(request.body, QByteArray("{}"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer run-token"));

        // The client is forgotten: a second stop sends nothing.
        tunnel.stop();
        QTest::qWait(50);
        QCOMPARE(backend.requestCount(), 1);
    }

    void stopRequestsKeepTheOrderOfRuns()
    {
        HttpResponder backend;
        QVERIFY(backend.listen());
        backend.setHandler([](const HttpResponder::Request &) { return HttpResponder::Response::json(200, "{}"); });
        TunnelManager tunnel;
        // The first run's start request is still under way.
        auto starting = std::make_shared<TunnelTaskHandle>();
        endpointTask(tunnel) = starting;
        pretendRunning(tunnel, APIClient(backend.baseUrl(), QStringLiteral("first")));
        tunnel.stop();
        endpointTask(tunnel).reset();
        pretendRunning(tunnel, APIClient(backend.baseUrl(), QStringLiteral("second")));
        tunnel.stop();

        QTest::qWait(100);
        QCOMPARE(backend.requestCount(), 0); // both wait for the first run's start request
        starting->finish();
        QVERIFY(backend.waitForRequests(2));
        QCOMPARE(backend.requests().at(0).header("Authorization"), QByteArray("Bearer first"));
        QCOMPARE(backend.requests().at(1).header("Authorization"), QByteArray("Bearer second"));
    }

    void stopEndsTheClientProcess_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("ends on SIGTERM") << QStringLiteral("echo up; exec sleep 30");
        QTest::newRow("ignores SIGTERM") << QStringLiteral("trap '' TERM; echo up; exec sleep 30");
    }

    void stopEndsTheClientProcess()
    {
        QFETCH(QString, script);
        TunnelManager tunnel;
        tunnel.setKillGrace(std::chrono::milliseconds(300));
        auto *child = new QProcess(&tunnel);
        child->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(child->waitForStarted());
        const qint64 pid = child->processId();
        bool exitHandled = false;
        connect(child, &QProcess::finished, &tunnel, [&exitHandled] { exitHandled = true; });
        process(tunnel) = child;
        pretendRunning(tunnel, std::nullopt);
        QVERIFY(child->waitForReadyRead()); // its trap is set

        tunnel.stop();
        verifyStopped(tunnel);
        QVERIFY(!process(tunnel));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 5000);
        QVERIFY(!exitHandled); // the exit handler was detached first
    }
};

QTEST_GUILESS_MAIN(TunnelManagerTest)
#include "tst_tunnelmanager.moc"
