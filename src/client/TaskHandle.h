#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

// A handle on a piece of asynchronous work that others can wait for or cancel.
// Shared (std::shared_ptr) between the work, which calls finish() once it is
// done, and any number of waiters; unlike a QCoro::Task it may be awaited by
// several coroutines, each through its own waitUntilFinished(). Main thread only.
class TaskHandle final : public QObject
{
    Q_OBJECT

public:
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled; }
    void finish();
    void cancel();
    // Returns once finish() was called (at once when it already was).
    QCoro::Task<> waitUntilFinished();

signals:
    void finished();
    // Emitted once, by the first cancel(): a waiting worker may stop at once.
    void cancelled();

private:
    bool m_finished = false;
    bool m_cancelled = false;
};
