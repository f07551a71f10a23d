/*
 * Fetches the status report and keeps its outcome in members that are read after changed() is
 * emitted. Both activate() and setClient() can start load(), so activation and the client may come
 * in either order. A failed load sets the error and keeps the previous report. The online flag is
 * separate and does not decide whether a load runs.
 */
#include "insight/StatusModel.h"

#include "client/CallOutcome.h"
#include "client/SameBackend.h"

#include <QPointer>

StatusModel::StatusModel(QObject *parent) : QObject(parent) {}

void StatusModel::setClient(const std::optional<APIClient> &client)
{
    // Compared before m_client is overwritten. A new client for the same backend is stored without
    // another load.
    const bool arrived = client && !sameBackend(client, m_client);
    m_client = client;
    if (arrived && m_active)
        load();
}

void StatusModel::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    emit onlineChanged();
}

void StatusModel::activate()
{
    if (m_active)
        return;
    m_active = true;
    load();
}

QCoro::Task<> StatusModel::load()
{
    // The model can be destroyed while the request is pending, so this pointer is checked after
    // the wait before a member is touched.
    QPointer<StatusModel> self(this);
    if (!m_client)
        co_return;
    // A copy, since setClient may replace or clear m_client during the wait.
    const APIClient client = *m_client;
    m_busy = true;
    emit changed();
    auto request = client.send(QStringLiteral("/status"), QStringLiteral("GET"), std::nullopt, timeoutSeconds);
    auto awaited = outcomeOf(std::move(request));
    const CallOutcome outcome = co_await awaited;
    if (!self)
        co_return;
    if (outcome.reply && outcome.reply->isNull()) {
        // A body that is not JSON (an HTML page, nothing at all) is a failure,
        // not a report whose every row is unknown.
        m_error = QStringLiteral("The backend sent a reply that is not JSON.");
    } else if (outcome.reply) {
        m_status = *outcome.reply;
        ++m_reportRevision;
        m_error.reset();
    } else {
        m_error = outcome.errorText();
    }
    m_busy = false;
    emit changed();
    emit loadFinished();
}
