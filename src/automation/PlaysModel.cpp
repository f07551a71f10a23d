/*
 * Holds the Play being edited, the list of saved Plays and the state of a run, and talks to the
 * backend through coroutines. Changes to the draft go through setters that signal them and write
 * them to the settings, from which the constructor restores them. One loop reloads the saved list
 * while the screen is visible, and another polls the trace of the active run; each has a shared
 * TaskHandle that cancels it. A coroutine copies what it needs before it waits, and afterwards
 * checks through a QPointer that the model still exists. Replies about the list, a save or a
 * delete are also checked against the current workspace and connection before they are applied.
 */
#include "automation/PlaysModel.h"

#include "automation/PlayRunReply.h"
#include "automation/PlayStarters.h"
#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "client/TaskHandle.h"

#include <QSettings>
#include <QTimer>

#include <QCoro/QCoroTimer>

// The starter draft is set first and then overridden by whatever the settings hold. Fields are
// assigned directly, so restoring sends no signals and writes nothing back.
PlaysModel::PlaysModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    m_source = PlayStarters::agentPlayProgram();
    m_programName = PlayStarters::agentPlayName;
    m_selectedStarter = PlayStarters::agentPlayName;
    QSettings *defaults = m_settings ? m_settings->store() : nullptr;
    if (!defaults)
        return;
    const auto read = [defaults](const QString &key, QString &field) {
        // Testing for the key instead of for an empty value lets a program text the user has
        // emptied stay empty after a restart.
        if (defaults->contains(key))
            field = defaults->value(key).toString();
    };
    read(sourceKey, m_source);
    read(programIDKey, m_currentProgramID);
    read(programNameKey, m_programName);
    read(starterKey, m_selectedStarter);
}

// Both loops may be waiting on a timer or a reply at this moment. They share ownership of their
// handles, so they can still read the cancellation after the model is gone.
PlaysModel::~PlaysModel()
{
    if (m_pollTask)
        m_pollTask->cancel();
    if (m_listTask)
        m_listTask->cancel();
}

// Swapping one client for another sends no signal here, but it changes the key of the list task
// and so restarts the loop once the screen has appeared.
void PlaysModel::setClient(const std::optional<APIClient> &client)
{
    const bool had = m_client.has_value();
    m_client = client;
    if (had != m_client.has_value())
        emit runStateChanged(); // what the toolbar offers depends on it
    if (m_appeared)
        updateListTask();
}

QString PlaysModel::group() const
{
    return m_settings ? m_settings->group() : QStringLiteral("main");
}

void PlaysModel::setVisible(bool visible)
{
    assignProperty(this, m_visible, visible, &PlaysModel::visibleChanged);
    if (m_appeared)
        updateListTask();
}

// Until this has run, setClient and setVisible do not start the list task. The migration comes
// first, so the first load already works with the converted draft.
void PlaysModel::appear()
{
    migrateLegacyStarter();
    m_appeared = true;
    updateListTask();
}

void PlaysModel::followWorkspaceChanges()
{
    // The unique connection makes repeated calls harmless: the handler still runs once per change.
    if (m_settings)
        connect(m_settings, &AppSettings::groupChanged, this, &PlaysModel::handleWorkspaceChange,
                Qt::UniqueConnection);
}

// The link is cleared because the id belongs to the workspace just left; a later save then creates
// a new Play in the new one instead of updating the old.
void PlaysModel::handleWorkspaceChange()
{
    setSavedPrograms({});
    setCurrentProgramID(QString());
    setProgramName(PlayStarters::untitledPlayName);
    setSelectedStarter(QString());
    // The text stays, to be saved in the new stack; so does the run.
    setProgramMessage(workspaceChangedMessage, false);
    // A hidden screen can skip the load, because becoming visible changes the list task's key and
    // starts a loop that loads at once.
    if (m_visible)
        refreshSavedPrograms(false);
}

void PlaysModel::migrateLegacyStarter()
{
    if (m_selectedStarter != PlayStarters::legacyStarterName)
        return;
    // An edited draft keeps its text and only its starter name is converted. Trimming lets a draft
    // that differs just by blank space around it still count as untouched.
    if (m_source.trimmed() == PlayStarters::legacyAgentKnowledgeProgram().trimmed())
        setSource(PlayStarters::agentPlayProgram());
    setSelectedStarter(PlayStarters::agentPlayName);
}

