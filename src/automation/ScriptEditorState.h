#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// The fields of the Script editor and the rules between them and the backend:
// how a record fills them, when they can be saved, and what a save sends.
struct ScriptEditorState
{
    QString name;
    QString description;
    QString code;
    QString runCommand;
    qint64 timeout = 30; // seconds, within minTimeout to maxTimeout

    static constexpr qint64 minTimeout = 1;
    static constexpr qint64 maxTimeout = 3600;

    // Empty fields, "python3 {script_path}" and 30 s for a new Script; the
    // record's members otherwise, each read only when of the right JSON type.
    // The time-out goes through JSONValue::toInt, then into the allowed range.
    static ScriptEditorState from(const std::optional<JSONValue> &script);
    static qint64 clampTimeout(qint64 seconds);

    // Name, code and run command each hold more than white space.
    bool isComplete() const;

    // "update_script" for a Script with an id, else "create_script".
    static QString toolName(const std::optional<QString> &scriptID);
    // The tool's arguments: every field as typed (untrimmed), the time-out as a
    // number, the stack, and the id for an update.
    JSONValue::Object arguments(const QString &group, const std::optional<QString> &scriptID) const;
};
