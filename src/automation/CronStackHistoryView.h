#pragma once

#include "automation/CronRunResultView.h"
#include "automation/CronRunsModel.h"

#include <QPointer>
#include <QWidget>

class AppButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The Cron History pane under the jobs table: the runs of every job of the
// stack, deleted jobs' runs included. Built with a client and a stack (a new
// stack or backend gets a new pane); loads when first shown and again when
// the screen's history revision changes. A row's "View logs and output"
// fetches that run and opens its result sheet.
class CronStackHistoryView final : public QWidget
{
    Q_OBJECT

public:
    CronStackHistoryView(const APIClient &client, const QString &group, int revision, QWidget *parent = nullptr);

    CronRunsModel *model() const { return m_model; }
    void setRevision(int revision) { m_model->setRevision(revision); }
    AppButton *refreshButton() const { return m_refresh; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *placeholder() const { return m_placeholder; }
    QScrollArea *list() const { return m_list; }
    // Per row, in list order: its name label and its "View logs and output" button.
    QList<QLabel *> rowNames() const { return m_names; }
    QList<AppButton *> openButtons() const { return m_opens; }
    CronRunResultView *resultSheet() const { return m_result; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillRows();
    void refreshState();
    void showSelectedRun();

    CronRunsModel *m_model = nullptr;
    AppButton *m_refresh = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_placeholder = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QWidget *> m_rows;
    QList<QLabel *> m_names;
    QList<AppButton *> m_opens;
    QPointer<CronRunResultView> m_result;
};
