#pragma once

#include "automation/CronJobEditorView.h"
#include "automation/CronJobsModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppButton;
class EmptyStateCard;
class ErrorBanner;
class QLabel;
class QMenu;
class QStackedWidget;
class QTableWidget;
class WorkspaceHeader;

// The Cron Jobs screen: the active stack's jobs in a table kept fresh by
// polling, "New Cron Job" and refresh in the header, and the job editor on a
// double click or from the row menu. Polls while shown.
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
    QWidget *currentContent() const;

    // The row menu for the row at `row` (nullptr when it offers nothing).
    QMenu *contextMenuFor(int row);
    CronJobEditorView *editor() const { return m_editor; }
    // Opens a new editor for a job, or for a new one.
    void openEditor(const std::optional<JSONValue> &job);

    static inline const QString subtitle =
        QStringLiteral("Schedule executable Scripts and Plays. Jobs run only while the local backend is running.");

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildTable();
    void fillTable();
    void refreshState();
    void rowActivated(int row);
    void placeFootnote();

    CronJobsModel *m_model = nullptr;
    WorkspaceHeader *m_header = nullptr;
    AppButton *m_refresh = nullptr;
    AppButton *m_newJob = nullptr;
    QWidget *m_bannerArea = nullptr;
    ErrorBanner *m_banner = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_tableArea = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_footnote = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QWidget *m_history = nullptr;
    QLabel *m_historyWaiting = nullptr;
    QPointer<CronJobEditorView> m_editor;
    bool m_filling = false;
};
