/*
 * Turns the fields of a chat log into the words, figures and choices a run inspector shows. The
 * functions keep no state between calls: each works from its arguments, so the same log gives the
 * same texts however often it is drawn. Text that has nothing to show comes back as none or as an
 * empty string, while a few functions give a fixed sentence or a dash in its place. The selection
 * functions work together: one picks the id to hold, another turns that id into a position in the
 * list.
 */
#include "insight/RunLogText.h"

#include "client/CNumberFormat.h"

#include <algorithm>
#include <cmath>

namespace RunLogText {

namespace {

// Treats absent and empty text alike. A true result also means the optional holds a value, so
// callers dereference it straight after the test.
bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

} // namespace

StatusInfo statusInfo(const QString &status)
{
    if (status == QLatin1String("completed"))
        return {QStringLiteral("checkmark.circle.fill"), StatusInfo::Tint::green, QStringLiteral("Completed")};
    if (status == QLatin1String("error"))
        return {QStringLiteral("xmark.circle.fill"), StatusInfo::Tint::red, QStringLiteral("Error")};
    if (status == QLatin1String("stopped"))
        return {QStringLiteral("stop.circle.fill"), StatusInfo::Tint::orange, QStringLiteral("Stopped")};
    return {QStringLiteral("circle.dotted"), StatusInfo::Tint::secondary, QStringLiteral("Running")};
}

QString runCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" runs");
}

// Works on a copy because replace() changes the string in place. Only line feeds are replaced:
// "a\nb" becomes "a ↵ b", and two in a row give two marks.
QString rowPromptText(const QString &prompt)
{
    QString text = prompt;
    return text.replace(QLatin1Char('\n'), QStringLiteral(" \u21B5 "));
}

QString rowToolText(qsizetype toolCount)
{
    if (toolCount <= 0)
        return {};
    return QStringLiteral("\u2022 ") + QString::number(toolCount)
           + (toolCount == 1 ? QStringLiteral(" tool") : QStringLiteral(" tools"));
}

qsizetype selectedIndex(const QList<ChatLog> &logs, const std::optional<QString> &selectedId)
{
    if (selectedId) {
        for (qsizetype i = 0; i < logs.size(); ++i) {
            if (logs.at(i).id == *selectedId)
                return i;
        }
    }
    // Reached both when no id is set and when the set id matches no log. For an empty list this is
    // 0 - 1 = -1, so the result has to be checked before it is used as an index.
    return logs.size() - 1;
}

// Has no fallback to the last log, unlike selectedIndex. With an id that matches no log,
// selectedIndex still gives the last run while no row counts as selected.
bool isRowSelected(const QString &rowId, const std::optional<QString> &selectedId)
{
    return selectedId && *selectedId == rowId;
}

std::optional<QString> lastLogId(const QList<ChatLog> &logs)
{
    if (logs.isEmpty())
        return std::nullopt;
    return logs.last().id;
}

// A set id is kept without checking that a log carries it; selectedIndex deals with an id that is
// not in the list.
std::optional<QString> selectionOnAppear(const std::optional<QString> &selectedId, const QList<ChatLog> &logs)
{
    return selectedId ? selectedId : lastLogId(logs);
}

std::optional<QString> selectionOnLastChange(const std::optional<QString> &selectedId,
                                             const std::optional<QString> &previousLastId,
                                             const std::optional<QString> &newLastId, bool sameRun)
{
    if (!selectedId)
        return newLastId;
    // With "a" selected and the last id going from "a" to "b", the result is "b" for the same run
    // and "a" otherwise. A selected "x" stays in both cases. The test of newLastId keeps the
    // selection from being cleared when there is no new last id.
    if (sameRun && previousLastId && selectedId == previousLastId && newLastId)
        return newLastId;
    return selectedId;
}

QString metricsText(double elapsedSeconds, qint64 totalTokens)
{
    return CNumberFormat::fixed(elapsedSeconds, 1) + QStringLiteral("s \u00B7 ") + QString::number(totalTokens)
           + QStringLiteral(" tokens");
}

std::optional<QString> requestText(const std::optional<QString> &requestId)
{
    if (!nonEmpty(requestId))
        return std::nullopt;
    return QStringLiteral("Request: ") + *requestId;
}

std::optional<QString> flowModelHeaderText(const std::optional<ChatLogFlowModel> &flowModel)
{
    if (!flowModel || flowModel->model.isEmpty())
        return std::nullopt;
    return QStringLiteral("Flow Model: ") + flowModel->model;
}