// ---- the saved list -----------------------------------------------------------------

std::optional<QString> PlaysModel::connectionID() const
{
    if (!m_client)
        return std::nullopt;
    // Serves as a value to compare: it changes when either the address or the token does, which is
    // how replies from a former connection are recognised.
    return m_client->base().toString() + m_client->token();
}

QString PlaysModel::listTaskKey() const
{
    return m_visible ? QStringLiteral("visible:") + connectionID().value_or(QString()) : QStringLiteral("hidden");
}

// The handle is kept after its loop has ended, so the same key does not start a second loop. A
// changed key cancels the old loop and starts one with a fresh handle, so the old one stays
// cancelled while the new one runs.
void PlaysModel::updateListTask()
{
    const QString key = listTaskKey();
    if (m_listTask && key == m_listKey)
        return;
    m_listKey = key;
    if (m_listTask)
        m_listTask->cancel();
    m_listTask = std::make_shared<TaskHandle>();
    listLoop(QPointer<PlaysModel>(this), m_listTask);
}

// The pointer and the handle are taken by value so that the coroutine owns them across its waits.
// The first load runs in the foreground and reports failures; later ones run in the background and
// fail silently.
QCoro::Task<> PlaysModel::listLoop(QPointer<PlaysModel> self, std::shared_ptr<TaskHandle> handle)
{
    if (!self || !self->m_visible)
        co_return;
    QCoro::Task<> first = self->refreshSavedPrograms(false, handle);
    co_await std::move(first);
    // Without a backend there is nothing to poll.
    if (!self || handle->isCancelled() || !self->connectionID())
        co_return;
    for (;;) {
        QTimer pause;
        pause.setTimerType(Qt::PreciseTimer);
        pause.setSingleShot(true);
        pause.start(listRefreshInterval);
        QCoro::Task<> paused = qCoro(pause).waitForTimeout();
        co_await std::move(paused);
        if (!self || handle->isCancelled())
            co_return;
        // A run, save or delete in flight skips this turn.
        if (!self->busy()) {
            QCoro::Task<> refresh = self->refreshSavedPrograms(true, handle);
            co_await std::move(refresh);
        }
        if (!self || handle->isCancelled())
            co_return;
    }
}

QCoro::Task<> PlaysModel::refreshSavedPrograms(bool background, std::shared_ptr<TaskHandle> task)
{
    QPointer<PlaysModel> self(this);
    // Each load takes the next number, so only the latest may apply its reply. If load 5 starts
    // while 4 is waiting, 4 finds 5 in m_listRequest and gives up. Counting before the client
    // check also voids a waiting load when the client is gone.
    const quint64 token = ++m_listRequest;
    const QString stack = group();
    const std::optional<QString> connection = connectionID();
    if (!m_client) {
        setSavedPrograms({});
        setProgramMessage(listUnavailableMessage, true);
        co_return;
    }
    // A copy, since m_client may be replaced or cleared while the reply is awaited.
    const APIClient client = *m_client;
    QCoro::Task<CallOutcome> call = outcomeOf(client.playsPrograms(stack));
    const CallOutcome outcome = co_await std::move(call);
    // Dropped when a newer load started, the stack or the connection changed,
    // the list task was cancelled, or (in the background) a run, save or delete began.
    if (!self || (task && task->isCancelled()) || self->m_listRequest != token || self->group() != stack
        || self->connectionID() != connection || (background && self->busy()))
        co_return;
    QString failure;
    if (outcome.reply) {
        const auto programs = (*outcome.reply)[QStringLiteral("programs")];
        if (!ReplyCheck::problem(*outcome.reply, {{QStringLiteral("programs"), ReplyCheck::Kind::Array}})) {
            // A successful foreground load clears an old error but leaves a plain notice, such as
            // the one about a finished save, in place.
            if (!background && self->m_programMessageIsError)
                self->setProgramMessage(std::nullopt, false);
            QList<SavedProgram> list;
            const JSONValue::Array elements = *programs->array();
            // An element that is not a valid record is skipped, so one bad entry does not cost the
            // whole list.
            for (const JSONValue &element : elements) {
                if (const auto record = SavedProgram::fromJSON(element))
                    list.append(*record);
            }
            self->applyList(list, background);
            co_return;
        }
        failure = invalidListMessage;
    } else {
        failure = outcome.errorText();
    }
    if (!background)
        self->setProgramMessage(loadFailedPrefix + failure, true);
}

