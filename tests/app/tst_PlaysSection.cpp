#include "StudioFixture.h"

#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "automation/PlayRunReply.h"
#include "automation/PlayTraceList.h"
#include "automation/PlaysModel.h"
#include "automation/PlaysOutputPane.h"
#include "automation/PlaysView.h"
#include "client/AppSettings.h"
#include "client/HttpTransport.h"
#include "ui/PlainTextOutputView.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>

using Phase = BackendManager::Phase;
using Content = PlaysOutputPane::Content;

namespace {

constexpr int backendWait = 20000;

} // namespace

// The Plays section of the main window over the application's own backend
// manager running the stand-in: the screen stays mounted while other sections
// are shown (taking no input there), a run outlives leaving the section, a
// stack switch gives an idle screen on the stored draft, and megabytes of
// output show. With VANTREL_SCREENSHOT_DIR set, the window is saved there.
class TestPlaysSection : public QObject
{
    Q_OBJECT

    void capture(QWidget *window, const QString &name)
    {
        QCoreApplication::processEvents();
        const QImage image = window->grab().toImage();
        QVERIFY(Screenshots::save(image, name));
    }

    static PlaysView *plays(ContentView *content)
    {
        return qobject_cast<PlaysView *>(content->detailPane()->playsScreen());
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
        qputenv("VANTREL_STANDIN_PLAY_STEP_SECONDS", "0.3");
    }

    void playsInTheWindow()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        MainWindow *window = f.app->mainWindow();
        ContentView *content = window->contentView();

