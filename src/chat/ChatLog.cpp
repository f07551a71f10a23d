/*
 * Turns the JSON record of a chat exchange into plain structs, and formats two pieces of them as
 * display text. Decoding runs from the top down: the list decoder hands each element to the log
 * decoder, which in turn calls those for notes, requests, trims, tools, metrics and the flow
 * model. A record lacking one of its required members is refused with an empty optional and left
 * out of its list, while the rest of the log is kept. Other missing members either stay unset or
 * get a default. The labels are worked out from the decoded fields on request, with the locale and
 * time zone given by the caller.
 */
#include "chat/ChatLog.h"

#include "chat/InternetDateTime.h"
#include "chat/JSONMembers.h"

#include <QRegularExpression>

#include <algorithm>

namespace M = JSONMembers;

namespace {

// Each element of an array member through `decode`, in order, the ones that give nothing left out.
template <typename Record, typename Decode>
QList<Record> decodeList(const JSONValue &value, const QString &key, Decode decode)
{
    // A missing member, or one that is not an array, gives an empty list, so callers can't tell it
    // from an empty array. Since refused elements are skipped, an index in the list need not match
    // the index in the JSON.
    QList<Record> list;
    if (const auto elements = M::array(value, key)) {
        for (const JSONValue &element : *elements) {
            if (std::optional<Record> record = decode(element))
                list.append(std::move(*record));
        }
    }
    return list;
}

// The locale's medium date: abbreviated month, day and year in the order of its short date.
QString mediumDate(const QDate &date, const QLocale &locale)
{
    // Only the order of the first d, M and y in the pattern counts; its separators and digit
    // widths are ignored. For example dd/MM/yyyy has the day at 0 and the month at 3 and gives "d
    // MMM yyyy", yyyy-MM-dd gives "yyyy MMM d", and M/d/yy matches neither test and keeps the
    // month first.
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = pattern.indexOf(QLatin1Char('d'));
    const qsizetype month = pattern.indexOf(QLatin1Char('M'));
    const qsizetype year = pattern.indexOf(QLatin1Char('y'));
    QString format = QStringLiteral("MMM d, yyyy");
    if (year >= 0 && month >= 0 && year < month)
        format = QStringLiteral("yyyy MMM d");
    else if (day >= 0 && month >= 0 && day < month)
        format = QStringLiteral("d MMM yyyy");
    return locale.toString(date, format);
}

// The locale's short time, hours and minutes only.
QString shortTime(const QTime &time, const QLocale &locale)
{
    // Takes the separator before the seconds along with them, so HH:mm:ss becomes HH:mm and
    // HH.mm.ss becomes HH.mm. Static, so the expression is built once.
    static const QRegularExpression seconds(QStringLiteral(R"([:.]?s+)"));
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    pattern.remove(seconds);
    // Trimmed because removing the seconds can leave a space at an end of the pattern.
    return locale.toString(time, pattern.trimmed());
}

} // namespace

// ---- model requests and notes -----------------------------------------------

std::optional<ChatLogModelRequest> ChatLogModelRequest::fromJSON(const JSONValue &value)
{
    // The round and the system prompt are required. The tool usage is not: without it the request
    // is still kept and its counters stay unset.
    const auto round = M::integer(value, QStringLiteral("round"));
    const auto systemPrompt = M::string(value, QStringLiteral("system_prompt"));
    if (!round || !systemPrompt)
        return std::nullopt;
    ChatLogModelRequest request;
    request.round = *round;
    request.systemPrompt = *systemPrompt;
    request.readToolUsage(value[QStringLiteral("tool_usage")]);
    return request;
}

