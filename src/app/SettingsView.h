#pragma once

#include "runtime/AppUpdater.h"
#include "settings/SettingsSection.h"

#include <QPointer>
#include <QWidget>

class AppSettings;
class AppUpdatesView;
class BackendManager;
class EmptyStateCard;
class StatusPill;
class WorkspaceHeader;

// The settings pane of one section, as the Settings window and the main
// window's Settings section show it: the "Settings" header with the chat-model
// pill, then the section's page. Until the settings screens are built a page
// is an empty state named after its section; the Advanced section holds the
// application updates.
//
// It lives with the shell rather than in src/settings because it builds on the
// UI kit and the backend manager, both of which belong to the app library.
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

    WorkspaceHeader *header() const { return m_header; }
    // The header's chat-model pill: the active provider once a chat model is
    // set, "Chat model required" in orange while it is blank.
    StatusPill *chatModelPill() const { return m_chatModelPill; }
    EmptyStateCard *emptyState() const { return m_emptyState; }   // nullptr in Advanced
    AppUpdatesView *updatesView() const { return m_updatesView; } // only in Advanced

    static inline const QString title = QStringLiteral("Settings");
    static inline const QString icon = QStringLiteral("gearshape");
    static inline const QString emptyMessage = QStringLiteral("These settings are not part of this build yet.");

private:
    void showSection();
    void refreshChatModelPill();

    AppSettings *m_settings = nullptr;
    QPointer<BackendManager> m_backend;
    QPointer<AppUpdater> m_updater;
    SettingsSection m_section;
    WorkspaceHeader *m_header = nullptr;
    StatusPill *m_chatModelPill = nullptr;
    QWidget *m_body = nullptr;
    EmptyStateCard *m_emptyState = nullptr;
    AppUpdatesView *m_updatesView = nullptr;
};
