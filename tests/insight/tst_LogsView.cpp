#include "insight/LogsView.h"

#include "chat/ChatModel.h"
#include "client/APIClient.h"
#include "insight/LogsListView.h"
#include "insight/RunLogDetailView.h"
#include "insight/RunLogText.h"
#include "chat/LongMessageText.h"
#include "insight/RunLogWidgets.h"
#include "integrations/TunnelHistoryModel.h"
#include "integrations/TunnelHistoryView.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "support/AsyncTest.h"
#include "support/Screenshots.h"
#include "support/StandInBackend.h"
#include "support/StandInSeed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using OptId = std::optional<QString>;

namespace {

// Milliseconds. The signal and QTRY waits end as soon as their condition holds, so the generous
// ceiling costs time only when something fails.
constexpr int wait = 15000;

// The sample chat's run ids, declared oldest first. The list shows them the other way round, so
// runningRun is row 0 and failedRun is row 2.
const QString failedRun = QStringLiteral("sample-run-failed");
const QString everythingRun = QStringLiteral("sample-run-everything");
const QString runningRun = QStringLiteral("sample-run-running");

// The stand-in (seeded with the sample chat of three runs, or with nothing),
// a chat model loaded from it, and the screen in a window of its own with a
// selection the test keeps, as the main window does.
struct Fixture
{
    // The order of these members matters: they are destroyed in reverse, so the window goes before
    // the selection, the chat model and the backend it works with, and the directory holding the
    // seed file goes last.
    QTemporaryDir seedDir;
    StandInBackend backend;
    ChatModel chat;
    // Handed to each LogsView that open() creates, so a choice made in one window is still there
    // in the next.
    RunLogSelection selection = RunLogSelection::held();
    std::unique_ptr<QWidget> window;
    // Owned by the window. The guarded pointer turns null when the window is deleted, so the
    // accessors below may be used only between open() and close().
    QPointer<LogsView> view;

    // An empty seed leaves the seed variable unset instead of writing an empty file. The delay
    // stays a string because it is passed on through the backend's environment.
    bool start(const QJsonObject &seed, const QString &chatDelay = QStringLiteral("0"))
    {
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), chatDelay);
        if (!seed.isEmpty())
            options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), writeStandInSeed(seedDir, seed));
        if (!backend.start(options)) {
            // The caller sees only false in its QVERIFY, so the backend's own reason is printed
            // here.
            qWarning("%s", qPrintable(backend.errorString()));
            return false;
        }
        // True means the load came to its end within the limit, which lets a test read chat.logs()
        // straight away.
        return AsyncTest::settle(chat.load(client()), wait).finished;
    }
    bool startWithSample(const QString &chatDelay = QStringLiteral("0"))
    {
        // The seed names the sample instead of spelling out its runs; firstOpeningSelectsTheNewest
        // checks that three runs come of it.
        return start(QJsonObject{{"chats", QJsonArray{QJsonObject{{"sample", "run-logs"}}}}}, chatDelay);
    }

    // Built anew on each call from the running backend's base and token, so call it only after
    // start() has succeeded.
    APIClient client() const { return APIClient(backend.base(), backend.token()); }

    // A new screen, shown, on the same selection.
    bool open(QSize size = {1100, 760})
    {
        // Assigning a new window deletes an earlier one together with its view.
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the screen gets the window's full size, so the sizes the tests pass to
        // open() are the sizes of the screen itself.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new LogsView(&chat, nullptr, selection, window.get());
        layout->addWidget(view);
        window->show();
        // The tests check visibility and click at real positions, which needs a window that is on
        // screen and laid out.
        return QTest::qWaitForWindowExposed(window.get());
    }
    void close()
    {
        // Deletes the view with its window but leaves the chat model and the selection alone.
        window.reset();
    }

    RunLogListModel *rows() const { return view->runList()->model(); }
    QListView *list() const { return view->runList()->list(); }
    // Null while the detail side shows its placeholder, as with a chat without runs, so check it
    // before use where that can happen.
    RunLogRunView *run() const { return view->detail()->runView(); }

    // Ids from the top row down, which is newest run first.
    QStringList rowIds() const
    {
        QStringList ids;
        for (int row = 0; row < rows()->rowCount(); ++row)
            ids.append(rows()->idAt(row));
        return ids;
    }
    // Rows drawn highlighted.
    QList<int> highlighted() const
    {
        // Asks the model's role for each row instead of reading pixels. A list comes back, not one
        // row, so that both no highlight and a second, wrong one show up in a comparison.
        QList<int> found;
        for (int row = 0; row < rows()->rowCount(); ++row) {
            if (rows()->index(row).data(RunLogListModel::SelectedRole).toBool())
                found.append(row);
        }
        return found;
    }
    // A role without a value reads as an empty string, so this cannot tell a missing text from an
    // empty one.
    QString rowText(int row, int role) const { return rows()->index(row).data(role).toString(); }

    void clickRow(int row)
    {
        // Scrolling comes first, because a row outside the visible area has a rectangle outside
        // the viewport and the click would miss it. The click goes to the viewport since
        // visualRect() is given in its coordinates.
        const QModelIndex index = rows()->index(row);
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
    }

    // One whole turn through the chat model.
    bool turn(const QString &prompt)
    {
        // Returns once the turn has ended in the chat model. The screen may lag behind by a
        // redraw, so callers that look at widgets call settleRedraws() next.
        return AsyncTest::settle(chat.send(prompt, client()), wait).finished;
    }

    // Clicks a row that opens, where it is on screen once laid out.
    void clickOpen(RunLogDisclosure *row)
    {
        // A header that was just built may not have its final size yet, and a click aimed at its
        // centre would then go astray. A failed QTRY_VERIFY leaves only this helper, not the test,
        // so callers check isExpanded() themselves afterwards.
        QAbstractButton *header = row->header();
        QTRY_VERIFY(header->isVisible() && header->height() >= header->minimumSizeHint().height()
                    && header->height() > 10);
        // The row may lie below the visible part of the pane; it is brought into view before the
        // click at its centre.
        view->detail()->scrollArea()->ensureWidgetVisible(header);
        QTest::mouseClick(header, Qt::LeftButton);
    }

    // The newest texts settle within one redraw interval.
    void settleRedraws() { QTest::qWait(LogsView::redrawInterval + 50); }
};