// Assigns all eight counters on each call, so a member missing from the JSON ends up unset and is
// not confused with a logged zero.
void ChatLogModelRequest::readToolUsage(const std::optional<JSONValue> &toolUsage)
{
    // Not an object: every member reads as missing.
    const JSONValue usage = toolUsage.value_or(JSONValue());
    toolCallsUsed = M::integer(usage, QStringLiteral("tool_calls_used"));
    toolCallsRemaining = M::integer(usage, QStringLiteral("tool_calls_remaining"));
    maxToolCalls = M::integer(usage, QStringLiteral("max_tool_calls"));
    toolRoundsUsed = M::integer(usage, QStringLiteral("tool_rounds_used"));
    toolRoundsRemaining = M::integer(usage, QStringLiteral("tool_rounds_remaining"));
    maxToolRounds = M::integer(usage, QStringLiteral("max_tool_rounds"));
    contextRemaining = M::integer(usage, QStringLiteral("context_remaining"));
    toolDefinitionTokens = M::integer(usage, QStringLiteral("tool_definition_tokens"));
}

// Builds one line from the best data there is: the structured counters if complete, else the
// paragraph found in the system prompt, with the tool definition estimate in front of either.
// Gives nothing when none of these exist.
std::optional<QString> ChatLogModelRequest::toolUsageSummary(const QLocale &locale) const
{
    const QString separator = QStringLiteral("  \u00B7  ");
    std::optional<QString> definitions;
    if (toolDefinitionTokens)
        definitions = QStringLiteral("tool definitions ~") + locale.toString(*toolDefinitionTokens)
                      + QStringLiteral(" tokens");

    // Tests presence, not value, so counters of zero still show. All six are needed: if a single
    // one is missing, the whole group is passed over and the system prompt is searched instead.
    if (toolCallsUsed && maxToolCalls && toolCallsRemaining && toolRoundsUsed && maxToolRounds
        && toolRoundsRemaining) {
        QStringList pieces;
        // With 3 of 10 calls and 2 of 5 rounds used, the piece appended next reads "calls 3/10, 7
        // left", the separator, then "rounds 2/5, 3 left". The remaining counts are shown as
        // logged, not computed from the other two.
        if (definitions)
            pieces.append(*definitions);
        // The counters are small and shown without grouping.
        pieces.append(QStringLiteral("calls %1/%2, %3 left").arg(*toolCallsUsed).arg(*maxToolCalls).arg(*toolCallsRemaining)
                      + separator
                      + QStringLiteral("rounds %1/%2, %3 left")
                            .arg(*toolRoundsUsed)
                            .arg(*maxToolRounds)
                            .arg(*toolRoundsRemaining));
        // The remaining context appears only beside the full counters; the fallback below doesn't
        // mention it.
        if (contextRemaining)
            pieces.append(QStringLiteral("context ") + locale.toString(*contextRemaining) + QStringLiteral(" left"));
        return pieces.join(separator);
    }

    // Logged without the counters: the budget paragraph of the system prompt, up to its first blank line.
    std::optional<QString> legacy;
    const QString label = QStringLiteral("TOOL USAGE:");
    const qsizetype start = systemPrompt.indexOf(label);
    if (start >= 0) {
        const qsizetype end = systemPrompt.indexOf(QStringLiteral("\n\n"), start);
        // The third form of the length matters here: mid() takes a count, hence the subtraction,
        // and -1 means everything to the end when no blank line follows. The label itself stays in
        // the text.
        legacy = systemPrompt.mid(start, end < 0 ? -1 : end - start).trimmed();
    }
    if (definitions)
        return legacy ? *definitions + separator + *legacy : *definitions;
    return legacy;
}

// Refuses a note without a round or text. One without a kind is taken as model output.
std::optional<ChatLogModelNote> ChatLogModelNote::fromJSON(const JSONValue &value)
{
    const auto round = M::integer(value, QStringLiteral("round"));
    const auto text = M::string(value, QStringLiteral("text"));
    if (!round || !text)
        return std::nullopt;
    ChatLogModelNote note;
    note.round = *round;
    note.text = *text;
    note.toolNames = M::strings(value, QStringLiteral("tool_names"));
    note.kind = M::string(value, QStringLiteral("kind")).value_or(QStringLiteral("model_output"));
    return note;
}

// ---- trims ----------------------------------------------------------------------------

