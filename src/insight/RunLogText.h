#pragma once

#include "chat/ChatLog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the run-log inspector shows of a run, as plain functions: the run
// list's texts, the selection rules, the header figures and the detail
// sections' words. No widgets; every text is given exactly as shown.
namespace RunLogText {

// ---- status -------------------------------------------------------------------------

// How a run's status reads: "completed", "error" and "stopped" (compared
// exactly) have their own symbol, colour and word; anything else, the empty
// text and "Completed" included, is a running run.
struct StatusInfo
{
    enum class Tint { green, red, orange, secondary };
    QString symbol;
    Tint tint = Tint::secondary;
    QString word;
};
StatusInfo statusInfo(const QString &status);

// ---- the run list ---------------------------------------------------------------------

// "N runs", plain digits; no singular.
QString runCountText(qsizetype count);
// The prompt on one logical line: each line feed shown as " ↵ ".
QString rowPromptText(const QString &prompt);
// "• 1 tool", "• 3 tools"; empty without tool calls.
QString rowToolText(qsizetype toolCount);

// ---- selection ------------------------------------------------------------------------

// Position of the run the detail pane shows: the first log with the selected
// id, else the last log; -1 when there are no logs.
qsizetype selectedIndex(const QList<ChatLog> &logs, const std::optional<QString> &selectedId);
// Whether a row is drawn selected: only its own id, set, matches.
bool isRowSelected(const QString &rowId, const std::optional<QString> &selectedId);
// The id of the last log, none without logs.
std::optional<QString> lastLogId(const QList<ChatLog> &logs);
// The automatic selection when the screen comes into view: with no id set,
// the last log's (none without logs); an id that is set stays.
std::optional<QString> selectionOnAppear(const std::optional<QString> &selectedId, const QList<ChatLog> &logs);
// The automatic selection when the last log's id changed from
// `previousLastId` to `newLastId`: the new id is taken while no id is set.
// When the change is the same run taking on another id (`sameRun`: the
// chat and the number of runs are unchanged, as when the backend's first
// report of a running turn renames the chat model's own record), a selection
// of that run follows it; any other set id stays.
std::optional<QString> selectionOnLastChange(const std::optional<QString> &selectedId,
                                             const std::optional<QString> &previousLastId,
                                             const std::optional<QString> &newLastId, bool sameRun);

// ---- the run header -------------------------------------------------------------------

// "%.1fs · %d tokens" in the C locale: 12.34 and 4567 give "12.3s · 4567 tokens".
QString metricsText(double elapsedSeconds, qint64 totalTokens);
// "Request: <id>" for a present, non-empty id.
std::optional<QString> requestText(const std::optional<QString> &requestId);
// "Flow Model: <model>" for a present record with a non-empty model.
std::optional<QString> flowModelHeaderText(const std::optional<ChatLogFlowModel> &flowModel);

// ---- the detail sections --------------------------------------------------------------

constexpr int episodicContextLimit = 20000;
constexpr int toolValueLimit = 12000;

// Each word (delimited by white space) with a capital first letter and the
// rest in lower case.
QString capitalized(const QString &text);

// The JSON text shown for the episodic context, or the sentence saying it
// is not there yet.
QString episodicContextText(const std::optional<JSONValue> &context);
bool hasEpisodicContext(const std::optional<JSONValue> &context);

// Flow model lines, each only when its value is present and not empty.
QString flowModelName(const ChatLogFlowModel &flow); // the model, or "Not configured"
QList<QString> flowModelLines(const ChatLogFlowModel &flow); // "Action: …", "Flow: …", "Reason: …"
std::optional<QString> flowModelError(const ChatLogFlowModel &flow); // "Error: …"

// "4 / 12 used · 8 remaining"; "—" when any of the three is missing.
QString usageText(const std::optional<qint64> &used, const std::optional<qint64> &max,
                  const std::optional<qint64> &remaining);
// The paragraph after the first "TOOL USAGE:" of a system prompt, up to the
// first blank line, trimmed; none without the marker (empty when only white
// space follows it).
std::optional<QString> usageBlock(const QString &systemPrompt);
// What the TOOL USAGE section shows for the last model request.
struct ToolUsage
{
    bool counterView = false; // false: the no-counters line
    // Both only inside the counter view.
    std::optional<QString> callsText; // the two cells, present together
    std::optional<QString> roundsText;
    std::optional<QString> block;
};
ToolUsage toolUsage(const ChatLogModelRequest &lastRequest);

// A trim's or a part's status word: "_" made a space, then capitalized.
QString statusWord(const QString &status);
// Orange when the stored status holds "fallback" or "cleared" (case-sensitive).
bool isWarningStatus(const QString &status);
// The figure cells of a trim, in order, each only when its value is present.
struct Figure
{
    QString title;
    QString value;
};
QList<Figure> trimFigures(const ChatLogToolTrim &trim);
// The titles of every figure a trim can have, in their order.
const QStringList &trimFigureTitles();
// "%.0f%%" of the fraction: 0.333 gives "33%".
QString thresholdText(double threshold);
QString trimTitle(const ChatLogToolTrim &trim); // "Round n results"
std::optional<QString> trimBeforeText(const ChatLogToolTrim &trim); // "Checked before Round n"
std::optional<QString> trimModelText(const ChatLogToolTrim &trim); // "Trimmer Model: …"
// "Part n / max(count, 1)".
QString partLabel(const ChatLogToolTrimPart &part);
QString partInput(const ChatLogToolTrimPart &part);
QString partOutput(const ChatLogToolTrimPart &part);

// "TOOL DECISION" for kind "tool_selection", else "MODEL OUTPUT".
QString noteKindBadge(const QString &kind);
// The capsule of a note: the summary of the first request of the note's
// round; none when that request has none, or no request has that round.
std::optional<QString> noteCapsule(const QList<ChatLogModelRequest> &requests, qint64 round);

// A tool call's state mark: clock while it has no result, a red cross for a
// result object with an "error" member (null included), else a grey check.
enum class ToolState { running, failed, succeeded };
ToolState toolState(const ChatLogTool &tool);

} // namespace RunLogText
