/*
 * Sends the stack requests to the backend and turns each reply into state that the screen reads
 * back after a signal. Switching, running an action and deleting share one shape: return if busy
 * or without a client, copy the client, set busy, await the call, stop if the model has gone, then
 * store the outcome or the failure text. On success they end with load(), so the names follow the
 * backend. Clearing and deleting take two steps: a target is set first, and the matching confirm
 * method takes it and acts.
 */
#include "memory/StacksModel.h"

#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "client/ObservableProperty.h"
#include "client/ReplyCheck.h"
#include "client/SameBackend.h"
#include "client/StackNames.h"

#include <QCoroTimer>

#include <chrono>

const StacksModel::Action &StacksModel::summarizeAction()
{
    static const Action action{QStringLiteral("Summarize Thread"), QStringLiteral("summarize_thread"),
                               QStringLiteral("Summarizing thread"), QStringLiteral("Thread summary \u00b7 "), 0};
    return action;
}

const StacksModel::Action &StacksModel::clustersAction()
{
    // The tab number 1 is also written out in run(), which picks it by tool name, so the two have
    // to change together.
    static const Action action{QStringLiteral("Build Clusters"), QStringLiteral("build_clusters"),
                               QStringLiteral("Building clusters"), QStringLiteral("Clusters \u00b7 "), 1};
    return action;
}

const StacksModel::Action &StacksModel::clearAction()
{
    static const Action action{QStringLiteral("Clear Stack\u2026"), QStringLiteral("clear_graph"),
                               QStringLiteral("Clearing stack"), QStringLiteral("Cleared \u00b7 "), 0};
    return action;
}

QString StacksModel::labelFor(const QString &tool)
{
    if (tool == summarizeAction().tool)
        return summarizeAction().label;
    if (tool == clustersAction().tool)
        return clustersAction().label;
    return clearAction().label;
}

// The clear action sends its stack in "group_ids", the other two in "group_id", so run() needs
// both shapes to find the row it reports to. With "group_ids" of ["a", "b"] the result is "a"; an
// empty list gives none.
std::optional<QString> StacksModel::stackOf(const JSONValue::Object &arguments)
{
    if (const auto group = arguments.value(QStringLiteral("group_id")).string())
        return group;
    const auto groups = arguments.value(QStringLiteral("group_ids")).array();
    if (groups && !groups->isEmpty())
        return groups->first().string();
    return std::nullopt;
}

QString StacksModel::clearQuestion(const QString &stack)
{
    return QStringLiteral("Clear memory and Blocks in \u201c") + stack + QStringLiteral("\u201d?");
}

QString StacksModel::deleteQuestion(const QString &stack)
{
    return QStringLiteral("Delete stack \u201c") + stack + QStringLiteral("\u201d?");
}

StacksModel::StacksModel(AppSettings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    if (settings)
        connect(settings, &AppSettings::groupChanged, this, &StacksModel::activeStackChanged);
}

void StacksModel::setClient(const std::optional<APIClient> &client)
{
    // Compared before the assignment, which overwrites the old client. The new client is stored
    // even when the backend is the same; only the signal is held back.
    const bool same = sameBackend(m_client, client);
    m_client = client;
    if (!same)
        emit clientChanged();
}

QString StacksModel::activeStack() const
{
    return m_settings ? m_settings->group() : QString();
}

void StacksModel::setNames(const QStringList &names)
{
    assignProperty(this, m_names, names, &StacksModel::namesChanged);
}

void StacksModel::setName(const QString &name)
{
    assignProperty(this, m_name, name, &StacksModel::nameChanged);
}

void StacksModel::setBusy(bool busy)
{
    assignProperty(this, m_busy, busy, &StacksModel::busyChanged);
}

void StacksModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &StacksModel::errorChanged);
}

void StacksModel::closeOutput()
{
    assignProperty(this, m_output, std::optional<InfoSheet>(), &StacksModel::outputChanged);
}

void StacksModel::setClearTarget(const std::optional<QString> &stack)
{
    assignProperty(this, m_clearTarget, stack, &StacksModel::clearTargetChanged);
}

