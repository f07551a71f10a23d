#pragma once

#include "chat/MessageMetrics.h"
#include "client/JSONValue.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One tool call made while an assistant message was produced (and, as
// ChatLogTool, one tool call of a run log).
struct ToolCall
{
    QUuid id = QUuid::createUuid(); // fresh on creation and decoding
    QString name;
    JSONValue arguments;              // JSON null when none were given
    std::optional<JSONValue> result;  // absent until a result arrives; a stored JSON null reads as none
    // No result came and none will: its turn is over (or the message was read
    // back from storage). Not saved: a stored call without result is one.
    bool endedWithoutResult = false;

    // Needs an object with a string "name".
    static std::optional<ToolCall> fromJSON(const JSONValue &value);
};

// One message of the conversation. Ids are made fresh whenever a message is
// created or decoded, so they do not survive a reload.
struct ChatMessage
{
    enum class Role { user, assistant, error };

    QUuid id = QUuid::createUuid();
    Role role = Role::assistant;
    QString text;
    QList<ToolCall> tools;
    bool pending = false; // the assistant message is still streaming
    std::optional<MessageMetrics> metrics;

    // "user", "assistant", "error".
    static QString roleName(Role role);
    // Exact spellings only; every other string reads as assistant.
    static Role roleFromName(const QString &name);
};
