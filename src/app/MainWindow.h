#pragma once

#include "runtime/AppUpdater.h"
#include "app/ContentView.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>

class AppSettings;
class BackendManager;
class QAction;
class QMenu;

// The one main window: titled "Vantrel Studio", identified as "main", showing
// ContentView. When it is first shown it boots the backend (unless its maker
// does) and, once per process, runs the silent update check. Its application
// menu carries the commands "Check for Updates…" and "Restart Backend"
// (Ctrl+Shift+R), which work in every backend state and from every window of
// the application.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    struct Options
    {
        ContentView::Hooks hooks;             // how the content builds other screens
        AppUpdater *updater = nullptr;        // none: no update checks at all
        std::function<void()> openSettings;   // "Settings…"
        std::function<void()> openAdvancedSettings; // the setup screen's "Settings…" (openSettings when absent)
        bool bootsBackend = true;             // false: whoever made the window boots it
    };

    static inline const QString identifier = QStringLiteral("main");
    static inline const QString checkForUpdatesTitle = QStringLiteral("Check for Updates…");
    static inline const QString restartBackendTitle = QStringLiteral("Restart Backend");
    // The silent update check waits for the chat list at most this long (ms).
    static constexpr int silentCheckLatest = 10000;

    MainWindow(AppSettings *settings, BackendManager *backend, Options options, QWidget *parent = nullptr);

    ContentView *contentView() const { return m_content; }
    QMenu *applicationMenu() const { return m_appMenu; }
    QAction *aboutAction() const { return m_about; }
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction *restartBackendAction() const { return m_restartBackend; }
    QAction *settingsAction() const { return m_settings; }
    QAction *quitAction() const { return m_quit; }

    // Opens the About box (or brings the open one forward) and returns it.
    QMessageBox *showAbout();
    // "Version " and the application's version, as About shows it.
    static QString versionText();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildMenu();
    void startContentTasks();
    void startSilentCheckAfterChatList();

    QPointer<BackendManager> m_backend;
    QPointer<AppUpdater> m_updater;
    std::function<void()> m_openSettings;
    ContentView *m_content = nullptr;
    QMenu *m_appMenu = nullptr;
    QAction *m_about = nullptr;
    QPointer<QMessageBox> m_aboutBox;
    QAction *m_checkForUpdates = nullptr;
    QAction *m_restartBackend = nullptr;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
    bool m_bootsBackend = true;
    bool m_tasksStarted = false;
};
