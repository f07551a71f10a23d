/*
 * Keeps the texts being edited and the Flow they came from, and decides when they can be saved.
 * The setters and the working flag refresh a stored copy of canSave(), whose changes are
 * signalled. Saving and reloading are coroutines that wait for a backend tool call; after the wait
 * they check through a QPointer that the model still exists before touching it. A reload replaces
 * the Flow and its texts together, so the next save carries the version just read.
 */
#include "memory/FlowEditorModel.h"

#include "memory/FlowsModel.h"

#include "client/ObservableProperty.h"

#include <QPointer>

namespace {
bool holdsText(const QString &text)
{
    return !text.trimmed().isEmpty();
}
} // namespace

FlowEditorModel::FlowEditorModel(FlowsContext context, std::optional<JSONValue> flow, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_flow(std::move(flow))
{
    if (m_flow)
        takeTexts(*m_flow);
    // Set directly, without a signal, as nothing can be connected during construction.
    m_canSave = canSave();
}

std::optional<QString> FlowEditorModel::flowID() const
{
    return m_flow ? FlowFields::string(*m_flow, QStringLiteral("flow_id")) : std::nullopt;
}

std::optional<qint64> FlowEditorModel::version() const
{
    return m_flow ? FlowFields::version(*m_flow) : std::nullopt;
}

void FlowEditorModel::takeTexts(const JSONValue &flow)
{
    // A member that is missing or not a string becomes an empty text. No signal is sent from here,
    // so a caller with listeners has to send it.
    m_name = FlowFields::text(flow, QStringLiteral("name"));
    m_purpose = FlowFields::text(flow, QStringLiteral("purpose"));
    m_procedure = FlowFields::text(flow, QStringLiteral("procedure"));
    m_note = FlowFields::text(flow, QStringLiteral("note"));
}

void FlowEditorModel::setText(QString &field, const QString &value)
{
    // This also ends the round trip when the view writes a model text into its field and the field
    // reports it back.
    if (field == value)
        return;
    // The field refers to one of the model's own texts, so it must be assigned before canSave()
    // reads them.
    field = value;
    assignProperty(this, m_canSave, canSave(), &FlowEditorModel::canSaveChanged);
}

void FlowEditorModel::setName(const QString &name)
{
    setText(m_name, name);
}

void FlowEditorModel::setPurpose(const QString &purpose)
{
    setText(m_purpose, purpose);
}

void FlowEditorModel::setProcedure(const QString &procedure)
{
    setText(m_procedure, procedure);
}

void FlowEditorModel::setNote(const QString &note)
{
    setText(m_note, note);
}

void FlowEditorModel::setWorking(bool working)
{
    // canSave() depends on the working flag, so the two are refreshed together.
    if (assignProperty(this, m_working, working, &FlowEditorModel::workingChanged))
        assignProperty(this, m_canSave, canSave(), &FlowEditorModel::canSaveChanged);
}

void FlowEditorModel::setMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_message, message, &FlowEditorModel::messageChanged);
}

bool FlowEditorModel::canSave() const
{
    return !m_working && holdsText(m_name) && holdsText(m_purpose) && holdsText(m_procedure);
}

JSONValue::Object FlowEditorModel::saveArguments() const
{
    // A disabled Flow stays disabled in its new version, because its own "enabled" is sent back.
    JSONValue::Object arguments{
        {QStringLiteral("name"), m_name},
        {QStringLiteral("purpose"), m_purpose},
        {QStringLiteral("procedure"), m_procedure},
        {QStringLiteral("note"), m_note},
        {QStringLiteral("group_id"), m_context.currentGroup()},
        {QStringLiteral("source"), QStringLiteral("human")},
        {QStringLiteral("enabled"),
         m_flow ? FlowFields::boolean(*m_flow, QStringLiteral("enabled")).value_or(true) : true},
    };
    if (const auto id = flowID())
        arguments.insert(QStringLiteral("flow_id"), *id);
    if (const auto expected = version())
        arguments.insert(QStringLiteral("expected_version"), *expected);
    return arguments;
}

QCoro::Task<> FlowEditorModel::save()
{
    QPointer<FlowEditorModel> self(this);
    const auto client = m_context.currentClient();
    if (!client)
        co_return;
    // Makes canSave() false before the wait, so the view's Save button cannot start a second save.
    setWorking(true);
    // The arguments are collected before the wait; what is typed meanwhile is not part of this
    // save.
    auto call = callFlowTool(*client, QStringLiteral("save_flow"), saveArguments());
    const FlowToolOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.reply) {
        setMessage(outcome.error);
        setWorking(false);
        co_return;
    }
    // Listeners run inside this emit and may delete the model, hence the second check of the
    // pointer.
    emit saved();
    if (self)
        setWorking(false);
}

QCoro::Task<> FlowEditorModel::reloadFlow()
{
    QPointer<FlowEditorModel> self(this);
    const auto client = m_context.currentClient();
    const auto id = flowID();
    if (!client || !id)
        co_return;
    // Disabled Flows are asked for too, otherwise a disabled one would not be found by its id.
    auto call = callFlowTool(*client, QStringLiteral("list_flows"),
                             {{QStringLiteral("group_id"), m_context.currentGroup()},
                              {QStringLiteral("include_disabled"), true},
                              {QStringLiteral("limit"), FlowsModel::listLimit}});
    const FlowToolOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.reply) {
        setMessage(outcome.error);
        co_return;
    }
    for (const JSONValue &flow : FlowFields::array(*outcome.reply, QStringLiteral("flows"))) {
        // A listed Flow without a string id compares as absent and so never matches.
        if (FlowFields::string(flow, QStringLiteral("flow_id")) != id)
            continue;
        // The Flow, texts and canSave() are all replaced before flowChanged() and textsChanged(),
        // so listeners that read back see one consistent state.
        m_flow = flow;
        takeTexts(flow);
        assignProperty(this, m_canSave, canSave(), &FlowEditorModel::canSaveChanged);
        emit flowChanged();
        emit textsChanged();
        co_return;
    }
}
