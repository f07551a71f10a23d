#pragma once

#include "runtime/BackendManager.h"
#include "client/AppError.h"

#include "FakePython.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cerrno>
#include <memory>

namespace QTest {
template <>
inline char *toString(const BackendManager::State &state)
{
    return qstrdup(state.describe().toUtf8().constData());
}
} // namespace QTest

// A backend manager on throw-away folders with settings the test sets directly.
struct BackendFixture
{
    QTemporaryDir root;
    QString pythonPath;
    QString sourceSetting;
    QMap<QString, QString> exported;
    QString resourcesDir;
    QProcessEnvironment environment = cleanEnvironment();
    QStringList searchFolders;
    BackendManager::Timing timing = fastTiming();
    QList<qint64> pids; // every backend child seen; none may outlive the test

    static QProcessEnvironment cleanEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : environment.keys()) {
            if (name == QLatin1String("RAG_BACKEND_SRC") || name.startsWith(QLatin1String("VANTREL_STANDIN_"))
                || name == QLatin1String("PYTHONPATH") || name.startsWith(QLatin1String("PIP_"))
                || name == QLatin1String("PYTHONUNBUFFERED"))
                environment.remove(name);
        }
        return environment;
    }

    static BackendManager::Timing fastTiming()
    {
        BackendManager::Timing timing;
        timing.startTimeout = std::chrono::seconds(30);
        timing.tunnelWait = std::chrono::seconds(30);
        timing.tunnelPoll = std::chrono::milliseconds(20);
        timing.killGrace = std::chrono::milliseconds(500);
        return timing;
    }

    QString path(const QString &relative) const { return root.filePath(relative); }

    // The fake interpreter notes every call it gets, for pythonCalls().
    void recordPythonCalls() { environment.insert(QStringLiteral("FAKE_PYTHON_CALLS"), path(QStringLiteral("calls.log"))); }
    QStringList pythonCalls() const { return FakePython::readLines(path(QStringLiteral("calls.log"))); }
    QString supportDir() const { return path(QStringLiteral("support")); }

    BackendManager::Config config()
    {
        BackendManager::Config config;
        config.pythonPath = [this] { return pythonPath; };
        config.backendSourceSetting = [this] { return sourceSetting; };
        config.exportedEnvironment = [this] { return exported; };
        config.resourcesDir = resourcesDir;
        config.supportDir = supportDir();
        config.environment = environment;
        config.pythonSearchFolders = searchFolders;
        config.timing = timing;
        return config;
    }

    std::unique_ptr<BackendManager> make() { return std::make_unique<BackendManager>(config()); }

    // Remembers the manager's current child so that the end of the test can check it is gone.
    qint64 track(const BackendManager &manager)
    {
        const qint64 pid = manager.processId();
        if (pid > 0 && !pids.contains(pid))
            pids << pid;
        return pid;
    }

    static bool alive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH); }

    // The real stand-in backend, run by the system's python3.
    void useStandIn()
    {
        // The system's own interpreter: wrappers such as version-manager shims change PATH.
        pythonPath = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
            ? QStringLiteral("/usr/bin/python3")
            : QStandardPaths::findExecutable(QStringLiteral("python3"));
        sourceSetting = TestSupport::backendDir();
        // Its data stays in the test's folder, never in the user's home.
        environment.insert(QStringLiteral("RAG_DATA_DIR"), path(QStringLiteral("data")));
    }
};

// The outcome of ensureRunningForTunnel(): the client, or the error's message.
struct TunnelOutcome
{
    std::optional<APIClient> client;
    QString error;
};

inline TunnelOutcome ensureRunning(BackendManager &manager)
{
    TunnelOutcome outcome;
    auto task = [](BackendManager *target, TunnelOutcome *into) -> QCoro::Task<> {
        try {
            into->client = co_await target->ensureRunningForTunnel();
        } catch (const AppError &error) {
            into->error = error.message();
        }
    };
    QCoro::waitFor(task(&manager, &outcome));
    return outcome;
}
