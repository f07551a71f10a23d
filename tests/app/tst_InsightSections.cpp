#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "chat/ChatModel.h"
#include "chat/FittedTextView.h"
#include "insight/LogsListView.h"
#include "insight/LogsView.h"
#include "insight/RunLogDetailView.h"
#include "insight/RunLogWidgets.h"
#include "insight/StatusModel.h"
#include "insight/StatusView.h"
#include "insight/TokenUsageDashboardModel.h"
#include "insight/TokenUsageDashboardView.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"
#include "support/StandInSeed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using Phase = BackendManager::Phase;

namespace {

// Milliseconds granted to each wait on the backend separately, for its start as well as for its
// later replies, so a slow test may take several times this.
constexpr int backendWait = 20000;

// A Flow model's error as long as the one users reported cut off.
QString longError()
{
    // The opening is 37 characters and each repeat adds 70. Ten repeats give 737, still short of
    // 740, so an eleventh brings it to 807 before the cut.
    QString text = QStringLiteral("The flow model could not be reached: ");
    while (text.size() < 740)
        text += QStringLiteral("upstream connection reset by peer while reading the response headers; ");
    // The cut makes the length independent of the repeated phrase: 740 characters plus the 19 of
    // the end mark, 759 in all. The mark makes it visible in a picture whether the last line was
    // shown.
    return text.left(740) + QStringLiteral(" (end of the error)");
}

// A chat of two runs: an older short one and one with every section at its
// widest (a long request id, every trim figure, a long error, metrics).
QJsonObject wideRunsChat()
{
    // Its start time is earlier than the other run's, which places it second in the list. The
    // elapsed time of 12.25 is a tie when shown with one decimal; the keyboard test expects 12.2
    // for it.
    const QJsonObject older{{"id", "run-older"}, {"request_id", "req-1"}, {"started_at", "2026-03-02T08:55:10Z"},
                            {"prompt", "What is on the garden list?"}, {"status", "completed"},
                            {"model_requests", QJsonArray{}}, {"model_notes", QJsonArray{}},
                            {"tool_trims", QJsonArray{}}, {"tool_calls", QJsonArray{}},
                            {"final_answer", "Tomatoes."},
                            {"metrics", QJsonObject{{"elapsed_seconds", 12.25}, {"total_tokens", 4567}, {"tokens_per_second", 31.5}}}};
    // The figures agree with each other: 3 of 12 calls leave 9, and 1 of 4 rounds leaves 3. The
    // system prompt repeats the call figures, so change both together.
    const QJsonObject request{
        {"round", 1},
        {"system_prompt", "You are the assistant.\n\nTOOL USAGE:\n- Tool calls used: 3 of 12 (9 left)"},
        {"tool_usage", QJsonObject{{"tool_calls_used", 3}, {"max_tool_calls", 12}, {"tool_calls_remaining", 9},
                                   {"tool_rounds_used", 1}, {"max_tool_rounds", 4}, {"tool_rounds_remaining", 3},
                                   {"context_remaining", 27400}, {"tool_definition_tokens", 1840}}}};
    // Seven-digit token figures and a long model name give the trim section long texts to fit into
    // the pane.
    const QJsonObject trim{{"round", 1}, {"before_round", 2}, {"trimmer_model", "standin-trimmer-with-a-long-name"},
                           {"status", "trimmed_with_fallback"}, {"threshold", 0.125},
                           {"source_tokens_estimate", 1240000}, {"context_remaining_tokens", 1090000},
                           {"trim_limit_tokens", 4500000}, {"trimmer_context_tokens", 8192000},
                           {"message", "Tool results were over the limit and were summarised."}, {"parts", QJsonArray{}}};
    // A failed run with an empty final answer, so the detail has to cope with a missing answer
    // next to a very long error.
    const QJsonObject wide{
        {"id", "run-wide"}, {"request_id", "req-0b7f3a1e-5c2d-4e8f-9a61-2d7c4b8e1f30"},
        {"started_at", "2026-03-02T09:14:05Z"}, {"prompt", "Plan my week around the garden work."},
        {"status", "error"}, {"model_requests", QJsonArray{request}}, {"model_notes", QJsonArray{}},
        {"tool_trims", QJsonArray{trim}},
        {"tool_calls", QJsonArray{QJsonObject{{"name", "search_memory_facts"},
                                              {"arguments", QJsonObject{{"query", "garden"}}}}}},
        {"final_answer", ""},
        {"metrics", QJsonObject{{"elapsed_seconds", 0.3}, {"total_tokens", 19}, {"tokens_per_second", 63.3}}},
        {"flow_model", QJsonObject{{"model", "standin-flow"}, {"enabled", true}, {"status", "model_error"},
                                   {"action", "none"}, {"reason", "The flow model did not answer."},
                                   {"error", longError()}}}};
    QJsonArray messages;
    // Each run gets one user and one assistant message, in the same order as the logs array below,
    // so two runs make four messages.
    for (const QJsonObject &log : {older, wide}) {
        messages.append(QJsonObject{{"role", "user"}, {"text", log.value("prompt")}, {"pending", false},
                                    {"tools", QJsonArray{}}});
        messages.append(QJsonObject{{"role", "assistant"}, {"text", "Done."}, {"pending", false},
                                    {"tools", QJsonArray{}}});
    }
    return QJsonObject{{"title", "Wide runs"}, {"messages", messages}, {"logs", QJsonArray{older, wide}}};
}

// Every text of the run shown that does not get the room it needs: wider
// than the pane (cut at its right edge), narrower than its one line, or
// lower than its wrapped lines.
QStringList clippedTexts(RunLogDetailView *detail)
{
    // An empty result means that everything fits. Otherwise each entry names the text, its left
    // edge, its width and the viewport's width, which is enough to tell an overflow from a
    // squeezed label.
    QStringList clipped;
    QWidget *viewport = detail->scrollArea()->viewport();
    RunLogRunView *run = detail->runView();
    auto check = [&](QWidget *widget, const QString &text, bool fits) {
        // Mapped into the viewport, so the box depends on the horizontal scroll position. Only
        // left and right are compared, as content below the fold can be reached by scrolling.
        // QRect::right() is left plus width minus one: a 300 pixel label at 0 in a 300 pixel
        // viewport ends at 299 and passes.
        const QRect box(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        if (!fits || box.left() < 0 || box.right() >= viewport->width())
            clipped.append(text.left(40) + QStringLiteral(" at ") + QString::number(box.left()) + QLatin1Char('+')
                           + QString::number(box.width()) + QStringLiteral(" in ") + QString::number(viewport->width()));
    };
    for (QLabel *label : run->findChildren<QLabel *>()) {
        // Asks whether the label would show if the run itself were shown. Text hidden inside the
        // run is skipped, so callers must expand the rows they want measured.
        if (!label->isVisibleTo(run) || label->text().isEmpty())
            continue;
        // A wrapping label is judged by the height its text needs at its present width, a plain
        // one by the width of its hint.
        const bool fits = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                            : label->width() >= label->sizeHint().width();
        check(label, label->text(), fits);
    }
    for (FittedTextView *view : run->findChildren<FittedTextView *>()) {
        if (view->isVisibleTo(run))
            check(view, view->shownText(), view->height() >= view->heightForWidth(view->width()));
    }
    return clipped;
}

} // namespace

// The Dashboard and Status sections of the main window with the application's
// own backend manager running the stand-in.
class TestInsightSections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Figures in the expected texts, such as "0.3s" and "4567 tokens", need a decimal point
        // and no group separators whatever the machine's locale is.
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void dashboardFollowsTheActiveChat()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        ContentView *content = f.app->mainWindow()->contentView();
        QTRY_VERIFY_WITH_TIMEOUT(content->chat()->loaded(), backendWait);
        // Kept to prove later that the new chat really became the active one.
        const std::optional<QString> firstChat = content->chat()->activeChatId();

