#pragma once

#include "runtime/BackendOutput.h"
#include "client/APIClient.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class QProcess;
class QTimer;
class TunnelManager;

// The application-wide owner of the local backend: finds or builds a Python for it,
// launches it with a fresh token, turns its readiness line into the APIClient every
// screen uses, stops and restarts it, and keeps the log the setup screen shows.
// One per application run; main thread only.
class BackendManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString log READ log NOTIFY logChanged)

public:
    enum class Phase { Failed, Idle, NeedsSetup, Installing, Starting, Running };
    Q_ENUM(Phase)

    // The observable state: a phase, and for Failed the message shown to the user.
    struct State
    {
        Phase phase = Phase::Idle;
        QString message;

        static State failed(const QString &message) { return {Phase::Failed, message}; }
        static State of(Phase phase) { return {phase, {}}; }
        bool is(Phase other) const { return phase == other; }
        friend bool operator==(const State &a, const State &b)
        {
            return a.phase == b.phase && (a.phase != Phase::Failed || a.message == b.message);
        }
        friend bool operator!=(const State &a, const State &b) { return !(a == b); }
        QString describe() const; // for test output and debugging
    };

    // Time limits, shortened by tests.
    struct Timing
    {
        std::chrono::milliseconds startTimeout{600'000}; // readiness after a launch
        std::chrono::milliseconds tunnelWait{120'000};   // ensureRunningForTunnel()
        std::chrono::milliseconds tunnelPoll{100};
        std::chrono::milliseconds killGrace{3'000};      // SIGTERM to SIGKILL
    };

    // A backend launched before the manager existed (BackendPrelaunch): started,
    // and owned by the thread that takes it over.
    struct Prelaunched
    {
        QProcess *process = nullptr;
        QString python;
        QString token;
        std::optional<QString> source;
    };

    // Everything the manager reads from outside; tests fill it with their own folders.
    struct Config
    {
        std::function<QString()> pythonPath;                        // the pythonPath setting
        std::function<QString()> backendSourceSetting;              // the backendSource setting
        std::function<QMap<QString, QString>()> exportedEnvironment; // the settings export
        QString resourcesDir;   // the application's resources; empty when there are none
        QString supportDir;     // the application-support folder that holds "Quorvallent"
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the application's own
        QStringList pythonSearchFolders;
        Timing timing;
        // The launch made before the manager existed, if any: boot() takes it
        // over instead of launching one of its own.
        std::function<std::optional<Prelaunched>()> prelaunched;
    };

    // Texts shown to the user.
    static QString sourceMissingMessage();
    static QString pythonMissingMessage();
    static QString architectureLogLine();
    static QString setupRunningMessage();
    static QString tunnelSetupMessage();
    static QString exitMessage(int status);
    static QString timeoutMessage();

    // The application's resources folder, AppPaths::resourcesDir().
    static QString defaultResourcesDir();
    static QString defaultSupportDir();
    // Real folders, the system environment, the real settings.
    static Config configFor(AppSettings *settings);

    explicit BackendManager(AppSettings *settings, QObject *parent = nullptr);
    explicit BackendManager(Config config, QObject *parent = nullptr);
    ~BackendManager() override;

    State state() const { return m_state; }
    QString log() const { return m_log.text(); }
    std::optional<APIClient> client() const { return m_client; }
    TunnelManager *tunnel() const { return m_tunnel; }
    // The running backend child, if any (the updater passes its process id on).
    QProcess *process() const { return m_process; }
    qint64 processId() const;

    // Look-ups, made afresh on every call.
    std::optional<QString> backendSource() const;
    QString privateDir() const; // "Quorvallent" in the application-support folder
    QString venvDir() const;    // "venv" in the private folder
    QString venvPython() const; // "bin/python" in venvDir
    std::optional<QString> pythonForRun() const;
    // The same, for a manager that does not exist yet (any thread).
    static std::optional<QString> backendSource(const Config &config);
    static QString privateDir(const Config &config);
    static QString venvDir(const Config &config);
    static QString venvPython(const Config &config);
    static std::optional<QString> pythonForRun(const Config &config);

    // Launches the backend as boot() would, when boot() would launch at once:
    // an interpreter outside the private environment, which is probed first.
    // Any thread; the process belongs to the calling thread. Nothing when it
    // cannot launch: boot() then tries, and reports.
    static std::optional<Prelaunched> prelaunch(const Config &config);

    // Ends the current backend (tunnel first, then SIGTERM, SIGKILL after the grace
    // period) and drops the client; turns running into idle and nothing else.
    void stop();
    // Appends to the log unchanged, keeping it within its bounds.
    void append(const QString &text);

    // Launches the backend; returns once the launch was attempted, not at readiness.
    QCoro::Task<> start();
    // Once per run: decides between setup and a launch.
    QCoro::Task<> boot();
    QCoro::Task<> restart();
    // The client of a running backend, launching one when needed; throws AppError.
    QCoro::Task<APIClient> ensureRunningForTunnel();
    // Rebuilds the private environment from the backend source, then launches.
    // One at a time: a call while one runs does nothing, and so does restart().
    QCoro::Task<> setup();

    // The environment of a backend child (exposed for tests).
    QProcessEnvironment childEnvironment(const QString &python, const QString &token,
                                         const std::optional<QString> &source) const;
    static QProcessEnvironment childEnvironment(const Config &config, const QString &python, const QString &token,
                                                const std::optional<QString> &source);
    // "~" and "~/..." at the start of a path become the user's home folder.
    static QString expandTilde(const QString &path);

signals:
    void stateChanged();
    void logChanged();
    void clientChanged();

private:
    struct Launch
    {
        qint64 generation = 0;
        QString token;
        BackendOutput::LineBuffer lines;
        bool accepted = false;
    };

    void setState(const State &state);
    void setClient(const std::optional<APIClient> &client);
    void clearLog();
    std::function<void(const QString &)> logForwarder();
    QCoro::Task<> waitForEndedChildren();
    static QProcess *newChild(const Config &config, const QString &python, const QString &token,
                              const std::optional<QString> &source);
    void launch(const QString &python, qint64 generation);
    void adopt(const Prelaunched &launched);
    std::shared_ptr<Launch> watch(QProcess *child, const QString &python, const QString &token,
                                  const std::optional<QString> &source, qint64 generation);
    void running(QProcess *child, qint64 generation);
    void readStandardOutput(QProcess *process, const std::shared_ptr<Launch> &launch);
    void becameReady(qint64 port, const std::shared_ptr<Launch> &launch);
    void childEnded(qint64 generation, int status);
    void startTimedOut(qint64 generation);

    Config m_config;
    State m_state;
    BackendOutput::BoundedLog m_log;
    std::optional<APIClient> m_client;
    TunnelManager *m_tunnel = nullptr;
    QPointer<QProcess> m_process;
    qint64 m_generation = 0;
    QPointer<QTimer> m_startTimeout;
    bool m_booted = false;
    bool m_settingUp = false; // setup() runs; its own launch comes at its end
    QList<QPointer<QProcess>> m_endingChildren; // terminated, not yet ended
};
