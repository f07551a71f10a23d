/*
 * Each setter stores its value and signals only when that value differs, so listeners get no
 * repeats, and the settings actions go through setSection().
 */
#include "app/WorkspaceSelection.h"

WorkspaceSelection::WorkspaceSelection(QObject *parent) : QObject(parent) {}

void WorkspaceSelection::setSection(SidebarItem item)
{
    if (m_section == item)
        return;
    m_section = item;
    emit sectionChanged();
}

void WorkspaceSelection::setSectionBeforeSettings(SidebarItem item)
{
    if (m_sectionBeforeSettings == item)
        return;
    m_sectionBeforeSettings = item;
    emit sectionBeforeSettingsChanged();
}

void WorkspaceSelection::toggleSettings()
{
    if (m_section == SidebarItem::settings) {
        setSection(m_sectionBeforeSettings);
        return;
    }
    // Runs first, while m_section still names the section to come back to.
    setSectionBeforeSettings(m_section);
    setSection(SidebarItem::settings);
}

void WorkspaceSelection::chooseSettingsSection(SettingsSection section)
{
    // The pane is stored first, so a sectionChanged listener already reads the new one.
    if (m_settingsSection != section) {
        m_settingsSection = section;
        emit settingsSectionChanged();
    }
    setSection(SidebarItem::settings);
}
