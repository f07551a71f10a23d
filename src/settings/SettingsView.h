#pragma once

#include "runtime/AppUpdater.h"
#include "settings/AdvancedTab.h"
#include "settings/SettingsSection.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

class AppSettings;
class AppUpdatesView;
class BackendManager;
class BlockModelProfilesView;
class ChatModelTab;
class MCPLiveApply;
class MCPToolsTab;
class PlaceholderScreen;
class SettingsStatusStrip;
class SettingsViewState;
class StatusPill;
class SystemPromptTab;
class WorkspaceHeader;

// The settings screen, as the main window's Settings section and the Settings
// window show it: the "Settings" header with the chat-model pill, the page of
// the section its host chooses, and the status strip with the backend's state
// and the actions "Test configuration" and "Apply & Restart Backend". It has
// no section list of its own. Its view state lives in state(), created with
// the view and gone with it.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    // `updater` drives the Advanced section's updates pane (AppUpdater::shared()
    // when none is given).
    SettingsView(AppSettings *settings, BackendManager *backend, SettingsSection section,
                 AppUpdater *updater = nullptr, QWidget *parent = nullptr);

    SettingsSection section() const { return m_section; }
    // Shows another section; the same one changes nothing.
    void setSection(SettingsSection section);

    SettingsViewState *state() const { return m_state; }
    WorkspaceHeader *header() const { return m_header; }
    // The header's chat-model pill: the active provider once a chat model is
    // set, "Chat model required" in orange while it is blank.
    StatusPill *chatModelPill() const { return m_chatModelPill; }
    SettingsStatusStrip *statusStrip() const { return m_strip; }
    // The page of the current section.
    QWidget *page() const { return m_page; }
    ChatModelTab *chatModelTab() const;        // only in Chat Model
    AppUpdatesView *updatesView() const;       // only in Advanced
    AdvancedTab *advancedTab() const;          // only in Advanced
    SystemPromptTab *systemPromptTab() const;  // only in System Prompt
    // How Advanced's "Reveal Data Folder" opens the folder (the desktop's
    // default unless set), for this and every later Advanced page.
    void setFolderOpener(FolderOpener opener);
    BlockModelProfilesView *blockModelProfilesView() const; // only in Block Models
    MCPToolsTab *mcpToolsTab() const;          // only in MCP Tools
    // The MCP live apply and tool registry its MCP Tools page shows: the
    // application's one (MCPLiveApply::shared) when there is a backend.
    MCPLiveApply *mcpLiveApply();
    PlaceholderScreen *placeholder() const;    // sections not built yet
    // The open configuration-test alert, if any.
    QMessageBox *testResultAlert() const { return m_alert; }

    // The strip's actions. The test runs for the section shown when it starts;
    // neither task is tied to the view, which the restart may replace.
    void testConfiguration();
    void applyAndRestart();

    static inline const QString title = QStringLiteral("Settings");
    static inline const QString icon = QStringLiteral("gearshape");
    static inline const QString subtitle =
        QStringLiteral("Configure model providers, embeddings, tools, and the local runtime.");
    static inline const QString alertTitle = QStringLiteral("Configuration test");

private:
    static QCoro::Task<> runConfigurationTest(QPointer<SettingsView> view);
    void showSection();
    QWidget *buildPage();
    void refreshChatModelPill();
    void refreshStrip();
    void refreshAlert();

    QPointer<AppSettings> m_settings;
    QPointer<BackendManager> m_backend;
    QPointer<AppUpdater> m_updater;
    SettingsSection m_section;
    SettingsViewState *m_state = nullptr;
    WorkspaceHeader *m_header = nullptr;
    StatusPill *m_chatModelPill = nullptr;
    QWidget *m_page = nullptr;
    SettingsStatusStrip *m_strip = nullptr;
    QPointer<QMessageBox> m_alert;
    FolderOpener m_folderOpener;
    QPointer<MCPLiveApply> m_mcp;
};
