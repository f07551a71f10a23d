/*
 * Holds the state of the Scripts screen and runs its backend calls as coroutines. Loads are
 * numbered by m_loadKey, so a newer load or a changed query makes an older answer count for
 * nothing. Switching and deleting end in a fresh load() instead of changing the rows in place. A
 * run goes from run(), through the input sheet when the command has placeholders, to executeRun(),
 * which holds m_runningID and m_activeRun until its reply; stopRun() only asks for the end. Sheets
 * appear and close through optional items, and failures of calls end up in the error property.
 */
#include "automation/ScriptsModel.h"

#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"

#include <algorithm>
#include <exception>

ScriptsModel::ScriptsModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    // Single shot, and started again by each change of the query, so the search goes out once
    // typing has paused for queryDelay.
    m_queryTimer.setSingleShot(true);
    m_queryTimer.setInterval(queryDelay);
    connect(&m_queryTimer, &QTimer::timeout, this, [this] { load(); });
}

ScriptsModel::~ScriptsModel() = default;

void ScriptsModel::setClient(const std::optional<APIClient> &client)
{
    m_client = client;
}

QString ScriptsModel::group() const
{
    return m_settings ? m_settings->group() : QStringLiteral("main");
}

void ScriptsModel::followChat(ChatModel *chat)
{
    // Drops the connections from the former chat; otherwise its revisions would go on reloading
    // this model.
    if (m_chat)
        QObject::disconnect(m_chat.data(), nullptr, this, nullptr);
    m_chat = chat;
    if (!chat)
        return;
    connect(chat, &ChatModel::scriptRevisionChanged, this, [this] {
        // A revision of 0 loads nothing, here as in start().
        if (m_chat && m_chat->scriptRevision() > 0)
            load();
    });
}

void ScriptsModel::start()
{
    // A query left from before goes through the delay like a typed one; the plain list is loaded
    // at once.
    if (m_query.isEmpty())
        load();
    else
        m_queryTimer.start();
    if (m_chat && m_chat->scriptRevision() > 0)
        load();
}

// ---- state ---------------------------------------------------------------------

const ScriptRow *ScriptsModel::row(const QString &id) const
{
    // The pointer leads into m_scripts and holds until applyList() replaces the rows. Callers must
    // not keep it across a load.
    const auto found =
        std::find_if(m_scripts.cbegin(), m_scripts.cend(), [&id](const ScriptRow &row) { return row.id == id; });
    return found == m_scripts.cend() ? nullptr : &*found;
}

void ScriptsModel::setSelectedID(const std::optional<QString> &id)
{
    assignProperty(this, m_selectedID, id, &ScriptsModel::selectedIDChanged);
}

void ScriptsModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    // The load of the old text is no longer wanted: it ends without a trace.
    if (m_loading) {
        // With the key moved on, the running load returns before it reaches its own
        // setLoading(false), so the flag has to be cleared here.
        ++m_loadKey;
        setLoading(false);
    }
    if (query.isEmpty()) {
        // A search still waiting in the timer would only load the plain list a second time.
        m_queryTimer.stop();
        load();
    } else {
        // Starting a running timer begins the delay anew.
        m_queryTimer.start();
    }
}

void ScriptsModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &ScriptsModel::errorChanged);
}

void ScriptsModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &ScriptsModel::loadingChanged);
}

void ScriptsModel::setStopping(bool stopping)
{
    assignProperty(this, m_stopping, stopping, &ScriptsModel::stoppingChanged);
}

void ScriptsModel::setEditor(const std::optional<ScriptEditor> &editor)
{
    assignProperty(this, m_editor, editor, &ScriptsModel::editorChanged);
}

void ScriptsModel::setRunRequest(const std::optional<ScriptRunRequest> &request)
{
    assignProperty(this, m_runRequest, request, &ScriptsModel::runRequestChanged);
}

void ScriptsModel::setRunResult(const std::optional<ScriptRunSheet> &result)
{
    assignProperty(this, m_runResult, result, &ScriptsModel::runResultChanged);
}

