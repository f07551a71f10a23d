#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the Block editor edits, and the rules it follows without a window:
// the values a record opens with, the model profiles it offers, and the tool
// call a save sends.
struct BlockEditorForm
{
    QString scope;
    QString summary;
    QString blockModelProfileID; // empty: the default chat model
    QStringList parentID;        // at most one element when set through the picker
    QStringList dependencies;
    QStringList knowledgeIDs;
    QStringList flowIDs;
    QStringList scriptIDs;
    QString status = QStringLiteral("planned");
    QString blockID; // typed for a new Block, the record's id when editing

    // The values a record opens with (none: a new Block). A member of the
    // wrong type counts as absent; non-string elements of the id lists are dropped.
    static BlockEditorForm fromRecord(const std::optional<JSONValue> &block);

    // The six status words, in the order the editor offers them.
    static const QStringList &statuses();
    // "planned" → "Planned".
    static QString statusLabel(const QString &status);

    // ---- model profiles ----
    struct ProfileOption
    {
        QString text;
        QString value;
        friend bool operator==(const ProfileOption &, const ProfileOption &) = default;
    };
    // The profiles a reply offers: its "profiles" array without the objects
    // whose "is_default" is true, others in order.
    static JSONValue::Array offeredProfiles(const JSONValue &reply);
    // The picker's options: the default, the chosen id when no profile has it,
    // then one per profile.
    static QList<ProfileOption> profileOptions(const QString &chosenID, const JSONValue::Array &profiles);

    // ---- saving ----
    struct SaveCall
    {
        QString tool;
        JSONValue::Object arguments;
        QString savedID; // what the editor's completion receives
    };
    // "update_block" for a record with a string "block_id", else "create_block"
    // with the trimmed typed id or a fresh generated one.
    SaveCall saveCall(const std::optional<JSONValue> &block, const QString &group) const;
    // "block-" and 12 lower-case hexadecimal digits, new on every call.
    static QString generatedID();
    // Saving needs a scope with more than white space, and no save under way.
    static bool canSave(bool working, const QString &scope);
};
