#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <utility>

namespace Bench {

using Clock = std::chrono::steady_clock;

// Seconds taken by one call.
double timeOnce(const std::function<void()> &work);

// The fastest of `rounds` calls of each, the two taken in turn so that both
// see the same load on a shared machine.
std::pair<double, double> fastestSideBySide(int rounds, const std::function<void()> &ours,
                                            const std::function<void()> &reference);

// One line of the table scripts/bench prints: what was measured, our figure,
// the reference measured in the same run, their ratio and the goal for it.
// Written as tab-separated fields on standard output. A goal of NaN: a
// figure shown for comparison only.
void row(const QString &concern, const QString &measure, const QString &figure, const QString &reference,
         double ratio, double goal);

QString milliseconds(double seconds);
// A measure with a time goal of its own: "… (goal <= 16 ms: met)".
QString withGoal(const QString &measure, double seconds, double goalMs);
QString megabytesPerSecond(double bytes, double seconds);

// Keeps a computed value alive so the optimiser cannot drop the work.
void keep(const void *value);

} // namespace Bench
