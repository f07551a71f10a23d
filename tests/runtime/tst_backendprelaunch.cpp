// A backend launched on a thread of its own before the application is built,
// then taken over by the manager's boot().

#include "BackendFixture.h"
#include "FakePython.h"

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "runtime/BackendPrelaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using State = BackendManager::State;
using Phase = BackendManager::Phase;

namespace {

// Processes whose command line names `text`: the fake interpreter lives in the
// test's own folder, so its path tells its children apart from anything else.
QList<qint64> processesNaming(const QString &text)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
            found << pid;
    }
    return found;
}

} // namespace

class BackendPrelaunchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendFixture> f;

    QString installPython(const QByteArray &conf)
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        if (!FakePython::install(python, conf))
            return {};
        f->pythonPath = python;
        return python;
    }


    static std::unique_ptr<BackendPrelaunch> prelaunch(const BackendManager::Config &config)
    {
        return std::make_unique<BackendPrelaunch>([config] { return BackendManager::prelaunch(config); });
    }

    static BackendManager::Config takingFrom(BackendManager::Config config, BackendPrelaunch *prelaunch)
    {
        config.prelaunched = [prelaunch] { return prelaunch->take(); };
        return config;
    }

private slots:
    void init()
    {
        f = std::make_unique<BackendFixture>();
        QVERIFY(f->root.isValid());
        f->recordPythonCalls();
    }

    void cleanup()
    {
        for (qint64 pid : std::as_const(f->pids))
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
        f.reset();
    }

    // The stand-in started early answers the manager's client: the token it was
    // given is the one the client sends.
    void bootTakesOverTheEarlyLaunch()
    {
        f->useStandIn();
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_STDERR"), QStringLiteral("stand-in says hello\n"));
        const std::unique_ptr<BackendPrelaunch> early = prelaunch(f->config());
        QVERIFY(early->waitLaunched(std::chrono::seconds(10)));
        {
            BackendManager manager(takingFrom(f->config(), early.get()));
            QCoro::waitFor(manager.boot());
            const qint64 pid = f->track(manager);
            QVERIFY(pid > 0);
            QVERIFY(manager.state() == State::of(Phase::Starting) || manager.state() == State::of(Phase::Running));
            QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::of(Phase::Running), 20000);
            const JSONValue health =
                QCoro::waitFor(manager.client()->send(QStringLiteral("/health"), QStringLiteral("GET")));
            QCOMPARE(health[QStringLiteral("ok")].value_or(JSONValue()), JSONValue(true));
            QTRY_VERIFY(manager.log().contains(QStringLiteral("stand-in says hello\n")));
            QVERIFY(manager.log().contains(QStringLiteral("\n$ ") + f->pythonPath
                                           + QStringLiteral(" -m vantrel_studio --gui-server\n")));
            QVERIFY(!manager.log().contains(manager.client()->token()));

            // Taken once: nothing is left for a second taker.
            QVERIFY(!early->take());

            // The early child is the manager's like any other: stopped with it.
            manager.stop();
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
            QCoro::waitFor(manager.restart());
            f->track(manager);
            QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::of(Phase::Running), 20000);
        }
    }

    // What the child wrote, and its end, before the manager existed count once
    // the manager takes the child over.
    void outputBeforeTheTakeOverIsRead_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<bool>("ends");
        QTest::newRow("ready, running") << QByteArray("READY_PORT=4711\n") << false;
        QTest::newRow("ready, then ended") << QByteArray("READY_PORT=4711\nBACKEND_EXIT=7\n") << true;
    }

    void outputBeforeTheTakeOverIsRead()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, ends);
        const QString python = installPython(conf);
        QVERIFY(!python.isEmpty());
        const std::unique_ptr<BackendPrelaunch> early = prelaunch(f->config());
        QVERIFY(early->waitLaunched(std::chrono::seconds(10)));
        QTRY_COMPARE_WITH_TIMEOUT(f->pythonCalls().size(), 1, 5000);
        if (ends) // everything it had to say was said before the take-over
            QTRY_VERIFY_WITH_TIMEOUT(processesNaming(python).isEmpty(), 5000);
        BackendManager manager(takingFrom(f->config(), early.get()));
        QSignalSpy clients(&manager, &BackendManager::clientChanged);
        QCoro::waitFor(manager.boot());
        f->track(manager);
        if (ends) {
            QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::failed(BackendManager::exitMessage(7)), 5000);
            QVERIFY(!clients.isEmpty()); // its readiness was seen first
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::of(Phase::Running), 5000);
            QCOMPARE(manager.client()->base().port(), 4711);
        }
        QVERIFY(manager.log().contains(QStringLiteral("fake backend starting\n")));
        QCOMPARE(f->pythonCalls().size(), 1); // no second launch
    }

    // The private environment is probed (and perhaps repaired) by boot() first,
    // so it is never launched early.
    void privateEnvironmentIsLeftToBoot()
    {
        const QString python = f->supportDir() + QStringLiteral("/Quorvallent/venv/bin/python");
        QVERIFY(FakePython::install(python, "READY_PORT=4712\n"));
        const std::unique_ptr<BackendPrelaunch> early = prelaunch(f->config());
        QVERIFY(early->waitLaunched(std::chrono::seconds(10)));
        QVERIFY(!early->take());
        QVERIFY(f->pythonCalls().isEmpty());

        BackendManager manager(takingFrom(f->config(), early.get()));
        QCoro::waitFor(manager.boot());
        f->track(manager);
        QTRY_COMPARE_WITH_TIMEOUT(manager.state(), State::of(Phase::Running), 5000);
        QVERIFY(f->pythonCalls().first().contains(QStringLiteral("|-c import platform; print")));
    }

    // An interpreter that cannot be started is left to boot(), which reports it.
    void failedEarlyLaunchIsReportedByBoot()
    {
        f->pythonPath = f->path(QStringLiteral("missing/python3"));
        const std::unique_ptr<BackendPrelaunch> early = prelaunch(f->config());
        QVERIFY(early->waitLaunched(std::chrono::seconds(10)));
        BackendManager manager(takingFrom(f->config(), early.get()));
        QCoro::waitFor(manager.boot());
        QCOMPARE(manager.state().phase, Phase::Failed);
        QVERIFY(manager.state().message.startsWith(QStringLiteral("Could not launch Python: ")));
    }

    // A child nobody took over ends with the launcher (its thread's end would
    // otherwise leave it to the parent-death signal, or to nothing).
    void untakenChildEndsWithTheLauncher()
    {
        const QString python = installPython("READY_PORT=4713\n");
        QVERIFY(!python.isEmpty());
        auto early = prelaunch(f->config());
        QVERIFY(early->waitLaunched(std::chrono::seconds(10)));
        QTRY_COMPARE_WITH_TIMEOUT(processesNaming(python).size(), 1, 5000);
        early.reset();
        QVERIFY(processesNaming(python).isEmpty());
    }
};

QTEST_GUILESS_MAIN(BackendPrelaunchTest)
#include "tst_backendprelaunch.moc"
