#pragma once

#include "client/JSONValue.h"

#include <QColor>
#include <QString>
#include <QUuid>

#include <optional>

// The item that opens a run's result sheet: the result of Run Now, or a run
// chosen in either history. A fresh id for every sheet.
struct CronRunSheet
{
    QUuid id = QUuid::createUuid();
    QString title;
    JSONValue payload;
};

// The item that opens one job's run history sheet.
struct CronHistoryRequest
{
    QUuid id = QUuid::createUuid();
    QString jobID;
    QString jobName;
};

// Reading one cron run record (any JSON kind; a member that is missing or of
// another kind takes its default) for the history rows and the result sheet.
namespace CronRunRecord {

inline constexpr int detailsLimit = 80000;
inline const QString noOutput = QStringLiteral("No output recorded.");

std::optional<QString> runID(const JSONValue &run);
// "started_at", or "—".
QString startedAt(const JSONValue &run);
// "trigger_source", or "schedule".
QString triggerSource(const JSONValue &run);
// The status as the stack pane shows it: capitalised, "Unknown" when missing.
QString stackStatusText(const JSONValue &run);
// The status as a job's history shows it: "unknown" when missing, capitalised.
QString jobStatusText(const JSONValue &run);
// The job history's symbol: exactly "success" and "failed" have their own.
QString symbol(const JSONValue &run);
// statusColor() of the status (of the empty text when there is none).
QColor color(const JSONValue &run);
// "job_name", else "Deleted job · " and "job_id" (or "—").
QString stackRowName(const JSONValue &run);
// The stack pane's second line: started, status and trigger, joined by " · ".
QString stackDetailLine(const JSONValue &run);

// The result sheet: the Output section's text when "output" is a string
// ("No output recorded." for an empty one); the Error section's text for a
// non-empty "error"; the whole record, indented and capped.
std::optional<QString> outputText(const JSONValue &payload);
std::optional<QString> errorText(const JSONValue &payload);
QString detailsText(const JSONValue &payload);

} // namespace CronRunRecord
