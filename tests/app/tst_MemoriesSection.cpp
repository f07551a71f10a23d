#include "StudioFixture.h"

#include "app/ContentView.h"
#include "app/ContentSelection.h"
#include "chat/ChatModel.h"
#include "memory/EpisodeRow.h"
#include "memory/EpisodesModel.h"
#include "memory/EpisodesView.h"
#include "ui/LineClampLabel.h"

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000;

} // namespace

// The Memories section of the main window with the application's own backend
// manager running the stand-in: the screen reads the list through the
// manager's client, and a memory the chat stores shows up by itself.
class TestMemoriesSection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
    }

    void listFollowsBackendAndChat()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        ContentView *content = f.app->mainWindow()->contentView();
        content->selection()->select(SidebarItem::episodes);
        auto *screen = qobject_cast<EpisodesView *>(content->detailPane()->currentScreen());
        QVERIFY(screen);
        QTRY_VERIFY_WITH_TIMEOUT(screen->emptyState()->isVisible(), backendWait);
        QVERIFY(screen->model()->client());
        QCOMPARE(screen->model()->client()->token(), f.backend()->client()->token());

        // A chat turn that remembers something: the new memory shows without a
        // refresh. It waits for the chat list: one that answered after the send
        // would reopen the chat from the backend and drop the turn.
        QTRY_VERIFY_WITH_TIMEOUT(content->chat()->loaded(), backendWait);
        const auto turn = AsyncTest::settle(
            content->chat()->send(QStringLiteral("remember Ada Lovelace likes tea"), f.backend()->client()),
            backendWait);
        QVERIFY(turn.finished && !turn.error);
        const ChatModel *chat = content->chat();
        const QString answer = chat->messages().isEmpty() ? QStringLiteral("(no message)") : chat->messages().last().text;
        QVERIFY2(chat->memoryRevision() > 0,
                 qPrintable(QStringLiteral("answer: %1; error: %2").arg(answer, chat->errorMessage().value_or(QString()))));
        QTRY_COMPARE_WITH_TIMEOUT(screen->rows().size(), 1, backendWait);
        QCOMPARE(screen->rows().first()->header()->titleLabel()->text(), QStringLiteral("Ada Lovelace likes tea"));
    }
};

STUDIO_TEST_MAIN(TestMemoriesSection)
#include "tst_MemoriesSection.moc"
