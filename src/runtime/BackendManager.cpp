/*
 * Runs a Python backend as a child process, hands out a client for it once it reports a port, and
 * builds the private Python environment it may need. boot() adopts a child started earlier or goes
 * through start(), which ends in launch(); watch() connects the child's signals, and a readiness
 * line on its output brings becameReady() to publish the client. setup() fills the environment and
 * finishes with start() too. The shared m_generation ties this together: stop() and new launches
 * increase it, and coroutines and signal handlers compare their own copy with it, giving up when
 * it has moved on.
 */
#include "runtime/BackendManager.h"

#include "runtime/AppPaths.h"
#include "runtime/InterpreterCommands.h"
#include "client/AppError.h"
#include "client/AppSettings.h"
#include "runtime/TunnelManager.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <QCoroTimer>

#include <filesystem>
#include <system_error>

#include <pwd.h>

namespace {

namespace fs = std::filesystem;

// Goes through the encoded file name, so std::filesystem sees the same bytes on disk as Qt's own
// file functions do.
fs::path fsPath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString describe(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// True when something (a file, folder, link, even a dangling one) has this name.
bool entryExists(const QString &path)
{
    // The error is dropped on purpose: a path that cannot be examined gets an unknown status,
    // which fs::exists reports as false, so it counts as missing.
    std::error_code error;
    return fs::exists(fs::symlink_status(fsPath(path), error));
}

// QFileInfo follows links, so a link to an interpreter passes. The isFile() test is needed because
// folders normally carry the execute bit as well.
bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

QString makeToken()
{
    // 32 bytes are filled as 32 / 4 = 8 random words and come out as 64 hex digits. The size must
    // stay a multiple of 4, or the last bytes would keep their uninitialized content.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

const QString kEnvironmentHeading = QStringLiteral("\n== Creating virtual environment for this computer architecture ==\n");
const QString kDependenciesHeading = QStringLiteral("\n== Installing dependencies (this can take several minutes) ==\n");
const QString kDone = QStringLiteral("\n== Done ==\n");
const QString kPdfHeading = QStringLiteral("\n== Installing chat PDF attachment support ==\n");

} // namespace

// ---- texts ----------------------------------------------------------------

QString BackendManager::sourceMissingMessage()
{
    return QStringLiteral("Backend source not found. Set it under Settings → Advanced, or rebuild with scripts/run.");
}

QString BackendManager::pythonMissingMessage()
{
    return QStringLiteral("Python 3.11 or newer was not found. Install it (for example "
                          "`sudo apt install python3 python3-venv`) and try again.");
}

QString BackendManager::architectureLogLine()
{
    return QStringLiteral("The existing Python environment was built for a different CPU architecture. "
                          "Select Setup/Repair to recreate it for this computer.\n");
}

QString BackendManager::setupRunningMessage()
{
    return QStringLiteral("Backend setup is running. Wait for it to finish, then start the tunnel.");
}

QString BackendManager::tunnelSetupMessage()
{
    return QStringLiteral("Install or repair the backend in Setup, then retry Start Tunnel. Your tunnel settings are saved.");
}

QString BackendManager::exitMessage(int status)
{
    return QStringLiteral("The backend exited unexpectedly (status %1). See the log below.").arg(status);
}

// The 10 minutes are fixed text, while the timer in running() uses timing.startTimeout; change the
// two together.
QString BackendManager::timeoutMessage()
{
    return QStringLiteral("The backend did not start within 10 minutes. See the log below.");
}

QString BackendManager::State::describe() const
{
    // Indexed by the numeric value of Phase, so the order here must follow the enum's. A failed
    // state also carries its reason, as in "failed(no such file)".
    static const char *const names[] = {"failed", "idle", "needsSetup", "installing", "starting", "running"};
    const QString name = QString::fromLatin1(names[static_cast<int>(phase)]);
    return phase == Phase::Failed ? name + QStringLiteral("(") + message + QStringLiteral(")") : name;
}

// ---- creation -------------------------------------------------------------

QString BackendManager::defaultResourcesDir()
{
    return AppPaths::resourcesDir();
}

QString BackendManager::defaultSupportDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The three settings are read through functions at the time of use, so an edit in the settings
// applies to the next launch without a new manager. The guarded pointer makes them return empty
// values once the settings object is gone, which the look-ups treat as not set.
BackendManager::Config BackendManager::configFor(AppSettings *settings)
{
    Config config;
    QPointer<AppSettings> guarded(settings);
    config.pythonPath = [guarded] { return guarded ? guarded->pythonPath() : QString(); };
    config.backendSourceSetting = [guarded] { return guarded ? guarded->backendSource() : QString(); };
    config.exportedEnvironment = [guarded] { return guarded ? guarded->environment() : QMap<QString, QString>(); };
    config.resourcesDir = defaultResourcesDir();
    config.supportDir = defaultSupportDir();
    config.pythonSearchFolders = InterpreterCommands::defaultSearchFolders();
    return config;
}

BackendManager::BackendManager(AppSettings *settings, QObject *parent) : BackendManager(configFor(settings), parent) {}

BackendManager::BackendManager(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_state(State::of(Phase::Idle)), m_tunnel(new TunnelManager(this))
{
    m_tunnel->setKillGrace(m_config.timing.killGrace);
    // Quitting the application goes through stop(), so the child is asked to end before the
    // destructor has to wait for it.
    if (auto *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &BackendManager::stop);
}

BackendManager::~BackendManager()
{
    // Nothing may outlive the application: children still alive get the usual
    // grace period, then SIGKILL. A child that stop() already ended had its
    // SIGTERM then: a second one could cut its cleanup short, so it is only
    // waited for.
    QList<QPointer<QProcess>> children = m_endingChildren;
    // m_process is still set here when stop() has not run since the launch; it then joins the
    // children that are already ending.
    children << m_process;
    for (const QPointer<QProcess> &child : children) {
        if (!child || child->state() == QProcess::NotRunning)
            continue;
        // waitForFinished() below can emit finished(). Still connected, that would run
        // childEnded() on a manager being destroyed, and report a failure because the generation
        // has not changed.
        child->disconnect(this);
        if (child == m_process) {
            // The signal before the end of input: a backend that sees its input
            // close first may be gone before the signal asks for its cleanup.
            child->terminate();
            child->closeWriteChannel();
        }
        // This blocks the thread for one child after the other: two children that ignore SIGTERM
        // can take twice the grace period, plus up to a second each after the kill.
        if (!child->waitForFinished(int(m_config.timing.killGrace.count()))) {
            child->kill();
            child->waitForFinished(1000);
        }
    }
}

// ---- observable fields ----------------------------------------------------

qint64 BackendManager::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void BackendManager::setState(const State &state)
{
    // The message is compared as well, so a second failure with another text still reaches the
    // listeners.
    if (m_state == state && m_state.message == state.message)
        return;
    m_state = state;
    emit stateChanged();
}

void BackendManager::setClient(const std::optional<APIClient> &client)
{
    // stop() clears the client whether or not there was one; going from none to none stays silent.
    // Setting a client emits even if it equals the old one.
    if (!client && !m_client)
        return;
    m_client = client;
    emit clientChanged();
}

void BackendManager::clearLog()
{
    if (m_log.text().isEmpty())
        return;
    m_log.clear();
    emit logChanged();
}

void BackendManager::append(const QString &text)
{
    if (text.isEmpty())
        return;
    m_log.append(text);
    emit logChanged();
}

// The returned function is handed to commands that run across suspensions, during which the
// manager can be destroyed; pieces that arrive after that are dropped.
std::function<void(const QString &)> BackendManager::logForwarder()
{
    return [self = QPointer<BackendManager>(this)](const QString &piece) {
        if (self)
            self->append(piece);
    };
}

// ---- look-ups ---------------------------------------------------------------

QString BackendManager::expandTilde(const QString &path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    // For "~/src" the slash is at 1, so the user is empty and the result is the home folder plus
    // "/src". For "~dev/src" it is at 4, which gives user "dev" and rest "/src". A lone "~" has no
    // slash and yields the home folder itself.
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty())
        return QDir::homePath() + rest;
    const QByteArray name = user.toLocal8Bit();
    // The entry lives in storage that the next getpwnam call may overwrite, so it is used at once
    // and not kept. An unknown user leaves the path as it was typed.
    const passwd *entry = ::getpwnam(name.constData());
    if (!entry || !entry->pw_dir)
        return path;
    return QFile::decodeName(entry->pw_dir) + rest;
}

// The order is the priority: environment variable, then the setting, then the bundled resources. A
// candidate without a pyproject.toml is passed over for the next one, so a mistyped setting falls
// back to the bundled source instead of causing an error.
std::optional<QString> BackendManager::backendSource(const Config &config)
{
    QStringList candidates;
    const QString fromEnvironment = config.environment.value(QStringLiteral("RAG_BACKEND_SRC"));
    if (!fromEnvironment.isEmpty())
        candidates << expandTilde(fromEnvironment);
    const QString fromSettings = config.backendSourceSetting ? config.backendSourceSetting() : QString();
    if (!fromSettings.isEmpty())
        candidates << expandTilde(fromSettings);
    if (!config.resourcesDir.isEmpty())
        candidates << config.resourcesDir + QStringLiteral("/backend");
    for (const QString &candidate : candidates) {
        if (entryExists(candidate) && entryExists(candidate + QStringLiteral("/pyproject.toml")))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> BackendManager::backendSource() const
{
    return backendSource(m_config);
}

QString BackendManager::privateDir() const
{
    return privateDir(m_config);
}

QString BackendManager::privateDir(const Config &config)
{
    return config.supportDir + QStringLiteral("/Quorvallent");
}

QString BackendManager::venvDir() const
{
    return venvDir(m_config);
}

QString BackendManager::venvDir(const Config &config)
{
    return privateDir(config) + QStringLiteral("/venv");
}

QString BackendManager::venvPython() const
{
    return venvPython(m_config);
}

// Gives supportDir + "/Quorvallent/venv/bin/python". The static overloads need nothing but a
// Config, which lets prelaunch() use them without a manager. start() and boot() compare this text
// with the result of pythonForRun() to recognise the private environment, so both must keep
// building it the same way.
QString BackendManager::venvPython(const Config &config)
{
    return venvDir(config) + QStringLiteral("/bin/python");
}

// A configured path wins, then the bundled runtime, then the private environment. Nothing means
// that no interpreter is available, which the callers turn into the NeedsSetup phase.
std::optional<QString> BackendManager::pythonForRun(const Config &config)
{
    const QString configured = config.pythonPath ? config.pythonPath() : QString();
    if (!configured.isEmpty())
        return expandTilde(configured); // untested: a wrong path shows up as a launch failure
    if (!config.resourcesDir.isEmpty()) {
        const QString bundled = config.resourcesDir + QStringLiteral("/runtime/bin/python3");
        if (isExecutableFile(bundled))
            return bundled;
    }
    if (isExecutableFile(venvPython(config)))
        return venvPython(config);
    return std::nullopt;
}

std::optional<QString> BackendManager::pythonForRun() const
{
    return pythonForRun(m_config);
}

// ---- stop -------------------------------------------------------------------

void BackendManager::stop()
{
    m_tunnel->stop();
    ++m_generation; // from here on, everything of the previous launch is ignored
    if (m_startTimeout) {
        m_startTimeout->stop();
        m_startTimeout->deleteLater();
        m_startTimeout = nullptr;
    }
    if (QProcess *child = m_process) {
        // Cleared before the child is asked to end, so processId() stops reporting it at once. The
        // child moves to m_endingChildren, where waitForEndedChildren() and the destructor can
        // still find it.
        m_process = nullptr;
        const bool running = child->state() != QProcess::NotRunning;
        // Guarded pointers turn null when their process object is deleted; dropping them here
        // keeps the list from growing with every restart.
        m_endingChildren.removeAll(nullptr);
        m_endingChildren << child;
        // SIGTERM first, as in the destructor.
        ChildProcess::terminate(child, m_config.timing.killGrace);
        if (running)
            child->closeWriteChannel();
    }
    setClient(std::nullopt);
    // Only Running falls back to Idle. A Failed phase keeps its message, so stopping a backend
    // that has already failed does not hide the reason.
    if (m_state.is(Phase::Running))
        setState(State::of(Phase::Idle));
}

// Waits for children that stop() has asked to end, not for the current one in m_process. After
// each wait the list is searched again from the start, because it may have changed during the
// suspension, and the loop first checks that the manager still exists.
QCoro::Task<> BackendManager::waitForEndedChildren()
{
    QPointer<BackendManager> self(this);
    while (self) {
        m_endingChildren.removeAll(nullptr);
        QPointer<QProcess> child;
        for (const QPointer<QProcess> &candidate : std::as_const(m_endingChildren)) {
            if (candidate->state() != QProcess::NotRunning) {
                child = candidate;
                break;
            }
        }
        if (!child)
            co_return;
        co_await ChildProcess::ended(child.data());
    }
}

// ---- launch -----------------------------------------------------------------

QProcessEnvironment BackendManager::childEnvironment(const QString &python, const QString &token,
                                                     const std::optional<QString> &source) const
{
    return childEnvironment(m_config, python, token, source);
}

// Later steps override earlier ones: the inherited environment, then the values the launch needs,
// then the exported variables from the settings. PYTHONPATH comes last, so that it extends an
// exported value instead of being replaced by it.
QProcessEnvironment BackendManager::childEnvironment(const Config &config, const QString &python, const QString &token,
                                                     const std::optional<QString> &source)
{
    QProcessEnvironment environment = config.environment;
    // Python holds back output written to a pipe until its buffer fills. Without this the
    // readiness line could stay in the child and the launch would run into the timeout.
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    environment.insert(QStringLiteral("RAG_GUI_TOKEN"), token);
    const QString inherited = config.environment.contains(QStringLiteral("PATH"))
        ? config.environment.value(QStringLiteral("PATH"))
        : QStringLiteral("/usr/bin:/bin");
    // The folder of the interpreter that is launched; a bare name is what PATH finds for it.
    const QString program = ChildProcess::program(python, config.environment);
    // Launching /opt/py/bin/python3 with an inherited PATH of /usr/bin gives /opt/py/bin:/usr/bin,
    // so programs the backend starts by name are looked up next to its interpreter first. A bare
    // name without a folder leaves PATH as inherited.
    environment.insert(QStringLiteral("PATH"), program.contains(QLatin1Char('/'))
                                                   ? QFileInfo(program).path() + QLatin1Char(':') + inherited
                                                   : inherited);
    if (config.exportedEnvironment) {
        // These replace values of the same name set above; a PATH exported here is taken as it is,
        // without the interpreter's folder in front.
        const QMap<QString, QString> exported = config.exportedEnvironment();
        for (auto it = exported.cbegin(); it != exported.cend(); ++it)
            environment.insert(it.key(), it.value());
    }
    if (source) {
        // The source folder goes first so that its modules win over a copy installed in the
        // interpreter's site-packages. With an existing value of /lib and the source at
        // /src/backend the result is /src/backend:/lib.
        const QString folder = ChildProcess::absolute(*source);
        const QString existing = environment.value(QStringLiteral("PYTHONPATH"));
        environment.insert(QStringLiteral("PYTHONPATH"),
                           existing.isEmpty() ? folder : folder + QLatin1Char(':') + existing);
    }
    return environment;
}

// Stops the current backend, settles on an interpreter, adds PDF support to the private
// environment if it is missing, and launches. The generation is taken after stop(), which changes
// it as well, and is checked after each wait: a newer start, stop or setup makes this one return
// without touching the state.
QCoro::Task<> BackendManager::start()
{
    QPointer<BackendManager> self(this);
    stop();
    const std::optional<QString> python = pythonForRun();
    if (!python) {
        setState(State::of(Phase::NeedsSetup));
        co_return;
    }
    const qint64 generation = ++m_generation;

    // Only the private environment is probed and repaired. A configured or bundled interpreter is
    // launched as it is, and nothing gets installed into it.
    if (*python == venvPython()) {
        const bool imports = co_await InterpreterCommands::canImport(*python, QStringLiteral("pypdf"), m_config.environment);
        if (!self || m_generation != generation)
            co_return;
        if (!imports) {
            setState(State::of(Phase::Installing));
            append(kPdfHeading);
            const QStringList arguments{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
                                        QStringLiteral("--no-input"), QStringLiteral("pypdf>=5")};
            // The error text is kept until after the generation check, so a command that fails in
            // an overtaken start cannot overwrite the state of its successor.
            std::optional<QString> failure;
            try {
                co_await InterpreterCommands::run(*python, arguments, logForwarder(), m_config.environment);
            } catch (const AppError &error) {
                failure = error.message();
            }
            if (!self || m_generation != generation)
                co_return;
            if (failure) {
                setState(State::failed(*failure));
                co_return;
            }
        }
    }

    // Two backends never share one data folder: the previous child ends first.
    co_await waitForEndedChildren();
    if (!self || m_generation != generation)
        co_return;
    launch(*python, generation);
}

// The process is returned unstarted and without a parent, so the caller owns it: launch() makes it
// a child of the manager, prelaunch() holds it in a unique_ptr. The -P option, known to Python
// since 3.11, keeps the working directory off the module search path, so a stray file there cannot
// shadow a module.
QProcess *BackendManager::newChild(const Config &config, const QString &python, const QString &token,
                                   const std::optional<QString> &source)
{
    auto *child = new QProcess;
    ChildProcess::prepare(*child);
    child->setProgram(ChildProcess::program(python, config.environment));
    child->setArguments({QStringLiteral("-P"), QStringLiteral("-m"), QStringLiteral("vantrel_studio"),
                         QStringLiteral("--gui-server")});
    child->setProcessEnvironment(childEnvironment(config, python, token, source));
    return child;
}

// Starts the backend from a Config alone, without touching any manager. Nothing is returned if
// there is no interpreter, if it is the private one, or if the process does not start; boot() then
// takes the ordinary path. On success the caller receives a process without a parent, and adopt()
// gives it one.
std::optional<BackendManager::Prelaunched> BackendManager::prelaunch(const Config &config)
{
    // The private environment is probed (and perhaps repaired) first: boot() does that.
    const std::optional<QString> python = pythonForRun(config);
    if (!python || *python == venvPython(config))
        return std::nullopt;
    Prelaunched launched;
    launched.python = *python;
    launched.token = makeToken();
    launched.source = backendSource(config);
    std::unique_ptr<QProcess> child(newChild(config, launched.python, launched.token, launched.source));
    child->start(QIODevice::ReadWrite);
    if (!child->waitForStarted())
        return std::nullopt;

    launched.process = child.release();
    return launched;
}

void BackendManager::launch(const QString &python, qint64 generation)
{
    const QString token = makeToken();
    const std::optional<QString> source = backendSource();
    QProcess *child = newChild(m_config, python, token, source);
    child->setParent(this);
    // Connected before the start, so that no output and no early exit goes unnoticed.
    watch(child, python, token, source, generation);
    child->start(QIODevice::ReadWrite); // standard input stays open until stop()
    if (!child->waitForStarted()) {
        const QString reason = child->errorString();
        // A failed launch is reported here, so the handlers are cut off before the object is
        // deleted later. m_process stays unset, because running() is not reached.
        child->disconnect(this);
        child->deleteLater();
        setState(State::failed(QStringLiteral("Could not launch Python: ") + reason));
        return;
    }
    running(child, generation);
}

// Takes over a child that has been running without listeners, so watch() connects the signals
// first and the output already received is read by hand afterwards. running() must come before
// that read: the output may hold the readiness line, and becameReady() then stops the start timer
// that running() creates.
void BackendManager::adopt(const Prelaunched &launched)
{
    const qint64 generation = ++m_generation;
    launched.process->setParent(this);
    const std::shared_ptr<Launch> current =
        watch(launched.process, launched.python, launched.token, launched.source, generation);
    running(launched.process, generation);
    // Whatever came before the signals were connected.
    append(QString::fromUtf8(launched.process->readAllStandardError()));
    readStandardOutput(launched.process, current);
}

// Enters the Starting phase and connects the child to this launch. The returned Launch is shared
// with the output handler and holds the generation, the token, the partly read lines and whether a
// port was accepted, so these belong to one launch and do not mix with the next.
std::shared_ptr<BackendManager::Launch> BackendManager::watch(QProcess *child, const QString &python,
                                                              const QString &token,
                                                              const std::optional<QString> &source, qint64 generation)
{
    setState(State::of(Phase::Starting));
    auto current = std::make_shared<Launch>();
    current->generation = generation;
    current->token = token;
    if (source)
        append(QStringLiteral("Backend source: ") + *source + QLatin1Char('\n'));

    connect(child, &QProcess::readyReadStandardOutput, this,
            [this, child, current] { readStandardOutput(child, current); });
    connect(child, &QProcess::readyReadStandardError, this,
            [this, child] { append(QString::fromUtf8(child->readAllStandardError())); });
    connect(child, &QProcess::finished, this,
            [this, generation](int status, QProcess::ExitStatus) { childEnded(generation, status); });

    append(QStringLiteral("\n$ ") + python + QStringLiteral(" -m vantrel_studio --gui-server\n"));
    return current;
}

void BackendManager::running(QProcess *child, qint64 generation)
{
    m_process = child;
    auto *timeout = new QTimer(this);
    timeout->setSingleShot(true);
    // The timer remembers its generation, so a timeout already on its way when the backend is
    // replaced does not stop the new one.
    connect(timeout, &QTimer::timeout, this, [this, generation] { startTimedOut(generation); });
    timeout->start(m_config.timing.startTimeout);
    m_startTimeout = timeout;
}

void BackendManager::readStandardOutput(QProcess *child, const std::shared_ptr<Launch> &current)
{
    // Output arrives in arbitrary chunks, and one chunk may hold several lines. The line reader is
    // part of the Launch, so text read earlier from this child stays with it between calls.
    const QByteArray bytes = child->readAllStandardOutput();
    for (const QString &line : current->lines.feed(bytes)) {
        if (const std::optional<qint64> port = BackendOutput::readinessPort(line))
            becameReady(*port, current);
    }
}

void BackendManager::becameReady(qint64 port, const std::shared_ptr<Launch> &current)
{
    if (current->generation != m_generation)
        return; // a launch that was stopped or replaced
    // A port outside the valid range, such as 70000, makes the URL invalid and the line is
    // ignored. This happens before the launch is marked as accepted, so a later line with a usable
    // port still counts.
    const QUrl base(QStringLiteral("http://127.0.0.1:") + QString::number(port), QUrl::StrictMode);
    if (!base.isValid() || base.port() < 0)
        return;
    if (current->accepted) {
        // Anything the backend runs could print such a line; it must not re-point the
        // client, and with it the token, at another listener.
        append(QStringLiteral("Ignored a further readiness line (port %1).\n").arg(port));
        return;
    }
    current->accepted = true;
    if (m_startTimeout)
        m_startTimeout->stop();
    // The client is set before the phase, so a listener that reacts to Running already finds it.
    // It carries the token that was put in this child's environment.
    setClient(APIClient(base, current->token));
    setState(State::of(Phase::Running));
}

// Handles a child that ended by itself. stop() changes the generation first, so a requested end
// returns early here; anything else is a failure, even with exit status 0.
void BackendManager::childEnded(qint64 generation, int status)
{
    if (generation != m_generation)
        return; // stopped or replaced on purpose
    m_tunnel->stop();
    setClient(std::nullopt);
    setState(State::failed(exitMessage(status)));
}

void BackendManager::startTimedOut(qint64 generation)
{
    // The phase is checked too: a child that exited early leaves its generation current and the
    // timer running, and its exit message must not be replaced by the timeout text.
    if (generation != m_generation || !m_state.is(Phase::Starting))
        return;
    stop();
    // Set after stop(), which raises the generation, so the late exit of the stopped child cannot
    // replace this message.
    setState(State::failed(timeoutMessage()));
}

// ---- lifecycle ----------------------------------------------------------------

QCoro::Task<> BackendManager::boot()
{
    // Does its work once per manager; later calls return at once. A prelaunched child is adopted
    // without further checks, because prelaunch() never uses the private environment, the one
    // whose architecture is tested below.
    QPointer<BackendManager> self(this);
    if (m_booted)
        co_return;
    m_booted = true;
    if (m_config.prelaunched) {
        if (const std::optional<Prelaunched> launched = m_config.prelaunched()) {
            adopt(*launched);
            co_return;
        }
    }
    const std::optional<QString> python = pythonForRun();
    if (!python) {
        setState(State::of(Phase::NeedsSetup));
        co_return;
    }
    if (*python == venvPython()) {
        // Copied without raising it, since nothing has been launched yet. A start, stop or setup
        // during the check changes the number, and this boot then leaves the backend to it.
        const qint64 generation = m_generation;
        const bool matches = co_await InterpreterCommands::pythonMatchesCurrentArchitecture(*python, m_config.environment);
        if (!self || m_generation != generation)
            co_return; // something else took over the backend meanwhile
        if (!matches) {
            append(architectureLogLine());
            setState(State::of(Phase::NeedsSetup));
            co_return;
        }
    }
    co_await start();
}

QCoro::Task<> BackendManager::restart()
{
    // A running setup ends in a launch of its own; stopping it here would
    // let a second setup or a launch work on the environment it is filling.
    if (m_settingUp)
        co_return;
    stop();
    if (!pythonForRun()) {
        setState(State::of(Phase::NeedsSetup));
        co_return;
    }
    co_await start();
}

// Returns a client for the running backend or throws an AppError with the text to show. A launch
// already in progress is waited for rather than restarted, and a running installation is refused
// at once.
QCoro::Task<APIClient> BackendManager::ensureRunningForTunnel()
{
    // QCoro moves from a non-const lvalue given to co_return: hand out copies.
    QPointer<BackendManager> self(this);
    if (m_client)
        co_return APIClient(*m_client);
    if (m_state.is(Phase::Installing))
        throw AppError(setupRunningMessage());
    if (!m_state.is(Phase::Starting)) {
        co_await start();
        if (!self)
            throw AppError(tunnelSetupMessage());
    }
    const auto deadline = std::chrono::steady_clock::now() + m_config.timing.tunnelWait;
    // Polls until the client appears, the phase leaves Starting or the deadline passes; the last
    // sleep can overshoot the deadline by one poll interval. Running out of time ends this wait
    // only, the launch itself goes on.
    while (!m_client && m_state.is(Phase::Starting) && std::chrono::steady_clock::now() < deadline) {
        co_await QCoro::sleepFor(m_config.timing.tunnelPoll);
        if (!self)
            throw AppError(tunnelSetupMessage());
    }
    if (m_client)
        co_return APIClient(*m_client);
    // A failed launch passes on its own reason. What remains, such as a missing interpreter or a
    // wait that ran out, gets the general setup text.
    if (m_state.is(Phase::Failed))
        throw AppError(m_state.message);
    throw AppError(tunnelSetupMessage());
}

// ---- setup ----------------------------------------------------------------------

namespace {

// Marks a setup as running for as long as its coroutine lives.
class SetupMark
{
public:
    SetupMark(BackendManager *manager, bool &flag) : m_manager(manager), m_flag(&flag) { *m_flag = true; }
    ~SetupMark() { end(); }
    SetupMark(const SetupMark &) = delete;
    SetupMark &operator=(const SetupMark &) = delete;
    // May be called early and again by the destructor: the first call clears the pointer, so the
    // second does nothing. The flag is a member of the manager, so it is written only while the
    // manager exists.
    void end()
    {
        if (m_manager)
            *m_flag = false;
        m_manager = nullptr;
    }

private:
    QPointer<BackendManager> m_manager;
    bool *m_flag;
};

} // namespace

// Copies the source, builds a new environment with a system Python, installs the copy into it and
// starts the backend. The previous environment is moved aside first and deleted only after the
// installation succeeded. After each wait overtaken() must be asked before members are used, since
// the manager may be gone by then.
QCoro::Task<> BackendManager::setup()
{
    QPointer<BackendManager> self(this);
    if (m_settingUp)
        co_return; // one setup at a time
    const std::optional<QString> source = backendSource();
    if (!source) {
        setState(State::failed(sourceMissingMessage()));
        co_return;
    }
    stop();
    // Read after stop(), which raises the number; read before it, overtaken() would be true from
    // the beginning.
    const qint64 generation = m_generation;
    SetupMark mark(this, m_settingUp);
    // Whatever stops or launches the backend meanwhile takes over: the setup gives up.
    const auto overtaken = [&self, generation] { return !self || self->m_generation != generation; };
    setState(State::of(Phase::Installing));
    clearLog();

    const std::optional<QString> python = co_await InterpreterCommands::findSystemPython(m_config.pythonSearchFolders, m_config.environment);
    if (overtaken())
        co_return;
    if (!python) {
        setState(State::failed(pythonMissingMessage()));
        co_return;
    }
    append(QStringLiteral("Using ") + *python + QLatin1Char('\n'));

    std::error_code error;
    const QString copy = privateDir() + QStringLiteral("/backend-src");
    fs::create_directories(fsPath(privateDir()), error);
    if (error) {
        setState(State::failed(describe(error)));
        co_return;
    }
    std::error_code ignored;
    // The old copy has to go first, because fs::copy reports an error for files that already
    // exist. That also brings to light a removal that failed, although its own error is ignored.
    fs::remove_all(fsPath(copy), ignored);
    fs::copy(fsPath(*source), fsPath(copy), fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        setState(State::failed(describe(error)));
        co_return;
    }

    append(kEnvironmentHeading);
    // The working environment stays aside until the new one is built. A link named
    // "venv" is moved and removed as a link: its target is never touched.
    const QString venv = venvDir();
    const QString aside = privateDir() + QStringLiteral("/venv.previous");
    // A leftover folder would make the rename below fail, as a rename cannot replace a folder that
    // has content. A missing one is no error here.
    fs::remove_all(fsPath(aside), error);
    if (error) {
        setState(State::failed(describe(error)));
        co_return;
    }
    // Remembered now, because after the rename the name "venv" is free and soon stands for the new
    // environment. A dangling link counts as existing and is moved aside as well.
    const bool hadPrevious = entryExists(venv);
    if (hadPrevious) {
        fs::rename(fsPath(venv), fsPath(aside), error);
        if (error) {
            setState(State::failed(describe(error)));
            co_return;
        }
    }
    // A setup that does not finish puts the previous environment back.
    const auto restorePrevious = [&] {
        if (hadPrevious) {
            fs::remove_all(fsPath(venv), ignored);
            fs::rename(fsPath(aside), fsPath(venv), ignored);
        }
    };

    std::optional<QString> failure;
    try {
        const QStringList create{QStringLiteral("-m"), QStringLiteral("venv"), venv};
        co_await InterpreterCommands::run(*python, create, logForwarder(), m_config.environment);
        if (overtaken()) {
            restorePrevious();
            co_return;
        }
        append(kDependenciesHeading);
        // From here on the new environment's own interpreter runs pip, so the packages land in it
        // and not in the system Python.
        const QString venvInterpreter = venv + QStringLiteral("/bin/python");
        const QStringList upgrade{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
                                  QStringLiteral("--upgrade"), QStringLiteral("pip")};
        co_await InterpreterCommands::run(venvInterpreter, upgrade, logForwarder(), m_config.environment);
        if (overtaken()) {
            restorePrevious();
            co_return;
        }
        const QStringList install{QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
                                  QStringLiteral("--no-input"), copy};
        co_await InterpreterCommands::run(venvInterpreter, install, logForwarder(), m_config.environment);
    } catch (const AppError &commandError) {
        failure = commandError.message();
    }
    // Both cases restore the old environment, but the failure is shown only while this setup is
    // still in charge; otherwise the state belongs to whoever took over.
    if (overtaken() || failure) {
        restorePrevious();
        if (self && failure && !overtaken())
            setState(State::failed(*failure));
        co_return;
    }
    fs::remove_all(fsPath(aside), ignored);
    append(kDone);
    // Ended before the launch, not with the coroutine: restart() returns at once while the flag is
    // set, so a restart asked for during start() would be lost.
    mark.end();
    co_await start();
}
