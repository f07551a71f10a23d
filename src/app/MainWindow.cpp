#include "app/MainWindow.h"
#include "ui/ConfirmationDialog.h"

#include "ui/AppTheme.h"
#include "runtime/AppUpdater.h"
#include "runtime/BackendManager.h"
#include "chat/ChatModel.h"
#include "app/MainWindowFrame.h"
#include "app/Sidebar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QShowEvent>
#include <QTimer>

MainWindow::MainWindow(AppSettings *settings, BackendManager *backend, Options options, QWidget *parent)
    : QMainWindow(parent), m_backend(backend), m_updater(options.updater),
      m_openSettings(std::move(options.openSettings)), m_bootsBackend(options.bootsBackend)
{
    setObjectName(identifier);
    setWindowTitle(MainWindowFrame::title);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    setPalette(palette);

    ContentView::Hooks hooks = std::move(options.hooks);
    if (!hooks.openSettings)
        hooks.openSettings = m_openSettings;
    if (!hooks.openAdvancedSettings)
        hooks.openAdvancedSettings = std::move(options.openAdvancedSettings);
    if (!hooks.sidebar) {
        hooks.sidebar = [](ContentView *view, QWidget *parent) -> QWidget * {
            auto *sidebar = new Sidebar(view->chat(), view->selection(), view->settings(), parent);
            sidebar->bindBackend(view->backend());
            return sidebar;
        };
    }
    m_content = new ContentView(backend, settings, std::move(hooks), this);
    m_content->setMinimumSize(MainWindowFrame::minimumSize);
    setCentralWidget(m_content);

    buildMenu();
    // The default size is the content's; the menu bar comes on top of it.
    resize(MainWindowFrame::defaultSize + QSize(0, menuBar()->sizeHint().height()));
}

void MainWindow::buildMenu()
{
    m_appMenu = menuBar()->addMenu(MainWindowFrame::title);

    m_about = m_appMenu->addAction(QStringLiteral("About Vantrel Studio"));
    m_about->setMenuRole(QAction::AboutRole);
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);

    // Menu commands act like those of a menu bar shared by all windows: their
    // shortcuts work whichever window of the application is active, and they
    // are never disabled.
    m_checkForUpdates = m_appMenu->addAction(checkForUpdatesTitle);
    m_checkForUpdates->setShortcutContext(Qt::ApplicationShortcut);
    m_checkForUpdates->setMenuRole(QAction::NoRole);
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->check(UpdaterBackend::of(m_backend), true);
    });

    m_restartBackend = m_appMenu->addAction(restartBackendTitle);
    m_restartBackend->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    m_restartBackend->setShortcutContext(Qt::ApplicationShortcut);
    m_restartBackend->setMenuRole(QAction::NoRole);
    connect(m_restartBackend, &QAction::triggered, this, [this] {
        if (m_backend)
            m_backend->restart();
    });

    m_appMenu->addSeparator();
    m_settings = m_appMenu->addAction(QStringLiteral("Settings…"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settings->setShortcutContext(Qt::ApplicationShortcut);
    m_settings->setMenuRole(QAction::PreferencesRole);
    connect(m_settings, &QAction::triggered, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });

    m_appMenu->addSeparator();
    m_quit = m_appMenu->addAction(QStringLiteral("Quit Vantrel Studio"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    m_quit->setMenuRole(QAction::QuitRole);
    // Quitting stops the backend (the backend manager follows aboutToQuit).
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        startContentTasks();
}

// The content's two tasks: booting the backend (which acts once per process
// whatever happens here) and the silent update check, once per process.
void MainWindow::startContentTasks()
{
    if (m_tasksStarted)
        return;
    m_tasksStarted = true;
    if (m_backend && m_bootsBackend)
        m_backend->boot();
    if (m_updater && !m_updater->checkedAtStartup()) {
        m_updater->setCheckedAtStartup(true);
        startSilentCheckAfterChatList();
    }
}

// The check runs a second interpreter: it waits until the chat list has
// answered, so that it does not compete with the backend's start and the
// first request. When no list comes (the backend fails or needs setting up,
// the request fails), it runs anyway, at the latest after a while.
void MainWindow::startSilentCheckAfterChatList()
{
    auto *waiting = new QObject(this);
    const auto run = [this, waiting] {
        waiting->deleteLater();
        if (m_updater)
            m_updater->check(UpdaterBackend::of(m_backend), false);
    };
    const auto runOnce = [waiting, run] {
        if (waiting->property("done").toBool())
            return;
        waiting->setProperty("done", true);
        run();
    };
    using Phase = BackendManager::Phase;
    ChatModel *chat = m_content ? m_content->chat() : nullptr;
    if (!chat || !m_backend || chat->loaded() || m_backend->state().phase == Phase::Failed
        || m_backend->state().phase == Phase::NeedsSetup) {
        runOnce();
        return;
    }
    connect(chat, &ChatModel::loadedChanged, waiting, [chat, runOnce] {
        if (chat->loaded())
            runOnce();
    });
    connect(m_backend, &BackendManager::stateChanged, waiting, [backend = m_backend, runOnce] {
        const Phase phase = backend->state().phase;
        if (phase == Phase::Failed || phase == Phase::NeedsSetup)
            runOnce();
    });
    QTimer::singleShot(silentCheckLatest, waiting, runOnce);
}

QString MainWindow::versionText()
{
    return QStringLiteral("Version " VANTREL_VERSION);
}

QMessageBox *MainWindow::showAbout()
{
    if (m_aboutBox) {
        m_aboutBox->raise();
        m_aboutBox->activateWindow();
        return m_aboutBox;
    }
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Vantrel Studio"));
    box->setTextFormat(Qt::PlainText);
    box->setIconPixmap(windowIcon().pixmap(64, 64));
    box->setText(MainWindowFrame::title);
    box->setInformativeText(versionText() + QStringLiteral("\nThe workspace for your local memory engine."));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    applySheetStyle(box);
    m_aboutBox = box;
    box->open();
    return box;
}
