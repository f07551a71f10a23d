/*
 * Runs Python interpreters and other commands as child processes, without blocking the caller, and
 * judges them by how they end. There are two paths. The public run() streams a command's output to
 * a callback and throws AppError on failure; the internal probe() stays silent and reports failure
 * as a plain result. The import, architecture and system search checks are all short "-c" programs
 * passed through probe(). The coroutines take their arguments by value, so that these outlive the
 * suspension while a child runs.
 */
#include "runtime/InterpreterCommands.h"

#include "client/AppError.h"
#include "platform/ChildProcess.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <memory>

namespace InterpreterCommands {

// Entries must be lower case, because they are compared with a machine name that has been
// lower-cased.
QStringList acceptedMachineNames()
{
#if defined(__x86_64__) || defined(_M_X64)
    return {QStringLiteral("x86_64"), QStringLiteral("amd64")};
#elif defined(__aarch64__) || defined(_M_ARM64)
    return {QStringLiteral("aarch64"), QStringLiteral("arm64")};
#else
#error "Only x86-64 and 64-bit ARM are supported"
#endif
}

QStringList defaultSearchFolders()
{
    return {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"),
            QStringLiteral("/Library/Frameworks/Python.framework/Versions/Current/bin"), QStringLiteral("/usr/bin")};
}

// Order is preference within a folder: findSystemPython() takes the first name that passes. The
// plain "python3" comes last and says nothing of its minor version, which the probe program
// therefore checks.
QStringList searchFileNames()
{
    return {QStringLiteral("python3.13"), QStringLiteral("python3.12"), QStringLiteral("python3.11"),
            QStringLiteral("python3")};
}

// These values replace any the base environment already has under the same names.
QProcessEnvironment commandEnvironment(const QProcessEnvironment &base)
{
    QProcessEnvironment environment = base;
    environment.insert(QStringLiteral("PIP_DISABLE_PIP_VERSION_CHECK"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PIP_NO_INPUT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    return environment;
}

// Completes normally only when the command started and returned 0. The process belongs to the
// coroutine's frame, so it is destroyed when the coroutine ends, by either way out.
QCoro::Task<void> run(QString executable, QStringList arguments, std::function<void(const QString &)> onOutput,
                      QProcessEnvironment environment)
{
    auto process = std::make_unique<QProcess>();
    ChildProcess::prepare(*process);
    process->setProcessEnvironment(commandEnvironment(environment));
    // Error output is merged into standard output, so the one read in `forward` delivers both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    QProcess *raw = process.get();
    auto forward = [raw, onOutput] {
        // Reading empties the buffer, so the extra call after the end passes on only what is left
        // and repeats nothing.
        const QByteArray piece = raw->readAllStandardOutput();
        if (!piece.isEmpty() && onOutput)
            onOutput(QString::fromUtf8(piece));
    };
    QObject::connect(raw, &QProcess::readyReadStandardOutput, raw, forward);
    process->start(ChildProcess::program(executable, environment), arguments);
    const ChildProcess::Outcome outcome = co_await ChildProcess::ended(raw);
    // Tested before the exit code, which means nothing for a command that never started.
    if (!outcome.started)
        throw AppError(outcome.errorString);
    forward(); // whatever arrived together with the end
    // For example, "/usr/bin/python3" ending with 1 gives "python3 failed with status 1".
    if (outcome.exitCode != 0)
        throw AppError(QFileInfo(executable).fileName() + QStringLiteral(" failed with status ")
                       + QString::number(outcome.exitCode));
}

namespace {

struct ProbeResult
{
    bool passed = false;
    QByteArray output;
};

// A failure to start is not thrown but comes back as `passed` false, so a search can simply go on
// to the next candidate.
QCoro::Task<ProbeResult> probe(QString python, QStringList arguments, bool captureOutput,
                               QProcessEnvironment environment)
{
    auto process = std::make_unique<QProcess>();
    ChildProcess::prepare(*process);
    process->setProcessEnvironment(environment);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!captureOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(ChildProcess::program(python, environment), arguments);
    const ChildProcess::Outcome outcome = co_await ChildProcess::ended(process.get());
    ProbeResult result;
    // A crashed child fails whatever its exit code says.
    result.passed = outcome.started && outcome.exitStatus == QProcess::NormalExit && outcome.exitCode == 0;
    if (captureOutput && outcome.started)
        result.output = process->readAllStandardOutput();
    co_return result;
}

} // namespace

// The import is really carried out, so the module's top-level code runs in the child. The name
// goes into the program text as it is and must be a valid Python module name.
QCoro::Task<bool> canImport(QString python, QString module, QProcessEnvironment environment)
{
    const QStringList arguments{QStringLiteral("-c"), QStringLiteral("import ") + module};
    const ProbeResult result = co_await probe(python, arguments, false, environment);
    co_return result.passed;
}

QCoro::Task<bool> pythonMatchesCurrentArchitecture(QString python, QProcessEnvironment environment)
{
    const QStringList arguments{QStringLiteral("-c"),
                                QStringLiteral("import platform; print(platform.machine().lower())")};
    const ProbeResult result = co_await probe(python, arguments, true, environment);
    if (!result.passed)
        co_return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.output);
    if (decoder.hasError())
        co_return false;
    // Trimming drops the line end that print() adds: "x86_64\n" becomes "x86_64" before the
    // comparison.
    co_return acceptedMachineNames().contains(text.trimmed().toLower());
}

// Builds a program whose exit status is the answer: 0 when both version and machine fit, else 1.
// On x86-64 the set reads {'x86_64','amd64'}. Version 3.10 fails the tuple comparison, while
// 3.11.0 passes.
QString probeProgram()
{
    QStringList quoted;
    for (const QString &name : acceptedMachineNames())
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    return QStringLiteral("import platform,sys; sys.exit(0 if sys.version_info >= (3, 11) and "
                          "platform.machine().lower() in {")
        + quoted.join(QLatin1Char(',')) + QStringLiteral("} else 1)");
}

// Folders outrank names: a passing "python3" in the first folder wins over a "python3.13" in the
// second. Candidates are probed one at a time, and the path is returned as put together here, with
// links unresolved.
QCoro::Task<std::optional<QString>> findSystemPython(QStringList folders, QProcessEnvironment environment)
{
    const QString program = probeProgram();
    for (const QString &folder : folders) {
        for (const QString &name : searchFileNames()) {
            const QString candidate = folder + QLatin1Char('/') + name;
            const QFileInfo info(candidate);
            // Rules out missing files without the cost of starting a process; a link to an
            // interpreter counts as a file.
            if (!info.isFile() || !info.isExecutable())
                continue;
            const QStringList arguments{QStringLiteral("-c"), program};
            const ProbeResult result = co_await probe(candidate, arguments, false, environment);
            if (result.passed)
                co_return candidate;
        }
    }
    co_return std::nullopt;
}

} // namespace InterpreterCommands
