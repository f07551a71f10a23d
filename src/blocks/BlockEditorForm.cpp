/*
 * Holds the rules of the Block editor apart from its widgets. fromRecord fills a form from a
 * backend record, the editor changes the fields, and saveCall turns them back into the arguments
 * of one tool call. Reading is lenient, with absent or mistyped members falling back to defaults,
 * so a damaged record still opens. The profile functions prepare the model picker: offeredProfiles
 * filters the backend's reply, and profileOptions builds the entries from what is left.
 */
#include "blocks/BlockEditorForm.h"

#include "blocks/BlockModelProfilesModel.h"

#include <QUuid>

#include <algorithm>

namespace {

QString stringMember(const JSONValue &record, const char *key)
{
    // A missing member becomes a null JSONValue, which holds no string, so absent and mistyped
    // members end alike as an empty string.
    return record[QString::fromLatin1(key)].value_or(JSONValue()).string().value_or(QString());
}

QStringList stringElements(const JSONValue &record, const char *key)
{
    QStringList ids;
    const auto elements = record[QString::fromLatin1(key)].value_or(JSONValue()).array();
    if (!elements)
        return ids;
    for (const JSONValue &element : *elements) {
        if (const auto id = element.string())
            ids.append(*id);
    }
    return ids;
}

JSONValue stringArray(const QStringList &ids)
{
    JSONValue::Array array;
    array.reserve(ids.size());
    for (const QString &id : ids)
        array.append(id);
    return array;
}

} // namespace

BlockEditorForm BlockEditorForm::fromRecord(const std::optional<JSONValue> &block)
{
    BlockEditorForm form;
    if (!block)
        return form;
    const JSONValue &record = *block;
    form.scope = stringMember(record, "scope");
    form.summary = stringMember(record, "summary");
    form.blockModelProfileID = stringMember(record, "block_model_profile_id");
    if (const auto parent = record[QStringLiteral("parent_block_id")].value_or(JSONValue()).string())
        form.parentID = {*parent};
    form.dependencies = stringElements(record, "dependency_block_ids");
    form.knowledgeIDs = stringElements(record, "knowledge_ids");
    form.flowIDs = stringElements(record, "flow_ids");
    form.scriptIDs = stringElements(record, "script_ids");
    // Assigned only when present, so the form's default "planned" survives otherwise. A word
    // outside statuses() is kept too, and goes back unchanged on save unless the user picks
    // another.
    if (const auto status = record[QStringLiteral("status")].value_or(JSONValue()).string())
        form.status = *status;
    form.blockID = stringMember(record, "block_id");
    return form;
}

const QStringList &BlockEditorForm::statuses()
{
    // Built once and shared. The editor matches its status buttons to this list by index, so the
    // order matters beyond display.
    static const QStringList words{QStringLiteral("planned"), QStringLiteral("active"),
                                   QStringLiteral("completed"), QStringLiteral("blocked"),
                                   QStringLiteral("stale"),   QStringLiteral("disconnected")};
    return words;
}

QString BlockEditorForm::statusLabel(const QString &status)
{
    if (status.isEmpty())
        return status;
    return status.left(1).toUpper() + status.mid(1);
}

JSONValue::Array BlockEditorForm::offeredProfiles(const JSONValue &reply)
{
    JSONValue::Array offered;
    const auto profiles = reply[QStringLiteral("profiles")].value_or(JSONValue()).array();
    if (!profiles)
        return offered;
    for (const JSONValue &profile : *profiles) {
        // The default is left out because profileOptions puts its own entry for it first, with an
        // empty id.
        if (!BlockModelProfilesModel::isDefault(profile))
            offered.append(profile);
    }
    return offered;
}

QList<BlockEditorForm::ProfileOption> BlockEditorForm::profileOptions(const QString &chosenID,
                                                                      const JSONValue::Array &profiles)
{
    QList<ProfileOption> options{{QStringLiteral("Default \u2014 Chat model"), QString()}};
    const auto idOf = [](const JSONValue &profile) {
        return profile[QStringLiteral("id")].value_or(JSONValue()).string();
    };
    // A profile without a string id compares unequal to any chosen id, even an empty one.
    const bool listed = std::any_of(profiles.cbegin(), profiles.cend(),
                                    [&](const JSONValue &profile) { return idOf(profile) == chosenID; });
    // Keeps a choice visible whose profile is gone or not loaded yet. With "p9" chosen and
    // profiles p1 and p2, the options are the default, "Saved profile (p9)", p1 and p2.
    if (!chosenID.isEmpty() && !listed)
        options.append({QStringLiteral("Saved profile (") + chosenID + QLatin1Char(')'), chosenID});
    for (const JSONValue &profile : profiles) {
        const QString name = profile[QStringLiteral("name")].value_or(JSONValue()).string().value_or(
            QStringLiteral("Profile"));
        options.append({name, idOf(profile).value_or(QString())});
    }
    return options;
}

BlockEditorForm::SaveCall BlockEditorForm::saveCall(const std::optional<JSONValue> &block, const QString &group) const
{
    // These members go out with both tools. Empty lists are sent as empty arrays, so a list the
    // user has cleared reaches the backend as cleared.
    JSONValue::Object arguments{
        {QStringLiteral("group_id"), group},
        {QStringLiteral("scope"), scope},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("block_model_profile_id"), blockModelProfileID},
        {QStringLiteral("dependency_block_ids"), stringArray(dependencies)},
        {QStringLiteral("knowledge_ids"), stringArray(knowledgeIDs)},
        {QStringLiteral("flow_ids"), stringArray(flowIDs)},
        {QStringLiteral("script_ids"), stringArray(scriptIDs)},
    };
    if (block) {
        // A record without a string "block_id" can't be addressed by an update and falls through
        // to creation.
        if (const auto recordID = (*block)[QStringLiteral("block_id")].value_or(JSONValue()).string()) {
            arguments.insert(QStringLiteral("block_id"), *recordID);
            arguments.insert(QStringLiteral("status"), status);
            // With no parent chosen, value(0) yields an empty string, so an update always carries
            // the member and can express a removed parent.
            arguments.insert(QStringLiteral("parent_block_id"), parentID.value(0));
            return {QStringLiteral("update_block"), arguments, *recordID};
        }
    }
    // A new Block: its status is the backend's default, and no parent is no member.
    const QString typed = blockID.trimmed();
    // The id is settled here once, so the one sent and the one reported as savedID are the same.
    const QString newID = typed.isEmpty() ? generatedID() : typed;
    arguments.insert(QStringLiteral("block_id"), newID);
    if (!parentID.isEmpty())
        arguments.insert(QStringLiteral("parent_block_id"), parentID.first());
    return {QStringLiteral("create_block"), arguments, newID};
}

QString BlockEditorForm::generatedID()
{
    // Id128 gives 32 digits without braces or dashes. The first 12 lie before the UUID's version
    // digit, so all of them are random.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128).toLower();
    return QStringLiteral("block-") + hex.left(12);
}

bool BlockEditorForm::canSave(bool working, const QString &scope)
{
    // Trimming is for the test only; saveCall sends the scope as typed.
    return !working && !scope.trimmed().isEmpty();
}
