#pragma once

#include "app/SidebarItem.h"
#include "settings/SettingsSection.h"

#include <QObject>
#include <QString>

#include <optional>

// The main window's selection state: the section on screen, where the Settings
// row returns to, the settings pane shown, the selected run log and a prompt
// waiting for the chat composer. Lives as long as the window's content, so all
// of it survives leaving and re-entering a screen.
class ContentSelection : public QObject
{
    Q_OBJECT

public:
    explicit ContentSelection(QObject *parent = nullptr);

    SidebarItem section() const { return m_section; }
    SidebarItem sectionBeforeSettings() const { return m_sectionBeforeSettings; }
    SettingsSection settingsSection() const { return m_settingsSection; }
    std::optional<QString> selectedLogId() const { return m_selectedLogId; }
    std::optional<QString> pendingPrompt() const { return m_pendingPrompt; }

    // A "Workspace" row or one of the top rows Search, Dashboard, Channels, Stacks.
    void select(SidebarItem item);
    // The Settings row: opens the settings, or returns to the section used before them.
    void toggleSettings();
    // A row of the settings sub-navigation.
    void selectSettingsSection(SettingsSection section);
    // "Use in Chat" in the prompt library: the text waits for the composer,
    // which takes the keyboard.
    void useInChat(const QString &prompt);
    // The chat screen takes a waiting prompt; nothing when none waits.
    std::optional<QString> takePendingPrompt();
    void setSelectedLogId(const std::optional<QString> &id);
    // The keyboard focus to the screen's own field (the chat's composer, the
    // search field): after New chat, Ctrl+N, the Chat row, a chat's row,
    // "Use in Chat", the Search row and Ctrl+K, and when the workspace opens on the chat.
    void requestFocus(SidebarItem section);
    // A screen made after the request takes it once it exists; true once per request.
    bool takeFocusRequest(SidebarItem section);

signals:
    void sectionChanged(SidebarItem section);
    void settingsSectionChanged(SettingsSection section);
    void selectedLogIdChanged();
    void pendingPromptChanged();
    void focusRequested(SidebarItem section);

private:
    void setSection(SidebarItem section);
    void setPendingPrompt(const std::optional<QString> &prompt);

    SidebarItem m_section = SidebarItem::chat;
    SidebarItem m_sectionBeforeSettings = SidebarItem::chat;
    SettingsSection m_settingsSection = SettingsSection::chat;
    std::optional<QString> m_selectedLogId;
    std::optional<QString> m_pendingPrompt;
    std::optional<SidebarItem> m_focusRequest;
};
