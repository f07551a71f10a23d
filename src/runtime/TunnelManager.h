#pragma once

#include "client/APIClient.h"
#include "client/TaskHandle.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// The stop request waits for the run's start request and for the stop before
// it; the readiness monitor is cancelled through its handle.
using TunnelTaskHandle = TaskHandle;

// Owner of the tunnel client process. BackendManager creates one, keeps it for its
// whole life and stops it whenever the backend stops or exits; the tunnel settings
// form starts it. Main thread only.
//
// A run: the backend is asked for its built-in MCP endpoint, the client is started
// on it with the user's tunnel ID and runtime key (handed over through the
// environment only), and its local health endpoint is probed until the tunnel is
// ready. Every run has a generation; whatever belongs to an older one (a late
// reply, a probe, the exit of a stopped client) changes nothing.
class TunnelManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QUrl operatorURL READ operatorURLOrEmpty NOTIFY operatorURLChanged)

public:
    // How long a terminated tunnel client may take before it is killed.
    static constexpr std::chrono::milliseconds defaultKillGrace{3000};
    // The pause after each readiness pass.
    static constexpr std::chrono::milliseconds defaultPollInterval{2000};
    // The longest wait for one readiness probe.
    static constexpr std::chrono::milliseconds probeTimeout{2000};

    // The vault entry of the runtime API key.
    static inline const QString keyEntry = QStringLiteral("tunnel.runtimeAPIKey");
    // The variables of the application's environment the client keeps.
    static const QStringList inheritedVariables;

    // Texts shown in `status`.
    static inline const QString stoppedText = QStringLiteral("Stopped");
    static inline const QString startingText = QStringLiteral("Starting…");
    static inline const QString waitingText = QStringLiteral("Client running; waiting for readiness…");
    static inline const QString notReadyText = QStringLiteral("Client running; tunnel is not ready.");
    static inline const QString readyText = QStringLiteral("Tunnel ready");
    static inline const QString invalidInputText =
        QStringLiteral("Choose a tunnel-client executable and enter a tunnel ID and runtime API key.");
    static inline const QString missingEndpointText =
        QStringLiteral("Backend did not return a built-in MCP endpoint. Update and restart the backend.");
    static QString exitText(int status);

    explicit TunnelManager(QObject *parent = nullptr);
    ~TunnelManager() override;

    QString status() const { return m_status; }
    bool active() const { return m_active; }
    bool ready() const { return m_ready; }
    std::optional<QUrl> operatorURL() const { return m_operatorURL; }

    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

    // Starts a run with the values as the user typed them (they are trimmed and
    // checked here). Returns once the client was launched or the attempt ended,
    // not at readiness; never throws: every outcome shows in `status`. Does
    // nothing while a run is active.
    QCoro::Task<> start(APIClient client, QString executable, QString tunnelID, QString organizationID,
                        QString apiKey);

    // Ends the current run, if any, and resets the published fields; returns at once
    // and may be called at any time. Late results of the old run are ignored; the
    // backend is told with POST "/tunnel/mcp/stop" when a run had a backend client.
    void stop();

    // The client's command line and environment for a run (exposed for tests).
    static QStringList clientArguments(const QString &tunnelID, const QString &serverURL,
                                       const QString &healthFile, const QString &organizationID);
    static QProcessEnvironment clientEnvironment(const QProcessEnvironment &application, const QString &apiKey,
                                                 const QString &mcpToken);
    // The readiness address for the text of a health URL file: only a plain
    // "http" address on 127.0.0.1, exactly as written, is ever probed.
    static std::optional<QByteArray> readinessURL(const QString &healthText);

signals:
    void statusChanged();
    void activeChanged();
    void readyChanged();
    void operatorURLChanged();

private:
    friend class TunnelManagerTest;

    QUrl operatorURLOrEmpty() const { return m_operatorURL.value_or(QUrl()); }
    void setStatus(const QString &status);
    void setActive(bool active);
    void setReady(bool ready);
    void setOperatorURL(const std::optional<QUrl> &url);

    // Ends the run of `run` with `message`, when it is still the current one.
    void failRun(const QUuid &run, const QString &message);
    void launch(const QUuid &run, const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment);

    static QCoro::Task<> sendStopRequest(APIClient client, std::shared_ptr<TunnelTaskHandle> previousStop,
                                         std::shared_ptr<TunnelTaskHandle> endpoint,
                                         std::shared_ptr<TunnelTaskHandle> self);
    static QCoro::Task<> watchReadiness(QPointer<TunnelManager> self, QUuid run, QString healthFile,
                                        std::shared_ptr<TunnelTaskHandle> handle);
    static QCoro::Task<bool> probe(QByteArray url);

    QString m_status = stoppedText;
    bool m_active = false;
    bool m_ready = false;
    std::optional<QUrl> m_operatorURL;
    QPointer<QProcess> m_process;
    QList<QPointer<QProcess>> m_ending; // stopped clients, until they have ended
    std::shared_ptr<TunnelTaskHandle> m_monitor;
    QUuid m_generation = QUuid::createUuid();
    QString m_workDirectory;
    std::optional<APIClient> m_client;
    std::shared_ptr<TunnelTaskHandle> m_stopTask;
    std::shared_ptr<TunnelTaskHandle> m_endpointTask;
    std::chrono::milliseconds m_killGrace = defaultKillGrace;
    std::chrono::milliseconds m_pollInterval = defaultPollInterval;
    int m_readinessPasses = 0; // monitor passes so far, for tests that wait for one
};
