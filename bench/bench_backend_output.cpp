// Backend output: what the backend child writes is taken in in time linear in
// its size, however it is cut into reads. Each row is the time per MB at a
// large size beside the time per MB at a small one, measured in the same run;
// their ratio stays near 1 (a search of the whole pending text on every read,
// or a recount of the whole log on every append, makes it grow with the size).
//   - a line without a line feed, fed to the line buffer in 4 KB reads;
//   - the log fed ordinary lines, and fed one endless character (a letter and
//     millions of combining marks), in 4 KB pieces.

#include "runtime/BackendOutput.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr qsizetype kPiece = 4096;
constexpr qsizetype kMegabyte = 1024 * 1024;

template <typename Work>
double seconds(Work &&work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps a computed value alive so the optimiser cannot drop the work.
void keep(const void *value)
{
    asm volatile("" : : "g"(value) : "memory");
}

double feedLine(qsizetype megabytes)
{
    const QByteArray piece(kPiece, 'x');
    return seconds([&] {
        BackendOutput::LineBuffer buffer;
        for (qsizetype fed = 0; fed < megabytes * kMegabyte; fed += kPiece) {
            const QStringList lines = buffer.feed(piece);
            keep(&lines);
        }
        const QStringList lines = buffer.feed("\n");
        if (lines.size() != 1 || lines.first().size() != megabytes * kMegabyte)
            std::abort();
    });
}

// `piece` is kPiece bytes of UTF-8.
double feedLog(qsizetype megabytes, const QString &piece)
{
    return seconds([&] {
        BackendOutput::BoundedLog log;
        log.append(QStringLiteral("e"));
        for (qsizetype fed = 0; fed < megabytes * kMegabyte; fed += kPiece)
            log.append(piece);
        if (log.bytes() > BackendOutput::logByteLimit || log.characters() > BackendOutput::logLimit)
            std::abort();
        keep(&log);
    });
}

// The fastest of three runs, in milliseconds per MB.
double perMegabyte(qsizetype megabytes, const std::function<double(qsizetype)> &run)
{
    double best = run(megabytes);
    for (int i = 0; i < 2; ++i)
        best = std::min(best, run(megabytes));
    return best * 1000.0 / double(megabytes);
}

void row(const char *measure, qsizetype small, qsizetype large, const std::function<double(qsizetype)> &run)
{
    constexpr double goal = 1.5;
    const double atSmall = perMegabyte(small, run);
    const double atLarge = perMegabyte(large, run);
    const double ratio = atLarge / atSmall;
    std::printf("Backend output\t%s\t%.2f ms/MB at %lld MB\t%.2f ms/MB at %lld MB\t%.2f\t<= %.2f\t%s\n", measure,
                atLarge, (long long)large, atSmall, (long long)small, ratio, goal, ratio <= goal ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    row("a line without line feed, 4 KB reads", 8, 32, feedLine);

    QString lines;
    while (lines.size() < kPiece)
        lines += QStringLiteral("Collecting pypdf>=5 (from -r requirements.txt (line 3))\n");
    lines.truncate(kPiece);
    row("log of ordinary lines, 4 KB pieces", 2, 16, [&lines](qsizetype megabytes) { return feedLog(megabytes, lines); });

    const QString marks(kPiece / 2, QChar(0x0301)); // two bytes each
    row("log of one endless character, 4 KB pieces", 8, 32,
        [&marks](qsizetype megabytes) { return feedLog(megabytes, marks); });
    return 0;
}