void PlaysModel::applyList(const QList<SavedProgram> &programs, bool background)
{
    // Looked up before the list is replaced, because it is the old record that tells whether the
    // editor holds changes. If the old source is "a" and the server now has "b", an editor showing
    // "a" moves to "b", while one showing "a2" keeps its text.
    const std::optional<SavedProgram> previous = activeSavedProgram();
    // The same list changes nothing, except as a new screen's first: a draft
    // linked to a Play this stack lacks is unlinked even when the list is empty.
    if (m_listApplied && programs == m_savedPrograms)
        return;
    m_listApplied = true;
    setSavedPrograms(programs);
    const std::optional<SavedProgram> current = activeSavedProgram();
    // The server's copy is taken over only when the editor held no changes against the old one.
    if (previous && current && m_programName == previous->name && m_source == previous->source) {
        setProgramName(current->name);
        setSource(current->source);
    }
    // Only the link goes; name and text stay as a draft, and the next save creates a new Play. A
    // foreground load leaves a message already shown in place of the notice.
    if (!m_currentProgramID.isEmpty() && !current) {
        setCurrentProgramID(QString());
        if (background || !m_programMessage)
            setProgramMessage(unlinkedMessage, false);
    }
}

// ---- saving and deleting ------------------------------------------------------------------

void PlaysModel::setSaving(bool saving)
{
    if (m_savingProgram == saving)
        return;
    m_savingProgram = saving;
    emit runStateChanged();
}

void PlaysModel::setDeleting(bool deleting)
{
    if (m_deletingProgram == deleting)
        return;
    m_deletingProgram = deleting;
    emit runStateChanged();
}

// Sends the draft as it stands at the call and works from those copies afterwards, so that typing,
// a workspace change or opening another Play during the request can be detected. Once
// setSaving(true) has run, each way out with a living model has to reset it, or the model would
// stay busy and the background refresh would keep skipping its turns.
QCoro::Task<> PlaysModel::saveProgram()
{
    QPointer<PlaysModel> self(this);
    if (!m_client) {
        setProgramMessage(saveNotConnectedMessage, true);
        co_return;
    }
    const QString name = m_programName.trimmed();
    if (name.isEmpty()) {
        setProgramMessage(nameMissingMessage, true);
        co_return;
    }
    const QString id = m_currentProgramID;
    const QString stack = group();
    const std::optional<QString> connection = connectionID();
    const QString source = m_source;
    const APIClient client = *m_client;
    setSaving(true);
    // Create or update is decided by the link alone, not by the list.
    QCoro::Task<CallOutcome> call = outcomeOf(
        id.isEmpty() ? client.createPlayProgram(name, source, stack)
                     : client.send(programPath(id), QStringLiteral("POST"),
                                   JSONValue::Object{{QStringLiteral("name"), name},
                                                     {QStringLiteral("source"), source},
                                                     {QStringLiteral("group_id"), stack}},
                                   APIClient::limits().requestTimeout));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (!outcome.reply) {
        self->setProgramMessage(saveFailedPrefix + outcome.errorText(), true);
        self->setSaving(false);
        co_return;
    }
    // The reply concerns a draft or place the editor has left. Applying it would link the present
    // text to the wrong Play.
    if (self->group() != stack || self->connectionID() != connection || self->m_currentProgramID != id) {
        self->setSaving(false);
        co_return;
    }
    const auto member = (*outcome.reply)[QStringLiteral("program")];
    const std::optional<SavedProgram> record = member ? SavedProgram::fromJSON(*member) : std::nullopt;
    if (!record) {
        self->setProgramMessage(saveFailedPrefix + invalidRecordMessage, true);
        self->setSaving(false);
        co_return;
    }
    // For a new Play this turns the draft into a linked one, so the next save updates the same
    // record.
    self->setCurrentProgramID(record->id);
    // Edits made while the save was on its way stay.
    if (self->m_programName.trimmed() == name)
        self->setProgramName(record->name);
    if (self->m_source == source)
        self->setSource(record->source);
    self->setSelectedStarter(QString());
    QList<SavedProgram> list = self->m_savedPrograms;
    // Removing before prepending keeps one entry per id, for an update as well as for a new Play.
    // With the record in the list, the draft has something to be compared with even if the reload
    // below fails.
    list.removeIf([&record](const SavedProgram &program) { return program.id == record->id; });
    list.prepend(*record);
    self->setSavedPrograms(list);
    // This load is a foreground one because the saving flag is still set, and a background load
    // would drop its reply while the model is busy.
    QCoro::Task<> refresh = self->refreshSavedPrograms(false);
    co_await std::move(refresh);
    if (!self)
        co_return;
    // Set after the reload so that it replaces any message the reload left.
    if (self->group() == stack && self->connectionID() == connection)
        self->setProgramMessage(QStringLiteral("Saved ") + record->name + QLatin1Char('.'), false);
    self->setSaving(false);
}

