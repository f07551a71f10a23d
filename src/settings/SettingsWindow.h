#pragma once

#include "settings/SettingsSection.h"

#include <QMap>
#include <QWidget>

class AppSettings;
class AppUpdater;
class BackendManager;
class SettingsView;
class SidebarRowButton;

// The application's Settings window: a list of every settings section beside
// one SettingsView, starting on Chat Model. It works whatever the backend's
// state, so every section (Advanced included) can be reached while the main
// window shows the setup screen; the view stays the same through every state.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int listWidth = 210;
    static inline const QString title = QStringLiteral("Settings");
    static inline const QString identifier = QStringLiteral("settings");

    SettingsWindow(AppSettings *settings, BackendManager *backend, AppUpdater *updater, QWidget *parent = nullptr);

    SettingsView *view() const { return m_view; }
    SettingsSection section() const;
    // Shows a section, as choosing its row does.
    void selectSection(SettingsSection section);
    SidebarRowButton *sectionRow(SettingsSection section) const { return m_rows.value(section); }

private:
    SettingsView *m_view = nullptr;
    QMap<SettingsSection, SidebarRowButton *> m_rows;
};
