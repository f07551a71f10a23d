// Sign-in, sign-up, start-up restore and profile look-up of CommunityStore.

#include "community/CommunityStore.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "community/CommunityErrors.h"
#include "community/CommunityPasswordPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Texts are built outside the coroutines: g++ 12 cannot compile
// QStringLiteral inside one.
AppError busy()
{
    // Shared by signIn and signUp, which both refuse to start while m_isAuthenticating is set.
    return AppError(QStringLiteral("An account action is already in progress."));
}

// Rethrows the stored exception so that its type can be examined. Just a CommunityHTTPError that
// itself reports an invalid refresh token gives true; a lost connection or an unreadable reply
// gives false, and bootstrap then keeps the saved credentials.
bool rejectsRefreshToken(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CommunityHTTPError &e) {
        return e.invalidRefreshToken();
    } catch (...) {
        return false;
    }
}

JSONValue credentialsBody(const QString &email, const QString &password, const std::optional<QString> &captchaToken)
{
    return JSONValue::Object{
        {QStringLiteral("email"), email.trimmed().toLower()},
        {QStringLiteral("password"), password},
        {QStringLiteral("gotrue_meta_security"),
         JSONValue::Object{{QStringLiteral("captcha_token"), captchaToken.value_or(QString())}}},
    };
}

JSONValue signUpBody(const QString &email, const QString &password, const QString &username,
                     const QString &displayName, const std::optional<QString> &captchaToken)
{
    // credentialsBody builds a JSON object, so object() has something to dereference. The copy is
    // then extended with "data", which carries the profile names for the new account.
    JSONValue::Object body = *credentialsBody(email, password, captchaToken).object();
    body.insert(QStringLiteral("data"), JSONValue::Object{{QStringLiteral("username"), username},
                                                          {QStringLiteral("display_name"), displayName}});
    return body;
}

QString signInPath()
{
    return QStringLiteral("/auth/v1/token?grant_type=password");
}

// Appends the notice to the banner already showing, so a session warning set just before is not
// lost. With no banner, as may happen after a start-up restore, the text starts with "Signed in."
// instead.
QString withProfileNotice(const std::optional<QString> &banner)
{
    return banner.value_or(QStringLiteral("Signed in."))
           + QStringLiteral(" Profile setup is temporarily unavailable; your sign-in succeeded. Try again when Community "
                            "reconnects.");
}

} // namespace

QString CommunityStore::defaultInstalledPackagesPath()
{
    return CommunityInstallLedger::defaultPath();
}

void CommunityStore::loadInstalledPackages()
{
    // The ledger is the application's: a store made later takes the history
    // as it is in memory, with records whose save failed.
    m_ledger->loadOnce();
}

QString CommunityStore::signUpPath() const
{
    return QStringLiteral("/auth/v1/signup?") + QString::fromLatin1(queryText({{QStringLiteral("redirect_to"), m_configuration.websiteURL}}));
}

QCoro::Task<> CommunityStore::bootstrap()
{
    // The store can be destroyed while a coroutine is suspended. The QPointer then turns null, so
    // it is tested after an await before any member is touched.
    QPointer<CommunityStore> self(this);
    loadInstalledPackages();
    if (m_configuration.addressError) {
        // No service to talk to: the address error is the hub's only news.
        setErrorMessage(m_configuration.addressError);
        co_return;
    }

    std::optional<CommunityAuthSession> saved;
    // signUp sets m_signedOutForLaunch, so a session it tried to discard is not read back here,
    // even if clearing the storage failed.
    if (!m_signedOutForLaunch)
        saved = m_sessionFunctions.read();
    if (saved) {
        // signIn and signUp raise m_authRevision. A different value after the await means that the
        // answer belongs to a session no longer current.
        const qint64 revision = m_authRevision;
        // Must be set before fetchCurrentUser, which takes its bearer token from m_session.
        m_session = saved;
        std::optional<CommunityAuthUser> fetched;
        // C++ does not allow co_await inside a catch block, so the exception is kept here and
        // dealt with after it.
        std::exception_ptr failure;
        try {
            fetched = co_await fetchCurrentUser();
        } catch (...) {
            failure = std::current_exception();
        }
        // The hub let go: nothing would show the catalog either.
        if (!self || m_reads->isCancelled())
            co_return;
        // An account action took over: what the saved session says is stale,
        // but the catalog (the same for every account) is still to be loaded,
        // and no account action loads it.
        if (m_authRevision != revision) {
            co_await loadCatalog();
            co_return;
        }
        if (fetched) {
            // The user comes first: prepareProfile shows its notice just for the current m_user,
            // and probeModeratorAccess gives up without one.
            setUser(fetched);
            co_await prepareProfile(*fetched, std::nullopt, std::nullopt);
            if (!self)
                co_return;
            co_await probeModeratorAccess();
            if (!self)
                co_return;
        } else {
            // Without a confirmed user the hub shows a signed-out state. Whether the credentials
            // go too depends on the failure: a rejected refresh token drops them, while anything
            // else leaves m_session and the saved copy for a later retry.
            setUser(std::nullopt);
            setProfile(std::nullopt);
            setIsModerator(false);
            setModerationQueue({});
            if (rejectsRefreshToken(failure)) {
                if (m_session)
                    dropRestoredSession();
            } else {
                setBannerMessage(sessionNotCheckedMessage());
            }
        }
    }
    co_await loadCatalog();
}

