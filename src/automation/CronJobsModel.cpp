/*
 * Keeps the job list in step with the backend and carries out the actions on single jobs. Each
 * load replaces the rows as a whole, and polling chains loads by arming a one-shot timer when the
 * previous load has ended. An action sets its in-flight marker, awaits its request, reloads the
 * list and only then clears the marker; deletion alone has no marker. The coroutines hold a
 * QPointer to the model and test it after an await before touching members again, because the
 * model can be destroyed while a reply is outstanding.
 */
#include "automation/CronJobsModel.h"

#include "chat/JSONMembers.h"
#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "runtime/BackendManager.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>

CronContext CronContext::of(BackendManager *backend, AppSettings *settings)
{
    CronContext context;
    // The closures may outlive the objects they ask, so they hold guarded pointers: a destroyed
    // backend reads as "no client" and destroyed settings as the stack "main".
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
    // A QCoro task starts running when it is called, so dropping the returned task here does not
    // cancel the poll.
    connect(m_pollTimer, &QTimer::timeout, this, [this] { poll(); });
}

std::optional<CronJobRow> CronJobsModel::row(const QString &id) const
{
    // The first match wins, and the caller gets a copy that stays valid when a load replaces the
    // list.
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
    // Loading is reported only while there are no rows, so a reload leaves a filled table on
    // screen.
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
    // Returns before the key, the flag or a signal is touched, so a load already in flight stays
    // the newest one. poll() still resumes and takes its next pause, which is how a backend
    // started later is noticed.
    if (!client)
        co_return;
    const quint64 key = ++m_loadKey;
    setLoading(true);
    const QString path = QStringLiteral("/cron/jobs?group_id=") + APIClient::encodeQueryValue(m_context.currentGroup());
    std::optional<JSONValue> reply;
    QString failure;
    // Covers both the sending and the awaiting. The failure is only turned into text here, and the
    // decision whether it still counts comes below, after the checks on the model and the key.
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
    // This check is what makes the dereference of the "jobs" array below valid: a reply without an
    // array there is treated as unreadable and never reaches apply().
    const bool readable = reply && !ReplyCheck::problem(*reply, {{QStringLiteral("jobs"), ReplyCheck::Kind::Array}});
    if (readable) {
        apply(*JSONMembers::array(*reply, QStringLiteral("jobs")));
        setError(std::nullopt);
    } else {
        setError(reply ? invalidListMessage : failure);
    }
    // Comes after the rows and the error are set. Cleared earlier, an empty first list would make
    // content() report Empty for a moment before the new rows or the banner arrived.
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
    // Replaced before jobsChanged is emitted, since listeners read the new list from within the
    // signal.
    m_jobs = rows;
    const QSet<QString> after = activeRunIDs(m_jobs);
    emit jobsChanged();
    // A set contains another when it holds all its members, so this asks whether a run has gone.
    // From {A, B} to {B, C} run A has ended and the revision rises; from {A} to {A, B} a run only
    // began and it stays. On the first load the earlier set is empty and nothing is raised.
    if (!after.contains(before)) {
        ++m_historyRevision;
        emit historyRevisionChanged();
    }
    // Done after jobsChanged, so the table already shows the new rows when the selection is
    // dropped.
    if (m_selectedID && !row(*m_selectedID))
        setSelectedID(std::nullopt);
}

int CronJobsModel::nextPollInterval() const
{
    // One quick row is enough to set the pace for the whole list; an empty list polls slowly.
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
    // A second start would run two chains of loads side by side, each arming the same timer.
    if (m_polling)
        return;
    m_polling = true;
    poll();
}

void CronJobsModel::stopPolling()
{
    m_polling = false;
    // A load in flight is not cancelled and its answer is still applied, but its poll must not go
    // on. After a stop and a quick restart m_polling is true again, so only the changed generation
    // (say 0 against 1) tells the old chain to end.
    ++m_pollGeneration;
    m_pollTimer->stop();
}

QCoro::Task<> CronJobsModel::poll()
{
    QPointer<CronJobsModel> self(this);
    const quint64 generation = m_pollGeneration;
    auto loading = load();
    // The pause begins when the load has ended, not when it was sent, so a slow backend never has
    // two polls of one chain waiting. A failed or superseded load carries the chain on as well.
    co_await loading;
    if (!self || !m_polling || generation != m_pollGeneration)
        co_return;
    m_pollTimer->start(nextPollInterval());
}

// -- job actions ------------------------------------------------------------------

