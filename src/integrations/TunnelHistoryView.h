#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class AppButton;
class BackendManager;
class PlainTextOutputView;
class QLabel;
class QListView;
class TunnelHistoryListModel;
class TunnelHistoryModel;
struct TunnelHistoryRecord;

// The inspector of one tunnel call: title, status, completion and duration
// lines, and the call's inputs and result as selectable, capped JSON.
class TunnelHistoryInspector final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 650;
    static constexpr int minimumHeight = 450;

    explicit TunnelHistoryInspector(QWidget *parent = nullptr);
    // Fills the sheet with a record (the last reply shown wins).
    void setRecord(const TunnelHistoryRecord &record);

    QLabel *titleLabel() const { return m_title; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *completedLabel() const { return m_completed; }
    QLabel *durationLabel() const { return m_duration; }
    PlainTextOutputView *textView() const { return m_text; }
    AppButton *closeButton() const { return m_close; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_completed = nullptr;
    QLabel *m_duration = nullptr;
    PlainTextOutputView *m_text = nullptr;
    AppButton *m_close = nullptr;
};

// The panel that lists the tool calls made through the MCP tunnel, fifty at a
// time, and opens one in the inspector. The run-log screen embeds it.
class TunnelHistoryView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 170;

    // The backend manager is not owned; without one the panel waits for a
    // client handed to its model.
    explicit TunnelHistoryView(BackendManager *backend, QWidget *parent = nullptr);
    ~TunnelHistoryView() override;

    TunnelHistoryModel *model() const { return m_model; }
    QLabel *countLabel() const { return m_count; }
    AppButton *refreshButton() const { return m_refresh; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *emptyLabel() const { return m_empty; }
    QListView *list() const { return m_list; }
    // "Load older tunnel actions", in the list after the rows while older records exist.
    AppButton *olderButton() const;
    TunnelHistoryInspector *inspector() const { return m_inspector; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshList();
    void refreshControls();
    void refreshInspector();

    TunnelHistoryModel *m_model = nullptr;
    TunnelHistoryListModel *m_rows = nullptr;
    QLabel *m_count = nullptr;
    AppButton *m_refresh = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_empty = nullptr;
    QListView *m_list = nullptr;
    QPointer<AppButton> m_older;
    QPointer<TunnelHistoryInspector> m_inspector;
};
