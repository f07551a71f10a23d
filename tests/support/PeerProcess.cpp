/*
 * Handles both ends of a child process's life: reading its output line by line until it announces
 * a port, and shutting it down in steps that grow harsher.
 */
#include "PeerProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace PeerProcess {

int awaitReadyPort(QProcess &process, QByteArray &buffer, int timeoutMs)
{
    static const QRegularExpression ready(QStringLiteral(R"(^\{"event":"ready","port":(\d+)\}$)"));
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Lines already buffered are used up before waiting again, one per pass; one that does not
        // match is dropped.
        const qsizetype lineEnd = buffer.indexOf('\n');
        if (lineEnd >= 0) {
            const auto match = ready.match(QString::fromUtf8(buffer.left(lineEnd)));
            buffer.remove(0, lineEnd + 1);
            if (match.hasMatch())
                return match.captured(1).toInt();
            continue;
        }
        if (process.state() != QProcess::Running)
            break;
        // At most 200 ms per wait, so the state and the deadline are looked at again even if the
        // peer stays silent.
        process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        buffer += process.readAllStandardOutput();
    }
    return 0;
}

void stop(QProcess &process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (process.waitForFinished(timeoutMs))
        return;
    process.terminate();
    if (process.waitForFinished(timeoutMs))
        return;
    process.kill();
    process.waitForFinished(timeoutMs);
}

} // namespace PeerProcess