void CronJobsModel::raiseHistoryRevision()
{
    ++m_historyRevision;
    emit historyRevisionChanged();
}

void CronJobsModel::setActionJobID(const std::optional<QString> &id)
{
    assignProperty(this, m_actionJobID, id, &CronJobsModel::actionsChanged);
}

void CronJobsModel::setManualRun(const std::optional<ManualRun> &run)
{
    assignProperty(this, m_manualRun, run, &CronJobsModel::actionsChanged);
}

void CronJobsModel::setStopping(const QString &id, bool stopping)
{
    // An unchanged state emits nothing, so listeners are not refreshed for no reason.
    if (m_stoppingJobs.contains(id) == stopping)
        return;
    if (stopping)
        m_stoppingJobs.insert(id);
    else
        m_stoppingJobs.remove(id);
    emit actionsChanged();
}

QString CronJobsModel::jobPath(const CronJobRow &job, const QString &action) const
{
    // A "." or ".." segment from the id is refused by the client before sending.
    QString path = QStringLiteral("/cron/jobs/") + APIClient::encodePathID(job.id);
    // A job "42" gives "/cron/jobs/42/run" for the action "run", and "/cron/jobs/42" without one,
    // as the deletion uses it.
    if (!action.isEmpty())
        path += QLatin1Char('/') + action;
    return path;
}

std::optional<QString> CronJobsModel::activeRunID(const CronJobRow &job) const
{
    // The stack is compared too, since the marker outlives a switch to another stack, where the
    // same job id would not mean this run.
    if (m_manualRun && m_manualRun->job == job.id && m_manualRun->group == m_context.currentGroup())
        return m_manualRun->id;
    return job.activeRunID();
}

bool CronJobsModel::canStop(const CronJobRow &job) const
{
    if (!job.hasJobID || !m_context.currentClient() || !activeRunID(job) || m_stoppingJobs.contains(job.id))
        return false;
    // A missing or non-boolean "is_stopping" is not equal to true and so leaves Stop available.
    return JSONMembers::boolean(job.value, QStringLiteral("is_stopping")) != true;
}

bool CronJobsModel::canRunNow(const CronJobRow &job) const
{
    // An action on any job blocks Run Now for the whole list, whereas canSwitch() blocks only the
    // job being acted on.
    return job.hasJobID && !m_actionJobID && !m_manualRun && job.enabled() && !job.eventJob() && !job.isRunning();
}

bool CronJobsModel::canSwitch(const CronJobRow &job) const
{
    return job.hasJobID && m_actionJobID != job.id;
}

QCoro::Task<> CronJobsModel::runNow(CronJobRow job)
{
    QPointer<CronJobsModel> self(this);
    const auto client = m_context.currentClient();
    // Checked again here because a menu keeps the state it was built with, and another manual run
    // may have begun since.
    if (!client || !job.hasJobID || m_manualRun)
        co_return;
    // The id is made before sending, so that stopRun() can name the run while this request is
    // still open.
    const QString runID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString group = m_context.currentGroup();
    // The first marker gives Stop its run id; the second disables this job's switch.
    setManualRun(ManualRun{job.id, runID, group});
    setActionJobID(job.id);
    const JSONValue body = JSONValue::Object{{QStringLiteral("group_id"), group}, {QStringLiteral("run_id"), runID}};
    auto call = outcomeOf(client->send(jobPath(job, QStringLiteral("run")), QStringLiteral("POST"), body,
                                       runTimeoutSeconds));
    const CallOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.errorText());
        setActionJobID(std::nullopt);
        setManualRun(std::nullopt);
        co_return;
    }
    CronRunSheet sheet;
    sheet.title = job.name();
    // The sheet shows the reply's "run" member, or the whole reply when there is none.
    sheet.payload = (*outcome.reply)[QStringLiteral("run")].value_or(*outcome.reply);
    setRunSheet(sheet);
    raiseHistoryRevision();
    // The result sheet is already set, so it need not wait for the list. The markers stay until
    // the reload has ended, which keeps Run Now blocked while the old record is still held.
    auto reload = load();
    co_await reload;
    if (!self)
        co_return;
    setActionJobID(std::nullopt);
    setManualRun(std::nullopt);
}

