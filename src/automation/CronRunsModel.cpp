/*
 * Fetches run lists and single runs from the backend and publishes them through change signals.
 * The two requests are coroutines with a counter each: a reply is applied only if the model still
 * exists and no later request of the same kind has started. A selected run is held as a sheet
 * item, which a view follows to open or close its dialog.
 */
#include "automation/CronRunsModel.h"

#include "chat/JSONMembers.h"
#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"

#include <QPointer>

namespace {
// Items are compared by id, not by content. Choosing the same run twice creates two ids, so the
// second choice still signals and opens a sheet.
bool sameSheet(const std::optional<CronRunSheet> &a, const std::optional<CronRunSheet> &b)
{
    return a.has_value() == b.has_value() && (!a || a->id == b->id);
}
} // namespace

CronRunsModel::CronRunsModel(APIClient client, QString group, std::optional<QString> jobID, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_group(std::move(group)), m_jobID(std::move(jobID))
{
}

void CronRunsModel::setSelectedRun(const std::optional<CronRunSheet> &sheet)
{
    if (sameSheet(m_selectedRun, sheet))
        return;
    m_selectedRun = sheet;
    emit selectedRunChanged();
}

void CronRunsModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &CronRunsModel::loadingChanged);
}

void CronRunsModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &CronRunsModel::errorChanged);
}

// For job "a" in group "g" this gives /cron/jobs/a/runs?group_id=g&limit=100; the stack's list is
// requested without a limit.
QString CronRunsModel::listPath() const
{
    const QString group = APIClient::encodeQueryValue(m_group);
    if (!m_jobID)
        return QStringLiteral("/cron/runs?group_id=") + group;
    return QStringLiteral("/cron/jobs/") + APIClient::encodePathID(*m_jobID) + QStringLiteral("/runs?group_id=")
        + group + QStringLiteral("&limit=") + QString::number(jobRunLimit);
}

QCoro::Task<> CronRunsModel::load()
{
    QPointer<CronRunsModel> self(this);
    // Two overlapping loads take keys 1 and 2. If reply 1 arrives last, it finds the counter at 2
    // and is dropped.
    const quint64 key = ++m_listRequest;
    setLoading(true);
    if (isStackHistory())
        setError(std::nullopt);
    auto call = outcomeOf(m_client.send(listPath(), QStringLiteral("GET"), std::nullopt, requestTimeoutSeconds));
    const CallOutcome outcome = co_await call;
    // `self` must be tested first, since the key comparison already reads a member of the model.
    if (!self || key != m_listRequest)
        co_return; // a newer load decides, and clears `loading`
    if (!outcome.succeeded()) {
        setError(outcome.errorText());
    } else if (const auto runs = JSONMembers::array(*outcome.reply, QStringLiteral("runs"))) {
        m_runs = *runs;
        emit runsChanged();
        setError(std::nullopt);
    } else {
        setError(invalidHistoryMessage);
    }
    setLoading(false);
}

// The parameters are taken by value because `name` is needed after the wait, when the row that
// supplied it may have been rebuilt.
QCoro::Task<> CronRunsModel::open(JSONValue run, QString name)
{
    QPointer<CronRunsModel> self(this);
    const auto runID = CronRunRecord::runID(run);
    if (!runID)
        co_return;
    const quint64 key = ++m_detailRequest;
    setError(std::nullopt);
    const QString path = QStringLiteral("/cron/runs/") + APIClient::encodePathID(*runID)
        + QStringLiteral("?group_id=") + APIClient::encodeQueryValue(m_group);
    auto call = outcomeOf(m_client.send(path, QStringLiteral("GET"), std::nullopt, requestTimeoutSeconds));
    const CallOutcome outcome = co_await call;
    if (!self || key != m_detailRequest)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.errorText());
        co_return;
    }
    CronRunSheet sheet;
    sheet.title = name;
    // Takes the record out of a "run" member when there is one, else shows the whole reply.
    sheet.payload = (*outcome.reply)[QStringLiteral("run")].value_or(*outcome.reply);
    setSelectedRun(sheet);
}

void CronRunsModel::choose(const JSONValue &run, const QString &title)
{
    CronRunSheet sheet;
    sheet.title = title;
    sheet.payload = run;
    setSelectedRun(sheet);
}

void CronRunsModel::start()
{
    if (m_started)
        return;
    m_started = true;
    load();
}

void CronRunsModel::setRevision(int revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    // A revision set before start() is only recorded, so the first showing causes one load, not
    // two.
    if (m_started)
        load();
}
