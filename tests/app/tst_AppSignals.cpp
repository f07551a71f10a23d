#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The parent process id from /proc/<pid>/stat; -1 when there is no such process.
qint64 parentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : -1;
}

// Ended: no such process, or one that has exited and waits to be reaped.
bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    return status.open(QIODevice::ReadOnly) && status.readAll().contains(") Z ");
}

// The stand-in backend among the children of `parent`, or 0.
qint64 standInChildOf(qint64 parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || parentOf(pid) != parent)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("vantrel_studio\0--gui-server"))
            return pid;
    }
    return 0;
}

} // namespace

// The application binary itself, with the stand-in backend: a termination
// signal quits it the normal way, stopping the backend, and even an
// application killed outright gives its backend a clean end.
class TestAppSignals : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_app;
    qint64 m_standIn = 0;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QString tempDir() const { return path(QStringLiteral("tmp")); }
    // The backend's data folder (under the private home), and its lock, which
    // the backend takes once it handles its signals.
    QString dataFolder() const { return path(QStringLiteral("home/.quor-vallent/data")); }
    bool backendHoldsItsFolder() const { return QFileInfo::exists(dataFolder() + QStringLiteral("/backend.lock")); }
    QJsonObject exitReport() const
    {
        QFile file(path(QStringLiteral("exit.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The signals the stand-in received, in order, as they came.
    QStringList signalLog() const
    {
        QFile file(path(QStringLiteral("signals.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Starts the application and waits until its backend runs.
    void launch(const QMap<QString, QString> &extra = {})
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        for (const char *folder : {"config", "data", "cache", "tmp"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
        {
            QSettings settings(path(QStringLiteral("config/Vantrel/Vantrel Studio.conf")), QSettings::IniFormat);
            const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"),
                                                                  {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
            settings.setValue(QStringLiteral("pythonPath"), python.isEmpty() ? QStringLiteral("python3") : python);
            settings.setValue(QStringLiteral("backendSource"), TestSupport::backendDir());
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QLatin1String("VANTREL_STANDIN_")) || name == QLatin1String("RAG_BACKEND_SRC")
                || name == QLatin1String("PYTHONPATH") || name == QLatin1String("RAG_DATA_DIR"))
                environment.remove(name);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        // The backend keeps its data here, never in the user's own folder.
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("TMPDIR"), tempDir());
        environment.insert(QStringLiteral("VANTREL_STANDIN_EXIT_REPORT"), path(QStringLiteral("exit.json")));
        environment.insert(QStringLiteral("VANTREL_STANDIN_SIGNAL_LOG"), path(QStringLiteral("signals.log")));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(environment);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->setStandardOutputFile(QProcess::nullDevice());
        m_app->start(QStringLiteral(VANTREL_APP_BINARY), {});
        QVERIFY2(m_app->waitForStarted(10000), qPrintable(m_app->errorString()));
        const qint64 app = m_app->processId();
        QTRY_VERIFY_WITH_TIMEOUT((m_standIn = standInChildOf(app)) > 0 && backendHoldsItsFolder(), 30000);
    }

private slots:
    void cleanup()
    {
        if (m_app && m_app->state() != QProcess::NotRunning) {
            m_app->kill();
            m_app->waitForFinished(5000);
        }
        if (m_standIn > 0 && !processGone(m_standIn))
            ::kill(pid_t(m_standIn), SIGKILL);
        m_app.reset();
        m_standIn = 0;
        m_dir.reset();
    }

    void terminationSignalQuits_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void terminationSignalQuits()
    {
        QFETCH(int, signalNumber);
        launch();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(::kill(pid_t(m_app->processId()), signalNumber), 0);
        QVERIFY(m_app->waitForFinished(20000));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(m_standIn), 5000);
        QVERIFY(QFileInfo(dataFolder()).isDir()); // the data stays
        QVERIFY2(exitReport().value(QStringLiteral("signals")).toArray().contains(QStringLiteral("SIGTERM")),
                 QJsonDocument(exitReport()).toJson().constData());
    }

    // A quit stops the backend with one SIGTERM, also when the backend takes
    // its time to clean up and the application is asked to quit again meanwhile:
    // a backend may take a second SIGTERM for "exit now" and skip its cleanup.
    void oneSigtermPerStop_data()
    {
        QTest::addColumn<bool>("secondSignal");
        QTest::newRow("one quit") << false;
        QTest::newRow("a second signal while the backend cleans up") << true;
    }

    void oneSigtermPerStop()
    {
        QFETCH(bool, secondSignal);
        launch({{QStringLiteral("VANTREL_STANDIN_EXIT_DELAY"), QStringLiteral("1.5")}});
        if (QTest::currentTestFailed())
            return;
        const pid_t app = pid_t(m_app->processId());
        QCOMPARE(::kill(app, SIGTERM), 0);
        if (secondSignal) {
            // The backend has its SIGTERM and is cleaning up: the application waits for it.
            QTRY_COMPARE_WITH_TIMEOUT(signalLog(), QStringList{QStringLiteral("SIGTERM")}, 10000);
            QCOMPARE(::kill(app, SIGTERM), 0);
        }
        QVERIFY(m_app->waitForFinished(20000));
        QCOMPARE(m_app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(m_standIn), 5000);
        QCOMPARE(signalLog(), QStringList{QStringLiteral("SIGTERM")});
        QCOMPARE(exitReport().value(QStringLiteral("signals")).toArray(), QJsonArray{QStringLiteral("SIGTERM")});
        QVERIFY(QFileInfo(dataFolder()).isDir()); // the data stays
    }

    // The backend's parent-death signal is SIGTERM: it ends cleanly. The bound
    // is generous: a loaded machine takes seconds to run a Python cleanup.
    void killedApplicationStillEndsTheBackend()
    {
        launch();
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(m_app->processId()), SIGKILL), 0);
        QVERIFY(m_app->waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(m_standIn), 15000);
        qInfo("The backend ended %lld ms after the application was killed.", clock.elapsed());
        QTRY_VERIFY_WITH_TIMEOUT(!exitReport().isEmpty(), 15000);
        // The kernel closes the dead application's end of the backend's input
        // before it sends the parent-death signal: either may end the backend.
        const QJsonObject report = exitReport();
        QVERIFY2(report.value(QStringLiteral("signals")).toArray().contains(QStringLiteral("SIGTERM"))
                     || report.value(QStringLiteral("stdin_closed")).toBool(),
                 QJsonDocument(report).toJson().constData());
    }
};

QTEST_GUILESS_MAIN(TestAppSignals)
#include "tst_AppSignals.moc"
