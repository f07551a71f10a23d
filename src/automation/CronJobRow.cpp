/*
 * Wraps one raw job record and answers the jobs screen's questions about it, reading the JSON
 * again at each call. from() keeps the element untouched and settles only its identity; the plain
 * accessors then go through two small helpers that turn a missing or mistyped member into a
 * default. The wording methods and keepsPollingQuick() build on those accessors, so a changed
 * default also changes what the table shows and how often the list is polled.
 */
#include "automation/CronJobRow.h"

#include "chat/JSONMembers.h"
#include "client/Graphemes.h"
#include "ui/AppTheme.h"

#include <QRegularExpression>
#include <QUuid>

namespace {
QString stringOr(const JSONValue &value, const char *key, const QString &fallback)
{
    return JSONMembers::string(value, QString::fromLatin1(key)).value_or(fallback);
}

bool isTrue(const JSONValue &value, const char *key)
{
    return JSONMembers::boolean(value, QString::fromLatin1(key)).value_or(false);
}
} // namespace

CronJobRow CronJobRow::from(const JSONValue &value)
{
    CronJobRow row;
    row.value = value;
    if (const auto id = JSONMembers::string(value, QStringLiteral("job_id"))) {
        row.id = *id;
        row.hasJobID = !id->isEmpty();
    } else {
        // A made-up id differs at each load, so a selection on such a row ends with the next list.
        // An empty "job_id" is not replaced: the row keeps the empty id and hasJobID stays false.
        row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    return row;
}

QString CronJobRow::name() const
{
    return stringOr(value, "name", QStringLiteral("Untitled Cron Job"));
}

QString CronJobRow::targetType() const
{
    return stringOr(value, "target_type", QStringLiteral("script"));
}

QString CronJobRow::targetName() const
{
    // An empty "target_name" still counts as present and is returned as it is; the shortened
    // "target_id" serves only when the name is missing or not a string.
    if (const auto name = JSONMembers::string(value, QStringLiteral("target_name")))
        return *name;
    return Graphemes::prefix(stringOr(value, "target_id", QString()), 12);
}

QString CronJobRow::timezone() const
{
    return stringOr(value, "timezone", QStringLiteral("UTC"));
}

QString CronJobRow::lastStatus() const
{
    return stringOr(value, "last_status", QStringLiteral("Never run"));
}

QString CronJobRow::schedule() const
{
    return stringOr(value, "cron_expression", CronStatus::noTime);
}

QString CronJobRow::lastRunAt() const
{
    return stringOr(value, "last_run_at", CronStatus::noTime);
}

QString CronJobRow::nextRun() const
{
    // A given time wins even for a disabled job; the two phrases only fill in for a missing one.
    if (const auto next = JSONMembers::string(value, QStringLiteral("next_run_at")))
        return *next;
    return enabled() ? QStringLiteral("Calculating\u2026") : QStringLiteral("Disabled");
}

bool CronJobRow::eventJob() const
{
    // An empty optional never equals the string, so a record without "trigger_mode" is a timed
    // job.
    return JSONMembers::string(value, QStringLiteral("trigger_mode")) == QStringLiteral("event");
}

QString CronJobRow::listenerStatus() const
{
    // An event job without a listener, or whose listener has no text status, reads as "queued",
    // which keepsPollingQuick() counts as waiting.
    const auto listener = value[QStringLiteral("listener")];
    return listener ? stringOr(*listener, "status", QStringLiteral("queued")) : QStringLiteral("queued");
}

std::optional<QString> CronJobRow::progressLabel() const
{
    return JSONMembers::string(value, QStringLiteral("progress_label"));
}

bool CronJobRow::enabled() const
{
    return isTrue(value, "enabled");
}

bool CronJobRow::isRunning() const
{
    return isTrue(value, "is_running");
}

bool CronJobRow::keepActive() const
{
    return isTrue(value, "keep_active");
}

std::optional<QString> CronJobRow::activeRunID() const
{
    return JSONMembers::string(value, QStringLiteral("active_run_id"));
}

QString CronJobRow::scheduleText() const
{
    if (eventJob())
        return keepActive() ? QStringLiteral("Script event \u00b7 Keep active") : QStringLiteral("Script event \u00b7 Once");
    return schedule();
}

QString CronJobRow::nextRunText() const
{
    return eventJob() ? QStringLiteral("On Script event") : nextRun();
}

QString CronJobRow::lastRunText() const
{
    const QString time = lastRunAt();
    return time == CronStatus::noTime ? QStringLiteral("Not run yet") : time;
}

bool CronJobRow::keepsPollingQuick() const
{
    if (value.type() != JSONValue::Type::Object)
        return false;
    if (enabled() || isRunning())
        return true;
    static const QStringList waiting{QStringLiteral("queued"), QStringLiteral("listening"),
                                     QStringLiteral("running"), QStringLiteral("stopping")};
    // A disabled, idle event job whose listener is "listening" still polls quickly; a disabled,
    // idle timed job does not, whatever its listener says.
    return eventJob() && waiting.contains(listenerStatus());
}

namespace CronStatus {

QColor statusColor(const QString &status)
{
    const QString lowered = status.toLower();
    if (lowered == QStringLiteral("success"))
        return AppTheme::systemGreen();
    if (lowered == QStringLiteral("failed") || lowered == QStringLiteral("error"))
        return AppTheme::systemRed();
    if (lowered == QStringLiteral("running") || lowered == QStringLiteral("scheduled"))
        return AppTheme::systemOrange();
    return AppTheme::systemGray();
}

QString capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Only white space starts a new word: "NEVER run" becomes "Never Run", but "timed_out" becomes
    // "Timed_out".
    bool wordStart = true;
    for (const QChar c : text) {
        if (c.isSpace()) {
            wordStart = true;
            result.append(c);
        } else {
            result.append(wordStart ? c.toUpper() : c.toLower());
            wordStart = false;
        }
    }
    return result;
}

} // namespace CronStatus
