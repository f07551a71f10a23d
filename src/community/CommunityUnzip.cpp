/*
 * Runs the external ZIP reader and returns what it writes to standard output. runUnzip() takes a
 * copy of the configured program under the mutex, so replacing it meanwhile does not affect a run
 * in progress. The calling thread blocks until the child has ended; a child that is too slow or
 * writes too much is killed and reaped.
 */
#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"
#include "platform/ChildProcess.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QProcess>

namespace {

QMutex unzipMutex;
CommunityPackageInstaller::UnzipProgram currentUnzip;

const char *const integrityFailure = "The downloaded .pack archive failed ZIP integrity checks.";

// Stops the child and reaps it, so nothing outlives the call.
void stop(QProcess &process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
}

} // namespace

CommunityPackageInstaller::UnzipProgram CommunityPackageInstaller::unzipProgram()
{
    QMutexLocker locker(&unzipMutex);
    return currentUnzip;
}

void CommunityPackageInstaller::setUnzipProgramForTesting(const UnzipProgram &program)
{
    QMutexLocker locker(&unzipMutex);
    currentUnzip = program;
}

QByteArray CommunityPackageInstaller::runUnzip(const QStringList &arguments, std::optional<qint64> maxBytes)
{
    const UnzipProgram unzip = unzipProgram();
    // One time limit for starting and reading together, not a fresh one for each wait.
    const QDeadlineTimer deadline(unzip.timeLimit);

    QProcess process;
    ChildProcess::prepare(process);
    process.setProgram(unzip.program);
    process.setArguments(arguments);
    // No shell, nothing to read from, and its complaints are not ours to show.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        // Read before stop(), since killing the child can replace the error text.
        const QString reason = process.errorString();
        stop(process);
        if (process.error() == QProcess::FailedToStart)
            throw AppError(QStringLiteral("The system could not start its ZIP reader: ") + reason);
        throw AppError(QString::fromUtf8(integrityFailure));
    }

    QByteArray output;
    for (;;) {
        // Asks for one byte past the limit to notice an excess: with a limit of 100 and 40 bytes
        // read, room is 61. A result of 101 bytes tells the caller that the limit was exceeded.
        const qint64 room = maxBytes ? *maxBytes + 1 - output.size() : -1;
        output += maxBytes ? process.read(room) : process.readAll();
        if (maxBytes && output.size() > *maxBytes) {
            // More than the directory promised: no need to read the rest.
            stop(process);
            return output;
        }
        // A child that has exited can still have buffered output, so both conditions are needed.
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
            break;
        if (deadline.hasExpired()) {
            stop(process);
            throw AppError(QString::fromUtf8(integrityFailure));
        }
        if (!process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            if (process.bytesAvailable() > 0)
                continue;
            // Its output is closed, or the time is up: wait for the end, no longer.
            if (process.state() != QProcess::NotRunning)
                process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)));
            if (process.state() != QProcess::NotRunning) {
                stop(process);
                throw AppError(QString::fromUtf8(integrityFailure));
            }
        }
    }
    process.waitForFinished(-1);
    // Output of a crashed or failed run is discarded, even if it looks complete.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw AppError(QString::fromUtf8(integrityFailure));
    return output;
}
