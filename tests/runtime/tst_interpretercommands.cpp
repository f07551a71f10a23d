#include "runtime/InterpreterCommands.h"
#include "client/AppError.h"

#include "FakePython.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class InterpreterCommandsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // The output holds every piece received, also when the command fails in the end; the error has
    // a value only if an AppError was thrown.
    struct RunResult
    {
        QString output;
        std::optional<QString> error;
    };

    static RunResult runCommand(const QString &executable, const QStringList &arguments)
    {
        RunResult result;
        // The lambda captures nothing and takes its inputs as parameters, because a coroutine
        // keeps copies of its parameters but not of the closure's captures. The raw pointer stays
        // valid since waitFor blocks until the task is done.
        auto task = [](QString exe, QStringList args, RunResult *into) -> QCoro::Task<void> {
            try {
                co_await InterpreterCommands::run(exe, args, [into](const QString &piece) { into->output += piece; });
            } catch (const AppError &error) {
                into->error = error.message();
            }
        };
        QCoro::waitFor(task(executable, arguments, &result));
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set once for the whole run: child processes inherit it, and the path stays the same
        // while the file itself comes and goes.
        qputenv("FAKE_PYTHON_CALLS", path(QStringLiteral("calls.log")).toLocal8Bit());
    }

    // Runs after each data row as well as after each plain test.
    void cleanup() { QFile::remove(path(QStringLiteral("calls.log"))); }

    void runForwardsBothStreams()
    {
        const RunResult result = runCommand(QStringLiteral("/bin/sh"),
                                            {QStringLiteral("-c"), QStringLiteral("printf 'out\\n'; printf 'err\\n' >&2")});
        // The checks use contains because the two streams may arrive in either order.
        QVERIFY(!result.error);
        QVERIFY(result.output.contains(QStringLiteral("out\n")));
        QVERIFY(result.output.contains(QStringLiteral("err\n")));
    }

    // The shell's printf turns \377 into the single byte 0xFF, which never occurs in valid UTF-8,
    // so exactly one replacement character is expected between the two words.
    void runOutputOfStandardErrorOnlyAndInvalidUtf8()
    {
        const RunResult result = runCommand(QStringLiteral("/bin/sh"),
                                            {QStringLiteral("-c"), QStringLiteral("printf 'bad \\377 byte' >&2")});
        QVERIFY(!result.error);
        QCOMPARE(result.output, QStringLiteral("bad \uFFFD byte"));
    }

    void runFailsWithTheFileNameAndStatus()
    {
        const QString python = path(QStringLiteral("status/python"));
        QVERIFY(FakePython::install(python, "PIP_UPGRADE_STATUS=2\nPIP_UPGRADE_OUTPUT='upgrading'\n"));
        const RunResult result = runCommand(
            python, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--upgrade"),
                     QStringLiteral("pip")});
        // The message has the bare file name, "python" for ".../status/python", and the output
        // printed before the failure must still have been passed on.
        QCOMPARE(result.error, std::optional<QString>(QStringLiteral("python failed with status 2")));
        QCOMPARE(result.output, QStringLiteral("upgrading\n"));
    }

    void runLaunchFailure()
    {
        const RunResult result = runCommand(path(QStringLiteral("missing/python3")), {QStringLiteral("-m")});
        // The wording depends on the system, so the test asks only for some text that is not the
        // exit status message: a program that never started has no status.
        QVERIFY(result.error);
        QVERIFY(!result.error->isEmpty());
        QVERIFY(!result.error->contains(QStringLiteral("failed with status")));
    }

    void runEnvironmentAndWorkingFolder()
    {
        const QString python = path(QStringLiteral("env/python"));
        QVERIFY(FakePython::install(python));
        // The opposite value is planted in the parent, so the first "1" in the flags below shows
        // that the command's own setting replaces an inherited one.
        qputenv("PIP_NO_INPUT", "0");
        const RunResult result = runCommand(
            python, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"), QStringLiteral("--upgrade"),
                     QStringLiteral("pip")});
        qunsetenv("PIP_NO_INPUT");
        QVERIFY(!result.error);
        const QStringList calls = FakePython::readLines(path(QStringLiteral("calls.log")));
        QCOMPARE(calls.size(), 1);
        // A log line is split at '|': the executable, its working folder, one digit for each of
        // three variables, with the arguments at the end.
        const QStringList fields = calls.first().split(QLatin1Char('|'));
        QCOMPARE(fields.at(1), QStringLiteral("/"));   // never the folder the application was started from
        QCOMPARE(fields.at(2), QStringLiteral("111")); // PIP_NO_INPUT, PIP_DISABLE_PIP_VERSION_CHECK, PYTHONUNBUFFERED
    }

    void relativeExecutableMeansTheApplicationsFolder()
    {
        // The commands run in another folder; "rel/python" still names the file beside the application.
        QVERIFY(FakePython::install(path(QStringLiteral("rel/python")), "IMPORT_STATUS=0\n"));
        // The current folder belongs to the whole process, so it is saved here and restored before
        // the results are checked.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // The target folder is given as an absolute path because the command does not run in the
        // folder set above; only the executable is relative.
        const RunResult result = runCommand(QStringLiteral("rel/python"), {QStringLiteral("-m"), QStringLiteral("venv"),
                                                                          path(QStringLiteral("made"))});
        const bool imports = QCoro::waitFor(InterpreterCommands::canImport(QStringLiteral("rel/python"),
                                                                           QStringLiteral("pypdf")));
        QDir::setCurrent(previous);
        QVERIFY2(!result.error, qPrintable(result.error.value_or(QString())));
        QVERIFY(imports);
        const QStringList calls = FakePython::readLines(path(QStringLiteral("calls.log")));
        QCOMPARE(calls.size(), 2);
        // Both helpers must have made the path absolute before changing folder: "rel/python" shows
        // up in the log as the full path under the temporary folder.
        for (const QString &call : calls)
            QVERIFY2(call.startsWith(path(QStringLiteral("rel/python")) + QLatin1Char('|')), qPrintable(call));
    }

    void commandsDieWithTheApplication()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("no python3 on this machine");
        // PR_GET_PDEATHSIG (2): the signal the child gets when the application dies.
        const RunResult result = runCommand(
            python, {QStringLiteral("-c"), QStringLiteral("import ctypes; libc = ctypes.CDLL(None); v = ctypes.c_int(-1); "
                                                          "libc.prctl(2, ctypes.byref(v)); print(v.value)")});
        QVERIFY2(!result.error, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.output.trimmed(), QString::number(SIGTERM)); // a chance to end cleanly
    }

    void canImport()
    {
        const QString yes = path(QStringLiteral("import-yes/python3"));
        const QString no = path(QStringLiteral("import-no/python3"));
        QVERIFY(FakePython::install(yes, "IMPORT_STATUS=0\n"));
        QVERIFY(FakePython::install(no, "IMPORT_STATUS=1\n"));
        QVERIFY(QCoro::waitFor(InterpreterCommands::canImport(yes, QStringLiteral("pypdf"))));
        QVERIFY(!QCoro::waitFor(InterpreterCommands::canImport(no, QStringLiteral("pypdf"))));
        // A missing interpreter gives a plain false, not an exception. It cannot write to the log,
        // which is why three questions leave two lines.
        QVERIFY(!QCoro::waitFor(InterpreterCommands::canImport(path(QStringLiteral("nowhere/python3")),
                                                              QStringLiteral("pypdf"))));
        const QStringList calls = FakePython::readLines(path(QStringLiteral("calls.log")));
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.first().endsWith(QStringLiteral("|-c import pypdf")));
    }

    void architecture_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<bool>("accepted");
        const QStringList names = InterpreterCommands::acceptedMachineNames();
        QTest::newRow("own name in capitals") << ("MACHINE=" + names.at(0).toUpper().toLatin1() + "\n") << true;
        QTest::newRow("second name") << ("MACHINE=" + names.at(1).toLatin1() + "\n") << true;
        QTest::newRow("padded") << ("MACHINE='  " + names.at(0).toLatin1() + "  '\n") << true;
        QTest::newRow("foreign") << QByteArray("MACHINE=sparc64\n") << false;
        // The foreign name is picked by what this build accepts, so the row is a true mismatch on
        // either architecture.
        if (names.contains(QStringLiteral("x86_64")))
            QTest::newRow("arm on x86") << QByteArray("MACHINE=arm64\n") << false;
        else
            QTest::newRow("x86 on arm") << QByteArray("MACHINE=x86_64\n") << false;
        // The name alone would be accepted; the nonzero exit status has to outweigh it.
        QTest::newRow("probe fails") << ("MACHINE=" + names.at(0).toLatin1() + "\nARCH_STATUS=1\n") << false;
        QTest::newRow("not UTF-8") << QByteArray("MACHINE=\"$(printf '\\377')\"\n") << false;
    }

    void architecture()
    {
        QFETCH(QByteArray, conf);
        QFETCH(bool, accepted);
        const QString python = path(QStringLiteral("arch/python3"));
        // All rows use the same path, so each install has to replace the settings of the row
        // before.
        QVERIFY(FakePython::install(python, conf));
        QCOMPARE(QCoro::waitFor(InterpreterCommands::pythonMatchesCurrentArchitecture(python)), accepted);
    }

    void architectureOfMissingInterpreter()
    {
        QVERIFY(!QCoro::waitFor(
            InterpreterCommands::pythonMatchesCurrentArchitecture(path(QStringLiteral("nowhere/python3")))));
    }

    void strayModulesBesideTheApplicationAreNotImported()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("no python3 on this machine");
        QTemporaryDir trap;
        QFile module(trap.filePath(QStringLiteral("platform.py")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write("import sys\nprint('trapped')\nsys.exit(1)\n");
        module.close();
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(trap.path()));
        const bool matches = QCoro::waitFor(InterpreterCommands::pythonMatchesCurrentArchitecture(python));
        const auto found = QCoro::waitFor(InterpreterCommands::findSystemPython({QFileInfo(python).absolutePath()}));
        // Leaves the trap folder before it is deleted at the end of the function.
        QDir::setCurrent(previous);
        QVERIFY(matches);
        QVERIFY(found.has_value());
    }

    // The whole text is pinned because the exit status is the probe's only answer: 0 when both
    // version and machine fit, 1 otherwise. Lowering the machine name lets "AMD64" match 'amd64'.
    void probeProgram()
    {
        if (!InterpreterCommands::acceptedMachineNames().contains(QStringLiteral("x86_64")))
            QSKIP("the probe text below is the x86-64 one");
        QCOMPARE(InterpreterCommands::probeProgram(),
                 QStringLiteral("import platform,sys; sys.exit(0 if sys.version_info >= (3, 11) and "
                                "platform.machine().lower() in {'x86_64','amd64'} else 1)"));
    }

    // Folders are searched in the order given, and within one folder the versioned names come
    // before plain python3. Of the four candidates in the first folder one fails the probe, two
    // cannot run, and the last passes, which ends the search before the second folder.
    void findSystemPythonOrder()
    {
        QTemporaryDir root;
        const QString first = root.filePath(QStringLiteral("first"));
        const QString second = root.filePath(QStringLiteral("second"));
        // In the first folder only "python3" passes: it still wins over "python3.13" in the second.
        QVERIFY(FakePython::install(first + QStringLiteral("/python3.13"), "PROBE_STATUS=1\n"));
        QVERIFY(FakePython::install(first + QStringLiteral("/python3"), "PROBE_STATUS=0\n"));
        QVERIFY(FakePython::install(second + QStringLiteral("/python3.13"), "PROBE_STATUS=0\n"));
        // Executable but not launchable: skipped.
        QFile broken(first + QStringLiteral("/python3.12"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The literal is split because a hex escape takes every hex digit that follows: in one
        // piece, the E of ELF would be read as part of the number.
        broken.write("\x7f" "ELF garbage");
        broken.close();
        broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Not executable: never started.
        QVERIFY(FakePython::install(first + QStringLiteral("/python3.11"), "PROBE_STATUS=0\n"));
        // The execute permission is taken away only after the install, so the settings would pass
        // if the file were started.
        QFile::setPermissions(first + QStringLiteral("/python3.11"), QFile::ReadOwner | QFile::WriteOwner);

        const auto found = QCoro::waitFor(InterpreterCommands::findSystemPython({first, second}));
        QCOMPARE(found, std::optional<QString>(first + QStringLiteral("/python3")));
        const QStringList calls = FakePython::readLines(path(QStringLiteral("calls.log")));
        QCOMPARE(calls.size(), 2); // python3.13 then python3 of the first folder
        QVERIFY(calls.at(0).startsWith(first + QStringLiteral("/python3.13|")));
        QVERIFY(calls.at(1).endsWith(QStringLiteral("|-c ") + InterpreterCommands::probeProgram()));
    }

    void findSystemPythonNone()
    {
        QTemporaryDir root;
        QVERIFY(FakePython::install(root.filePath(QStringLiteral("old/python3.12")), "PROBE_STATUS=1\n"));
        QVERIFY(FakePython::install(root.filePath(QStringLiteral("old/python3")), "PROBE_STATUS=1\n"));
        // The "empty" folder is never created, so the search must also get past a folder that does
        // not exist.
        const auto found = QCoro::waitFor(InterpreterCommands::findSystemPython(
            {root.filePath(QStringLiteral("old")), root.filePath(QStringLiteral("empty"))}));
        QVERIFY(!found.has_value());
    }
};

// QCoro::waitFor needs an event loop; this main supplies one without needing a display.
QTEST_GUILESS_MAIN(InterpreterCommandsTest)
#include "tst_interpretercommands.moc"
