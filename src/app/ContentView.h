#pragma once

#include "runtime/BackendManager.h"
#include "app/ContentSelection.h"
#include "app/DetailPane.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class AppSettings;
class ChatModel;
class CommunityInstallLedger;
class QStackedLayout;

// The main window's content: the launch view while the backend starts, the
// setup screen while it needs setup, installs or failed, and the workspace
// (sidebar and the selected section's screen) while it runs. Owns the
// window's selection state and chat model, which outlive every page, and
// loads the chat list each time the workspace appears.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    enum class Page { launch, setup, workspace };
    static Page pageFor(const BackendManager::State &state);

    static constexpr int sidebarWidth = 250;

    // How the parts that belong to other screens are built.
    struct Hooks
    {
        std::function<void()> openSettings; // the Settings window (the chat's way to its model)
        std::function<QWidget *(ContentView *view, QWidget *parent)> sidebar;
        DetailPane::ScreenFactory screens; // placeholders when absent
        DetailPane::PlaysFactory plays;    // the Plays screen when absent
        // The setup screen's "Settings…", on Advanced, where the backend's
        // folders and interpreter are set; openSettings when absent.
        std::function<void()> openAdvancedSettings;
        // The application's install slot and history, shared by every visit of
        // the Community section (each visit its own when absent).
        QPointer<CommunityInstallLedger> installLedger;
    };

    ContentView(BackendManager *backend, AppSettings *settings, Hooks hooks = {}, QWidget *parent = nullptr);

    BackendManager *backend() const { return m_backend; }
    AppSettings *settings() const { return m_settings; }
    ContentSelection *selection() const { return m_selection; }
    // The window's chat model: created with the view and kept for its whole life.
    ChatModel *chat() const { return m_chat; }

    Page page() const { return m_page; }
    QWidget *currentPage() const { return m_current; }
    // The detail pane while the workspace is shown.
    DetailPane *detailPane() const { return m_pane; }

    // Shows the page for a state; driven by the backend manager.
    void showState(const BackendManager::State &state);

    static inline const QString startingTitle = QStringLiteral("Starting backend…");
    static inline const QString startingMessage = QStringLiteral("Loading your local memory engine and indexes.");

private:
    std::function<void()> setupSettingsHook() const;
    QWidget *buildLaunchView();
    QWidget *buildWorkspace();
    QWidget *buildScreen(SidebarItem section, QWidget *parent);
    QString stack() const;
    void loadChats();

    QPointer<BackendManager> m_backend;
    AppSettings *m_settings = nullptr; // outlives the window
    Hooks m_hooks;
    ContentSelection *m_selection = nullptr;
    ChatModel *m_chat = nullptr;
    QStackedLayout *m_layout = nullptr;
    Page m_page = Page::launch;
    QPointer<QWidget> m_current;
    QPointer<DetailPane> m_pane;
};
