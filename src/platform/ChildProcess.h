#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>


#include <chrono>
#include <coroutine>
#include <optional>

// Helpers shared by every place that starts a child process.
namespace ChildProcess {

// Every child gets a working folder that no ordinary user can write to, so a stray
// "platform.py" or "pip/" beside wherever the application was started is never
// imported by a Python child, and it is sent SIGTERM when the application dies.
QString safeWorkingDirectory();
void prepare(QProcess &process);

// Because of that, a relative path handed to a child is first resolved against the
// application's own working folder, so that it names the same file for the child.
QString absolute(const QString &path);
// The same for a program, except a bare name, which is looked up in the PATH of
// `environment` (the application's own by default); a name found nowhere stays
// as it is, and starting it fails.
QString program(const QString &path, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

// Ends a child without blocking: SIGTERM now (when it runs), SIGKILL after `grace`
// when it is still running then. The object deletes itself once the child has ended.
// The caller disconnects whatever it no longer wants to hear from the process first.
void terminate(QProcess *process, std::chrono::milliseconds grace);

// How a started child ended.
struct Outcome
{
    bool started = false;        // false: the launch failed, see errorString
    int exitCode = -1;           // exit code, or the signal number after a crash
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QString errorString;         // launch failure text
};

// Awaits the end of a child on which start() was already called (or its failure
// to launch). Resumes from the event loop, never inside a QProcess signal.
class EndAwaiter
{
public:
    explicit EndAwaiter(QProcess *process) : m_process(process) {}
    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    Outcome await_resume() { return m_outcome; }

private:
    QProcess *m_process;
    Outcome m_outcome;
};

inline EndAwaiter ended(QProcess *process) { return EndAwaiter(process); }

} // namespace ChildProcess
