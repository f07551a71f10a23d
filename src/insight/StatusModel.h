#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The state of the Status screen without its widgets: the last report, the
// last failure and whether a load is in flight, plus whether the backend
// runs (the pill). Loads are not serialised: each writes its outcome when it
// ends, the last to end wins. While active, the model loads when it appears
// and again whenever a backend client arrives (the backend came up), so a
// screen opened before the backend ran does not wait for Refresh. Main thread only.
class StatusModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr double timeoutSeconds = 15;

    explicit StatusModel(QObject *parent = nullptr);

    // The backend client of the moment (absent while the backend is not running).
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    // Whether the backend is in its running state (the pill reads "Online").
    void setOnline(bool online);
    bool isOnline() const { return m_online; }

    const std::optional<JSONValue> &status() const { return m_status; }
    const std::optional<QString> &error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    // Raised each time a report is received.
    quint64 reportRevision() const { return m_reportRevision; }

    // Loads now, and again whenever a client arrives, until the model goes.
    void activate();
    bool isActive() const { return m_active; }

    // GET "/status"; returns at once, changing nothing, without a client.
    QCoro::Task<> load();

signals:
    void changed();
    void onlineChanged();
    // A load ended (with a report or a failure).
    void loadFinished();

private:
    std::optional<APIClient> m_client;
    bool m_online = false;
    std::optional<JSONValue> m_status;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_active = false;
    quint64 m_reportRevision = 0;
};