// The session in memory goes first, so the store is signed out even if clearing the saved copy
// throws. That failure becomes a banner and does not stop bootstrap from loading the catalog.
void CommunityStore::dropRestoredSession()
{
    m_session.reset();
    try {
        m_sessionFunctions.clear();
    } catch (...) {
        setBannerMessage(QStringLiteral("Signed out, but secure session cleanup failed. Sign in again to continue."));
    }
}

QString CommunityStore::sessionNotCheckedMessage()
{
    return QStringLiteral("Community session could not be checked. Your saved credentials were kept; retry when the "
                          "connection is available.");
}

// With no session the request is sent without a bearer token, leaving the service to refuse it.
QCoro::Task<CommunityAuthUser> CommunityStore::fetchCurrentUser()
{
    const std::optional<QString> bearer = m_session ? std::optional<QString>(m_session->accessToken) : std::nullopt;
    HttpRequest request = plainRequest("GET", urlOrBase(currentUserPath()), bearer);
    co_return co_await perform<CommunityAuthUser>(std::move(request));
}

QString CommunityStore::currentUserPath()
{
    return QStringLiteral("/auth/v1/user");
}

// For requests that should go out even when the path makes no URL: the base address stands in, and
// the failure, if any, arrives as a reply. Exceptions other than AppError still pass through.
QByteArray CommunityStore::urlOrBase(const QString &path) const
{
    try {
        return makeURL(path);
    } catch (const AppError &) {
        return m_configuration.baseText();
    }
}

// Keeps a profile failure from undoing a sign-in: whatever ensureProfile throws ends as a notice
// in the banner. Callers set their own banner first, because the notice is appended to it.
QCoro::Task<> CommunityStore::prepareProfile(CommunityAuthUser user, std::optional<QString> preferredUsername,
                                            std::optional<QString> preferredDisplayName)
{
    QPointer<CommunityStore> self(this);
    bool failed = false;
    try {
        co_await ensureProfile(user, preferredUsername, preferredDisplayName);
    } catch (...) {
        failed = true;
    }
    // The account may have changed during the await, so the notice is shown only if the same user
    // is still signed in.
    if (failed && self && m_user && m_user->id == user.id)
        setBannerMessage(withProfileNotice(m_bannerMessage));
}

