/*
 * Checks the plain functions behind the run-log inspector, which turn log data into texts, figures
 * and selection decisions, without a window or a backend. Most tests are tables: a _data method
 * fills the rows, and the method of the same name runs once for each row and compares through
 * QTEST with the named column. Small builders at the top make logs and model requests that hold
 * just the fields a rule looks at. Many functions answer with an optional, and the tables tell "no
 * text" from "an empty text" on purpose, since the two can lead to different displays.
 */
#include "insight/RunLogText.h"

#include <QLocale>
#include <QTest>

#include <optional>

using namespace RunLogText;
using OptId = std::optional<QString>;
using OptInt = std::optional<qint64>;

// Test columns travel as QVariant, so the optional types must be declared to the meta-object
// system, outside any namespace and before the first addColumn that uses them.
Q_DECLARE_METATYPE(OptId)
Q_DECLARE_METATYPE(OptInt)

namespace {

// Only the id is set, which is all the selection rules tested here go by.
ChatLog logWithId(const QString &id)
{
    ChatLog log;
    log.id = id;
    return log;
}

// Keeps the order of the ids. The last one counts as the newest run, which is the one the
// automatic rules pick.
QList<ChatLog> logs(const QStringList &ids)
{
    QList<ChatLog> list;
    for (const QString &id : ids)
        list.append(logWithId(id));
    return list;
}

// The counters stay unset, which is not the same as zero: usageText() prints zeros but answers a
// missing counter with a dash.
ChatLogModelRequest request(qint64 round, const QString &systemPrompt = {})
{
    ChatLogModelRequest r;
    r.round = round;
    r.systemPrompt = systemPrompt;
    return r;
}

// Fills all six counters and derives the remaining ones, so they agree with each other: 4 calls of
// 12 leave 8. Tests that need a partial set assign the fields by hand.
void setCounters(ChatLogModelRequest &r, qint64 calls, qint64 maxCalls, qint64 rounds, qint64 maxRounds)
{
    r.toolCallsUsed = calls;
    r.maxToolCalls = maxCalls;
    r.toolCallsRemaining = maxCalls - calls;
    r.toolRoundsUsed = rounds;
    r.maxToolRounds = maxRounds;
    r.toolRoundsRemaining = maxRounds - rounds;
}

} // namespace

// The inspector's texts and rules as plain functions: the run list's texts,
// the selection rules, the header figures and the detail sections' words.
class tst_RunLogText : public QObject
{
    Q_OBJECT

private slots:
    // A fixed starting point for the number texts. The metrics test changes the default locale for
    // a moment and puts this one back.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // ---- status and the run list ----

