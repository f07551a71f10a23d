/*
 * Setters store the new value before signalling, so listeners read current state; a prompt or
 * focus request also stays stored until a take method hands it out and clears it, which serves
 * screens built later.
 */
#include "app/ContentSelection.h"
#include "client/ObservableProperty.h"

ContentSelection::ContentSelection(QObject *parent) : QObject(parent) {}

void ContentSelection::setSection(SidebarItem section)
{
    if (m_section == section)
        return;
    m_section = section;
    emit sectionChanged(section);
}

void ContentSelection::setPendingPrompt(const std::optional<QString> &prompt)
{
    assignProperty(this, m_pendingPrompt, prompt, &ContentSelection::pendingPromptChanged);
}

void ContentSelection::select(SidebarItem item)
{
    setSection(item);
}

void ContentSelection::toggleSettings()
{
    if (m_section == SidebarItem::settings) {
        setSection(m_sectionBeforeSettings);
        return;
    }
    // Saved before setSection overwrites m_section: from logs, one toggle opens settings and the
    // next returns to logs.
    m_sectionBeforeSettings = m_section;
    setSection(SidebarItem::settings);
}

void ContentSelection::selectSettingsSection(SettingsSection section)
{
    // The pane is chosen before the section switches, so a settings screen built during that
    // switch starts on it.
    if (m_settingsSection != section) {
        m_settingsSection = section;
        emit settingsSectionChanged(section);
    }
    setSection(SidebarItem::settings);
}

void ContentSelection::useInChat(const QString &prompt)
{
    setPendingPrompt(prompt);
    setSection(SidebarItem::chat);
    requestFocus(SidebarItem::chat);
}

std::optional<QString> ContentSelection::takePendingPrompt()
{
    const auto prompt = m_pendingPrompt;
    setPendingPrompt(std::nullopt);
    return prompt;
}

void ContentSelection::setSelectedLogId(const std::optional<QString> &id)
{
    assignProperty(this, m_selectedLogId, id, &ContentSelection::selectedLogIdChanged);
}

void ContentSelection::requestFocus(SidebarItem section)
{
    // Replaces any request not yet taken.
    m_focusRequest = section;
    emit focusRequested(section);
}

bool ContentSelection::takeFocusRequest(SidebarItem section)
{
    // An empty request equals no section, and one for another section stays waiting.
    if (m_focusRequest != section)
        return false;
    m_focusRequest.reset();
    return true;
}