// The arguments are taken by value because the coroutine outlives the caller's expression;
// references could dangle after the first suspension.
QCoro::Task<> CommunityStore::signIn(QString email, QString password, std::optional<QString> captchaToken)
{
    if (m_isAuthenticating)
        throw busy();
    QPointer<CommunityStore> self(this);
    // Raised only after the busy check, so a refused call does not make the running action look
    // stale.
    const qint64 revision = ++m_authRevision;
    setIsAuthenticating(true);

    CommunityAuthResponse reply;
    std::exception_ptr failure;
    try {
        reply = co_await authJSON<CommunityAuthResponse>(signInPath(), credentialsBody(email, password, captchaToken));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the store gone no member may be touched, not even the flag. The caller gets the real
    // failure if there was one, otherwise a cancellation.
    if (!self)
        std::rethrow_exception(failure ? failure : CommunityErrors::cancellation());
    if (failure) {
        setIsAuthenticating(false);
        std::rethrow_exception(failure);
    }
    // Another account action started during the request, so this reply must not replace its state,
    // even though the sign-in itself succeeded.
    if (m_authRevision != revision) {
        setIsAuthenticating(false);
        std::rethrow_exception(CommunityErrors::cancellation());
    }
    // All three parts are optional in the reply and are dereferenced below, so one missing part
    // ends the sign-in here.
    if (!reply.user || !reply.accessToken || !reply.refreshToken) {
        setIsAuthenticating(false);
        throw incompleteSignInError();
    }

    // A returned text means the session comes with a warning, which takes the place of the success
    // banner below.
    const std::optional<QString> warning =
        persistSessionOrKeepInMemory(CommunityAuthSession{*reply.accessToken, *reply.refreshToken});
    setUser(reply.user);
    // Clears the profile of any earlier account before prepareProfile looks for the new one.
    setProfile(std::nullopt);
    setErrorMessage(std::nullopt);
    // Must be cleared before the probe, which otherwise returns at once without asking the
    // service.
    m_requiresExplicitModeratorSignIn = false;
    setBannerMessage(warning ? *warning : signedInMessage());
    co_await prepareProfile(*reply.user, std::nullopt, std::nullopt);
    if (!self)
        co_return;
    co_await probeModeratorAccess();
    if (!self)
        co_return;
    // The flag stays set through the profile and moderator steps, so a second sign-in is refused
    // until they have ended too.
    setIsAuthenticating(false);
}

AppError CommunityStore::incompleteSignInError()
{
    return AppError(QStringLiteral("Sign-in succeeded without a complete session. Please try again."));
}

QString CommunityStore::signedInMessage()
{
    return QStringLiteral("Signed in successfully.");
}

// Gives true when the service returned a session and the user is signed in, and false when the
// account exists but its address must be confirmed first; m_user then stays empty.
QCoro::Task<bool> CommunityStore::signUp(QString email, QString password, QString username, QString displayName,
                                         std::optional<QString> captchaToken)
{
    if (m_isAuthenticating)
        throw busy();
    if (m_user)
        throw signOutFirstError();
    // The checks up to here run before any state changes, so a refused password leaves the session
    // and the revision untouched.
    CommunityPasswordPolicy::validate(password);

    QPointer<CommunityStore> self(this);
    const qint64 revision = ++m_authRevision;
    m_session.reset();
    // Set before the clearing is tried, so a leftover saved session is not restored by bootstrap
    // when clear() throws.
    m_signedOutForLaunch = true;
    try {
        m_sessionFunctions.clear();
    } catch (...) {
        setBannerMessage(previousCleanupFailedMessage());
    }
    setIsAuthenticating(true);

    CommunityAuthResponse reply;
    std::exception_ptr failure;
    try {
        reply = co_await authJSON<CommunityAuthResponse>(signUpPath(),
                                                         signUpBody(email, password, username, displayName, captchaToken));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure ? failure : CommunityErrors::cancellation());
    if (failure) {
        setIsAuthenticating(false);
        std::rethrow_exception(failure);
    }
    if (m_authRevision != revision) {
        setIsAuthenticating(false);
        std::rethrow_exception(CommunityErrors::cancellation());
    }
    // A user without tokens is a valid answer, handled next; no user at all is not.
    if (!reply.user) {
        setIsAuthenticating(false);
        throw unexpectedSignUpError();
    }
    if (!reply.accessToken || !reply.refreshToken) {
        // The account waits for its e-mail address to be confirmed.
        setBannerMessage(confirmationPendingMessage());
        setIsAuthenticating(false);
        co_return false;
    }

    const std::optional<QString> warning =
        persistSessionOrKeepInMemory(CommunityAuthSession{*reply.accessToken, *reply.refreshToken});
    setUser(reply.user);
    setProfile(std::nullopt);
    m_requiresExplicitModeratorSignIn = false;
    setBannerMessage(warning ? *warning : accountReadyMessage());
    // Unlike signIn, this passes on the names just chosen, as the preferred ones for the new
    // profile.
    co_await prepareProfile(*reply.user, username, displayName);
    // The account was created and its session accepted, so the result is true even if the store
    // has gone.
    if (!self)
        co_return true;
    co_await probeModeratorAccess();
    if (!self)
        co_return true;
    setIsAuthenticating(false);
    co_return true;
}

AppError CommunityStore::signOutFirstError()
{
    return AppError(QStringLiteral("Sign out before creating another account."));
}

AppError CommunityStore::unexpectedSignUpError()
{
    return AppError(QStringLiteral("Supabase returned an unexpected sign-up response. Check the project's Auth logs and "
                                   "email-provider settings, then try again."));
}

QString CommunityStore::previousCleanupFailedMessage()
{
    return QStringLiteral(
        "Previous secure session cleanup failed; automatic restore is disabled until you sign in again.");
}

QString CommunityStore::confirmationPendingMessage()
{
    return QStringLiteral("Account created. Check your email to confirm your address, then sign in here.");
}

QString CommunityStore::accountReadyMessage()
{
    return QStringLiteral("Your community account is ready.");
}

void CommunityStore::setIsAuthenticating(bool value)
{
    assignProperty(this, m_isAuthenticating, value, &CommunityStore::isAuthenticatingChanged);
}