        // Mounted but hidden in another section: no input, no shortcut.
        content->selection()->select(SidebarItem::search);
        QPointer<PlaysView> screen = plays(content);
        QVERIFY(screen);
        QVERIFY(!screen->isVisible());
        QVERIFY(!screen->model()->isVisible());
        QTRY_VERIFY(screen->model()->client());
        QVERIFY(screen->runButton()->isEnabled());
        // A click where Run would be reaches the screen on view, not the hidden one.
        const QPoint runPoint = screen->runButton()->mapTo(window, screen->runButton()->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, runPoint);
        QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!screen->model()->running());

        // Shown: type a Play and run it.
        content->selection()->select(SidebarItem::plays);
        QVERIFY(screen->isVisible() && screen->model()->isVisible());
        screen->nameField()->selectAll();
        QTest::keyClicks(screen->nameField(), QStringLiteral("Workspace tour"));
        screen->editor()->selectAll();
        QTest::keyClicks(screen->editor(), QStringLiteral("a = knowledge.search(\"roses\")"));
        QTest::keyClick(screen->editor(), Qt::Key_Return);
        QTest::keyClicks(screen->editor(), QStringLiteral("b = flows.read(1)"));
        QTest::keyClick(screen->editor(), Qt::Key_Return);
        QTest::keyClicks(screen->editor(), QStringLiteral("c = blocks.list()"));
        QTest::keyClick(screen->editor(), Qt::Key_Return);
        QTest::keyClicks(screen->editor(), QStringLiteral("output.show(\"Tour finished\")"));
        QTest::keyClick(screen->editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(screen->model()->running());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->outputPane()->traceList()->cards().isEmpty(), backendWait);
        capture(window, QStringLiteral("plays-window-running"));

        // Away while it runs; back to the result.
        content->selection()->select(SidebarItem::scripts);
        QVERIFY(!screen->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->model()->running(), backendWait);
        content->selection()->select(SidebarItem::plays);
        QCOMPARE(plays(content), screen.data());
        QCOMPARE(screen->outputPane()->badge()->title(), QStringLiteral("Completed"));
        QCOMPARE(screen->outputPane()->traceList()->cards().size(), 3);
        QTest::mouseClick(screen->outputPane()->tabs()->segmentButton(0), Qt::LeftButton);
        QCOMPARE(screen->outputPane()->outputView()->plainText(), QStringLiteral("Tour finished\n"));
        capture(window, QStringLiteral("plays-window-finished"));

        // 5 MB of output.
        screen->editor()->setPlainText(QStringLiteral("# stand-in: output-size 5000000\nagent.run()"));
        screen->runButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->model()->running(), backendWait);
        QTest::mouseClick(screen->outputPane()->tabs()->segmentButton(0), Qt::LeftButton);
        QCOMPARE(screen->outputPane()->content(), Content::output);
        QCOMPARE(screen->outputPane()->outputView()->plainText().size(), 5000000);
        capture(window, QStringLiteral("plays-window-large-output"));

        // Save links the draft to a new saved Play of this stack.
        screen->editor()->setPlainText(QStringLiteral("agent.run()\n# stand-in: hang\n"));
        screen->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(screen->messageLabel()->text(), QStringLiteral("Saved Workspace tour."), backendWait);
        QVERIFY(screen->savedMark()->isVisible());
        QCOMPARE(screen->openButton()->text(), QStringLiteral("Open (1)"));
        const QString savedID = screen->model()->currentProgramID();
        screen->openMenu()->popup(screen->openButton()->mapToGlobal(screen->openButton()->rect().bottomLeft()));
        QTRY_VERIFY(screen->openMenu()->isVisible());
        QCOMPARE(screen->openMenu()->actions().first()->text(), QStringLiteral("Workspace tour"));
        capture(screen->openMenu(), QStringLiteral("plays-open-menu"));
        screen->openMenu()->close();

        // A stack switch during a run: an idle screen on the stored draft; the old run's end reaches nothing.
        screen->runButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->model()->liveTrace().isEmpty(), backendWait);
        const PlaysModel::ActiveRun run = *screen->model()->activeRun();
        content->settings()->setGroup(QStringLiteral("Garden"));
        QTRY_VERIFY(!screen);
        PlaysView *fresh = plays(content);
        QVERIFY(fresh && fresh->isVisible());
        QVERIFY(!fresh->model()->running() && !fresh->model()->response() && fresh->model()->liveTrace().isEmpty());
        QCOMPARE(fresh->editor()->toPlainText(), QStringLiteral("agent.run()\n# stand-in: hang\n"));
        QCOMPARE(fresh->nameField()->text(), QStringLiteral("Workspace tour"));
        QCOMPARE(fresh->outputPane()->content(), Content::empty);
        const auto stopped = AsyncTest::settle(run.client.send(
            QStringLiteral("/plays/stop"), QStringLiteral("POST"),
            JSONValue::Object{{QStringLiteral("run_id"), PlaysModel::runIDText(run.id)},
                              {QStringLiteral("group_id"), run.group}}));
        QCOMPARE((*stopped.value)[QStringLiteral("stopping")], std::optional<JSONValue>(true));
        // The old run's request ends; its reply reaches no screen.
        QTRY_COMPARE_WITH_TIMEOUT(APIClient::session()->activeCount(), 0, backendWait);
        QCoreApplication::processEvents();
        QVERIFY(!fresh->model()->response() && !fresh->outputPane()->badge()->isVisible());

        // The first list of the new stack unlinks the draft (its Play is not there); name and text stay.
        QTRY_COMPARE_WITH_TIMEOUT(fresh->model()->currentProgramID(), QString(), backendWait);
        QCOMPARE(fresh->messageLabel()->text(), PlaysModel::unlinkedMessage);
        QCOMPARE(fresh->nameField()->text(), QStringLiteral("Workspace tour"));
        QCOMPARE(fresh->badgeLabel()->text(), QStringLiteral("DRAFT"));
        QVERIFY(!fresh->deleteButton()->isEnabled());
        capture(window, QStringLiteral("plays-window-new-stack"));

        // Save creates a Play of the new stack; Delete asks with the name and the stack.
        fresh->saveButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(fresh->messageLabel()->text(), QStringLiteral("Saved Workspace tour."), backendWait);
        QVERIFY(!fresh->model()->currentProgramID().isEmpty() && fresh->model()->currentProgramID() != savedID);
        QCOMPARE(fresh->model()->savedPrograms().size(), 1);
        fresh->deleteButton()->click();
        QTRY_VERIFY(fresh->deleteConfirmation());
        QCOMPARE(fresh->deleteConfirmation()->informativeText(),
                 QStringLiteral("Workspace tour will be permanently deleted from workspace Garden."));
        capture(fresh->deleteConfirmation(), QStringLiteral("plays-delete-confirmation"));
        for (QAbstractButton *button : fresh->deleteConfirmation()->buttons()) {
            if (button->text() == QStringLiteral("Delete"))
                button->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(fresh->messageLabel()->text(),
                                  QStringLiteral("Deleted Workspace tour. The editor now contains an unsaved Agent Play draft."),
                                  backendWait);
        QTRY_VERIFY_WITH_TIMEOUT(!fresh->model()->deletingProgram(), backendWait);
        QCOMPARE(fresh->openButton()->text(), QStringLiteral("Open (0)"));
    }
};

STUDIO_TEST_MAIN(TestPlaysSection)
#include "tst_PlaysSection.moc"
