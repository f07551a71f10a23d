/*
 * Holds what the account form shows and runs one sign-in or sign-up at a time. The setters store
 * text and emit changed(); submit() copies the fields into the coroutine run(), which checks a
 * sign-up, fetches the backend client, waits for the browser verification and passes its token to
 * the store. pageReady() and finish() bring the progress and the outcome back into the shown
 * state. run() reaches this object through a QPointer only, so the object may be destroyed during
 * a wait while the store call goes on.
 */
#include "community/CommunityAccountSubmission.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/Graphemes.h"
#include "community/CommunityPasswordPolicy.h"
#include "community/CommunityStore.h"
#include "community/CommunityVerification.h"

#include <QRegularExpression>

namespace {

// Built outside the coroutine: g++ 12 cannot compile QStringLiteral inside one.
QString verificationAction(CommunityAccountMode mode)
{
    return mode == CommunityAccountMode::signUp ? QStringLiteral("signup") : QStringLiteral("login");
}

} // namespace

CommunityAccountSubmission::CommunityAccountSubmission(std::shared_ptr<CommunityStore> store,
                                                       CommunityAccountMode initialMode, Services services,
                                                       QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_services(std::move(services)), m_mode(initialMode)
{
}

void CommunityAccountSubmission::setMode(CommunityAccountMode mode)
{
    // A running submission is not affected, as it works on its own copy of the mode. Its
    // verification link stays too, because the verification may still be waiting for that page.
    m_mode = mode;
    m_localError.reset();
    m_localMessage.reset();
    emit changed();
}

void CommunityAccountSubmission::setEmail(const QString &text)
{
    // Unchanged text emits nothing, here and in the setters below, so listeners are not refreshed
    // for no reason.
    if (m_email == text)
        return;
    m_email = text;
    emit changed();
}

void CommunityAccountSubmission::setPassword(const QString &text)
{
    if (m_password == text)
        return;
    m_password = text;
    emit changed();
}

void CommunityAccountSubmission::setUsername(const QString &text)
{
    if (m_username == text)
        return;
    m_username = text;
    emit changed();
}

void CommunityAccountSubmission::setDisplayName(const QString &text)
{
    if (m_displayName == text)
        return;
    m_displayName = text;
    emit changed();
}

bool CommunityAccountSubmission::isBlankEmail(const QString &email)
{
    for (const QChar c : email) {
        // Other white space counts as content: a lone line break is not blank. An empty address is
        // blank, since the loop never runs.
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

bool CommunityAccountSubmission::canSubmit() const
{
    return !m_working && !isBlankEmail(m_email) && !m_password.isEmpty();
}

QString CommunityAccountSubmission::normalizedUsername(const QString &username)
{
    return username.toLower().trimmed();
}

QString CommunityAccountSubmission::checkSignUp(const QString &username, const QString &displayName,
                                                const QString &password)
{
    // Compiled once. The anchoring makes the whole name match; without it a valid stretch inside a
    // bad name would be enough. " Blue_Fox " is normalised to "blue_fox" and passes, while "blue
    // fox" fails on its inner space.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-z0-9_-]{%1,%2}")
            .arg(CommunityProfileNaming::minimumUsername)
            .arg(CommunityProfileNaming::usernameLimit)));
    const QString normalized = normalizedUsername(username);
    if (!pattern.match(normalized).hasMatch())
        throw AppError(usernameError);
    // Trimmed for emptiness, counted as typed: trailing spaces count.
    if (displayName.trimmed().isEmpty() || Graphemes::count(displayName) > maximumDisplayName)
        throw AppError(displayNameError);
    // No result is looked at, so a refused password has to come out as an exception; run() shows
    // it when it is an AppError.
    CommunityPasswordPolicy::validate(password);
    return normalized;
}

void CommunityAccountSubmission::submit()
{
    if (!canSubmit())
        return;
    // Set before run() is called, because a coroutine of this kind runs at once up to its first
    // wait. A failed local check calls finish() before run() even returns, and setting the flag
    // afterwards would leave the form busy for good.
    m_working = true;
    m_localError.reset();
    m_localMessage.reset();
    m_verificationLink.reset();
    emit changed();
    // The returned task is dropped and the coroutine goes on by itself. It takes its arguments by
    // value, so nothing it uses depends on this object's lifetime.
    run(QPointer<CommunityAccountSubmission>(this), m_store, m_services, m_mode, m_email, m_password, m_username,
        m_displayName);
}

void CommunityAccountSubmission::finish(const std::optional<QString> &error)
{
    // Without an error the stored one is left alone; submit() has already cleared it.
    if (error)
        m_localError = error;
    // The backend has dropped the verification: its page is of no use now.
    m_verificationLink.reset();
    m_working = false;
    emit changed();
}

void CommunityAccountSubmission::pageReady(const QString &url, bool opened)
{
    // "Complete verification in your browser" only once a browser has the
    // page; without one, the address to open by hand.
    if (opened)
        m_localMessage = verifyMessage;
    else
        m_verificationLink = url;
    emit changed();
}

QCoro::Task<> CommunityAccountSubmission::run(QPointer<CommunityAccountSubmission> self,
                                              std::shared_ptr<CommunityStore> store, Services services,
                                              CommunityAccountMode mode, QString email, QString password,
                                              QString username, QString displayName)
{
    const bool signUp = mode == CommunityAccountMode::signUp;
    QString normalized;
    if (signUp) {
        try {
            normalized = checkSignUp(username, displayName, password);
        } catch (const AppError &error) {
            // Needs no check of `self`: up to the first co_await this still runs inside submit(),
            // so the object is alive. The same holds for the backend check below.
            self->finish(error.message());
            co_return;
        }
    }
    const std::optional<APIClient> client = services.client ? services.client() : std::nullopt;
    if (!client) {
        self->finish(noBackendError);
        co_return;
    }
    CommunityVerificationOptions options = CommunityVerificationOptions::forWebsite(store->configuration());
    options.openBrowser = services.openBrowser;
    options.pollInterval = services.pollInterval;
    // May be called after the sheet has closed, hence the check inside.
    options.pageReady = [self](const QString &url, bool opened) {
        if (self)
            self->pageReady(url, opened);
    };

    std::exception_ptr failure;
    // Only a sign-up can turn this false, which means that the account exists but its e-mail
    // address has yet to be confirmed.
    bool signedIn = true;
    try {
        const QString token = co_await communityVerification(*client, verificationAction(mode), options);
        if (signUp)
            signedIn = co_await store->signUp(email, password, normalized, displayName, token);
        else
            co_await store->signIn(email, password, token);
    } catch (...) {
        // Kept instead of handled here, so that the check of `self` below comes before both
        // outcomes.
        failure = std::current_exception();
    }
    // The sheet may have been closed meanwhile: the store has its outcome, and
    // there is nothing left to show or close.
    if (!self)
        co_return;
    if (failure) {
        self->finish(describeError(failure));
        co_return;
    }
    // The form turns into a sign-in that keeps the e-mail address but not the password, and the
    // sheet stays open. The members are set before finish(), whose changed() then shows everything
    // in one refresh.
    if (!signedIn) {
        self->m_localMessage = confirmMessage;
        self->m_mode = CommunityAccountMode::signIn;
        self->m_password.clear();
        self->finish(std::nullopt);
        co_return;
    }
    self->finish(std::nullopt);
    emit self->closeRequested();
}
