/*
 * Times pieces of work and prints each comparison as one table line. Timings stay in seconds until
 * a formatting function turns them into text, and row judges the ratio it is given rather than the
 * formatted figures.
 */
#include "support/BenchSupport.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace Bench {

double timeOnce(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::pair<double, double> fastestSideBySide(int rounds, const std::function<void()> &ours,
                                            const std::function<void()> &reference)
{
    // The minimum is kept because other load on the machine can only add time. With no rounds both
    // results stay infinite.
    double best = std::numeric_limits<double>::infinity();
    double bestReference = best;
    ours(); // warm caches and allocators for both
    reference();
    for (int i = 0; i < rounds; ++i) {
        best = std::min(best, timeOnce(ours));
        bestReference = std::min(bestReference, timeOnce(reference));
    }
    return {best, bestReference};
}

void row(const QString &concern, const QString &measure, const QString &figure, const QString &reference,
         double ratio, double goal)
{
    const bool judged = !std::isnan(goal);
    // A ratio equal to the goal is met; a ratio of NaN compares false and is reported as missed.
    const QString verdict = !judged ? QString() : ratio <= goal ? QStringLiteral("met") : QStringLiteral("MISSED");
    QStringList fields;
    fields << concern << measure << figure << reference << QString::number(ratio, 'f', 2)
           << (judged ? QStringLiteral("<= ") + QString::number(goal, 'f', 2) : QString()) << verdict;
    const QString line = fields.join(QLatin1Char('\t'));
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString milliseconds(double seconds)
{
    // Two decimals below 10 ms, one from there on: 0.00512 s gives "5.12 ms", 0.0456 s gives "45.6
    // ms".
    return QString::number(seconds * 1000.0, 'f', seconds < 0.01 ? 2 : 1) + QStringLiteral(" ms");
}

QString withGoal(const QString &measure, double seconds, double goalMs)
{
    return measure + QStringLiteral(" (goal <= %1 ms: %2)")
                         .arg(goalMs)
                         .arg(seconds * 1000 <= goalMs ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

QString megabytesPerSecond(double bytes, double seconds)
{
    return QString::number(bytes / seconds / 1e6, 'f', 0) + QStringLiteral(" MB/s");
}

void keep(const void *value)
{
    // Emits no instruction, but the compiler must assume that the memory behind the pointer is
    // read here.
    asm volatile("" : : "g"(value) : "memory");
}

} // namespace Bench
