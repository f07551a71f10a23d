#pragma once

#include "community/CommunityRecords.h"

#include <QPointer>
#include <QWidget>

class AppButton;
class CommunityReviewQueueModel;
class ErrorBanner;
class QLabel;
class QPlainTextEdit;

// One upload of the review queue: title, file line, status badge, licence,
// size and checksum, the validated-files line, and the decision area (the
// three decision buttons, or the note editor with its confirm and "Cancel").
// Its state lives in the queue model under the upload's id; the card only
// shows it, so a card rebuilt for the same id looks the same.
class CommunityModerationCard final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString notePlaceholder = QStringLiteral("Review note (required, at least 5 characters)");

    CommunityModerationCard(CommunityReviewQueueModel *model, const CommunityUpload &upload, QWidget *parent = nullptr);

    QString uploadID() const { return m_upload.id; }
    // A reloaded queue's copy of the same upload.
    void setUpload(const CommunityUpload &upload);

    // Parts, for tests.
    QLabel *titleLabel() const { return m_title; }
    QLabel *fileLabel() const { return m_file; }
    QLabel *badgeLabel() const { return m_badge; }
    QLabel *licenseLabel() const { return m_license; }
    QWidget *sizeItem() const { return m_sizeItem; }
    QLabel *sizeLabel() const { return m_size; }
    QLabel *checksumLabel() const { return m_checksum; }
    QLabel *validatedFilesLabel() const { return m_files; }
    QWidget *decisionButtons() const { return m_buttons; }
    AppButton *approveButton() const { return m_approve; }
    AppButton *requestChangesButton() const { return m_requestChanges; }
    AppButton *rejectButton() const { return m_reject; }
    QWidget *noteEditor() const { return m_editor; }
    QPlainTextEdit *noteField() const { return m_note; }
    AppButton *confirmButton() const { return m_confirm; }
    AppButton *cancelButton() const { return m_cancel; }
    ErrorBanner *errorBanner() const { return m_error; }

protected:
    // Escape in the note editor closes it, as its "Cancel" does.
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void closeNote();
    void showUpload();
    void refresh();

    QPointer<CommunityReviewQueueModel> m_model;
    CommunityUpload m_upload;

    QLabel *m_title = nullptr;
    QLabel *m_file = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_license = nullptr;
    QWidget *m_sizeItem = nullptr;
    QLabel *m_size = nullptr;
    QLabel *m_checksum = nullptr;
    QLabel *m_files = nullptr;
    QWidget *m_buttons = nullptr;
    AppButton *m_approve = nullptr;
    AppButton *m_requestChanges = nullptr;
    AppButton *m_reject = nullptr;
    QWidget *m_editor = nullptr;
    QPlainTextEdit *m_note = nullptr;
    AppButton *m_confirm = nullptr;
    AppButton *m_cancel = nullptr;
    ErrorBanner *m_error = nullptr;
};
