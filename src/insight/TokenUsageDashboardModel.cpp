/*
 * Turns the chosen scope, active chat, client and model filter into token usage requests and
 * decides which reply may be shown. The setters store a value and pass through keyMayHaveChanged,
 * which starts a new run once the model is active and the task key differs from the last run's. A
 * run remembers its key before it waits and compares it afterwards, so a late reply can't land
 * under another selection. Both the screen's runs and refresh() share run() and report through
 * changed and refreshSettled.
 */
#include "insight/TokenUsageDashboardModel.h"

#include "client/CNumberFormat.h"
#include "client/CallOutcome.h"
#include "client/ReplyCheck.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

TokenUsageDashboardModel::TokenUsageDashboardModel(const std::optional<QString> &activeChatId, QObject *parent)
    : QObject(parent), m_activeChatId(activeChatId)
{
}

void TokenUsageDashboardModel::setClient(const std::optional<APIClient> &client)
{
    m_client = client;
    // Swapping one client for another leaves the key at "online", so it starts no run; a client
    // coming or going does.
    keyMayHaveChanged();
}

void TokenUsageDashboardModel::setActiveChatId(const std::optional<QString> &id)
{
    if (m_activeChatId == id)
        return;
    m_activeChatId = id;
    emit changed();
    // In the all-time scope the chat id is not part of the key, so this starts no request there.
    keyMayHaveChanged();
}

void TokenUsageDashboardModel::setScope(TokenUsageScope scope)
{
    if (m_scope == scope)
        return;
    m_scope = scope;
    emit changed();
    keyMayHaveChanged();
}

void TokenUsageDashboardModel::setSelectedModel(const QString &model)
{
    // Only what is displayed changes: no request.
    if (m_selectedModel == model)
        return;
    m_selectedModel = model;
    emit changed();
}

QString TokenUsageDashboardModel::refreshKey() const
{
    if (m_scope == TokenUsageScope::allTime)
        return QStringLiteral("all-time");
    return QStringLiteral("session:") + m_activeChatId.value_or(QStringLiteral("no-active-chat"));
}

QString TokenUsageDashboardModel::taskKey() const
{
    return refreshKey() + (m_client ? QStringLiteral("|online") : QStringLiteral("|offline"));
}

std::optional<TokenUsageSnapshot> TokenUsageDashboardModel::displayedSnapshot() const
{
    // The stored reply outlives a key change: after "all-time" to a session and back, the old
    // figures show again while the new run is loading.
    if (!m_snapshot || !m_snapshotKey || *m_snapshotKey != refreshKey())
        return std::nullopt;
    return m_snapshot->filtered(isFilteredByModel() ? std::optional<QString>(m_selectedModel) : std::nullopt);
}

bool TokenUsageDashboardModel::isAwaitingData() const
{
    return (!m_snapshotKey || *m_snapshotKey != refreshKey()) && !m_error;
}

TokenUsageDashboardModel::Content TokenUsageDashboardModel::content() const
{
    // The missing chat is tested first, since a session request without a chat is still sent and
    // may have stored a reply.
    if (m_scope == TokenUsageScope::session && !m_activeChatId)
        return Content::noActiveChat;
    if (displayedSnapshot())
        return Content::data;
    if (m_loading || isAwaitingData())
        return Content::loading;
    return Content::nothing;
}

QStringList TokenUsageDashboardModel::pickerModels() const
{
    return m_snapshot ? m_snapshot->models : QStringList();
}

void TokenUsageDashboardModel::activate()
{
    if (m_active)
        return;
    m_active = true;
    restartKeyedRun();
}

void TokenUsageDashboardModel::keyMayHaveChanged()
{
    if (m_active && taskKey() != m_runKey)
        restartKeyedRun();
}

void TokenUsageDashboardModel::restartKeyedRun()
{
    m_runKey = taskKey();
    // A run still waiting holds the older number and finds itself cancelled when it resumes.
    ++m_runGeneration;
    run(true, m_runGeneration);
}

QCoro::Task<> TokenUsageDashboardModel::refresh()
{
    return run(false, 0);
}

QCoro::Task<> TokenUsageDashboardModel::run(bool keyed, quint64 generation)
{
    // The model can be destroyed while the request is under way; no member may be touched after
    // the wait until this is checked.
    QPointer<TokenUsageDashboardModel> self(this);
    if (!m_client) {
        // Loading, the stored reply and its key stay as they are.
        m_error = notConnectedMessage;
        emit changed();
        emit refreshSettled();
        co_return;
    }
    const APIClient client = *m_client;
    const QString key = refreshKey();
    m_loading = true;
    m_error.reset();
    emit changed();

    std::optional<QString> chatID;
    if (m_scope == TokenUsageScope::session)
        chatID = m_activeChatId.value_or(noActiveChatID);
    emit requestStarted(chatID);
    auto request = client.tokenUsage(chatID);
    auto awaited = outcomeOf(std::move(request));
    CallOutcome outcome = co_await awaited;
    if (!self)
        co_return;
    // A body that is not a JSON object (an HTML page, nothing) is a failure,
    // not a snapshot of zeros; an object lacking members reads with defaults.
    ReplyCheck::check(outcome, {});

    const bool cancelled = keyed && generation != m_runGeneration;
    const bool current = refreshKey() == key;
    if (!cancelled && current) {
        if (outcome.reply)
            store(TokenUsageSnapshot::fromJSON(*outcome.reply), key);
        else
            m_error = failurePrefix + outcome.errorText();
    }
    // Tested on the key and not on cancelled: when the client goes away, the new run stops before
    // touching the flag, and the cancelled request, still under the same key, clears it here.
    if (current)
        m_loading = false;
    emit changed();
    emit refreshSettled();
}

void TokenUsageDashboardModel::store(const TokenUsageSnapshot &snapshot, const QString &key)
{
    // Must be worked out before the assignment below, which would make both lists equal.
    const bool modelsChanged = !m_snapshot || m_snapshot->models != snapshot.models;
    m_snapshot = snapshot;
    m_snapshotKey = key;
    // A model that vanished from the reply falls back to every model.
    if (modelsChanged && isFilteredByModel() && !snapshot.models.contains(m_selectedModel))
        m_selectedModel = allModelsKey;
}

QString TokenUsageDashboardModel::countText(qint64 count)
{
    return QLocale().toString(count);
}

QString TokenUsageDashboardModel::rateText(double rate)
{
    return CNumberFormat::fixed(rate, 1);
}

TokenUsageDashboardModel::StageBar TokenUsageDashboardModel::stageBar(qint64 stageTokens, qint64 displayedTotal)
{
    const qint64 value = std::max<qint64>(0, stageTokens);
    const qint64 total = std::max<qint64>(1, displayedTotal);
    constexpr qint64 intLimit = std::numeric_limits<int>::max();
    StageBar bar;
    bar.full = stageTokens == displayedTotal;
    if (total <= intLimit) {
        bar.maximum = int(total);
        bar.value = int(std::min(value, total));
    } else {
        // With a total of 4294967294 the scale is 0.5, so 1000000000 tokens become 500000000 of
        // 2147483647.
        const double scale = double(intLimit) / double(total);
        bar.maximum = int(intLimit);
        bar.value = int(std::min<double>(double(intLimit), std::floor(double(value) * scale)));
    }
    return bar;
}
