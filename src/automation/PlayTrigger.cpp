#include "automation/PlayTrigger.h"

#include "client/JSONEscaping.h"

#include <QRegularExpression>

namespace PlayTrigger {

namespace {

// Anchored to the start of the whole text (no multi-line option), so only a
// line at the very top is taken; `\s` may run across line breaks, and the
// greedy run up to ")" takes the last closing parenthesis of the line.
const QRegularExpression &leadingTrigger()
{
    static const QRegularExpression expression(
        QStringLiteral("^trigger\\s*=\\s*listen\\([^\\r\\n]*\\)[ \\t]*(?:\\r?\\n|\\z)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

} // namespace

QString line(const QString &scriptID)
{
    const QByteArray literal = escapeJSONForwardSlashes(JSONValue(scriptID).compact());
    return QStringLiteral("trigger = listen(") + QString::fromUtf8(literal) + QStringLiteral(")\n");
}

std::optional<QString> insertListener(const QString &source, const JSONValue &record)
{
    if (record.type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> member = record[QStringLiteral("script_id")];
    const std::optional<QString> id = member ? member->string() : std::nullopt;
    if (!id)
        return std::nullopt;
    const QRegularExpressionMatch match = leadingTrigger().match(source);
    const QString rest = match.hasMatch() ? source.mid(match.capturedLength()) : source;
    return line(*id) + rest;
}

} // namespace PlayTrigger
