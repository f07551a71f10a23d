#pragma once

#include "memory/FlowRecords.h"
#include "memory/FlowVersionsView.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class AppButton;
class ErrorBanner;
class FlowEditorModel;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The sheet that creates a Flow or saves a new version of one. `onDone` runs
// after each successful save, before the sheet closes. While a save runs,
// neither button works and the sheet does not close.
class FlowEditorView final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 720;

    FlowEditorView(FlowsContext context, std::optional<JSONValue> flow, std::function<void()> onDone,
                   QWidget *parent = nullptr);

    FlowEditorModel *model() const { return m_model; }

    QLabel *titleLabel() const { return m_title; }
    QLabel *versionLabel() const { return m_version; }
    AppButton *historyButton() const { return m_history; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *purposeField() const { return m_purpose; }
    QPlainTextEdit *procedureEditor() const { return m_procedure; }
    QPlainTextEdit *noteEditor() const { return m_note; }
    ErrorBanner *errorBanner() const { return m_banner; }
    AppButton *cancelButton() const { return m_cancel; }
    AppButton *saveButton() const { return m_save; }
    // The history sheet while it is open.
    FlowVersionsView *historyView() const { return m_historyView; }

    // Opens the history sheet of the edited Flow.
    void showHistory();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showFlow();
    void showTexts();
    void refreshState();

    FlowsContext m_context;
    std::function<void()> m_onDone;
    FlowEditorModel *m_model = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_version = nullptr;
    AppButton *m_history = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_purpose = nullptr;
    QPlainTextEdit *m_procedure = nullptr;
    QPlainTextEdit *m_note = nullptr;
    ErrorBanner *m_banner = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_save = nullptr;
    QPointer<FlowVersionsView> m_historyView;
};
