#pragma once

#include "memory/FlowEditorView.h"
#include "memory/FlowRecords.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppButton;
class BannerStrip;
class ChatModel;
class EmptyStateCard;
class ErrorBanner;
class FlowsModel;
class FlowsTableModel;
class QCheckBox;
class QLabel;
class QMenu;
class QStackedWidget;
class QTableView;
class QTimer;
class WorkspaceHeader;

// The Flows screen: the active stack's Flows in a table, with "Show disabled",
// "New Flow" and refresh in the header, a context menu per row (edit, enable
// or disable, delete) and the Flow editor on a double click. It loads when it
// comes into view, when "Show disabled" changes and when the chat reports a
// Flow update (the chat model's flowRevision moving to 1 or more).
class FlowsView final : public QWidget
{
    Q_OBJECT

public:
    // `chat` may be absent (no Flow updates are then followed).
    FlowsView(FlowsContext context, ChatModel *chat, QWidget *parent = nullptr);

    FlowsModel *model() const { return m_model; }

    WorkspaceHeader *header() const { return m_header; }
    QCheckBox *showDisabledBox() const { return m_showDisabled; }
    AppButton *newFlowButton() const { return m_newFlow; }
    AppButton *refreshButton() const { return m_refresh; }
    ErrorBanner *errorBanner() const { return m_banner; }
    QTableView *table() const { return m_table; }
    FlowsTableModel *tableModel() const { return m_tableModel; }
    QWidget *loadingView() const { return m_loadingView; }
    EmptyStateCard *emptyState() const { return m_empty; }
    QLabel *rowCapNote() const { return m_capNote; }
    // The page the content area shows (loading, table or empty state).
    QWidget *currentContent() const;

    // The context menu of a table row (nullptr for no row); the caller shows it.
    QMenu *contextMenuFor(int row);
    // The editor sheet and the delete confirmation while they are open.
    FlowEditorView *editor() const { return m_editor; }
    QMessageBox *deleteConfirmation() const { return m_deleteConfirmation; }

    // Opens the editor for a Flow, or for a new one.
    void openEditor(const std::optional<JSONValue> &flow);
    void confirmDelete(const FlowRow &row);

    static inline const QString subtitle =
        QStringLiteral("Reusable procedures can be created and refined while chat is running, or managed manually.");
    static inline const QString emptyTitle = QStringLiteral("No Flows yet");
    static inline const QString emptyMessage = QStringLiteral(
        "The Flow Model can create/refine reusable procedural knowledge while a chat turn is still running.");

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void refreshState();
    void showSelection();
    void fitColumns();
    void rowActivated(int row);

    FlowsModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    QCheckBox *m_showDisabled = nullptr;
    AppButton *m_newFlow = nullptr;
    AppButton *m_refresh = nullptr;
    BannerStrip *m_bannerArea = nullptr;
    ErrorBanner *m_banner = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingView = nullptr;
    QTableView *m_table = nullptr;
    FlowsTableModel *m_tableModel = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QLabel *m_capNote = nullptr; // "Showing the first …" when the backend sent more than asked
    QPointer<FlowEditorView> m_editor;
    QPointer<QMessageBox> m_deleteConfirmation;
    QTimer *m_fitTimer = nullptr;
    bool m_columnsResizedByUser = false;
    bool m_fittingColumns = false;
};
