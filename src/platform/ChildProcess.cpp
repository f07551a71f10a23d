/*
 * Prepares child processes before launch, resolves the paths handed to them, and ends or awaits
 * them without blocking the event loop. prepare() has to run before start(), because the folder
 * and the modifier take effect only at launch. terminate() and EndAwaiter both look at the process
 * state first and connect to signals only when an end is still to come. The awaiter fills its
 * outcome in await_ready() or in a signal handler, and await_resume() hands it over.
 */
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <array>
#include <memory>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace ChildProcess {

QString safeWorkingDirectory()
{
    // Only root can create files here.
    return QStringLiteral("/");
}

void prepare(QProcess &process)
{
    process.setWorkingDirectory(safeWorkingDirectory());
    // Read before the fork, because getpid() in the child would give the child's own id.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Runs in the child between fork and exec: async-signal-safe calls only.
        // SIGTERM, not SIGKILL: even when the application crashes, the child
        // gets its chance to finish a write and clean up.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127); // the application died before the line above took effect
    });
}

QString absolute(const QString &path)
{
    // An empty path stays empty; resolving it would yield the working folder itself.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return QDir::current().absoluteFilePath(path);
}

QString program(const QString &path, const QProcessEnvironment &environment)
{
    if (path.isEmpty() || path.contains(QLatin1Char('/')))
        return absolute(path);
    QStringList folders;
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'))) {
        // An empty entry would mean the working folder, which is never searched.
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    // With an empty list findExecutable() would search the application's own PATH and so ignore
    // `environment`.
    if (folders.isEmpty())
        return path;
    const QString found = QStandardPaths::findExecutable(path, folders);
    return found.isEmpty() ? path : found;
}

void terminate(QProcess *process, std::chrono::milliseconds grace)
{
    if (!process)
        return;
    // A process that is not running emits no further finished(), so the deletion connected below
    // would never happen.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A failed launch emits errorOccurred() but not finished(), so it needs its own route to
    // deletion.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    if (process->state() == QProcess::Running)
        process->terminate();
    else // still starting: it gets its SIGTERM once it runs
        QObject::connect(process, &QProcess::started, process, &QProcess::terminate);
    // With the process as context, the timer is dropped if the object is deleted before `grace`
    // has passed.
    QTimer::singleShot(grace, process, [process] {
        if (process->state() != QProcess::NotRunning)
            process->kill();
    });
}

bool EndAwaiter::await_ready()
{
    if (m_process->state() != QProcess::NotRunning)
        return false;
    // Already over: either the launch failed synchronously or the child has ended.
    if (m_process->error() == QProcess::FailedToStart) {
        m_outcome = Outcome{false, -1, QProcess::NormalExit, m_process->errorString()};
    } else {
        m_outcome = Outcome{true, m_process->exitCode(), m_process->exitStatus(), {}};
    }
    return true;
}

void EndAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    // Shared because the handlers are copied before the connections exist; the first to fire
    // disconnects all three, so the coroutine is resumed only once.
    auto connections = std::make_shared<std::array<QMetaObject::Connection, 3>>();
    auto finish = [this, handle, connections](Outcome outcome) {
        for (auto &connection : *connections)
            QObject::disconnect(connection);
        m_outcome = std::move(outcome);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                  Qt::QueuedConnection);
    };
    QProcess *process = m_process;
    (*connections)[0] = QObject::connect(process, &QProcess::finished, process,
                                         [finish](int code, QProcess::ExitStatus status) {
                                             finish(Outcome{true, code, status, {}});
                                         });
    (*connections)[1] = QObject::connect(process, &QProcess::errorOccurred, process,
                                         [finish, process](QProcess::ProcessError error) {
                                             // Other errors are passed over here: a crash, for
                                             // instance, is also followed by finished(), which
                                             // delivers the outcome.
                                             if (error == QProcess::FailedToStart)
                                                 finish(Outcome{false, -1, QProcess::NormalExit,
                                                                process->errorString()});
                                         });
    (*connections)[2] = QObject::connect(process, &QObject::destroyed, [finish] {
        // By now the QProcess part of the object is already destroyed, so errorString() cannot be
        // asked and a fixed text is used.
        finish(Outcome{false, -1, QProcess::NormalExit, QStringLiteral("The process was discarded.")});
    });
}

} // namespace ChildProcess
