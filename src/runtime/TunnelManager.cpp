#include "runtime/TunnelManager.h"
#include "client/ObservableProperty.h"

#include "platform/ChildProcess.h"

#include <QProcess>

#include <filesystem>
#include <system_error>

TunnelManager::TunnelManager(QObject *parent) : QObject(parent) {}

// Releasing the manager only releases its fields: the owner stops it first.
TunnelManager::~TunnelManager() = default;

void TunnelManager::stop()
{
    m_generation = QUuid::createUuid();

    if (m_monitor) {
        m_monitor->cancel();
        m_monitor.reset();
    }

    if (m_process) {
        QProcess *process = m_process;
        m_process = nullptr;
        QObject::disconnect(process, &QProcess::finished, this, nullptr); // the exit handler
        ChildProcess::terminate(process, m_killGrace);
    }

    if (m_client) {
        auto handle = std::make_shared<TunnelTaskHandle>();
        auto previousStop = m_stopTask;
        m_stopTask = handle;
        sendStopRequest(*m_client, previousStop, m_endpointTask, handle);
        m_client.reset();
    }

    if (!m_workDirectory.isEmpty()) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(m_workDirectory.toStdString()), ignored);
        m_workDirectory.clear();
    }

    setOperatorURL(std::nullopt);
    setActive(false);
    setReady(false);
    setStatus(QStringLiteral("Stopped"));
}

QCoro::Task<> TunnelManager::sendStopRequest(APIClient client, std::shared_ptr<TunnelTaskHandle> previousStop,
                                             std::shared_ptr<TunnelTaskHandle> endpoint,
                                             std::shared_ptr<TunnelTaskHandle> self)
{
    // The backend hears start and stop requests strictly in the order of the runs.
    if (previousStop)
        co_await previousStop->waitUntilFinished();
    if (endpoint)
        co_await endpoint->waitUntilFinished();
    try {
        co_await client.send(QStringLiteral("/tunnel/mcp/stop"), QStringLiteral("POST"),
                             JSONValue(JSONValue::Object{}));
    } catch (...) {
        // The outcome does not matter: the tunnel is stopped on this side either way.
    }
    self->finish();
}

void TunnelManager::setStatus(const QString &status)
{
    assignProperty(this, m_status, status, &TunnelManager::statusChanged);
}

void TunnelManager::setActive(bool active)
{
    assignProperty(this, m_active, active, &TunnelManager::activeChanged);
}

void TunnelManager::setReady(bool ready)
{
    assignProperty(this, m_ready, ready, &TunnelManager::readyChanged);
}

void TunnelManager::setOperatorURL(const std::optional<QUrl> &url)
{
    assignProperty(this, m_operatorURL, url, &TunnelManager::operatorURLChanged);
}
