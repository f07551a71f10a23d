#pragma once

#include "client/JSONValue.h"

#include <QColor>
#include <QString>

#include <optional>

// The jobs screen's read-only view of one cron job record. `value` is the
// element of the reply's "jobs" array as received (of any JSON kind); each
// accessor falls back to its default when `value` is not an object, the
// member is missing or it has another JSON kind (numbers never become text).
struct CronJobRow
{
    JSONValue value;
    // The element's "job_id" when that is a string, else a fresh id made here.
    QString id;
    // True only for a non-empty string "job_id": only such rows are edited or
    // acted on, so nothing is ever sent with an id made up on this side.
    bool hasJobID = false;

    static CronJobRow from(const JSONValue &value);

    QString name() const;
    QString targetType() const;
    QString targetName() const;
    QString timezone() const;
    QString lastStatus() const;
    QString schedule() const;
    QString lastRunAt() const;
    QString nextRun() const;
    bool eventJob() const;
    QString listenerStatus() const;
    std::optional<QString> progressLabel() const;
    bool enabled() const;
    bool isRunning() const;
    bool keepActive() const;
    std::optional<QString> activeRunID() const;

    // The Cron Schedule column: the event wording for an event job, else the expression.
    QString scheduleText() const;
    // The Next Run column.
    QString nextRunText() const;
    // The time under the last result.
    QString lastRunText() const;
    // Whether this row keeps the list on the quick polling rhythm.
    bool keepsPollingQuick() const;
};

namespace CronStatus {
inline const QString noTime = QStringLiteral("\u2014");

// green for "success", red for "failed" and "error", orange for "running"
// and "scheduled", gray otherwise; the status is lower-cased first.
QColor statusColor(const QString &status);
// Each whitespace-separated word with its first letter upper case and the rest lower case.
QString capitalized(const QString &text);
} // namespace CronStatus
