#pragma once

#include "client/JSONValue.h"

#include <QDialog>
#include <QList>

class AppButton;
class ErrorBanner;
class FlowClampedLabel;
class FlowVersionsModel;
class QLabel;
class QVBoxLayout;

// The sheet that lists one Flow's kept versions and restores one of them.
// It loads once when it opens; "Done" closes it at any time.
class FlowVersionsView final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 700;
    static constexpr int sheetHeight = 480;

    // What one version's row shows.
    struct Row
    {
        QWidget *widget = nullptr;
        QLabel *version = nullptr;
        QLabel *currentTag = nullptr; // only on the current version
        QLabel *name = nullptr;
        FlowClampedLabel *procedure = nullptr;
        AppButton *restore = nullptr; // absent on the current version
    };

    // Shows `model` (which it does not own) and starts its load.
    explicit FlowVersionsView(FlowVersionsModel *model, QWidget *parent = nullptr);

    FlowVersionsModel *model() const { return m_model; }
    const QList<Row> &rows() const { return m_rows; }
    AppButton *doneButton() const { return m_done; }
    ErrorBanner *errorBanner() const { return m_banner; }

private:
    void showVersions();
    void refreshState();
    Row makeRow(const JSONValue &version);

    FlowVersionsModel *m_model;
    AppButton *m_done = nullptr;
    ErrorBanner *m_banner = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<Row> m_rows;
};
