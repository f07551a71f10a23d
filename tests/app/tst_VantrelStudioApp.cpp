#include "StudioFixture.h"

#include "app/AppDelegate.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "settings/AdvancedTab.h"
#include "settings/AppUpdatesView.h"
#include "app/ContentSelection.h"
#include "app/ContentView.h"
#include "app/DetailPane.h"
#include "app/MainWindow.h"
#include "app/MainWindowFrame.h"
#include "settings/ChatModelTab.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindow.h"
#include "app/Sidebar.h"
#include "chat/ChatModel.h"
#include "app/SetupView.h"
#include "ui/UIComponents.h"
#include "client/AppSettings.h"
#include "client/KeychainVault.h"
#include "platform/InMemorySecretStore.h"
#include "platform/KeyringSecretStore.h"
#include "support/GatedSecretStore.h"
#include "support/StandInBackend.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

using Phase = BackendManager::Phase;
Q_DECLARE_METATYPE(BackendManager::Phase)

namespace {

constexpr int backendWait = 20000; // a stand-in start, under the sanitizers

void pressRestartShortcut(QWidget *window)
{
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
}

// Clicks the setup screen's "Settings…" link, as the main window shows it;
// the Settings window once it is on screen, else nothing.
SettingsWindow *openSettingsFromSetup(StudioFixture &f)
{
    auto *setup = qobject_cast<SetupView *>(f.app->mainWindow()->contentView()->currentPage());
    if (!setup)
        return nullptr;
    for (AppButton *button : setup->findChildren<AppButton *>()) {
        if (button->text() == QStringLiteral("Settings…")) {
            QTest::mouseClick(button, Qt::LeftButton);
            SettingsWindow *window = f.app->settingsWindow();
            return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
        }
    }
    return nullptr;
}

} // namespace

class TestVantrelStudioApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale::c());
        VantrelStudioApp::prepareApplication();
        QVERIFY(!StudioFixture::systemPython().isEmpty());
    }

    void prepareNamesTheSettingsFile()
    {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Vantrel"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vantrel Studio"));
        const auto store = VantrelStudioApp::nativeStore();
        QCOMPARE(store->format(), QSettings::NativeFormat);
        QVERIFY2(store->fileName().endsWith(QStringLiteral("/Vantrel/Vantrel Studio.conf")),
                 qPrintable(store->fileName()));
        QCOMPARE(QApplication::palette().color(QPalette::Window), AppTheme::palette().color(QPalette::Window));
    }

    // The backend is not left waiting for the window: it starts while the
    // application is made, and the window then shows what it has come to.
    void backendStartsBeforeTheWindowShows()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        MainWindow *window = f.app->mainWindow();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        QVERIFY(!window->isVisible());
        QVERIFY(f.launch());
        QCOMPARE(window->contentView()->page(), ContentView::Page::workspace);
        QCOMPARE(f.phase(), Phase::Running);
    }

    // A slow keyring holds back the backend's start (its keys go with it), but
    // neither the window nor its first frames.
    void windowShowsWhileTheKeyringIsRead()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        const auto gated = std::make_shared<GatedSecretStore>(std::make_shared<InMemorySecretStore>());
        KeychainVault::setStore(gated);
        KeychainVault::resetForTesting();
        const auto restore = qScopeGuard([&gated] {
            gated->open();
            KeychainVault::setStore(std::make_shared<KeyringSecretStore>());
            KeychainVault::resetForTesting();
        });
        KeychainVault::prefetch(AppSettings::providerSecretLookups());
        f.create();
        QVERIFY(f.launch());
        QVERIFY(QTest::qWaitForWindowExposed(f.app->mainWindow()));
        QCOMPARE(f.phase(), Phase::Idle);

        gated->open();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
    }

    void mainWindowTitleAndSizes()
    {
        StudioFixture f;
        *f.pythonPath = f.path(QStringLiteral("missing-python")); // no backend needed here
        f.create();
        MainWindow *window = f.app->mainWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Vantrel Studio"));
        QCOMPARE(window->objectName(), QStringLiteral("main"));
        QCOMPARE(window->centralWidget(), f.app->mainWindow()->contentView());
        QVERIFY(f.launch());

        ContentView *content = window->contentView();
        QCOMPARE(content->size(), QSize(1100, 720));
        QCOMPARE(content->minimumSize(), QSize(1024, 600));
        // The window cannot be made smaller than its content's minimum.
        window->resize(700, 400);
        QCoreApplication::processEvents();
        QTRY_VERIFY(content->width() >= 1024 && content->height() >= 600);
        QCOMPARE(AppDelegate::mainWindow(), window);
    }

    void menuCommands()
    {
        StudioFixture f;
        *f.pythonPath = f.path(QStringLiteral("missing-python"));
        f.create();
        MainWindow *window = f.app->mainWindow();
        QMenu *menu = window->applicationMenu();
        QVERIFY(window->menuBar()->actions().contains(menu->menuAction()));
        QStringList titles;
        for (const QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // The two commands come directly after the About item.
        QCOMPARE(titles, (QStringList{QStringLiteral("About Vantrel Studio"), QStringLiteral("Check for Updates…"),
                                      QStringLiteral("Restart Backend"), QStringLiteral("-"),
                                      QStringLiteral("Settings…"), QStringLiteral("-"),
                                      QStringLiteral("Quit Vantrel Studio")}));
        QCOMPARE(window->checkForUpdatesAction()->shortcut(), QKeySequence());
        QCOMPARE(window->restartBackendAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
        for (QAction *action : {window->checkForUpdatesAction(), window->restartBackendAction()}) {
            QVERIFY(action->isEnabled());
            QCOMPARE(action->shortcutContext(), Qt::ApplicationShortcut);
        }
    }

    // About names the application and its version, in the kit's sheet look,
    // and closes on Escape.
    void aboutNamesTheVersion()
    {
        StudioFixture f;
        *f.pythonPath = f.path(QStringLiteral("missing-python"));
        f.create();
        MainWindow *window = f.app->mainWindow();
        window->aboutAction()->trigger();
        QMessageBox *box = window->findChild<QMessageBox *>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("Vantrel Studio"));
        QVERIFY(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+\n")).match(box->informativeText()).hasMatch());
        QCOMPARE(box->palette().color(QPalette::Window), AppTheme::canvas());
        QCOMPARE(window->showAbout(), box); // one at a time
        QPointer<QMessageBox> guard(box);
        box->reject();
        QTRY_VERIFY(!guard);
    }

    // Ctrl+Shift+R restarts from every state of the window (launch view, setup
    // screen, workspace): a new stand-in starts with a new token, the old one ends.
    void restartShortcutInEveryState_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::newRow("idle") << Phase::Idle;
        QTest::newRow("starting") << Phase::Starting;
        QTest::newRow("needsSetup") << Phase::NeedsSetup;
        QTest::newRow("installing") << Phase::Installing;
        QTest::newRow("failed") << Phase::Failed;
        QTest::newRow("running") << Phase::Running;
    }

    void restartShortcutInEveryState()
    {
        QFETCH(Phase, phase);
        StudioFixture f;
        switch (phase) {
        case Phase::Idle:
        case Phase::Running:
            *f.pythonPath = StudioFixture::systemPython();
            break;
        case Phase::Starting:
            *f.pythonPath = f.silentPython();
            break;
        case Phase::NeedsSetup:
            break; // no interpreter anywhere
        case Phase::Installing:
            f.installWaitingVenv();
            break;
        case Phase::Failed:
            *f.pythonPath = f.path(QStringLiteral("missing-python"));
            break;
        }
        f.create();
        QVERIFY(f.launch());
        // Showing the window boots the backend.
        const Phase reached = phase == Phase::Idle ? Phase::Running : phase;
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), reached, backendWait);
        if (phase == Phase::Idle) {
            f.backend()->stop();
            QCOMPARE(f.phase(), Phase::Idle);
        }
        MainWindow *window = f.app->mainWindow();
        QCOMPARE(window->contentView()->page(), ContentView::pageFor(f.backend()->state()));

        const std::optional<APIClient> before = f.backend()->client();
        QPointer<QProcess> oldChild = f.backend()->process();
        QFile::remove(f.reportPath());
        *f.pythonPath = StudioFixture::systemPython();

        pressRestartShortcut(window);
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        QCOMPARE(window->contentView()->page(), ContentView::Page::workspace);

        // A new stand-in, started with a fresh 64-digit token that it accepts;
        // the previous token (if any) opens nothing.
        const std::optional<APIClient> after = f.backend()->client();
        QVERIFY(after);
        const JSONValue::Object report = f.report();
        QVERIFY2(!report.isEmpty(), "the new backend reports its environment");
        QCOMPARE(report.value(QStringLiteral("RAG_GUI_TOKEN")),
                 JSONValue(JSONValue::Object{{QStringLiteral("length"), JSONValue(64)},
                                             {QStringLiteral("hex"), JSONValue(true)}}));
        QVERIFY(StudioFixture::accepts(after->base(), after->token()));
        if (before) {
            QVERIFY(before->token() != after->token());
            QVERIFY(!StudioFixture::accepts(after->base(), before->token()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!oldChild || oldChild->state() == QProcess::NotRunning, 5000);
    }

    // The commands work from the Settings window too.
    void restartShortcutFromSettingsWindow()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        const qint64 first = f.backend()->processId();

        f.app->showSettingsWindow();
        QWidget *settings = f.app->settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        pressRestartShortcut(settings);
        QTRY_VERIFY_WITH_TIMEOUT(f.phase() == Phase::Running && f.backend()->processId() != first, backendWait);
    }

    // The workspace holds the sidebar, bound to the window's selection, chat
    // model and backend; the chat list loads when the workspace appears, and
    // the chat model outlives a restart.
    void workspaceSidebarAndChats()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        ContentView *content = f.app->mainWindow()->contentView();
        auto *sidebar = content->currentPage()->findChild<Sidebar *>();
        QVERIFY(sidebar);
        QVERIFY(sidebar->isVisible());
        QVERIFY(sidebar->backendRunning());
        ChatModel *chat = content->chat();
        QTRY_VERIFY_WITH_TIMEOUT(chat->loaded(), 10000);

        QTest::mouseClick(sidebar->sectionRow(SidebarItem::settings), Qt::LeftButton);
        QVERIFY(qobject_cast<SettingsView *>(content->detailPane()->currentScreen()));
        QTest::mouseClick(sidebar->settingsSubRow(SettingsSection::advanced), Qt::LeftButton);
        QCOMPARE(qobject_cast<SettingsView *>(content->detailPane()->currentScreen())->section(),
                 SettingsSection::advanced);

        const qint64 first = f.backend()->processId();
        pressRestartShortcut(f.app->mainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(f.phase() == Phase::Running && f.backend()->processId() != first, backendWait);
        QCOMPARE(content->chat(), chat);
        QCOMPARE(content->selection()->section(), SidebarItem::settings);
        auto *again = content->currentPage()->findChild<Sidebar *>();
        QVERIFY(again);
        QVERIFY(again->client());
        QCOMPARE(again->client()->token(), f.backend()->client()->token());
    }

    // "Apply & Restart Backend" in the main window: the restart replaces the
    // whole content, the settings view with it, while the restart runs; once
    // the backend is back a new view shows the same section.
    void applyAndRestartFromMainWindow()
    {
        StudioFixture f;
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        ContentView *content = f.app->mainWindow()->contentView();
        content->selection()->selectSettingsSection(SettingsSection::embedding);
        QPointer<SettingsView> view = qobject_cast<SettingsView *>(content->detailPane()->currentScreen());
        QVERIFY(view);
        QCOMPARE(view->statusStrip()->pill()->title(), QStringLiteral("Backend running"));
        AppButton *apply = view->statusStrip()->applyButton();
        QVERIFY(apply->isVisible() && apply->isEnabled());

        const qint64 first = f.backend()->processId();
        QTest::mouseClick(apply, Qt::LeftButton);
        QTRY_VERIFY(!view);
        QTRY_VERIFY_WITH_TIMEOUT(f.phase() == Phase::Running && f.backend()->processId() != first, backendWait);
        QVERIFY(content->detailPane());
        auto *again = qobject_cast<SettingsView *>(content->detailPane()->currentScreen());
        QVERIFY(again);
        QCOMPARE(again->section(), SettingsSection::embedding);
        QCOMPARE(again->statusStrip()->pill()->title(), QStringLiteral("Backend running"));
    }

    // While the main window shows the setup screen, its "Settings…" opens the
    // Settings window on Advanced, and its own list reaches every section;
    // the window keeps its view through a change of the backend's state.
    void settingsWindowReachesEverySection()
    {
        StudioFixture f;
        *f.pythonPath = f.path(QStringLiteral("missing-python"));
        f.create();
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Failed, backendWait);

        QVERIFY(!f.app->settingsWindow());
        // The setup screen says to look under Advanced: its link opens there.
        SettingsWindow *window = openSettingsFromSetup(f);
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings"));
        SettingsView *view = f.app->settingsView();
        QCOMPARE(view->section(), SettingsSection::advanced);
        QVERIFY(view->advancedTab());
        QVERIFY(window->sectionRow(SettingsSection::advanced)->isSelected());
        QVERIFY(!window->sectionRow(SettingsSection::chat)->isSelected());

        for (SettingsSection section : SettingsSections::all()) {
            SidebarRowButton *row = window->sectionRow(section);
            QVERIFY(row && row->isVisible());
            QTest::mouseClick(row, Qt::LeftButton);
            QCOMPARE(view->section(), section);
            QVERIFY(row->isSelected());
            QVERIFY(view->page() && view->page()->isVisible());
        }
        QVERIFY(view->updatesView()); // Advanced, the last row
        // "Restart required" while the backend does not run; a restart may start.
        QCOMPARE(view->statusStrip()->pill()->title(), QStringLiteral("Restart required"));
        QVERIFY(view->statusStrip()->applyButton()->isEnabled());

        *f.pythonPath = StudioFixture::systemPython();
        f.backend()->restart();
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Running, backendWait);
        QCOMPARE(f.app->settingsView(), view);
        QCOMPARE(view->section(), SettingsSection::advanced);
        QCOMPARE(view->statusStrip()->pill()->title(), QStringLiteral("Backend running"));

        // Opening it again brings the same window forward.
        f.app->showSettingsWindow();
        QCOMPARE(f.app->settingsWindow(), window);

        // The keyboard: Return on a focused row chooses it; Escape and Ctrl+W close the window.
        QVERIFY(QTest::qWaitForWindowActive(window));
        SidebarRowButton *chat = window->sectionRow(SettingsSection::chat);
        chat->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chat, Qt::Key_Return);
        QCOMPARE(view->section(), SettingsSection::chat);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());
        f.app->showSettingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!window->isVisible());
    }

    // A second copy on a data folder in use: the start fails like any other,
    // and the setup screen's log says why.
    void dataFolderInUseShowsOnSetupScreen()
    {
        StudioFixture f;
        StandInBackend other;
        StandInBackend::Options options;
        options.dataDir = f.path(QStringLiteral("data"));
        options.scripting = false;
        QVERIFY2(other.start(options), qPrintable(other.errorString()));
        *f.pythonPath = StudioFixture::systemPython();
        f.create();
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Failed, backendWait);
        auto *setup = qobject_cast<SetupView *>(f.app->mainWindow()->contentView()->currentPage());
        QVERIFY(setup);
        QVERIFY(setup->logPanel()->isVisible());
        QVERIFY(setup->logView()->toPlainText().contains(
            QStringLiteral("Another Vantrel Studio backend is already using the data folder ") + options.dataDir));
        QVERIFY(other.isRunning());
    }

    // A new user on the setup screen: "Settings…", then Advanced, then
    // "Reinstall Backend…" builds the private environment with the system
    // interpreter it finds (a fake one here) and starts the backend from it.
    void settingsWindowReinstallsTheBackend()
    {
        StudioFixture f;
        const QString system = f.path(QStringLiteral("sys/python3.12"));
        QVERIFY(FakePython::install(system));
        {
            QFile conf(system + QStringLiteral(".venv.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write("READY_PORT=4720\nREADY_WAIT_FILE='" + f.path(QStringLiteral("never")).toUtf8() + "'\n");
        }
        VantrelStudioApp::Options options;
        options.store = std::make_unique<QSettings>(f.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
        options.backend = f.backendConfig();
        options.backend->pythonSearchFolders = {f.path(QStringLiteral("sys"))};
        options.backend->environment.insert(QStringLiteral("FAKE_PYTHON_CALLS"), f.path(QStringLiteral("calls.log")));
        options.updater = &f.updater;
        f.updater.setCheckedAtStartup(true);
        f.app = std::make_unique<VantrelStudioApp>(std::move(options));
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::NeedsSetup, backendWait);

        SettingsWindow *window = openSettingsFromSetup(f);
        QVERIFY(window);
        QTest::mouseClick(window->sectionRow(SettingsSection::advanced), Qt::LeftButton);
        AdvancedTab *advanced = f.app->settingsView()->advancedTab();
        QVERIFY(advanced);
        AppButton *reinstall = advanced->reinstallButton();
        QVERIFY(reinstall->isVisible());
        QVERIFY(reinstall->isEnabled());

        QTest::mouseClick(reinstall, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.phase(), Phase::Starting, backendWait);
        // The launch is logged by the child itself, which may still be starting.
        const auto log = [&f] {
            QFile calls(f.path(QStringLiteral("calls.log")));
            return calls.open(QIODevice::ReadOnly) ? QString::fromUtf8(calls.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("-P -m vantrel_studio --gui-server")), backendWait);
        QVERIFY(log().contains(QStringLiteral("-m venv ") + f.supportDir() + QStringLiteral("/Quorvallent/venv")));
        // The window kept its page through the whole setup.
        QCOMPARE(f.app->settingsView()->advancedTab(), advanced);
        QVERIFY(reinstall->isEnabled());
    }

    // The silent check runs once per process, however often the window is
    // shown; "Check for Updates…" always runs a manual one.
    void updateChecks()
    {
        StudioFixture f;
        *f.pythonPath = f.path(QStringLiteral("missing-python"));
        QSignalSpy messages(&f.updater, &AppUpdater::messageChanged);
        f.create(true);
        QVERIFY(f.launch());
        QTRY_COMPARE_WITH_TIMEOUT(f.updater.message(), QStringLiteral("You are up to date."), 10000);
        QVERIFY(f.updater.checkedAtStartup());
        QVERIFY(f.presenter.alerts.isEmpty()); // silent, nothing on offer, no earlier error

        MainWindow *window = f.app->mainWindow();
        window->hide();
        window->show();
        MainWindow second(f.app->settings(), f.app->backend(), {{}, &f.updater, {}});
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QCoreApplication::processEvents();
        QVERIFY(!f.updater.busy());
        const auto checks = [&messages] {
            int count = 0;
            for (const QList<QVariant> &arguments : messages)
                count += arguments.first().toString() == QStringLiteral("Checking for updates…");
            return count;
        };
        QCOMPARE(checks(), 1);

        for (int run = 1; run <= 2; ++run) {
            window->checkForUpdatesAction()->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(f.presenter.alerts.size() == run && !f.updater.busy(), 10000);
            QCOMPARE(f.presenter.alerts.last(), (UpdateAlert{QStringLiteral("You are up to date."), QString(), {}}));
        }
        QCOMPARE(checks(), 3);
    }

    // A window that becomes active takes the canvas background; the main window
    // is kept on the visible part of its screen.
    void delegateStylesAndClamps()
    {
        StudioFixture f;
        *f.pythonPath = f.path(QStringLiteral("missing-python"));
        f.create();
        QVERIFY(f.launch());
        MainWindow *window = f.app->mainWindow();
        QScreen *wide = nullptr;
        QScreen *small = nullptr;
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->name() == QStringLiteral("wide"))
                wide = screen;
            if (screen->name() == QStringLiteral("small"))
                small = screen;
        }
        if (!wide || !small)
            QSKIP("needs the test's two offscreen screens");
        window->move(wide->availableGeometry().topLeft() + QPoint(40, 40));
        if (window->windowHandle()->screen() != wide)
            window->windowHandle()->setScreen(wide);
        QTRY_COMPARE(window->screen(), wide);
        const QRect visible = wide->availableGeometry();

        // Partly beyond the left edge: moved back in when a window becomes active.
        window->move(visible.left() - 80, visible.top() + 40);
        QCoreApplication::processEvents();
        f.app->showSettingsWindow();
        QWidget *settings = f.app->settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settings));
        QTRY_COMPARE(window->frameGeometry().left(), visible.left());
        QCOMPARE(settings->palette().color(QPalette::Window), AppTheme::canvas());
        QVERIFY(settings->autoFillBackground());

        // On a screen too small for it, the window shrinks to fit, centred.
        const QRect smallVisible = small->availableGeometry();
        window->setGeometry(QRect(smallVisible.topLeft() + QPoint(20, 20), QSize(1300, 700)));
        if (window->windowHandle()->screen() != small)
            window->windowHandle()->setScreen(small);
        QTRY_VERIFY(smallVisible.contains(window->frameGeometry()));
        QCOMPARE(window->frameGeometry().size(), QSize(1100, 720));
        QCOMPARE(window->frameGeometry().center(), smallVisible.center());
    }
};

STUDIO_TEST_MAIN(TestVantrelStudioApp)
#include "tst_VantrelStudioApp.moc"
