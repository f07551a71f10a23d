#include "insight/TokenUsageDashboardModel.h"
#include "insight/TokenUsageDashboardView.h"

#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include "InsightFixture.h"

#include "support/Screenshots.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using Model = TokenUsageDashboardModel;

namespace {

// Upper limit in milliseconds for one wait. The waits return as soon as their condition holds, so
// a large value costs time only when a test is about to fail.
constexpr int wait = 20000;

// Collects whole label texts, so contains() on the result matches a complete label and not a part
// of one. isVisible() is false when an ancestor is hidden or the window was not shown, which keeps
// labels of hidden pages out. Texts that are not in a QLabel, such as the entries of the model
// picker, do not appear here.
QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible())
            texts << label->text();
    }
    return texts;
}

// The text has to be valid JSON, as the decoded result is dereferenced directly.
JSONValue reply(const char *text)
{
    return *JSONValue::decode(QByteArray(text));
}

// Members of a fault that delays a reply. A test that needs two slow requests in a row writes the
// delay itself, without the "times" member.
JSONValue::Object delayed(double seconds)
{
    return {{QStringLiteral("delay"), JSONValue(seconds)}, {QStringLiteral("times"), JSONValue(1)}};
}

// Members of a fault that puts the given value in place of the backend's own reply.
JSONValue::Object answering(const JSONValue &value)
{
    return {{QStringLiteral("reply"), value}};
}

// Shared by the injected faults and the request checks, so both speak of the same endpoint.
const QString usagePath = QStringLiteral("/token-usage");

} // namespace

// The Dashboard: its model without a window, and the screen on the offscreen
// platform against the stand-in run by a backend manager, which the tests
// stop and start as the user's backend stops and starts.
class tst_TokenUsageDashboard : public QObject
{
    Q_OBJECT

    ManagedStandIn m_standIn;
    QString m_firstChat;  // "/all" and a plain turn: three stages, three models
    QString m_secondChat; // one plain turn
    // Owns the view. open() replaces it and cleanup() destroys it, so the raw pointers that open()
    // hands out are valid only within the test that asked for them.
    std::unique_ptr<TokenUsageDashboardView> m_view;

    // The query expected for a session request. It serves both as the expected entry in the
    // request list and as the query that ties a fault to one chat.
    QString sessionQuery(const QString &chat) const { return QStringLiteral("chat_id=") + APIClient::encodeQueryValue(chat); }

    // Shows a new view for the chat and waits until its first refresh has settled, with data or
    // with an error. Returns null when the window is not exposed or nothing settles in time, so
    // callers check the pointer before using it.
    TokenUsageDashboardView *open(const std::optional<QString> &chat, bool waitForData = true)
    {
        m_view = std::make_unique<TokenUsageDashboardView>(m_standIn.manager(), chat);
        m_view->resize(1100, 1300);
        // Created before show(), because the first refresh may settle while the window is still
        // being exposed. The isEmpty() test below then skips the wait; waiting regardless would
        // hang for a second signal that never comes.
        QSignalSpy settled(m_view->model(), &Model::refreshSettled);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            return nullptr;
        if (waitForData && settled.isEmpty() && !settled.wait(wait))
            return nullptr;
        return m_view.get();
    }

    // Waits for `count` more settled refreshes.
    static bool settle(QSignalSpy &spy, int count)
    {
        // Compares with the spy's total since its creation, not with an increase. A test that has
        // already waited for one refresh passes 2 to wait for the next.
        return QTest::qWaitFor([&] { return spy.count() >= count; }, wait);
    }

