#include "automation/PlaysModel.h"

#include "automation/PlayRunReply.h"
#include "automation/PlayStarters.h"
#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/TaskHandle.h"

#include <QSettings>
#include <QTimer>

#include <QCoro/QCoroTimer>

PlaysModel::PlaysModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    m_source = PlayStarters::agentPlayProgram();
    m_programName = PlayStarters::agentPlayName;
    m_selectedStarter = PlayStarters::agentPlayName;
    QSettings *defaults = m_settings ? m_settings->store() : nullptr;
    if (!defaults)
        return;
    const auto read = [defaults](const QString &key, QString &field) {
        if (defaults->contains(key))
            field = defaults->value(key).toString();
    };
    read(sourceKey, m_source);
    read(programIDKey, m_currentProgramID);
    read(programNameKey, m_programName);
    read(starterKey, m_selectedStarter);
}

PlaysModel::~PlaysModel()
{
    if (m_pollTask)
        m_pollTask->cancel();
}

void PlaysModel::setClient(const std::optional<APIClient> &client)
{
    const bool had = m_client.has_value();
    m_client = client;
    if (had != m_client.has_value())
        emit runStateChanged(); // what the toolbar offers depends on it
}

QString PlaysModel::group() const
{
    return m_settings ? m_settings->group() : QStringLiteral("main");
}

void PlaysModel::setVisible(bool visible)
{
    assignProperty(this, m_visible, visible, &PlaysModel::visibleChanged);
}

void PlaysModel::migrateLegacyStarter()
{
    if (m_selectedStarter != PlayStarters::legacyStarterName)
        return;
    if (m_source.trimmed() == PlayStarters::legacyAgentKnowledgeProgram().trimmed())
        setSource(PlayStarters::agentPlayProgram());
    setSelectedStarter(PlayStarters::agentPlayName);
}

// ---- the draft ---------------------------------------------------------------------

void PlaysModel::store(const QString &key, const QString &value)
{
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
    const std::optional<SavedProgram> saved = activeSavedProgram();
    return !saved || saved->name != m_programName || saved->source != m_source;
}

// ---- editor changes ------------------------------------------------------------------------

void PlaysModel::startNewDraft(const QString &name, const QString &code, const QString &starter)
{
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
    if (program.id == m_currentProgramID)
        return;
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
    const bool runChanged = m_activeRun.has_value() != run.has_value() || (run && m_activeRun->id != run->id);
    m_running = running;
    m_activeRun = run;
    m_stoppingRun = stopping;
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

QString PlaysModel::runIDText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString PlaysModel::pollPath(const QString &runID, const QString &group)
{
    QString encoded = APIClient::encodeAlphanumeric(group);
    if (encoded.isEmpty())
        encoded = group; // no UTF-8 form: sent as it is, and refused as no endpoint
    return QStringLiteral("/plays/runs/") + runID + QStringLiteral("?group_id=") + encoded;
}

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
    self->setRunState(false, std::nullopt, false);
}

void PlaysModel::applyRunReply(const JSONValue &reply)
{
    setResponse(reply);
    setRequestError(std::nullopt);
    setRunState(false, std::nullopt, false);
}

QCoro::Task<> PlaysModel::stopRun()
{
    QPointer<PlaysModel> self(this);
    if (!m_activeRun || m_stoppingRun)
        co_return;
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
    if (!stopping || stopping->boolean() != std::optional<bool>(true))
        self->setStopping(false);
}

void PlaysModel::followActiveRun()
{
    if (m_pollTask)
        m_pollTask->cancel();
    m_pollTask.reset();
    if (!m_activeRun)
        return;
    m_pollTask = std::make_shared<TaskHandle>();
    pollTrace(QPointer<PlaysModel>(this), m_pollTask, *m_activeRun);
}

QCoro::Task<> PlaysModel::pollTrace(QPointer<PlaysModel> self, std::shared_ptr<TaskHandle> handle, ActiveRun run)
{
    const QString path = pollPath(runIDText(run.id), run.group);
    while (self && !handle->isCancelled()) {
        QCoro::Task<CallOutcome> call = outcomeOf(run.client.send(path, QStringLiteral("GET")));
        const CallOutcome outcome = co_await std::move(call);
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