ChatLogToolTrimPart ChatLogToolTrimPart::fromJSON(const JSONValue &value)
{
    // Never refuses: any element gives a part, with defaults for what it lacks. The estimates and
    // limits stay optional so that a missing figure can be told from zero, whereas the part number
    // and count fall back to 0.
    ChatLogToolTrimPart part;
    part.partNumber = M::integer(value, QStringLiteral("part_no")).value_or(0);
    part.partCount = M::integer(value, QStringLiteral("part_count")).value_or(0);
    part.toolName = M::string(value, QStringLiteral("tool_name")).value_or(QString());
    part.toolCallId = M::string(value, QStringLiteral("tool_call_id")).value_or(QString());
    part.sourceTokensEstimate = M::integer(value, QStringLiteral("source_tokens_estimate"));
    part.sourceChars = M::integer(value, QStringLiteral("source_chars"));
    part.targetTokens = M::integer(value, QStringLiteral("target_tokens"));
    part.outputCapTokens = M::integer(value, QStringLiteral("output_cap_tokens"));
    part.outputTokensEstimate = M::integer(value, QStringLiteral("output_tokens_estimate"));
    part.status = M::string(value, QStringLiteral("status")).value_or(QStringLiteral("unknown"));
    part.modelCalled = M::boolean(value, QStringLiteral("model_called")).value_or(false);
    part.systemPrompt = M::string(value, QStringLiteral("system_prompt")).value_or(QString());
    part.userPrompt = M::string(value, QStringLiteral("user_prompt")).value_or(QString());
    part.modelOutput = M::string(value, QStringLiteral("model_output")).value_or(QString());
    part.summary = M::string(value, QStringLiteral("summary")).value_or(QString());
    part.error = M::string(value, QStringLiteral("error"));
    return part;
}

// Reads two layouts of the round members, told apart by whether before_round is present. Only the
// round is required.
std::optional<ChatLogToolTrim> ChatLogToolTrim::fromJSON(const JSONValue &value)
{
    const auto round = M::integer(value, QStringLiteral("round"));
    if (!round)
        return std::nullopt;
    ChatLogToolTrim trim;
    // With both members, round and before_round are taken as they are. With round alone, that
    // number is the round the trim came before, and the trim's own round is the one preceding it,
    // but at least 1: a lone 4 gives round 3 before 4, and a lone 1 gives round 1 before 1.
    if (const auto before = M::integer(value, QStringLiteral("before_round"))) {
        trim.round = *round;
        trim.beforeRound = *before;
    } else {
        trim.beforeRound = *round;
        trim.round = std::max<qint64>(*round - 1, 1);
    }
    trim.trimmerModel = M::string(value, QStringLiteral("trimmer_model")).value_or(QString());
    trim.status = M::string(value, QStringLiteral("status")).value_or(QStringLiteral("unknown"));
    trim.threshold = M::number(value, QStringLiteral("threshold"));
    trim.sourceTokensEstimate = M::integer(value, QStringLiteral("source_tokens_estimate"));
    trim.contextRemainingTokens = M::integer(value, QStringLiteral("context_remaining_tokens"));
    trim.trimLimitTokens = M::integer(value, QStringLiteral("trim_limit_tokens"));
    trim.trimmerContextTokens = M::integer(value, QStringLiteral("trimmer_context_tokens"));
    if (const auto parts = M::array(value, QStringLiteral("parts"))) {
        // No element is left out, so the parts match the JSON array one for one.
        for (const JSONValue &element : *parts)
            trim.parts.append(ChatLogToolTrimPart::fromJSON(element));
    }
    trim.combinedSummary = M::string(value, QStringLiteral("combined_summary"));
    trim.summaryTokensEstimate = M::integer(value, QStringLiteral("summary_tokens_estimate"));
    trim.message = M::string(value, QStringLiteral("message"));
    return trim;
}

// ---- flow model ------------------------------------------------------------------------

