/*
 * Holds the editable copy of one memory and turns it into a single backend tool call. A seed is
 * unpacked into drafts at construction, the setters change the drafts and signal, and save() sends
 * them and reports through the message, saved and working state. Facts refer to entities by name
 * and not by id, so a rename is tracked in m_nameEdit and carried over to the facts once the edit
 * ends. Adding, deleting and saving therefore finish a pending rename before they touch the lists.
 */
#include "memory/MemoryEditorModel.h"

#include "client/AppSettings.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"

#include <algorithm>

namespace {

// A missing key and a value that is not a string both read as empty, so callers need no checks of
// their own.
QString text(const JSONValue &record, const QString &key)
{
    const std::optional<JSONValue> member = record[key];
    return member ? member->string().value_or(QString()) : QString();
}

// A missing key or a value that is not an array gives an empty list, so loops over the result
// simply do not run.
JSONValue::Array arrayMember(const JSONValue &record, const QString &key)
{
    return record[key].value_or(JSONValue()).array().value_or(JSONValue::Array());
}

// Gives the list's end for an unknown id, which callers must test before using the iterator. On a
// mutable list the iterator allows editing in place.
template <typename List, typename Id>
auto findById(List &list, const Id &id)
{
    return std::find_if(list.begin(), list.end(), [&](const auto &entry) { return entry.id == id; });
}

} // namespace

MemoryEditorModel::MemoryEditorModel(std::optional<MemoryEditorSeed> seed, AppSettings *settings,
                                     std::function<void()> onDone, QObject *parent)
    : QObject(parent), m_settings(settings), m_onDone(std::move(onDone)), m_seed(std::move(seed))
{
    // Without a seed the member defaults stand: empty fields, type "text" and manual off.
    if (!m_seed)
        return;
    const JSONValue &episode = m_seed->episode;
    m_content = text(episode, QStringLiteral("content"));
    m_name = text(episode, QStringLiteral("name"));
    // Replaces the default "text" only when the seed really holds a string here.
    if (const auto type = episode[QStringLiteral("content_type")].value_or(JSONValue()).string())
        m_type = *type;
    for (const JSONValue &entity : arrayMember(m_seed->graph, QStringLiteral("entities"))) {
        MemoryEntityDraft draft;
        draft.name = text(entity, QStringLiteral("name"));
        draft.kind = text(entity, QStringLiteral("kind"));
        draft.summary = text(entity, QStringLiteral("summary"));
        m_entities.append(draft);
    }
    for (const JSONValue &fact : arrayMember(m_seed->graph, QStringLiteral("facts"))) {
        MemoryFactDraft draft;
        draft.source = text(fact, QStringLiteral("source"));
        draft.relation = text(fact, QStringLiteral("relation"));
        draft.target = text(fact, QStringLiteral("target"));
        draft.fact = text(fact, QStringLiteral("fact"));
        m_facts.append(draft);
    }
    // An existing memory sends its lists even when both are empty, because arguments() looks at
    // this flag and not at their size.
    m_manual = true;
}

// ---- fields -------------------------------------------------------------------------

void MemoryEditorModel::setContent(const QString &content)
{
    assignProperty(this, m_content, content, &MemoryEditorModel::contentChanged);
}

void MemoryEditorModel::setName(const QString &name)
{
    assignProperty(this, m_name, name, &MemoryEditorModel::nameChanged);
}

void MemoryEditorModel::setType(const QString &type)
{
    assignProperty(this, m_type, type, &MemoryEditorModel::typeChanged);
}

void MemoryEditorModel::setManual(bool manual)
{
    assignProperty(this, m_manual, manual, &MemoryEditorModel::manualChanged);
}

void MemoryEditorModel::setWorking(bool working)
{
    assignProperty(this, m_working, working, &MemoryEditorModel::workingChanged);
}

void MemoryEditorModel::setMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_message, message, &MemoryEditorModel::messageChanged);
}

void MemoryEditorModel::setSaved(bool saved)
{
    assignProperty(this, m_saved, saved, &MemoryEditorModel::savedChanged);
}

bool MemoryEditorModel::canSave() const
{
    // Trimming is only for the test: "  " blocks saving, while " a " is sent with its spaces.
    return !m_working && !m_content.trimmed().isEmpty();
}

QStringList MemoryEditorModel::typeOptions() const
{
    QStringList options{QStringLiteral("text"), QStringLiteral("json")};
    // A seed's type such as "markdown" comes third, after "text" and "json", so the current value
    // is always among the options.
    if (!options.contains(m_type))
        options.append(m_type);
    return options;
}

