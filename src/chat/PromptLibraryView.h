#pragma once

#include "chat/PromptLibraryItem.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class ErrorBanner;
class PromptEditorSheet;
class PromptEmptyState;
class PromptLibraryStore;
class PromptList;
class PromptSearchField;
class PromptTextLabel;
class QLabel;
class QLineEdit;
class QMessageBox;
class QScrollArea;
class WorkspaceHeader;

// One prompt's card on the library screen: title, text (three lines unless
// expanded, with "Show full prompt" for a long text) and its actions.
class PromptCard : public QWidget
{
    Q_OBJECT

public:
    PromptCard(const PromptLibraryItem &item, bool expanded, QWidget *parent = nullptr);

    const PromptLibraryItem &item() const { return m_item; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    QLabel *titleLabel() const { return m_title; }
    PromptTextLabel *textLabel() const { return m_text; }
    AppButton *showMoreButton() const { return m_showMore; } // nullptr for a short text
    AppButton *useButton() const { return m_use; }
    AppButton *editButton() const { return m_edit; }
    AppButton *deleteButton() const { return m_delete; }

    // A text offers the whole-text toggle past this many characters, or with a line break.
    static constexpr int longTextLimit = 220;
    static constexpr int collapsedLines = 3;
    static bool isLongText(const QString &text);

signals:
    void toggleRequested();
    void useRequested();
    void editRequested();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PromptLibraryItem m_item;
    bool m_expanded;
    QLabel *m_title = nullptr;
    PromptTextLabel *m_text = nullptr;
    AppButton *m_showMore = nullptr;
    AppButton *m_use = nullptr;
    AppButton *m_edit = nullptr;
    AppButton *m_delete = nullptr;
};

// The Prompt Library screen: the saved prompts with a search field, an editor
// sheet to create and edit them, a confirmation before deleting, and "Use in
// Chat", which hands a prompt's text to the main window. Reloads the library
// each time it is shown; its own state (search, expanded cards) lives as long
// as the screen.
class PromptLibraryView : public QWidget
{
    Q_OBJECT

public:
    using UseInChat = std::function<void(const QString &text)>;

    // No store: the application's shared one.
    explicit PromptLibraryView(UseInChat onUseInChat, PromptLibraryStore *store = nullptr, QWidget *parent = nullptr);
    ~PromptLibraryView() override;

    // The cards on screen: the library filtered by the search text.
    QList<PromptLibraryItem> visiblePrompts() const;
    QString searchText() const;
    const QSet<QUuid> &expandedPromptIds() const { return m_expanded; }

    // Opens the editor sheet for a new prompt (no item) or for one prompt.
    void openEditor(const std::optional<PromptLibraryItem> &prompt);
    // Asks before deleting a prompt.
    void confirmDelete(const PromptLibraryItem &prompt);

    WorkspaceHeader *header() const { return m_header; }
    AppButton *newPromptButton() const { return m_newPrompt; }
    PromptSearchField *searchBox() const { return m_search; }
    QLineEdit *searchField() const;
    ErrorBanner *errorBanner() const { return m_banner; }
    QScrollArea *list() const;
    QList<PromptCard *> cards() const;
    PromptEmptyState *emptyState() const { return m_empty; }
    PromptEditorSheet *editor() const;
    QMessageBox *deleteConfirmation() const;

    static inline const QString title = QStringLiteral("Prompt Library");
    static inline const QString subtitle = QStringLiteral("Save prompts and insert them into chat when you need them.");

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void refreshError();
    void toggle(const QUuid &id);

    UseInChat m_onUseInChat;
    QPointer<PromptLibraryStore> m_store;
    QSet<QUuid> m_expanded;
    struct Built
    {
        QList<PromptLibraryItem> prompts; // the library the cards were made from
        QString search;
    };
    std::optional<Built> m_built;
    std::optional<PromptLibraryItem> m_editingPrompt;
    std::optional<PromptLibraryItem> m_promptToDelete;

    WorkspaceHeader *m_header = nullptr;
    AppButton *m_newPrompt = nullptr;
    QWidget *m_bannerRow = nullptr;
    ErrorBanner *m_banner = nullptr;
    QWidget *m_searchRow = nullptr;
    PromptSearchField *m_search = nullptr;
    PromptList *m_list = nullptr;
    PromptEmptyState *m_empty = nullptr;
    QPointer<PromptEditorSheet> m_editor;
    QPointer<QMessageBox> m_confirmation;
};
