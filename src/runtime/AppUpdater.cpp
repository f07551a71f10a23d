/*
 * Runs the bundled Python updater script as a child process and turns its JSON reply into
 * messages, alerts and, on request, an installation. check asks for a release and offers it;
 * accepting leads to install, which runs the script again with the process ids and then stops the
 * backend and ends the application. Both go through execute, which reports each failure as an
 * AppError. The busy flag keeps runs from overlapping, and since the updater can vanish during a
 * wait, the coroutines test a QPointer before touching members again.
 */
#include "runtime/AppUpdater.h"
#include "client/ObservableProperty.h"

#include "runtime/AppPaths.h"
#include "runtime/BackendManager.h"
#include "client/AppError.h"
#include "client/ErrorDescription.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {

const QString checkingMessage = QStringLiteral("Checking for updates…");
const QString checkCompletedMessage = QStringLiteral("Update check completed.");
const QString installingMessage = QStringLiteral("Downloading and verifying update… Keep the app open.");
const QString resourcesMissing = QStringLiteral("Packaged app resources are missing.");
const QString runtimeMissing = QStringLiteral("In-app updates require an installed release with its bundled runtime.");
const QString notAnObject = QStringLiteral("The updater could not read the release information.");
const QString couldNotFinish = QStringLiteral("The updater could not finish.");
const QString notPrepared = QStringLiteral("Update could not be prepared.");
const QString checkFailedTitle = QStringLiteral("Could not check for updates");
const QString installFailedTitle = QStringLiteral("Could not install update");

// The order matters: check treats index 0 as consent to install.
QStringList offerButtons()
{
    return {QStringLiteral("Update and Restart"), QStringLiteral("Later")};
}

// An error without text would leave a blank status line and alert.
QString shownError(const QString &text)
{
    return displayErrorMessage(text);
}

std::optional<QString> stringMember(const JSONValue::Object &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? std::nullopt : it->string();
}

// A whole JSON number that fits 64 bits; strings and fractions offer nothing.
std::optional<qint64> integerMember(const JSONValue::Object &object, const QString &key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return std::nullopt;
    const auto number = it->number();
    // Infinity equals its own truncation, so it needs the separate test; 3.5 truncates to 3 and is
    // refused.
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number)
        return std::nullopt;
    // A qint64 ends near 9.223e18, and casting a double beyond that is undefined. The bound sits
    // just inside, so 9.3e18 is refused before the cast.
    if (*number < -9.2e18 || *number > 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(*number);
}

std::optional<JSONValue::Object> objectMember(const JSONValue::Object &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() ? std::nullopt : it->object();
}

// One run of the updater script. Kept apart from the updater so that the child
// stays owned until it ends, whatever happens to the updater meanwhile.
class ScriptRun : public QObject
{
    Q_OBJECT

public:
    ScriptRun(const QString &program, const QStringList &arguments)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        // The child reads end of file at once instead of waiting for input. Its error output is
        // discarded, which leaves standard output as the only channel for the reply.
        m_process.setStandardInputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        connect(&m_process, &QProcess::finished, this, &ScriptRun::finish);
        // A program that never started emits no finished signal, so this case has to end the run
        // itself. Other errors, such as a crash, are followed by finished and need nothing here.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                m_launchError = m_process.errorString();
                finish();
            }
        });
    }

    void start() { m_process.start(QIODevice::ReadOnly); }
    bool done() const { return m_done; }
    const QString &launchError() const { return m_launchError; }
    // Reading empties the buffer, so the output can be taken once.
    QByteArray output() { return m_process.readAllStandardOutput(); }
    bool exitedCleanly() const
    {
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

signals:
    void ended();

private:
    void finish()
    {
        if (m_done)
            return;
        // Set before the signal, so code resumed by ended already sees the run as done, and a
        // second report is swallowed.
        m_done = true;
        emit ended();
    }

    QProcess m_process;
    QString m_launchError;
    bool m_done = false;
};

} // namespace

// Wraps the manager in two callbacks, so the updater needs only a process id and a way to stop.
// They hold a QPointer and may outlive the manager: the id is then absent and stop does nothing.
UpdaterBackend UpdaterBackend::of(BackendManager *manager)
{
    QPointer<BackendManager> backend(manager);
    UpdaterBackend result;
    result.runningProcessId = [backend]() -> std::optional<qint64> {
        if (!backend || !backend->process() || backend->process()->state() != QProcess::Running)
            return std::nullopt;
        return backend->process()->processId();
    };
    result.stop = [backend] {
        if (backend)
            backend->stop();
    };
    return result;
}

