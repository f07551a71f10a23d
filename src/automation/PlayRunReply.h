#pragma once

#include "client/JSONValue.h"

#include <QString>

#include <optional>

// How the Plays screen reads a run's final reply and its steps. A member of
// another JSON kind than the one expected counts as missing: the number 1 is
// not true.
namespace PlayRunReply {

struct Badge
{
    QString text; // "Stopped", "Completed" or "Failed"
    QString icon;
    bool green = false; // only when "ok" is true; a stop is usually orange
};
Badge badge(const JSONValue &reply);
// "elapsed_seconds" as "%.2fs"; none when it is not a number.
std::optional<QString> elapsedText(const JSONValue &reply);
// The "Program stopped" error: "error" when it is a string and "ok" is not true.
std::optional<QString> stoppedError(const JSONValue &reply);
// "output" when it is a non-empty string, else empty.
QString output(const JSONValue &reply);
// What the Trace tab lists: the reply's "trace" array when it has one (even
// empty), else the steps polled while the run went on; never both.
JSONValue::Array shownTrace(const std::optional<JSONValue> &reply, const JSONValue::Array &liveTrace);

// One step card.
struct StepCard
{
    static constexpr int capCharacters = 3000;
    static constexpr int maxLines = 10;

    QString position; // "01", "02", … (three digits from 100)
    QString title;    // "title", "tool" or "kind", the first that is a string; else "Step"
    QString statusLine; // status upper-cased, " · ", elapsed or "—"
    bool statusIsError = false; // exactly "error"
    std::optional<QString> error;
    std::optional<QString> output; // pretty JSON, capped
    std::optional<QString> result;

    static StepCard of(const JSONValue &step, int position);
};

// At most `maxLines` lines of `text`; a cut one ends its last line with "…".
QString firstLines(const QString &text, int maxLines);

} // namespace PlayRunReply