        content->selection()->select(SidebarItem::dashboard);
        // QPointer turns null when the view is destroyed, which is how the end of the test sees
        // that the screen is gone.
        QPointer<TokenUsageDashboardView> screen =
            qobject_cast<TokenUsageDashboardView *>(content->detailPane()->currentScreen());
        QVERIFY(screen);
        TokenUsageDashboardModel *model = screen->model();
        QCOMPARE(model->activeChatId(), firstChat);
        QTRY_VERIFY_WITH_TIMEOUT(model->snapshotKey() && !model->isLoading(), backendWait);
        // The key of the data held must match the key of the current choices, or the figures would
        // belong to another scope or chat. The wait above ensures there is a key to dereference.
        QCOMPARE(*model->snapshotKey(), model->refreshKey());
        // The user's choice of scope and filter survives a new active chat.
        QTest::mouseClick(screen->scopePicker()->segmentButton(1), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model->snapshotKey(), std::optional(u"all-time"_qs), backendWait);

        // A new chat with one turn.
        const auto made = AsyncTest::settle(content->chat()->newChat(f.backend()->client()), backendWait);
        QVERIFY(made.finished && !made.error);
        const auto turn = AsyncTest::settle(
            content->chat()->send(QStringLiteral("How many tokens is this?"), f.backend()->client()), backendWait);
        QVERIFY(turn.finished && !turn.error);
        const std::optional<QString> chatId = content->chat()->activeChatId();
        QVERIFY(chatId && chatId != firstChat);
        // The same object must still be there: a new active chat updates the dashboard's model and
        // does not rebuild the screen, which would lose the chosen scope.
        QCOMPARE(content->detailPane()->currentScreen(), screen.data());
        QCOMPARE(model->activeChatId(), chatId);
        QCOMPARE(model->scope(), TokenUsageScope::allTime);
        // Back to the session: the new chat's one turn.
        QTest::mouseClick(screen->scopePicker()->segmentButton(0), Qt::LeftButton);
        // The key carries the chat's id, so data for the first chat cannot satisfy this wait.
        QTRY_COMPARE_WITH_TIMEOUT(model->snapshotKey(), std::optional(u"session:"_qs + *chatId), backendWait);
        QCOMPARE(model->displayedSnapshot()->turnCount, 1);

