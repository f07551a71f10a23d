#pragma once

#include "automation/CronRunResultView.h"
#include "automation/CronRunsModel.h"

#include <QDialog>
#include <QPointer>

class AppButton;
class QAbstractButton;
class EmptyStateCard;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The sheet with the runs of one job, newest as the backend orders them. It
// loads once when it opens and again only from its refresh button (never
// disabled). Choosing a run opens its result sheet without a request.
// Escape or the window frame closes it.
class CronRunHistoryView final : public QDialog
{
    Q_OBJECT

public:
    CronRunHistoryView(const APIClient &client, const QString &group, const CronHistoryRequest &request,
                       QWidget *parent = nullptr);

    CronRunsModel *model() const { return m_model; }
    const CronHistoryRequest &request() const { return m_request; }
    AppButton *refreshButton() const { return m_refresh; }
    QWidget *loadingRow() const { return m_loadingRow; }
    QLabel *errorLabel() const { return m_error; }
    QScrollArea *list() const { return m_list; }
    EmptyStateCard *emptyState() const { return m_empty; }
    // The row buttons, in list order.
    QList<QAbstractButton *> rowButtons() const { return m_rows; }
    CronRunResultView *resultSheet() const { return m_result; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillRows();
    void refreshState();
    void showSelectedRun();

    CronHistoryRequest m_request;
    CronRunsModel *m_model = nullptr;
    AppButton *m_refresh = nullptr;
    QWidget *m_loadingRow = nullptr;
    QLabel *m_error = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_column = nullptr;
    EmptyStateCard *m_empty = nullptr;
    QList<QAbstractButton *> m_rows;
    QPointer<CronRunResultView> m_result;
};
