/*
 * Keeps the latest run of one stack and changes it through four requests: load latest, start, stop
 * and poll. attach comes first, since it sets the client and stack without which start and stop
 * return at once. Results go through the setters, which announce changes. Each coroutine notes the
 * generation before it waits and compares it afterwards, so a reply for an earlier stack is
 * dropped. attach and start hand a running run to watch, whose loop fetches new trace entries and
 * splices them onto the held ones. Busy keeps start and stop apart but does not pause polling.
 */
#include "blocks/BlockRunner.h"

#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"

#include <QUuid>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace {

// Looking into a missing record gives none, so callers need not test the run first.
std::optional<JSONValue> member(const std::optional<JSONValue> &value, const QString &key)
{
    return value ? (*value)[key] : std::nullopt;
}

std::optional<QString> stringMember(const std::optional<JSONValue> &value, const QString &key)
{
    const auto found = member(value, key);
    return found ? found->string() : std::nullopt;
}

const QString runKey = QStringLiteral("run");
const QString traceKey = QStringLiteral("trace");
const QString runIDKey = QStringLiteral("run_id");

} // namespace

BlockRunner::BlockRunner(QObject *parent) : QObject(parent) {}

BlockRunner::~BlockRunner()
{
    // The loop holds the runner weakly and ends by itself; this only makes it
    // end before its next request.
    if (m_pollTask)
        m_pollTask->cancel();
}

// ---- state ------------------------------------------------------------------------------

bool BlockRunner::isRunning(const std::optional<JSONValue> &run)
{
    const auto running = member(run, QStringLiteral("running"));
    // Comparing with an optional that holds true makes both none and false fail.
    return running && running->boolean() == std::optional<bool>(true);
}

// None can also mean a running run whose record has no string "block_id", so this does not replace
// isRunning.
std::optional<QString> BlockRunner::runningBlockID() const
{
    if (!isRunning())
        return std::nullopt;
    return stringMember(m_run, QStringLiteral("block_id"));
}

QString BlockRunner::status() const
{
    return stringMember(m_run, QStringLiteral("status")).value_or(QStringLiteral("Not run yet"));
}

void BlockRunner::setRun(const std::optional<JSONValue> &run)
{
    // A poll that brings nothing new ends here and causes no signal.
    if (run == m_run)
        return;
    // Both values are derived from m_run and must be read before it is replaced, or the
    // comparisons below would find no difference.
    const QString oldStatus = status();
    const std::optional<QString> oldRunning = runningBlockID();
    m_run = run;
    emit runChanged();
    if (status() != oldStatus)
        emit statusChanged();
    if (runningBlockID() != oldRunning)
        emit runningBlockIDChanged();
}

void BlockRunner::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &BlockRunner::errorChanged);
}

void BlockRunner::setBusy(bool busy)
{
    assignProperty(this, m_busy, busy, &BlockRunner::busyChanged);
}

// ---- pure rules -------------------------------------------------------------------------

qsizetype BlockRunner::traceCount(const std::optional<JSONValue> &run)
{
    // This count is also the polling position: pollLoop sends it as "trace_after".
    const auto trace = member(run, traceKey);
    const auto entries = trace ? trace->array() : std::nullopt;
    return entries ? entries->size() : 0;
}

JSONValue BlockRunner::splice(const std::optional<JSONValue> &held, const JSONValue &reply)
{
    const auto offsetMember = reply[QStringLiteral("trace_offset")];
    // Without an offset above 0 there is nothing to keep, and the reply's trace replaces the held
    // one.
    const std::optional<qint64> offset = offsetMember ? offsetMember->toInt() : std::nullopt;
    // Both without a "run_id" counts as the same run.
    if (!offset || *offset <= 0 || member(held, runIDKey) != reply[runIDKey])
        return reply;
    const auto object = reply.object();
    if (!object)
        return reply;
    const auto heldTrace = member(held, traceKey);
    const JSONValue::Array kept = heldTrace && heldTrace->array() ? *heldTrace->array() : JSONValue::Array();
    const auto replyTrace = reply[traceKey];
    const JSONValue::Array added = replyTrace && replyTrace->array() ? *replyTrace->array() : JSONValue::Array();
    // With 5 entries held, an offset of 3 and 2 new entries, the first 3 stay and the result has
    // 5. An offset of 9 is cut to the 5 held. The minimum is taken in 64 bits before the cast, so
    // a large offset is not truncated first.
    JSONValue::Array trace = kept.mid(0, qsizetype(std::min<qint64>(*offset, kept.size())));
    trace.append(added);
    // Everything but the trace comes from the reply, so status and output are the new ones.
    JSONValue::Object spliced = *object;
    spliced.insert(traceKey, JSONValue(std::move(trace)));
    return JSONValue(std::move(spliced));
}