    // A failed QVERIFY in here returns from this helper only: the failure is recorded, but the
    // calling test goes on with its next statement.
    void capture(const QString &name)
    {
        QVERIFY(Screenshots::save(m_view.get(), name));
    }

private slots:
    // Builds the data behind the expected numbers: a first chat with two turns, a second with one,
    // and so two chats in the all-time scope. The order matters, since each chat id is read from
    // whichever chat is active at that moment.
    void initTestCase()
    {
        // Number grouping follows the default locale, and the expected texts such as "24,000" are
        // written for this one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(m_standIn.start());
        QVERIFY(m_standIn.chat(QStringLiteral("/all")));
        QVERIFY(m_standIn.chat(QStringLiteral("What did we decide about the launch plan?")));
        m_firstChat = m_standIn.activeChatId();
        // Starts the second chat. Without it the next message would go to the first chat and the
        // two ids would be equal.
        QVERIFY(m_standIn.call(QStringLiteral("POST"), QStringLiteral("/chats"), JSONValue(JSONValue::Object{})));
        QVERIFY(m_standIn.chat(QStringLiteral("Summarise my notes")));
        m_secondChat = m_standIn.activeChatId();
        QVERIFY(!m_firstChat.isEmpty() && m_firstChat != m_secondChat);
    }

    // The backend is started again if an earlier test ended while it was stopped, as
    // backendStopsAndReturns does when it fails halfway. Leftover faults would change the replies,
    // and leftover requests would upset the exact comparisons of queries.
    void init()
    {
        if (!m_standIn.manager()->client())
            QVERIFY(m_standIn.start());
        QVERIFY(m_standIn.setFaults({}));
        QVERIFY(m_standIn.clearRequests());
    }

    // Qt Test calls this after a failed test as well, so a view does not live on into the next
    // test.
    void cleanup() { m_view.reset(); }

    // -- the model, without a window -------------------------------------------

    void refreshKeys_data()
    {
        // The task key is the refresh key with "|online" or "|offline" appended. A chat "C1" gives
        // "session:C1" and "session:C1|online", while the all-time scope leaves the chat out, so
        // switching chats does not alter its key.
        QTest::addColumn<bool>("allTime");
        QTest::addColumn<std::optional<QString>>("chat");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("refreshKey");
        QTest::addColumn<QString>("taskKey");
        QTest::newRow("session") << false << std::optional<QString>(QStringLiteral("C1")) << true << "session:C1"
                                 << "session:C1|online";
        QTest::newRow("session without a chat") << false << std::optional<QString>() << false
                                                << "session:no-active-chat" << "session:no-active-chat|offline";
        QTest::newRow("all time ignores the chat") << true << std::optional<QString>(QStringLiteral("C1")) << true
                                                   << "all-time" << "all-time|online";
        QTest::newRow("all time offline") << true << std::optional<QString>() << false << "all-time" << "all-time|offline";
    }

    void refreshKeys()
    {
        QFETCH(bool, allTime);
        QFETCH(std::optional<QString>, chat);
        QFETCH(bool, online);
        // The model is never activated here, so setting the scope and the client must change the
        // keys without sending a request.
        Model model(chat);
        model.setScope(allTime ? TokenUsageScope::allTime : TokenUsageScope::session);
        if (online)
            model.setClient(m_standIn.client());
        QTEST(model.refreshKey(), "refreshKey");
        QTEST(model.taskKey(), "taskKey");
        // Nothing stored yet: awaiting data, nothing displayed, no request made by an inactive model.
        QVERIFY(model.isAwaitingData());
        QVERIFY(!model.displayedSnapshot());
        QVERIFY(!model.isLoading());
    }

