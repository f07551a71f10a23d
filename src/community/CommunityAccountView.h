#pragma once

#include "community/CommunityAccountSubmission.h"

#include <QDialog>

#include <memory>

class ActivityIndicator;
class AppButton;
class CircleIconButton;
class CommunityStore;
class ErrorBanner;
class QLabel;
class QLineEdit;
class QPushButton;
class SegmentedControl;

// The sheet in which the user signs in to the community service or creates an
// account: one form for both modes, bound to a CommunityAccountSubmission.
// Success closes it; a sign-up that awaits e-mail confirmation switches it to
// sign-in and says so. Closing it never stops a running submission.
class CommunityAccountView final : public QDialog
{
    Q_OBJECT

public:
    static inline const QString resetLinkText = QStringLiteral("Forgot password? Reset it securely on the website.");
    static inline const QString usernameHint =
        QStringLiteral("Use letters, numbers, underscores, or hyphens. Your username is public; your email is not.");
    static inline const QString pleaseWait = QStringLiteral("Please wait\u2026");
    static inline const QString copyText = QStringLiteral("Copy");

    CommunityAccountView(std::shared_ptr<CommunityStore> store, CommunityAccountMode initialMode,
                         CommunityAccountSubmission::Services services, QWidget *parent = nullptr);

    CommunityAccountSubmission *submission() const { return m_submission; }
    CommunityAccountMode mode() const { return m_submission->mode(); }
    // The product website's password-reset page.
    QString resetURL() const { return m_resetURL; }

    static QString titleText(CommunityAccountMode mode);
    static QString subtitleText(CommunityAccountMode mode);
    static QString passwordLabel(CommunityAccountMode mode);
    static QString submitText(CommunityAccountMode mode);

    // Parts, for tests.
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    SegmentedControl *modePicker() const { return m_modes; }
    QLineEdit *displayNameField() const { return m_displayName; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QWidget *signUpRows() const { return m_signUpRows; }
    QWidget *policyHint() const { return m_policyHint; }
    QPushButton *resetLink() const { return m_resetLink; }
    ErrorBanner *errorBanner() const { return m_errorBanner; }
    QWidget *messageRow() const { return m_messageRow; }
    QLabel *messageLabel() const { return m_messageLabel; }
    // The verification page's address when no browser could be opened: what to
    // do, the address (selectable, read-only) and "Copy".
    QWidget *linkRow() const { return m_linkRow; }
    QLabel *linkMessageLabel() const { return m_linkMessage; }
    QLineEdit *linkField() const { return m_linkField; }
    AppButton *copyLinkButton() const { return m_copyLink; }
    AppButton *submitButton() const { return m_submit; }
    ActivityIndicator *progressIndicator() const { return m_progress; }
    CircleIconButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void openResetPage();
    void copyLink();

    CommunityAccountSubmission *m_submission = nullptr;
    CommunityAccountSubmission::Services m_services;
    QString m_resetURL;

    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    CircleIconButton *m_close = nullptr;
    SegmentedControl *m_modes = nullptr;
    QWidget *m_signUpRows = nullptr;
    QLineEdit *m_displayName = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QWidget *m_policyHint = nullptr;
    QPushButton *m_resetLink = nullptr;
    ErrorBanner *m_errorBanner = nullptr;
    QWidget *m_messageRow = nullptr;
    QLabel *m_messageLabel = nullptr;
    QWidget *m_linkRow = nullptr;
    QLabel *m_linkMessage = nullptr;
    QLineEdit *m_linkField = nullptr;
    AppButton *m_copyLink = nullptr;
    ActivityIndicator *m_progress = nullptr;
    AppButton *m_submit = nullptr;
};