// Deletes the linked Play and then decides what the editor shows. As in saveProgram, the id,
// workspace and connection are noted first, and a reply is not applied if any of them has changed.
QCoro::Task<> PlaysModel::deleteCurrentProgram()
{
    QPointer<PlaysModel> self(this);
    if (m_currentProgramID.isEmpty() || !m_client) {
        setProgramMessage(deleteUnlinkedMessage, true);
        co_return;
    }
    const QString id = m_currentProgramID;
    const QString stack = group();
    const std::optional<QString> connection = connectionID();
    const APIClient client = *m_client;
    setDeleting(true);
    QCoro::Task<CallOutcome> call = outcomeOf(client.deletePlayProgram(id, stack));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (!outcome.reply) {
        self->setProgramMessage(deleteFailedPrefix + outcome.errorText(), true);
        self->setDeleting(false);
        co_return;
    }
    if (self->group() != stack || self->connectionID() != connection || self->m_currentProgramID != id) {
        self->setDeleting(false);
        co_return;
    }
    const QString name = self->m_programName;
    // Work not saved against the deleted Play stays in the editor, unlinked.
    const bool unsaved = self->hasUnsavedChanges();
    QList<SavedProgram> list = self->m_savedPrograms;
    list.removeIf([&id](const SavedProgram &program) { return program.id == id; });
    self->setSavedPrograms(list);
    if (unsaved) {
        self->setCurrentProgramID(QString());
        self->setSelectedStarter(QString());
        self->setProgramMessage(QStringLiteral("Deleted ") + name
                                    + QStringLiteral(". Your unsaved changes stay in the editor as an unlinked draft."),
                                false);
    } else {
        // startNewDraft sets its own message, so the one about the deletion has to follow it. The
        // link is already cleared before the reload, which therefore has no missing Play to
        // report.
        self->startNewDraft(PlayStarters::agentPlayName, PlayStarters::agentPlayProgram(),
                            PlayStarters::agentPlayName);
        self->setProgramMessage(QStringLiteral("Deleted ") + name
                                    + QStringLiteral(". The editor now contains an unsaved Agent Play draft."),
                                false);
    }
    QCoro::Task<> refresh = self->refreshSavedPrograms(false);
    co_await std::move(refresh);
    if (self)
        self->setDeleting(false);
}

QString PlaysModel::programPath(const QString &id)
{
    const QString encoded = APIClient::encodePathID(id);
    // If encoding yields nothing, the id is used as it is, so that the path does not end at the
    // collection.
    return QStringLiteral("/plays/programs/") + (encoded.isEmpty() ? id : encoded);
}

void PlaysModel::requestDelete()
{
    if (!canDelete())
        return;
    assignProperty(this, m_showDeleteConfirmation, true, &PlaysModel::showDeleteConfirmationChanged);
}

void PlaysModel::cancelDelete()
{
    assignProperty(this, m_showDeleteConfirmation, false, &PlaysModel::showDeleteConfirmationChanged);
}

void PlaysModel::confirmDelete()
{
    cancelDelete();
    // The returned task is not kept; the coroutine carries on by itself. It checks the link and
    // the client again, since either may have changed while the confirmation was open.
    deleteCurrentProgram();
}

