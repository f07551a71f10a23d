#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <sys/types.h>

namespace Bench {

// Seconds since the epoch, the clock the stand-in's timestamps use.
double wallClock();

// A program started for measuring: its environment is ours with the given
// changes, its output is discarded, and its standard input stays open (the
// stand-in stops at its end). It is stopped (SIGTERM, then SIGKILL) when destroyed.
class Child
{
public:
    Child(const QString &program, const QStringList &arguments, const QMap<QString, QString> &environment);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return m_pid; }
    double startedAt() const { return m_startedAt; } // just before exec
    void stop();

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    double m_startedAt = 0;
};

// The app with a profile of its own under `folder`: settings, data, and the
// stand-in's timestamps in folder/times.
std::unique_ptr<Child> startApp(const QString &folder);

// The stand-in's command line, after the interpreter (VANTREL_BENCH_PYTHON).
QStringList standInArguments();

// Watches the X server for the first top-level window mapped after it was made.
class MapWatcher
{
public:
    MapWatcher();
    ~MapWatcher();
    MapWatcher(const MapWatcher &) = delete;
    MapWatcher &operator=(const MapWatcher &) = delete;

    // The wall-clock time the map was seen, or none within the time-out.
    std::optional<double> waitForMap(double timeoutSeconds);

private:
    struct Connection;
    Connection *m_connection;
};

// The time of the first "<event> <time>" line of a stand-in timestamps file,
// waiting for it to appear.
std::optional<double> waitForTimestamp(const QString &file, const QString &event, double timeoutSeconds);

struct Memory
{
    double rssMB = 0;
    double pssMB = 0;
};
// Resident and proportional set size of a running process.
std::optional<Memory> memoryOf(pid_t pid);

// The median of a few measurements.
double median(QList<double> values);

// A fresh folder under the bench's scratch folder.
QString freshFolder(const QString &name);

// Paths the script hands over: the app, the reference window, the stand-in's
// source folder, the interpreter that runs it.
QString setting(const char *name);

} // namespace Bench