void StacksModel::setDeleteTarget(const std::optional<QString> &stack)
{
    assignProperty(this, m_deleteTarget, stack, &StacksModel::deleteTargetChanged);
}

void StacksModel::setRunning(const std::optional<QString> &stack, const QString &label)
{
    if (m_runningStack == stack && m_runningLabel == label)
        return;
    m_runningStack = stack;
    m_runningLabel = label;
    emit rowsChanged();
}

void StacksModel::toggleExpanded(const QString &stack)
{
    // remove() tells whether the stack was in the set, so an open row closes and a closed one
    // opens without a separate lookup.
    if (!m_expanded.remove(stack))
        m_expanded.insert(stack);
    emit rowsChanged();
}

// Before any run "work" gives "work:0"; the first successful action on it makes that "work:1".
QString StacksModel::panelIdentity(const QString &stack) const
{
    return stack + QLatin1Char(':') + QString::number(m_resultRevisions.value(stack, 0));
}

bool StacksModel::canCreate() const
{
    return !m_busy && m_client.has_value() && !m_name.trimmed().isEmpty();
}

// Does not look at busy, because select(), run() and deleteStack() call it while they hold busy
// themselves. Without a client it returns before touching busy or the error; after a failed call
// the old names stay listed.
QCoro::Task<> StacksModel::load()
{
    QPointer<StacksModel> self(this);
    if (!m_client)
        co_return;
    const APIClient client = *m_client;
    setBusy(true);
    QCoro::Task<CallOutcome> call = outcomeOf(client.send(QStringLiteral("/stacks"), QStringLiteral("GET")));
    CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    ReplyCheck::check(outcome, {{QStringLiteral("stacks"), ReplyCheck::Kind::Array}});
    if (outcome.reply) {
        setNames(stackNames(*outcome.reply));
        setError(std::nullopt);
    } else {
        setError(outcome.failure);
    }
    setBusy(false);
}

QCoro::Task<> StacksModel::select(QString name)
{
    QPointer<StacksModel> self(this);
    if (m_busy || !m_client)
        co_return;
    const QString stack = name.trimmed();
    if (stack.isEmpty())
        co_return;
    const APIClient client = *m_client;
    setBusy(true);
    QCoro::Task<CallOutcome> call = outcomeOf(client.setGroup(stack, false));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (!outcome.succeeded()) {
        setError(outcome.failure);
        setBusy(false);
        co_return;
    }
    // The new stack rebuilds the screen: this model may go once control is
    // back in the event loop, which the reload below then notices.
    if (m_settings)
        m_settings->setGroup(stack);
    setName(QString());
    QCoro::Task<> reload = load();
    co_await std::move(reload);
    if (!self)
        co_return;
    // load() has cleared busy already, except when the client was taken away during the switch and
    // it returned at once; this covers that case.
    setBusy(false);
}

// Parameters are taken by value so that they live in the coroutine's frame; references could
// dangle once an await hands control back to the caller. The QPointer is tested after each await,
// before any member is touched.
QCoro::Task<> StacksModel::run(QString tool, JSONValue::Object arguments, QString title)
{
    QPointer<StacksModel> self(this);
    if (m_busy || !m_client)
        co_return;
    const APIClient client = *m_client;
    const std::optional<QString> found = stackOf(arguments);
    const QString stack = found.value_or(QString());
    const QString label = labelFor(tool);
    setBusy(true);
    setError(std::nullopt);
    setRunning(stack, QStringLiteral("Running: ") + label + QStringLiteral("\u2026"));

    // Lets the screen show the running state before the request starts.
    QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(pause);
    if (!self)
        co_return;

    QCoro::Task<CallOutcome> call = outcomeOf(client.tool(tool, arguments));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (!outcome.reply) {
        const QString message = outcome.failure;
        // The outcome is stored before the busy and running states change, so rows redrawn by
        // those signals already find it. Only the running stack is cleared below; the label keeps
        // its last text.
        m_actionStatuses.insert(stack, QStringLiteral("Failed: ") + message);
        setError(message);
        setBusy(false);
        setRunning(std::nullopt, m_runningLabel);
        emit rowsChanged();
        co_return;
    }

    m_output = InfoSheet{QUuid::createUuid(), title, outcome.reply->pretty()};
    emit outputChanged();
    if (found) {
        m_expanded.insert(stack);
        m_resultTabs.insert(stack, tool == clustersAction().tool ? 1 : 0);
        m_resultRevisions.insert(stack, m_resultRevisions.value(stack, 0) + 1);
    }
    m_actionStatuses.insert(stack, label + QStringLiteral(" completed."));
    // Reset directly, not through setRunning(), so that one rowsChanged carries the expansion,
    // tab, revision, outcome and end of the running state together. Busy is still set here, which
    // keeps other actions out while the list is read again.
    m_runningStack.reset();
    emit rowsChanged();
    QCoro::Task<> reload = load();
    co_await std::move(reload);
    if (!self)
        co_return;
    setBusy(false);
    setRunning(std::nullopt, m_runningLabel);
}