QString PlaysModel::deleteConfirmationMessage() const
{
    return m_programName + QStringLiteral(" will be permanently deleted from workspace ") + group()
           + QLatin1Char('.');
}

// ---- the draft ---------------------------------------------------------------------

void PlaysModel::store(const QString &key, const QString &value)
{
    // Without a settings store the draft lives in memory only. The setters below call this after
    // assignProperty reports a change, so setting an equal value writes nothing.
    if (QSettings *defaults = m_settings ? m_settings->store() : nullptr)
        defaults->setValue(key, value);
}

void PlaysModel::setSource(const QString &source)
{
    if (assignProperty(this, m_source, source, &PlaysModel::sourceChanged))
        store(sourceKey, m_source);
}

void PlaysModel::setCurrentProgramID(const QString &id)
{
    if (assignProperty(this, m_currentProgramID, id, &PlaysModel::currentProgramIDChanged))
        store(programIDKey, m_currentProgramID);
}

void PlaysModel::setProgramName(const QString &name)
{
    if (assignProperty(this, m_programName, name, &PlaysModel::programNameChanged))
        store(programNameKey, m_programName);
}

void PlaysModel::setSelectedStarter(const QString &starter)
{
    if (assignProperty(this, m_selectedStarter, starter, &PlaysModel::selectedStarterChanged))
        store(starterKey, m_selectedStarter);
}

void PlaysModel::setSavedPrograms(const QList<SavedProgram> &programs)
{
    assignProperty(this, m_savedPrograms, programs, &PlaysModel::savedProgramsChanged);
}

// Returns a copy, which applyList relies on: its previous record has to outlive the replacement of
// the list.
std::optional<SavedProgram> PlaysModel::activeSavedProgram() const
{
    for (const SavedProgram &program : m_savedPrograms) {
        if (program.id == m_currentProgramID)
            return program;
    }
    return std::nullopt;
}

bool PlaysModel::hasUnsavedChanges() const
{
    // A draft without a record in the list counts as unsaved. That includes a linked draft
    // restored at start, until the list has been loaded.
    const std::optional<SavedProgram> saved = activeSavedProgram();
    return !saved || saved->name != m_programName || saved->source != m_source;
}

// ---- editor changes ------------------------------------------------------------------------

void PlaysModel::startNewDraft(const QString &name, const QString &code, const QString &starter)
{
    // A run in progress is not ended here; only the shown reply and error are cleared. The message
    // comes last, so a caller wanting other words sets its own afterwards.
    setCurrentProgramID(QString());
    setProgramName(name);
    setSource(code);
    setSelectedStarter(starter);
    setResponse(std::nullopt);
    setRequestError(std::nullopt);
    setProgramMessage(newDraftMessage, false);
}

void PlaysModel::loadSavedProgram(const SavedProgram &program)
{
    setCurrentProgramID(program.id);
    setProgramName(program.name);
    setSource(program.source);
    setSelectedStarter(QString());
    setResponse(std::nullopt);
    setRequestError(std::nullopt);
    setProgramMessage(openedMessage, false);
}

// Runs the change at once if nothing would be lost, and otherwise keeps it until the user confirms
// or cancels. A second request made meanwhile takes the place of the first.
void PlaysModel::replaceEditor(std::function<void()> change)
{
    bool untouched = false;
    if (!m_currentProgramID.isEmpty()) {
        untouched = !hasUnsavedChanges();
    } else {
        // An unlinked draft is safe to replace only while it is exactly a starter under its own name.
        untouched = (m_programName == PlayStarters::untitledPlayName
                     && m_source == PlayStarters::untitledPlayProgram())
                    || (m_programName == PlayStarters::agentPlayName && m_source == PlayStarters::agentPlayProgram());
    }
    if (untouched) {
        change();
        return;
    }
    m_pendingEditorChange = std::move(change);
    setConfirmEditorChange(true);
}

void PlaysModel::discardAndApplyPendingChange()
{
    // Moved into a local before the signal goes out: a listener that answers the closing by
    // calling cancelPendingChange clears just the member, and the confirmed change still runs. The
    // member is set to null explicitly because a moved-from std::function has an unspecified
    // state.
    std::function<void()> change = std::move(m_pendingEditorChange);
    m_pendingEditorChange = nullptr;
    setConfirmEditorChange(false);
    if (change)
        change();
}

