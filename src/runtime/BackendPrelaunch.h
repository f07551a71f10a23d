#pragma once

#include "runtime/BackendManager.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Launches the backend before the application object exists: on a thread of
// its own (a process needs an event loop's thread to be watched from), as soon
// as the settings and the keyring's secrets are read. The backend manager's
// boot() then takes the child over on the main thread.
//
// The thread stays until this object goes: a child's parent-death signal
// follows the thread that started it, not the process. This object must
// therefore outlive the backend it started (the application stops its backend
// before it ends); a child nobody took is ended with it.
class BackendPrelaunch final
{
public:
    using Launch = std::function<std::optional<BackendManager::Prelaunched>()>;

    // Runs `launch` on the new thread at once. Call on the main thread.
    explicit BackendPrelaunch(Launch launch);
    ~BackendPrelaunch();

    BackendPrelaunch(const BackendPrelaunch &) = delete;
    BackendPrelaunch &operator=(const BackendPrelaunch &) = delete;

    // Waits at most `limit` for the launch to be made or given up; true when it was.
    bool waitLaunched(std::chrono::milliseconds limit);
    // The launched child, now the main thread's; waits for a launch under way.
    // Nothing when there was no launch, and on every later call. Main thread,
    // once the application object exists.
    std::optional<BackendManager::Prelaunched> take();

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
