/*
 * Converts message roles to and from their names and decodes a tool call from JSON.
 */
#include "chat/ChatMessage.h"

#include "chat/JSONMembers.h"

QString ChatMessage::roleName(Role role)
{
    switch (role) {
    case Role::user:
        return QStringLiteral("user");
    case Role::error:
        return QStringLiteral("error");
    case Role::assistant:
        break;
    }
    // Also reached by a value outside the enum, so the result is never empty.
    return QStringLiteral("assistant");
}

ChatMessage::Role ChatMessage::roleFromName(const QString &name)
{
    if (name == QLatin1String("user"))
        return Role::user;
    if (name == QLatin1String("error"))
        return Role::error;
    return Role::assistant;
}

std::optional<ToolCall> ToolCall::fromJSON(const JSONValue &value)
{
    const auto name = JSONMembers::string(value, QStringLiteral("name"));
    if (!name)
        return std::nullopt;
    ToolCall call;
    call.name = *name;
    call.arguments = value[QStringLiteral("arguments")].value_or(JSONValue());
    const auto result = value[QStringLiteral("result")];
    // A null result stays absent, which makes ChatModel::decodeMessages mark the call as ended
    // without result.
    if (result && !result->isNull())
        call.result = *result;
    return call;
}