        // Leaving the section discards the screen.
        content->selection()->select(SidebarItem::status);
        // Retried because the destruction may come only after the event loop runs.
        QTRY_VERIFY(!screen);
        auto *status = qobject_cast<StatusView *>(content->detailPane()->currentScreen());
        QVERIFY(status);
        QCOMPARE(status->pill()->title(), u"Online"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(status->model()->status(), backendWait);
        QCOMPARE(status->healthValue(u"Databases"_qs)->text(), u"sqlite"_qs);
    }

    // Logs in the main window at its default size: a run picked with the
    // keyboard, and every text of its detail within the pane's width.
    void logsAtTheDefaultSizeByKeyboard()
    {
        // Declared before the fixture and so destroyed after it: the seed file outlasts the
        // application that uses it.
        QTemporaryDir seedDir;
        const QString seed = writeStandInSeed(seedDir, QJsonObject{{"chats", QJsonArray{wideRunsChat()}}});
        QVERIFY(!seed.isEmpty());
        qputenv("VANTREL_STANDIN_SEED", seed.toUtf8());
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true); // the backend's environment is taken here
        // Cleared before the next check, since a failing QVERIFY returns at once and would leave
        // the seed set for any later launch in this process.
        qunsetenv("VANTREL_STANDIN_SEED");
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        ContentView *content = f.app->mainWindow()->contentView();
        QTRY_VERIFY_WITH_TIMEOUT(content->chat()->loaded(), backendWait);
        QTRY_COMPARE_WITH_TIMEOUT(content->chat()->logs().size(), 2, backendWait);
        // The clipping checks only mean something at a known size, so a changed default fails here
        // first.
        QCOMPARE(f.app->mainWindow()->width(), 1100);
        QCOMPARE(content->height(), 720);

        content->selection()->select(SidebarItem::logs);
        auto *logs = qobject_cast<LogsView *>(content->detailPane()->currentScreen());
        QVERIFY(logs);
        QCOMPARE(logs->selectedLogId(), std::optional<QString>(u"run-wide"_qs));
        QListView *list = logs->runList()->list();

        // A click gives the list the focus; the arrows then move the selection.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        // Row 1 is the older run although the seed lists it first: the newest run is on top. With
        // two rows, every key below moves to the other row, so no check can pass on a selection
        // left from the step before.
        QCOMPARE(logs->selectedLogId(), std::optional<QString>(u"run-older"_qs));
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(logs->selectedLogId(), std::optional<QString>(u"run-wide"_qs));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(logs->selectedLogId(), std::optional<QString>(u"run-older"_qs));
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(logs->selectedLogId(), std::optional<QString>(u"run-wide"_qs));
        QCOMPARE(logs->detail()->runView()->runId(), u"run-wide"_qs);

        RunLogDetailView *detail = logs->detail();
        RunLogRunView *run = detail->runView();
        // Collapsed parts would escape the measurement, which skips hidden texts.
        for (RunLogDisclosure *row : run->summaryRows() + run->partRows())
            row->setExpanded(true);
        // Waits until the expanded rows have really taken up height before anything is measured.
        QTRY_VERIFY(run->height() > 400);
        QCOMPARE(run->metricsLabel()->text(), u"0.3s \u00B7 19 tokens"_qs);
        // Once the pending layouts have run.
        QTRY_VERIFY2(clippedTexts(detail).isEmpty(), qPrintable(clippedTexts(detail).join(u'\n')));
        // A maximum of 0 means there is nothing to scroll sideways, so the content as a whole is
        // no wider than the pane.
        QCOMPARE(detail->scrollArea()->horizontalScrollBar()->maximum(), 0);
        QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), u"logs-default-size-keyboard"_qs));
        detail->scrollArea()->ensureWidgetVisible(run->section(u"Flow Model"_qs));
        QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), u"logs-default-size-flow-model"_qs));
        detail->scrollArea()->ensureWidgetVisible(run->section(u"Tool Trims"_qs));
        QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), u"logs-default-size-trims"_qs));

        // Down from the newest run: the older one, its header whole too.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(logs->selectedLogId(), std::optional<QString>(u"run-older"_qs));
        // The run view is asked for again instead of using the earlier pointer, so the check reads
        // whatever the pane shows after the key press.
        QCOMPARE(detail->runView()->metricsLabel()->text(), u"12.2s \u00B7 4567 tokens"_qs);
        QTRY_VERIFY(clippedTexts(detail).isEmpty());
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included after it.
STUDIO_TEST_MAIN(TestInsightSections)
#include "tst_InsightSections.moc"
