// Backend output: what the backend child writes is taken in in time linear in
// its size, however it is cut into reads. Each row is the time per MB at a
// large size beside the time per MB at a small one, measured in the same run;
// their ratio stays near 1 (a search of the whole pending text on every read,
// or a recount of the whole log on every append, makes it grow with the size).
//   - a line without a line feed, fed to the line buffer in 4 KB reads;
//   - the log fed ordinary lines, and fed one endless character (a letter and
//     millions of combining marks), in 4 KB pieces.

#include "runtime/BackendOutput.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

constexpr qsizetype kPiece = 4096;
constexpr qsizetype kMegabyte = 1024 * 1024;

double feedLine(qsizetype megabytes)
{
    const QByteArray piece(kPiece, 'x');
    return Bench::timeOnce([&] {
        BackendOutput::LineBuffer buffer;
        for (qsizetype fed = 0; fed < megabytes * kMegabyte; fed += kPiece) {
            const QStringList lines = buffer.feed(piece);
            Bench::keep(&lines);
        }
        const QStringList lines = buffer.feed("\n");
        if (lines.size() != 1 || lines.first().size() != megabytes * kMegabyte)
            std::abort();
    });
}

// `piece` is kPiece bytes of UTF-8.
double feedLog(qsizetype megabytes, const QString &piece)
{
    return Bench::timeOnce([&] {
        BackendOutput::BoundedLog log;
        log.append(QStringLiteral("e"));
        for (qsizetype fed = 0; fed < megabytes * kMegabyte; fed += kPiece)
            log.append(piece);
        if (log.bytes() > BackendOutput::logByteLimit || log.characters() > BackendOutput::logLimit)
            std::abort();
        Bench::keep(&log);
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

void row(const QString &measure, qsizetype small, qsizetype large, const std::function<double(qsizetype)> &run)
{
    const double atSmall = perMegabyte(small, run);
    const double atLarge = perMegabyte(large, run);
    const auto figure = [](double ms, qsizetype megabytes) {
        return QString::number(ms, 'f', 2) + QStringLiteral(" ms/MB at %1 MB").arg(megabytes);
    };
    Bench::row(QStringLiteral("Backend output"), measure, figure(atLarge, large), figure(atSmall, small),
               atLarge / atSmall, 1.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    row(QStringLiteral("a line without line feed, 4 KB reads"), 8, 32, feedLine);

    QString lines;
    while (lines.size() < kPiece)
        lines += QStringLiteral("Collecting pypdf>=5 (from -r requirements.txt (line 3))\n");
    lines.truncate(kPiece);
    row(QStringLiteral("log of ordinary lines, 4 KB pieces"), 2, 16, [&lines](qsizetype megabytes) { return feedLog(megabytes, lines); });

    const QString marks(kPiece / 2, QChar(0x0301)); // two bytes each
    row(QStringLiteral("log of one endless character, 4 KB pieces"), 8, 32,
        [&marks](qsizetype megabytes) { return feedLog(megabytes, marks); });
    return 0;
}
