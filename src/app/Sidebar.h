#pragma once

#include "app/SidebarItem.h"
#include "client/APIClient.h"
#include "settings/SettingsSection.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppSettings;
class BackendManager;
class ChatModel;
class ChatSidebarRow;
class ContentSelection;
class QLabel;
class QScrollArea;
class QShortcut;
class QVBoxLayout;
class SidebarRowButton;
class StackPicker;
class StackPickerModel;

// The main window's navigation column: the product mark; New chat, Search,
// Settings (with its sub-navigation while the settings are open), Dashboard,
// Channels and Stacks; the "Workspace" group; the "Chats" group with the chat
// list; and, pinned below, the stack picker and the backend status.
//
// It keeps no state of its own beyond the chat rows' hover and pending-delete
// flags: the selection lives in ContentSelection, the chats in ChatModel, the
// active stack in AppSettings. The column's width and surface are the main
// window's (it places this widget on a SidebarSurface).
class Sidebar final : public QWidget
{
    Q_OBJECT

public:
    // None of the objects is owned; all must outlive the sidebar.
    Sidebar(ChatModel *chat, ContentSelection *selection, AppSettings *settings, QWidget *parent = nullptr);
    ~Sidebar() override;

    // The backend of the moment: whether it runs (the status line) and its
    // client (absent while it does not run), used by every action and the picker.
    void setBackendRunning(bool running);
    bool backendRunning() const { return m_backendRunning; }
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    // Follows a backend manager's state and client from now on.
    void bindBackend(BackendManager *backend);

    // The parts, for the main window and for tests.
    SidebarRowButton *newChatRow() const { return m_newChat; }
    SidebarRowButton *sectionRow(SidebarItem item) const { return m_sectionRows.value(item); }
    SidebarRowButton *settingsSubRow(SettingsSection section) const { return m_settingsRows.value(section); }
    QWidget *settingsSubnav() const { return m_settingsSubnav; }
    QList<ChatSidebarRow *> chatRows() const { return m_chatRowOrder; }
    ChatSidebarRow *chatRow(const QString &id) const { return m_chatRows.value(id); }
    QLabel *emptyChatsLabel() const { return m_emptyChats; }
    StackPicker *stackPicker() const { return m_stackPicker; }
    StackPickerModel *stackPickerModel() const { return m_stackModel; }
    QLabel *backendStatusLabel() const { return m_statusLabel; }
    QWidget *backendStatusDot() const { return m_statusDot; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // What the rows do.
    void startNewChat();
    void selectChat(const QString &id);
    void deleteChat(const QString &id);

private:
    QWidget *buildTopGroup();
    QWidget *buildSettingsSubnav();
    QWidget *buildWorkspaceSection();
    QWidget *buildChatsSection();
    QWidget *buildFooter();
    static QWidget *sidebarSection(const QString &title, QWidget *rows);

    void refreshSelection();
    void refreshBusy();
    void refreshLogsBadge();
    void refreshStatus();
    void rebuildChatRows();

    QPointer<ChatModel> m_chat;
    QPointer<ContentSelection> m_selection;
    QPointer<AppSettings> m_settings;
    std::optional<APIClient> m_client;
    bool m_backendRunning = false;
    QPointer<BackendManager> m_backend;

    QScrollArea *m_scroll = nullptr;
    SidebarRowButton *m_newChat = nullptr;
    QMap<SidebarItem, SidebarRowButton *> m_sectionRows; // top rows and Workspace rows
    QMap<SettingsSection, SidebarRowButton *> m_settingsRows;
    QWidget *m_settingsSubnav = nullptr;
    QWidget *m_chatList = nullptr;
    QVBoxLayout *m_chatListLayout = nullptr;
    QLabel *m_emptyChats = nullptr;
    QHash<QString, ChatSidebarRow *> m_chatRows;
    QList<ChatSidebarRow *> m_chatRowOrder;
    StackPickerModel *m_stackModel = nullptr;
    StackPicker *m_stackPicker = nullptr;
    QWidget *m_statusDot = nullptr;
    QLabel *m_statusLabel = nullptr;
    QShortcut *m_newChatShortcut = nullptr;
    QShortcut *m_searchShortcut = nullptr;
};
