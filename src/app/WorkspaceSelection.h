#pragma once

#include "app/SidebarItem.h"
#include "settings/SettingsSection.h"

#include <QObject>

// The main window's routing state: the section the detail pane shows, the
// section the Settings row returns to, and the settings pane on show. The
// sidebar writes it, the content view follows it. Lives as long as the window.
class WorkspaceSelection final : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceSelection(QObject *parent = nullptr);

    SidebarItem section() const { return m_section; }
    SidebarItem sectionBeforeSettings() const { return m_sectionBeforeSettings; }
    SettingsSection settingsSection() const { return m_settingsSection; }

    // A plain row: the pane shows `item`. Leaves sectionBeforeSettings alone.
    void setSection(SidebarItem item);
    // The Settings row: back to the section used before the settings when they
    // are open, otherwise remember the current section and open them.
    void toggleSettings();
    // A settings sub-row: that pane, inside the settings.
    void chooseSettingsSection(SettingsSection section);

signals:
    void sectionChanged();
    void sectionBeforeSettingsChanged();
    void settingsSectionChanged();

private:
    void setSectionBeforeSettings(SidebarItem item);

    SidebarItem m_section = SidebarItem::chat;
    SidebarItem m_sectionBeforeSettings = SidebarItem::chat;
    SettingsSection m_settingsSection = SettingsSection::chat;
};