QString BlockRunner::latestRunPath(const QString &group)
{
    return QStringLiteral("/blocks/runs?group_id=") + APIClient::encodeAlphanumeric(group) + QStringLiteral("&latest=1");
}

QString BlockRunner::pollPath(const QString &runID, const QString &group, qsizetype traceAfter)
{
    // The run id comes from the backend: as one encoded segment it cannot make
    // the poll reach another endpoint (an id of "." or ".." is refused before
    // sending, as any dot segment is).
    return QStringLiteral("/blocks/runs/") + APIClient::encodePathSegment(runID) + QStringLiteral("?group_id=")
           + APIClient::encodeAlphanumeric(group) + QStringLiteral("&trace_after=") + QString::number(traceAfter);
}

std::optional<JSONValue> BlockRunner::latestOf(const JSONValue &reply)
{
    const auto runs = reply[QStringLiteral("runs")];
    const auto list = runs ? runs->array() : std::nullopt;
    // A stack without runs is not a failure: the held run becomes none and the status reads "Not
    // run yet".
    if (!list || list->isEmpty())
        return std::nullopt;
    return list->first();
}

// ---- attaching --------------------------------------------------------------------------

void BlockRunner::detach()
{
    // Requests of attach, start and stop have no handle to cancel; raising the generation is what
    // makes them drop their results.
    ++m_generation;
    if (m_pollTask)
        m_pollTask->cancel();
    // Only the runner's share is given up. The loop has its own and can still see the
    // cancellation.
    m_pollTask.reset();
}

QCoro::Task<> BlockRunner::attach(std::optional<APIClient> client, QString group)
{
    // Taken before the first wait, because the runner may be destroyed during it and `this` can't
    // be tested for that.
    QPointer<BlockRunner> self(this);
    // Has to come before the resets and before the generation is noted below, so that older
    // requests are outdated and this one is not.
    detach();
    m_client = client;
    m_group = group;
    setRun(std::nullopt);
    setError(std::nullopt);
    // A start or stop dropped by its generation check returns without clearing busy, so a new
    // attachment clears it here.
    setBusy(false);
    if (!m_client)
        co_return;
    const int generation = m_generation;
    QCoro::Task<CallOutcome> call = outcomeOf(m_client->send(latestRunPath(group), QStringLiteral("GET")));
    const CallOutcome outcome = co_await std::move(call);
    // The pointer is tested first, since m_generation can be read only while the runner exists.
    if (!self || m_generation != generation)
        co_return;
    if (outcome.reply) {
        setRun(latestOf(*outcome.reply));
        // watch reads the held run, so it must follow setRun.
        watch();
    } else {
        setError(outcome.errorText());
    }
}

// ---- start and stop ---------------------------------------------------------------------

