/*
 * Turns a Script record into the values a table row shows. fromRecord() keeps the record and
 * settles the row's id once; the getters read the record again on each call and fall back to a
 * default. hasScriptID() compares the two to tell a backend id from an invented one.
 */
#include "automation/ScriptRow.h"

#include "chat/JSONMembers.h"

#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

ScriptRow ScriptRow::fromRecord(const JSONValue &record)
{
    ScriptRow row;
    row.value = record;
    const auto id = JSONMembers::string(record, QStringLiteral("script_id"));
    row.id = id && !id->isEmpty() ? *id : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return row;
}

bool ScriptRow::hasScriptID() const
{
    const auto id = JSONMembers::string(value, QStringLiteral("script_id"));
    // An invented id fails here because the record then holds no usable "script_id" to match.
    return id && !id->isEmpty() && *id == this->id;
}

QString ScriptRow::name() const
{
    return JSONMembers::string(value, QStringLiteral("name")).value_or(QStringLiteral("Untitled Script"));
}

QString ScriptRow::description() const
{
    const QString text = JSONMembers::string(value, QStringLiteral("description")).value_or(QString());
    return text.isEmpty() ? QStringLiteral("—") : text;
}

QString ScriptRow::runCommand() const
{
    return JSONMembers::string(value, QStringLiteral("run_command")).value_or(defaultRunCommand());
}

qint64 ScriptRow::timeout() const
{
    return JSONMembers::integer(value, QStringLiteral("timeout")).value_or(defaultTimeout);
}

QString ScriptRow::timeoutText() const
{
    return QString::number(timeout()) + QLatin1Char('s');
}

bool ScriptRow::isEnabled() const
{
    return JSONMembers::boolean(value, QStringLiteral("enabled")).value_or(true);
}

int ScriptRow::argumentCount() const
{
    return argumentCount(runCommand());
}

int ScriptRow::argumentCount(const QString &runCommand)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{arg([0-9]+)\\}"));
    // The highest number counts, not how many placeholders there are: "{arg2} {arg5}" gives 5, so
    // that input 5 exists.
    qint64 highest = 0;
    auto matches = placeholder.globalMatch(runCommand);
    while (matches.hasNext()) {
        bool fits = false;
        const qint64 number = matches.next().captured(1).toLongLong(&fits, 10);
        if (fits)
            highest = std::max(highest, number);
    }
    // Capped while still 64 bits wide: {arg5000000000} gives 100 instead of overflowing the int.
    return int(std::min<qint64>(highest, maxArguments));
}