void ScriptsModel::setRunning(const std::optional<QString> &rowID, const std::optional<ActiveRun> &run)
{
    // Both members change before the one signal, so a listener does not see a running row without
    // its run or the reverse.
    m_runningID = rowID;
    m_activeRun = run;
    emit runningChanged();
}

// ---- what each row offers ----------------------------------------------------------

bool ScriptsModel::canEdit(const ScriptRow &row) const
{
    return row.hasScriptID();
}

bool ScriptsModel::canRun(const ScriptRow &row) const
{
    // Any run blocks this, not just one of the same row: the model handles a single run at a time.
    return row.hasScriptID() && !m_runningID && row.isEnabled();
}

bool ScriptsModel::canStop(const ScriptRow &row) const
{
    // Without a run the optional is empty and equals no id, so there is nothing to stop.
    return row.hasScriptID() && m_runningID == row.id && !m_stopping;
}

bool ScriptsModel::canSwitch(const ScriptRow &row) const
{
    // With no run the empty optional differs from every id, which allows the switch; the running
    // row alone is locked.
    return row.hasScriptID() && m_runningID != row.id;
}

bool ScriptsModel::canDelete(const ScriptRow &row) const
{
    return row.hasScriptID() && m_runningID != row.id;
}

QString ScriptsModel::deleteMessage() const
{
    const QString name = m_scriptPendingDelete ? m_scriptPendingDelete->name() : QStringLiteral("This Script");
    return name + QStringLiteral(" will be permanently deleted.");
}

// ---- operations ------------------------------------------------------------------------

QCoro::Task<ScriptsModel::Outcome> ScriptsModel::outcomeOf(QCoro::Task<JSONValue> call)
{
    // Turns an exception into a value, so that callers can check whether the model still exists
    // before they deal with the failure.
    Outcome outcome;
    try {
        outcome.reply = co_await std::move(call);
    } catch (...) {
        outcome.failure = describeError(std::current_exception());
    }
    co_return outcome;
}

QCoro::Task<ScriptsModel::Outcome> ScriptsModel::callTool(const APIClient &client, const QString &name,
                                                          const JSONValue::Object &arguments)
{
    return outcomeOf(client.tool(name, arguments));
}

QCoro::Task<> ScriptsModel::load()
{
    // Guards against the model's destruction during the wait; it is checked before any member is
    // touched again.
    QPointer<ScriptsModel> self(this);
    if (!m_client)
        co_return;
    // Taken after the client check: a call without a client does not outdate a load already on its
    // way.
    const quint64 key = ++m_loadKey;
    setLoading(true);
    // A query of spaces alone trims to nothing and gets the plain list.
    const QString text = m_query.trimmed();
    const QString stack = group();
    QCoro::Task<Outcome> call =
        text.isEmpty() ? callTool(*m_client, QStringLiteral("list_scripts"),
                                  {{QStringLiteral("group_id"), stack},
                                   {QStringLiteral("limit"), listLimit},
                                   {QStringLiteral("include_examples"), true}})
                       : callTool(*m_client, QStringLiteral("search_scripts"),
                                  {{QStringLiteral("query"), text},
                                   {QStringLiteral("group_id"), stack},
                                   {QStringLiteral("k"), searchLimit}});
    ++m_loadsInFlight;
    const Outcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    // Counted down before the key check, so outdated loads leave the count as well.
    --m_loadsInFlight;
    // Only the newest load applies anything; an older one leaves no trace.
    if (key != m_loadKey)
        co_return;
    std::optional<QString> failure = outcome.failure;
    if (!failure) {
        // Has to pass before applyList(), whose argument dereferences "scripts" and its array
        // without a further check.
        if (ReplyCheck::problem(outcome.reply, {{QStringLiteral("scripts"), ReplyCheck::Kind::Array}}))
            failure = invalidListMessage;
        else
            applyList(*outcome.reply[QStringLiteral("scripts")]->array());
    }
    // Success passes no value and so clears an earlier error. After a failure the rows of the last
    // good load stay.
    setError(failure);
    setLoading(false);
}

