#pragma once

#include "chat/ChatLog.h"

#include <QString>
#include <QStringList>

#include <optional>

// Short texts for the chat records, so that a table row can state exactly
// what a decode or a turn produced.
namespace ChatDescriptions {

inline QString optionalInt(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

inline QString optionalText(const std::optional<QString> &value)
{
    return value.value_or(QStringLiteral("-"));
}

inline QString compactText(const JSONValue &value)
{
    return QString::fromUtf8(value.compact());
}

// "name(arguments)=result", "?" for a call still waiting for its result,
// "ended" for one that ended without.
inline QString tool(const ToolCall &call)
{
    return call.name + QLatin1Char('(') + compactText(call.arguments) + QStringLiteral(")=")
           + (call.result               ? compactText(*call.result)
              : call.endedWithoutResult ? QStringLiteral("ended")
                                        : QStringLiteral("?"));
}

inline QString tools(const QList<ToolCall> &calls)
{
    QStringList list;
    for (const ToolCall &call : calls)
        list.append(tool(call));
    return list.join(QStringLiteral(", "));
}

// "round:system prompt:" and the eight counters in their declaration order.
inline QString request(const ChatLogModelRequest &r)
{
    return QString::number(r.round) + QLatin1Char(':') + r.systemPrompt + QLatin1Char(':')
           + QStringList{optionalInt(r.toolCallsUsed),       optionalInt(r.toolCallsRemaining),
                         optionalInt(r.maxToolCalls),        optionalInt(r.toolRoundsUsed),
                         optionalInt(r.toolRoundsRemaining), optionalInt(r.maxToolRounds),
                         optionalInt(r.contextRemaining),    optionalInt(r.toolDefinitionTokens)}
                 .join(QLatin1Char(','));
}

// "round:text:tool names joined by +:kind".
inline QString note(const ChatLogModelNote &n)
{
    return QString::number(n.round) + QLatin1Char(':') + n.text + QLatin1Char(':') + n.toolNames.join(QLatin1Char('+'))
           + QLatin1Char(':') + n.kind;
}

template <typename Record, typename Describe>
QString joined(const QList<Record> &records, Describe describe)
{
    QStringList list;
    for (const Record &record : records)
        list.append(describe(record));
    return list.join(QStringLiteral(", "));
}

} // namespace ChatDescriptions
