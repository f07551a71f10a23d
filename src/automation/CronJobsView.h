#pragma once

#include "automation/CronJobEditorView.h"
#include "automation/CronJobsModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppButton;
class CronRunHistoryView;
class CronRunResultView;
class CronStackHistoryView;
class QAbstractButton;
class QMessageBox;
class BannerStrip;
class EmptyStateCard;
class ErrorBanner;
class QLabel;
class QMenu;
class QStackedWidget;
class QTableWidget;
class WorkspaceHeader;

// The Cron Jobs screen: the active stack's jobs in a table kept fresh by
// polling, "New Cron Job" and refresh in the header, the job editor on a
// double click or from the row menu, the row actions (Run Now, Stop, enable
// or disable, run history, delete after a confirmation) and the stack's Cron
// History pane under the table. Polls while shown.
class CronJobsView final : public QWidget
{
    Q_OBJECT

public:
    explicit CronJobsView(CronContext context, QWidget *parent = nullptr);

    CronJobsModel *model() const { return m_model; }
    WorkspaceHeader *header() const { return m_header; }
    AppButton *refreshButton() const { return m_refresh; }
    AppButton *newJobButton() const { return m_newJob; }
    ErrorBanner *errorBanner() const { return m_banner; }
    QTableWidget *table() const { return m_table; }
    QLabel *footnote() const { return m_footnote; }
    QWidget *loadingView() const { return m_loadingView; }
    EmptyStateCard *emptyState() const { return m_empty; }
    QWidget *historyArea() const { return m_history; }
    // The pane, once a client is there (nullptr before).
    CronStackHistoryView *stackHistory() const { return m_stackHistory; }
    // The Enabled switch of row `row` (nullptr for a row that offers none).
    QAbstractButton *enabledSwitch(int row) const;
    CronRunResultView *runSheetView() const;
    CronRunHistoryView *historySheet() const;
    QMessageBox *deleteConfirmation() const;
    QWidget *currentContent() const;

    // The row menu for the row at `row` (nullptr when it offers nothing); the
    // caller owns it (it deletes itself once shown and closed).
    QMenu *contextMenuFor(int row);
    CronJobEditorView *editor() const { return m_editor; }
    // Opens a new editor for a job, or for a new one.
    void openEditor(const std::optional<JSONValue> &job);

    // What a cell of the jobs table says to assistive technology (its
    // drawn lines, joined), and the name of a row's Enabled switch.
    static QString cellText(const CronJobRow &job, int column);
    static QString switchName(const CronJobRow &job);

    static inline const QString subtitle =
        QStringLiteral("Schedule executable Scripts and Plays. Jobs run only while the local backend is running.");

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void fillTable();
    void fillRow(int row, const CronJobRow &job);
    void fitColumns();
    void refreshState();
    void rowActivated(int row);
    void placeFootnote();
    void refreshActions();
    void refreshHistoryPane();
    void showRunSheet();
    void showHistoryRequest();
    void showDeleteConfirmation();

    CronJobsModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    AppButton *m_refresh = nullptr;
    AppButton *m_newJob = nullptr;
    BannerStrip *m_bannerArea = nullptr;
    ErrorBanner *m_banner = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_tableArea = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_footnote = nullptr;
    QLabel *m_capNote = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QWidget *m_history = nullptr;
    QWidget *m_waiting = nullptr;
    QLabel *m_historyWaiting = nullptr;
    CronStackHistoryView *m_stackHistory = nullptr;
    // What the pane was built for: the backend's address and token, and the stack.
    QString m_stackHistoryKey;
    // What each table row shows: its key (the job's id), the record it was
    // built from (nullopt until built) and its Enabled switch.
    struct TableRow
    {
        QString key;
        std::optional<JSONValue> value;
        QAbstractButton *toggle = nullptr;
    };
    QList<TableRow> m_rows;
    QPointer<CronRunResultView> m_runSheet;
    QPointer<CronRunHistoryView> m_historySheet;
    QPointer<QMessageBox> m_confirmation;
    QPointer<CronJobEditorView> m_editor;
    bool m_filling = false;
};