void ScriptsModel::applyList(const JSONValue::Array &records)
{
    QList<ScriptRow> rows;
    rows.reserve(records.size());
    for (const JSONValue &record : records)
        rows.append(ScriptRow::fromRecord(record));
    m_scripts = rows;
    emit scriptsChanged();
    // A selected row may be gone from the new list. A row without a "script_id" gets a new random
    // id each time, so its selection ends here too.
    if (m_selectedID && !row(*m_selectedID))
        setSelectedID(std::nullopt);
}

QCoro::Task<> ScriptsModel::setEnabled(ScriptRow row, bool enabled)
{
    // `row` comes by value because the coroutine outlives the call that started it; a reference
    // could dangle after the first wait.
    QPointer<ScriptsModel> self(this);
    if (!m_client || !row.hasScriptID())
        co_return;
    QCoro::Task<Outcome> call = callTool(*m_client, QStringLiteral("set_script_enabled"),
                                             {{QStringLiteral("script_id"), row.id},
                                              {QStringLiteral("enabled"), enabled},
                                              {QStringLiteral("group_id"), group()}});
    const Outcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    // The banner shows the switch's failure while the reload runs; the reload's
    // own outcome decides what stays.
    setError(outcome.failure);
    // Reloads after a failure as well, so the switch goes back to what the backend holds.
    QCoro::Task<> reload = load();
    co_await std::move(reload);
}

QCoro::Task<std::optional<JSONValue>> ScriptsModel::callAboutRow(QString tool, ScriptRow row)
{
    // An empty result tells the caller to stop: no client, no backend id, the model gone, or a
    // failure already put into the error. A reply means the model was still alive, which is why
    // edit() and deleteScript() go on without a guard of their own.
    QPointer<ScriptsModel> self(this);
    if (!m_client || !row.hasScriptID())
        co_return std::nullopt;
    QCoro::Task<Outcome> call =
        callTool(*m_client, tool, {{QStringLiteral("script_id"), row.id}, {QStringLiteral("group_id"), group()}});
    const Outcome outcome = co_await std::move(call);
    if (!self)
        co_return std::nullopt;
    if (outcome.failure) {
        setError(outcome.failure);
        co_return std::nullopt;
    }
    co_return outcome.reply;
}

QCoro::Task<> ScriptsModel::edit(ScriptRow row)
{
    QCoro::Task<std::optional<JSONValue>> call = callAboutRow(QStringLiteral("read_script"), row);
    const std::optional<JSONValue> reply = co_await std::move(call);
    if (!reply)
        co_return;
    const auto script = (*reply)[QStringLiteral("script")];
    if (!script) {
        setError(notFoundMessage);
        co_return;
    }
    // The editor opens on the record just read, not on the list's copy, and keeps the row's id for
    // the save.
    setEditor(ScriptEditor{QUuid::createUuid(), script, row.id});
    setError(std::nullopt);
}

QCoro::Task<> ScriptsModel::deleteScript(ScriptRow row)
{
    QCoro::Task<std::optional<JSONValue>> call = callAboutRow(QStringLiteral("delete_script"), row);
    const std::optional<JSONValue> reply = co_await std::move(call);
    if (!reply)
        co_return;
    // Cleared before the reload, so the selection does not point at the deleted Script while the
    // list is on its way.
    if (m_selectedID == row.id)
        setSelectedID(std::nullopt);
    QCoro::Task<> reload = load();
    co_await std::move(reload);
}

QCoro::Task<> ScriptsModel::run(ScriptRow row)
{
    if (!canRun(row))
        co_return;
    if (row.argumentCount() == 0) {
        QCoro::Task<> execute = executeRun(std::move(row), {});
        co_await std::move(execute);
        co_return;
    }
    // The run goes on in submitRunRequest() once the sheet hands over its values.
    setRunRequest(ScriptRunRequest{QUuid::createUuid(), row});
}

