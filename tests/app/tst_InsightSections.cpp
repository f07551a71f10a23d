#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "chat/ChatModel.h"
#include "insight/StatusModel.h"
#include "insight/StatusView.h"
#include "insight/TokenUsageDashboardModel.h"
#include "insight/TokenUsageDashboardView.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include <QPointer>
#include <QSignalSpy>

using Phase = BackendManager::Phase;

namespace {

constexpr int backendWait = 20000;

} // namespace

// The Dashboard and Status sections of the main window with the application's
// own backend manager running the stand-in.
class TestInsightSections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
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
        const std::optional<QString> firstChat = content->chat()->activeChatId();

        content->selection()->select(SidebarItem::dashboard);
        QPointer<TokenUsageDashboardView> screen =
            qobject_cast<TokenUsageDashboardView *>(content->detailPane()->currentScreen());
        QVERIFY(screen);
        TokenUsageDashboardModel *model = screen->model();
        QCOMPARE(model->activeChatId(), firstChat);
        QTRY_VERIFY_WITH_TIMEOUT(model->snapshotKey() && !model->isLoading(), backendWait);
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
        QCOMPARE(content->detailPane()->currentScreen(), screen.data());
        QCOMPARE(model->activeChatId(), chatId);
        QCOMPARE(model->scope(), TokenUsageScope::allTime);
        // Back to the session: the new chat's one turn.
        QTest::mouseClick(screen->scopePicker()->segmentButton(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(model->snapshotKey(), std::optional(u"session:"_qs + *chatId), backendWait);
        QCOMPARE(model->displayedSnapshot()->turnCount, 1);

        // Leaving the section discards the screen.
        content->selection()->select(SidebarItem::status);
        QTRY_VERIFY(!screen);
        auto *status = qobject_cast<StatusView *>(content->detailPane()->currentScreen());
        QVERIFY(status);
        QCOMPARE(status->pill()->title(), u"Online"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(status->model()->status(), backendWait);
        QCOMPARE(status->healthValue(u"Databases"_qs)->text(), u"sqlite"_qs);
    }
};

STUDIO_TEST_MAIN(TestInsightSections)
#include "tst_InsightSections.moc"
