#pragma once

#include "client/APIClient.h"
#include "community/CommunityProfileNaming.h"
#include "community/CommunityVerification.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CommunityStore;

// The mode the account sheet opens in.
enum class CommunityAccountMode { signIn, signUp };

// The account sheet's state and its submission, without a window: the typed
// fields, the mode, the running flag and the two lines the sheet shows. A
// submission checks a sign-up locally, needs the local backend, runs the
// browser verification and hands its token to the store. It runs to its end
// even when the sheet (and this object) goes away: the store still signs in,
// and only the final request to close finds nobody to close.
class CommunityAccountSubmission final : public QObject
{
    Q_OBJECT

public:
    // What the submission uses besides the store.
    struct Services
    {
        // The local backend's client; none while the backend is not running.
        std::function<std::optional<APIClient>()> client;
        // Opens the verification page in the browser; empty: the desktop's.
        std::function<bool(const QString &)> openBrowser;
        std::chrono::milliseconds pollInterval = CommunityVerificationOptions::defaultPollInterval;
    };

    static inline const QString usernameError =
        QStringLiteral("Username must be 3\u201332 characters and use letters, numbers, underscores or hyphens.");
    static inline const QString displayNameError = QStringLiteral("Enter a display name up to 80 characters.");
    static inline const QString noBackendError = QStringLiteral("Start the local backend before signing in.");
    static inline const QString verifyMessage =
        QStringLiteral("Complete verification in your browser, then return here.");
    // Shown with the verification page's address when no browser could be opened.
    static inline const QString openLinkMessage =
        QStringLiteral("Could not open your default browser for verification. Open this link in a browser to "
                       "verify, then return here.");
    static inline const QString confirmMessage =
        QStringLiteral("Account created. Confirm your email, then return here and sign in.");
    static constexpr int maximumDisplayName = CommunityProfileNaming::displayNameLimit;

    CommunityAccountSubmission(std::shared_ptr<CommunityStore> store, CommunityAccountMode initialMode,
                               Services services, QObject *parent = nullptr);

    CommunityAccountMode mode() const { return m_mode; }
    // Clears the error and the message; the fields stay.
    void setMode(CommunityAccountMode mode);

    QString email() const { return m_email; }
    void setEmail(const QString &text);
    QString password() const { return m_password; }
    void setPassword(const QString &text);
    QString username() const { return m_username; }
    void setUsername(const QString &text);
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString &text);

    bool working() const { return m_working; }
    const std::optional<QString> &localError() const { return m_localError; }
    const std::optional<QString> &localMessage() const { return m_localMessage; }
    // The verification page's address while the verification waits for it and
    // no browser could be opened for it; none otherwise.
    const std::optional<QString> &verificationLink() const { return m_verificationLink; }

    // Not working, an e-mail that is more than spaces and tabs, a password.
    bool canSubmit() const;
    // Starts a submission (nothing while one runs). Never fails: every
    // failure ends in localError.
    void submit();

    // The sign-up's local checks in their order; returns the normalised user
    // name, or throws AppError with the first failing check's text.
    static QString checkSignUp(const QString &username, const QString &displayName, const QString &password);
    // Lowercased, then trimmed of white space and line breaks.
    static QString normalizedUsername(const QString &username);
    // Spaces and tabs only are trimmed for the enabling rule.
    static bool isBlankEmail(const QString &email);

signals:
    void changed();
    // A submission ended in success: the sheet closes.
    void closeRequested();

private:
    static QCoro::Task<> run(QPointer<CommunityAccountSubmission> self, std::shared_ptr<CommunityStore> store,
                             Services services, CommunityAccountMode mode, QString email, QString password,
                             QString username, QString displayName);
    void finish(const std::optional<QString> &error);
    void pageReady(const QString &url, bool opened);

    std::shared_ptr<CommunityStore> m_store;
    Services m_services;
    CommunityAccountMode m_mode;
    QString m_email;
    QString m_password;
    QString m_username;
    QString m_displayName;
    bool m_working = false;
    std::optional<QString> m_localError;
    std::optional<QString> m_localMessage;
    std::optional<QString> m_verificationLink;
};
