// Start-up: from exec to the window mapped, to the backend ready and to the
// chat list answered, against a minimal Qt Widgets window and the stand-in
// started alone. The stand-in notes its own times (VANTREL_STANDIN_TIMESTAMPS);
// the window's map is seen on the X server.

#include "support/BenchProcess.h"
#include "support/BenchSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

namespace {

constexpr double timeout = 30;
constexpr double chatListAllowance = 0.040;

QString token()
{
    // 64 random bits in hexadecimal, so at most 16 digits, drawn anew for each start.
    return QString::number(QRandomGenerator::system()->generate64(), 16);
}

std::optional<double> referenceWindowMapped()
{
    // Made before the child, because a map that happens before the watcher has subscribed is never
    // reported to it. The child is stopped by its destructor on return, so nothing it started
    // competes with the next measurement.
    Bench::MapWatcher watcher;
    Bench::Child window(Bench::setting("VANTREL_BENCH_REFERENCE_WINDOW"), {}, {});
    const std::optional<double> mapped = watcher.waitForMap(timeout);
    return mapped ? std::optional(*mapped - window.startedAt()) : std::nullopt;
}

// The times file lies in a folder made for this call, so the first "ready" line in it can only
// come from this start.
std::optional<double> standInReady()
{
    const QString folder = Bench::freshFolder(QStringLiteral("standin"));
    const QString times = folder + QStringLiteral("/times");
    Bench::Child standIn(Bench::setting("VANTREL_BENCH_PYTHON"), Bench::standInArguments(),
                         {{QStringLiteral("PYTHONPATH"), Bench::setting("VANTREL_BENCH_BACKEND")},
                          {QStringLiteral("RAG_GUI_TOKEN"), token()},
                          {QStringLiteral("RAG_DATA_DIR"), folder + QStringLiteral("/data")},
                          {QStringLiteral("VANTREL_STANDIN_TIMESTAMPS"), times}});
    const std::optional<double> ready = Bench::waitForTimestamp(times, QStringLiteral("ready"), timeout);
    return ready ? std::optional(*ready - standIn.startedAt()) : std::nullopt;
}

struct AppTimes
{
    // Each is in seconds since the moment just before the spawn.
    double mapped = 0;
    double ready = 0;
    double chats = 0;
};

std::optional<AppTimes> appStarted()
{
    // A fresh profile each time: settings, keyring migration markers, data.
    const QString folder = Bench::freshFolder(QStringLiteral("app"));
    // Must be the same path that startApp hands to the program, or both timestamp waits run out.
    const QString times = folder + QStringLiteral("/times");
    Bench::MapWatcher watcher;
    const std::unique_ptr<Bench::Child> app = Bench::startApp(folder);
    // Awaited first because a map is dated when its event is read, so a wait placed before it
    // would inflate the figure. The other two moments are read from the file and stay right
    // however late they are looked up.
    const std::optional<double> mapped = watcher.waitForMap(timeout);
    const std::optional<double> ready = Bench::waitForTimestamp(times, QStringLiteral("ready"), timeout);
    const std::optional<double> chats = Bench::waitForTimestamp(times, QStringLiteral("GET /chats"), timeout);
    // Each wait has its own time-out, so a start that shows none of the three signs takes about 90
    // s to fail.
    if (!mapped || !ready || !chats)
        return std::nullopt;
    const double started = app->startedAt();
    return AppTimes{*mapped - started, *ready - started, *chats - started};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Unset, non-numeric, zero and negative values all fall back to 9 rounds.
    const int rounds = qEnvironmentVariableIntValue("VANTREL_BENCH_STARTUP_ROUNDS") > 0
        ? qEnvironmentVariableIntValue("VANTREL_BENCH_STARTUP_ROUNDS")
        : 9;
    QList<double> windowMapped, standInAlone, appMapped, appReady, appChats, allowedChats, chatRatios;
    // The results of these three are dropped, even a failure; a program that cannot come up is
    // reported in the loop.
    referenceWindowMapped(); // the first start of anything loads libraries from disk
    standInReady();
    appStarted();
    for (int i = 0; i < rounds; ++i) {
        const auto window = referenceWindowMapped();
        const auto alone = standInReady();
        const auto app = appStarted();
        // One failed start ends the benchmark before any row is printed.
        if (!window || !alone || !app) {
            std::fprintf(stderr, "start-up: a window or the backend did not come up within %g s\n", timeout);
            return 1;
        }
        windowMapped.append(*window);
        standInAlone.append(*alone);
        appMapped.append(app->mapped);
        appReady.append(app->ready);
        appChats.append(app->chats);
        // Judged round by round: the runs of one round saw the same load.
        const double allowed = std::max(app->mapped, *alone) + chatListAllowance;
        allowedChats.append(allowed);
        chatRatios.append(app->chats / allowed);
    }
    const double window = Bench::median(windowMapped);
    const double alone = Bench::median(standInAlone);
    const double mapped = Bench::median(appMapped);
    const double ready = Bench::median(appReady);
    const double chats = Bench::median(appChats);
    const QString medians = QStringLiteral(" (median of %1)").arg(rounds);
    Bench::row(QStringLiteral("Start-up"), QStringLiteral("exec to window mapped") + medians, Bench::milliseconds(mapped),
               Bench::milliseconds(window) + QStringLiteral(" (minimal Qt Widgets window)"), mapped / window, NAN);
    Bench::row(QStringLiteral("Start-up"), QStringLiteral("exec to backend ready") + medians, Bench::milliseconds(ready),
               Bench::milliseconds(alone) + QStringLiteral(" (stand-in started alone)"), ready / alone, NAN);
    // The ratio is the median of the per-round ratios, so it need not equal the quotient of the
    // two figures beside it. This is the one row with a goal; the two above pass NAN.
    Bench::row(QStringLiteral("Start-up"), QStringLiteral("exec to chat list answered") + medians,
               Bench::milliseconds(chats),
               Bench::milliseconds(Bench::median(allowedChats))
                   + QStringLiteral(" (later of window mapped, stand-in alone ready; +40 ms)"),
               Bench::median(chatRatios), 1.0);
    return 0;
}
