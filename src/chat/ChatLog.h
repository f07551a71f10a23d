#pragma once

#include "chat/MessageMetrics.h"
#include "client/JSONValue.h"

#include <QList>
#include <QString>

#include <optional>

// The backend's record of one chat turn. Only what identifies a turn is read
// into fields so far; the stored object is kept whole in `json` for the run-log
// screens, which read the rest of it.
struct ChatLog
{
    QString id;
    QString startedAt;
    QString prompt;
    QString status = QStringLiteral("completed");
    std::optional<MessageMetrics> metrics;
    JSONValue json; // the stored object as it came

    // Nothing unless the value is an object with string "id", "started_at" and "prompt".
    static std::optional<ChatLog> fromJSON(const JSONValue &value);
    // The entries of an array in order, undecodable ones left out; not an array: empty.
    static QList<ChatLog> listFromJSON(const std::optional<JSONValue> &value);
};
