#pragma once

#include "automation/ScriptEditorState.h"
#include "automation/ScriptSheets.h"

#include <QDialog>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <optional>

class AppButton;
class ErrorBanner;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class ScriptsModel;

// The sheet that creates a Script or changes one. A new dialog for every
// opening: it starts from the record it was opened on (or from the defaults),
// saves through "create_script" or, for a Script opened by "Edit Script",
// "update_script" with the id it was read with, then has the list reloaded
// and closes. A failed save keeps everything typed and shows the failure.
class ScriptEditorView : public QDialog
{
    Q_OBJECT

public:
    // The model provides the client, the stack and the reload after a save;
    // it is not owned.
    ScriptEditorView(const ScriptEditor &editor, ScriptsModel *model, QWidget *parent = nullptr);

    const ScriptEditor &item() const { return m_item; }
    // The fields as they stand.
    ScriptEditorState state() const;
    bool working() const { return m_working; }
    const std::optional<QString> &message() const { return m_message; }
    bool canSave() const;

    QCoro::Task<> save();

    QLabel *heading() const { return m_heading; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *descriptionField() const { return m_description; }
    QPlainTextEdit *codeField() const { return m_code; }
    QLineEdit *runCommandField() const { return m_runCommand; }
    QSpinBox *timeoutField() const { return m_timeout; }
    ErrorBanner *banner() const { return m_banner; }
    AppButton *saveButton() const { return m_save; }
    AppButton *cancelButton() const { return m_cancel; }

    static inline const QString helpText = QStringLiteral(
        "Use {script_path} for the temporary code file and {arg1}, {arg2}, etc. for runtime inputs. Example: "
        "python3 {script_path} {arg1} {arg2}. If no {argN} placeholders are used, inputs are appended after the "
        "script path.");
    static inline const QString warningText =
        QStringLiteral("Scripts execute locally with your user permissions. Only save code you trust.");

public slots:
    // Closing is refused while a save is under way.
    void reject() override;


private:
    void refresh();
    void setWorking(bool working);
    void setMessage(const std::optional<QString> &message);

    ScriptEditor m_item;
    QPointer<ScriptsModel> m_model;
    bool m_working = false;
    std::optional<QString> m_message;

    QLabel *m_heading = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_description = nullptr;
    QPlainTextEdit *m_code = nullptr;
    QLineEdit *m_runCommand = nullptr;
    QSpinBox *m_timeout = nullptr;
    ErrorBanner *m_banner = nullptr;
    AppButton *m_save = nullptr;
    AppButton *m_cancel = nullptr;
};