QString MemoryEditorModel::group() const
{
    // The guarded pointer turns null if the settings are destroyed, and the group is then empty.
    return m_settings ? m_settings->group() : QString();
}

// ---- entities and facts -----------------------------------------------------------------

void MemoryEditorModel::addEntity()
{
    finishEntityNameEdit();
    // Nothing switches manual off again: after the new entry is deleted, the lists are still sent,
    // even empty.
    setManual(true);
    m_entities.append(MemoryEntityDraft{});
    emit entitiesChanged();
}

void MemoryEditorModel::addFact()
{
    finishEntityNameEdit();
    setManual(true);
    m_facts.append(MemoryFactDraft{});
    emit factsChanged();
}

void MemoryEditorModel::setEntityField(const QUuid &id, EntityField field, const QString &text)
{
    const auto entity = findById(m_entities, id);
    if (entity == m_entities.end())
        return;
    // Typing anywhere but in this name field means its edit is over.
    if (m_nameEdit && (field != EntityField::name || m_nameEdit->first != id))
        finishEntityNameEdit();
    // Records the name before its first change, so half-typed spellings never reach the facts.
    // Going from "Ann" through "Anna" to "Anne" keeps "Ann" as the start, and finishing rewrites
    // "Ann" to "Anne" in one step.
    if (field == EntityField::name && !m_nameEdit)
        m_nameEdit = std::pair{id, entity->name};
    // finishEntityNameEdit() leaves the entity list as it is: the iterator still holds.
    QString &target = field == EntityField::name   ? entity->name
                      : field == EntityField::kind ? entity->kind
                                                   : entity->summary;
    if (target == text)
        return;
    target = text;
    emit entitiesChanged();
}

void MemoryEditorModel::setFactField(const QUuid &id, FactField field, const QString &text)
{
    // Must come before the new text is stored. With a rename from "Ann" to "Anne" pending, "Ann"
    // typed into a source would otherwise be rewritten when that rename finished.
    finishEntityNameEdit();
    const auto fact = findById(m_facts, id);
    if (fact == m_facts.end())
        return;
    QString &target = field == FactField::source     ? fact->source
                      : field == FactField::relation ? fact->relation
                      : field == FactField::target   ? fact->target
                                                     : fact->fact;
    if (target == text)
        return;
    target = text;
    emit factsChanged();
}

void MemoryEditorModel::finishEntityNameEdit()
{
    // Clears the record before anything is signalled, so a second call, or one from a connected
    // slot, finds nothing left to do.
    const std::optional<std::pair<QUuid, QString>> edit = std::exchange(m_nameEdit, std::nullopt);
    if (!edit)
        return;
    const auto entity = findById(m_entities, edit->first);
    if (entity == m_entities.end())
        return;
    const QString &from = edit->second;
    const QString to = entity->name;
    // An empty start would match every fact whose source or target is still blank and fill in the
    // new name there.
    if (from.isEmpty() || from == to)
        return;
    bool moved = false;
    // Both ends are tested separately, so a fact linking an entity to itself changes on both
    // sides.
    for (MemoryFactDraft &fact : m_facts) {
        if (fact.source == from) {
            fact.source = to;
            moved = true;
        }
        if (fact.target == from) {
            fact.target = to;
            moved = true;
        }
    }
    if (moved)
        emit factsChanged();
}

void MemoryEditorModel::deleteEntity(const QUuid &id)
{
    // Facts carry the old name until a rename finishes. Without this, the search below for the
    // current name would miss them and leave them behind.
    finishEntityNameEdit();
    const auto entity = findById(m_entities, id);
    if (entity == m_entities.end())
        return;
    const QString name = entity->name;
    const qsizetype factsBefore = m_facts.size();
    m_facts.removeIf([&](const MemoryFactDraft &fact) { return fact.source == name || fact.target == name; });
    m_entities.removeIf([&](const MemoryEntityDraft &draft) { return draft.id == id; });
    // Both lists are already updated when the first signal goes out, so a listener to factsChanged
    // does not find the deleted entity still listed.
    if (m_facts.size() != factsBefore)
        emit factsChanged();
    emit entitiesChanged();
}

void MemoryEditorModel::deleteFact(const QUuid &id)
{
    finishEntityNameEdit();
    // An unknown id removes nothing and sends no signal.
    if (m_facts.removeIf([&](const MemoryFactDraft &fact) { return fact.id == id; }) > 0)
        emit factsChanged();
}

