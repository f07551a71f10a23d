/*
 * Fetches the channel list and posts actions through the current APIClient, turning replies into
 * stored values and change signals. While active, poll() awaits refresh() and then arms a
 * single-shot timer that calls poll() again; m_pollGeneration tells a running loop that it has
 * been replaced. perform() uses m_busy to admit one action at a time. Both requests copy the
 * client before suspending and compare it with the current one afterwards.
 */
#include "integrations/ChannelsModel.h"

#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "client/SameBackend.h"

#include <QPointer>
#include <QTimer>

ChannelsModel::ChannelsModel(QObject *parent) : QObject(parent), m_pollTimer(new QTimer(this))
{
    // Single shot, because poll() rearms the timer itself after its refresh ends; a slow reply
    // therefore delays the next request instead of overlapping it.
    m_pollTimer->setSingleShot(true);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

void ChannelsModel::setClient(const std::optional<APIClient> &client)
{
    // The comparison has to come before the assignment. The new client is stored even when the
    // backend is the same, but then no signal is sent and the poll is not restarted.
    const bool sameKey = sameBackend(client, m_client);
    m_client = client;
    if (sameKey)
        return;
    emit clientChanged();
    // The poll is keyed by the token: the old one ends, a new one starts now.
    if (m_active) {
        // The number must rise before poll() reads it. If loop 3 is still awaiting its refresh,
        // this makes the number 4, and loop 3 ends on resuming instead of arming the timer beside
        // the new loop.
        ++m_pollGeneration;
        m_pollTimer->stop();
        poll();
    }
}

std::optional<JSONValue> ChannelsModel::entryIn(const QList<JSONValue> &channels, const QString &name)
{
    for (const JSONValue &element : channels) {
        if (element.type() != JSONValue::Type::Object)
            continue;
        const auto channel = element[QStringLiteral("channel")];
        if (channel && channel->string() == name)
            return element;
    }
    return std::nullopt;
}

void ChannelsModel::activate()
{
    if (m_active)
        return;
    m_active = true;
    ++m_pollGeneration;
    poll();
}

// A refresh already under way is not cancelled and may still apply its reply; the changed
// generation just keeps its loop from continuing.
void ChannelsModel::deactivate()
{
    m_active = false;
    ++m_pollGeneration;
    m_pollTimer->stop();
}

QCoro::Task<> ChannelsModel::poll()
{
    QPointer<ChannelsModel> self(this);
    const quint64 generation = m_pollGeneration;
    auto refreshing = refresh();
    co_await refreshing;
    if (!self || !m_active || generation != m_pollGeneration)
        co_return;
    m_pollTimer->start(m_pollInterval);
}

bool ChannelsModel::isCurrent(const APIClient &sender) const
{
    return sameBackend(m_client, sender);
}

QCoro::Task<> ChannelsModel::refresh()
{
    QPointer<ChannelsModel> self(this);
    if (!m_client) {
        setConnectionError(noBackendMessage);
        emit refreshFinished();
        co_return;
    }
    // Copied because setClient() may replace m_client during the await.
    const APIClient client = *m_client;
    auto request = client.send(QStringLiteral("/channels"), QStringLiteral("GET"));
    auto awaited = outcomeOf(std::move(request));
    CallOutcome outcome = co_await awaited;
    if (!self)
        co_return;
    ReplyCheck::check(outcome, {{QStringLiteral("channels"), ReplyCheck::Kind::Array}});
    if (!isCurrent(client)) {
        // A reply or failure of an earlier backend run.
    } else if (outcome.reply) {
        const auto channels = (*outcome.reply)[QStringLiteral("channels")];
        const auto list = channels ? channels->array() : std::nullopt;
        const auto send = (*outcome.reply)[QStringLiteral("send_enabled")];
        setConnectionError(QString());
        setChannels(list.value_or(JSONValue::Array()));
        setSendEnabled(send ? send->boolean().value_or(false) : false);
    } else if (!m_busy) {
        setConnectionError(outcome.errorText());
    }
    emit refreshFinished();
}

QCoro::Task<bool> ChannelsModel::perform(QString path, JSONValue::Object payload)
{
    QPointer<ChannelsModel> self(this);
    // Refused without setting an error, so callers see just the false result.
    if (m_busy || !m_client)
        co_return false;
    const APIClient client = *m_client;
    setBusy(true);
    setError(QString());
    auto request = client.send(QStringLiteral("/channels/") + path, QStringLiteral("POST"), JSONValue(payload),
                               actionTimeoutSeconds);
    auto awaited = outcomeOf(std::move(request));
    const CallOutcome outcome = co_await awaited;
    if (!self)
        co_return false;
    if (!isCurrent(client)) {
        // The backend was restarted or stopped meanwhile: nothing to show.
        setBusy(false);
        co_return false;
    }
    if (!outcome.reply) {
        setError(outcome.errorText());
        setBusy(false);
        co_return false;
    }
    if (const auto channels = (*outcome.reply)[QStringLiteral("channels")]) {
        if (const auto list = channels->array())
            setChannels(*list);
    }
    if (const auto send = (*outcome.reply)[QStringLiteral("send_enabled")]) {
        if (const auto enabled = send->boolean())
            setSendEnabled(*enabled);
    }
    // Released after the reply is applied, so listeners have the new channel values before the
    // controls unlock.
    setBusy(false);
    co_return true;
}

void ChannelsModel::setChannels(const QList<JSONValue> &channels)
{
    // Signals even when the list is equal to the old one, so each applied refresh reaches the
    // listeners.
    m_channels = channels;
    emit channelsChanged();
}

void ChannelsModel::setSendEnabled(bool enabled)
{
    assignProperty(this, m_sendEnabled, enabled, &ChannelsModel::sendEnabledChanged);
}

void ChannelsModel::setBusy(bool busy)
{
    assignProperty(this, m_busy, busy, &ChannelsModel::busyChanged);
}

void ChannelsModel::setError(const QString &error)
{
    assignProperty(this, m_error, error, &ChannelsModel::problemChanged);
}

void ChannelsModel::setConnectionError(const QString &error)
{
    assignProperty(this, m_connectionError, error, &ChannelsModel::problemChanged);
}
