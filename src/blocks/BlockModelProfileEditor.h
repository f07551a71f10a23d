#pragma once

#include "blocks/BlockModelProfileDraft.h"
#include "client/APIClient.h"

#include <QDialog>

#include <functional>
#include <optional>

class AppButton;
class BlockModelProfileEditorModel;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class ToggleSwitch;

// The sheet that creates or edits a Block model profile. `onSaved` runs after
// each successful save, before the sheet closes. While a save runs neither
// button works and the sheet does not close.
class BlockModelProfileEditor final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int sheetWidth = 620;
    static constexpr int sheetHeight = 580;

    BlockModelProfileEditor(const BlockModelProfileDraft &draft, const std::optional<APIClient> &client,
                            std::function<void()> onSaved, QWidget *parent = nullptr);

    BlockModelProfileEditorModel *model() const { return m_model; }
    // The backend client of the moment (absent while the backend is not running).
    void setClient(const std::optional<APIClient> &client);

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *nameField() const { return m_name; }
    QComboBox *providerPicker() const { return m_provider; }
    QLineEdit *modelField() const { return m_modelID; }
    QLineEdit *baseURLField() const { return m_baseURL; }
    QLineEdit *apiKeyField() const { return m_apiKey; }
    QLabel *apiKeyLabel() const { return m_apiKeyLabel; }
    ToggleSwitch *clearAPIKeyToggle() const { return m_clearKey; }
    QLineEdit *timeoutField() const { return m_timeout; }
    QLineEdit *maxTokensField() const { return m_maxTokens; }
    QLineEdit *contextTokensField() const { return m_contextTokens; }
    QLineEdit *temperatureField() const { return m_temperature; }
    ToggleSwitch *thinkingToggle() const { return m_thinking; }
    QLabel *messageLabel() const { return m_message; }
    AppButton *cancelButton() const { return m_cancel; }
    AppButton *saveButton() const { return m_save; }
    // Whether a form row is on screen (the Base URL row hides for Gemini).
    bool isRowShown(QWidget *field) const;

    void save();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLineEdit *addTextRow(const QString &label, QString BlockModelProfileDraft::*member);
    void showDraft();
    void refreshState();

    BlockModelProfileEditorModel *m_model;
    std::function<void()> m_onSaved;
    QFormLayout *m_form = nullptr;
    QLabel *m_title = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_provider = nullptr;
    QLineEdit *m_modelID = nullptr;
    QLineEdit *m_baseURL = nullptr;
    QLineEdit *m_apiKey = nullptr;
    QLabel *m_apiKeyLabel = nullptr;
    ToggleSwitch *m_clearKey = nullptr;
    QLineEdit *m_timeout = nullptr;
    QLineEdit *m_maxTokens = nullptr;
    QLineEdit *m_contextTokens = nullptr;
    QLineEdit *m_temperature = nullptr;
    ToggleSwitch *m_thinking = nullptr;
    QLabel *m_message = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_save = nullptr;
};