// ---- saving -------------------------------------------------------------------------------

QString MemoryEditorModel::toolName() const
{
    return m_seed ? QStringLiteral("update_memory") : QStringLiteral("add_memory");
}

JSONValue::Object MemoryEditorModel::arguments() const
{
    // An existing memory keeps the group it was loaded with, even if the settings name another one
    // by now; the settings' group serves new memories and seeds without a string here.
    const std::optional<QString> seedGroup =
        m_seed ? m_seed->episode[QStringLiteral("group_id")].value_or(JSONValue()).string() : std::nullopt;
    JSONValue::Object arguments{
        {QStringLiteral("content"), JSONValue(m_content)},
        {QStringLiteral("group_id"), JSONValue(seedGroup.value_or(group()))},
        {QStringLiteral("content_type"), JSONValue(m_type)},
        {QStringLiteral("name"), JSONValue(m_name)},
    };
    // Leaving both keys out is different from sending empty arrays: it is how a text-only memory
    // leaves the graph to the backend. The drafts' ids are not sent.
    if (m_manual) {
        JSONValue::Array entities;
        for (const MemoryEntityDraft &entity : m_entities) {
            entities.append(JSONValue::Object{{QStringLiteral("name"), JSONValue(entity.name)},
                                              {QStringLiteral("kind"), JSONValue(entity.kind)},
                                              {QStringLiteral("summary"), JSONValue(entity.summary)}});
        }
        JSONValue::Array facts;
        for (const MemoryFactDraft &fact : m_facts) {
            facts.append(JSONValue::Object{{QStringLiteral("source"), JSONValue(fact.source)},
                                           {QStringLiteral("relation"), JSONValue(fact.relation)},
                                           {QStringLiteral("target"), JSONValue(fact.target)},
                                           {QStringLiteral("fact"), JSONValue(fact.fact)}});
        }
        arguments.insert(QStringLiteral("entities"), JSONValue(std::move(entities)));
        arguments.insert(QStringLiteral("facts"), JSONValue(std::move(facts)));
    }
    if (m_seed)
        arguments.insert(QStringLiteral("episode_id"), JSONValue(m_seed->id()));
    return arguments;
}

QString MemoryEditorModel::warningText(const JSONValue &warning)
{
    return warning.string().value_or(warning.pretty());
}

// A coroutine that touches the model again after the await only if it still exists. It does not
// consult canSave(), so that decision lies with the caller.
QCoro::Task<> MemoryEditorModel::save()
{
    QPointer<MemoryEditorModel> self(this);
    // A name still being typed counts as finished: the facts follow it before they are sent.
    finishEntityNameEdit();
    // Ends with just the message: working never turns on and onDone does not run.
    if (!m_client) {
        setMessage(unavailableMessage);
        co_return;
    }
    setWorking(true);
    // Client, tool name and arguments are copied into locals before the await, so edits made or a
    // client set meanwhile do not alter the running call.
    const APIClient client = *m_client;
    const QString tool = toolName();
    const JSONValue::Object arguments = this->arguments();
    std::optional<JSONValue> reply;
    QString failure;
    try {
        QCoro::Task<JSONValue> call = client.tool(tool, arguments);
        reply = co_await std::move(call);
    } catch (...) {
        // Only a local is written here, because the model may be gone by now; the check below
        // comes before any member is used.
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    // The drafts stay as they are and working is cleared, so the user can try again.
    if (!reply) {
        setMessage(failure);
        setWorking(false);
        co_return;
    }
    // Runs while working is still on. The callback may destroy the model, hence the second check;
    // the reply lives in the coroutine and survives that.
    if (m_onDone) {
        m_onDone();
        if (!self)
            co_return;
    }
    QStringList warnings;
    for (const JSONValue &warning : arrayMember(*reply, QStringLiteral("warnings")))
        warnings.append(warningText(warning));
    if (!warnings.isEmpty()) {
        // Set before working is cleared, so listeners do not see an idle form that still counts as
        // unsaved. Warnings "a" and "b" give "Saved. Warnings: a; b".
        setSaved(true);
        setMessage(warningsPrefix + warnings.join(QStringLiteral("; ")));
    }
    setWorking(false);
    // Comes last and tests a local list, so no member is used after the request to close.
    if (warnings.isEmpty())
        emit dismissRequested();
}