    void withoutAClientOnlyTheMessage()
    {
        Model model(m_firstChat);
        QSignalSpy settled(&model, &Model::refreshSettled);
        // The model is not activated, so setting or removing the client starts no run of its own.
        // The settled signals counted below therefore belong to the two explicit refresh() calls.
        model.setClient(m_standIn.client());
        QVERIFY(m_standIn.setFaults({fault(usagePath, delayed(0.5))}));
        model.refresh();
        QVERIFY(model.isLoading());
        model.setClient(std::nullopt);
        // With no client this call settles before it returns, which is why the count can be
        // checked on the next line without running the event loop.
        model.refresh();
        // The second refresh found no client: the message, and the flag of the first left alone.
        QCOMPARE(settled.count(), 1);
        QCOMPARE(model.errorMessage(), std::optional(Model::notConnectedMessage));
        QVERIFY(model.isLoading());
        QVERIFY(!model.isAwaitingData()); // an error is shown
        QCOMPARE(model.content(), Model::Content::loading);
        // The first one's reply still answers the current key: it is stored, the error stays.
        QVERIFY(settle(settled, 2));
        QVERIFY(!model.isLoading());
        // The snapshot is stored under the refresh key, which has no online or offline part. That
        // is why a reply can still match after the client has gone.
        QCOMPARE(model.snapshotKey(), std::optional(QStringLiteral("session:") + m_firstChat));
        QCOMPARE(model.errorMessage(), std::optional(Model::notConnectedMessage));
        QCOMPARE(model.content(), Model::Content::data);
        QCOMPARE(model.displayedSnapshot()->turnCount, 2);
    }

    void keyedRunIsCancelledButTheButtonsIsNot_data()
    {
        QTest::addColumn<bool>("buttonToo");
        QTest::newRow("the screen's run alone") << false;
        QTest::newRow("with a button press") << true;
    }

    // A run started by activation is tied to the task key and ends when that key changes; one
    // started by refresh() is not. The reply that arrives after the client was removed is
    // therefore stored only in the case with the button press.
    void keyedRunIsCancelledButTheButtonsIsNot()
    {
        QFETCH(bool, buttonToo);
        Model model(m_firstChat);
        QSignalSpy settled(&model, &Model::refreshSettled);
        QSignalSpy requests(&model, &Model::requestStarted);
        // The delay keeps the requests unanswered until the client has been removed. It carries no
        // "times" member, since with the button press two requests have to be slow.
        QVERIFY(m_standIn.setFaults({fault(usagePath, {{QStringLiteral("delay"), JSONValue(0.5)}})}));
        model.setClient(m_standIn.client());
        model.activate();
        QCOMPARE(requests.count(), 1);
        if (buttonToo)
            model.refresh();
        // The backend goes: the key turns "offline", the screen's run is cancelled.
        model.setClient(std::nullopt);
        QCOMPARE(model.errorMessage(), std::optional(Model::notConnectedMessage));
        // Two signals come from the cancelled run and from the offline run that sets the message.
        // The button's refresh adds a third, and its reply is the one that fills the snapshot.
        QVERIFY(settle(settled, buttonToo ? 3 : 2));
        QCOMPARE(model.snapshot().has_value(), buttonToo);
        QVERIFY(!model.isLoading());
    }

    // Walks one active model through both chats and then the all-time scope. At each step the old
    // snapshot must disappear from display at once, before the new reply is there, so one scope's
    // figures are never shown under another.
    void storedOnlyUnderItsKey()
    {
        Model model(m_firstChat);
        QSignalSpy settled(&model, &Model::refreshSettled);
        model.setClient(m_standIn.client());
        model.activate();
        QVERIFY(settle(settled, 1));
        QCOMPARE(model.displayedSnapshot()->chatCount, 1);
        // Another chat: the stored reply no longer answers, and a request for it goes out.
        const QStringList firstModels = model.pickerModels();
        // These are the names from the reply alone, without the "All models" entry that the view's
        // picker puts in front.
        QCOMPARE(firstModels, (QStringList{"standin-echo", "standin-flow", "standin-trimmer"}));
        model.setActiveChatId(m_secondChat);
        QVERIFY(!model.displayedSnapshot());
        // Until the new reply comes, the picker still offers the stored reply's models.
        QCOMPARE(model.pickerModels(), firstModels);
        QVERIFY(model.isAwaitingData());
        QCOMPARE(model.content(), Model::Content::loading);
        QVERIFY(settle(settled, 2));
        QCOMPARE(model.displayedSnapshot()->turnCount, 1);
        model.setScope(TokenUsageScope::allTime);
        QVERIFY(settle(settled, 3));
        QCOMPARE(model.displayedSnapshot()->chatCount, 2);
        QCOMPARE(m_standIn.queriesOf(usagePath),
                 (QStringList{sessionQuery(m_firstChat), sessionQuery(m_secondChat), QString()}));
        // The model filter changes what is shown, never asks.
        model.setSelectedModel(QStringLiteral("standin-flow"));
        QCOMPARE(model.displayedSnapshot()->stages.size(), 1);
        QCOMPARE(model.displayedSnapshot()->chatCount, 1);
        QCOMPARE(m_standIn.queriesOf(usagePath).size(), 3);
    }

