/*
 * Fetches the tunnel call history page by page, and single records on request, and reports through
 * signals. A first activation or a new token goes through reload, which raises the load generation
 * and starts a load of the newest page. A load remembers the generation and client it began with
 * and compares both after its reply, since either may have changed during the wait. Inspections
 * run beside page loads, compare just the client, and share the error text with them.
 */
#include "integrations/TunnelHistoryModel.h"

#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "client/SameBackend.h"

#include <QPointer>

TunnelHistoryModel::TunnelHistoryModel(QObject *parent) : QObject(parent) {}

// The comparison comes before the assignment, or the new client would be compared with itself. A
// client of the same backend is still stored, so later requests go out through the newest one, but
// it causes no signal and no reload.
void TunnelHistoryModel::setClient(const std::optional<APIClient> &client)
{
    const bool sameKey = sameBackend(client, m_client);
    m_client = client;
    if (sameKey)
        return;
    emit clientChanged();
    if (m_active)
        reload();
}

void TunnelHistoryModel::activate()
{
    if (m_active)
        return;
    m_active = true;
    reload();
}

// The load task is keyed by the token: a load of the previous key still in
// flight is superseded (its reply is dropped), so the new backend's page is
// never refused as a second load.
void TunnelHistoryModel::reload()
{
    // These two steps belong together: with busy still set, load would return at once, and with an
    // unchanged generation the earlier load would still pass as current. If load 4 is waiting, it
    // later finds 4 != 5 and drops its reply.
    ++m_loadGeneration;
    setBusy(false);
    load(false);
}

QString TunnelHistoryModel::countText() const
{
    return QString::number(m_total) + QStringLiteral(" actions");
}

QString TunnelHistoryModel::emptyText() const
{
    return m_busy ? QStringLiteral("Loading tunnel actions\u2026") : QStringLiteral("No tunnel actions recorded yet.");
}

QString TunnelHistoryModel::pagePath(const std::optional<qint64> &before)
{
    QString path = QStringLiteral("/tunnel/history?limit=") + QString::number(pageSize);
    if (before)
        path += QStringLiteral("&before=") + QString::number(*before);
    return path;
}

QString TunnelHistoryModel::recordPath(const QString &id)
{
    // Only unreserved characters stay: "/", "?", "#", "%", blanks and every
    // other reserved character are escaped, so the id cannot change the target.
    // An id of "." or ".." stays a dot segment, which the client refuses to send.
    return QStringLiteral("/tunnel/history/") + APIClient::encodeQueryValue(id);
}

bool TunnelHistoryModel::isCurrent(const APIClient &sender) const
{
    return sameBackend(m_client, sender);
}

QCoro::Task<> TunnelHistoryModel::load(bool older)
{
    // The model can be destroyed while the request is out, so after co_await no member may be
    // touched until this pointer has been tested.
    QPointer<TunnelHistoryModel> self(this);
    if (m_busy)
        co_return;
    if (!m_client) {
        m_entries.clear();
        m_total = 0;
        m_before.reset();
        emit entriesChanged();
        emit loadFinished();
        co_return;
    }
    const APIClient client = *m_client;
    const quint64 generation = m_loadGeneration;
    setBusy(true);
    auto request = client.send(pagePath(older ? m_before : std::nullopt), QStringLiteral("GET"));
    auto awaited = outcomeOf(std::move(request));
    CallOutcome outcome = co_await awaited;
    if (!self)
        co_return;
    ReplyCheck::check(outcome, {{QStringLiteral("entries"), ReplyCheck::Kind::Array}});
    if (generation != m_loadGeneration) {
        // Superseded by the load of a new token, which owns `busy` now.
        emit loadFinished();
        co_return;
    }
    // Reached when the client changed without a reload, as happens before activation. No newer
    // load owns busy then, so this one has to release it.
    if (!isCurrent(client)) {
        setBusy(false);
    } else if (outcome.reply) {
        const JSONValue &reply = *outcome.reply;
        const auto entries = reply[QStringLiteral("entries")];
        const JSONValue::Array page = entries ? entries->array().value_or(JSONValue::Array()) : JSONValue::Array();
        if (older)
            m_entries.append(page);
        else
            m_entries = page;
        const auto total = reply[QStringLiteral("total")];
        m_total = total ? total->toInt().value_or(0) : 0;
        const auto next = reply[QStringLiteral("next_before")];
        // A missing or non-integer next_before leaves no cursor, which the view takes as the end
        // of the history.
        m_before = next ? next->toInt() : std::nullopt;
        // Sent while busy is still set: the view builds its older button disabled, and the busy
        // change below enables it.
        emit entriesChanged();
        setError(QString());
        setBusy(false);
    } else {
        // Records, total and cursor stay as they were, so the same page can be requested again.
        setError(outcome.errorText());
        setBusy(false);
    }
    emit loadFinished();
}

QCoro::Task<> TunnelHistoryModel::inspect(JSONValue entry)
{
    QPointer<TunnelHistoryModel> self(this);
    if (!m_client)
        co_return;
    const auto idMember = entry[QStringLiteral("id")];
    const std::optional<QString> id = idMember ? idMember->string() : std::nullopt;
    // An empty id would name the list itself.
    if (!id || id->isEmpty())
        co_return;
    const APIClient client = *m_client;
    auto request = client.send(recordPath(*id), QStringLiteral("GET"));
    auto awaited = outcomeOf(std::move(request));
    CallOutcome outcome = co_await awaited;
    ReplyCheck::check(outcome, {});
    if (!self)
        co_return;
    if (isCurrent(client)) {
        if (outcome.reply) {
            m_selected = TunnelHistoryRecord{*id, *outcome.reply};
            emit selectedChanged();
        } else {
            setError(outcome.errorText());
        }
    }
    emit inspectFinished();
}

void TunnelHistoryModel::closeInspector()
{
    if (!m_selected)
        return;
    m_selected.reset();
    emit selectedChanged();
}

void TunnelHistoryModel::setBusy(bool busy)
{
    assignProperty(this, m_busy, busy, &TunnelHistoryModel::busyChanged);
}

void TunnelHistoryModel::setError(const QString &error)
{
    assignProperty(this, m_error, error, &TunnelHistoryModel::errorChanged);
}
