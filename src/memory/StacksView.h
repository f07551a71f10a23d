#pragma once

#include "memory/InfoSheetDialog.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class AppButton;
class AppSettings;
class BackendManager;
class ErrorBanner;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class StackRow;
class StacksModel;
class WorkspaceHeader;

// The Stacks screen: the backend's stacks, a field to create and switch to a
// new one, and per stack "Switch", the stack-wide actions (summarise, build
// clusters, clear, delete) with their outcome and the saved summaries and
// clusters. The stack list is read when the screen is first shown and again
// after Refresh and every successful switch, action or delete.
class StacksView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("Stacks");
    static inline const QString subtitle =
        QStringLiteral("Choose the stack for Spaces, Blocks, Knowledge, Flows and automation.");

    // Neither is owned; either may be absent (no stack, no client).
    StacksView(AppSettings *settings, BackendManager *backend, QWidget *parent = nullptr);
    ~StacksView() override;

    StacksModel *model() const { return m_model; }

    WorkspaceHeader *header() const { return m_header; }
    AppButton *refreshButton() const { return m_refresh; }
    QLineEdit *nameField() const { return m_field; }
    AppButton *createButton() const { return m_create; }
    ErrorBanner *errorBanner() const { return m_banner; }
    QLabel *noClientLabel() const { return m_noClient; }
    QLabel *rowCapNote() const { return m_capNote; }
    QScrollArea *list() const { return m_list; }
    // The rows on screen, in list order.
    QList<StackRow *> rows() const { return m_rows; }
    StackRow *row(const QString &name) const; // the first row of that name
    InfoSheetDialog *resultSheet() const { return m_sheet; }
    QMessageBox *confirmation() const { return m_confirmation; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshControls();
    void refreshRows();
    void refreshRowStates();
    void refreshSheet();
    void confirmClear();
    void confirmDelete();

    StacksModel *m_model;
    bool m_listed = false;
    WorkspaceHeader *m_header = nullptr;
    AppButton *m_refresh = nullptr;
    QLineEdit *m_field = nullptr;
    AppButton *m_create = nullptr;
    ErrorBanner *m_banner = nullptr;
    QLabel *m_noClient = nullptr;
    QLabel *m_capNote = nullptr; // "Showing the first …" under a long list
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<StackRow *> m_rows;
    QPointer<InfoSheetDialog> m_sheet;
    QPointer<QMessageBox> m_confirmation;
};