QCoro::Task<> StacksModel::deleteStack(QString stack)
{
    QPointer<StacksModel> self(this);
    if (m_busy || !m_client)
        co_return;
    const APIClient client = *m_client;
    setBusy(true);
    setError(std::nullopt);
    setRunning(stack, deletingLabel);

    QCoro::Task<CallOutcome> call =
        outcomeOf(client.send(QStringLiteral("/stacks/delete"), QStringLiteral("POST"),
                              JSONValue(JSONValue::Object{{QStringLiteral("group_id"), stack}}), deleteTimeout));
    const CallOutcome outcome = co_await std::move(call);
    if (!self)
        co_return;
    if (outcome.reply) {
        // A missing active_stack and one that is not a string both count as no name. The settings
        // then change only if the deleted stack was the active one: deleting "b" while "a" is
        // active leaves "a".
        const auto active = (*outcome.reply)[QStringLiteral("active_stack")];
        const auto adopted = active ? active->string() : std::nullopt;
        // A reply that names no active stack after the active one was deleted
        // leaves no stack to work in: fall back to the default one.
        if (m_settings && adopted)
            m_settings->setGroup(*adopted);
        else if (m_settings && m_settings->group() == stack)
            m_settings->setGroup(fallbackStack);
        // Drops what was kept under the name, so a stack made later with the same name starts
        // closed and without an old outcome.
        m_expanded.remove(stack);
        m_actionStatuses.remove(stack);
        emit rowsChanged();
        QCoro::Task<> reload = load();
        co_await std::move(reload);
        if (!self)
            co_return;
    } else {
        setError(outcome.failure);
    }
    setBusy(false);
    setRunning(std::nullopt, m_runningLabel);
}

void StacksModel::runAction(const Action &action, const QString &stack, JSONValue::Object arguments)
{
    // The returned task is dropped: a QCoro coroutine starts at once and runs on without its Task
    // object. If run() finds the model busy, the action is not queued but lost.
    run(action.tool, std::move(arguments), action.titlePrefix + stack);
}

void StacksModel::summarize(const QString &stack)
{
    runAction(summarizeAction(), stack, {{QStringLiteral("group_id"), stack}});
}

void StacksModel::buildClusters(const QString &stack)
{
    runAction(clustersAction(), stack, {{QStringLiteral("group_id"), stack}});
}

void StacksModel::confirmClear()
{
    // Copied first, because the next line empties m_clearTarget. A second call then finds no
    // target, so one confirmation starts at most one action.
    const std::optional<QString> target = m_clearTarget;
    setClearTarget(std::nullopt);
    if (target)
        runAction(clearAction(), *target, {{QStringLiteral("group_ids"), JSONValue::Array{*target}}});
}

void StacksModel::confirmDelete()
{
    // Copied before it is emptied, as in confirmClear().
    const std::optional<QString> target = m_deleteTarget;
    setDeleteTarget(std::nullopt);
    if (target)
        deleteStack(*target);
}