    void statusTable_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("symbol");
        // The tint is passed as an int, so the enumeration needs no metatype declaration of its
        // own.
        QTest::addColumn<int>("tint");
        QTest::addColumn<QString>("word");
        using T = StatusInfo::Tint;
        QTest::newRow("completed") << "completed" << "checkmark.circle.fill" << int(T::green) << "Completed";
        QTest::newRow("error") << "error" << "xmark.circle.fill" << int(T::red) << "Error";
        QTest::newRow("stopped") << "stopped" << "stop.circle.fill" << int(T::orange) << "Stopped";
        QTest::newRow("running") << "running" << "circle.dotted" << int(T::secondary) << "Running";
        // Compared exactly: another spelling, an unknown word or nothing is a running run.
        QTest::newRow("capitalised") << "Completed" << "circle.dotted" << int(T::secondary) << "Running";
        // One trailing space is enough to miss the match; the status is not trimmed first.
        QTest::newRow("padded") << "error " << "circle.dotted" << int(T::secondary) << "Running";
        QTest::newRow("unknown") << "queued" << "circle.dotted" << int(T::secondary) << "Running";
        QTest::newRow("empty") << "" << "circle.dotted" << int(T::secondary) << "Running";
    }
    void statusTable()
    {
        QFETCH(QString, status);
        const StatusInfo info = statusInfo(status);
        QTEST(info.symbol, "symbol");
        QTEST(int(info.tint), "tint");
        QTEST(info.word, "word");
    }

    void rowTexts_data()
    {
        // One table serves three functions: "kind" names the function, and counts are written as
        // text and turned into numbers in the test.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // No singular: one run reads "1 runs".
        QTest::newRow("no runs") << "count" << "0" << "0 runs";
        QTest::newRow("one run") << "count" << "1" << "1 runs";
        QTest::newRow("three runs") << "count" << "3" << "3 runs";
        // Unlike the run count, which reads "0 runs", the tool text is empty when there is nothing
        // to count.
        QTest::newRow("no tools") << "tools" << "0" << "";
        QTest::newRow("one tool") << "tools" << "1" << "\u2022 1 tool";
        QTest::newRow("three tools") << "tools" << "3" << "\u2022 3 tools";
        QTest::newRow("one line") << "prompt" << "Plan my week" << "Plan my week";
        QTest::newRow("two lines") << "prompt" << "Plan my week\nand the garden" << "Plan my week \u21B5 and the garden";
        // Each break is replaced by the mark with a space on both sides, so two breaks in a row
        // leave two spaces between their marks.
        QTest::newRow("blank line") << "prompt" << "a\n\nb" << "a \u21B5  \u21B5 b";
        // The result is not trimmed: the mark and its trailing space stay.
        QTest::newRow("trailing break") << "prompt" << "a\n" << "a \u21B5 ";
        // Only the line feed is replaced; a carriage return stays in front of the mark.
        QTest::newRow("carriage return kept") << "prompt" << "a\r\nb" << "a\r \u21B5 b";
    }
    void rowTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        // Any kind other than "count" and "tools" ends in the prompt branch.
        QString text;
        if (kind == QLatin1String("count"))
            text = runCountText(input.toLongLong());
        else if (kind == QLatin1String("tools"))
            text = rowToolText(input.toLongLong());
        else
            text = rowPromptText(input);
        QTEST(text, "expected");
    }

    // ---- selection ----

    void selectedRun_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<OptId>("selected");
        // Position in the list, or -1, which comes only from an empty list. As soon as there is a
        // log, some log is shown.
        QTest::addColumn<int>("expected");
        const QStringList three{"a", "b", "c"};
        QTest::newRow("no logs") << QStringList{} << OptId() << -1;
        QTest::newRow("no logs, an id") << QStringList{} << OptId("a") << -1;
        QTest::newRow("no id: the last") << three << OptId() << 2;
        QTest::newRow("the id's log") << three << OptId("a") << 0;
        // Falls back to index 2, the newest, so the detail side has something to show.
        // isRowSelected() does not follow this fallback, so no row is highlighted then.
        QTest::newRow("a stale id: the last") << three << OptId("gone") << 2;
        // An empty id is a value of its own, not the absence of one; it is looked up, found
        // nowhere and treated like a stale id.
        QTest::newRow("an empty id matches nothing") << three << OptId("") << 2;
        // The search runs from the front: "x" stands at 0 and 2, and 0 wins.
        QTest::newRow("a repeated id: the first") << QStringList{"x", "a", "x"} << OptId("x") << 0;
    }
    void selectedRun()
    {
        QFETCH(QStringList, ids);
        QFETCH(OptId, selected);
        // The cast makes the type match the int column, because QTEST fetches the expected value
        // by the type of the actual one.
        QTEST(int(selectedIndex(logs(ids), selected)), "expected");
    }

    void automaticSelection()
    {
        const QList<ChatLog> three = logs({"a", "b", "c"});
        // Coming into view: the last run only while nothing is chosen.
        QCOMPARE(selectionOnAppear(std::nullopt, three), OptId("c"));
        // With no log to take, the choice stays open for a later run.
        QCOMPARE(selectionOnAppear(std::nullopt, {}), OptId());
        QCOMPARE(selectionOnAppear(OptId("a"), three), OptId("a"));
        // A stale id is kept and not replaced by the last run. This lets a choice survive a look
        // at another chat that does not contain it.
        QCOMPARE(selectionOnAppear(OptId("gone"), three), OptId("gone"));
        // A new last run: taken only while nothing is chosen.
        QCOMPARE(selectionOnLastChange(std::nullopt, OptId("c"), OptId("d"), false), OptId("d"));
        // The arguments are the current choice, the last id before, the last id now, and whether
        // the last run merely took on a new id. Here no last run is left, so there is nothing to
        // choose.
        QCOMPARE(selectionOnLastChange(std::nullopt, OptId("c"), std::nullopt, false), OptId());
        QCOMPARE(selectionOnLastChange(OptId("a"), OptId("c"), OptId("d"), false), OptId("a"));
        // Even a choice that sits on the former last run is not pulled along when a new run is
        // added; only the renamed case below moves it.
        QCOMPARE(selectionOnLastChange(OptId("c"), OptId("c"), OptId("d"), false), OptId("c"));
        // The last run renamed in place: its selection follows; another run's stays.
        QCOMPARE(selectionOnLastChange(OptId("c"), OptId("c"), OptId("d"), true), OptId("d"));
        QCOMPARE(selectionOnLastChange(OptId("a"), OptId("c"), OptId("d"), true), OptId("a"));
        // A rename without a new id to follow keeps the old choice instead of clearing it.
        QCOMPARE(selectionOnLastChange(OptId("c"), OptId("c"), std::nullopt, true), OptId("c"));
        // A row is highlighted only by its own id.
        QVERIFY(isRowSelected("a", OptId("a")));
        // Without a choice no row is marked, even though selectedIndex() would still name the last
        // run for the detail side.
        QVERIFY(!isRowSelected("a", OptId()));
        QVERIFY(!isRowSelected("a", OptId("gone")));
        QCOMPARE(lastLogId(three), OptId("c"));
        QCOMPARE(lastLogId({}), OptId());
    }

    // ---- the run header ----

    void metrics_data()
    {
        // Each row is checked twice, under the C locale and under a German one, against the same
        // expected text.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<QString>("expected");
        QTest::newRow("example") << 12.34 << qint64(4567) << "12.3s \u00B7 4567 tokens";
        QTest::newRow("small") << 0.04 << qint64(0) << "0.0s \u00B7 0 tokens";
        // Rounding may carry into the whole seconds, and 60 seconds are not turned into a minute.
        QTest::newRow("rounds up") << 59.96 << qint64(12) << "60.0s \u00B7 12 tokens";
        QTest::newRow("no grouping") << 1234.5 << qint64(1234567) << "1234.5s \u00B7 1234567 tokens";
        // Halves of the binary value go to the even digit, as printf's "%.1f".
        QTest::newRow("12.25 s") << 12.25 << qint64(19) << "12.2s \u00B7 19 tokens";
        // 0.25 is exact in binary and lies midway between 0.2 and 0.3, so the even digit 2 wins.
        // The same rule takes 1.25 to 1.2.
        QTest::newRow("0.25 s") << 0.25 << qint64(19) << "0.2s \u00B7 19 tokens";
        QTest::newRow("1.25 s") << 1.25 << qint64(19) << "1.2s \u00B7 19 tokens";
        // No tie here: the nearest double to 0.35 is slightly smaller than 0.35, so ordinary
        // rounding takes it down.
        QTest::newRow("0.35 s is below the half") << 0.35 << qint64(19) << "0.3s \u00B7 19 tokens";
    }
    void metrics()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, tokens);
        QTEST(metricsText(seconds, tokens), "expected");
        // The point and the digits stay whatever the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString german = metricsText(seconds, tokens);
        // Put back before the comparison, because a failing QTEST leaves the method immediately
        // and later tests would then run under the German locale.
        QLocale::setDefault(QLocale::c());
        QTEST(german, "expected");
    }

    void headerLines()
    {
        // A missing and an empty id both give no line at all, so the header never shows a bare
        // "Request: ".
        QCOMPARE(requestText(std::nullopt), OptId());
        QCOMPARE(requestText(QString()), OptId());
        QCOMPARE(requestText(QStringLiteral("req-1")), OptId("Request: req-1"));
        QCOMPARE(flowModelHeaderText(std::nullopt), OptId());
        ChatLogFlowModel flow;
        QCOMPARE(flowModelHeaderText(flow), OptId()); // present, but no model name
        flow.model = QStringLiteral("flow-m");
        QCOMPARE(flowModelHeaderText(flow), OptId("Flow Model: flow-m"));
    }

    // ---- episodic context and Flow model ----

    void episodicContext()
    {
        QCOMPARE(episodicContextText(std::nullopt),
                 QStringLiteral("Final episodic context is not available until the assistant finishes the request."));
        const JSONValue small(JSONValue::Object{{QStringLiteral("facts"), JSONValue(QStringLiteral("a/b"))}});
        // Below the limit the text is the pretty form unchanged, with no note added.
        QCOMPARE(episodicContextText(small), small.pretty());
        // A stored null is a context too.
        QVERIFY(hasEpisodicContext(JSONValue()));
        // A default JSONValue is JSON null. That is a stored value and prints as such, whereas the
        // absent optional above gives the notice.
        QCOMPARE(episodicContextText(JSONValue()), QStringLiteral("null"));

        // Over 20,000 characters of pretty text: cut, with the note of what was left out.
        JSONValue::Array episodes;
        // Each entry has at least 70 characters, 10 of label and 60 of filling, so 400 of them
        // pass 28,000 even before quotes and indentation and are sure to exceed the limit.
        for (int i = 0; i < 400; ++i)
            episodes.append(JSONValue(QStringLiteral("episode %1 ").arg(i) + QString(60, QLatin1Char('x'))));
        const JSONValue large(JSONValue::Object{{QStringLiteral("episodes"), JSONValue(episodes)}});
        const QString full = large.pretty();
        // Guards the test itself: if the sample text were not longer than the limit, the checks on
        // the cut below would mean nothing.
        QVERIFY(full.size() > episodicContextLimit);
        const QString shown = episodicContextText(large);
        QCOMPARE(shown, large.prettyCapped(episodicContextLimit));
        // The cut leaves the first part untouched, up to the limit; the note only follows after
        // it.
        QVERIFY(shown.startsWith(full.left(episodicContextLimit)));
        QVERIFY(shown.endsWith(QStringLiteral(" more characters truncated in view)")));
        QVERIFY(shown.size() < full.size());
    }

    void flowModel()
    {
        ChatLogFlowModel flow;
        QCOMPARE(flowModelName(flow), QStringLiteral("Not configured"));
        QCOMPARE(flowModelLines(flow), QList<QString>{});
        QCOMPARE(flowModelError(flow), OptId());
        flow.model = QStringLiteral("m");
        flow.action = QStringLiteral("updated");
        flow.flowName = QString(); // present but empty: no line
        flow.reason = QStringLiteral("Known procedure.");
        flow.error = QStringLiteral("Timed out");
        QCOMPARE(flowModelName(flow), QStringLiteral("m"));
        // The lines keep a fixed order and skip what is missing or empty. The error is not among
        // them, since flowModelError() delivers it separately.
        QCOMPARE(flowModelLines(flow), (QList<QString>{"Action: updated", "Reason: Known procedure."}));
        QCOMPARE(flowModelError(flow), OptId("Error: Timed out"));
    }

    void capitalizedWords_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one word") << "matched" << "Matched";
        // Capitals inside a word are lowered as well, so the function sets the whole word and not
        // just its first letter.
        QTest::newRow("rest lowered") << "hELLO wORLD" << "Hello World";
        // A tab starts a new word just like a space, and runs of white space are passed through
        // without being shortened.
        QTest::newRow("white space kept") << " two  words\tx" << " Two  Words\tX";
        // Underscores stay and start no new word. statusWord() treats the same input differently
        // and makes "Not Needed" of it.
        QTest::newRow("underscore is no break") << "not_needed" << "Not_needed";
        QTest::newRow("empty") << "" << "";
    }
    void capitalizedWords()
    {
        QFETCH(QString, input);
        QTEST(capitalized(input), "expected");
    }

    // ---- TOOL USAGE ----

    void usageCell_data()
    {
        QTest::addColumn<OptInt>("used");
        QTest::addColumn<OptInt>("max");
        QTest::addColumn<OptInt>("remaining");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all three") << OptInt(4) << OptInt(12) << OptInt(8) << "4 / 12 used \u00B7 8 remaining";
        // Zero is a known value and is printed; only a missing one turns the cell into a dash.
        QTest::newRow("zeros") << OptInt(0) << OptInt(0) << OptInt(0) << "0 / 0 used \u00B7 0 remaining";
        QTest::newRow("no grouping") << OptInt(1500) << OptInt(20000) << OptInt(18500)
                                     << "1500 / 20000 used \u00B7 18500 remaining";
        // One missing counter is enough for the dash. The maximum is not worked out from the other
        // two, although 4 and 8 would give 12.
        QTest::newRow("no maximum") << OptInt(4) << OptInt() << OptInt(8) << "\u2014";
        QTest::newRow("no used") << OptInt() << OptInt(12) << OptInt(8) << "\u2014";
        QTest::newRow("no remaining") << OptInt(4) << OptInt(12) << OptInt() << "\u2014";
        QTest::newRow("none") << OptInt() << OptInt() << OptInt() << "\u2014";
    }
    void usageCell()
    {
        QFETCH(OptInt, used);
        QFETCH(OptInt, max);
        QFETCH(OptInt, remaining);
        QTEST(usageText(used, max, remaining), "expected");
    }

    void usageBlockText_data()
    {
        QTest::addColumn<QString>("prompt");
        // Two kinds of nothing: no value means the prompt has no marker, an empty string means the
        // marker is there with nothing behind it.
        QTest::addColumn<OptId>("expected");
        QTest::newRow("no marker") << "You are helpful." << OptId();
        QTest::newRow("lower case is no marker") << "tool usage:\ncalls 1" << OptId();
        // The block starts after the marker and ends at the first blank line, so the user request
        // further down is not part of it.
        QTest::newRow("two lines then more") << "Intro\n\nTOOL USAGE:\n- calls 2/12\n- rounds 1/4\n\nUSER REQUEST:\nx"
                                             << OptId("- calls 2/12\n- rounds 1/4");
        // Without a blank line the block runs to the end of the prompt, and white space at both
        // ends is removed.
        QTest::newRow("to the end, trimmed") << "TOOL USAGE:  calls 1 \n" << OptId("calls 1");
        // Only spaces stand between the marker and the blank line, so trimming leaves an empty
        // block; "rest" is already outside.
        QTest::newRow("present but empty") << "TOOL USAGE:   \n\nrest" << OptId("");
        QTest::newRow("marker at the end") << "x TOOL USAGE:" << OptId("");
        QTest::newRow("the first marker") << "TOOL USAGE: one\n\nTOOL USAGE: two" << OptId("one");
        // A line that holds a space does not end the block. Only two line feeds in direct
        // succession do.
        QTest::newRow("single breaks kept") << "TOOL USAGE:\na\nb\n \nc" << OptId("a\nb\n \nc");
    }
    void usageBlockText()
    {
        QFETCH(QString, prompt);
        QTEST(usageBlock(prompt), "expected");
    }

    void usageSection_data()
    {
        // Number of the case in the switch of usageSection(), which builds the request for the
        // row.
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("counterView");
        QTest::addColumn<OptId>("calls");
        QTest::addColumn<OptId>("rounds");
        QTest::addColumn<OptId>("block");
        QTest::newRow("six counters") << 0 << true << OptId("4 / 12 used \u00B7 8 remaining")
                                      << OptId("1 / 4 used \u00B7 3 remaining") << OptId();
        // A used counter is enough to open the counter view, but both cells need all three of
        // their values and therefore show dashes.
        QTest::newRow("calls used, no maximum") << 1 << true << OptId("\u2014") << OptId("\u2014") << OptId();
        QTest::newRow("rounds used only") << 2 << true << OptId("\u2014") << OptId("\u2014") << OptId();
        // The view opens on the definition tokens alone. Calls and rounds then have no text at
        // all, not even the dash that a partly filled set of counters gives.
        QTest::newRow("definition tokens only") << 3 << true << OptId() << OptId() << OptId();
        // Number 4 has no case in the switch, so the request keeps its plain prompt and no
        // counters.
        QTest::newRow("nothing") << 4 << false << OptId() << OptId() << OptId();
        // The block opens the view too, without any counter being set.
        QTest::newRow("marker only") << 5 << true << OptId() << OptId() << OptId("line one\nline two");
        // A maximum and a remaining count do not open the view as long as no used count comes with
        // them.
        QTest::newRow("remaining counters alone") << 6 << false << OptId() << OptId() << OptId();
    }
    void usageSection()
    {
        QFETCH(int, setup);
        // The prompt is there but holds no marker, so the block stays absent unless case 5
        // replaces the prompt.
        ChatLogModelRequest r = request(2, QStringLiteral("System."));
        switch (setup) {
        case 0:
            setCounters(r, 4, 12, 1, 4);
            break;
        case 1:
            r.toolCallsUsed = 4;
            r.toolCallsRemaining = 8;
            break;
        case 2:
            r.toolRoundsUsed = 1;
            break;
        case 3:
            r.toolDefinitionTokens = 900;
            break;
        case 5:
            // Spaces before "line one" and after "line two" are there to be trimmed, while the
            // break between the lines has to survive.
            r.systemPrompt = QStringLiteral("S\n\nTOOL USAGE:\n line one\nline two \n\nUSER REQUEST: y");
            break;
        case 6:
            r.toolCallsRemaining = 3;
            r.maxToolCalls = 5;
            break;
        }
        const ToolUsage usage = toolUsage(r);
        QTEST(usage.counterView, "counterView");
        QTEST(usage.callsText, "calls");
        QTEST(usage.roundsText, "rounds");
        QTEST(usage.block, "block");
    }

    // ---- trims ----

    void statusWords_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("orange");
        // Underscores become spaces before the words are capitalised.
        QTest::newRow("two words") << "not_needed" << "Not Needed" << false;
        QTest::newRow("capitals lowered") << "TRIMMED" << "Trimmed" << false;
        QTest::newRow("fallback") << "local_fallback" << "Local Fallback" << true;
        // The warning is found by a search for the word anywhere in the status, not by comparing
        // the whole of it.
        QTest::newRow("fallback inside") << "trimmed_with_fallback_x" << "Trimmed With Fallback X" << true;
        // The search is case-sensitive and looks at the raw status. The shown word is "Fallback"
        // either way, but only the lower-case spelling counts as a warning.
        QTest::newRow("capital Fallback is not") << "Fallback" << "Fallback" << false;
        QTest::newRow("cleared") << "results_cleared" << "Results Cleared" << true;
        QTest::newRow("capital Cleared is not") << "Cleared" << "Cleared" << false;
        QTest::newRow("default") << "unknown" << "Unknown" << false;
        QTest::newRow("empty") << "" << "" << false;
    }
    void statusWords()
    {
        QFETCH(QString, status);
        QTEST(statusWord(status), "word");
        QTEST(isWarningStatus(status), "orange");
    }

    void threshold_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a third") << 0.333 << "33%";
        QTest::newRow("whole") << 1.0 << "100%";
        QTest::newRow("eighty") << 0.8 << "80%";
        QTest::newRow("zero") << 0.0 << "0%";
        // Not held down to 100; a fraction above one is shown as it is.
        QTest::newRow("over") << 1.5 << "150%";
        // "%.0f%%": halves of the binary value go to the even digit.
        QTest::newRow("0.125") << 0.125 << "12%";
        // 0.125 and 0.625 are exact in binary, so 12.5 and 62.5 are true halves and go to the even
        // neighbours 12 and 62.
        QTest::newRow("0.625") << 0.625 << "62%";
        QTest::newRow("0.845") << 0.845 << "84%";
        QTest::newRow("0.005") << 0.005 << "0%";
    }
    void threshold()
    {
        QFETCH(double, fraction);
        QTEST(thresholdText(fraction), "expected");
    }

    void figures()
    {
        ChatLogToolTrim trim;
        // Each figure appears only when its value is set, so an untouched trim has none.
        QVERIFY(trimFigures(trim).isEmpty()); // no figures: an empty row
        trim.sourceTokensEstimate = 1234;
        trim.trimmerContextTokens = 8192;
        trim.threshold = 0.333;
        QList<QString> shown;
        // Title and value are joined into one string, so a single comparison covers the content
        // and the order.
        for (const Figure &figure : trimFigures(trim))
            shown.append(figure.title + QLatin1Char('=') + figure.value);
        // Only the source carries the tilde, since it is an estimate; the threshold goes through
        // the percent text, 0.333 giving 33%.
        QCOMPARE(shown, (QList<QString>{"Source=~1234 tokens", "Trimmer window=8192", "Threshold=33%"}));
        trim.contextRemainingTokens = 9000;
        trim.trimLimitTokens = 4500;
        shown.clear();
        for (const Figure &figure : trimFigures(trim))
            shown.append(figure.title);
        // The two values set last come out second and third: the order is fixed and does not
        // depend on when a field was filled.
        QCOMPARE(shown, (QList<QString>{"Source", "Chat room", "Target", "Trimmer window", "Threshold"}));

        trim.round = 2;
        QCOMPARE(trimTitle(trim), QStringLiteral("Round 2 results"));
        // The round whose results were checked is always named, but the round they were checked
        // before has a line only when it is known.
        QCOMPARE(trimBeforeText(trim), OptId());
        trim.beforeRound = 3;
        QCOMPARE(trimBeforeText(trim), OptId("Checked before Round 3"));
        QCOMPARE(trimModelText(trim), OptId());
        trim.trimmerModel = QStringLiteral("t-model");
        QCOMPARE(trimModelText(trim), OptId("Trimmer Model: t-model"));
    }

    void parts_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("called");
        // From here on come the texts the part holds, followed by the three texts expected from
        // it.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shownOutput");
        const QString fallback = "Trimmer Model was not called for this part; a local fallback was used.";
        const QString nothing = "No output was produced for this part.";
        // Both prompts are joined under their headings. The output of the model wins over the
        // summary, so "S." does not appear.
        QTest::newRow("called") << qint64(1) << qint64(2) << true << "Sum up." << "Part 1" << "Short." << "S."
                                << "Part 1 / 2" << "SYSTEM PROMPT\nSum up.\n\nUSER PROMPT\nPart 1" << "Short.";
        // A count below one is shown as 1, while the number is left alone, hence "Part 2 / 1". An
        // empty system prompt keeps its heading and leaves an empty line under it.
        QTest::newRow("count 0") << qint64(2) << qint64(0) << true << "" << "u" << "o" << "" << "Part 2 / 1"
                                 << "SYSTEM PROMPT\n\n\nUSER PROMPT\nu" << "o";
        // Without a call there are no prompts to show, so a fixed sentence takes their place and
        // the summary serves as output.
        QTest::newRow("not called, a summary") << qint64(1) << qint64(1) << false << "" << "" << "" << "Local sum."
                                               << "Part 1 / 1" << fallback << "Local sum.";
        // Whether the model was called decides, not whether an output is there: "Model said" is
        // passed over in favour of the summary.
        QTest::newRow("output unused when not called") << qint64(1) << qint64(1) << false << "" << "" << "Model said"
                                                       << "Summary" << "Part 1 / 1" << fallback << "Summary";
        // Called, but neither output nor summary came, so the output side falls back to its own
        // notice.
        QTest::newRow("called, nothing came") << qint64(3) << qint64(3) << true << "s" << "u" << "" << ""
                                              << "Part 3 / 3" << "SYSTEM PROMPT\ns\n\nUSER PROMPT\nu" << nothing;
        // The count is raised from -4 to 1, but the number 0 is printed unchanged.
        QTest::newRow("negative count") << qint64(0) << qint64(-4) << false << "" << "" << "" << "" << "Part 0 / 1"
                                        << fallback << nothing;
    }
    void parts()
    {
        ChatLogToolTrimPart part;
        QFETCH(qint64, number);
        QFETCH(qint64, count);
        QFETCH(bool, called);
        QFETCH(QString, system);
        QFETCH(QString, user);
        QFETCH(QString, output);
        QFETCH(QString, summary);
        part.partNumber = number;
        part.partCount = count;
        part.modelCalled = called;
        part.systemPrompt = system;
        part.userPrompt = user;
        part.modelOutput = output;
        part.summary = summary;
        QTEST(partLabel(part), "label");
        QTEST(partInput(part), "input");
        QTEST(partOutput(part), "shownOutput");
    }

    // ---- notes ----

    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("badge");
        // The only kind with a badge of its own. It is compared exactly, and whatever else comes
        // in, even nothing, reads as model output.
        QTest::newRow("tool selection") << "tool_selection" << "TOOL DECISION";
        QTest::newRow("model output") << "model_output" << "MODEL OUTPUT";
        QTest::newRow("another kind") << "plan" << "MODEL OUTPUT";
        QTest::newRow("other case") << "Tool_Selection" << "MODEL OUTPUT";
        QTest::newRow("empty") << "" << "MODEL OUTPUT";
    }
    void kinds()
    {
        QFETCH(QString, kind);
        QTEST(noteKindBadge(kind), "badge");
    }

    void capsules()
    {
        ChatLogModelRequest first = request(1);
        setCounters(first, 0, 12, 0, 4);
        // Has a prompt but neither counters nor a usage marker, so it has no summary to offer.
        ChatLogModelRequest bare = request(2, QStringLiteral("No budget here."));
        ChatLogModelRequest later = request(2);
        setCounters(later, 3, 12, 1, 4);
        const QList<ChatLogModelRequest> requests{first, bare, later};
        QCOMPARE(noteCapsule(requests, 1), first.toolUsageSummary());
        // Two absent optionals would also compare equal, so this makes sure that the match above
        // was between real texts.
        QVERIFY(noteCapsule(requests, 1).has_value());
        // Two requests in round 2: only the first counts, and it has nothing to say.
        QVERIFY(later.toolUsageSummary().has_value());
        QCOMPARE(noteCapsule(requests, 2), OptId());
        // No request belongs to round 3, which gives the same answer as a request without a
        // summary.
        QCOMPARE(noteCapsule(requests, 3), OptId());
        // With the order turned round, the request with counters is the first of its round and its
        // summary is used. So position decides, not which request has something to say.
        QCOMPARE(noteCapsule({later, bare}, 2), later.toolUsageSummary());
    }

    // ---- tool calls ----

    void toolStates_data()
    {
        QTest::addColumn<QByteArray>("result"); // JSON, empty: no result
        QTest::addColumn<int>("state");
        QTest::newRow("no result") << QByteArray() << int(ToolState::running);
        QTest::newRow("error text") << QByteArray(R"({"error":"failed"})") << int(ToolState::failed);
        // The mere presence of the key marks a failure; its value is not looked at, so null
        // counts, and so does false, even next to "ok":true in the row after.
        QTest::newRow("error null") << QByteArray(R"({"error":null})") << int(ToolState::failed);
        QTest::newRow("error false") << QByteArray(R"({"error":false,"ok":true})") << int(ToolState::failed);
        QTest::newRow("object") << QByteArray(R"({"ok":true})") << int(ToolState::succeeded);
        // A result that is not an object has no keys, so the word "error" in a string proves
        // nothing.
        QTest::newRow("plain string") << QByteArray(R"("error")") << int(ToolState::succeeded);
        QTest::newRow("array with error") << QByteArray(R"([{"error":"x"}])") << int(ToolState::succeeded);
        // Only the top level is searched; an error deeper inside belongs to the data the tool
        // returned.
        QTest::newRow("nested error") << QByteArray(R"({"data":{"error":"x"}})") << int(ToolState::succeeded);
    }
    void toolStates()
    {
        QFETCH(QByteArray, result);
        ChatLogTool tool;
        tool.name = QStringLiteral("t");
        // Decoding is skipped for empty input so that the result stays unset, which is what makes
        // the state "running".
        if (!result.isEmpty())
            tool.result = JSONValue::decode(result);
        QTEST(int(toolState(tool)), "state");
    }
};

// These functions need no display, so the test runs with a core application only. The moc include
// after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_RunLogText)
#include "tst_RunLogText.moc"
