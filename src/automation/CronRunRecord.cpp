/*
 * Turns the loosely typed JSON of a cron run into the texts, symbol and colour that the run
 * histories and the result sheet show. The string readers share one lookup that gives a string or
 * nothing, and the display texts add their own fallback, so an incomplete record still yields a
 * row. No state is kept, so the functions can be called in any order.
 */
#include "automation/CronRunRecord.h"

#include "automation/CronJobRow.h"
#include "chat/JSONMembers.h"

namespace {
std::optional<QString> member(const JSONValue &run, const char *key)
{
    return JSONMembers::string(run, QString::fromLatin1(key));
}
} // namespace

namespace CronRunRecord {

std::optional<QString> runID(const JSONValue &run)
{
    return member(run, "run_id");
}

QString startedAt(const JSONValue &run)
{
    return member(run, "started_at").value_or(CronStatus::noTime);
}

QString triggerSource(const JSONValue &run)
{
    return member(run, "trigger_source").value_or(QStringLiteral("schedule"));
}

QString stackStatusText(const JSONValue &run)
{
    if (const auto status = member(run, "status"))
        return CronStatus::capitalized(*status);
    return QStringLiteral("Unknown");
}

QString jobStatusText(const JSONValue &run)
{
    return CronStatus::capitalized(member(run, "status").value_or(QStringLiteral("unknown")));
}

QString symbol(const JSONValue &run)
{
    // Case-sensitive on purpose, unlike the colour: "Success" keeps the clock.
    const QString status = member(run, "status").value_or(QString());
    if (status == QStringLiteral("success"))
        return QStringLiteral("checkmark.circle.fill");
    if (status == QStringLiteral("failed"))
        return QStringLiteral("xmark.circle.fill");
    // A missing status, read above as empty text, also ends here.
    return QStringLiteral("clock");
}

QColor color(const JSONValue &run)
{
    return CronStatus::statusColor(member(run, "status").value_or(QString()));
}

QString stackRowName(const JSONValue &run)
{
    if (const auto name = member(run, "job_name"))
        return *name;
    return QStringLiteral("Deleted job \u00b7 ") + member(run, "job_id").value_or(CronStatus::noTime);
}

QString stackDetailLine(const JSONValue &run)
{
    const QString separator = QStringLiteral(" \u00b7 ");
    return startedAt(run) + separator + stackStatusText(run) + separator + triggerSource(run);
}

std::optional<QString> outputText(const JSONValue &payload)
{
    const auto output = member(payload, "output");
    if (!output)
        return std::nullopt;
    return output->isEmpty() ? noOutput : *output;
}

std::optional<QString> errorText(const JSONValue &payload)
{
    const auto error = member(payload, "error");
    // Unlike an empty output, an empty error counts as absent, so a run with "error": "" gets no
    // Error section.
    if (!error || error->isEmpty())
        return std::nullopt;
    return error;
}

QString detailsText(const JSONValue &payload)
{
    return payload.prettyCapped(detailsLimit);
}

} // namespace CronRunRecord
