#include "chat/ChatMarkdown.h"
#include "chat/ChatView.h"
#include "chat/ChatViewParts.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/ContextMeterView.h"
#include "chat/FittedTextView.h"
#include "chat/GenerationMetricsView.h"
#include "chat/LongMessageText.h"
#include "chat/MessageRow.h"
#include "chat/ToolChip.h"
#include "chat/ToolChipColumn.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "ComposerFixture.h"

#include "support/AccessibilityEvents.h"
#include "support/Screenshots.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The chat screen on the offscreen platform against the stand-in backend.
class TestChatView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ComposerFixture> f;
    std::unique_ptr<ChatView> view;
    std::optional<QString> pending;
    int settingsOpened = 0;
    const QStringList prompts{QStringLiteral("What do you know about my workspace so far?"),
                              QStringLiteral("Remember that I prefer short, direct answers."),
                              QStringLiteral("Summarize what you know about my current projects.")};

    bool start(const QString &delay = QStringLiteral("0"))
    {
        f = std::make_unique<ComposerFixture>();
        if (!f->start(delay))
            return false;
        f->settings->setLlmContextTokens(32768);
        return ComposerFixture::finished(f->chat->load(f->client()));
    }

    std::unique_ptr<ChatView> make(QSize size = {960, 680})
    {
        ChatView::Options options;
        options.openSettings = [this] { ++settingsOpened; };
        options.takePendingPrompt = [this] {
            const auto prompt = pending;
            pending.reset();
            return prompt;
        };
        auto made = std::make_unique<ChatView>(f->chat.get(), f->settings.get(), nullptr, prompts, options);
        made->composer()->setClient(f->client());
        made->resize(size);
        made->show();
        made->activateWindow();
        return made;
    }

    void build(QSize size = {960, 680})
    {
        view = make(size);
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }

    bool turnFinished() const
    {
        const QList<ChatMessage> &messages = f->chat->messages();
        return !f->chat->busy() && !messages.isEmpty() && !messages.last().pending;
    }

    // Types a prompt and presses Return; waits for the turn to end.
    void sendByTyping(const QString &text)
    {
        ComposerTextEditor *editor = view->composerBox()->editor();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->busy() || turnFinished(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished(), 15000);
    }

    void send(const QString &text)
    {
        view->composer()->setInput(text);
        view->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(f->chat->busy() || turnFinished(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished(), 15000);
    }

    // The text a row shows, empty while it shows none.
    static QString shownText(const MessageRow *row)
    {
        return row && row->textView() ? row->textView()->shownText() : QString();
    }

    static bool isInside(const QWidget *widget, const QWidget *ancestor)
    {
        return widget && ancestor && ancestor->isAncestorOf(widget);
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Vantrel Studio"));
        AppFont::registerFonts();
        AppTheme::applyToApplication();
    }

    void cleanup()
    {
        view.reset();
        f.reset();
        pending.reset();
        settingsOpened = 0;
    }

    void welcomePanelWithAndWithoutModel()
    {
        QVERIFY(start());
        f->settings->setLlmModel(QString());
        build();
        QVERIFY(view->showsWelcome());
        QVERIFY(view->welcomePanel()->isVisible());
        QVERIFY(!view->history()->isVisible());
        QVERIFY(isInside(view->composerBox(), view->welcomePanel()));
        QVERIFY(view->modelWarning()->isVisible());
        QVERIFY(view->modelWarning()->geometry().bottom() < view->composerBox()->geometry().top());
        QTest::mouseClick(view->openSettingsButton(), Qt::LeftButton);
        QCOMPARE(settingsOpened, 1);
        QCOMPARE(view->suggestionChips().size(), 3);
        QCOMPARE(view->suggestionChips().first()->text(), prompts.first());
        // Spaces around the name still count as no model; a name hides the card.
        f->settings->setLlmModel(QStringLiteral("  \n"));
        QVERIFY(view->modelWarning()->isVisible());
        f->settings->setLlmModel(QStringLiteral("standin-chat"));
        QVERIFY(!view->modelWarning()->isVisible());
        QCOMPARE(view->titlePill()->title(), QStringLiteral("New chat"));
        QCOMPARE(view->contextMeter()->used(), 0);
        QCOMPARE(view->contextMeter()->limit(), 32768);
    }

    void suggestionChipReplacesTheText()
    {
        QVERIFY(start());
        build();
        view->composer()->setInput(QStringLiteral("half typed"));
        f->backend.clearRequests();
        QTest::mouseClick(view->suggestionChips().at(1), Qt::LeftButton);
        QCOMPARE(view->composer()->input(), prompts.at(1));
        QVERIFY(view->composer()->focused());
        QTRY_VERIFY(view->composerBox()->editor()->hasFocus());
        QVERIFY(f->chat->messages().isEmpty());
        QVERIFY(!f->requestLines().contains(QStringLiteral("POST /chat")));
    }

    void firstMessageMovesTheComposerToTheDock()
    {
        QVERIFY(start());
        build();
        sendByTyping(QStringLiteral("Hello there"));
        QVERIFY(!view->showsWelcome());
        QVERIFY(!view->welcomePanel()->isVisible());
        QVERIFY(view->history()->isVisible());
        QVERIFY(isInside(view->composerBox(), view->dock()));
        QTRY_VERIFY(view->composerBox()->editor()->hasFocus()); // the move keeps the focus
        QCOMPARE(view->rows().size(), 2);
        QTRY_COMPARE(shownText(view->rows().last()), QStringLiteral("You said: Hello there"));
        QVERIFY(view->dock()->geometry().top() >= view->history()->geometry().bottom());
        QCOMPARE(view->titlePill()->title(), QStringLiteral("Hello there"));
        QVERIFY(view->contextMeter()->used() > 0);
        // The warning card is never shown once there are messages.
        f->settings->setLlmModel(QString());
        QVERIFY(!view->modelWarning()->isVisible());
    }

    void rememberTurnShowsItsProgress()
    {
        QVERIFY(start(QStringLiteral("0.2")));
        build();
        QStringList states;
        connect(view.get(), &ChatView::rowsUpdated, this, [&] {
            MessageRow *row = view->rows().isEmpty() ? nullptr : view->rows().last();
            if (!row || row->role() == ChatMessage::Role::user)
                return;
            QString state;
            const ToolChipColumn *calls = row->toolCalls();
            if (!calls->isVisible() || calls->count() == 0)
                state = QStringLiteral("none");
            else if (ToolChip::statusFor(calls->calls().first()) == ToolChip::Status::Running)
                state = QStringLiteral("spinner");
            else
                state = ToolChip::statusMark(ToolChip::statusFor(calls->calls().first())).first;
            state += row->thinkingPlaceholder() ? QStringLiteral("|thinking")
                     : row->textView()          ? QStringLiteral("|text")
                                                : QStringLiteral("|-");
            if (row->metricsView())
                state += QStringLiteral("|metrics");
            if (states.isEmpty() || states.last() != state) {
                states.append(state);
                // The turn at work, for a look at it.
                if (Screenshots::enabled() && state == QStringLiteral("spinner|thinking"))
                    QTimer::singleShot(20, view.get(), [this] {
                        QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-turn-running")));
                    });
            }
        });
        send(QStringLiteral("remember The shed key is under the blue pot."));
        QTRY_VERIFY(!states.isEmpty() && states.last().endsWith(QStringLiteral("|metrics")));
        const QStringList expected{QStringLiteral("spinner|thinking"), QStringLiteral("checkmark.circle.fill|thinking"),
                                   QStringLiteral("checkmark.circle.fill|text"),
                                   QStringLiteral("checkmark.circle.fill|text|metrics")};
        qsizetype at = 0;
        for (const QString &state : std::as_const(states)) {
            if (at < expected.size() && state == expected.at(at))
                ++at;
        }
        QVERIFY2(at == expected.size(), qPrintable(states.join(QStringLiteral(" → "))));
        MessageRow *reply = view->rows().last();
        QCOMPARE(reply->textView()->shownText(), QStringLiteral("I will remember that: The shed key is under the blue pot."));
        QVERIFY(reply->metricsView()->shownTexts().first().startsWith(QLatin1Char('~')));
    }

    void historyFollowsTheEnd()
    {
        QVERIFY(start(QStringLiteral("0.03")));
        build({900, 460});
        const QString line = QStringLiteral("A longer message so that the rows fill more than one screen of the history.");
        for (int i = 0; i < 3; ++i)
            send(line);
        QScrollBar *bar = view->history()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());

        // Scrolled up, a new turn still brings the end into view.
        bar->setValue(0);
        view->composer()->setInput(QStringLiteral("One more, please."));
        view->composer()->send();
        QTRY_VERIFY(f->chat->busy());
        QVERIFY(!view->newChatButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished(), 15000);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(view->newChatButton()->isEnabled());
        const QRect last = view->rows().last()->geometry();
        QVERIFY(last.bottom() <= bar->value() + view->history()->viewport()->height());

        // A screen opened on this conversation shows its end too, and the
        // last row whole.
        std::unique_ptr<ChatView> second = make({900, 460});
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        QScrollBar *secondBar = second->history()->verticalScrollBar();
        QTRY_VERIFY(secondBar->maximum() > 0);
        QCOMPARE(secondBar->value(), secondBar->maximum());
        QVERIFY(second->history()->followsEnd());
        MessageRow *lastRow = second->row(f->chat->messages().last().id);
        QVERIFY(lastRow && lastRow->isVisible());
        QVERIFY(lastRow->geometry().bottom() < second->history()->viewport()->height());
    }

    void newChatIsDisabledWhileBusy()
    {
        QVERIFY(start(QStringLiteral("0.2")));
        build();
        QVERIFY(view->newChatButton()->isEnabled());
        QCOMPARE(view->newChatButton()->toolTip(), QStringLiteral("New chat"));
        view->composer()->setInput(QStringLiteral("Hello"));
        view->composer()->send();
        QTRY_VERIFY(f->chat->busy());
        QVERIFY(!view->newChatButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished(), 15000);
        QVERIFY(view->newChatButton()->isEnabled());
        QVERIFY(!view->showsWelcome());
        QTest::mouseClick(view->newChatButton(), Qt::LeftButton);
        QTRY_VERIFY(view->showsWelcome());
        QTRY_COMPARE(view->titlePill()->title(), QStringLiteral("New Chat")); // as the backend names it
    }

    // The send button stops a turn: the reply ends with "Stopped." and the
    // composer can send again.
    void stoppingATurn()
    {
        QVERIFY(start(QStringLiteral("1"))); // slow enough that a loaded machine still stops mid-turn
        build();
        ComposerSendButton *button = view->composerBox()->sendButton();
        view->composer()->setInput(QStringLiteral("Tell me everything you know about the garden"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(f->chat->busy());
        QCOMPARE(button->mode(), ComposerSendButton::Mode::Stop);
        QTRY_VERIFY(!view->rows().isEmpty() && view->rows().last()->thinkingPlaceholder());
        // The next message can be written meanwhile, but Return does not send it.
        QTest::keyClicks(view->composerBox()->editor(), QStringLiteral("next"));
        QTest::keyClick(view->composerBox()->editor(), Qt::Key_Return);
        QCOMPARE(view->composer()->input(), QStringLiteral("next"));
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished(), 15000);
        QTRY_COMPARE(shownText(view->rows().last()), QStringLiteral("Stopped."));
        QVERIFY(!view->rows().last()->thinkingPlaceholder());
        QCOMPARE(button->mode(), ComposerSendButton::Mode::Send);
        QTRY_VERIFY(button->isEnabled()); // once the stop request is answered too
        QVERIFY(view->newChatButton()->isEnabled());
    }

    void titlePill()
    {
        QVERIFY(start());
        f->chat->setChats({{QStringLiteral("c1"), QStringLiteral("Planting schedule for the raised beds and the long border"),
                            QString(), QString()}});
        build({460, 600});
        QCOMPARE(view->currentTitle(), QStringLiteral("New chat")); // no active chat
        f->chat->setActiveChatId(QStringLiteral("missing"));
        QCOMPARE(view->titlePill()->title(), QStringLiteral("New chat"));
        f->chat->setActiveChatId(QStringLiteral("c1"));
        const QString title = QStringLiteral("Planting schedule for the raised beds and the long border");
        QCOMPARE(view->titlePill()->title(), title);
        QCOMPARE(view->titlePill()->toolTip(), title);
        const QString shown = view->titlePill()->shownTitle();
        QVERIFY2(shown.size() < title.size(), qPrintable(shown));
        QVERIFY(shown.startsWith(QStringLiteral("Planting")));
        QVERIFY(shown.endsWith(QStringLiteral("border")));
        QVERIFY(view->titlePill()->geometry().right() < view->contextMeter()->geometry().left());
    }

    void pendingPromptReplacesTheInputAndEndsAnEdit()
    {
        QVERIFY(start());
        pending = QStringLiteral("  Draft a reply to the landlord\n");
        build();
        QCOMPARE(view->composer()->input(), QStringLiteral("  Draft a reply to the landlord\n"));
        QVERIFY(!pending);
        QVERIFY(view->composer()->focused());
        QVERIFY(f->chat->messages().isEmpty()); // never sent

        send(QStringLiteral("First message"));
        MessageRow *user = view->rows().first();
        QTest::mouseClick(user->editButton(), Qt::LeftButton);
        QVERIFY(view->composer()->isEditing());
        pending = QStringLiteral("From the library");
        view->takePendingPrompt();
        QCOMPARE(view->composer()->input(), QStringLiteral("From the library"));
        QVERIFY(!view->composer()->isEditing());
        QVERIFY(!view->editingBanner()->isVisible());
        QVERIFY(!pending);
        QCOMPARE(f->chat->messages().size(), 2);
        view->takePendingPrompt(); // nothing waits: nothing changes
        QCOMPARE(view->composer()->input(), QStringLiteral("From the library"));

        // A screen off view leaves it for when it shows.
        view->hide();
        pending = QStringLiteral("Later");
        view->takePendingPrompt();
        QVERIFY(pending);
        view->show();
        QVERIFY(!pending);
        QCOMPARE(view->composer()->input(), QStringLiteral("Later"));
    }

    void pencilEditsAndCancelLeaves()
    {
        QVERIFY(start());
        build();
        send(QStringLiteral("Remember the garden gate code"));
        QVERIFY(!view->editingBanner()->isVisible());
        QTest::mouseClick(view->rows().first()->editButton(), Qt::LeftButton);
        QCOMPARE(view->composer()->input(), QStringLiteral("Remember the garden gate code"));
        QVERIFY(view->editingBanner()->isVisible());
        QCOMPARE(view->composerBox()->sendButton()->mode(), ComposerSendButton::Mode::Edit);
        QVERIFY(view->editingBanner()->geometry().bottom() <= view->composerBox()->geometry().top() + 6);
        QTest::mouseClick(view->cancelEditButton(), Qt::LeftButton);
        QVERIFY(!view->editingBanner()->isVisible());
        QVERIFY(!view->composer()->isEditing());
        QCOMPARE(view->composer()->input(), QString());
        QVERIFY(view->composer()->focused());

        // An edit sent regenerates from that message.
        QTest::mouseClick(view->rows().first()->editButton(), Qt::LeftButton);
        view->composer()->setInput(QStringLiteral("Remember the shed code"));
        view->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished() && f->chat->messages().first().text == QStringLiteral("Remember the shed code"),
                                 15000);
        QCOMPARE(f->chat->messages().size(), 2);
        QTRY_COMPARE(view->rows().size(), 2);
    }

    void failureShowsInTheBanner()
    {
        QVERIFY(start());
        const QString first = f->makeChat();
        const QString second = f->makeChat();
        f->chat = std::make_unique<ChatModel>();
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        build();
        QVERIFY(!view->errorBanner()->isVisible());
        QVERIFY(f->backend.setFaults(
            {StandInBackend::failureFault(QStringLiteral("DELETE"), QStringLiteral("/chats/") + second, 500,
                                          QStringLiteral("Disk full"))}));
        QVERIFY(ComposerFixture::finished(f->chat->deleteChat(second, f->client())));
        QTRY_VERIFY(view->errorBanner()->isVisible());
        QCOMPARE(view->errorBanner()->message(), QStringLiteral("Disk full"));
        QVERIFY(view->errorBanner()->geometry().top() >= view->titlePill()->geometry().bottom() - 6);
        // A new turn leaves the failure behind.
        send(QStringLiteral("Still there?"));
        QVERIFY(!view->errorBanner()->isVisible());

        // So does another chat.
        QVERIFY(ComposerFixture::finished(f->chat->deleteChat(second, f->client())));
        QTRY_VERIFY(view->errorBanner()->isVisible());
        QVERIFY(f->backend.clearFaults());
        QVERIFY(ComposerFixture::finished(f->chat->selectChat(first, f->client())));
        QVERIFY(!view->errorBanner()->isVisible());
    }

    // A reply and an error row arrive while the keyboard stays in the
    // composer: each is spoken once when its turn ends, and nothing else is.
    void repliesAndErrorsAreSpoken()
    {
        QVERIFY(start());
        build();
        AccessibilityEvents events(view.get());
        sendByTyping(QStringLiteral("Hello there"));
        const ChatMessage reply = f->chat->messages().last();
        QCOMPARE(reply.role, ChatMessage::Role::assistant);
        QVERIFY(!reply.text.isEmpty());
        QTRY_COMPARE(events.spoken(), QStringList{reply.text});

        send(QStringLiteral("/error The model server at 127.0.0.1:8080 is not reachable."));
        const ChatMessage error = f->chat->messages().last();
        QCOMPARE(error.role, ChatMessage::Role::error);
        QTRY_COMPARE(events.spoken(), QStringList({reply.text, error.text}));
        QVERIFY(error.text.contains(QStringLiteral("is not reachable")));
    }

    // An error line takes room of its own under the top bar: the history
    // starts below it, whether it shows its start or its end, and so does the
    // welcome panel.
    void errorLineTakesItsOwnRoom()
    {
        QVERIFY(start());
        f->makeChat();
        const QString second = f->makeChat();
        f->chat = std::make_unique<ChatModel>();
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        build({900, 600});
        QList<ChatMessage> messages;
        for (int i = 0; i < 12; ++i) {
            ChatMessage message;
            message.role = i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant;
            message.text = QStringLiteral("Message %1: the shed key is under the blue pot.").arg(i);
            messages.append(message);
        }
        f->chat->setMessages(messages);
        QTRY_VERIFY(view->row(messages.last().id));
        QVERIFY(f->backend.setFaults({StandInBackend::failureFault(QStringLiteral("DELETE"), QStringLiteral("/chats/") + second,
                                                                   500, ChatModel::cutTurnMessage)}));
        QVERIFY(ComposerFixture::finished(f->chat->deleteChat(second, f->client())));
        QTRY_VERIFY(view->errorBanner()->isVisible());
        QCOMPARE(view->errorBanner()->message(), ChatModel::cutTurnMessage);
        const QRect banner = view->errorBanner()->geometry();
        QVERIFY(banner.top() >= view->titlePill()->geometry().bottom() - 6);
        QVERIFY(banner.height() > 0);

        const QWidget *viewport = view->history()->viewport();
        const auto onScreen = [&](const QWidget *widget) {
            return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
        };
        // Nothing of the history lies under the line.
        const auto clearOfTheLine = [&] {
            if (onScreen(viewport).top() <= banner.bottom())
                return false;
            for (MessageRow *row : view->rows()) {
                const QRect seen = row->visibleRegion().boundingRect();
                if (!seen.isEmpty() && QRect(row->mapTo(view.get(), seen.topLeft()), seen.size()).intersects(banner))
                    return false;
            }
            return true;
        };
        QScrollBar *bar = view->history()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(clearOfTheLine());

        bar->setValue(0);
        MessageRow *first = view->row(messages.first().id);
        QTRY_VERIFY(first && first->isVisible());
        QVERIFY(onScreen(first).top() > banner.bottom());
        QVERIFY(!onScreen(first).intersects(banner));
        QVERIFY(clearOfTheLine());
        if (Screenshots::enabled())
            QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-error-line")));

        // Without messages the welcome panel starts below the line too.
        f->chat->setMessages({});
        QTRY_VERIFY(view->showsWelcome());
        QVERIFY(view->errorBanner()->isVisible());
        QVERIFY(view->welcomePanel()->geometry().top() > banner.bottom());
    }

    // A reply of ten thousand tool calls: every call can be reached and
    // opened, by keyboard from the Tab chain and by mouse, the row is as tall
    // as all its chips, and only open chips are widgets.
    void manyToolCallsStayReachable()
    {
        QVERIFY(start());
        // A chat active from the start: the chat files bar's first load then
        // makes none active of its own, which would replace the messages.
        f->makeChat();
        f->chat = std::make_unique<ChatModel>();
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        QVERIFY(f->chat->activeChatId());
        build({900, 600});
        ChatMessage question;
        question.role = ChatMessage::Role::user;
        question.text = QStringLiteral("Find every key.");
        ChatMessage answer;
        answer.role = ChatMessage::Role::assistant;
        answer.text = QStringLiteral("Done.");
        constexpr int count = 10000;
        for (int i = 0; i < count; ++i) {
            ToolCall tool;
            tool.name = QStringLiteral("search_%1").arg(i);
            tool.arguments = JSONValue(JSONValue::Object{{QStringLiteral("query"), QStringLiteral("key %1").arg(i)}});
            // Some failed, one still running and one cut off, near the middle.
            tool.result = JSONValue(JSONValue::Object{{i % 7 == 0 ? QStringLiteral("error") : QStringLiteral("found"),
                                                       QStringLiteral("pot %1").arg(i)}});
            if (i == count / 2 - 2)
                tool.result.reset();
            if (i == count / 2 + 2) {
                tool.result.reset();
                tool.endedWithoutResult = true;
            }
            answer.tools.append(tool);
        }
        f->chat->setMessages({question, answer});
        QTRY_VERIFY(view->row(answer.id));
        MessageRow *row = view->row(answer.id);
        ToolChipColumn *calls = row->toolCalls();
        QCOMPARE(calls->count(), count);
        QTRY_COMPARE(calls->height(), count * ToolChip::closedHeight() + (count - 1) * ToolChipColumn::spacing);
        QVERIFY(view->history()->contentHeight() > calls->height());
        QVERIFY(calls->findChildren<ToolChip *>().isEmpty());

        const QWidget *viewport = view->history()->viewport();
        const auto inView = [&](qsizetype index) {
            const QRect chip = calls->chipRect(index);
            return viewport->rect().contains(QRect(calls->mapTo(viewport, chip.topLeft()), chip.size()));
        };
        const auto opensOnto = [&](qsizetype index) {
            const ToolChip *chip = calls->openChip(index);
            return chip && chip->isVisible() && chip->resultView()
                   && chip->argumentsView()->shownText() == answer.tools.at(index).arguments.prettyCapped(12000)
                   && chip->resultView()->shownText().contains(QStringLiteral("pot %1").arg(index));
        };

        // By keyboard: Tab reaches the column, End and Home go to either end
        // of it, bringing the chip into view, and Space opens it.
        view->newChatButton()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 10 && QApplication::focusWidget() != calls; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), calls);
        QTest::keyClick(calls, Qt::Key_End);
        QCOMPARE(calls->currentIndex(), qsizetype(count - 1));
        QTRY_VERIFY(inView(count - 1));
        QTest::keyClick(calls, Qt::Key_Space);
        QVERIFY(opensOnto(count - 1));
        QTRY_VERIFY(inView(count - 1));
        QTest::keyClick(calls, Qt::Key_Home);
        QTRY_VERIFY(inView(0));
        QTest::keyClick(calls, Qt::Key_Down);
        QTest::keyClick(calls, Qt::Key_Return);
        QVERIFY(opensOnto(1));
        QTRY_VERIFY(inView(1));
        QCOMPARE(QApplication::focusWidget(), calls);

        // By mouse: the history scrolled to the middle, a click opens the chip there.
        QScrollBar *bar = view->history()->verticalScrollBar();
        const int middle = count / 2;
        bar->setValue(view->history()->rowTop(answer.id) + calls->mapTo(row, calls->chipRect(middle).topLeft()).y() - 100);
        QTRY_VERIFY(inView(middle));
        QTest::mouseClick(calls, Qt::LeftButton, {}, calls->chipRect(middle).center());
        QVERIFY(opensOnto(middle));
        QCOMPARE(calls->findChildren<ToolChip *>().size(), 3);
        if (Screenshots::enabled()) {
            QTest::qWait(100);
            QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-many-tool-calls")));
        }
        // Its label closes it again; the keyboard's ring is on it.
        QTest::mouseClick(calls->openChip(middle)->header(), Qt::LeftButton);
        QVERIFY(!calls->isOpen(middle));
        QCOMPARE(calls->currentIndex(), qsizetype(middle));
        if (Screenshots::enabled()) {
            QTest::qWait(100);
            calls->setFocus(Qt::TabFocusReason);
            QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-many-tool-calls-ring")));
        }
    }

    void meterShowsTheEstimate()
    {
        QVERIFY(start());
        f->settings->setLlmContextTokens(100);
        build();
        QCOMPARE(view->contextMeter()->limit(), 512); // never below 512
        QCOMPARE(view->contextMeter()->used(), 0);
        view->composer()->setInput(QStringLiteral("x"));
        QCOMPARE(view->contextMeter()->used(), view->composer()->estimatedContextTokens());
        QVERIFY(view->contextMeter()->used() > 0);
        f->settings->setLlmContextTokens(64000);
        QCOMPARE(view->contextMeter()->limit(), 64000);
    }

    // Rows exist only near the viewport: a long chat opens at its end, and
    // scrolling anywhere in it keeps the number of rows bounded.
    void longChatKeepsFewRows()
    {
        QVERIFY(start());
        build({900, 600});
        QList<ChatMessage> messages;
        for (int i = 0; i < 5000; ++i) {
            ChatMessage message;
            message.role = i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant;
            message.text = QStringLiteral("Message %1: ").arg(i)
                           + QStringLiteral("the shed key is under the blue pot. ").repeated(1 + i % 7);
            messages.append(message);
        }
        // An active chat, so that a pencil can start an edit.
        f->chat->newChat(f->client());
        QTRY_VERIFY(f->chat->activeChatId());
        f->chat->setMessages(messages);
        ChatHistoryView *history = view->history();
        QScrollBar *bar = history->verticalScrollBar();
        constexpr int rowLimit = 30;
        const auto liveRows = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return history->viewport()->findChildren<MessageRow *>(Qt::FindDirectChildrenOnly).size();
        };

        // The end is in view, and what is on screen is what the model holds.
        QTRY_VERIFY(view->row(messages.last().id));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->maximum() > 0);
        MessageRow *last = view->row(messages.last().id);
        QVERIFY(last->isVisible());
        QVERIFY(last->geometry().bottom() < history->viewport()->height());
        QVERIFY(last->geometry().bottom() > history->viewport()->height() - 100);
        QCOMPARE(shownText(last), messages.last().text);
        QVERIFY(liveRows() < rowLimit);
        QVERIFY(history->measuredCount() < rowLimit);

        // The start, and the middle, the same way. The rows of the end are
        // reused there, each showing its new message: the pencil of the first
        // one edits the first message.
        QSet<MessageRow *> atTheEnd;
        for (MessageRow *row : view->rows())
            atTheEnd.insert(row);
        bar->setValue(0);
        QVERIFY(view->row(messages.first().id));
        QCOMPARE(view->rows().first()->messageId(), messages.first().id);
        QVERIFY(view->rows().first()->geometry().top() >= 0);
        QVERIFY(liveRows() < rowLimit);
        QHash<QUuid, QString> texts;
        for (const ChatMessage &message : std::as_const(messages))
            texts.insert(message.id, message.text);
        bool reused = false;
        for (MessageRow *row : view->rows()) {
            reused = reused || atTheEnd.contains(row);
            QCOMPARE(shownText(row), texts.value(row->messageId()));
        }
        QVERIFY(reused);
        MessageRow *first = view->rows().first();
        QVERIFY(first->editButton());
        QTest::mouseClick(first->editButton(), Qt::LeftButton);
        QVERIFY(view->composer()->isEditing());
        QCOMPARE(view->composer()->editing()->messageId, messages.first().id);
        QCOMPARE(view->composer()->input(), messages.first().text);
        view->composer()->cancelEdit();
        bar->setValue(bar->maximum() / 2);
        QVERIFY(liveRows() < rowLimit);
        const QList<MessageRow *> rows = view->rows();
        QVERIFY(!rows.isEmpty());
        for (qsizetype i = 1; i < rows.size(); ++i) // in order, one under the other
            QVERIFY(rows.at(i)->geometry().top() > rows.at(i - 1)->geometry().bottom());
        QVERIFY(!view->row(messages.first().id) && !view->row(messages.last().id));
        QVERIFY(!history->followsEnd());

        // Another width measures again only what is on screen.
        const int measured = history->measuredCount();
        view->resize(700, 600);
        QTRY_COMPARE(history->viewport()->width(), 700);
        QVERIFY(history->measuredCount() - measured < rowLimit);
        QVERIFY(liveRows() < rowLimit);
    }

    // While a reply streams the history keeps its end in view, until the
    // user scrolls up; from then on the deltas leave the view where it is.
    void streamingFollowsUntilScrolledUp()
    {
        QVERIFY(start(QStringLiteral("0.03")));
        build({900, 460});
        for (int i = 0; i < 2; ++i)
            send(QStringLiteral("A longer message so that the rows fill more than one screen of the history."));
        ChatHistoryView *history = view->history();
        QScrollBar *bar = history->verticalScrollBar();
        QStringList words;
        for (int i = 0; i < 80; ++i)
            words.append(QStringLiteral("word%1").arg(i));
        view->composer()->setInput(words.join(QLatin1Char(' ')));
        view->composer()->send();
        QTRY_VERIFY(f->chat->busy());

        // Following: each update lands at the end, the growing row already
        // at its new height; the rows above are left alone.
        int followedUpdates = 0;
        int staleHeights = 0;
        QTRY_VERIFY_WITH_TIMEOUT(shownText(view->rows().last()).size() > 40, 10000);
        QHash<const MessageRow *, int> renders;
        for (const MessageRow *row : view->rows()) {
            if (row != view->rows().last() && row->textView())
                renders.insert(row, row->textView()->renderCount());
        }
        auto following = connect(view.get(), &ChatView::rowsUpdated, this, [&] {
            const MessageRow *last = view->rows().last();
            if (bar->value() == bar->maximum())
                ++followedUpdates;
            if (last->height() != last->heightForWidth(last->width()))
                ++staleHeights;
        });
        const int lengthAtFollow = int(shownText(view->rows().last()).size());
        QTRY_VERIFY(shownText(view->rows().last()).size() > lengthAtFollow + 40);
        disconnect(following);
        QVERIFY(followedUpdates > 0);
        QCOMPARE(staleHeights, 0);
        for (auto it = renders.cbegin(); it != renders.cend(); ++it)
            QCOMPARE(it.key()->textView()->renderCount(), it.value());
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(history->followsEnd());

        // Scrolled up: the view stays while the reply grows.
        bar->setValue(0);
        QVERIFY(!history->followsEnd());
        const QUuid reply = f->chat->messages().last().id;
        const int maximumThen = bar->maximum();
        QTRY_VERIFY_WITH_TIMEOUT(turnFinished(), 15000);
        QTest::qWait(2 * ChatView::updateInterval);
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->maximum() > maximumThen);
        QVERIFY(!history->followsEnd());
        QVERIFY(f->chat->messages().last().text.endsWith(QStringLiteral("word79")));

        // Back at the bottom it follows again.
        bar->setValue(bar->maximum());
        QVERIFY(history->followsEnd());
        QVERIFY(view->row(reply));
    }

    // The context estimate is not recomputed for every delta of a reply, yet
    // is exact once the turn has ended.
    void estimateFollowsAStreamAFewTimesASecond()
    {
        QVERIFY(start(QStringLiteral("0.002")));
        build();
        QStringList words;
        for (int i = 0; i < 500; ++i)
            words.append(QStringLiteral("w%1").arg(i));
        int deltas = 0;
        connect(f->chat.get(), &ChatModel::messageChanged, this, [&] { ++deltas; });
        const int before = view->composer()->estimateComputations();
        QElapsedTimer clock;
        clock.start();
        send(words.join(QLatin1Char(' ')));
        const int computed = view->composer()->estimateComputations() - before;
        QVERIFY2(deltas >= 500, qPrintable(QString::number(deltas)));
        // A few for the turn's start and end, then one per interval at most.
        const qint64 bound = 10 + clock.elapsed() / ComposerState::estimateInterval;
        QVERIFY2(computed <= bound, qPrintable(QStringLiteral("%1 > %2").arg(computed).arg(bound)));
        ComposerState fresh(f->chat.get(), f->settings.get());
        QCOMPARE(view->composer()->estimatedContextTokens(), fresh.estimatedContextTokens());
        QCOMPARE(view->contextMeter()->used(), fresh.estimatedContextTokens());
    }

    // A stored chat whose texts were built to hurt the parser and the layout
    // (the active one, so it opens as the screen does at start) is shown, and
    // the screen still answers. The longest is one line of a million
    // characters: only its beginning is laid out, and in linear time.
    void hostileStoredChatOpens()
    {
        f = std::make_unique<ComposerFixture>();
        QVERIFY(f->start(QStringLiteral("0")));
        const QString chat = f->makeChat();
        const QStringList texts{
            QStringLiteral("[").repeated(15000) + QStringLiteral("a") + QStringLiteral("](u)").repeated(15000),
            QStringLiteral("[").repeated(160000),
            QStringLiteral("[a](").repeated(40000),
            QString(1000000, QLatin1Char('x')),
        };
        QJsonArray messages;
        for (const QString &text : texts)
            messages.append(QJsonObject{{"role", messages.size() % 2 ? "assistant" : "user"}, {"text", text}});
        f->backend.call(QStringLiteral("POST"), QStringLiteral("/chats/ui-state"),
                        QJsonObject{{"id", chat}, {"messages", messages}});
        // As at start: the screen is up before the chat list and the active chat arrive.
        build();
        QVERIFY(ComposerFixture::finished(f->chat->load(f->client())));
        QCOMPARE(f->chat->activeChatId(), std::optional<QString>(chat));
        // The active chat's history may come after the list.
        QTRY_COMPARE_WITH_TIMEOUT(f->chat->messages().size(), texts.size(), 15000);
        const QList<ChatMessage> &loaded = f->chat->messages();
        QTRY_VERIFY(view->row(loaded.last().id));
        MessageRow *last = view->row(loaded.last().id);
        QVERIFY(last->showAllButton());
        // Its text is laid out at the width it gets, not first at the size of
        // a history still hidden behind the welcome panel.
        QVERIFY2(last->textView()->layoutCount() <= 1, qPrintable(QString::number(last->textView()->layoutCount())));
        QCOMPARE(shownText(last).size(), LongMessageText::shownLength);
        QCOMPARE(last->showAllButton()->fullText().size(), texts.last().size());
        // Opened at its end.
        QScrollBar *bar = view->history()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(last->geometry().bottom() < view->history()->viewport()->height());
        if (Screenshots::enabled())
            QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-million-character-line")));

        // The nested links at the start.
        bar->setValue(0);
        MessageRow *first = view->row(loaded.first().id);
        QVERIFY(first);
        QCOMPARE(shownText(first), ChatMarkdown::parse(texts.first()).text);
        // Still answering: typing reaches the composer.
        QTest::mouseClick(view->composerBox()->editor()->viewport(), Qt::LeftButton);
        QTest::keyClicks(view->composerBox()->editor(), QStringLiteral("ok"));
        QCOMPARE(view->composer()->input(), QStringLiteral("ok"));
    }

    // Rows scroll inside a history that starts below the floating top bar,
    // never under it.
    void historyKeepsClearOfTheTopBar()
    {
        QVERIFY(start());
        build({900, 460});
        const QString line = QStringLiteral("A longer message so that the rows fill more than one screen of the history.");
        for (int i = 0; i < 3; ++i)
            send(line);
        QScrollBar *bar = view->history()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const int barBottom = std::max({view->newChatButton()->geometry().bottom(), view->contextMeter()->geometry().bottom(),
                                        view->titlePill()->geometry().bottom()});
        const QWidget *viewport = view->history()->viewport();
        QVERIFY(viewport->mapTo(view.get(), QPoint(0, 0)).y() > barBottom);
        // At the top the first row sits where the layout puts it: 64 below the screen's top.
        bar->setValue(0);
        const QPoint firstRow = view->rows().first()->mapTo(view.get(), QPoint(0, 0));
        QCOMPARE(firstRow.y(), ChatView::historyTopInset);
        // Half scrolled, a row cut by the viewport's edge is cut below the bar.
        bar->setValue(bar->maximum() / 2);
        for (MessageRow *row : view->rows()) {
            const QRect visible = row->visibleRegion().boundingRect();
            if (!visible.isEmpty())
                QVERIFY(row->mapTo(view.get(), visible.topLeft()).y() > barBottom);
        }
    }

    // The screens a new user sees, saved as PNGs when VANTREL_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        if (!Screenshots::enabled())
            QSKIP("VANTREL_SCREENSHOT_DIR is not set");
        QVERIFY(start());
        f->settings->setLlmModel(QString());
        build({1000, 720});
        QTest::qWait(100);
        QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-welcome-no-model")));

        f->settings->setLlmModel(QStringLiteral("qwen2.5-14b-instruct-q4_k_m"));
        send(QStringLiteral("remember The shed key is under the blue pot by the back door."));
        send(QStringLiteral("/tool delete_episode {\"episode_id\": \"missing\"}"));
        send(QStringLiteral("/error The model server at 127.0.0.1:8080 is not reachable."));
        send(QStringLiteral("Where is the **shed key**? Use `find` or see <https://example.com/help>."));
        view->rows().at(1)->toolCalls()->setOpen(0, true);
        view->composer()->setInput(QStringLiteral("And the garage key?"));
        QTest::qWait(200);
        QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-conversation")));
        view->history()->verticalScrollBar()->setValue(0);
        QTest::qWait(100);
        QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-conversation-top")));
        // Scrolled so that rows would pass under the top bar: they end below it.
        view->resize(1000, 460);
        QTest::qWait(100);
        view->history()->verticalScrollBar()->setValue(view->history()->verticalScrollBar()->maximum() / 2);
        QTest::qWait(100);
        QVERIFY(Screenshots::save(view.get(), QStringLiteral("chat-conversation-scrolled")));

    }
};

QTEST_MAIN(TestChatView)
#include "tst_ChatView.moc"
