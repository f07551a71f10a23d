/*
 * Turns the JSON of one tunnel call into the texts that the inspector and the list rows show.
 * Strings are read through text and large values through rendered, so a missing member ends in a
 * fallback text, an empty string or no line at all.
 */
#include "integrations/TunnelHistoryRecord.h"

#include "client/CNumberFormat.h"

namespace {

std::optional<QString> text(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->string() : std::nullopt;
}

QString rendered(const JSONValue &value, const QString &key)
{
    return value[key].value_or(JSONValue()).prettyCapped(TunnelHistoryRecord::displayLimit);
}

} // namespace

QString TunnelHistoryRecord::title() const
{
    return text(value, QStringLiteral("tool_name")).value_or(QStringLiteral("Tunnel action"));
}

QString TunnelHistoryRecord::statusLine() const
{
    return text(value, QStringLiteral("status")).value_or(QString()) + QStringLiteral(" \u00b7 ")
           + text(value, QStringLiteral("started_at")).value_or(QString());
}

std::optional<QString> TunnelHistoryRecord::completedLine() const
{
    const auto completed = text(value, QStringLiteral("completed_at"));
    if (!completed)
        return std::nullopt;
    return QStringLiteral("Completed: ") + *completed;
}

QString TunnelHistoryRecord::durationLine() const
{
    // 1.5 reads "Duration: 1.500s"; a member that is not a number counts as 0 and reads "Duration:
    // 0.000s".
    const auto member = value[QStringLiteral("elapsed_seconds")];
    const double seconds = member ? member->number().value_or(0) : 0;
    return QStringLiteral("Duration: ") + CNumberFormat::fixed(seconds, 3) + QLatin1Char('s');
}

// Inputs and result each get the full display limit, so long arguments take no room from the
// result.
QString TunnelHistoryRecord::inputsText() const
{
    return rendered(value, QStringLiteral("arguments"));
}

QString TunnelHistoryRecord::resultText() const
{
    return rendered(value, QStringLiteral("result"));
}

QString TunnelHistoryRecord::rowToolName(const JSONValue &entry)
{
    return text(entry, QStringLiteral("tool_name")).value_or(QStringLiteral("Tool call"));
}

QString TunnelHistoryRecord::rowStatus(const JSONValue &entry)
{
    return text(entry, QStringLiteral("status")).value_or(QString());
}

QString TunnelHistoryRecord::rowStartedAt(const JSONValue &entry)
{
    return text(entry, QStringLiteral("started_at")).value_or(QString());
}
