#pragma once

#include "chat/PromptLibraryItem.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The sheet that creates a prompt or edits one: a title field and a prompt
// editor. "Save" (Return) hands the trimmed prompt, with its id kept, to the
// save action and closes; "Cancel" (Escape) closes without a change.
class PromptEditorSheet : public QDialog
{
    Q_OBJECT

public:
    using SaveAction = std::function<void(const PromptLibraryItem &)>;

    // No prompt: a new one.
    PromptEditorSheet(const std::optional<PromptLibraryItem> &prompt, SaveAction onSave, QWidget *parent = nullptr);

    // Both fields hold more than white space.
    bool canSave() const;

    const std::optional<PromptLibraryItem> &prompt() const { return m_prompt; }
    QLabel *heading() const { return m_heading; }
    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *textField() const { return m_text; }
    AppButton *saveButton() const { return m_save; }
    AppButton *cancelButton() const { return m_cancel; }
    // The Prompt field's text, line breaks as "\n".
    QString promptText() const;

    static constexpr int sheetMinimumWidth = 480;
    static constexpr int sheetMinimumHeight = 380;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void save();
    void refreshSaveButton();

    std::optional<PromptLibraryItem> m_prompt;
    SaveAction m_onSave;
    QLabel *m_heading = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_text = nullptr;
    AppButton *m_save = nullptr;
    AppButton *m_cancel = nullptr;
};
