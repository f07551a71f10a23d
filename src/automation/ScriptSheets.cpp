#include "automation/ScriptSheets.h"

#include "chat/JSONMembers.h"

#include <QStringList>

namespace {

bool isTrue(const JSONValue &value, const char *key)
{
    // A missing member gives an empty optional, which does not equal true and so counts as false.
    return JSONMembers::boolean(value, QString::fromLatin1(key)) == std::optional<bool>(true);
}

} // namespace

QString ScriptRunSheet::statusText() const
{
    const QString failed = QStringLiteral("Failed \u2014 exit code ");
    if (!result.object())
        return failed + QStringLiteral("unknown");
    // Asked before "ok" and the exit code, so a stopped run is not reported as a failure with a
    // code.
    if (isTrue(result, "cancelled"))
        return QStringLiteral("Stopped");
    if (isTrue(result, "timed_out"))
        return QStringLiteral("Timed out");
    if (isTrue(result, "ok"))
        return QStringLiteral("Completed successfully");
    const auto code = JSONMembers::integer(result, QStringLiteral("return_code"));
    // A "return_code" of 2 gives "Failed — exit code 2".
    return failed + (code ? QString::number(*code) : QStringLiteral("unknown"));
}

bool ScriptRunSheet::succeeded() const
{
    return isTrue(result, "ok");
}

QString ScriptRunSheet::statusSymbol() const
{
    return succeeded() ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle");
}

QString ScriptRunSheet::commandLine() const
{
    // Joined without quoting: the elements "python3" and "a b" read "python3 a b". The text is for
    // display.
    return JSONMembers::strings(result, QStringLiteral("command")).join(QLatin1Char(' '));
}

QString ScriptRunSheet::outputText() const
{
    const QString text = JSONMembers::string(result, QStringLiteral("stdout")).value_or(QString());
    return text.isEmpty() ? QStringLiteral("(no output)") : text;
}

std::optional<QString> ScriptRunSheet::errorText() const
{
    const auto text = JSONMembers::string(result, QStringLiteral("stderr"));
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}