AppUpdater &AppUpdater::shared()
{
    // The application entry gives it the presenter that shows its alerts.
    static AppUpdater *instance = new AppUpdater;
    return *instance;
}

AppUpdater::AppUpdater(QObject *parent) : QObject(parent) {}

AppUpdater::~AppUpdater() = default;

void AppUpdater::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(busy);
}

void AppUpdater::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged(message);
}

void AppUpdater::setAvailableBuild(std::optional<qint64> build)
{
    assignProperty(this, m_availableBuild, build, &AppUpdater::availableBuildChanged);
}

QString AppUpdater::resourcesDir() const
{
    return m_resourcesDir ? *m_resourcesDir : AppPaths::resourcesDir();
}

QString AppUpdater::interpreter(const QString &resources) const
{
    if (m_interpreter)
        return *m_interpreter;
    // Only the runtime shipped beside the script: never whatever "python3" the
    // search path happens to find.
    return AppPaths::bundledPython(resources);
}

// Builds the script's install command. Parent 100, build 42 and backend 200 give "install
// --parent-pid 100 --app-path PATH --build 42 --backend-pid 200"; without a running backend the
// last pair is left out.
QStringList AppUpdater::installArguments(qint64 parentPid, const QString &appPath, qint64 build,
                                         std::optional<qint64> backendPid)
{
    QStringList arguments{QStringLiteral("install"),  QStringLiteral("--parent-pid"), QString::number(parentPid),
                          QStringLiteral("--app-path"), appPath, QStringLiteral("--build"), QString::number(build)};
    if (backendPid)
        arguments << QStringLiteral("--backend-pid") << QString::number(*backendPid);
    return arguments;
}

// Checks the resources and the interpreter, runs the script and returns its JSON object. The
// arguments are taken by value so that they live in the coroutine frame. Nothing after the wait
// uses a member, because the updater may be gone by then; keep it that way.
QCoro::Task<JSONValue::Object> AppUpdater::execute(QStringList arguments) const
{
    const QString resources = resourcesDir();
    if (resources.isEmpty() || !QFileInfo(resources).isDir())
        throw AppError(resourcesMissing);
    const QString python = interpreter(resources);
    const QFileInfo pythonInfo(python);
    if (python.isEmpty() || !pythonInfo.isFile() || !pythonInfo.isExecutable())
        throw AppError(runtimeMissing);

    const QString script = QDir(resources).filePath(QStringLiteral("backend/vantrel_studio/updates.py"));
    // Owned by nobody but this coroutine: deleted once the child has ended.
    QStringList commandLine;
    // Python's -I isolates the run from PYTHON environment variables and the user's own site
    // packages.
    commandLine << QStringLiteral("-I") << script << arguments;
    auto *run = new ScriptRun(python, commandLine);
    run->start();
    // A start failure may be reported inside start() itself; waiting for a signal already emitted
    // would never end.
    if (!run->done())
        co_await qCoro(run, &ScriptRun::ended);
    const QString launchError = run->launchError();
    const QByteArray output = run->output();
    const bool clean = run->exitedCleanly();
    // Deferred, because this code may be resumed from within the run's own ended signal.
    // Everything needed was copied out above.
    run->deleteLater();

    // Comes before decoding: a child that never started has no output, and the parse error would
    // hide the real cause.
    if (!launchError.isEmpty())
        throw AppError(launchError);
    QString parseError;
    const auto reply = JSONValue::decode(output, &parseError);
    if (!reply)
        throw AppError(parseError);
    const auto object = reply->object();
    if (!object)
        throw AppError(notAnObject);
    // The script's own explanation is preferred to the general text for a bad exit, so it is
    // looked for first.
    if (const auto error = stringMember(*object, QStringLiteral("error")))
        throw AppError(*error);
    if (!clean)
        throw AppError(couldNotFinish);
    co_return *object;
}

QCoro::Task<int> AppUpdater::alert(UpdateAlert alert)
{
    // Without a presenter the answer is -1, which matches no button, so nothing gets installed
    // unasked.
    if (!m_presenter)
        co_return -1;
    co_return co_await m_presenter->showAlert(std::move(alert));
}

