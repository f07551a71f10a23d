#include "automation/CronJobsModel.h"

#include "chat/JSONMembers.h"
#include "client/AppSettings.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "runtime/BackendManager.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

CronContext CronContext::of(BackendManager *backend, AppSettings *settings)
{
    CronContext context;
    context.client = [backend = QPointer<BackendManager>(backend)]() -> std::optional<APIClient> {
        return backend ? backend->client() : std::nullopt;
    };
    context.group = [settings = QPointer<AppSettings>(settings)] {
        return settings ? settings->group() : QStringLiteral("main");
    };
    return context;
}

CronJobsModel::CronJobsModel(CronContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_pollTimer(new QTimer(this))
{
    m_pollTimer->setSingleShot(true);
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

std::optional<CronJobRow> CronJobsModel::row(const QString &id) const
{
    for (const CronJobRow &row : m_jobs) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

void CronJobsModel::setSelectedID(const std::optional<QString> &id)
{
    assignProperty(this, m_selectedID, id, &CronJobsModel::selectedIDChanged);
}

void CronJobsModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &CronJobsModel::loadingChanged);
}

void CronJobsModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &CronJobsModel::errorChanged);
}

CronJobsModel::Content CronJobsModel::content() const
{
    if (m_loading && m_jobs.isEmpty())
        return Content::Loading;
    return m_jobs.isEmpty() ? Content::Empty : Content::Table;
}

namespace {
QSet<QString> activeRunIDs(const QList<CronJobRow> &rows)
{
    QSet<QString> ids;
    for (const CronJobRow &row : rows) {
        if (const auto id = row.activeRunID())
            ids.insert(*id);
    }
    return ids;
}
} // namespace

QCoro::Task<> CronJobsModel::load()
{
    QPointer<CronJobsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client)
        co_return;
    const quint64 key = ++m_loadKey;
    setLoading(true);
    const QString path = QStringLiteral("/cron/jobs?group_id=") + APIClient::encodeQueryValue(m_context.currentGroup());
    std::optional<JSONValue> reply;
    QString failure;
    try {
        auto request = client->send(path, QStringLiteral("GET"), std::nullopt, listTimeoutSeconds);
        reply = co_await request;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (key != m_loadKey) {
        // A newer load is out: its answer decides.
        emit loadFinished();
        co_return;
    }
    const std::optional<JSONValue::Array> elements = reply ? JSONMembers::array(*reply, QStringLiteral("jobs")) : std::nullopt;
    if (elements) {
        apply(*elements);
        setError(std::nullopt);
    } else {
        setError(reply ? invalidListMessage : failure);
    }
    setLoading(false);
    emit loadFinished();
}

void CronJobsModel::apply(const JSONValue::Array &elements)
{
    // The rows held when the reply arrives are what a finished run is measured against.
    const QSet<QString> before = activeRunIDs(m_jobs);
    QList<CronJobRow> rows;
    rows.reserve(elements.size());
    for (const JSONValue &element : elements)
        rows.append(CronJobRow::from(element));
    m_jobs = rows;
    const QSet<QString> after = activeRunIDs(m_jobs);
    emit jobsChanged();
    if (!after.contains(before)) {
        ++m_historyRevision;
        emit historyRevisionChanged();
    }
    if (m_selectedID && !row(*m_selectedID))
        setSelectedID(std::nullopt);
}

int CronJobsModel::nextPollInterval() const
{
    for (const CronJobRow &row : m_jobs) {
        if (row.keepsPollingQuick())
            return m_quickInterval;
    }
    return m_slowInterval;
}

void CronJobsModel::setPollIntervalsForTesting(int quickMs, int slowMs)
{
    m_quickInterval = quickMs;
    m_slowInterval = slowMs;
}

void CronJobsModel::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    poll();
}

void CronJobsModel::stopPolling()
{
    m_polling = false;
    ++m_pollGeneration;
    m_pollTimer->stop();
}

QCoro::Task<> CronJobsModel::poll()
{
    QPointer<CronJobsModel> self(this);
    const quint64 generation = m_pollGeneration;
    auto loading = load();
    co_await loading;
    if (!self || !m_polling || generation != m_pollGeneration)
        co_return;
    m_pollTimer->start(nextPollInterval());
}
