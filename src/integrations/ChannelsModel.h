#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class QTimer;

// The state of the Channels screen without its widgets: the channel list and
// send permission as the backend last reported them, the one action in
// flight, and the two problem texts. While active it polls the list, keyed by
// the client's token: a new token (the backend started, restarted or stopped)
// starts the poll again at once. Main thread only.
//
// Every reply is applied only while the client that sent the request is still
// the current one (same token); a reply, or a failure, of an earlier backend
// run is dropped without a word.
class ChannelsModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY sendEnabledChanged)

public:
    // The pause after each refresh ends before the next one starts.
    static constexpr int pollInterval = 2000; // ms
    static constexpr double actionTimeoutSeconds = 260;
    // The channels the screen knows, in the order their cards are shown.
    static inline const QStringList channelNames{QStringLiteral("whatsapp"), QStringLiteral("telegram")};
    static inline const QString noBackendMessage = QStringLiteral("Start the backend to manage Channels.");

    explicit ChannelsModel(QObject *parent = nullptr);

    // The backend client of the moment (absent while the backend is not running).
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    const QList<JSONValue> &channels() const { return m_channels; }
    bool sendEnabled() const { return m_sendEnabled; }
    bool busy() const { return m_busy; }
    const QString &error() const { return m_error; }
    const QString &connectionError() const { return m_connectionError; }
    // What the problem line shows: the action's error first, else the refresh's.
    QString problem() const { return m_error.isEmpty() ? m_connectionError : m_error; }

    // The entry of a known channel: the first object whose "channel" is that name.
    std::optional<JSONValue> entry(const QString &name) const { return entryIn(m_channels, name); }
    static std::optional<JSONValue> entryIn(const QList<JSONValue> &channels, const QString &name);

    // Polling while the screen is shown: a refresh now, then one 2 s after
    // each refresh ends, until deactivate().
    void activate();
    void deactivate();
    bool isActive() const { return m_active; }
    void setPollIntervalForTesting(int ms) { m_pollInterval = ms; }

    // GET "/channels". A reply lacking a member resets it (empty list, switch off).
    QCoro::Task<> refresh();
    // POST "/channels/" + path with the payload; one at a time. True only when
    // the backend accepted it and its reply was applied; a reply lacking a
    // member leaves it as it was. No refresh follows: the reply is the new state.
    QCoro::Task<bool> perform(QString path, JSONValue::Object payload);

signals:
    void clientChanged();
    void channelsChanged();
    void sendEnabledChanged();
    void busyChanged();
    void problemChanged();
    // A refresh ended (applied, failed or dropped).
    void refreshFinished();

private:
    QCoro::Task<> poll();
    bool isCurrent(const APIClient &sender) const;
    void setChannels(const QList<JSONValue> &channels);
    void setSendEnabled(bool enabled);
    void setBusy(bool busy);
    void setError(const QString &error);
    void setConnectionError(const QString &error);

    std::optional<APIClient> m_client;
    QList<JSONValue> m_channels;
    bool m_sendEnabled = false;
    bool m_busy = false;
    QString m_error;
    QString m_connectionError;

    bool m_active = false;
    quint64 m_pollGeneration = 0;
    int m_pollInterval = pollInterval;
    QTimer *m_pollTimer = nullptr;
};
