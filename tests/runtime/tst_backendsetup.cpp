/*
 * Runs BackendManager::setup() from start to end against fake interpreters whose behaviour is set
 * by small configuration files. A setup looks for a Python, copies the backend source, creates an
 * environment, installs the copy into it and then launches the backend; the tests make single
 * steps fail, or hold one open, and check what is left behind. Results are read from the manager's
 * state and log, the files in the private folder and the recorded Python calls. A test must
 * arrange the fixture before it calls make(), and cleanup() takes the manager down before the
 * fixture.
 */
#include "runtime/BackendManager.h"
#include "runtime/InterpreterCommands.h"

#include "BackendFixture.h"
#include "FakePython.h"
#include "support/AsyncTest.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using Phase = BackendManager::Phase;
using State = BackendManager::State;

namespace {
// These must match the log to the letter, line feeds included. They also tell how far a setup got:
// a heading that is absent means its step was never reached.
const QString kEnvironmentHeading = QStringLiteral("\n== Creating virtual environment for this computer architecture ==\n");
const QString kDependenciesHeading = QStringLiteral("\n== Installing dependencies (this can take several minutes) ==\n");
const QString kDone = QStringLiteral("\n== Done ==\n");
} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for data-driven tests
// around each row, so no row sees the files or processes of another.
class BackendSetupTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendFixture> f;
    // Declared after the fixture so that it is destroyed before it; cleanup() keeps the same
    // order.
    std::unique_ptr<BackendManager> manager;
    QString systemPython; // what the search finds
    QString source;

    // The three paths are worked out at each call because init() replaces the fixture, and with it
    // the support folder, for every test.
    QString privateDir() const { return f->supportDir() + QStringLiteral("/Quorvallent"); }
    QString venv() const { return privateDir() + QStringLiteral("/venv"); }
    QString copy() const { return privateDir() + QStringLiteral("/backend-src"); }

    // Creates the missing parent folders and replaces any old content. The default "x" serves for
    // marker files, where only existence matters. A failed open marks the test as failed but
    // returns from this helper alone, so the caller still runs on.
    static void writeFile(const QString &path, const QByteArray &bytes = "x")
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The found interpreter's behaviour, and that of the environment it creates.
    void configure(const QByteArray &system, const QByteArray &environment)
    {
        FakePython::configure(systemPython, system);
        // The environment's settings lie beside the system interpreter until a venv is made.
        // Truncating drops what init() wrote, so READY_PORT=4720 is gone unless the caller gives a
        // port again.
        QFile file(systemPython + QStringLiteral(".venv.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(environment);
    }

    // The test class owns the manager; the reference stays valid until cleanup() or another call
    // of make().
    BackendManager &make()
    {
        manager = f->make();
        return *manager;
    }


    // A backend that runs from a configured interpreter, for the tests that need one running.
    qint64 runConfiguredBackend(BackendManager &m)
    {
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        // On failure the macro executes a plain return, which does not compile in a function that
        // returns a value. The lambda gives it a void function to leave, so after a failed wait
        // the pid is still returned.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000); }();
        return pid;
    }

private slots:
    void init()
    {
        f = std::make_unique<BackendFixture>();
        QVERIFY(f->root.isValid());
        f->recordPythonCalls();
        // The first folder exists but stays empty, so the search has to go on to the second one to
        // find python3.12.
        f->searchFolders = {f->path(QStringLiteral("sys1")), f->path(QStringLiteral("sys2"))};
        QDir().mkpath(f->searchFolders.first());
        systemPython = f->path(QStringLiteral("sys2/python3.12"));
        QVERIFY(FakePython::install(systemPython));
        configure({}, "READY_PORT=4720\n");

        // The tree holds entries that a selective copy would leave out: version control data, a
        // bytecode cache and an environment of its own. successfulSetup() checks that they all
        // arrive.
        source = f->path(QStringLiteral("src"));
        writeFile(source + QStringLiteral("/pyproject.toml"), "[project]\nname = \"vantrel_studio\"\n");
        writeFile(source + QStringLiteral("/vantrel_studio/__init__.py"));
        writeFile(source + QStringLiteral("/.git/HEAD"));
        writeFile(source + QStringLiteral("/vantrel_studio/__pycache__/server.cpython-311.pyc"));
        writeFile(source + QStringLiteral("/.venv/bin/activate"));
        // The target is relative, so a link copied as a link resolves inside the copy and not back
        // into this source folder.
        QVERIFY(QFile::link(QStringLiteral("pyproject.toml"), source + QStringLiteral("/project-link")));
        f->sourceSetting = source;
    }

    void cleanup()
    {
        // The order matters. The manager goes first so that it no longer holds a backend, then
        // each recorded process gets up to five seconds to end, and the fixture goes last because
        // it holds the list of pids.
        manager.reset();
        for (qint64 pid : std::as_const(f->pids))
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
        f.reset();
    }

    // The full path without errors: the exact log, the exact commands and the copied files.
    void successfulSetup()
    {
        BackendManager &m = make();
        // This text must be gone afterwards: the expected log starts with "Using", so setup()
        // clears the log.
        m.append(QStringLiteral("earlier text\n"));
        QCoro::waitFor(m.setup());
        f->track(m);
        const QString python = venv() + QStringLiteral("/bin/python");
        const QString expected = QStringLiteral("Using ") + systemPython + QLatin1Char('\n') + kEnvironmentHeading
            + QStringLiteral("venv made\n") + kDependenciesHeading + QStringLiteral("pip upgraded\n")
            + QStringLiteral("backend installed ") + copy() + QLatin1Char('\n') + kDone
            + QStringLiteral("Backend source: ") + source + QLatin1Char('\n') + QStringLiteral("\n$ ") + python
            + QStringLiteral(" -m vantrel_studio --gui-server\n");
        // Only the start is compared, because the launched backend adds its own output after it at
        // a time the test does not control.
        QCOMPARE(m.log().left(expected.size()), expected);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        QCOMPARE(m.client()->base().port(), 4720);

        // The commands, in order, each in a safe folder with the pip switches.
        const QStringList made = f->pythonCalls();
        // One probe, one venv, two pip runs, one import check and the launch. The first two use
        // the system interpreter, the rest that are compared in full use the new environment's,
        // which exists only after the venv step.
        QCOMPARE(made.size(), 6);
        QCOMPARE(made.at(0), systemPython + QStringLiteral("|/||-c ")
                                  + InterpreterCommands::probeProgram());
        QCOMPARE(made.at(1), systemPython + QStringLiteral("|/|111|-m venv ") + venv());
        QCOMPARE(made.at(2), python + QStringLiteral("|/|111|-m pip install --upgrade pip"));
        // The install reads the copy and not the source folder itself.
        QCOMPARE(made.at(3), python + QStringLiteral("|/|111|-m pip install --no-input ") + copy());
        QVERIFY(made.at(4).endsWith(QStringLiteral("|-c import pypdf")));
        QVERIFY(made.at(5).endsWith(QStringLiteral("|-P -m vantrel_studio --gui-server")));

        // A full copy: caches, version control, an environment of its own, links as links.
        for (const char *entry : {"pyproject.toml", "vantrel_studio/__init__.py", ".git/HEAD",
                                  "vantrel_studio/__pycache__/server.cpython-311.pyc", ".venv/bin/activate"})
            QVERIFY2(QFileInfo::exists(copy() + QLatin1Char('/') + QLatin1String(entry)), entry);
        // Qt reports a relative link's target as an absolute path from the link's own folder. A
        // link that had been followed would be a plain file with no target, and one rewritten to
        // the source would point outside the copy.
        QCOMPARE(QFileInfo(copy() + QStringLiteral("/project-link")).symLinkTarget(),
                 copy() + QStringLiteral("/pyproject.toml"));
        QVERIFY(!QFileInfo::exists(privateDir() + QStringLiteral("/venv.previous")));
    }

    // The source is checked before anything is touched. The state becomes failed, yet the running
    // backend, its client and the log all stay, unlike in pythonMissing(), where the backend is
    // already stopped.
    void sourceMissing()
    {
        const QString configured = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(configured, "READY_PORT=4721\n"));
        f->pythonPath = configured;
        f->sourceSetting.clear();
        BackendManager &m = make();
        const qint64 pid = runConfiguredBackend(m);
        // Waits for the backend's first output, so that it cannot arrive after the log is read
        // below and break the comparison.
        QTRY_VERIFY(m.log().contains(QStringLiteral("fake backend starting")));
        const QString log = m.log();
        QCoro::waitFor(m.setup());
        QCOMPARE(m.state(), State::failed(QStringLiteral(
                                "Backend source not found. Set it under Settings → Advanced, or rebuild with scripts/run.")));
        QCOMPARE(m.log(), log);
        QCOMPARE(m.processId(), pid); // still running
        QVERIFY(BackendFixture::alive(pid));
        QVERIFY(m.client());
    }

    void pythonMissing_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::newRow("probe refuses") << QByteArray("PROBE_STATUS=1\n");
        QTest::newRow("not executable") << QByteArray();
    }

    // By the time the search fails, the old backend has been told to stop and its client is gone.
    void pythonMissing()
    {
        QFETCH(QByteArray, conf);
        // An empty configuration marks the row that takes away the execute permission; the other
        // row leaves the file executable and lets its probe fail.
        if (conf.isEmpty())
            QFile::setPermissions(systemPython, QFile::ReadOwner | QFile::WriteOwner);
        else
            configure(conf, {});
        // This interpreter can run a backend, yet setup still reports Python as missing: it does
        // not fall back on the configured one.
        const QString configured = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(configured, "READY_PORT=4722\n"));
        f->pythonPath = configured;
        BackendManager &m = make();
        const qint64 pid = runConfiguredBackend(m);
        QCoro::waitFor(m.setup());
        QCOMPARE(m.state(), State::failed(QStringLiteral("Python 3.11 or newer was not found. Install it (for example "
                                                         "`sudo apt install python3 python3-venv`) and try again.")));
        // The old backend's output has been cleared, and the "Using" line is written only once an
        // interpreter is found.
        QVERIFY(m.log().isEmpty());
        QVERIFY(!m.client());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
    }

    // "previous" puts an environment in place before the setup. "logEnd" is how the log must end,
    // and an empty one skips that check. The message names the program that failed: python3.12 for
    // the venv step, python for the steps run from the new environment.
    void commandFails_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("previous");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logEnd");
        // The fake prints "venv made" even when it is told to fail, so the failed venv step ends
        // with that line too.
        const QString venvOut = kEnvironmentHeading + QStringLiteral("venv made\n");
        QTest::newRow("venv step") << QByteArray("VENV_STATUS=1\n") << QByteArray() << false
                                   << "python3.12 failed with status 1" << venvOut;
        // The text is written to standard error, so this row also shows that error output reaches
        // the log.
        QTest::newRow("pip upgrade") << QByteArray() << QByteArray("PIP_UPGRADE_STATUS=2\nPIP_UPGRADE_STDERR='no network\\n'\n")
                                     << false << "python failed with status 2" << QStringLiteral("no network\n");
        QTest::newRow("backend install") << QByteArray() << QByteArray("PIP_INSTALL_STATUS=2\n") << false
                                         << "python failed with status 2" << QString();
        QTest::newRow("venv step, previous kept") << QByteArray("VENV_STATUS=1\n") << QByteArray() << true
                                                  << "python3.12 failed with status 1" << venvOut;
        QTest::newRow("backend install, previous kept") << QByteArray() << QByteArray("PIP_INSTALL_STATUS=2\n") << true
                                                        << "python failed with status 2" << QString();
        // The platform's launch error; "python" only marks the steps that ran.
        QTest::newRow("pip cannot be launched") << QByteArray("VENV_EMPTY=1\n") << QByteArray() << true
                                                << "python <launch error>" << kDependenciesHeading;
    }

    void commandFails()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, environment);
        QFETCH(bool, previous);
        QFETCH(QString, message);
        QFETCH(QString, logEnd);
        // A port is configured in every row, so a launch that wrongly followed the failure could
        // succeed and would show up as a process below.
        configure(system, environment + "READY_PORT=4723\n");
        if (previous)
            writeFile(venv() + QStringLiteral("/bin/previous-marker"));
        BackendManager &m = make();
        QCoro::waitFor(m.setup());
        // The wording of a launch error depends on the platform. It is enough that there is a
        // message and that it is not the one for a command that ran and returned a status.
        if (message.endsWith(QLatin1String("<launch error>"))) {
            QCOMPARE(m.state().phase, Phase::Failed);
            QVERIFY(!m.state().message.isEmpty());
            QVERIFY2(!m.state().message.contains(QStringLiteral("failed with status")), qPrintable(m.state().message));
        } else {
            QCOMPARE(m.state(), State::failed(message));
        }
        QVERIFY(!m.process());
        QVERIFY(!m.log().contains(kDone));
        QVERIFY(m.log().startsWith(QStringLiteral("Using ") + systemPython + QLatin1Char('\n')));
        if (!logEnd.isEmpty())
            QVERIFY2(m.log().endsWith(logEnd), qPrintable(m.log()));
        // The space matters: "python failed with status 2" matches, while "python3.12 failed with
        // status 1" does not, and that step ends before the dependencies heading.
        if (message.startsWith(QLatin1String("python ")))
            QVERIFY(m.log().contains(kDependenciesHeading));
        else
            QVERIFY(!m.log().contains(kDependenciesHeading));
        // A failed reinstall leaves the working environment as it was.
        QCOMPARE(QFileInfo::exists(venv() + QStringLiteral("/bin/previous-marker")), previous);
        // The old environment is set aside under this name during a setup, so nothing may remain
        // there once it has been put back.
        QVERIFY(!QFileInfo::exists(privateDir() + QStringLiteral("/venv.previous")));
    }

    // Both folders are replaced as a whole. Copying over the old source instead would leave
    // stale.py among the files that pip installs.
    void staleCopiesAreReplaced()
    {
        writeFile(copy() + QStringLiteral("/stale.py"));
        writeFile(venv() + QStringLiteral("/stale-marker"));
        BackendManager &m = make();
        QCoro::waitFor(m.setup());
        f->track(m);
        QVERIFY(!QFileInfo::exists(copy() + QStringLiteral("/stale.py")));
        QVERIFY(!QFileInfo::exists(venv() + QStringLiteral("/stale-marker")));
        QVERIFY(QFileInfo::exists(copy() + QStringLiteral("/pyproject.toml")));
        QVERIFY(QFileInfo(venv() + QStringLiteral("/bin/python")).isExecutable());
    }

    void linkedEnvironmentIsNeverFollowed_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("setup succeeds") << false;
        QTest::newRow("setup fails") << true;
    }

    // With a link in the environment's place, setup has to move or replace the link itself.
    // Writing or deleting through it would change a folder that belongs to something else.
    void linkedEnvironmentIsNeverFollowed()
    {
        QFETCH(bool, fails);
        const QString elsewhere = f->path(QStringLiteral("elsewhere"));
        writeFile(elsewhere + QStringLiteral("/precious"));
        QDir().mkpath(privateDir());
        QVERIFY(QFile::link(elsewhere, venv()));
        if (fails)
            configure({}, "PIP_INSTALL_STATUS=1\n");
        BackendManager &m = make();
        QCoro::waitFor(m.setup());
        f->track(m);
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/precious")));
        QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/bin/python")));
        // After success a real folder stands where the link was; after a failure the same link is
        // back, with its old target.
        QCOMPARE(QFileInfo(venv()).isSymLink(), fails);
        if (fails)
            QCOMPARE(QFileInfo(venv()).symLinkTarget(), elsewhere);
    }

    void sourceCannotBeCopied()
    {
        // Opening a named pipe for reading waits for a writer, and there is none here, so a plain
        // read of every entry would hang. Setup must end with an error instead.
        QVERIFY(::mkfifo(QFile::encodeName(source + QStringLiteral("/pipe")).constData(), 0600) == 0);
        writeFile(venv() + QStringLiteral("/bin/previous-marker"));
        BackendManager &m = make();
        QCoro::waitFor(m.setup());
        QCOMPARE(m.state().phase, Phase::Failed);
        QVERIFY(!m.state().message.isEmpty());
        // Neither heading is in the log: the copy is made before the venv step, so the old
        // environment is still in its place.
        QCOMPARE(m.log(), QStringLiteral("Using ") + systemPython + QLatin1Char('\n'));
        QVERIFY(QFileInfo::exists(venv() + QStringLiteral("/bin/previous-marker")));
        QCOMPARE(f->pythonCalls().size(), 1); // only the probe ran
    }

    void privateFolderCannotBeCreated()
    {
        // A file in the way stops the folder from being created even for a user whom permissions
        // do not hold back.
        writeFile(f->supportDir()); // a file where the folder should be
        BackendManager &m = make();
        QCoro::waitFor(m.setup());
        QCOMPARE(m.state().phase, Phase::Failed);
        QVERIFY(!m.state().message.isEmpty());
        QCOMPARE(m.log(), QStringLiteral("Using ") + systemPython + QLatin1Char('\n'));
    }

    // "Restart Backend" and a second setup while the install runs change
    // nothing: the one setup goes on to its end, and a failing install still
    // puts the previous environment back.
    void restartWhileInstalling_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("install succeeds") << false;
        QTest::newRow("install fails") << true;
    }

    void restartWhileInstalling()
    {
        QFETCH(bool, fails);
        // The fake's install step creates "gate.waiting" when it gets there and goes on once
        // "gate" exists, so the test can act at a known point without relying on timing.
        const QString gate = f->path(QStringLiteral("gate"));
        configure({}, "READY_PORT=4725\nPIP_INSTALL_WAIT_FILE=" + gate.toUtf8() + "\n");
        writeFile(venv() + QStringLiteral("/bin/previous-marker"));
        BackendManager &m = make();
        // The task is kept and not awaited, so the setup stays under way while the test makes
        // further calls on the same manager.
        QCoro::Task<> setup = m.setup();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(gate + QStringLiteral(".waiting")), 10000);
        QCOMPARE(m.state(), State::of(Phase::Installing));
        const QString log = m.log();

        // Both calls have to return while the install is still held. If either waited for the
        // setup to end, the test would hang here, since the gate opens only later.
        QCoro::waitFor(m.restart());
        QCOMPARE(m.state(), State::of(Phase::Installing));
        QCoro::waitFor(m.setup());
        QCOMPARE(m.state(), State::of(Phase::Installing));
        // The running install does not count as the backend's process.
        QVERIFY(!m.process());
        QCOMPARE(m.log(), log);
        // The new environment is built under its final name while the old one waits here, which is
        // what makes it possible to put it back.
        QVERIFY(QFileInfo::exists(privateDir() + QStringLiteral("/venv.previous/bin/previous-marker")));

        // Must be written before the gate opens, because the waiting fake may finish at once after
        // that. It changes the new environment's interpreter, not the system one.
        if (fails)
            FakePython::configure(venv() + QStringLiteral("/bin/python"), "PIP_INSTALL_STATUS=1\n");
        writeFile(gate);
        QVERIFY(AsyncTest::settle(std::move(setup), 20000).finished);
        f->track(m);
        if (fails) {
            QCOMPARE(m.state(), State::failed(QStringLiteral("python failed with status 1")));
            QVERIFY(QFileInfo::exists(venv() + QStringLiteral("/bin/previous-marker")));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
            QVERIFY(!QFileInfo::exists(venv() + QStringLiteral("/bin/previous-marker")));
        }
        QVERIFY(!QFileInfo::exists(privateDir() + QStringLiteral("/venv.previous")));
        const QStringList made = f->pythonCalls();
        // One of each shows that the second setup() did not queue up behind the first. The
        // "--no-input" part keeps the pip upgrade out of the count.
        QCOMPARE(made.filter(QStringLiteral("|-m venv ")).size(), 1);
        QCOMPARE(made.filter(QStringLiteral("|-m pip install --no-input ")).size(), 1);
        QCOMPARE(made.filter(QStringLiteral("|-P -m vantrel_studio")).size(), fails ? 0 : 1);
    }

    // A stop while the install runs (the updater, quitting) ends the setup
    // there: no launch follows, and the previous environment comes back.
    void stopWhileInstalling()
    {
        // The same gate as in restartWhileInstalling(), here to place the stop in the middle of
        // the install.
        const QString gate = f->path(QStringLiteral("gate"));
        configure({}, "READY_PORT=4726\nPIP_INSTALL_WAIT_FILE=" + gate.toUtf8() + "\n");
        writeFile(venv() + QStringLiteral("/bin/previous-marker"));
        BackendManager &m = make();
        QCoro::Task<> setup = m.setup();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(gate + QStringLiteral(".waiting")), 10000);
        m.stop();
        // Opened only after the stop, with no failure configured: the setup has to end because it
        // was stopped and not because a command failed.
        writeFile(gate);
        QVERIFY(AsyncTest::settle(std::move(setup), 20000).finished);
        QVERIFY(!m.process());
        QVERIFY(!m.log().contains(kDone));
        QVERIFY(QFileInfo::exists(venv() + QStringLiteral("/bin/previous-marker")));
        QVERIFY(!QFileInfo::exists(privateDir() + QStringLiteral("/venv.previous")));
        // The install may have been let through, but no launch may follow it.
        QCOMPARE(f->pythonCalls().filter(QStringLiteral("|-P -m vantrel_studio")).size(), 0);
    }

    void setupStopsTheRunningBackend()
    {
        const QString configured = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(configured, "READY_PORT=4724\n"));
        f->pythonPath = configured;
        BackendManager &m = make();
        const qint64 pid = runConfiguredBackend(m);
        QCoro::waitFor(m.setup());
        // The configured interpreter, not the new environment, runs the next backend.
        f->track(m);
        QVERIFY(m.processId() != pid);
        // Checked at once and not polled, so the old backend must have ended by the time setup()
        // returns.
        QVERIFY(!BackendFixture::alive(pid));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        // The environment set up by init() would report 4720, so 4724 tells the two interpreters
        // apart.
        QCOMPARE(m.client()->base().port(), 4724);
        QVERIFY(m.log().startsWith(QStringLiteral("Using ")));
    }
};

// Runs without a GUI but with a core application, whose event loop the processes, coroutines and
// QTRY waits need.
QTEST_GUILESS_MAIN(BackendSetupTest)
#include "tst_backendsetup.moc"
