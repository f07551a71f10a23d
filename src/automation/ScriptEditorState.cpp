/*
 * Holds the values of the Script editor's form between a stored record and a tool call. from fills
 * the state, isComplete tells whether the required fields are there, and toolName and arguments
 * describe the call. Both take the same optional script ID, so pass them the same one.
 */
#include "automation/ScriptEditorState.h"

#include "automation/ScriptRow.h"
#include "chat/JSONMembers.h"

#include <algorithm>

ScriptEditorState ScriptEditorState::from(const std::optional<JSONValue> &script)
{
    // The defaults stand for a new Script; for a stored one, each unreadable field falls back on
    // its own.
    ScriptEditorState state;
    state.runCommand = ScriptRow::defaultRunCommand();
    state.timeout = ScriptRow::defaultTimeout;
    if (script) {
        const JSONValue &record = *script;
        state.name = JSONMembers::string(record, QStringLiteral("name")).value_or(QString());
        state.description = JSONMembers::string(record, QStringLiteral("description")).value_or(QString());
        state.code = JSONMembers::string(record, QStringLiteral("code")).value_or(QString());
        state.runCommand =
            JSONMembers::string(record, QStringLiteral("run_command")).value_or(ScriptRow::defaultRunCommand());
        state.timeout = JSONMembers::integer(record, QStringLiteral("timeout")).value_or(ScriptRow::defaultTimeout);
    }
    // Stored timeouts may lie outside the range, so they are clamped as well.
    state.timeout = clampTimeout(state.timeout);
    return state;
}

qint64 ScriptEditorState::clampTimeout(qint64 seconds)
{
    return std::clamp(seconds, minTimeout, maxTimeout);
}

bool ScriptEditorState::isComplete() const
{
    // Whitespace alone counts as empty; the description may be left blank.
    return !name.trimmed().isEmpty() && !code.trimmed().isEmpty() && !runCommand.trimmed().isEmpty();
}

QString ScriptEditorState::toolName(const std::optional<QString> &scriptID)
{
    return scriptID ? QStringLiteral("update_script") : QStringLiteral("create_script");
}

JSONValue::Object ScriptEditorState::arguments(const QString &group, const std::optional<QString> &scriptID) const
{
    JSONValue::Object arguments{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("code"), code},
        {QStringLiteral("run_command"), runCommand},
        {QStringLiteral("timeout"), double(timeout)},
        {QStringLiteral("group_id"), group},
    };
    // Only an update names its Script; a create call carries no ID.
    if (scriptID)
        arguments.insert(QStringLiteral("script_id"), *scriptID);
    return arguments;
}
