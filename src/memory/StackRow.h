#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ActivityIndicator;
class AppButton;
class QLabel;
class QToolButton;
class StackSavedResultsView;
class StacksModel;

// One stack of the Stacks screen: its name with the chevron that opens its
// saved results, "Switch", the action bar, the status line and, while open,
// the saved-results panel, replaced by a fresh one whenever its identity
// changes. Everything it shows is read from the model in refresh().
class StackRow : public QWidget
{
    Q_OBJECT

public:
    StackRow(const QString &name, StacksModel *model, QWidget *parent = nullptr);

    QString name() const { return m_name; }
    void refresh();

    QToolButton *headerButton() const { return m_header; }
    AppButton *switchButton() const { return m_switch; }
    QWidget *actionBar() const { return m_actions; }
    AppButton *summarizeButton() const { return m_summarize; }
    AppButton *clustersButton() const { return m_clusters; }
    AppButton *clearButton() const { return m_clear; }
    AppButton *deleteButton() const { return m_delete; }
    QWidget *progressLine() const { return m_progressLine; }
    QLabel *progressLabel() const { return m_progressLabel; }
    QLabel *statusLabel() const { return m_status; }
    StackSavedResultsView *panel() const { return m_panel; }
    QString panelIdentity() const { return m_panelIdentity; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QPointer<StacksModel> m_model;
    QToolButton *m_header = nullptr;
    AppButton *m_switch = nullptr;
    QWidget *m_actions = nullptr;
    AppButton *m_summarize = nullptr;
    AppButton *m_clusters = nullptr;
    AppButton *m_clear = nullptr;
    AppButton *m_delete = nullptr;
    QWidget *m_progressLine = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_status = nullptr;
    StackSavedResultsView *m_panel = nullptr;
    QString m_panelIdentity;
};