// Walks the text once, with wordStart telling whether the next character opens a word. Only white
// space sets it again, so "re-run NOW" becomes "Re-run Now". White space is copied as it is, so
// spacing and line breaks survive.
QString capitalized(const QString &text)
{
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            result.append(c);
            wordStart = true;
            continue;
        }
        // A surrogate pair changes case as one character.
        QString character(c);
        // The bounds test comes first so that a high surrogate at the very end is taken alone. The
        // ++i consumes the low half, which the loop would otherwise handle a second time.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            character.append(text.at(++i));
        result.append(wordStart ? character.toUpper() : character.toLower());
        wordStart = false;
    }
    return result;
}

bool hasEpisodicContext(const std::optional<JSONValue> &context)
{
    return context.has_value();
}

QString episodicContextText(const std::optional<JSONValue> &context)
{
    // Only absence gives the sentence, the same condition hasEpisodicContext tests, so the two
    // agree.
    if (!context)
        return QStringLiteral("Final episodic context is not available until the assistant finishes the request.");
    return context->prettyCapped(episodicContextLimit);
}

QString flowModelName(const ChatLogFlowModel &flow)
{
    return flow.model.isEmpty() ? QStringLiteral("Not configured") : flow.model;
}

QList<QString> flowModelLines(const ChatLogFlowModel &flow)
{
    QList<QString> lines;
    if (nonEmpty(flow.action))
        lines.append(QStringLiteral("Action: ") + *flow.action);
    if (nonEmpty(flow.flowName))
        lines.append(QStringLiteral("Flow: ") + *flow.flowName);
    if (nonEmpty(flow.reason))
        lines.append(QStringLiteral("Reason: ") + *flow.reason);
    return lines;
}

std::optional<QString> flowModelError(const ChatLogFlowModel &flow)
{
    if (!nonEmpty(flow.error))
        return std::nullopt;
    return QStringLiteral("Error: ") + *flow.error;
}

QString usageText(const std::optional<qint64> &used, const std::optional<qint64> &max,
                  const std::optional<qint64> &remaining)
{
    // Presence is what counts, not the value: 0, 12 and 12 give "0 / 12 used · 12 remaining". The
    // remaining figure is shown as given and not computed from the other two.
    if (!used || !max || !remaining)
        return QStringLiteral("\u2014");
    return QString::number(*used) + QStringLiteral(" / ") + QString::number(*max) + QStringLiteral(" used \u00B7 ")
           + QString::number(*remaining) + QStringLiteral(" remaining");
}

// "TOOL USAGE:\nfour calls\n\nRules" gives "four calls". The end is searched from just behind the
// marker, so a blank line directly there gives an empty text, not none. Only two adjacent line
// feeds end the block; without them, the length -1 makes mid() take the rest.
std::optional<QString> usageBlock(const QString &systemPrompt)
{
    const QString marker = QStringLiteral("TOOL USAGE:");
    const qsizetype start = systemPrompt.indexOf(marker);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + marker.size();
    const qsizetype end = systemPrompt.indexOf(QStringLiteral("\n\n"), from);
    return systemPrompt.mid(from, end < 0 ? -1 : end - from).trimmed();
}

ToolUsage toolUsage(const ChatLogModelRequest &lastRequest)
{
    ToolUsage usage;
    const bool counters = lastRequest.toolCallsUsed || lastRequest.toolRoundsUsed;
    usage.block = usageBlock(lastRequest.systemPrompt);
    // The block counts by presence, so even an empty one turns the counter view on.
    usage.counterView = counters || lastRequest.toolDefinitionTokens || usage.block;
    if (!usage.counterView)
        usage.block.reset();
    // Both texts are set as soon as either used count is there. If only the calls are known, the
    // rounds cell reads "—".
    if (counters) {
        usage.callsText =
            usageText(lastRequest.toolCallsUsed, lastRequest.maxToolCalls, lastRequest.toolCallsRemaining);
        usage.roundsText =
            usageText(lastRequest.toolRoundsUsed, lastRequest.maxToolRounds, lastRequest.toolRoundsRemaining);
    }
    return usage;
}

// Underscores go first because capitalized splits words at white space only: "local_fallback"
// becomes "Local Fallback", where the reverse order would give "Local fallback".
QString statusWord(const QString &status)
{
    QString text = status;
    return capitalized(text.replace(QLatin1Char('_'), QLatin1Char(' ')));
}

// Needs the stored status, not the result of statusWord, whose capital letters would keep
// "fallback" from matching.
bool isWarningStatus(const QString &status)
{
    return status.contains(QLatin1String("fallback")) || status.contains(QLatin1String("cleared"));
}

