#pragma once

#include "client/JSONValue.h"
#include "memory/AddMemorySheet.h"
#include "memory/MemoryEditorSeed.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class ActivityIndicator;
class AppButton;
class AppSettings;
class BackendManager;
class ChatModel;
class EmptyStateCard;
class EpisodeRow;
class EpisodesModel;
class ErrorBanner;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class WorkspaceHeader;

// The Memories screen: the memories of the active stack, filtered as the user
// types, each opening to its full text with edit and delete actions; the
// memory editor for a new memory or an existing one's exact graph. The list
// follows the stack, the backend run and the chat's memory revision.
class EpisodesView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Memories");
    static inline const QString subtitle = QStringLiteral("Saved notes, facts, and JSON memory for the active stack.");
    static inline const QString deleteTitle = QStringLiteral("Delete this memory?");
    static inline const QString deleteMessage =
        QStringLiteral("Removes the episode and any entities or facts that nothing else supports.");

    // The settings give the active stack, the backend manager the client of
    // the moment, the chat model the memory revision; none is owned, and any
    // may be absent (no stack, no client, revision 0).
    EpisodesView(AppSettings *settings, BackendManager *backend, ChatModel *chat, QWidget *parent = nullptr);
    ~EpisodesView() override;

    EpisodesModel *model() const { return m_model; }

    WorkspaceHeader *header() const { return m_header; }
    QLineEdit *filterField() const { return m_filter; }
    ActivityIndicator *progress() const { return m_progress; }
    AppButton *refreshButton() const { return m_refresh; }
    AppButton *addButton() const { return m_add; }
    ErrorBanner *errorBanner() const { return m_banner; }
    EmptyStateCard *emptyState() const { return m_empty; }     // "No memories yet"
    EmptyStateCard *noMatchState() const { return m_noMatch; } // "No matching memories"
    QLabel *rowCapNote() const { return m_capNote; }
    QScrollArea *list() const { return m_list; }
    // The rows on screen, in list order.
    QList<EpisodeRow *> rows() const { return m_rows; }
    // The open memory editor or delete confirmation, if any.
    AddMemorySheet *editorSheet() const { return m_sheet; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }

    // Opens the memory editor for a new memory.
    void showAddMemory();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshList();
    void refreshContent();
    void refreshError();
    void refreshNotes();
    void openEditor(const std::optional<MemoryEditorSeed> &seed);
    void confirmDelete();

    AppSettings *m_settings;
    EpisodesModel *m_model;
    WorkspaceHeader *m_header = nullptr;
    QLineEdit *m_filter = nullptr;
    ActivityIndicator *m_progress = nullptr;
    AppButton *m_refresh = nullptr;
    AppButton *m_add = nullptr;
    QWidget *m_bannerRow = nullptr;
    ErrorBanner *m_banner = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_listPage = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    EmptyStateCard *m_noMatch = nullptr;
    QLabel *m_capNote = nullptr; // "Showing the first …" under a long list
    EmptyStateCard *m_empty = nullptr;
    QList<EpisodeRow *> m_rows;
    QPointer<AddMemorySheet> m_sheet;
    QPointer<QMessageBox> m_confirmation;
};