void PlaysModel::cancelPendingChange()
{
    m_pendingEditorChange = nullptr;
    setConfirmEditorChange(false);
}

void PlaysModel::setConfirmEditorChange(bool confirm)
{
    assignProperty(this, m_confirmEditorChange, confirm, &PlaysModel::confirmEditorChangeChanged);
}

void PlaysModel::newDraft()
{
    replaceEditor([this] {
        startNewDraft(PlayStarters::untitledPlayName, PlayStarters::untitledPlayProgram(), QString());
    });
}

void PlaysModel::open(const SavedProgram &program)
{
    // Opening the Play already in the editor does nothing, so its unsaved edits are not reloaded
    // away.
    if (program.id == m_currentProgramID)
        return;
    // The record is captured by value, since the change may run much later, when the list it came
    // from has been replaced.
    replaceEditor([this, program] { loadSavedProgram(program); });
}

void PlaysModel::setProgramMessage(const std::optional<QString> &message, bool isError)
{
    if (m_programMessage == message && m_programMessageIsError == isError)
        return;
    m_programMessage = message;
    m_programMessageIsError = isError;
    emit programMessageChanged();
}

// ---- run state -----------------------------------------------------------------------------

void PlaysModel::setOutputTab(const QString &tab)
{
    assignProperty(this, m_outputTab, tab, &PlaysModel::outputTabChanged);
}

JSONValue::Array PlaysModel::shownTrace() const
{
    return PlayRunReply::shownTrace(m_response, m_liveTrace);
}

void PlaysModel::setRunState(bool running, const std::optional<ActiveRun> &run, bool stopping)
{
    // Worked out before m_activeRun is overwritten. From no run to X and from X to none count as
    // changes, X to X does not, so the poll is not restarted. The ids are compared only when both
    // runs exist.
    const bool runChanged = m_activeRun.has_value() != run.has_value() || (run && m_activeRun->id != run->id);
    m_running = running;
    m_activeRun = run;
    m_stoppingRun = stopping;
    // Follows the assignments because it reads the new m_activeRun; the signal comes last, when
    // all three fields agree.
    if (runChanged)
        followActiveRun();
    emit runStateChanged();
}

void PlaysModel::setStopping(bool stopping)
{
    if (m_stoppingRun == stopping)
        return;
    m_stoppingRun = stopping;
    emit runStateChanged();
}

void PlaysModel::setResponse(const std::optional<JSONValue> &response)
{
    // Only going from nothing to nothing is silent. A new reply is announced even if it equals the
    // last one, as the values are not compared.
    if (!m_response && !response)
        return;
    m_response = response;
    emit responseChanged();
}

void PlaysModel::setLiveTrace(const JSONValue::Array &trace)
{
    assignProperty(this, m_liveTrace, trace, &PlaysModel::liveTraceChanged);
}

void PlaysModel::setRequestError(const std::optional<QString> &error)
{
    assignProperty(this, m_requestError, error, &PlaysModel::requestErrorChanged);
}

QString PlaysModel::pollPath(const QString &runID, const QString &group)
{
    // Encoded because a raw "&" or "#" in the group would end the query parameter early.
    QString encoded = APIClient::encodeAlphanumeric(group);
    if (encoded.isEmpty())
        encoded = group; // no UTF-8 form: sent as it is, and refused as no endpoint
    return QStringLiteral("/plays/runs/") + runID + QStringLiteral("?group_id=") + encoded;
}

// Runs the text as it is in the editor, saved or not. The id is made here instead of being taken
// from the reply, so the trace can be polled and the run stopped while the request is still open.
QCoro::Task<> PlaysModel::runProgram()
{
    QPointer<PlaysModel> self(this);
    if (!m_client) {
        setRequestError(notConnectedMessage);
        co_return;
    }
    const APIClient client = *m_client;
    const QUuid runID = QUuid::createUuid();
    const QString stack = group();
    // The step poll starts here, together with the run request below.
    setRunState(true, ActiveRun{runID, stack, client}, false);
    setRequestError(std::nullopt);
    setResponse(std::nullopt);
    setLiveTrace({});
    setOutputTab(traceTab);

    // The run id is written with runIDText here, in the poll path and in the stop request, so that
    // all three name the same run.
    const JSONValue body = JSONValue::Object{{QStringLiteral("code"), m_source},
                                             {QStringLiteral("group_id"), stack},
                                             {QStringLiteral("timeout_seconds"), runTimeoutSeconds},
                                             {QStringLiteral("run_id"), runIDText(runID)}};
    QCoro::Task<CallOutcome> call =
        outcomeOf(client.send(QStringLiteral("/plays/run"), QStringLiteral("POST"), body, runRequestTimeout));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    // The reply is this screen's own run's, whatever happened meanwhile.
    if (outcome.reply) {
        self->applyRunReply(*outcome.reply);
        co_return;
    }
    self->setRequestError(outcome.errorText());
    // Passing no run ends the trace poll. The trace received so far is left in place.
    self->setRunState(false, std::nullopt, false);
}