// Every operand of a co_await below is a named local: g++ 12 destroys
// temporaries inside a co_await expression twice, and rejects initializer
// lists there.
QCoro::Task<> AppUpdater::check(UpdaterBackend backend, bool manual)
{
    // There is no suspension between this test and setBusy, so a second call cannot slip in
    // between.
    if (m_busy)
        co_return;
    QPointer<AppUpdater> self(this);
    setBusy(true);
    setMessage(checkingMessage);

    JSONValue::Object reply;
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block.
    std::optional<QString> failure;
    try {
        QStringList arguments(QStringLiteral("check"));
        reply = co_await execute(std::move(arguments));
    } catch (const AppError &error) {
        failure = error.message();
    }
    if (!self)
        co_return;

    if (failure) {
        setMessage(shownError(*failure));
        setBusy(false);
        // An automatic check that fails changes only the message; the alert is for checks the user
        // asked for.
        if (manual) {
            UpdateAlert failed{checkFailedTitle, m_message, {}};
            co_await alert(std::move(failed));
        }
        co_return;
    }

    setMessage(stringMember(reply, QStringLiteral("message")).value_or(checkCompletedMessage));
    const auto release = objectMember(reply, QStringLiteral("release"));
    // A reply without a release or a whole build number also clears a build found earlier.
    setAvailableBuild(release ? integerMember(*release, QStringLiteral("build")) : std::nullopt);
    // Must come before the offer, since install returns at once while the updater is busy.
    setBusy(false);

    if (!m_availableBuild) {
        const QString previousError = stringMember(reply, QStringLiteral("previous_error")).value_or(QString());
        // An automatic check with no new build stays silent unless the reply carries an error from
        // before.
        if (!manual && previousError.isEmpty())
            co_return;
        UpdateAlert status{m_message, previousError, {}};
        co_await alert(std::move(status));
        co_return;
    }

    // A build can only have come from a release, so release holds a value here.
    const QString notes = stringMember(*release, QStringLiteral("notes")).value_or(QString());
    UpdateAlert offer{m_message, notes + QLatin1Char('\n') + closingNotice, offerButtons()};
    const int choice = co_await alert(std::move(offer));
    if (!self)
        co_return;
    if (choice == 0)
        co_await install(std::move(backend));
}

// Hands the found build to the script and, once it reports ready, stops the backend and asks the
// application to terminate. Any other outcome frees the updater again and shows an alert.
QCoro::Task<> AppUpdater::install(UpdaterBackend backend)
{
    if (m_busy || !m_availableBuild)
        co_return;
    QPointer<AppUpdater> self(this);
    setBusy(true);
    setMessage(installingMessage);
    if (m_presenter)
        m_presenter->showProgress();

    // Asked for now, not when the update was offered, as the backend may have started or stopped
    // while the alert was open.
    const std::optional<qint64> backendPid =
        backend.runningProcessId ? backend.runningProcessId() : std::nullopt;
    const QStringList arguments = installArguments(QCoreApplication::applicationPid(),
                                                   QCoreApplication::applicationFilePath(), *m_availableBuild,
                                                   backendPid);
    JSONValue::Object reply;
    std::optional<QString> failure;
    try {
        reply = co_await execute(arguments);
    } catch (const AppError &error) {
        failure = error.message();
    }
    if (!self)
        co_return;

    if (!failure) {
        const auto ready = reply.constFind(QStringLiteral("ready"));
        // A missing, false or non-boolean "ready" counts as not prepared, even when the script
        // exited cleanly.
        if (ready != reply.constEnd() && ready->boolean() == true) {
            if (backend.stop)
                backend.stop();
            if (m_presenter) {
                m_presenter->terminateApplication();
                m_presenter->closeProgress();
            }
            // Stays busy: the application is on its way out.
            co_return;
        }
        failure = notPrepared;
    }

    setMessage(shownError(*failure));
    setBusy(false);
    UpdateAlert failed{installFailedTitle, m_message, {}};
    co_await alert(std::move(failed));
    // The progress display stays until the failure alert is answered, and the updater may have
    // been destroyed during that wait.
    if (self && m_presenter)
        m_presenter->closeProgress();
}

#include "AppUpdater.moc"
