#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "client/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// The Block runs of one Blocks screen: the latest run of the attached stack as
// the backend reports it, starting a run of a Block, stopping the current run,
// and, while the held run is marked running (the value true only), polling it
// every 750 ms for the trace entries it does not hold yet.
//
// Every asynchronous step checks that the runner still exists and that its
// generation (raised by each attach and detach) is the one it started under;
// anything that comes back later is dropped without a trace. At most one poll
// loop runs. Main thread only.
class BlockRunner final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    static constexpr std::chrono::milliseconds pollInterval{750};

    explicit BlockRunner(QObject *parent = nullptr);
    ~BlockRunner() override;

    // Binds the runner to a client (none while the backend is not running) and
    // a stack, and loads the stack's latest run. Never throws.
    QCoro::Task<> attach(std::optional<APIClient> client, QString group);
    // Drops what is in flight and ends the poll loop.
    void detach();
    // Starts a run of the Block `blockID`; nothing while busy, while a run is
    // running or without a client. Never throws.
    QCoro::Task<> start(QString blockID);
    // Asks the backend to stop the held run. Never throws.
    QCoro::Task<> stop();

    const std::optional<JSONValue> &run() const { return m_run; }
    const std::optional<QString> &error() const { return m_error; }
    bool busy() const { return m_busy; }
    // The run's "block_id" while it is running.
    std::optional<QString> runningBlockID() const;
    // The run's "status", else "Not run yet".
    QString status() const;
    bool isRunning() const { return isRunning(m_run); }
    // Whether a poll loop is going on (for tests and the owner).
    bool isPolling() const { return m_pollTask && !m_pollTask->isFinished() && !m_pollTask->isCancelled(); }

    // ---- pure rules ----
    static bool isRunning(const std::optional<JSONValue> &run);
    // A poll reply's run `reply` put together with the held run: the held trace
    // up to "trace_offset" and the new entries, when the offset is above 0 and
    // both runs have the same "run_id"; otherwise the reply as it came.
    static JSONValue splice(const std::optional<JSONValue> &held, const JSONValue &reply);
    // Entries of the run's "trace" (0 without one).
    static qsizetype traceCount(const std::optional<JSONValue> &run);
    // The paths of the calls, with the stack as the backend expects it.
    static QString latestRunPath(const QString &group);
    static QString pollPath(const QString &runID, const QString &group, qsizetype traceAfter);

signals:
    void runChanged();
    void errorChanged();
    void busyChanged();
    void statusChanged();
    void runningBlockIDChanged();

private:
    void setRun(const std::optional<JSONValue> &run);
    void setError(const std::optional<QString> &error);
    void setBusy(bool busy);
    // (Re)starts the poll loop for the held run.
    void watch();
    static QCoro::Task<> pollLoop(QPointer<BlockRunner> self, std::shared_ptr<TaskHandle> handle, int generation,
                                  APIClient client, QString runID, QString group);
    // The first run of a latest-run reply, or none.
    static std::optional<JSONValue> latestOf(const JSONValue &reply);

    std::optional<JSONValue> m_run;
    std::optional<QString> m_error;
    bool m_busy = false;
    std::optional<APIClient> m_client;
    QString m_group;
    int m_generation = 0;
    std::shared_ptr<TaskHandle> m_pollTask;
};
