#include "runtime/BackendManager.h"
#include "runtime/AppPaths.h"
#include "runtime/InterpreterCommands.h"
#include "client/AppError.h"
#include "client/AppSettings.h"
#include "client/JSONValue.h"
#include "runtime/TunnelManager.h"

#include "BackendFixture.h"
#include "FakePython.h"
#include "support/StandInBackend.h"

#include <QCoroTask>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTimer>
#include <QTest>

using Phase = BackendManager::Phase;
using State = BackendManager::State;

class BackendManagerTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendFixture> f;
    // Declared after the fixture so that it is destroyed first; cleanup() keeps to the same order.
    std::unique_ptr<BackendManager> manager;

    // A further call replaces, and so destroys, the manager of an earlier one. Tests fill in the
    // fixture before calling it; the interpreter path is also read later on, as the restart
    // without an interpreter shows.
    BackendManager &make()
    {
        manager = f->make();
        return *manager;
    }

    // No value means that the file could not be opened or that its text did not parse.
    static std::optional<JSONValue> readJSON(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return JSONValue::decode(file.readAll());
    }

    // Creates missing parent folders and replaces an existing file. A failed QVERIFY returns from
    // this helper alone: the test is marked as failed, but its caller runs on.
    static void writeFile(const QString &path, const QByteArray &bytes = {})
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The script ends at once with status 0. That is enough for the discovery tests, which look
    // for an executable file and do not launch it.
    static void makeExecutable(const QString &path)
    {
        writeFile(path, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A fake interpreter in the private environment's place.
    QString installVenvPython(const QByteArray &conf)
    {
        // This is the place searched when neither a configured nor a bundled interpreter is there.
        // A failed copy gives an empty string, which callers check before they go on.
        const QString python = f->supportDir() + QStringLiteral("/Quorvallent/venv/bin/python");
        if (!FakePython::install(python, conf))
            return {};
        return python;
    }

    // The AppError message of a GET "/health" (QCoro::waitFor does not pass exceptions on).
    static QString failureOf(const APIClient &client)
    {
        // Stays in place if the request succeeds, which keeps a success apart from an error with
        // an empty message.
        QString message = QStringLiteral("<no failure>");
        // The client and the target are parameters and not captures, because a coroutine keeps its
        // parameters in its own frame, while captures live in the lambda object and end with it.
        auto task = [](APIClient c, QString *into) -> QCoro::Task<> {
            try {
                co_await c.send(QStringLiteral("/health"), QStringLiteral("GET"));
            } catch (const AppError &error) {
                *into = error.message();
            }
        };
        QCoro::waitFor(task(client, &message));
        return message;
    }

    // Gives -1 when there is no client, a value no announced port can have, since negative ports
    // are skipped.
    static int portOf(const BackendManager &m) { return m.client() ? m.client()->base().port() : -1; }

private slots:
    // Runs before every test and every data row, so files, settings and recorded interpreter calls
    // do not carry over from one to the next.
    void init()
    {
        f = std::make_unique<BackendFixture>();
        QVERIFY(f->root.isValid());
        f->recordPythonCalls();
    }

    void cleanup()
    {
        manager.reset(); // ends whatever still runs
        // An ended child can take a moment to disappear, hence the polling. One that is still
        // alive after five seconds fails the test that launched it.
        for (qint64 pid : std::as_const(f->pids))
            QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
        // The fixture goes last, once no tracked child can still be using its folder.
        f.reset();
    }

    // ---- the object ------------------------------------------------------

    void freshManagerIsIdle()
    {
        // Constructing a manager launches nothing; the tunnel object exists from the start but is
        // inactive.
        BackendManager &m = make();
        QCOMPARE(m.state(), State::of(Phase::Idle));
        QVERIFY(m.log().isEmpty());
        QVERIFY(!m.client());
        QVERIFY(!m.process());
        QCOMPARE(m.tunnel()->status(), QStringLiteral("Stopped"));
        QVERIFY(!m.tunnel()->active());
        QCOMPARE(m.venvDir(), f->supportDir() + QStringLiteral("/Quorvallent/venv"));
    }

    // One data folder, one name: the folder an install journal and a running
    // backend are compared by.
    void dataFolderOfAChild_data()
    {
        QTest::addColumn<QString>("given"); // "-": not set
        QTest::addColumn<QString>("working");
        QTest::addColumn<QString>("folder");
        const QString home = QDir::homePath();
        QTest::newRow("not set: the default") << "-" << "/srv" << home + QStringLiteral("/.quor-vallent/data");
        QTest::newRow("empty: the default") << "" << "/srv" << home + QStringLiteral("/.quor-vallent/data");
        QTest::newRow("absolute") << "/data/kb" << "/srv" << "/data/kb";
        QTest::newRow("cleaned") << "/data//kb/../kb/" << "/srv" << "/data/kb";
        QTest::newRow("tilde") << "~/kb" << "/srv" << home + QStringLiteral("/kb");
        QTest::newRow("relative to the child's working folder") << "kb" << "/srv" << "/srv/kb";
    }

    // A variable that is unset and one that is empty lead to the same default. A relative name is
    // resolved against the folder the child will run in and not the test's own, so "kb" with
    // "/srv" gives "/srv/kb".
    void dataFolderOfAChild()
    {
        QFETCH(QString, given);
        QFETCH(QString, working);
        QFETCH(QString, folder);
        QProcessEnvironment environment;
        if (given != QLatin1String("-"))
            environment.insert(QStringLiteral("RAG_DATA_DIR"), given);
        QCOMPARE(AppPaths::backendDataFolder(environment, working), folder);
    }

    // The message takes part in the comparison, which later tests rely on to tell a time-out from
    // an exit and one exit status from another.
    void stateEquality()
    {
        QCOMPARE(State::failed(QStringLiteral("a")), State::failed(QStringLiteral("a")));
        QVERIFY(State::failed(QStringLiteral("a")) != State::failed(QStringLiteral("b")));
        QVERIFY(State::of(Phase::Idle) != State::of(Phase::Starting));
    }

    // The two calls add up to 60500 characters and the log comes down to 40000. The end is what is
    // kept, so the newest output survives.
    void appendNotifiesAndBounds()
    {
        BackendManager &m = make();
        QSignalSpy changed(&m, &BackendManager::logChanged);
        m.append(QString(59500, QLatin1Char('a')));
        m.append(QString(1000, QLatin1Char('b')));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m.log().size(), 40000);
        QVERIFY(m.log().endsWith(QString(1000, QLatin1Char('b'))));
    }

    // The manager is built before the settings are changed, so the values found afterwards must
    // have been read at the time of the call and not copied at construction.
    void readsTheSettingsAfresh()
    {
        QSettings store(f->path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppSettings settings(&store);
        BackendManager::Config config = BackendManager::configFor(&settings);
        // With its own support folder and no resources, the manager cannot pick up an environment
        // or a runtime that happens to exist on the machine.
        config.supportDir = f->supportDir();
        config.resourcesDir.clear();
        BackendManager m(config);
        QCOMPARE(m.pythonForRun(), std::nullopt);
        settings.setPythonPath(QStringLiteral("/opt/elsewhere/python3"));
        QCOMPARE(m.pythonForRun(), std::optional<QString>(QStringLiteral("/opt/elsewhere/python3")));
        writeFile(f->path(QStringLiteral("src/pyproject.toml")));
        settings.setBackendSource(f->path(QStringLiteral("src")));
        QCOMPARE(m.backendSource(), std::optional<QString>(f->path(QStringLiteral("src"))));
        // The child's environment carries the settings export.
        const QProcessEnvironment environment = m.childEnvironment(QStringLiteral("/opt/elsewhere/python3"),
                                                                   QStringLiteral("t"), std::nullopt);
        const QMap<QString, QString> exported = settings.environment();
        // An empty export would let the loop below pass without comparing anything.
        QVERIFY(!exported.isEmpty());
        for (auto it = exported.cbegin(); it != exported.cend(); ++it)
            QCOMPARE(environment.value(it.key()), it.value());
    }

    // ---- discovery -------------------------------------------------------

    void backendSource_data()
    {
        QTest::addColumn<QString>("fromEnvironment"); // "-": unset
        QTest::addColumn<QString>("fromSettings");
        QTest::addColumn<bool>("withResources");
        QTest::addColumn<QString>("expected"); // relative to the fixture root; "" for none
        QTest::newRow("environment first") << "@/env" << "@/set" << true << "env";
        QTest::newRow("environment without project falls through") << "@/plain" << "@/set" << true << "set";
        QTest::newRow("then resources") << "@/plain" << "@/plain" << true << "resources/backend";
        QTest::newRow("empty values add nothing") << "" << "" << true << "resources/backend";
        QTest::newRow("unset environment") << "-" << "@/set" << false << "set";
        QTest::newRow("home expanded") << "~/homesrc" << "" << false << "home/homesrc";
        QTest::newRow("missing folder") << "@/nowhere" << "" << false << "";
        QTest::newRow("nothing at all") << "-" << "" << false << "";
        QTest::newRow("link counts as project file") << "@/linked" << "" << false << "linked";
    }

    // The environment is tried first, then the settings, then the resources, and the first folder
    // with a project file wins. For "@/plain" and "@/set" the plain folder exists but has no such
    // file, so "set" is found. "@" stands for the fixture's root.
    void backendSource()
    {
        QFETCH(QString, fromEnvironment);
        QFETCH(QString, fromSettings);
        QFETCH(bool, withResources);
        QFETCH(QString, expected);
        const QString root = f->root.path();
        for (const char *folder : {"env", "set", "resources/backend", "home/homesrc"})
            writeFile(f->path(QString::fromLatin1(folder) + QStringLiteral("/pyproject.toml")));
        QDir().mkpath(f->path(QStringLiteral("plain")));
        QDir().mkpath(f->path(QStringLiteral("linked")));
        // The link points at nothing. Finding the folder anyway shows that the entry itself counts
        // and that its target is not required.
        QVERIFY(QFile::link(f->path(QStringLiteral("nothing-here")), f->path(QStringLiteral("linked/pyproject.toml"))));
        const QByteArray home = qgetenv("HOME");
        // The lookup expands "~" from HOME of this process and not from the fixture's environment,
        // so the variable is changed for the duration of the call.
        qputenv("HOME", f->path(QStringLiteral("home")).toLocal8Bit());
        auto resolve = [&](QString value) { return value.replace(QStringLiteral("@"), root); };
        if (fromEnvironment != QLatin1String("-"))
            f->environment.insert(QStringLiteral("RAG_BACKEND_SRC"), resolve(fromEnvironment));
        f->sourceSetting = resolve(fromSettings);
        f->resourcesDir = withResources ? f->path(QStringLiteral("resources")) : QString();
        const std::optional<QString> found = make().backendSource();
        // Restored before the comparisons, since a failing one returns from the test at once and
        // would leave the changed value to those that follow.
        qputenv("HOME", home);
        if (expected.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found.value_or(QString()), f->path(expected));
    }

    void buildTreeResourcesHoldTheStandIn()
    {
        // Run from the build tree: no "share/vantrel-studio" beside the binary.
        QCOMPARE(BackendManager::defaultResourcesDir(), TestSupport::sourceDir());
        f->resourcesDir = BackendManager::defaultResourcesDir();
        QCOMPARE(make().backendSource(), std::optional<QString>(TestSupport::backendDir()));
    }

    void backendSourceIsNotTrimmed()
    {
        // A value of spaces is a (relative) path like any other.
        writeFile(f->path(QStringLiteral("   /pyproject.toml")));
        const QString previous = QDir::currentPath();
        // The folder named by three spaces lies under the fixture's root, so the lookup has to run
        // from there. The old folder is restored before the comparison can end the test.
        QVERIFY(QDir::setCurrent(f->root.path()));
        f->sourceSetting = QStringLiteral("   ");
        const std::optional<QString> found = make().backendSource();
        QDir::setCurrent(previous);
        // The setting comes back as it was given, neither trimmed nor made absolute.
        QCOMPARE(found, std::optional<QString>(QStringLiteral("   ")));
    }

    void pythonForRun_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("bundled");
        QTest::addColumn<bool>("venv");
        QTest::addColumn<QString>("expected"); // relative to the root, "" none
        QTest::newRow("configured, even missing") << "@/nowhere/python" << true << true << "nowhere/python";
        QTest::newRow("configured with home") << "~/bin/python3" << true << true << "home/bin/python3";
        QTest::newRow("bundled runtime") << "" << true << true << "resources/runtime/bin/python3";
        QTest::newRow("private environment") << "" << false << true << "support/Quorvallent/venv/bin/python";
        QTest::newRow("none") << "" << false << false << "";
    }

    // A configured path wins over the bundled runtime, and that over the private environment. It
    // is returned even when no such file exists, so a wrong setting ends in a launch error instead
    // of being passed over without notice.
    void pythonForRun()
    {
        QFETCH(QString, configured);
        QFETCH(bool, bundled);
        QFETCH(bool, venv);
        QFETCH(QString, expected);
        f->resourcesDir = f->path(QStringLiteral("resources"));
        if (bundled)
            makeExecutable(f->path(QStringLiteral("resources/runtime/bin/python3")));
        if (venv)
            makeExecutable(f->path(QStringLiteral("support/Quorvallent/venv/bin/python")));
        // Present but not executable: never chosen.
        writeFile(f->path(QStringLiteral("resources/runtime/bin/python3.txt")));
        f->pythonPath = QString(configured).replace(QStringLiteral("@"), f->root.path());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", f->path(QStringLiteral("home")).toLocal8Bit());
        const std::optional<QString> found = make().pythonForRun();
        qputenv("HOME", home);
        if (expected.isEmpty())
            QCOMPARE(found, std::nullopt);
        else
            QCOMPARE(found.value_or(QString()), f->path(expected));
    }

    // writeFile() gives no execute permission, so the file is there but cannot be run, and no
    // interpreter is found.
    void privateEnvironmentMustBeExecutable()
    {
        writeFile(f->path(QStringLiteral("support/Quorvallent/venv/bin/python")));
        QCOMPARE(make().pythonForRun(), std::nullopt);
    }

    void childEnvironment_data()
    {
        QTest::addColumn<QStringList>("inherited"); // NAME=value
        QTest::addColumn<QStringList>("exported");
        QTest::addColumn<bool>("withSource");
        QTest::addColumn<QStringList>("expected"); // NAME=value; NAME! means absent
        // Without an inherited PATH, "/usr/bin:/bin" takes its place behind the interpreter's
        // folder. The next row shows that an empty PATH is a value of its own and gets no such
        // default, which leaves "/opt/py/bin:".
        QTest::newRow("no PATH inherited") << QStringList() << QStringList() << false
                                           << QStringList{"PATH=/opt/py/bin:/usr/bin:/bin", "PYTHONPATH!",
                                                          "PYTHONUNBUFFERED=1"};
        QTest::newRow("empty PATH inherited") << QStringList{"PATH="} << QStringList() << false
                                              << QStringList{"PATH=/opt/py/bin:"};
        QTest::newRow("export replaces inherited") << QStringList{"PATH=/bin", "RAG_X=old", "PYTHONUNBUFFERED=0"}
                                                   << QStringList{"RAG_X=new"} << false
                                                   << QStringList{"RAG_X=new", "PATH=/opt/py/bin:/bin",
                                                                  "PYTHONUNBUFFERED=1"};
        // Exports are applied after the interpreter's folder was put on PATH, so an exported PATH
        // replaces the whole value, that folder included.
        QTest::newRow("export may replace everything") << QStringList{"PATH=/bin"} << QStringList{"PATH=/only"}
                                                       << false << QStringList{"PATH=/only"};
        QTest::newRow("source first") << QStringList{"PYTHONPATH=/inherited"} << QStringList() << true
                                      << QStringList{"PYTHONPATH=@src:/inherited"};
        // The export first replaces the inherited value, and the source folder is then put in
        // front of what is left. The source thus stays first whatever the settings export, and
        // "/inherited" is gone.
        QTest::newRow("exported path kept behind") << QStringList{"PYTHONPATH=/inherited"}
                                                   << QStringList{"PYTHONPATH=/exported"} << true
                                                   << QStringList{"PYTHONPATH=@src:/exported"};
        QTest::newRow("empty path") << QStringList{"PYTHONPATH="} << QStringList() << true
                                    << QStringList{"PYTHONPATH=@src"};
        QTest::newRow("no source leaves it") << QStringList{"PYTHONPATH=/inherited"} << QStringList() << false
                                             << QStringList{"PYTHONPATH=/inherited"};
    }

    void childEnvironment()
    {
        QFETCH(QStringList, inherited);
        QFETCH(QStringList, exported);
        QFETCH(bool, withSource);
        QFETCH(QStringList, expected);
        // Starting from nothing keeps the PATH and PYTHONPATH of the machine out of the result.
        f->environment = QProcessEnvironment();
        // The name ends at the first "=" and the rest is the value, so "PATH=" sets an empty value
        // and does not leave the variable out.
        for (const QString &pair : inherited)
            f->environment.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        for (const QString &pair : exported)
            f->exported.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const QString source = f->path(QStringLiteral("src"));
        const QProcessEnvironment result = make().childEnvironment(
            QStringLiteral("/opt/py/bin/python3"), QStringLiteral("t0k3n"),
            withSource ? std::optional<QString>(source) : std::nullopt);
        QCOMPARE(result.value(QStringLiteral("RAG_GUI_TOKEN")), QStringLiteral("t0k3n"));
        for (QString pair : expected) {
            // A trailing "!" asks for absence, which comparing values could not show: value()
            // gives an empty string both for a missing variable and for an empty one.
            if (pair.endsWith(QLatin1Char('!'))) {
                QVERIFY2(!result.contains(pair.chopped(1)), qPrintable(pair));
                continue;
            }
            pair.replace(QStringLiteral("@src"), source);
            QCOMPARE(result.value(pair.section(QLatin1Char('='), 0, 0)), pair.section(QLatin1Char('='), 1));
        }
    }

    // ---- the real stand-in backend -----------------------------------------

    void bootsToRunningAgainstTheStandIn()
    {
        f->useStandIn();
        const QString report = f->path(QStringLiteral("env.json"));
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_ENV_REPORT"), report);
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_STDERR"), QStringLiteral("stand-in says hello\n"));
        // The same name is also exported below with another value, to show which of the two
        // reaches the child.
        f->environment.insert(QStringLiteral("RAG_SHARED"), QStringLiteral("inherited"));
        f->environment.insert(QStringLiteral("PYTHONPATH"), QStringLiteral("/inherited/path"));
        f->exported = {{QStringLiteral("RAG_TEST_EXPORT"), QStringLiteral("from-settings")},
                       {QStringLiteral("RAG_SHARED"), QStringLiteral("exported")}};
        BackendManager &m = make();
        QSignalSpy states(&m, &BackendManager::stateChanged);
        QCoro::waitFor(m.boot());
        f->track(m);
        // boot() ends once the child is launched. Running comes later, when the child has
        // announced its port.
        QCOMPARE(m.state(), State::of(Phase::Starting));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        QVERIFY(m.client());
        QCOMPARE(m.client()->base().toString(), QStringLiteral("http://127.0.0.1:%1").arg(portOf(m)));

        // A call with the client's token is served; one with another token is refused.
        const JSONValue health = QCoro::waitFor(m.client()->send(QStringLiteral("/health"), QStringLiteral("GET")));
        QCOMPARE(health[QStringLiteral("ok")].value_or(JSONValue()), JSONValue(true));
        // The wrong token has the usual length of 64 characters, so it is refused for its content
        // and not for its size.
        QCOMPARE(failureOf(APIClient(m.client()->base(), QStringLiteral("0").repeated(64))),
                 QStringLiteral("Missing or wrong bearer token."));

        // What the child was given.
        const std::optional<JSONValue> env = readJSON(report);
        QVERIFY(env);
        const JSONValue token = (*env)[QStringLiteral("RAG_GUI_TOKEN")].value_or(JSONValue());
        // The report describes the token by its length and by whether it is hexadecimal, without
        // repeating it, so the file does not give it away.
        QCOMPARE(token[QStringLiteral("length")].value_or(JSONValue()), JSONValue(64));
        QCOMPARE(token[QStringLiteral("hex")].value_or(JSONValue()), JSONValue(true));
        auto value = [&](const QString &name) {
            // A marker stands for a missing name or a value that is not text, so a failed
            // comparison shows that the variable did not arrive.
            return (*env)[name].value_or(JSONValue()).string().value_or(QStringLiteral("<absent>"));
        };
        QCOMPARE(value(QStringLiteral("RAG_TEST_EXPORT")), QStringLiteral("from-settings"));
        QCOMPARE(value(QStringLiteral("RAG_SHARED")), QStringLiteral("exported"));
        QCOMPARE(value(QStringLiteral("PYTHONUNBUFFERED")), QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("PATH")).section(QLatin1Char(':'), 0, 0), QFileInfo(f->pythonPath).path());
        // The source folder comes before the inherited path, so the child imports the backend from
        // there even if another copy can be found further on.
        QCOMPARE(value(QStringLiteral("PYTHONPATH")), TestSupport::backendDir() + QStringLiteral(":/inherited/path"));

        // The log: standard error, the source and command lines; never the token.
        QTRY_VERIFY(m.log().contains(QStringLiteral("stand-in says hello\n")));
        QVERIFY(m.log().contains(QStringLiteral("Backend source: ") + TestSupport::backendDir() + QLatin1Char('\n')));
        QVERIFY(m.log().contains(QStringLiteral("\n$ ") + f->pythonPath + QStringLiteral(" -m vantrel_studio --gui-server\n")));
        // The child does get the option "-P", as a recorded call further down shows, but the
        // logged command line leaves it out.
        QVERIFY(!m.log().contains(QStringLiteral("-P")));
        QVERIFY(!m.log().contains(m.client()->token()));
        QCOMPARE(m.client()->token().size(), 64);

        // Running turns into idle on stop, and the child ends.
        const qint64 pid = m.processId();
        m.stop();
        QCOMPARE(m.state(), State::of(Phase::Idle));
        QVERIFY(!m.client());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
    }

    void everyLaunchHasItsOwnToken()
    {
        f->useStandIn();
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        const QString first = m.client()->token();
        QCoro::waitFor(m.restart());
        // A restart launches another process, which has to be tracked as well if cleanup() is to
        // wait for it.
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        QVERIFY(m.client()->token() != first);
    }

    // With no data folder set, the stand-in keeps its data under the user's home
    // (here a private one), so a restart, as "Apply & Restart Backend" makes,
    // finds what was stored before.
    void restartKeepsDataInTheDefaultFolder()
    {
        f->useStandIn();
        // Without this variable the backend falls back to its folder below HOME. HOME is changed
        // in the child's environment alone, so the user's own data is not touched.
        f->environment.remove(QStringLiteral("RAG_DATA_DIR"));
        const QString home = f->path(QStringLiteral("home"));
        f->environment.insert(QStringLiteral("HOME"), home);
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        // The bodies passed in are literals that parse, which is why the decoded value is taken
        // without a check. The client is asked for on each call, because a restart replaces it.
        const auto call = [&m](const QByteArray &body) {
            return QCoro::waitFor(m.client()->send(QStringLiteral("/tool"), QStringLiteral("POST"),
                                                   *JSONValue::decode(body)));
        };
        call(R"({"name":"add_memory","arguments":{"content":"the spare key is under the mat","group_id":"main"}})");

        QCoro::waitFor(m.restart());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        const JSONValue::Array episodes =
            call(R"({"name":"get_episodes","arguments":{"group_ids":["main"],"limit":10}})")[QStringLiteral("episodes")]
                .value_or(JSONValue())
                .array()
                .value_or(JSONValue::Array());
        // Exactly one entry shows both that the restart kept the data and that the folder was
        // empty before the test.
        QCOMPARE(episodes.size(), 1);
        QCOMPARE(episodes.first()[QStringLiteral("content")].value_or(JSONValue()),
                 JSONValue(QStringLiteral("the spare key is under the mat")));

        const QFileInfo folder(home + QStringLiteral("/.quor-vallent/data"));
        QVERIFY(folder.isDir());
        // Masks out the owner's bits. What is left must be empty, so that group and others have no
        // access to the stored data.
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                         | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
    }

    // Two backends never share a data folder: a second one fails to start,
    // and its log says why.
    void secondBackendOnTheSameFolderFails()
    {
        f->useStandIn();
        StandInBackend other;
        StandInBackend::Options options;
        // The other backend takes the fixture's data folder first and must be running before the
        // manager launches its own, or the two could change roles.
        options.dataDir = f->path(QStringLiteral("data"));
        options.scripting = false;
        QVERIFY2(other.start(options), qPrintable(other.errorString()));
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        // The second backend leaves with status 3, which the manager reports like any other
        // unexpected exit. The reason is to be found in the log alone.
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::failed(BackendManager::exitMessage(3)), 20000);
        QVERIFY(m.log().contains(QStringLiteral("Another Vantrel Studio backend is already using the data folder ")
                                 + options.dataDir + QStringLiteral(". Quit the other Vantrel Studio, or choose "
                                                                    "another data folder under Settings \u2192 Advanced.\n")));
        // The refused launch must not have disturbed the backend that held the folder first.
        QVERIFY(other.isRunning());
    }

    void splitReadinessLineIsAssembled()
    {
        f->useStandIn();
        // Makes the readiness line arrive in pieces. The manager has to collect output until the
        // line feed, because a single read may hold only part of the line.
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_SPLIT_READY"), QStringLiteral("1"));
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        // A request that is answered shows that the port was read whole; a port cut short would
        // lead elsewhere.
        QCoro::waitFor(m.client()->send(QStringLiteral("/health"), QStringLiteral("GET")));
    }

    void onlyTheFirstReadinessLineCounts()
    {
        // Anything the backend runs could print such a line: it must not re-point the
        // client, and with it the token, at another listener. The child then exits, which
        // is reported only after all of its output was read.
        const QString python = f->path(QStringLiteral("bin/python3"));
        // Prints two readiness lines, for 4718 and then 4719, and exits with status 0.
        QVERIFY(FakePython::install(python, "READY_PORT='4718 4719'\nBACKEND_EXIT=0\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        QList<int> ports; // the client's port at every change, -1 for none
        // Connected before the launch, so that no change of the client can be missed.
        connect(&m, &BackendManager::clientChanged, &m, [&] { ports << portOf(m); });
        QCoro::waitFor(m.start());
        f->track(m);
        // Even status 0 is a failure here, as a backend is expected to run until it is stopped.
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::failed(BackendManager::exitMessage(0)), 5000);
        // The client appears once with the first port and goes away with the exit. Had the second
        // line been obeyed, 4719 would stand between the two.
        QCOMPARE(ports, (QList<int>{4718, -1}));
        // The ignored line is noted, nothing more of standard output reaches the log.
        QVERIFY(m.log().contains(QStringLiteral("Ignored a further readiness line (port 4719).\n")));
        QVERIFY(!m.log().contains(QStringLiteral("event")));
    }

    void readinessPorts_data()
    {
        QTest::addColumn<QByteArray>("announced"); // the ports printed, one line each
        QTest::addColumn<int>("expected");
        // The highest TCP port is 65535, so 70000 cannot be one. A line with an unusable port does
        // not count as the first readiness line, and 4715 after it is still accepted.
        QTest::newRow("too large skipped") << QByteArray("70000 4715") << 4715;
        QTest::newRow("negative skipped") << QByteArray("-5 4715") << 4715;
        QTest::newRow("text skipped") << QByteArray("\"4714\" 4715") << 4715;
        // The number is cut and not rounded: 4713.9 gives 4713.
        QTest::newRow("fraction dropped") << QByteArray("4713.9") << 4713;
    }

    void readinessPorts()
    {
        QFETCH(QByteArray, announced);
        QFETCH(int, expected);
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT='" + announced + "'\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        QCOMPARE(m.client()->base().toString(), QStringLiteral("http://127.0.0.1:%1").arg(expected));
    }

    void unexpectedExit_data()
    {
        QTest::addColumn<QByteArray>("conf"); // empty: the stand-in, killed once it runs
        QTest::addColumn<int>("status");
        QTest::newRow("exit status") << QByteArray("BACKEND_EXIT=3\n") << 3;
        // For a child ended by a signal, the reported status is the number of the signal.
        QTest::newRow("killed by SIGKILL") << QByteArray() << int(SIGKILL);
        // Never scanned: the line feed that ends the line never comes.
        QTest::newRow("readiness without line feed")
            << QByteArray("READY_PORT=4717\nREADY_NO_NEWLINE=1\nBACKEND_EXIT=0\n") << 0;
    }

    void unexpectedExit()
    {
        QFETCH(QByteArray, conf);
        QFETCH(int, status);
        const bool killed = conf.isEmpty();
        if (killed) {
            f->useStandIn();
        } else {
            f->pythonPath = f->path(QStringLiteral("bin/python3"));
            QVERIFY(FakePython::install(f->pythonPath, conf));
            // Leaves time for the exit to be seen first, yet is short enough for the test to wait
            // past it: 2000 ms plus 200 ms of slack further down.
            f->timing.startTimeout = std::chrono::milliseconds(2000);
        }
        BackendManager &m = make();
        QSignalSpy clients(&m, &BackendManager::clientChanged);
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        if (killed) {
            QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
            // Ends the child from outside, without the manager's knowledge, so the manager has to
            // notice the exit by itself.
            QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::failed(BackendManager::exitMessage(status)), 20000);
        QCOMPARE(m.state().message,
                 QStringLiteral("The backend exited unexpectedly (status %1). See the log below.").arg(status));
        QVERIFY(!m.client());
        QCOMPARE(m.tunnel()->status(), QStringLiteral("Stopped"));
        if (!killed) {
            // The readiness line without a line feed belongs to these rows as well: its port is
            // complete, but the line is not, so no client may come of it.
            QCOMPARE(clients.count(), 0); // never ready
            // The start time-out of that launch later changes nothing.
            QTest::qWait(int(f->timing.startTimeout.count()) + 200);
            QCOMPARE(m.state(), State::failed(BackendManager::exitMessage(status)));
        }
    }

    void noReadinessRunsIntoTheTimeout()
    {
        f->useStandIn();
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_NO_READY"), QStringLiteral("1"));
        // Takes the place of the usual limit for this test. The message is a fixed text and goes
        // on speaking of 10 minutes.
        f->timing.startTimeout = std::chrono::milliseconds(400);
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        QCOMPARE(m.state(), State::of(Phase::Starting));
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::failed(BackendManager::timeoutMessage()), 5000);
        QCOMPARE(m.state().message, QStringLiteral("The backend did not start within 10 minutes. See the log below."));
        // The manager lets go of the child as soon as the time is up, while the process itself may
        // need a moment to end, hence the polling that follows.
        QVERIFY(!m.process());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
        // Its exit, after the time-out stopped it, leaves the message alone.
        QCOMPARE(m.state(), State::failed(BackendManager::timeoutMessage()));
    }

    void launchError()
    {
        f->pythonPath = f->path(QStringLiteral("missing/python3"));
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        // A launch that fails is known by the time start() ends, so the state needs no polling.
        QCOMPARE(m.state().phase, Phase::Failed);
        QVERIFY2(m.state().message.startsWith(QStringLiteral("Could not launch Python: ")), qPrintable(m.state().message));
        // Some reason has to follow the prefix. Its wording comes from the system and is left
        // open.
        QVERIFY(m.state().message.size() > QStringLiteral("Could not launch Python: ").size());
        // The command line is logged before the launch is tried, so the log shows what was
        // attempted even when it failed.
        QVERIFY(m.log().endsWith(QStringLiteral("\n$ ") + f->pythonPath + QStringLiteral(" -m vantrel_studio --gui-server\n")));
        QVERIFY(!m.process());
        // stop() keeps a failure.
        m.stop();
        QCOMPARE(m.state().phase, Phase::Failed);
    }

    void stopWhileStartingKeepsStarting()
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python)); // never announces a port
        f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        QCOMPARE(m.state(), State::of(Phase::Starting));
        // stop() turns Running into Idle but leaves Starting and Failed as they are. The state
        // therefore tells nothing about whether a child is left; process() does.
        m.stop();
        QCOMPARE(m.state(), State::of(Phase::Starting));
        QVERIFY(!m.process());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
        QCOMPARE(m.state(), State::of(Phase::Starting)); // its exit is not a failure
    }

    void lateReadinessChangesNothing_data()
    {
        QTest::addColumn<bool>("byTimeout");
        QTest::newRow("after stop") << false;
        QTest::newRow("after the time-out") << true;
    }

    // Covers a child that announces its port after the manager has given it up, either by stop()
    // or by the time-out. The line must then neither create a client nor change the state.
    void lateReadinessChangesNothing()
    {
        QFETCH(bool, byTimeout);
        const QString python = f->path(QStringLiteral("bin/python3"));
        const QString release = f->path(QStringLiteral("release"));
        // Ignores SIGTERM and announces itself only once the test releases it.
        QVERIFY(FakePython::install(python, "READY_PORT=4710\nIGNORE_TERM=1\nREADY_WAIT_FILE=" + release.toLocal8Bit()
                                                + "\n"));
        f->pythonPath = python;
        // Longer than the 15 seconds the test waits for the child to end. A shorter grace period
        // could kill the child before it had printed its line.
        f->timing.killGrace = std::chrono::seconds(20);
        // Gives the fake interpreter 1.5 seconds to start and set its trap before the time-out
        // ends the launch.
        if (byTimeout)
            f->timing.startTimeout = std::chrono::milliseconds(1500);
        BackendManager &m = make();
        QSignalSpy clients(&m, &BackendManager::clientChanged);
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        // Its SIGTERM trap is set once it says so.
        QTRY_VERIFY_WITH_TIMEOUT(m.log().contains(QStringLiteral("fake backend starting")), 5000);
        QCOMPARE(m.state(), State::of(Phase::Starting));
        if (byTimeout)
            QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::failed(BackendManager::timeoutMessage()), 5000);
        else
            m.stop();
        // Either Starting after stop() or Failed after the time-out. Comparing with this copy lets
        // one check serve both rows.
        const State before = m.state();
        // Creating the file is the signal: the child has been waiting for it and now prints its
        // readiness line.
        writeFile(release);
        // The child prints its line, then ends as its standard input is closed; its
        // standard error still reaches the log.
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 15000);
        // Proves that the line was really sent. Without this, an unchanged state could also mean
        // that the child had ended too early.
        QVERIFY(m.log().contains(QStringLiteral("readiness sent\n")));
        QCOMPARE(m.state(), before);
        QVERIFY(!m.client());
        QCOMPARE(clients.count(), 0);
    }

    void newLaunchWaitsForThePreviousChild()
    {
        f->useStandIn();
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_IGNORE_TERM"), QStringLiteral("1"));
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 first = f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        // It ignores SIGTERM and its closed input: only SIGKILL after the grace period ends it.
        QCoro::waitFor(m.restart());
        f->track(m);
        // Checked without polling: when restart() returns, the old child must already be gone,
        // because two backends cannot share a data folder.
        QVERIFY(!BackendFixture::alive(first));
        QVERIFY(m.processId() != first);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
    }

    void childRunsInASafeFolder()
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4709\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        const QStringList calls = f->pythonCalls();
        // A configured interpreter outside the private environment is launched straight away, with
        // no question about the PDF package before it.
        QCOMPARE(calls.size(), 1);
        // A recorded call is a line of fields divided by "|", with the program first, the working
        // folder second and the arguments last. With "-P" Python does not put the current folder
        // on its module search path, so a file lying there cannot replace a module.
        QVERIFY(calls.first().endsWith(QStringLiteral("|-P -m vantrel_studio --gui-server")));
        QCOMPARE(calls.first().section(QLatin1Char('|'), 1, 1), QStringLiteral("/"));
    }

    void relativePathsMeanTheApplicationsFolder()
    {
        // The child runs elsewhere: paths relative to the application's own folder must
        // still name the same interpreter and source for it.
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4716\n"));
        writeFile(f->path(QStringLiteral("src/pyproject.toml")));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(f->root.path()));
        f->pythonPath = QStringLiteral("bin/python3");
        f->environment.insert(QStringLiteral("RAG_BACKEND_SRC"), QStringLiteral("src"));
        BackendManager &m = make();
        // Asked for while the working folder is still the fixture's root, because relative paths
        // are resolved at the time of the call.
        const QProcessEnvironment environment = m.childEnvironment(
            QStringLiteral("bin/python3"), QStringLiteral("t"), std::optional<QString>(QStringLiteral("src")));
        QCoro::waitFor(m.start());
        // The paths have been resolved once start() returns, so the folder can be restored while
        // the child is still on its way up.
        QDir::setCurrent(previous);
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        QCOMPARE(portOf(m), 4716);
        QCOMPARE(environment.value(QStringLiteral("PYTHONPATH")), f->path(QStringLiteral("src")));
        QCOMPARE(environment.value(QStringLiteral("PATH")).section(QLatin1Char(':'), 0, 0), f->path(QStringLiteral("bin")));
        // The log names the interpreter as configured.
        QVERIFY(m.log().contains(QStringLiteral("\n$ bin/python3 -m vantrel_studio --gui-server\n")));
    }

    // A bare interpreter name is looked up on PATH, as the launch does; the
    // folder of what it finds goes first on the child's PATH, never the
    // folder the application was started in.
    void bareNameIsLookedUpOnPath()
    {
        const QString found = f->path(QStringLiteral("onpath/python3"));
        QVERIFY(FakePython::install(found, "READY_PORT=4717\n"));
        QVERIFY(FakePython::install(f->path(QStringLiteral("python3")), "READY_PORT=4718\n")); // a decoy where we run
        QDir().mkpath(f->path(QStringLiteral("nothing-here")));
        // The first folder exists but is empty, so the search has to go on to the second.
        const QString inherited = f->path(QStringLiteral("nothing-here")) + QLatin1Char(':')
            + f->path(QStringLiteral("onpath")) + QStringLiteral(":/usr/bin:/bin");
        f->environment.insert(QStringLiteral("PATH"), inherited);
        f->pythonPath = QStringLiteral("python3");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(f->root.path()));
        BackendManager &m = make();
        const QProcessEnvironment environment = m.childEnvironment(QStringLiteral("python3"), QStringLiteral("t"), std::nullopt);
        QCoro::waitFor(m.start());
        QDir::setCurrent(previous);
        f->track(m);
        // The found folder is put in front of the inherited value, which is itself unchanged, so
        // the folder appears twice.
        QCOMPARE(environment.value(QStringLiteral("PATH")), f->path(QStringLiteral("onpath")) + QLatin1Char(':') + inherited);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        // The port tells the two copies apart: 4717 is the one on PATH, 4718 would be the one in
        // the working folder.
        QCOMPARE(portOf(m), 4717);
        const QStringList calls = f->pythonCalls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().section(QLatin1Char('|'), 0, 0), found);
    }

    // A name that PATH does not find adds nothing to PATH, and the launch fails.
    void bareNameFoundNowhere()
    {
        // PATH is nothing but a folder without the interpreter, so the name cannot be found by the
        // manager or by the launch.
        f->environment.insert(QStringLiteral("PATH"), f->path(QStringLiteral("nothing-here")));
        f->pythonPath = QStringLiteral("no-such-python-anywhere");
        BackendManager &m = make();
        const QProcessEnvironment environment = m.childEnvironment(f->pythonPath, QStringLiteral("t"), std::nullopt);
        // A missing interpreter has no folder to put in front, and the inherited value stays as it
        // is.
        QCOMPARE(environment.value(QStringLiteral("PATH")), f->path(QStringLiteral("nothing-here")));
        QCoro::waitFor(m.start());
        QCOMPARE(m.state().phase, Phase::Failed);
        QVERIFY2(m.state().message.startsWith(QStringLiteral("Could not launch Python: ")), qPrintable(m.state().message));
    }

    // ---- the PDF package ---------------------------------------------------------

    void pdfPackage_data()
    {
        QTest::addColumn<bool>("configured"); // the private interpreter named in the settings
        QTest::addColumn<int>("importStatus");
        QTest::addColumn<int>("pipStatus");
        QTest::newRow("already there") << false << 0 << 0;
        QTest::newRow("installed") << false << 1 << 0;
        QTest::newRow("install fails") << false << 1 << 1;
        QTest::newRow("configured private interpreter") << true << 1 << 0;
    }

    // Before a launch from the private environment, the interpreter is asked to import the
    // package. If that fails, pip installs it, and only when pip succeeds does the backend start.
    // For import status 1 and pip status 0 the first two calls are therefore the import and the
    // installation.
    void pdfPackage()
    {
        QFETCH(bool, configured);
        QFETCH(int, importStatus);
        QFETCH(int, pipStatus);
        const QString python = installVenvPython(QStringLiteral("IMPORT_STATUS=%1\nPYPDF_STATUS=%2\nREADY_PORT=4708\n")
                                                     .arg(importStatus)
                                                     .arg(pipStatus)
                                                     .toLatin1());
        QVERIFY(!python.isEmpty());
        // Naming the private interpreter in the settings must not skip this step: what counts is
        // which interpreter runs, not how it was found.
        if (configured)
            f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        f->track(m);
        const QStringList calls = f->pythonCalls();
        QVERIFY(calls.first().endsWith(QStringLiteral("|-c import pypdf")));
        const QString heading = QStringLiteral("\n== Installing chat PDF attachment support ==\n");
        if (importStatus == 0) {
            // A package that is already there is passed over in silence, without even a heading in
            // the log.
            QVERIFY(!m.log().contains(heading));
        } else {
            QVERIFY(m.log().startsWith(heading + QStringLiteral("pypdf installed\n")));
            QVERIFY(calls.at(1).endsWith(QStringLiteral("|-m pip install --no-input pypdf>=5")));
            QCOMPARE(calls.at(1).section(QLatin1Char('|'), 2, 2), QStringLiteral("111"));
        }
        if (pipStatus != 0) {
            // A failed installation ends the launch with pip's status, and no backend process is
            // started.
            QCOMPARE(m.state(), State::failed(QStringLiteral("python failed with status 1")));
            QVERIFY(!m.process());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        QCOMPARE(portOf(m), 4708);
    }

    // Starts a second launch while the first still waits for pip, then lets pip fail. The outcome
    // of the overtaken launch must not reach the state of the new one.
    void restartOvertakesAnInstall()
    {
        const QString release = f->path(QStringLiteral("release"));
        // pip holds until the release file appears and then fails with status 1. Both
        // configurations share this part, so rewriting the file does not change what the waiting
        // pip is meant to do.
        const QByteArray common = "PYPDF_STATUS=1\nPYPDF_WAIT_FILE=" + release.toLocal8Bit() + "\nREADY_PORT=4707\n";
        const QString python = installVenvPython("IMPORT_STATUS=1\n" + common);
        QVERIFY(!python.isEmpty());
        BackendManager &m = make();
        // Kept without being waited for, since it cannot end before the release file is written.
        // Polling below runs the event loop for it.
        QCoro::Task<> first = m.start();
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Installing), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m.log().contains(QStringLiteral("pypdf installed")), 5000);

        // The import now succeeds, so the new launch goes straight to the backend and does not
        // wait for the release file as well.
        FakePython::configure(python, "IMPORT_STATUS=0\n" + common);
        QCoro::waitFor(m.restart());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);

        // The overtaken install now fails: nothing changes.
        writeFile(release);
        // Runs the first launch to its end, so that its failure has been handled before the state
        // is compared.
        QCoro::waitFor(first);
        QCOMPARE(m.state(), State::of(Phase::Running));
        QCOMPARE(portOf(m), 4707);
    }

    // ---- boot, restart --------------------------------------------------------------

    void bootOnce()
    {
        BackendManager &m = make();
        QCoro::waitFor(m.boot());
        QCOMPARE(m.state(), State::of(Phase::NeedsSetup));
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4706\n"));
        f->pythonPath = python;
        // An interpreter is available by now, but boot() acts once per manager. The second call
        // neither looks again nor launches.
        QCoro::waitFor(m.boot());
        QCOMPARE(m.state(), State::of(Phase::NeedsSetup));
        QVERIFY(!m.process());
    }

    void bootChecksThePrivateEnvironmentsArchitecture_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::newRow("another machine") << QByteArray("MACHINE=sparc64\n");
        QTest::newRow("probe fails") << QByteArray("ARCH_STATUS=1\n");
    }

    void bootChecksThePrivateEnvironmentsArchitecture()
    {
        QFETCH(QByteArray, conf);
        QVERIFY(!installVenvPython(conf + "READY_PORT=4705\n").isEmpty());
        BackendManager &m = make();
        QCoro::waitFor(m.boot());
        QCOMPARE(m.state(), State::of(Phase::NeedsSetup));
        // The whole log is this one line, which shows that no package was installed and no launch
        // attempted after the test failed.
        QCOMPARE(m.log(), BackendManager::architectureLogLine());
        QVERIFY(!m.process());
        // The single call is the question about the architecture; the package is not asked about
        // once the answer is no.
        QCOMPARE(f->pythonCalls().size(), 1);

        // restart() does not test again.
        QCoro::waitFor(m.restart());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        // Still one mention after the launch: had restart() tested again, the line would stand in
        // the log twice.
        QCOMPARE(m.log().count(QStringLiteral("different CPU architecture")), 1);
    }

    void bootWithAMatchingPrivateEnvironmentLaunches()
    {
        // Taken from the manager's own list of accepted names, so the test does not depend on the
        // kind of machine it runs on.
        const QString machine = InterpreterCommands::acceptedMachineNames().first();
        QVERIFY(!installVenvPython("MACHINE=" + machine.toLatin1() + "\nREADY_PORT=4704\n").isEmpty());
        BackendManager &m = make();
        QCoro::waitFor(m.boot());
        f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
    }

    void restartWithoutInterpreterNeedsSetup()
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4703\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        // The manager is running when the setting disappears. restart() has to read it afresh, and
        // it stops the old child although there is nothing to launch in its place.
        f->pythonPath.clear();
        QCoro::waitFor(m.restart());
        QCOMPARE(m.state(), State::of(Phase::NeedsSetup));
        QVERIFY(!m.client());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
    }

    // ---- the tunnel's wait ----------------------------------------------------------

    void tunnelGetsTheRunningClient()
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4702\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        // The outcome carries either a client or an error text. Here the backend is already
        // running, so its client is handed over.
        const TunnelOutcome outcome = ensureRunning(m);
        QVERIFY(outcome.client);
        const std::optional<APIClient> current = m.client();
        QVERIFY(current);
        QCOMPARE(outcome.client->base(), current->base());
        QCOMPARE(m.processId(), pid); // no new launch
    }

    void tunnelWaitsForTheLaunch()
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4701\nREADY_DELAY=0.3\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        // Nothing has been started before this call, so the wait itself has to launch the backend.
        // The port is announced 0.3 seconds later, and the client must not be handed out earlier.
        const TunnelOutcome outcome = ensureRunning(m);
        f->track(m);
        QVERIFY2(outcome.client, qPrintable(outcome.error));
        QCOMPARE(outcome.client->base().port(), 4701);
        QCOMPARE(m.state(), State::of(Phase::Running));
    }

    void tunnelWaitEndsWithoutClient_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::newRow("no interpreter") << "none" << BackendManager::tunnelSetupMessage();
        // Reaching the deadline gives the same text as having no interpreter. The two rows differ
        // in the state afterwards: Starting here, NeedsSetup there.
        QTest::newRow("still starting at the deadline") << "silent" << BackendManager::tunnelSetupMessage();
        // The text depends on the system's launch error, so the column stays empty and the test
        // compares with the message of the state.
        QTest::newRow("new launch fails") << "failed" << QString();
        QTest::newRow("setup running") << "installing" << BackendManager::setupRunningMessage();
    }

    void tunnelWaitEndsWithoutClient()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        // Short enough for the rows in which nothing will ever become ready.
        f->timing.tunnelWait = std::chrono::milliseconds(300);
        const QString release = f->path(QStringLiteral("release"));
        if (situation == QLatin1String("silent")) {
            f->pythonPath = f->path(QStringLiteral("bin/python3"));
            QVERIFY(FakePython::install(f->pythonPath));
        } else if (situation == QLatin1String("failed")) {
            f->pythonPath = f->path(QStringLiteral("missing/python3"));
        } else if (situation == QLatin1String("installing")) {
            QVERIFY(!installVenvPython("IMPORT_STATUS=1\nPYPDF_STATUS=1\nPYPDF_WAIT_FILE=" + release.toLocal8Bit() + "\n")
                         .isEmpty());
        }
        BackendManager &m = make();
        // Filled for the row with a running installation alone. That task has to be brought to its
        // end before the manager goes away.
        std::optional<QCoro::Task<>> pending;
        if (situation == QLatin1String("failed")) {
            QCoro::waitFor(m.start()); // an earlier failure: the wait launches again
            QCOMPARE(m.state().phase, Phase::Failed);
            // Divides the log, so that the command line of the new launch can be told from that of
            // the failed one before it.
            m.append(QStringLiteral("marker\n"));
        } else if (situation == QLatin1String("installing")) {
            pending = m.start();
            QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Installing), 5000);
        }
        const TunnelOutcome outcome = ensureRunning(m);
        f->track(m);
        QVERIFY(!outcome.client);
        if (situation == QLatin1String("failed")) {
            QCOMPARE(outcome.error, m.state().message);
            QVERIFY(outcome.error.startsWith(QStringLiteral("Could not launch Python: ")));
            // Looks for a command line behind the marker. Finding one proves that an earlier
            // failure does not end the wait and that a new launch was tried.
            QVERIFY(m.log().indexOf(QStringLiteral("\n$ "), m.log().indexOf(QStringLiteral("marker"))) > 0);
        } else {
            QCOMPARE(outcome.error, error);
        }
        if (situation == QLatin1String("silent"))
            QCOMPARE(m.state(), State::of(Phase::Starting)); // the launch itself goes on
        if (situation == QLatin1String("none"))
            QCOMPARE(m.state(), State::of(Phase::NeedsSetup));
        if (pending) {
            // The tunnel's wait gave up without touching the installation, which goes on until the
            // file below lets pip fail.
            QCOMPARE(m.state(), State::of(Phase::Installing));
            writeFile(release);
            QCoro::waitFor(*pending);
            QCOMPARE(m.state(), State::failed(QStringLiteral("python failed with status 1")));
        }
    }

    // ---- quitting ---------------------------------------------------------------------

    void quittingStopsTheBackend()
    {
        const QString python = f->path(QStringLiteral("bin/python3"));
        QVERIFY(FakePython::install(python, "READY_PORT=4700\n"));
        f->pythonPath = python;
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 5000);
        // Created once the backend runs, so that it counts only what quitting causes: the one
        // change from Running to Idle.
        QSignalSpy states(&m, &BackendManager::stateChanged);
        // Posted to the event loop because quit() has no effect before exec() has started.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec(); // returns at once, announcing the end of the application
        QCOMPARE(states.count(), 1);
        QCOMPARE(m.state(), State::of(Phase::Idle));
        QVERIFY(!m.client());
        QTRY_VERIFY_WITH_TIMEOUT(!BackendFixture::alive(pid), 5000);
    }

    void destroyingTheManagerEndsItsChild()
    {
        f->useStandIn();
        // A polite request does not end this child, so the manager has to go as far as SIGKILL.
        f->environment.insert(QStringLiteral("VANTREL_STANDIN_IGNORE_TERM"), QStringLiteral("1"));
        BackendManager &m = make();
        QCoro::waitFor(m.start());
        const qint64 pid = f->track(m);
        QTRY_COMPARE_WITH_TIMEOUT(m.state(), State::of(Phase::Running), 20000);
        manager.reset();
        // Checked at once and without polling: the destructor may return only when the child has
        // ended, or it would outlive the application.
        QVERIFY(!BackendFixture::alive(pid));
    }
};

// Uses a QCoreApplication, which the quitting test needs for its event loop, and no display.
QTEST_GUILESS_MAIN(BackendManagerTest)
#include "tst_backendmanager.moc"