    // The two rows fail at different points: one is an HTTP error whose own text is passed on, the
    // other a successful reply of the wrong JSON kind. Both messages get the same prefix.
    void failuresAreErrorsNotZeros_data()
    {
        QTest::addColumn<JSONValue>("faultMembers");
        QTest::addColumn<QString>("message");
        QTest::newRow("status") << JSONValue(JSONValue::Object{{QStringLiteral("status"), JSONValue(500)},
                                                               {QStringLiteral("error"), JSONValue("Usage store locked")}})
                                << "Could not load token usage: Usage store locked";
        QTest::newRow("not an object") << JSONValue(answering(JSONValue(JSONValue::Array{JSONValue(1)})))
                                       << "Could not load token usage: The backend sent a reply that is not a JSON object.";
    }

    void failuresAreErrorsNotZeros()
    {
        QFETCH(JSONValue, faultMembers);
        QVERIFY(m_standIn.setFaults({fault(usagePath, *faultMembers.object())}));
        // A failed refresh settles too, so open() returns a view here instead of running into its
        // time limit.
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        QTEST(view->model()->errorMessage().value_or(QString()), "message");
        QVERIFY(view->errorBanner()->isVisible());
        QVERIFY(!view->model()->snapshot());
        // With no snapshot and an error present the view builds no content at all. Showing zeros
        // would look like a real answer of no usage.
        QCOMPARE(view->model()->content(), Model::Content::nothing);
        QVERIFY(!view->content());
    }

    // -- the screen ------------------------------------------------------------

    void showsTheSessionWithItsStages()
    {
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        const QStringList texts = visibleTexts(view);
        QCOMPARE(view->header()->subtitle(), u"Token usage for the selected chat session."_qs);
        QCOMPARE(view->scopePill()->title(), u"Session"_qs);
        QCOMPARE(view->refreshButton()->toolTip(), plainToolTip(TokenUsageDashboardView::refreshHelp));
        QVERIFY(texts.contains(u"1 chats"_qs));
        QVERIFY(texts.contains(u"2 saved turns in this scope"_qs));
        QVERIFY(texts.contains(u"In the selected chat session"_qs));
        for (const char *title : {"Chat", "Flow", "Trimmer", "standin-echo", "standin-flow", "standin-trimmer",
                                  "Grouped by stage and model", "Input tokens per second", "Estimated"})
            QVERIFY2(texts.contains(QString::fromUtf8(title)), title);
        // The trimmer's 24,000 prompt tokens, grouped in the user's locale.
        QVERIFY(texts.contains(u"In 24,000"_qs));
        // The "All models" entry and the three models of the first chat.
        QCOMPARE(view->modelPicker()->count(), 4);
        QCOMPARE(view->modelPicker()->itemText(0), u"All models"_qs);
        QCOMPARE(view->stageBars().size(), 3);
        capture(QStringLiteral("dashboard-session"));
    }