QCoro::Task<> BlockRunner::start(QString blockID)
{
    QPointer<BlockRunner> self(this);
    if (m_busy || isRunning() || !m_client)
        co_return;
    const int generation = m_generation;
    // Copies, because attach may replace both members while this coroutine waits, and the refetch
    // after a failure needs them again.
    const APIClient session = *m_client;
    const QString group = m_group;
    // Set before the first wait, so a second start or a stop called meanwhile returns at its
    // guard.
    setBusy(true);
    setError(std::nullopt);

    // The run's id is made here and sent along, but the run that is then held is the one in the
    // reply.
    const JSONValue body(JSONValue::Object{
        {QStringLiteral("block_id"), blockID},
        {QStringLiteral("group_id"), group},
        {runIDKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
    });
    QCoro::Task<CallOutcome> call = outcomeOf(session.send(QStringLiteral("/blocks/run"), QStringLiteral("POST"), body));
    const CallOutcome outcome = co_await std::move(call);
    if (!self || m_generation != generation)
        co_return;
    if (outcome.reply) {
        // A reply without "run" clears the held run, and watch then starts nothing.
        setRun((*outcome.reply)[runKey]);
        watch();
    } else {
        // Show what the backend holds now; the first failure stays the one shown.
        setError(outcome.errorText());
        // If the backend began the run although the call failed, this finds it and polling takes
        // over; the first successful poll then clears the error. A failure of this second call is
        // not reported.
        QCoro::Task<CallOutcome> refetch = outcomeOf(session.send(latestRunPath(group), QStringLiteral("GET")));
        const CallOutcome latest = co_await std::move(refetch);
        if (!self || m_generation != generation)
            co_return;
        if (latest.reply) {
            setRun(latestOf(*latest.reply));
            watch();
        }
    }
    setBusy(false);
}

QCoro::Task<> BlockRunner::stop()
{
    QPointer<BlockRunner> self(this);
    // The request names the run, so a running record without a string "run_id" can't be stopped
    // from here.
    const std::optional<QString> runID = stringMember(m_run, runIDKey);
    if (m_busy || !isRunning() || !runID || !m_client)
        co_return;
    const int generation = m_generation;
    setBusy(true);
    setError(std::nullopt);

    const JSONValue body(JSONValue::Object{{QStringLiteral("group_id"), m_group}, {runIDKey, *runID}});
    QCoro::Task<CallOutcome> call =
        outcomeOf(m_client->send(QStringLiteral("/blocks/stop"), QStringLiteral("POST"), body));
    const CallOutcome outcome = co_await std::move(call);
    // The reply's run replaces the held one whole, without splicing, so the next poll counts from
    // the trace it carries. If it is no longer marked running, the loop ends by its own condition.
    if (!self || m_generation != generation)
        co_return;
    // The loop that is polling reads the new record at its next round.
    if (outcome.reply)
        setRun((*outcome.reply)[runKey]);
    else
        setError(outcome.errorText());
    setBusy(false);
}

// ---- polling ----------------------------------------------------------------------------

void BlockRunner::watch()
{
    // The old loop is cancelled before a new one can start, which keeps them to one at a time.
    if (m_pollTask)
        m_pollTask->cancel();
    m_pollTask.reset();
    const std::optional<QString> runID = stringMember(m_run, runIDKey);
    if (!isRunning() || !runID || !m_client)
        return;
    // Each loop gets a fresh handle, so cancelling one loop can't affect its successor.
    m_pollTask = std::make_shared<TaskHandle>();
    // The returned task is not kept: a QCoro coroutine starts at once and runs on without it. The
    // arguments go by value because the loop outlives this call.
    pollLoop(QPointer<BlockRunner>(this), m_pollTask, m_generation, *m_client, *runID, m_group);
}

QCoro::Task<> BlockRunner::pollLoop(QPointer<BlockRunner> self, std::shared_ptr<TaskHandle> handle, int generation,
                                    APIClient client, QString runID, QString group)
{
    // Tested after each wait, since the runner may be gone, detached or watching another run by
    // then. The runner is checked before its generation is read.
    const auto current = [&self, &handle, generation] {
        return self && !handle->isCancelled() && self->m_generation == generation;
    };
    while (current() && self->isRunning()) {
        // The pause comes first because watch is called right after a reply has set the run.
        QCoro::Task<> pause = QCoro::sleepFor(pollInterval);
        co_await std::move(pause);
        if (!current())
            break;
        // Counted at sending time: with 12 entries held this asks from 12, and a reply with offset
        // 12 and 3 entries makes 15.
        const QString path = pollPath(runID, group, traceCount(self->m_run));
        QCoro::Task<CallOutcome> call = outcomeOf(client.send(path, QStringLiteral("GET")));
        const CallOutcome outcome = co_await std::move(call);
        // A cancelled call is not a failure and must not reach the error text.
        if (!current() || outcome.isCancellation())
            break;
        if (outcome.reply) {
            // Unlike in start, a reply without a run object leaves the held run as it is, so one
            // odd reply does not end the polling.
            const auto run = (*outcome.reply)[runKey];
            if (run && run->type() == JSONValue::Type::Object)
                self->setRun(splice(self->m_run, *run));
            self->setError(std::nullopt);
        } else {
            // A failing poll is tried again while the run is marked running.
            self->setError(outcome.errorText());
        }
    }
    // Each way out of the loop leads here, and isPolling reads the finished mark.
    handle->finish();
}
