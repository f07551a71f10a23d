// Idle memory: resident and proportional set size of the app 10 s after its
// chat list (50 chats) is answered, against a minimal Qt Widgets window.

#include "support/BenchProcess.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace {

// In seconds; calls that take milliseconds multiply it by 1000.
constexpr double timeout = 30;
constexpr int chatCount = 50;
constexpr double settleSeconds = 10;

// Fills a data folder with chats through the stand-in's own API.
bool seedChats(const QString &dataFolder)
{
    const QString token = QString::number(QRandomGenerator::system()->generate64(), 16);
    QProcess standIn;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONPATH"), Bench::setting("VANTREL_BENCH_BACKEND"));
    environment.insert(QStringLiteral("RAG_GUI_TOKEN"), token);
    environment.insert(QStringLiteral("RAG_DATA_DIR"), dataFolder);
    standIn.setProcessEnvironment(environment);
    standIn.start(Bench::setting("VANTREL_BENCH_PYTHON"), Bench::standInArguments());
    if (!standIn.waitForStarted() || !standIn.waitForReadyRead(int(timeout * 1000)))
        return false;
    const QByteArray line = standIn.readLine();
    const qsizetype at = line.indexOf("\"port\":");
    // Skips the seven characters of the key, then drops the line end and the closing brace:
    // {"port": 8123} leaves 8123. The port must therefore be the last member. Text that is no
    // number gives 0, which counts as failure.
    const quint16 port = at < 0 ? 0 : quint16(line.mid(at + 7).trimmed().chopped(1).toUInt());
    bool ok = port != 0;
    // Each chat uses a new connection, one after another, and the first failure ends the loop.
    for (int i = 0; ok && i < chatCount; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        ok = socket.waitForConnected(5000);
        socket.write("POST /chats HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token.toLatin1()
                     + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        QByteArray reply;
        // The request asks for the connection to be closed, so the disconnect marks the end of the
        // reply; five seconds of silence also end the wait.
        while (ok && socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        // Collects bytes that arrived together with the disconnect, after which the loop no longer
        // runs.
        reply += socket.readAll();
        // In "HTTP/1.1 200 OK" the status code starts at index 9.
        ok = ok && reply.startsWith("HTTP/1.") && reply.mid(9, 3) == "200";
    }
    standIn.closeWriteChannel(); // the stand-in stops at the end of its input
    if (!standIn.waitForFinished(10000))
        standIn.kill();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString folder = Bench::freshFolder(QStringLiteral("memory"));
    if (!seedChats(folder + QStringLiteral("/data"))) {
        std::fprintf(stderr, "memory: could not create the chats\n");
        return 1;
    }
    const QString times = folder + QStringLiteral("/times");

    // Both at once: they wait the same ten seconds.
    Bench::MapWatcher watcher;
    Bench::Child window(Bench::setting("VANTREL_BENCH_REFERENCE_WINDOW"), {}, {});
    // Waits before the app is started, so that the app's own window cannot be taken for this one.
    const bool windowMapped = watcher.waitForMap(timeout).has_value();
    const std::unique_ptr<Bench::Child> app = Bench::startApp(folder);
    if (!windowMapped || !Bench::waitForTimestamp(times, QStringLiteral("GET /chats"), timeout)) {
        std::fprintf(stderr, "memory: a window or the chat list did not come up within %g s\n", timeout);
        return 1;
    }
    // Counted from the answered chat list, so the reference window has been up for longer than
    // this.
    QThread::msleep(qulonglong(settleSeconds * 1000));
    // Both processes must still be running here. PSS divides each shared page among the processes
    // mapping it, so ending one would change the other's figure.
    const std::optional<Bench::Memory> ours = Bench::memoryOf(app->pid());
    const std::optional<Bench::Memory> reference = Bench::memoryOf(window.pid());
    if (!ours || !reference) {
        std::fprintf(stderr, "memory: cannot read /proc\n");
        return 1;
    }
    const auto megabytes = [](double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MB"); };
    const QString reference_ = QStringLiteral(" (minimal Qt Widgets window)");
    Bench::row(QStringLiteral("Idle memory"), QStringLiteral("RSS 10 s after the list of %1 chats").arg(chatCount),
               megabytes(ours->rssMB), megabytes(reference->rssMB) + reference_, ours->rssMB / reference->rssMB, 1.3);
    // Passes NAN where the RSS row passes 1.3; a less-than or greater-than test against NAN is
    // false for every ratio.
    Bench::row(QStringLiteral("Idle memory"), QStringLiteral("PSS 10 s after the list of %1 chats").arg(chatCount),
               megabytes(ours->pssMB), megabytes(reference->pssMB) + reference_, ours->pssMB / reference->pssMB, NAN);
    return 0;
}