QCoro::Task<> ScriptsModel::executeRun(ScriptRow row, QStringList args)
{
    QPointer<ScriptsModel> self(this);
    // Checked again although run() did so: another run may have started, or the client gone, while
    // the input sheet was open.
    if (!m_client || m_runningID || !row.hasScriptID())
        co_return;
    const APIClient client = *m_client;
    const QUuid runID = QUuid::createUuid();
    const QString stack = group();
    // Set before the wait, so canRun() refuses a second run from here on. The client and stack are
    // stored with it so that a stop goes where the run went, even if the settings change.
    setRunning(row.id, ActiveRun{runID, stack, client});

    JSONValue::Array values;
    for (const QString &value : std::as_const(args))
        values.append(value);
    const JSONValue body = JSONValue::Object{{QStringLiteral("run_id"), runIDText(runID)},
                                             {QStringLiteral("script_id"), row.id},
                                             {QStringLiteral("group_id"), stack},
                                             {QStringLiteral("args"), values}};
    QCoro::Task<Outcome> call = outcomeOf(
        client.send(QStringLiteral("/scripts/run"), QStringLiteral("POST"), body, APIClient::limits().longTimeout));
    const Outcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    // A failure here is one of the call. A script that ended badly but was answered still gets a
    // result sheet, which states the exit code.
    if (outcome.failure) {
        setError(outcome.failure);
    } else {
        setRunResult(ScriptRunSheet{QUuid::createUuid(), row.name(), outcome.reply});
        setError(std::nullopt);
    }
    // Done after either outcome, or no further run could start. The stopping flag is cleared too,
    // because stopRun() leaves it raised once a stop was taken up.
    setRunning(std::nullopt, std::nullopt);
    setStopping(false);
}

QCoro::Task<> ScriptsModel::stopRun()
{
    QPointer<ScriptsModel> self(this);
    if (!m_activeRun || m_stopping)
        co_return;
    setStopping(true);
    // A copy, since executeRun() may reset m_activeRun during the wait.
    const ActiveRun run = *m_activeRun;
    const JSONValue body = JSONValue::Object{{QStringLiteral("run_id"), runIDText(run.id)},
                                             {QStringLiteral("group_id"), run.group}};
    QCoro::Task<Outcome> call = outcomeOf(run.client.send(QStringLiteral("/scripts/stop"), QStringLiteral("POST"), body));
    const Outcome outcome = co_await std::move(call);
    // Only an answer about the run still in flight counts; the run itself ends
    // only with its own reply.
    if (!self || !m_activeRun || m_activeRun->id != run.id)
        co_return;
    if (outcome.failure) {
        setError(outcome.failure);
        setStopping(false);
        co_return;
    }
    const auto stopping = outcome.reply[QStringLiteral("stopping")];
    // With "stopping" true the flag stays up until the run's own reply. Any other answer lowers
    // it, so that a stop can be asked for again.
    if (!stopping || stopping->boolean() != std::optional<bool>(true))
        setStopping(false);
}

// ---- sheets and confirmation -------------------------------------------------------------

void ScriptsModel::openNewScript()
{
    // No record and no id, which makes the editor's save create a Script.
    setEditor(ScriptEditor{});
}

void ScriptsModel::closeEditor()
{
    setEditor(std::nullopt);
}

void ScriptsModel::requestDelete(const ScriptRow &row)
{
    if (!canDelete(row))
        return;
    m_scriptPendingDelete = row;
    emit scriptPendingDeleteChanged();
}

void ScriptsModel::cancelDelete()
{
    if (!m_scriptPendingDelete)
        return;
    m_scriptPendingDelete.reset();
    emit scriptPendingDeleteChanged();
}

void ScriptsModel::confirmDelete()
{
    // Copied first, because cancelDelete() clears the member. The confirmation is thus closed
    // before the deletion goes out, and a second confirm finds nothing pending.
    const std::optional<ScriptRow> pending = m_scriptPendingDelete;
    cancelDelete();
    if (pending)
        deleteScript(*pending);
}

void ScriptsModel::submitRunRequest(const QStringList &values)
{
    // The same order as in confirmDelete(): copy, close the sheet, then act on the copy. Without
    // an open request the values are dropped.
    const std::optional<ScriptRunRequest> request = m_runRequest;
    closeRunRequest();
    if (request)
        executeRun(request->script, values);
}

void ScriptsModel::closeRunRequest()
{
    setRunRequest(std::nullopt);
}

void ScriptsModel::closeRunResult()
{
    setRunResult(std::nullopt);
}
