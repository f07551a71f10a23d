#pragma once

#include "client/APIClient.h"

#include <QWidget>

#include <optional>

class ErrorBanner;
class QLabel;
class QScrollArea;
class QTableWidget;
class SegmentedControl;
class StackSavedResultsModel;

// The saved-results panel of one stack: a Summary / Clusters switch, the
// table of the chosen list and the full text of the selected row. It loads
// once, when it is made, with the client it is given; the Stacks screen
// replaces it with a fresh panel to show fresh results. It never writes.
class StackSavedResultsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int tableHeight = 220;
    static constexpr int detailMaxHeight = 180;
    static inline const QString loadingText = QStringLiteral("Loading saved results\u2026");
    static inline const QString hintText = QStringLiteral("Select a row to read its full summary.");

    StackSavedResultsView(const QString &stack, int initialTab, const std::optional<APIClient> &client,
                          QWidget *parent = nullptr);
    ~StackSavedResultsView() override;

    StackSavedResultsModel *model() const { return m_model; }

    SegmentedControl *tabPicker() const { return m_tabs; }
    ErrorBanner *errorBanner() const { return m_banner; }
    QWidget *loadingIndicator() const { return m_loading; }
    QLabel *emptyLabel() const { return m_empty; }
    QLabel *hintLabel() const { return m_hint; }
    QTableWidget *table() const { return m_table; }
    QScrollArea *detailArea() const { return m_detail; }
    QLabel *detailSummary() const { return m_detailSummary; }
    QLabel *detailLine() const { return m_detailLine; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitColumns();
    void refresh();
    void refreshTable();
    void refreshDetail();

    StackSavedResultsModel *m_model;
    SegmentedControl *m_tabs = nullptr;
    ErrorBanner *m_banner = nullptr;
    QWidget *m_loading = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_hint = nullptr;
    QTableWidget *m_table = nullptr;
    QScrollArea *m_detail = nullptr;
    QLabel *m_detailSummary = nullptr;
    QLabel *m_detailLine = nullptr;
    bool m_filling = false; // the table is being refilled: its selection signals are not the user's
};