QCoro::Task<> CronJobsModel::stopRun(CronJobRow job)
{
    QPointer<CronJobsModel> self(this);
    const auto client = m_context.currentClient();
    // Read before the await: a Run Now ending in the meantime clears the marker this id may come
    // from.
    const auto runID = activeRunID(job);
    if (!client || !job.hasJobID || !runID || m_stoppingJobs.contains(job.id))
        co_return;
    setStopping(job.id, true);
    const QString group = m_context.currentGroup();
    const JSONValue body = JSONValue::Object{{QStringLiteral("group_id"), group}, {QStringLiteral("run_id"), *runID}};
    auto call = outcomeOf(client->send(jobPath(job, QStringLiteral("stop")), QStringLiteral("POST"), body));
    const CallOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.errorText());
        setStopping(job.id, false);
        co_return;
    }
    // After a switch to another stack the list no longer concerns this job, so the reload is
    // skipped and only the marker is cleared.
    if (m_context.currentGroup() == group) {
        auto reload = load();
        co_await reload;
        if (!self)
            co_return;
        // apply() may already have raised the revision when the run left the active ones, so one
        // stop can count it up twice.
        raiseHistoryRevision();
    }
    setStopping(job.id, false);
}

QCoro::Task<> CronJobsModel::setEnabled(CronJobRow job, bool enabled)
{
    QPointer<CronJobsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client || !job.hasJobID)
        co_return;
    setActionJobID(job.id);
    const JSONValue body = JSONValue::Object{{QStringLiteral("group_id"), m_context.currentGroup()},
                                             {QStringLiteral("enabled"), enabled}};
    auto call = outcomeOf(client->send(jobPath(job, QStringLiteral("enabled")), QStringLiteral("POST"), body));
    const CallOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.errorText());
        setActionJobID(std::nullopt);
        co_return;
    }
    // Nothing flips here: the switch shows the record the reload brings.
    auto reload = load();
    // The marker is held through the reload, so the switch stays disabled while it shows the old
    // record.
    co_await reload;
    if (!self)
        co_return;
    setActionJobID(std::nullopt);
}

QCoro::Task<> CronJobsModel::deleteJob(CronJobRow job)
{
    QPointer<CronJobsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client || !job.hasJobID)
        co_return;
    // The stack goes in the body of the DELETE, never in its query.
    const JSONValue body = JSONValue::Object{{QStringLiteral("group_id"), m_context.currentGroup()}};
    auto call = outcomeOf(client->send(jobPath(job), QStringLiteral("DELETE"), body));
    const CallOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.errorText());
        co_return;
    }
    raiseHistoryRevision();
    auto reload = load();
    // Nothing is touched after this await, so the model needs no further check. The row itself
    // stays in the list until the reload removes it.
    co_await reload;
}

void CronJobsModel::setRunSheet(const std::optional<CronRunSheet> &sheet)
{
    // Sheets are told apart by id, not by content; clearing one that is already clear emits
    // nothing.
    const bool same = m_runSheet.has_value() == sheet.has_value() && (!sheet || m_runSheet->id == sheet->id);
    if (same)
        return;
    m_runSheet = sheet;
    emit runSheetChanged();
}

void CronJobsModel::setHistoryRequest(const std::optional<CronHistoryRequest> &request)
{
    const bool same =
        m_historyRequest.has_value() == request.has_value() && (!request || m_historyRequest->id == request->id);
    if (same)
        return;
    m_historyRequest = request;
    emit historyRequestChanged();
}

void CronJobsModel::showHistory(const CronJobRow &job)
{
    if (!job.hasJobID)
        return;
    CronHistoryRequest request;
    request.jobID = job.id;
    request.jobName = job.name();
    setHistoryRequest(request);
}

void CronJobsModel::setPendingDelete(const std::optional<CronJobRow> &job)
{
    // A row without its own id is ignored and leaves an earlier pending job in place.
    if (job && !job->hasJobID)
        return;
    if (!m_pendingDelete && !job)
        return;
    m_pendingDelete = job;
    emit pendingDeleteChanged();
}

QString CronJobsModel::deleteMessage() const
{
    const QString name = m_pendingDelete ? m_pendingDelete->name() : QStringLiteral("This Cron Job");
    return name + QStringLiteral(" will stop being scheduled. Existing run history is retained.");
}

void CronJobsModel::confirmDelete()
{
    if (!m_pendingDelete)
        return;
    // Copied first, because clearing the pending job destroys the original. It is cleared before
    // the request goes out, so a second confirmation finds nothing to delete.
    const CronJobRow job = *m_pendingDelete;
    setPendingDelete(std::nullopt);
    deleteJob(job);
}