    void textsAndBars_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("rate");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "1,234,567" << "12.5";
        // The total is grouped in the German way, but the rate keeps its decimal point in either
        // locale.
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "1.234.567" << "12.5";
    }

    void textsAndBars()
    {
        QFETCH(QLocale, locale);
        // Set before the view is opened, because the texts are formatted while it loads.
        QLocale::setDefault(locale);
        // The stages carry the numbers and the reply has no top-level token totals, so the figures
        // shown must be summed from the stages: 1234000 + 567 = 1234567 tokens. The second stage
        // has no tokens and no seconds, which gives the empty bar.
        const JSONValue snapshot = reply(R"({"chat_count": 1, "turn_count": 1, "models": ["m"],
            "stages": [
              {"id": "a", "title": "Chat", "model": "m", "input_tokens": 1234000, "output_tokens": 567,
               "prompt_processing_seconds": 1000.0, "generation_seconds": 45.36, "request_count": 1,
               "prompt_rate_estimated": false, "generation_rate_estimated": false},
              {"id": "b", "title": "Flow", "model": "m", "input_tokens": 0, "output_tokens": 0, "request_count": 1,
               "prompt_rate_estimated": false, "generation_rate_estimated": false}]})");
        // The fault has to be in place before open(), since showing the view already sends the
        // request. The chat "C1" need not exist, as the canned reply answers for it.
        QVERIFY(m_standIn.setFaults({fault(usagePath, answering(snapshot))}));
        TokenUsageDashboardView *view = open(QStringLiteral("C1"));
        // Put back before the checks below, any of which may leave the function early and would
        // otherwise pass the German locale on to later tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(view);
        const QStringList texts = visibleTexts(view);
        QFETCH(QString, total);
        QFETCH(QString, rate);
        QVERIFY2(texts.contains(total), qPrintable(texts.join(u'|')));
        QVERIFY(texts.contains(rate));              // 567 / 45.36, one decimal, a point
        QVERIFY(texts.contains(u"1 chats"_qs));     // never singular
        QVERIFY(texts.contains(u"2 requests"_qs));
        QVERIFY(!texts.contains(u"Estimated"_qs));  // both rates measured
        const QList<QProgressBar *> bars = view->stageBars();
        QCOMPARE(bars.size(), 2);
        // The first stage holds all 1234567 tokens, so its bar is filled to the maximum and drawn
        // in the opaque accent. The second has 0 of them and gets an empty bar in a fainter
        // accent, which the alpha checks tell apart.
        QCOMPARE(bars.at(0)->value(), bars.at(0)->maximum());
        QCOMPARE(bars.at(0)->maximum(), 1234567);
        QCOMPARE(bars.at(1)->value(), 0);
        QVERIFY(bars.at(0)->palette().color(QPalette::Highlight).alphaF() > 0.99);
        QVERIFY(bars.at(1)->palette().color(QPalette::Highlight).alphaF() < 0.8);
    }

    // The rates as "%.1f" writes them: a point, no grouping, halves of the
    // binary value to the even digit.
    void rateTexts_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("12.25") << 12.25 << "12.2";
        QTest::newRow("0.25") << 0.25 << "0.2";
        QTest::newRow("1.25") << 1.25 << "1.2";
        // The nearest double to 12.35 lies slightly below it, so this is no tie and rounds down.
        // The three rows above are exact in binary and are true ties.
        QTest::newRow("12.35 is below the half") << 12.35 << "12.3";
        // Also an exact tie, but here the even digit is the upper one: 12345.75 goes to 12345.8.
        QTest::newRow("no grouping") << 12345.75 << "12345.8";
        QTest::newRow("zero") << 0.0 << "0.0";
    }

    void rateTexts()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        // German would write a comma and group the thousands, so the test fails if the formatting
        // ever starts to follow the default locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString shown = TokenUsageDashboardModel::rateText(rate);
        // Reset before the comparison, which may return early. The tests that follow start with
        // the C locale as default.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(shown, text);
    }

    void stageBarValues_data()
    {
        QTest::addColumn<qint64>("stage");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("full");
        QTest::newRow("a share") << qint64(25) << qint64(100) << 25 << 100 << false;
        QTest::newRow("the whole") << qint64(100) << qint64(100) << 100 << 100 << true;
        // The maximum becomes 1 because a QProgressBar whose range is 0 to 0 shows a moving busy
        // indicator instead of an empty bar.
        QTest::newRow("all zero: empty, full accent") << qint64(0) << qint64(0) << 0 << 1 << true;
        QTest::newRow("negative stage") << qint64(-5) << qint64(10) << 0 << 10 << false;
        // A progress bar counts in int, so larger totals are scaled down to the int maximum. Half
        // of 2147483647 is 1073741823.5, and the fraction is dropped.
        QTest::newRow("beyond a bar's range") << std::numeric_limits<qint64>::max() / 2
                                              << std::numeric_limits<qint64>::max() << 1073741823
                                              << std::numeric_limits<int>::max() << false;
    }

    void stageBarValues()
    {
        QFETCH(qint64, stage);
        QFETCH(qint64, total);
        const Model::StageBar bar = Model::stageBar(stage, total);
        QTEST(bar.value, "value");
        QTEST(bar.maximum, "maximum");
        QTEST(bar.full, "full");
    }

    // A reply without stages still shows the full page. Both rates read "0.0" and count as
    // estimated, because the flags are missing from the reply, and the legacy count is shown
    // although there is no stage to go with it.
    void emptyStages()
    {
        QVERIFY(m_standIn.setFaults({fault(usagePath, answering(reply(R"({"stages": [], "legacy_turn_count": 3})")))}));
        TokenUsageDashboardView *view = open(QStringLiteral("C1"));
        QVERIFY(view);
        const QStringList texts = visibleTexts(view);
        QCOMPARE(texts.count(u"0.0"_qs), 2);
        QCOMPARE(texts.count(u"No usage in this scope"_qs), 2);
        QCOMPARE(texts.count(u"Estimated"_qs), 2);
        QVERIFY(texts.contains(TokenUsageDashboardView::noStagesText));
        QVERIFY(texts.contains(u"0 requests"_qs));
        QVERIFY(texts.contains(u"3 historical turns use legacy metrics. Token usage estimates are present: no."_qs));
    }

    void lateAllTimeReplyIsDropped()
    {
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        // The delays fix the order of arrival: the all-time reply comes after 0.6 seconds, while
        // the session request sent after it is still waiting for its 2 seconds. The faults are set
        // only after open(), so the first load is not slowed.
        QVERIFY(m_standIn.setFaults({fault(usagePath, delayed(0.6), QString()),
                                     fault(usagePath, delayed(2.0), sessionQuery(m_firstChat))}));
        QSignalSpy settled(view->model(), &Model::refreshSettled);
        QTest::mouseClick(view->scopePicker()->segmentButton(1), Qt::LeftButton);
        QCOMPARE(view->model()->scope(), TokenUsageScope::allTime);
        QVERIFY(view->busyIndicator()->isVisible());
        QTest::mouseClick(view->scopePicker()->segmentButton(0), Qt::LeftButton);
        // The stored session reply is shown again at once while the session is asked again.
        QCOMPARE(view->model()->content(), Model::Content::data);
        QVERIFY(settle(settled, 1));
        // The all-time reply came and went: nothing changed, the indicator stays.
        QCOMPARE(view->model()->snapshotKey(), std::optional(QStringLiteral("session:") + m_firstChat));
        QCOMPARE(view->model()->displayedSnapshot()->chatCount, 1);
        QVERIFY(view->busyIndicator()->isVisible());
        // Loading now belongs to the newer session request. If the dropped run cleared the flag
        // when it ended, the button would be enabled too early.
        QVERIFY(!view->refreshButton()->isEnabled());
        QVERIFY(settle(settled, 2));
        QVERIFY(!view->busyIndicator()->isVisible());
        QVERIFY(view->refreshButton()->isEnabled());
        // The request from opening, the all-time one and the repeated session one.
        QCOMPARE(m_standIn.queriesOf(usagePath).size(), 3);
    }

    void backendStopsAndReturns()
    {
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        QSignalSpy settled(view->model(), &Model::refreshSettled);
        m_standIn.stop();
        // The loss of the client reaches the view through the event loop, hence the repeated check
        // instead of a plain one.
        QTRY_VERIFY_WITH_TIMEOUT(view->errorBanner()->isVisible(), wait);
        QCOMPARE(view->errorBanner()->message(), Model::notConnectedMessage);
        // The data stays under the message.
        QCOMPARE(view->model()->content(), Model::Content::data);
        QVERIFY(visibleTexts(view).contains(u"1 chats"_qs));
        capture(QStringLiteral("dashboard-backend-stopped"));
        QVERIFY(m_standIn.start());
        // The first signal is the offline run that set the message, the second the reload once the
        // backend is back.
        QVERIFY(settle(settled, 2));
        QVERIFY(!view->errorBanner()->isVisible());
        QVERIFY(!view->model()->errorMessage());
        QCOMPARE(m_standIn.queriesOf(usagePath), QStringList{sessionQuery(m_firstChat)});
    }

    void vanishedModelResetsTheFilter()
    {
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        QComboBox *picker = view->modelPicker();
        // The picker is worked from the keyboard, one entry per key press, starting at "All
        // models".
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down); // standin-echo
        QTest::keyClick(picker, Qt::Key_Down); // standin-flow
        QCOMPARE(view->model()->selectedModel(), u"standin-flow"_qs);
        QStringList texts = visibleTexts(view);
        QVERIFY(texts.contains(u"Filtered to standin-flow"_qs));
        QVERIFY(!texts.contains(u"standin-flow"_qs)); // the stage rows lose their model line
        QCOMPARE(view->stageBars().size(), 1);
        QVERIFY(texts.contains(u"1 requests"_qs));

        // The filter survives a refresh that still lists the model…
        QSignalSpy settled(view->model(), &Model::refreshSettled);
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QVERIFY(settle(settled, 1));
        QCOMPARE(view->model()->selectedModel(), u"standin-flow"_qs);
        // …and falls back to every model when a reply no longer has it.
        QVERIFY(m_standIn.setFaults({fault(usagePath, answering(reply(R"({"models": ["standin-echo"],
            "stages": [{"id": "c", "title": "Chat", "model": "standin-echo", "input_tokens": 5}]})")))}));
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QVERIFY(settle(settled, 2));
        // The model resets its own filter and the picker follows. Its two entries are then "All
        // models" and standin-echo.
        QCOMPARE(view->model()->selectedModel(), Model::allModelsKey);
        QCOMPARE(picker->currentText(), u"All models"_qs);
        QCOMPARE(picker->count(), 2);
        QVERIFY(visibleTexts(view).contains(u"Grouped by stage and model"_qs));
    }

    void noActiveChat()
    {
        // Tied to the query for a missing chat, so the request sent later for the second chat gets
        // the backend's real reply.
        QVERIFY(m_standIn.setFaults({fault(usagePath, answering(reply(R"({"models": ["only-model"]})")),
                                           QStringLiteral("chat_id=__no_active_chat__"))}));
        TokenUsageDashboardView *view = open(std::nullopt);
        QVERIFY(view);
        // A request goes out even without a chat, with a fixed placeholder as its id.
        QCOMPARE(m_standIn.queriesOf(usagePath), QStringList{u"chat_id=__no_active_chat__"_qs});
        const QStringList texts = visibleTexts(view);
        QVERIFY(texts.contains(TokenUsageDashboardView::noChatTitle));
        QVERIFY(texts.contains(TokenUsageDashboardView::noChatMessage));
        QVERIFY(!texts.contains(u"Total tokens consumed"_qs));
        QCOMPARE(view->model()->content(), Model::Content::noActiveChat);
        // Only the picker reads that reply.
        QCOMPARE(view->modelPicker()->count(), 2);
        QCOMPARE(view->modelPicker()->itemText(1), u"only-model"_qs);
        capture(QStringLiteral("dashboard-no-active-chat"));

        // A chat becomes active: the same screen asks for it and keeps its state.
        QSignalSpy settled(view->model(), &Model::refreshSettled);
        view->setActiveChatId(m_secondChat);
        QVERIFY(settle(settled, 1));
        QCOMPARE(view->model()->content(), Model::Content::data);
        QCOMPARE(view->model()->displayedSnapshot()->turnCount, 1);
    }

    // Every Tab stop from Refresh round the screen is a control on screen
    // that shows it has the focus (its picture changes when the focus leaves).
    void everyTabStopShowsTheFocus()
    {
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        // Keyboard focus exists only in an active window, so the test waits for activation before
        // it sets any focus.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view));
        view->refreshButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->refreshButton()->hasFocus());
        // Focus moved by the keyboard, as the rings are drawn only then.
        QTest::keyClick(view->refreshButton(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTRY_VERIFY(view->refreshButton()->hasFocus());
        QVERIFY(view->testAttribute(Qt::WA_KeyboardFocusChange));
        QWidget *start = view->refreshButton();
        QWidget *focused = start;
        QImage focusedImage;
        QStringList stops;
        // The limit ends the loop if Tab never comes back to the start. The comparison of the
        // focus widget with the start after the loop then reports it.
        for (int step = 0; step < 40; ++step) {
            // Taken while the widget still has the focus, and compared with a second picture after
            // Tab has moved on.
            focusedImage = focused->grab().toImage();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *next = QApplication::focusWidget();
            QVERIFY(next);
            // The one left behind drew its focus.
            const QString name = QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ')
                                 + focused->accessibleName();
            QVERIFY2(focused->grab().toImage() != focusedImage, qPrintable(name + " shows no focus"));
            stops.append(name);
            if (next == start)
                break;
            QVERIFY2(next->isVisible() && next->width() > 0 && next->height() > 0,
                     qPrintable(QString::fromLatin1(next->metaObject()->className())));
            // Scroll areas are refused as Tab stops, since stopping on a bare container gives the
            // user nothing to operate. One that sits directly inside a combo box is let through.
            QVERIFY2(!qobject_cast<QAbstractScrollArea *>(next) || qobject_cast<QComboBox *>(next->parentWidget()),
                     qPrintable(QString::fromLatin1(next->metaObject()->className()) + " is not a control"));
            focused = next;
        }
        QCOMPARE(QApplication::focusWidget(), start);
        // The start button is counted as well, so at least two other controls must have been
        // reached.
        QVERIFY2(stops.size() >= 3, qPrintable(stops.join(u", ")));
    }

    void allTimeScreenshot()
    {
        TokenUsageDashboardView *view = open(m_firstChat);
        QVERIFY(view);
        QSignalSpy settled(view->model(), &Model::refreshSettled);
        QTest::mouseClick(view->scopePicker()->segmentButton(1), Qt::LeftButton);
        // The reply has to be in before the texts are read; until then there is no all-time
        // snapshot to show.
        QVERIFY(settle(settled, 1));
        const QStringList texts = visibleTexts(view);
        QCOMPARE(view->header()->subtitle(), u"Token consumption and model throughput across all saved chats."_qs);
        QCOMPARE(view->scopePill()->title(), u"All time"_qs);
        QVERIFY(texts.contains(u"Across all saved chats"_qs));
        QVERIFY(texts.contains(u"2 chats"_qs));
        QCOMPARE(view->refreshButton()->toolTip(), plainToolTip(TokenUsageDashboardView::refreshHelp));
        capture(QStringLiteral("dashboard-all-time"));
    }
};

// Creates the application object that widgets need. The include after it brings in the moc output,
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(tst_TokenUsageDashboard)
#include "tst_TokenUsageDashboard.moc"
