#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// One tunnel call as the inspector shows it: the id it was asked for and the
// whole detail reply. Also what a row of the list reads from a list record.
// A member of the wrong JSON type counts as missing.
struct TunnelHistoryRecord
{
    // How much of "arguments" and of "result" the inspector shows, in user-perceived characters.
    static constexpr int displayLimit = 60000;

    QString id;
    JSONValue value;

    // The tool's name, else "Tunnel action".
    QString title() const;
    // status, " · ", started_at (each empty when missing).
    QString statusLine() const;
    // "Completed: " and "completed_at", only when that is a string.
    std::optional<QString> completedLine() const;
    // "Duration: %.3fs" of "elapsed_seconds" (0 when missing), always with a point.
    QString durationLine() const;
    // "arguments" and "result" as capped, indented JSON; a missing one reads null.
    QString inputsText() const;
    QString resultText() const;

    // A row of the list: the tool name (else "Tool call"), the status and the start time (else empty).
    static QString rowToolName(const JSONValue &entry);
    static QString rowStatus(const JSONValue &entry);
    static QString rowStartedAt(const JSONValue &entry);

    friend bool operator==(const TunnelHistoryRecord &, const TunnelHistoryRecord &) = default;
};
