/*
 * Drives the whole application and its backend process through two sessions that share one set of
 * files. start() builds both sessions from the same settings file and home folder, so what the
 * second session shows of the first must have been written to disk. The steps wait for the state
 * they need, since the backend answers asynchronously. Their order matters too: the model must be
 * set before a message can be sent, and the turn must end before the restart.
 */
#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "chat/ChatView.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "memory/EpisodeRow.h"
#include "memory/EpisodesView.h"
#include "settings/ChatModelTab.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "ui/LineClampLabel.h"
#include "ui/UIComponents.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

using Phase = BackendManager::Phase;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds, as an upper limit: the QTRY macros go on as soon as their condition holds.
constexpr int backendWait = 20000;
// Typed after the word "remember"; the memory's title must later equal this part alone.
const QString remembered = QStringLiteral("the kettle is in the left cupboard");

} // namespace

// A new user's first session, driven through the windows: no data folder set
// (the backend keeps its data under a private home here), a Model ID typed
// into Settings, one chat turn, "Apply & Restart Backend", quit; the next
// start finds the chat and its memory.
class TestFirstRun : public QObject
{
    Q_OBJECT

    std::unique_ptr<VantrelStudioApp> start(StudioFixture &f)
    {
        VantrelStudioApp::Options options;
        options.store = std::make_unique<QSettings>(f.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        options.backend = f.backendConfig();
        // With this variable gone, the backend has to place its data under HOME, which the folder
        // check after quitting relies on.
        options.backend->environment.remove(QStringLiteral("RAG_DATA_DIR"));
        options.backend->environment.insert(QStringLiteral("HOME"), f.path(QStringLiteral("home")));
        options.updater = &f.updater;
        // Moved because the options own the settings store through a unique_ptr and cannot be
        // copied.
        return std::make_unique<VantrelStudioApp>(std::move(options));
    }

    // Looked up afresh on each call, as the first session's window is destroyed at quit and a kept
    // pointer would dangle.
    static ContentView *content(StudioFixture &f) { return f.app->mainWindow()->contentView(); }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void chatAndMemoriesSurviveRestartAndQuit()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.updater.setCheckedAtStartup(true);
        f.app = start(f);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);

        // No chat model yet: the chat cannot send.
        auto *chat = qobject_cast<ChatView *>(content(f)->detailPane()->currentScreen());
        QVERIFY(chat);
        QVERIFY(!chat->composerBox()->sendButton()->isEnabled());

        // Settings → Chat Model → Model ID.
        f.app->showSettingsWindow();
        SettingsView *settings = f.app->settingsView();
        QCOMPARE(settings->section(), SettingsSection::chat);
        QLineEdit *model = settings->chatModelTab()->modelField();
        model->setFocus();
        QTest::keyClicks(model, QStringLiteral("stand-in"));
        // Read without waiting: the setting follows the typing, with no save step.
        QCOMPARE(f.app->settings()->llmModel(), QStringLiteral("stand-in"));

        // One turn that stores a memory, once the chat list is in: a list that
        // answered after the send would reopen the chat from the backend.
        QTRY_VERIFY_WITH_TIMEOUT(content(f)->chat()->loaded(), backendWait);
        f.app->mainWindow()->activateWindow();
        ComposerTextEditor *editor = chat->composerBox()->editor();
        editor->setFocus();
        QTest::keyClicks(editor, QStringLiteral("remember ") + remembered);
        QTRY_VERIFY(chat->composerBox()->sendButton()->isEnabled());
        QTest::mouseClick(chat->composerBox()->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!content(f)->chat()->messages().isEmpty(), backendWait);
        // The wait for a message comes first, because the chat could also be idle before the turn
        // has begun.
        QTRY_VERIFY_WITH_TIMEOUT(!content(f)->chat()->busy(), backendWait);
        const QString chatId = content(f)->chat()->activeChatIdText();
        QVERIFY(!chatId.isEmpty());
        // The failure text joins the last message and the chat's error; last() must not be called
        // on an empty list, hence the check.
        QVERIFY2(content(f)->chat()->memoryRevision() > 0,
                 qPrintable((content(f)->chat()->messages().isEmpty() ? QString() : content(f)->chat()->messages().last().text) + u" / "_s
                            + content(f)->chat()->errorMessageText()));
        QTRY_VERIFY_WITH_TIMEOUT(!content(f)->chat()->busy(), backendWait);

        // "Apply & Restart Backend" from the Settings window.
        const qint64 first = f.backend()->processId();
        QTest::mouseClick(settings->statusStrip()->applyButton(), Qt::LeftButton);
        // The old process may still count as Running just after the click, so the wait also asks
        // for a new process id.
        QTRY_VERIFY_WITH_TIMEOUT(f.phase() == Phase::Running && f.backend()->processId() != first, backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(!content(f)->chat()->chats().isEmpty(), backendWait);

        // Quit, and start again.
        f.app.reset();
        const QFileInfo folder(f.path(QStringLiteral("home/.quor-vallent/data")));
        QVERIFY(folder.isDir());
        f.app = start(f);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        QCOMPARE(f.app->settings()->llmModel(), QStringLiteral("stand-in"));
        // Runs again on each poll of the wait below, so it sees the list once it arrives; the id
        // was noted in the first session.
        const auto listed = [&] {
            for (const ChatSummary &summary : content(f)->chat()->chats()) {
                if (summary.id == chatId)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), backendWait);
        // The conversation comes back with the chat.
        const auto opened = AsyncTest::settle(content(f)->chat()->selectChat(chatId, f.backend()->client()), backendWait);
        QVERIFY(opened.finished && !opened.error);
        QTRY_VERIFY_WITH_TIMEOUT(!content(f)->chat()->messages().isEmpty(), backendWait);
        QCOMPARE(content(f)->chat()->messages().first().text, QStringLiteral("remember ") + remembered);

        content(f)->selection()->select(SidebarItem::episodes);
        auto *memories = qobject_cast<EpisodesView *>(content(f)->detailPane()->currentScreen());
        QVERIFY(memories);
        // Exactly one: the memory was neither lost nor stored twice across the backend restart and
        // the quit.
        QTRY_COMPARE_WITH_TIMEOUT(memories->rows().size(), 1, backendWait);
        QCOMPARE(memories->rows().first()->header()->titleLabel()->text(), remembered);
    }
};

STUDIO_TEST_MAIN(TestFirstRun)
#include "tst_FirstRun.moc"