QString thresholdText(double threshold)
{
    return CNumberFormat::percent(threshold);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. trimFigures picks titles by position, so a change of order here must be made there too.
const QStringList &trimFigureTitles()
{
    static const QStringList titles{QStringLiteral("Source"), QStringLiteral("Chat room"), QStringLiteral("Target"),
                                    QStringLiteral("Trimmer window"), QStringLiteral("Threshold")};
    return titles;
}

QList<Figure> trimFigures(const ChatLogToolTrim &trim)
{
    auto tokens = [](qint64 n) { return QStringLiteral("~") + QString::number(n) + QStringLiteral(" tokens"); };
    const QStringList &titles = trimFigureTitles();
    QList<Figure> figures;
    if (trim.sourceTokensEstimate)
        figures.append({titles.at(0), tokens(*trim.sourceTokensEstimate)});
    if (trim.contextRemainingTokens)
        figures.append({titles.at(1), tokens(*trim.contextRemainingTokens)});
    if (trim.trimLimitTokens)
        figures.append({titles.at(2), tokens(*trim.trimLimitTokens)});
    // Written as a bare number, without the "~" and "tokens" of the three figures before it.
    if (trim.trimmerContextTokens)
        figures.append({titles.at(3), QString::number(*trim.trimmerContextTokens)});
    if (trim.threshold)
        figures.append({titles.at(4), thresholdText(*trim.threshold)});
    return figures;
}

QString trimTitle(const ChatLogToolTrim &trim)
{
    return QStringLiteral("Round ") + QString::number(trim.round) + QStringLiteral(" results");
}

std::optional<QString> trimBeforeText(const ChatLogToolTrim &trim)
{
    if (!trim.beforeRound)
        return std::nullopt;
    return QStringLiteral("Checked before Round ") + QString::number(*trim.beforeRound);
}

std::optional<QString> trimModelText(const ChatLogToolTrim &trim)
{
    if (trim.trimmerModel.isEmpty())
        return std::nullopt;
    return QStringLiteral("Trimmer Model: ") + trim.trimmerModel;
}

QString partLabel(const ChatLogToolTrimPart &part)
{
    // A count of 0 for part 1 reads "Part 1 / 1" instead of "Part 1 / 0". A part number above the
    // count is not adjusted.
    return QStringLiteral("Part ") + QString::number(part.partNumber) + QStringLiteral(" / ")
           + QString::number(std::max<qint64>(part.partCount, 1));
}

QString partInput(const ChatLogToolTrimPart &part)
{
    // Decided by the prompts alone, without looking at modelCalled. If just one prompt is empty,
    // both headings still appear, with nothing under the empty one.
    if (part.systemPrompt.isEmpty() && part.userPrompt.isEmpty())
        return QStringLiteral("Trimmer Model was not called for this part; a local fallback was used.");
    return QStringLiteral("SYSTEM PROMPT\n") + part.systemPrompt + QStringLiteral("\n\nUSER PROMPT\n")
           + part.userPrompt;
}

QString partOutput(const ChatLogToolTrimPart &part)
{
    // The model's own output comes first, but only if the model was called. A call that returned
    // nothing falls through to the summary, and the sentence is left for a part with neither.
    if (part.modelCalled && !part.modelOutput.isEmpty())
        return part.modelOutput;
    if (!part.summary.isEmpty())
        return part.summary;
    return QStringLiteral("No output was produced for this part.");
}

QString noteKindBadge(const QString &kind)
{
    return kind == QLatin1String("tool_selection") ? QStringLiteral("TOOL DECISION") : QStringLiteral("MODEL OUTPUT");
}

std::optional<QString> noteCapsule(const QList<ChatLogModelRequest> &requests, qint64 round)
{
    const auto first = std::find_if(requests.cbegin(), requests.cend(),
                                    [round](const ChatLogModelRequest &request) { return request.round == round; });
    if (first == requests.cend())
        return std::nullopt;
    // Only the earliest request of the round is asked; a later one with the same round is not
    // tried even if this one has no summary.
    return first->toolUsageSummary();
}

ToolState toolState(const ChatLogTool &tool)
{
    // Has to come before the lookup below, which dereferences the result.
    if (!tool.result)
        return ToolState::running;
    // Any "error" member, null included, marks a failed call.
    return (*tool.result)[QStringLiteral("error")].has_value() ? ToolState::failed : ToolState::succeeded;
}

} // namespace RunLogText
