#pragma once

#include "client/APIClient.h"
#include "client/TaskHandle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QProcess;

// The stop request waits for the run's start request and for the stop before
// it; the readiness monitor is cancelled through its handle.
using TunnelTaskHandle = TaskHandle;

// Owner of the tunnel client process. BackendManager creates one, keeps it for its
// whole life and stops it whenever the backend stops or exits; the tunnel settings
// form starts it. Main thread only.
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

    explicit TunnelManager(QObject *parent = nullptr);
    ~TunnelManager() override;

    QString status() const { return m_status; }
    bool active() const { return m_active; }
    bool ready() const { return m_ready; }
    std::optional<QUrl> operatorURL() const { return m_operatorURL; }

    void setKillGrace(std::chrono::milliseconds grace) { m_killGrace = grace; }

    // Ends the current run, if any, and resets the published fields; returns at once
    // and may be called at any time. Late results of the old run are ignored; the
    // backend is told with POST "/tunnel/mcp/stop" when a run had a backend client.
    void stop();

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

    static QCoro::Task<> sendStopRequest(APIClient client, std::shared_ptr<TunnelTaskHandle> previousStop,
                                         std::shared_ptr<TunnelTaskHandle> endpoint,
                                         std::shared_ptr<TunnelTaskHandle> self);

    QString m_status = QStringLiteral("Stopped");
    bool m_active = false;
    bool m_ready = false;
    std::optional<QUrl> m_operatorURL;
    QPointer<QProcess> m_process;
    std::shared_ptr<TunnelTaskHandle> m_monitor;
    QUuid m_generation = QUuid::createUuid();
    QString m_workDirectory;
    std::optional<APIClient> m_client;
    std::shared_ptr<TunnelTaskHandle> m_stopTask;
    std::shared_ptr<TunnelTaskHandle> m_endpointTask;
    std::chrono::milliseconds m_killGrace = defaultKillGrace;
};
