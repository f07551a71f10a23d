#pragma once

#include "blocks/BlockEditorForm.h"
#include "blocks/BlockLinkPicker.h"
#include "client/JSONValue.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class ActivityIndicator;
class AppButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QAbstractButton;

// The sheet that creates a Block or edits one: Block ID (new Blocks only),
// scope, summary, model profile, status (existing Blocks only) and the links,
// all saved in one "create_block" or "update_block" call. The saved id goes to
// `onDone` once, then the sheet closes; a failure keeps every input and shows
// the message. The saved profiles are read once, when the sheet is first shown.
class BlockEditorView : public QDialog
{
    Q_OBJECT

public:
    using ClientSource = BlockLinkPicker::ClientSource;

    static constexpr int sheetWidth = 700;
    static constexpr int minimumHeight = 420;
    static constexpr int maximumHeight = 680;

    static inline const QString noBackendMessage = QStringLiteral("Start the backend to load profiles.");

    BlockEditorView(std::optional<JSONValue> block, QString group, ClientSource client,
                    std::function<void(const QString &)> onDone, QWidget *parent = nullptr);
    ~BlockEditorView() override;

    const BlockEditorForm &form() const { return m_form; }
    bool isNew() const { return !m_block.has_value(); }
    bool working() const { return m_working; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QString> &profileLoadError() const { return m_profileLoadError; }
    const JSONValue::Array &profiles() const { return m_profiles; }
    QString group() const { return m_group; }

    // Starts a save (the primary button). Nothing without a client.
    void save();

    // ---- parts, for tests ----
    QLabel *titleLabel() const { return m_title; }
    QWidget *idChip() const { return m_chip; }
    QLineEdit *blockIDField() const { return m_blockID; } // nullptr when editing
    QPlainTextEdit *scopeEditor() const { return m_scope; }
    QPlainTextEdit *summaryEditor() const { return m_summary; }
    QComboBox *profilePicker() const { return m_profile; }
    QLabel *profileErrorLabel() const { return m_profileError; }
    QList<QAbstractButton *> statusButtons() const { return m_statusButtons; } // empty for a new Block
    QList<BlockLinkPicker *> linkPickers() const { return m_pickers; }
    QLabel *messageLabel() const { return m_messageLabel; }
    ActivityIndicator *progressIndicator() const { return m_progress; }
    AppButton *cancelButton() const { return m_cancel; }
    AppButton *saveButton() const { return m_save; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refresh();
    void refreshProfiles();
    void setStatus(const QString &status);
    static QCoro::Task<> loadProfiles(QPointer<BlockEditorView> self, std::optional<APIClient> client);
    static QCoro::Task<> runSave(QPointer<BlockEditorView> self, APIClient client, BlockEditorForm::SaveCall call);

    std::optional<JSONValue> m_block;
    QString m_group;
    ClientSource m_client;
    std::function<void(const QString &)> m_onDone;
    BlockEditorForm m_form;
    JSONValue::Array m_profiles;
    std::optional<QString> m_profileLoadError;
    bool m_profilesRequested = false;
    bool m_working = false;
    std::optional<QString> m_message;

    QLabel *m_title = nullptr;
    QWidget *m_chip = nullptr;
    QLineEdit *m_blockID = nullptr;
    QPlainTextEdit *m_scope = nullptr;
    QPlainTextEdit *m_summary = nullptr;
    QComboBox *m_profile = nullptr;
    QLabel *m_profileError = nullptr;
    QList<QAbstractButton *> m_statusButtons;
    QList<BlockLinkPicker *> m_pickers;
    QWidget *m_messageRow = nullptr;
    QLabel *m_messageLabel = nullptr;
    ActivityIndicator *m_progress = nullptr;
    AppButton *m_cancel = nullptr;
    AppButton *m_save = nullptr;
};
