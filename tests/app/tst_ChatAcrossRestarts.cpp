#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/SetupView.h"
#include "chat/ChatFilesComposerView.h"
#include "chat/ChatHistoryView.h"
#include "chat/ChatModel.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/MessageRow.h"
#include "client/AppSettings.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsView.h"
#include "support/Screenshots.h"
#include "support/StandInSeed.h"
#include "ui/UIComponents.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScrollBar>

#include <csignal>
#include <sys/types.h>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000; // a stand-in start, under the sanitizers

const QString draftText = QStringLiteral("A draft that must outlive the backend");

} // namespace

// What the user typed, and a turn the backend never saved, as the application
// comes through a backend restart or a crash followed by "Retry Launch": the
// workspace is built anew each time, the chat's draft is not.
class TestChatAcrossRestarts : public QObject
{
    Q_OBJECT

    // The ways the backend goes and comes back, as a user does it.
    enum class Way { shortcut, applyAndRestart, killAndRetry };

    // The rows carry the enum as an int, which QtTest can store without a metatype for this
    // private type; the tests turn it back with Way(way).
    static void addWays()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Ctrl+Shift+R") << int(Way::shortcut);
        QTest::newRow("Apply & Restart Backend") << int(Way::applyAndRestart);
        QTest::newRow("killed, then Retry Launch") << int(Way::killAndRetry);
    }

    // Replaces the backend process in the given way and returns once another one is running and
    // Chat is selected again. It needs a running backend on entry, and view pointers fetched
    // before the call must not be used after it.
    static void bringBack(StudioFixture &f, Way way)
    {
        MainWindow *window = f.app->mainWindow();
        ContentView *content = window->contentView();
        const qint64 first = f.backend()->processId();
        QVERIFY(first > 0);
        switch (way) {
        case Way::shortcut:
            QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case Way::applyAndRestart: {
            content->selection()->selectSettingsSection(SettingsSection::chat);
            auto *settings = qobject_cast<SettingsView *>(content->detailPane()->currentScreen());
            QVERIFY(settings);
            QTest::mouseClick(settings->statusStrip()->applyButton(), Qt::LeftButton);
            break;
        }
        case Way::killAndRetry: {
            // SIGKILL cannot be caught, so the backend gets no chance to save or clean up, and the
            // application sees an unexpected end: Failed, not Idle.
            QCOMPARE(::kill(pid_t(first), SIGKILL), 0);
            QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Failed, backendWait);
            auto *setup = qobject_cast<SetupView *>(content->currentPage());
            QVERIFY(setup);
            QTRY_VERIFY(setup->retryButton()->isVisible());
            QTest::mouseClick(setup->retryButton(), Qt::LeftButton);
            break;
        }
        }
        // Right after the request the phase may still read Running for the old process. Requiring
        // a different process id as well keeps the wait from ending before the restart has
        // happened.
        QTRY_VERIFY_WITH_TIMEOUT(f.phase() == Phase::Running && f.backend()->processId() != first, backendWait);
        // Apply & Restart leaves the settings page selected, so Chat is chosen explicitly for
        // chatScreen() to find its view.
        content->selection()->select(SidebarItem::chat);
    }

    // Gives null when the current screen is not the chat. The result is valid only while that
    // screen exists, so it is fetched anew after a restart or a change of section.
    static ChatView *chatScreen(StudioFixture &f)
    {
        return qobject_cast<ChatView *>(f.app->mainWindow()->contentView()->detailPane()->currentScreen());
    }

    // Brings the fixture to a loaded chat on a running backend. The model name is set between
    // create(), which makes the settings available, and launch(), so that it is in place when the
    // backend starts.
    static void start(StudioFixture &f)
    {
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        f.app->settings()->setLlmModel(QStringLiteral("standin-chat"));
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(f.app->mainWindow()->contentView()->chat()->loaded(), 10000);
    }

    static void typeAndSend(ChatView *chat, const QString &text)
    {
        ComposerTextEditor *editor = chat->composerBox()->editor();
        // The click gives the editor the keyboard focus, as a user would; the Return key at the
        // end sends the text.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // This also holds for an earlier, finished turn before a new one has begun. Callers therefore
    // add the expected message count: 2 after the first turn (prompt and answer), 4 after the
    // second.
    static bool turnOver(const ChatModel *model)
    {
        return !model->busy() && !model->messages().isEmpty() && !model->messages().last().pending;
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
        // A failure in initTestCase() makes QtTest skip the test functions, so a machine without
        // Python reports this one cause instead of a series of timeouts.
        QVERIFY(!StudioFixture::systemPython().isEmpty());
    }

    // Text typed and a file attached, then the backend restarted: both are
    // there in the chat, and the history comes back at its end.
    void draftSurvivesTheBackend_data() { addWays(); }
    void draftSurvivesTheBackend()
    {
        QFETCH(int, way);
        StudioFixture f;
        start(f);
        ChatModel *model = f.app->mainWindow()->contentView()->chat();
        ChatView *chat = chatScreen(f);
        QVERIFY(chat);
        typeAndSend(chat, QStringLiteral("Where is the shed key?"));
        QTRY_VERIFY_WITH_TIMEOUT(turnOver(model) && model->messages().size() == 2, 15000);
        const QString chatId = model->activeChatIdText();

        QFile note(f.path(QStringLiteral("garden-notes.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("The shed key is under the blue pot.\n");
        note.close();
        ChatFilesBarModel *files = chat->composerBox()->filesBar()->model();
        // The bar's own loading must be over before a file is attached, so that the count of 1
        // below reflects the attachment and not a list still on its way.
        QTRY_VERIFY(!files->loading());
        QVERIFY(AsyncTest::settle(files->attach({note.fileName()}, model->activeChatId())).finished);
        QCOMPARE(files->files().size(), 1);

        ComposerTextEditor *editor = chat->composerBox()->editor();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor, draftText);
        // The composer's state, not only the widget, has to hold the text: the editor is rebuilt
        // with the workspace, and the draft must come from something that outlives it.
        QCOMPARE(chat->composer()->input(), draftText);

        bringBack(f, Way(way));
        chat = chatScreen(f);
        QVERIFY(chat);
        // The same model object is still in use after the restart and must point at the same chat;
        // otherwise the draft would be compared in another conversation.
        QCOMPARE(model->activeChatIdText(), chatId);
        QCOMPARE(chat->composer()->input(), draftText);
        // State and widget are checked separately, since a kept draft that the new editor does not
        // show would be lost to the user.
        QCOMPARE(chat->composerBox()->editor()->toPlainText(), draftText);
        QTRY_COMPARE(chat->composerBox()->filesBar()->attachmentChips().size(), 1);
        QCOMPARE(chat->composerBox()->filesBar()->attachmentChips().first()->title(), QStringLiteral("garden-notes.txt"));
        // The row of the last message appears only when the history has come back from the new
        // backend, so it is awaited before the scroll position is judged.
        QTRY_VERIFY(chat->row(model->messages().last().id));
        QTRY_VERIFY(chat->history()->followsEnd());
        if (Screenshots::enabled() && Way(way) == Way::killAndRetry)
            QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), QStringLiteral("chat-draft-after-retry")));

        // And it is sent as any text is.
        QTest::mouseClick(chat->composerBox()->editor()->viewport(), Qt::LeftButton);
        QTest::keyClick(chat->composerBox()->editor(), Qt::Key_Return);
        // Two messages from the first turn and two from this one make 4; the draft is then the
        // third, at index 2.
        QTRY_VERIFY_WITH_TIMEOUT(turnOver(model) && model->messages().size() == 4, 15000);
        QCOMPARE(model->messages().at(2).text, draftText);
        QCOMPARE(chat->composer()->input(), QString());
    }

    // A turn cut by the backend's stop, which the backend never saved: once the
    // backend is back its prompt is in the composer again and the chat says why.
    void turnCutByTheBackend_data()
    {
        // Apply & Restart is left out here: these rows cover one end by a kill and one by an
        // ordered restart.
        QTest::addColumn<int>("way");
        QTest::newRow("killed, then Retry Launch") << int(Way::killAndRetry);
        QTest::newRow("Ctrl+Shift+R") << int(Way::shortcut);
    }

    void turnCutByTheBackend()
    {
        QFETCH(int, way);
        StudioFixture f;
        // Slow enough to be cut with part of the answer shown.
        f.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("0.25"));
        start(f);
        ContentView *content = f.app->mainWindow()->contentView();
        ChatModel *model = content->chat();
        ChatView *chat = chatScreen(f);
        QVERIFY(chat);
        typeAndSend(chat, QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(turnOver(model) && model->messages().size() == 2, 15000);

        const QString prompt = QStringLiteral("Tell me where the shed key is kept and who else knows it");
        typeAndSend(chat, prompt);
        // Four messages while still busy are the finished first turn, the new prompt and its
        // unfinished answer. The last one is that answer, so finding "shed" in it proves that part
        // of the text had arrived before the cut.
        QTRY_VERIFY_WITH_TIMEOUT(model->busy() && model->messages().size() == 4
                                     && model->messages().last().text.contains(QStringLiteral("shed")),
                                 15000);
        if (Screenshots::enabled() && Way(way) == Way::killAndRetry)
            QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), QStringLiteral("chat-turn-before-the-kill")));

        bringBack(f, Way(way));
        chat = chatScreen(f);
        QVERIFY(chat);
        // The prompt returns only after the application has found that the new backend's history
        // lacks the turn, which can come later than Running, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(chat->composer()->input(), prompt, 10000);
        QCOMPARE(chat->composerBox()->editor()->toPlainText(), prompt);
        // The expected value is wrapped in std::optional because QCOMPARE needs both sides to be
        // of the same type; an unset message would fail here.
        QCOMPARE(model->errorMessage(), std::optional<QString>(ChatModel::cutTurnMessage));
        QVERIFY(chat->errorBanner()->isVisible());
        QCOMPARE(chat->errorBanner()->message(), ChatModel::cutTurnMessage);
        // The history is the backend's: the turn before, and nothing of the cut one.
        QCOMPARE(model->messages().size(), 2);
        QCOMPARE(model->messages().first().text, QStringLiteral("first"));
        if (Screenshots::enabled())
            QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), Way(way) == Way::killAndRetry
                                                                       ? QStringLiteral("chat-turn-cut-after-retry")
                                                                       : QStringLiteral("chat-turn-cut-after-restart")));

        // Sent again, it is an ordinary turn, and the line goes.
        QTest::mouseClick(chat->composerBox()->editor()->viewport(), Qt::LeftButton);
        QTest::keyClick(chat->composerBox()->editor(), Qt::Key_Return);
        // The error has to go when the new turn is sent, so it is checked before the longer wait
        // for the slowed answer.
        QTRY_VERIFY(!model->errorMessage());
        QTRY_VERIFY_WITH_TIMEOUT(turnOver(model) && model->messages().size() == 4, 30000);
        QCOMPARE(model->messages().at(2).text, prompt);
        QCOMPARE(model->messages().at(3).role, ChatMessage::Role::assistant);
        QVERIFY(!chat->errorBanner()->isVisible());
    }

    // A long active chat opens at its end when the application starts, and
    // when the user comes back to Chat from another section.
    void longChatOpensAtItsEnd()
    {
        StudioFixture f;
        // Even numbers are the user's and odd ones the assistant's, so the 2000 messages run from
        // the user's 0 to the assistant's 1999 as whole turns.
        QJsonArray messages;
        for (int i = 0; i < 2000; ++i)
            messages.append(QJsonObject{{"role", i % 2 ? "assistant" : "user"},
                                        {"text", QStringLiteral("Message %1 about the garden shed.").arg(i)}});
        // The directory deletes its contents when it is destroyed, so it is a local of the test
        // and outlasts the start that reads the seed file.
        QTemporaryDir seedDir;
        const QString seed = writeStandInSeed(
            seedDir, QJsonObject{{"chats", QJsonArray{QJsonObject{{"title", "Long chat"}, {"messages", messages}}}}});
        QVERIFY(!seed.isEmpty());
        f.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), seed);
        start(f);
        ContentView *content = f.app->mainWindow()->contentView();
        ChatModel *model = content->chat();
        QTRY_COMPARE_WITH_TIMEOUT(model->messages().size(), 2000, 15000);

        // Looks everything up on each call because the chat screen can be replaced between
        // retries; a missing view or row just counts as not there yet.
        const auto atTheEnd = [&] {
            ChatView *chat = chatScreen(f);
            if (!chat)
                return false;
            MessageRow *last = chat->row(model->messages().last().id);
            QScrollBar *bar = chat->history()->verticalScrollBar();
            // A maximum above 0 proves that the history is taller than its viewport. Without it,
            // an unfilled list would pass with value and maximum both 0.
            return last && last->isVisible() && bar->maximum() > 0 && bar->value() == bar->maximum()
                   && last->geometry().bottom() < chat->history()->viewport()->height();
        };
        QTRY_VERIFY(atTheEnd());
        // Scrolling to the top first makes the return meaningful: a view that merely kept its old
        // position would be at 0 and fail the check below.
        chatScreen(f)->history()->verticalScrollBar()->setValue(0);
        content->selection()->select(SidebarItem::flows);
        content->selection()->select(SidebarItem::chat);
        QTRY_VERIFY(atTheEnd());
        if (Screenshots::enabled())
            QVERIFY(Screenshots::saveSettled(f.app->mainWindow(), QStringLiteral("chat-long-back-to-chat")));
    }
};

STUDIO_TEST_MAIN(TestChatAcrossRestarts)
#include "tst_ChatAcrossRestarts.moc"
