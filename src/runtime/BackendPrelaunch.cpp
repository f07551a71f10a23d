/*
 * Runs a launch function on a thread of its own and keeps that thread parked until the owning
 * object is destroyed, because the child's life is tied to it. The two threads meet through one
 * mutex and one condition variable, guarding flags that go from false to true and never back.
 * After the launch, the worker waits for one of two requests: hand the process over, or finish. A
 * process handed over is left running at the end; one nobody took is ended by the worker.
 */
#include "runtime/BackendPrelaunch.h"

#include <QProcess>
#include <QThread>

#include <condition_variable>
#include <mutex>

class BackendPrelaunch::Worker final : public QThread
{
public:
    Worker(Launch launch, QThread *target) : m_launch(std::move(launch)), m_target(target) {}

    bool waitLaunched(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        // On a timeout this returns false and the launch goes on; a later take() still waits for
        // it.
        return m_changed.wait_for(lock, limit, [this] { return m_launchDone; });
    }

    std::optional<BackendManager::Prelaunched> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_launchDone; });
        if (!m_launched) // none made, or taken already
            return std::nullopt;
        // An object moves only from its own thread; by now the main thread has
        // its event dispatcher, so the process's notifiers register there.
        m_handOver = true;
        // The wait below releases the mutex, which lets the worker wake and move the process.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_handedOver; });
        return std::exchange(m_launched, std::nullopt);
    }

    void finish()
    {
        {
            // Set under the mutex, so the worker cannot miss it between testing its condition and
            // going to sleep. The lock is released before wait(), since the worker needs it to
            // wake up.
            std::lock_guard lock(m_mutex);
            m_finishing = true;
        }
        m_changed.notify_all();
        wait();
    }

protected:
    void run() override
    {
        std::optional<BackendManager::Prelaunched> launched = m_launch();
        m_launch = nullptr; // what it holds is this thread's
        std::unique_lock lock(m_mutex);
        m_launched = std::move(launched);
        m_launchDone = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_handOver || m_finishing; });
        if (m_handOver) {
            m_launched->process->moveToThread(m_target);
            m_handedOver = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_finishing; });
            return;
        }
        // Nobody took the child: it ends here, while the thread that started it
        // (and whose end would signal it) still exists.
        if (std::optional<BackendManager::Prelaunched> untaken = std::exchange(m_launched, std::nullopt)) {
            lock.unlock();
            std::unique_ptr<QProcess> process(untaken->process);
            process->terminate();
            // With both waits used up, destroying the owner blocks for about six seconds.
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }

private:
    Launch m_launch;
    QThread *m_target;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<BackendManager::Prelaunched> m_launched;
    bool m_launchDone = false;
    bool m_handOver = false;
    bool m_handedOver = false;
    bool m_finishing = false;
};

// The constructing thread is recorded as the one that receives the process in take().
BackendPrelaunch::BackendPrelaunch(Launch launch)
    : m_worker(std::make_unique<Worker>(std::move(launch), QThread::currentThread()))
{
    m_worker->start();
}

BackendPrelaunch::~BackendPrelaunch()
{
    m_worker->finish();
}

bool BackendPrelaunch::waitLaunched(std::chrono::milliseconds limit)
{
    return m_worker->waitLaunched(limit);
}

std::optional<BackendManager::Prelaunched> BackendPrelaunch::take()
{
    return m_worker->take();
}
