#include "chat/ChatLog.h"

std::optional<ChatLog> ChatLog::fromJSON(const JSONValue &value)
{
    const auto string = [&](const QString &key) -> std::optional<QString> {
        const auto member = value[key];
        return member ? member->string() : std::nullopt;
    };
    const auto id = string(QStringLiteral("id"));
    const auto startedAt = string(QStringLiteral("started_at"));
    const auto prompt = string(QStringLiteral("prompt"));
    if (!id || !startedAt || !prompt)
        return std::nullopt;
    ChatLog log;
    log.id = *id;
    log.startedAt = *startedAt;
    log.prompt = *prompt;
    log.status = string(QStringLiteral("status")).value_or(QStringLiteral("completed"));
    log.metrics = MessageMetrics::fromJSON(value[QStringLiteral("metrics")]);
    log.json = value;
    return log;
}

QList<ChatLog> ChatLog::listFromJSON(const std::optional<JSONValue> &value)
{
    QList<ChatLog> logs;
    const auto array = value ? value->array() : std::nullopt;
    if (!array)
        return logs;
    for (const JSONValue &element : *array) {
        if (auto log = fromJSON(element))
            logs.append(std::move(*log));
    }
    return logs;
}