void PlaysModel::applyRunReply(const JSONValue &reply)
{
    // The reply is stored before the run is ended, so a listener told that the run is over already
    // finds its result.
    setResponse(reply);
    setRequestError(std::nullopt);
    setRunState(false, std::nullopt, false);
}

QCoro::Task<> PlaysModel::stopRun()
{
    QPointer<PlaysModel> self(this);
    if (!m_activeRun || m_stoppingRun)
        co_return;
    // The copy carries the workspace and client the run was started with, so the request reaches
    // the right place even after the user has switched either.
    const ActiveRun run = *m_activeRun;
    setStopping(true);
    const JSONValue body = JSONValue::Object{{QStringLiteral("run_id"), runIDText(run.id)},
                                             {QStringLiteral("group_id"), run.group}};
    QCoro::Task<CallOutcome> call = outcomeOf(run.client.send(QStringLiteral("/plays/stop"), QStringLiteral("POST"), body));
    const CallOutcome outcome = co_await std::move(call);
    // Only an answer about the run still in flight counts; the run itself ends
    // only with its own reply.
    if (!self || !self->m_activeRun || self->m_activeRun->id != run.id)
        co_return;
    if (!outcome.reply) {
        self->setStopping(false);
        self->setRequestError(outcome.errorText());
        co_return;
    }
    const auto stopping = (*outcome.reply)[QStringLiteral("stopping")];
    // Only a true value keeps the stopping state, which then lasts until the run's own reply
    // clears it. A missing or other value resets it, so that stopping can be tried again.
    if (!stopping || stopping->boolean() != std::optional<bool>(true))
        self->setStopping(false);
}

void PlaysModel::followActiveRun()
{
    // The old poll is cancelled before its handle is let go; otherwise it would go on writing its
    // trace beside the new one.
    if (m_pollTask)
        m_pollTask->cancel();
    m_pollTask.reset();
    if (!m_activeRun)
        return;
    m_pollTask = std::make_shared<TaskHandle>();
    pollTrace(QPointer<PlaysModel>(this), m_pollTask, *m_activeRun);
}

// Asks at once and then after each pause. Its parameters are copies, so the loop keeps using the
// client and group of its own run.
QCoro::Task<> PlaysModel::pollTrace(QPointer<PlaysModel> self, std::shared_ptr<TaskHandle> handle, ActiveRun run)
{
    const QString path = pollPath(runIDText(run.id), run.group);
    while (self && !handle->isCancelled()) {
        QCoro::Task<CallOutcome> call = outcomeOf(run.client.send(path, QStringLiteral("GET")));
        const CallOutcome outcome = co_await std::move(call);
        // Checked again after the wait, so a poll answered after the run has ended or been
        // replaced does not overwrite the trace.
        if (!self || handle->isCancelled())
            break;
        // Only a "trace" array counts; the backend may not know the run yet, and failures are not shown.
        if (outcome.reply) {
            const auto trace = (*outcome.reply)[QStringLiteral("trace")];
            if (trace && trace->type() == JSONValue::Type::Array)
                self->setLiveTrace(*trace->array());
        }
        // The pause starts when the poll has ended; a precise timer never fires early.
        QTimer pause;
        pause.setTimerType(Qt::PreciseTimer);
        pause.setSingleShot(true);
        pause.start(pollInterval);
        QCoro::Task<> paused = qCoro(pause).waitForTimeout();
        co_await std::move(paused);
    }
    handle->finish();
}
