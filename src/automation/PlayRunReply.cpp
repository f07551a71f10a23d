/*
 * Converts the JSON reply of a play run and the steps of its trace into values ready to show.
 * Small helpers read a member only if it has the expected kind, and the public functions add the
 * fallbacks and the wording. The functions hold no state, so a view can call them again for each
 * new reply or polled step.
 */
#include "automation/PlayRunReply.h"

#include "client/CNumberFormat.h"

namespace PlayRunReply {

namespace {

bool isTrue(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    // Compares the value held, not just its presence, so a stored false is not taken for true.
    return member && member->boolean() == std::optional<bool>(true);
}

std::optional<QString> stringMember(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->string() : std::nullopt;
}

// Two decimals and the unit: 1.5 becomes "1.50s".
QString seconds(double value)
{
    return CNumberFormat::fixed(value, 2) + QLatin1Char('s');
}

} // namespace

Badge badge(const JSONValue &reply)
{
    const bool ok = isTrue(reply, QStringLiteral("ok"));
    // Tested before "ok", so a cancelled run reads "Stopped" even when "ok" is true; only the
    // green flag then still follows "ok".
    if (isTrue(reply, QStringLiteral("cancelled")))
        return {QStringLiteral("Stopped"), QStringLiteral("stop.circle.fill"), ok};
    if (ok)
        return {QStringLiteral("Completed"), QStringLiteral("checkmark.circle.fill"), true};
    return {QStringLiteral("Failed"), QStringLiteral("exclamationmark.circle.fill"), false};
}

std::optional<QString> elapsedText(const JSONValue &reply)
{
    const auto member = reply[QStringLiteral("elapsed_seconds")];
    const auto value = member ? member->number() : std::nullopt;
    if (!value)
        return std::nullopt;
    return seconds(*value);
}

std::optional<QString> stoppedError(const JSONValue &reply)
{
    if (isTrue(reply, QStringLiteral("ok")))
        return std::nullopt;
    return stringMember(reply, QStringLiteral("error"));
}

QString output(const JSONValue &reply)
{
    return stringMember(reply, QStringLiteral("output")).value_or(QString());
}

JSONValue::Array shownTrace(const std::optional<JSONValue> &reply, const JSONValue::Array &liveTrace)
{
    if (reply) {
        const auto trace = (*reply)[QStringLiteral("trace")];
        // A "trace" of another kind, such as null, falls through to the live steps.
        if (trace && trace->type() == JSONValue::Type::Array)
            return *trace->array();
    }
    return liveTrace;
}

StepCard StepCard::of(const JSONValue &step, int position)
{
    StepCard card;
    card.position = QString::asprintf("%02d", position);
    card.title = QStringLiteral("Step");
    // The order is the priority, and the first string wins even if it is empty.
    for (const QString &key : {QStringLiteral("title"), QStringLiteral("tool"), QStringLiteral("kind")}) {
        if (const auto title = stringMember(step, key)) {
            card.title = *title;
            break;
        }
    }
    // A step without a status counts as completed. With "error" and 0.5 seconds the line reads
    // "ERROR · 0.50s".
    const QString status = stringMember(step, QStringLiteral("status")).value_or(QStringLiteral("completed"));
    const auto elapsed = step[QStringLiteral("elapsed_seconds")];
    const auto elapsedValue = elapsed ? elapsed->number() : std::nullopt;
    card.statusLine = status.toUpper() + QStringLiteral(" \u00b7 ")
                      + (elapsedValue ? seconds(*elapsedValue) : QStringLiteral("\u2014"));
    // Tests the status as received, not the upper-cased text, so "Error" is displayed as "ERROR"
    // but not flagged.
    card.statusIsError = status == QLatin1String("error");
    card.error = stringMember(step, QStringLiteral("error"));
    if (const auto value = step[QStringLiteral("output")])
        card.output = value->prettyCapped(capCharacters);
    if (const auto value = step[QStringLiteral("result")])
        card.result = value->prettyCapped(capCharacters);
    return card;
}

QString firstLines(const QString &text, int maxLines)
{
    // Starting at -1 makes the first search begin at 0. For "a\nb\nc" and two lines, `end` becomes
    // 1, then 3, and the result is "a\nb…". If a search finds no newline, the text is short enough
    // and is returned whole.
    qsizetype end = -1;
    for (int line = 0; line < maxLines; ++line) {
        end = text.indexOf(QLatin1Char('\n'), end + 1);
        if (end < 0)
            return text;
    }
    return text.left(end) + QStringLiteral("\u2026");
}

} // namespace PlayRunReply