// The labels' texts and the one-line texts shown.
QStringList labelTexts(const QWidget *root)
{
    // Labels are gathered first and one-line texts second, so the order of the result is not the
    // order on screen. Use it with contains() or count(), not to check a sequence.
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // Asks whether the label would show if root did, which leaves out hidden children without
        // depending on the state of root or of the widgets above it.
        if (label->isVisibleTo(root))
            texts.append(label->text());
    }
    // text() gives the whole line even where the widget shows only its beginning, as
    // oneLineTextsAreWhole relies on.
    for (const RunLogLineText *line : root->findChildren<RunLogLineText *>()) {
        if (line->isVisibleTo(root))
            texts.append(line->text());
    }
    return texts;
}

// The text blocks are kept apart from labelTexts(), so a check says not only that a text is there
// but also in which kind of widget it stands.
QStringList textViews(const QWidget *root)
{
    QStringList texts;
    for (const RunLogTextView *view : root->findChildren<RunLogTextView *>()) {
        if (view->isVisibleTo(root))
            texts.append(view->text());
    }
    return texts;
}

} // namespace

// The Logs screen against the stand-in backend: the run list and its
// selection rules, the run header and the detail sections of the sample
// chat's runs, and the pane updated in place while a turn streams. With
// VANTREL_SCREENSHOT_DIR set, a picture of the sample chat's fullest run is
// saved there.
class tst_LogsView : public QObject
{
    Q_OBJECT

private slots:
    // Keeps number and date texts the same on every machine, whatever the user's regional
    // settings.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void noLogs()
    {
        Fixture f;
        // An empty seed object means no seed at all, so the chat model loads without a single run.
        QVERIFY(f.start({}));
        QVERIFY(f.open());
        QCOMPARE(f.view->countPill()->title(), QStringLiteral("0 runs"));
        QCOMPARE(f.view->countLabel()->text(), QStringLiteral("0"));
        QVERIFY(f.view->runList()->emptyLabel()->isVisible());
        QCOMPARE(f.view->runList()->emptyLabel()->text(), QStringLiteral("No runs logged yet"));
        // The empty label takes the place of the list; the two are not shown together.
        QVERIFY(!f.list()->isVisible());
        EmptyStateCard *placeholder = f.view->detail()->placeholder();
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->titleLabel()->text(), QStringLiteral("No Logs"));
        QCOMPARE(placeholder->messageLabel()->text(), QStringLiteral("Run a chat turn to create a detailed log."));
        QVERIFY(!f.run());
        // Opening the screen on a chat without runs must leave the selection unset, so that the
        // first run recorded later can still be taken, as theFirstRecordedRunIsSelected checks.
        QCOMPARE(f.view->selectedLogId(), OptId());
        QVERIFY(!f.view->selectedLog());
        QVERIFY(Screenshots::save(f.window.get(), QStringLiteral("logs-empty")));
    }

    void firstOpeningSelectsTheNewest()
    {
        Fixture f;
        QVERIFY(f.startWithSample());
        QCOMPARE(f.chat.logs().size(), 3);
        QVERIFY(f.open());
        // Nothing was chosen before, so the screen itself picks the last log of the chat, which is
        // the newest and stands in row 0.
        QCOMPARE(f.view->selectedLogId(), OptId(runningRun));
        QCOMPARE(f.rowIds(), (QStringList{runningRun, everythingRun, failedRun}));
        QCOMPARE(f.highlighted(), QList<int>{0});
        QCOMPARE(f.view->countPill()->title(), QStringLiteral("3 runs"));
        QCOMPARE(f.view->countLabel()->text(), QStringLiteral("3"));
        QVERIFY(!f.view->runList()->emptyLabel()->isVisible());

        // The rows' texts: one tool, three tools, none; the prompt's line break shown as " ↵ ".
        QCOMPARE(f.rowText(0, RunLogListModel::ToolsRole), QStringLiteral("\u2022 1 tool"));
        QCOMPARE(f.rowText(1, RunLogListModel::ToolsRole), QStringLiteral("\u2022 3 tools"));
        // A run without tools gets an empty text, not a zero count.
        QCOMPARE(f.rowText(2, RunLogListModel::ToolsRole), QString());
        QCOMPARE(f.rowText(1, RunLogListModel::PromptRole),
                 QStringLiteral("Plan my week around the garden work. \u21B5 Remember that the shed key is under "
                                "the blue pot."));
        // Logs run oldest first and rows newest first, so row r shows log 2 - r here. With three
        // runs the middle one has index 1 in both.
        QCOMPARE(f.rowText(1, RunLogListModel::DateRole), f.chat.logs().at(1).dateLabel());

        // The running run's header: no metrics, no flow model; its answer not there yet.
        RunLogRunView *run = f.run();
        QVERIFY(run);
        QCOMPARE(run->runId(), runningRun);
        QCOMPARE(run->statusLabel()->text(), QStringLiteral("Running"));
        QCOMPARE(run->requestLabel()->text(), QStringLiteral("Request: req-e41b77"));
        // Hidden while the run is still going, not shown with zeros. The failed run in
        // aClickedOlderRunKeepsTheSelection does show its zeros.
        QVERIFY(!run->metricsLabel()->isVisible());
        QVERIFY(!run->flowModelLabel()->isVisible());
        // Sections without content behave in two ways: Flow Model and Tool Trims are left out of
        // this list altogether, while context, notes and answer stay and say that there is nothing
        // yet.
        QCOMPARE(run->sectionTitles(),
                 (QStringList{"Complete input prompt", "Episodic Context", "TOOL USAGE", "Model request prompts",
                              "Agent reasoning summary", "Tool calls", "Final answer"}));
        const QStringList texts = textViews(run);
        QVERIFY(texts.contains(
            QStringLiteral("Final episodic context is not available until the assistant finishes the request.")));
        QVERIFY(texts.contains(QStringLiteral("No final answer yet.")));
        // This notice is a label or line, unlike the two above, which are text blocks, hence the
        // other helper.
        QVERIFY(labelTexts(run).contains(QStringLiteral("No explicit reasoning notes were emitted for this run.")));
    }

    // The sample's fullest run, every section in its order with its texts,
    // as a user who clicks it sees it.
    void aRunWithEverySection()
    {
        Fixture f;
        QVERIFY(f.startWithSample());
        QVERIFY(f.open({1100, 900}));
        // The spy has to exist before setClient(), or a load that finishes at once would go
        // unseen.
        QSignalSpy tunnelLoaded(f.view->tunnelHistory()->model(), &TunnelHistoryModel::loadFinished);
        f.view->tunnelHistory()->model()->setClient(f.client());
        // The count is looked at first, because wait() only reacts to a further signal and would
        // run into its limit if the load had already finished.
        QVERIFY(tunnelLoaded.count() > 0 || tunnelLoaded.wait(wait));

        f.clickRow(1);
        QCOMPARE(f.view->selectedLogId(), OptId(everythingRun));
        QCOMPARE(f.highlighted(), QList<int>{1});
        RunLogRunView *run = f.run();
        QCOMPARE(run->runId(), everythingRun);
        QCOMPARE(run->statusLabel()->text(), QStringLiteral("Completed"));
        QCOMPARE(run->requestLabel()->text(), QStringLiteral("Request: req-8c21f0"));
        QVERIFY(run->requestLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        QCOMPARE(run->flowModelLabel()->text(), QStringLiteral("Flow Model: standin-flow"));
        // Seconds carry one decimal and the token count has no grouping of its digits.
        QCOMPARE(run->metricsLabel()->text(), QStringLiteral("12.3s \u00B7 4567 tokens"));
        // The seven sections of the running run plus Flow Model and Tool Trims, each at its fixed
        // place between the others.
        QCOMPARE(run->sectionTitles(),
                 (QStringList{"Complete input prompt", "Episodic Context", "Flow Model", "TOOL USAGE",
                              "Model request prompts", "Tool Trims", "Agent reasoning summary", "Tool calls",
                              "Final answer"}));

        // The run is laid out after the click; the picture should be taken only once the content
        // has grown taller than the window.
        QTRY_VERIFY(run->height() > 1000);
        QVERIFY(Screenshots::save(f.window.get(), QStringLiteral("logs-inspector")));

        const ChatLog &log = f.chat.logs().at(1);
        const QStringList views = textViews(run);
        QVERIFY(views.contains(log.prompt));
        // The expected text goes through the same cap as the screen's, so the check holds whether
        // or not the sample's context reaches the limit.
        QVERIFY(views.contains(log.episodicContext->prettyCapped(RunLogText::episodicContextLimit)));
        QVERIFY(views.contains(log.finalAnswer));

        // Flow Model: the model, its status capitalised, the present lines.
        const QStringList flow = labelTexts(run->section(QStringLiteral("Flow Model")));
        // Printing the text looked for tells which entry of the loop is missing when the check
        // fails.
        for (const char *text : {"standin-flow", "Matched", "Action: updated", "Flow: Weekly garden plan",
                                 "Reason: The request follows the weekly planning procedure."})
            QVERIFY2(flow.contains(QString::fromUtf8(text)), text);

        // TOOL USAGE: the last request's counters, and its block.
        const QStringList usage = labelTexts(run->section(QStringLiteral("TOOL USAGE")));
        QVERIFY(usage.contains(QStringLiteral("TOOL CALLS")));
        // 3 of 12 calls leave 9, and 1 of 4 rounds leaves 3.
        QVERIFY(usage.contains(QStringLiteral("3 / 12 used \u00B7 9 remaining")));
        QVERIFY(usage.contains(QStringLiteral("1 / 4 used \u00B7 3 remaining")));
        QVERIFY(!usage.contains(QStringLiteral("2 / 12 used \u00B7 10 remaining"))); // an earlier request's
        // The same budget once more, but as the wording cut out of the request's system prompt,
        // not built from the counters.
        QVERIFY(textViews(run->section(QStringLiteral("TOOL USAGE")))
                    .contains(QStringLiteral("- Tool calls used: 3 of 12 (9 left)\n- Tool rounds used: 1 of 4 (3 left)")));

        // Model request prompts: one card per request with its round.
        const QStringList requests = labelTexts(run->section(QStringLiteral("Model request prompts")));
        // Counted, not just looked for: three requests were made, two of them in round 2, and each
        // needs its own card.
        QCOMPARE(requests.count(QStringLiteral("Round 2")), 2);
        QCOMPARE(requests.count(QStringLiteral("Round 1")), 1);

        // Trims: the orange fallback word, the figures, parts closed, their texts.
        const QStringList trims = labelTexts(run->section(QStringLiteral("Tool Trims")));
        // The figure titles appear in capitals here, although trimFigures() supplies them as
        // "Source" or "Chat room".
        for (const char *text : {"Round 1 results", "Checked before Round 2", "Trimmer Model: standin-trimmer",
                                 "Trimmed With Fallback", "SOURCE", "~24000 tokens", "CHAT ROOM", "TARGET",
                                 "TRIMMER WINDOW", "8192", "THRESHOLD", "33%", "Part 1 / 2", "Part 2 / 2",
                                 "Summarised", "Local Fallback", "Not Needed", "50%",
                                 "No parts were sent to the trimmer for this round.",
                                 "Combined summary passed to chat model"})
            QVERIFY2(trims.contains(QString::fromUtf8(text)), text);
        // Parts start closed. Opening the second must bring up exactly two texts: the notice that
        // stands in for its input, and the local summary that stands in for the model's output.
        const QList<RunLogDisclosure *> parts = run->partRows();
        QCOMPARE(parts.size(), 2);
        for (RunLogDisclosure *part : parts)
            QVERIFY(!part->isExpanded());
        f.clickOpen(parts.at(1));
        QVERIFY(parts.at(1)->isExpanded());
        const QStringList opened = textViews(parts.at(1));
        QCOMPARE(opened, (QStringList{"Trimmer Model was not called for this part; a local fallback was used.",
                                      "The hedge needs cutting before Friday."}));

        // Notes: both kinds; the second's capsule from the first request of its round.
        const QStringList notes = labelTexts(run->section(QStringLiteral("Agent reasoning summary")));
        QVERIFY(notes.contains(QStringLiteral("MODEL OUTPUT")));
        QVERIFY(notes.contains(QStringLiteral("TOOL DECISION")));
        QVERIFY(notes.contains(QStringLiteral("search_memory_facts, add_memory")));
        QVERIFY(notes.contains(*log.modelRequests.at(1).toolUsageSummary()));
        // Requests 1 and 2 both belong to round 2. With the first summary present and this one
        // absent, the capsule cannot have come from the later request.
        QVERIFY(!notes.contains(*log.modelRequests.at(2).toolUsageSummary()));

        // Tool calls: a finished one, a failed one, one without a result.
        RunLogSection *tools = run->section(QStringLiteral("Tool calls"));
        QStringList marks;
        for (SymbolView *symbol : tools->findChildren<SymbolView *>()) {
            // The wrench is no state mark, so it is skipped; what remains is one symbol with its
            // tint for each tool call, in order.
            if (symbol->symbol() != QLatin1String("wrench.and.screwdriver") && symbol->isVisibleTo(tools))
                marks.append(symbol->symbol() + QLatin1Char('/') + symbol->tint().name());
        }
        // The finished and the waiting call share a tint and differ by symbol only; red is kept
        // for the failed one.
        QCOMPARE(marks, (QStringList{"checkmark.circle.fill/" + AppTheme::secondaryText().name(),
                                     "xmark.circle.fill/" + AppTheme::systemRed().name(),
                                     "clock/" + AppTheme::secondaryText().name()}));
        // Two of the three calls have a result. The one still waiting gets no Result heading.
        QCOMPARE(labelTexts(tools).count(QStringLiteral("Result")), 2);
        QVERIFY(textViews(tools).contains(log.tools.at(1).result->prettyCapped(RunLogText::toolValueLimit)));

        // Whatever the backend sent is shown as plain text.
        for (const QLabel *label : f.view->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);

        QVERIFY(Screenshots::save(f.window.get(), QStringLiteral("logs-inspector-trims")));
        QScrollBar *bar = f.view->detail()->scrollArea()->verticalScrollBar();
        // The last sections lie below the window's edge and need scrolling to get into the
        // picture.
        bar->setValue(bar->maximum());
        QVERIFY(Screenshots::save(f.window.get(), QStringLiteral("logs-inspector-end")));
    }

    void aClickedOlderRunKeepsTheSelection()
    {
        Fixture f;
        QVERIFY(f.startWithSample());
        QVERIFY(f.open());
        f.clickRow(2);
        QCOMPARE(f.view->selectedLogId(), OptId(failedRun));
        QCOMPARE(f.run()->runId(), failedRun);
        QCOMPARE(f.run()->statusLabel()->text(), QStringLiteral("Error"));
        // This run has ended, so its figures are shown even though both are zero.
        QCOMPARE(f.run()->metricsLabel()->text(), QStringLiteral("0.0s \u00B7 0 tokens"));
        // Taken before the turn, so the comparison at the end sees only the resets the new run
        // caused.
        const int resets = f.rows()->resetCount();

        QVERIFY(f.turn(QStringLiteral("What is new?")));
        f.settleRedraws();
        QCOMPARE(f.chat.logs().size(), 4);
        // The new run is on top; the user's choice stays, its row still highlighted.
        QCOMPARE(f.rowIds().first(), f.chat.logs().last().id);
        QCOMPARE(f.view->selectedLogId(), OptId(failedRun));
        // The new run enters at row 0 and pushes the chosen one from row 2 to row 3.
        QCOMPARE(f.highlighted(), QList<int>{3});
        QCOMPARE(f.run()->runId(), failedRun);
        QCOMPARE(f.view->countPill()->title(), QStringLiteral("4 runs"));
        // Rows were added, not rebuilt.
        QCOMPARE(f.rows()->resetCount(), resets);
    }

    // The run list works from the keyboard: a click gives it the focus, and
    // the arrows, Home and End pick the run they move to.
    void keysMoveTheSelection()
    {
        Fixture f;
        QVERIFY(f.startWithSample());
        QVERIFY(f.open());
        // Only a widget in the active window can hold the keyboard focus, so hasFocus() below
        // would never turn true without this.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QCOMPARE(f.view->selectedLogId(), OptId(runningRun));

        f.clickRow(1);
        QCOMPARE(f.view->selectedLogId(), OptId(everythingRun));
        QTRY_VERIFY(f.list()->hasFocus());
        // Each step starts from the result of the one before. The second Down and the second Up
        // press against the last and the first row and must stay there without wrapping round.
        const struct
        {
            Qt::Key key;
            QString id;
            int row;
        } steps[] = {{Qt::Key_Down, failedRun, 2}, {Qt::Key_Down, failedRun, 2}, {Qt::Key_Up, everythingRun, 1},
                     {Qt::Key_Home, runningRun, 0},  {Qt::Key_Up, runningRun, 0},   {Qt::Key_End, failedRun, 2}};
        for (const auto &step : steps) {
            QTest::keyClick(f.list(), step.key);
            QCOMPARE(f.view->selectedLogId(), OptId(step.id));
            QCOMPARE(f.highlighted(), QList<int>{step.row});
            QCOMPARE(f.run()->runId(), step.id);
        }

        // Reached with Tab, the list moves on from the selected run, not from its top.
        f.close();
        // Sets the shared selection while no window exists; the new screen has to pick it up when
        // it opens.
        f.selection.set(everythingRun);
        QVERIFY(f.open());
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // The focus comes without a click, so the list's current row can only stem from the
        // selection. Down from row 1 lands on failedRun in row 2; a start from the top could not
        // reach it with one key.
        f.list()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.list(), Qt::Key_Down);
        QCOMPARE(f.view->selectedLogId(), OptId(failedRun));
    }

    // One-line texts of the backend are shown whole, wrapping and selectable;
    // only a text too long to lay out at once shows its beginning and "Show all".
    void oneLineTextsAreWhole()
    {
        Fixture f;
        QString error = QStringLiteral("The flow model failed: ");
        // Filled up to at least 759 characters, then cut to 752. The closing " (end)." has 7,
        // which makes exactly 759 and ends in words that would be missing if the tail were cut
        // off.
        while (error.size() < 759)
            error += QStringLiteral("upstream ");
        error = error.left(752) + QStringLiteral(" (end).");
        // With the "Reason: " in front, the shown line comes to 300,016 characters, far more than
        // the error's.
        const QString reason = QStringLiteral("Because ") + QString(300000, QLatin1Char('x'));
        const QJsonObject chat{
            {"title", "Long lines"},
            {"logs", QJsonArray{QJsonObject{
                         {"id", "long-1"}, {"started_at", "2026-01-05T10:00:00Z"}, {"prompt", "Why?"},
                         {"status", "error"},
                         {"flow_model", QJsonObject{{"model", "standin-flow"}, {"status", "model_error"},
                                                    {"reason", reason}, {"error", error}}}}}}};
        QVERIFY(f.start(QJsonObject{{"chats", QJsonArray{chat}}}));
        QVERIFY(f.open());
        QCOMPARE(f.run()->runId(), QStringLiteral("long-1"));
        RunLogSection *flow = f.run()->section(QStringLiteral("Flow Model"));
        QVERIFY(flow);
        // Both stay null if no line carries the full text, so the checks below test the pointer
        // before they use it.
        RunLogLineText *shownError = nullptr;
        RunLogLineText *shownReason = nullptr;
        for (RunLogLineText *line : flow->findChildren<RunLogLineText *>()) {
            if (line->text() == QStringLiteral("Error: ") + error)
                shownError = line;
            if (line->text() == QStringLiteral("Reason: ") + reason)
                shownReason = line;
        }
        QVERIFY(shownError && shownError->isVisible());
        QCOMPARE(error.size(), 759);
        QCOMPARE(shownError->view()->shownText(), QStringLiteral("Error: ") + error);
        QVERIFY(shownError->view()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // No button, because nothing was left out.
        QVERIFY(!shownError->showAllButton());
        // More than two lines high means the text wraps; the next check makes sure that no wrapped
        // line is clipped.
        QTRY_VERIFY(shownError->view()->height() > 2 * QFontMetrics(shownError->view()->font()).height());
        QVERIFY(shownError->view()->height() >= shownError->view()->heightForWidth(shownError->view()->width()));

        QVERIFY(shownReason && shownReason->isVisible());
        QVERIFY(shownReason->showAllButton());
        // The shortened line hands its complete text to the button, so nothing is lost by showing
        // only the beginning.
        QCOMPARE(shownReason->showAllButton()->fullText(), QStringLiteral("Reason: ") + reason);
        QVERIFY(shownReason->view()->shownText().size() < 30000);
        // mid(8) drops the "Reason: " in front, so that what is left can be compared with the
        // start of the reason itself.
        QVERIFY(reason.startsWith(shownReason->view()->shownText().mid(8)));
    }

    void theFirstRecordedRunIsSelected()
    {
        Fixture f;
        QVERIFY(f.start({}));
        QVERIFY(f.open());
        QCOMPARE(f.view->selectedLogId(), OptId());
        // The chat had no run and the screen no selection, so this turn's run is chosen
        // automatically.
        QVERIFY(f.turn(QStringLiteral("Hello there")));
        f.settleRedraws();
        QCOMPARE(f.chat.logs().size(), 1);
        // The run keeps its selection when it takes on the backend's id.
        QCOMPARE(f.view->selectedLogId(), OptId(f.chat.logs().last().id));
        QCOMPARE(f.highlighted(), QList<int>{0});
        // The pill has no singular form.
        QCOMPARE(f.view->countPill()->title(), QStringLiteral("1 runs"));
        QCOMPARE(f.run()->statusLabel()->text(), QStringLiteral("Completed"));
        QVERIFY(f.run()->metricsLabel()->isVisible());
    }

    void anotherChatHighlightsNothing()
    {
        Fixture f;
        // Logs are given oldest first, so other-2 is the newest and will stand in row 0.
        const QJsonObject other{{"title", "Other"},
                                {"logs", QJsonArray{QJsonObject{{"id", "other-1"},
                                                                {"started_at", "2026-01-05T10:00:00Z"},
                                                                {"prompt", "Old question"},
                                                                {"status", "completed"}},
                                                    QJsonObject{{"id", "other-2"},
                                                                {"started_at", "2026-01-05T11:00:00Z"},
                                                                {"prompt", "Newer question"},
                                                                {"status", "stopped"}}}}};
        // The sample stands last in the seed and is the active chat after loading, as the click on
        // row 1 relies on. The other chat is then the last one in chats().
        QVERIFY(f.start(QJsonObject{{"chats", QJsonArray{other, QJsonObject{{"sample", "run-logs"}}}}}));
        QVERIFY(f.open());
        f.clickRow(1);
        QCOMPARE(f.view->selectedLogId(), OptId(everythingRun));

        const QString otherId = f.chat.chats().last().id;
        QVERIFY(AsyncTest::settle(f.chat.selectChat(otherId, f.client()), wait).finished);
        QCOMPARE(f.chat.activeChatId(), OptId(otherId));
        f.settleRedraws();
        QCOMPARE(f.rowIds(), (QStringList{"other-2", "other-1"}));
        QCOMPARE(f.view->selectedLogId(), OptId(everythingRun)); // kept, though no run has it
        QCOMPARE(f.highlighted(), QList<int>{});
        // An id that no run of this chat has makes the detail side fall back to the newest run,
        // while the list highlights nothing.
        QCOMPARE(f.run()->runId(), QStringLiteral("other-2"));
        QCOMPARE(f.run()->statusLabel()->text(), QStringLiteral("Stopped"));
        QCOMPARE(f.view->countPill()->title(), QStringLiteral("2 runs"));

        // A click is a real choice and replaces the id left over from the other chat.
        f.clickRow(1);
        QCOMPARE(f.view->selectedLogId(), OptId(QStringLiteral("other-1")));
        QCOMPARE(f.highlighted(), QList<int>{1});
        QCOMPARE(f.run()->runId(), QStringLiteral("other-1"));
    }

    void leavingAndComingBackKeepsTheSelection()
    {
        Fixture f;
        QVERIFY(f.startWithSample());
        QVERIFY(f.open());
        // Row 1 is picked because it is not the newest: if the reopened screen chose for itself,
        // it would land on row 0 and the test would notice.
        f.clickRow(1);
        f.close();
        QVERIFY(f.open());
        QCOMPARE(f.view->selectedLogId(), OptId(everythingRun));
        QCOMPARE(f.highlighted(), QList<int>{1});
        QCOMPARE(f.run()->runId(), everythingRun);
    }

    // While a turn streams, its run is drawn again in place: an opened part
    // stays open and the pane keeps its scroll position.
    void anOpenedPartStaysOpenWhileItsRunUpdates()
    {
        Fixture f;
        // The delay stretches the turn so that the test can click and scroll while it is still
        // streaming.
        QVERIFY(f.start({}, QStringLiteral("0.2")));
        QVERIFY(f.open({1100, 640}));
        bool done = false;
        // Runs the turn alongside the test, which goes on once the coroutine first suspends. The
        // pointers are parameters, not captures, because parameters are copied into the
        // coroutine's frame, while captures would vanish with this temporary lambda.
        [](Fixture *f, bool *done) -> QCoro::Task<> {
            QCoro::Task<> turn = f->chat.send(QStringLiteral("/trim"), f->client());
            co_await std::move(turn);
            *done = true;
        }(&f, &done);
        // Waits until both parts are on screen; busy() then confirms that the turn is still going,
        // without which nothing would be redrawn later on.
        QTRY_VERIFY_WITH_TIMEOUT(f.run() && f.run()->partRows().size() == 2, wait);
        QVERIFY(f.chat.busy());
        // Guarded pointers: if the pane built new widgets during an update, these would turn null
        // or no longer match.
        QPointer<RunLogRunView> run = f.run();
        QPointer<RunLogDisclosure> part = run->partRows().at(0);
        f.clickOpen(part);
        QVERIFY(part->isExpanded());
        QScrollBar *bar = f.view->detail()->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 40);
        // Moves the pane off the place where the click left it, by 40 up or else to 40. From 100
        // it goes to 60, from 30 to 40. The wait for a maximum above 40 makes sure that the bar
        // can take that value.
        const int scrolled = bar->value() > 40 ? bar->value() - 40 : 40;
        bar->setValue(scrolled);

        QTRY_VERIFY_WITH_TIMEOUT(done, wait);
        f.settleRedraws();
        QCOMPARE(f.run(), run.data());
        QCOMPARE(run->statusLabel()->text(), QStringLiteral("Completed"));
        QVERIFY(part);
        QCOMPARE(run->partRows().at(0), part.data());
        QVERIFY(part->isExpanded());
        // The other part must still be closed, so the open state belongs to one part and not to
        // the whole run.
        QVERIFY(!run->partRows().at(1)->isExpanded());
        QCOMPARE(bar->value(), scrolled);
    }
};

// Widgets need a full application object, which this macro creates in the main() it writes. The
// moc include after it is needed because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_LogsView)
#include "tst_LogsView.moc"