std::optional<ChatLogFlowModel> ChatLogFlowModel::fromJSON(const std::optional<JSONValue> &value)
{
    // Both an absent value and one without a model name give nothing, so a log without a flow
    // model needs no check by the caller.
    if (!value)
        return std::nullopt;
    const auto model = M::string(*value, QStringLiteral("model"));
    if (!model)
        return std::nullopt;
    ChatLogFlowModel flow;
    flow.model = *model;
    // When the flag is missing, it is derived from the name: a non-empty model counts as enabled,
    // an empty one as disabled.
    flow.enabled = M::boolean(*value, QStringLiteral("enabled")).value_or(!model->isEmpty());
    flow.status = M::string(*value, QStringLiteral("status")).value_or(QStringLiteral("unknown"));
    flow.action = M::string(*value, QStringLiteral("action"));
    flow.reason = M::string(*value, QStringLiteral("reason"));
    flow.flowId = M::string(*value, QStringLiteral("flow_id"));
    flow.flowName = M::string(*value, QStringLiteral("flow_name"));
    flow.error = M::string(*value, QStringLiteral("error"));
    return flow;
}

// ---- the log -------------------------------------------------------------------------------

std::optional<ChatLog> ChatLog::fromJSON(const JSONValue &value)
{
    // These three members are required; without any one of them the whole log is refused. The
    // start time is kept as text and not parsed here, so an unreadable date doesn't lose the log.
    const auto id = M::string(value, QStringLiteral("id"));
    const auto startedAt = M::string(value, QStringLiteral("started_at"));
    const auto prompt = M::string(value, QStringLiteral("prompt"));
    if (!id || !startedAt || !prompt)
        return std::nullopt;
    ChatLog log;
    log.id = *id;
    log.requestId = M::string(value, QStringLiteral("request_id"));
    log.startedAt = *startedAt;
    log.completedAt = M::string(value, QStringLiteral("completed_at"));
    log.prompt = *prompt;
    // A log without a status counts as completed, unlike trims and flow models, whose missing
    // status reads "unknown".
    log.status = M::string(value, QStringLiteral("status")).value_or(QStringLiteral("completed"));
    log.modelNotes = decodeList<ChatLogModelNote>(value, QStringLiteral("model_notes"), &ChatLogModelNote::fromJSON);
    log.modelRequests =
        decodeList<ChatLogModelRequest>(value, QStringLiteral("model_requests"), &ChatLogModelRequest::fromJSON);
    log.toolTrims = decodeList<ChatLogToolTrim>(value, QStringLiteral("tool_trims"), &ChatLogToolTrim::fromJSON);
    log.tools = decodeList<ChatLogTool>(value, QStringLiteral("tool_calls"), &ChatLogTool::fromJSON);
    log.finalAnswer = M::string(value, QStringLiteral("final_answer")).value_or(QString());
    // Kept as raw JSON, undecoded.
    log.episodicContext = value[QStringLiteral("episodic_context")];
    log.metrics = MessageMetrics::fromJSON(value[QStringLiteral("metrics")]);
    log.flowModel = ChatLogFlowModel::fromJSON(value[QStringLiteral("flow_model")]);
    return log;
}

// An absent value or one that is not an array gives an empty list, and logs that can't be decoded
// are skipped while the others keep their order.
QList<ChatLog> ChatLog::listFromJSON(const std::optional<JSONValue> &value)
{
    QList<ChatLog> logs;
    const auto array = value ? value->array() : std::nullopt;
    if (!array)
        return logs;
    for (const JSONValue &element : *array) {
        if (auto log = fromJSON(element))
            logs.append(std::move(*log));
    }
    return logs;
}

QString ChatLog::dateLabel(const QLocale &locale, const QTimeZone &zone) const
{
    const auto instant = parseInternetDateTime(startedAt);
    // Text that can't be parsed is shown as it was logged, so the label still says something.
    if (!instant)
        return startedAt;
    // Converted before the date and time are taken apart, because the zone can change the day:
    // 23:30 UTC on 1 March is 01:30 on 2 March in a zone two hours ahead.
    const QDateTime local = instant->toTimeZone(zone);
    return mediumDate(local.date(), locale) + QStringLiteral(", ") + shortTime(local.time(), locale);
}
