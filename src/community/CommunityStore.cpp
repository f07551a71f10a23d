/*
 * Builds, sends and checks calls to the hosted community service, and keeps the signed-in session
 * they depend on. Request builders produce an HttpRequest, performNoContent passes it to send, and
 * a 401 on a call that carried a token leads to one shared refresh and one resend. Sign-out and
 * refresh change the same session, user and moderator state, so code resuming from a wait compares
 * the auth revision it noted beforehand and checks that the store still exists. Cancellation
 * travels through TaskHandles, and install state is forwarded from the ledger.
 */
#include "community/CommunityStore.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"
#include "community/CommunityErrors.h"
#include "community/CommunityFailureMapping.h"
#include "community/CommunitySessionKeychain.h"

#include <QUrl>

namespace {

const QByteArray apikeyHeader = QByteArrayLiteral("apikey");
const QByteArray authorizationHeader = QByteArrayLiteral("Authorization");

// Overwrites the first header whose name matches in any letter case, and appends only when none
// does. The resend in performNoContent relies on this: its new bearer replaces the old one instead
// of travelling beside it.
void setHeader(HttpRequest &request, const QByteArray &name, const QByteArray &value)
{
    for (auto &header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    request.headers.append({name, value});
}

// An absent header gives nullopt, which stays distinct from a header present with an empty value.
// retryApplies uses that to tell whether a request carried a token at all.
std::optional<QByteArray> headerValue(const HttpRequest &request, const QByteArray &name)
{
    for (const auto &header : request.headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}

// Characters left out here are percent-encoded, among them "&", "=", "+", "%" and "#", which would
// otherwise split, alter or end the query. Parentheses, commas, "!" and ":" stay plain, so the
// select text in catalogQuery goes out as written.
bool keptInQuery(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
           || QByteArrayView("-._~,:!()/?").contains(c); // "/" and "?" are plain query characters
}

// Works on UTF-8 bytes, not characters, so one letter can become several escapes: a space (0x20)
// gives "%20", and "é" (0xC3 0xA9) gives "%C3%A9".
QByteArray encodeQueryPart(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (keptInQuery(c)) {
            out.append(c);
        } else {
            // A plain char may be signed; without the cast, a byte such as 0xC3 could turn
            // negative and index outside the hex table.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%').append(hex[byte >> 4]).append(hex[byte & 0xF]);
        }
    }
    return out;
}

QString refreshTokenPath()
{
    return QStringLiteral("/auth/v1/token?grant_type=refresh_token");
}

JSONValue refreshTokenBody(const CommunityAuthSession &session)
{
    return JSONValue::Object{{QStringLiteral("refresh_token"), session.refreshToken}};
}

// Decides whether a failed refresh ends the session. Only a CommunityHTTPError that reports an
// invalid refresh token does; a timeout, a lost connection or an incomplete reply gives false, and
// the user stays signed in.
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

// Compares whole segments, so "/a/../b" is caught through its ".." segment while "/a..b" passes.
bool hasDotSegment(QByteArrayView path)
{
    for (const QByteArray &segment : path.toByteArray().split('/')) {
        if (segment == "." || segment == "..")
            return true;
    }
    return false;
}

} // namespace

CommunityStore::CommunityStore(HttpTransport *network, CommunityBackendConfiguration configuration,
                               SessionFunctions sessionFunctions, QObject *parent)
    : CommunityStore(network, std::move(configuration), nullptr, std::move(sessionFunctions), parent)
{
}

CommunityStore::CommunityStore(HttpTransport *network, CommunityBackendConfiguration configuration,
                               CommunityInstallLedger *ledger, SessionFunctions sessionFunctions, QObject *parent)
    : QObject(parent),
      m_network(network),
      m_sessionFunctions(std::move(sessionFunctions)),
      m_configuration(std::move(configuration))
{
    // Without a shared ledger the store creates and owns one. m_ledger is the pointer used
    // everywhere else, whichever of the two it refers to.
    if (!ledger) {
        m_ownLedger = std::make_unique<CommunityInstallLedger>();
        ledger = m_ownLedger.get();
    }
    m_ledger = ledger;
    connect(m_ledger, &CommunityInstallLedger::installedPackagesChanged, this, &CommunityStore::installedPackagesChanged);
    connect(m_ledger, &CommunityInstallLedger::installingPackageHashChanged, this,
            &CommunityStore::installingPackageHashChanged);
    connect(m_ledger, &CommunityInstallLedger::installProgressMessageChanged, this,
            &CommunityStore::installProgressMessageChanged);
    // What became of an interrupted install reaches whichever hub is open, or
    // the next one.
    m_bannerMessage = m_ledger->notice();
    // A notice that becomes empty is not forwarded, so clearing it in the ledger leaves whatever
    // the banner shows, perhaps a later message of the store's own.
    connect(m_ledger, &CommunityInstallLedger::noticeChanged, this, [this] {
        if (m_ledger->notice())
            setBannerMessage(m_ledger->notice());
    });
    m_installSteps = defaultInstallSteps();
    // Each empty operation is filled in separately, so a caller may replace just one. Later code
    // calls all three without testing them, and calling an empty std::function would throw.
    if (!m_sessionFunctions.read)
        m_sessionFunctions.read = &CommunitySessionKeychain::read;
    if (!m_sessionFunctions.write)
        m_sessionFunctions.write = &CommunitySessionKeychain::write;
    if (!m_sessionFunctions.clear)
        m_sessionFunctions.clear = &CommunitySessionKeychain::clear;
}

CommunityStore::~CommunityStore()
{
    // Whatever still waits for an answer would drop it.
    abandonReads();
}

void CommunityStore::abandonReads()
{
    // The list holds copies of the shared pointers, so each handle stays alive while it is being
    // cancelled, even if code woken by the cancellation resets the member. m_reads is left
    // cancelled, and send checks it before starting a GET.
    for (const std::shared_ptr<TaskHandle> &call : {m_catalogCall, m_probeCall, m_reads}) {
        if (call)
            call->cancel();
    }
}

// Cancels the earlier call before the slot gets its new handle. The caller receives its own copy,
// because the slot may point to a newer call by the time its answer arrives.
std::shared_ptr<TaskHandle> CommunityStore::replaceCall(std::shared_ptr<TaskHandle> &slot)
{
    if (slot)
        slot->cancel();
    slot = std::make_shared<TaskHandle>();
    return slot;
}

void CommunityStore::setBannerMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_bannerMessage, message, &CommunityStore::bannerMessageChanged);
}

void CommunityStore::dismissBanner()
{
    setBannerMessage(std::nullopt);
    m_ledger->dismissNotice();
}

void CommunityStore::bannerShown()
{
    // The ledger is told only when the banner text is its notice; showing "Signed out." must not
    // mark an unseen notice as seen. The first test keeps two empty values from counting as a
    // match.
    if (m_bannerMessage && m_bannerMessage == m_ledger->notice())
        m_ledger->noticeShown();
}

void CommunityStore::setErrorMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_errorMessage, message, &CommunityStore::errorMessageChanged);
}

void CommunityStore::setUser(const std::optional<CommunityAuthUser> &user)
{
    assignProperty(this, m_user, user, &CommunityStore::userChanged);
}

void CommunityStore::setProfile(const std::optional<CommunityProfile> &profile)
{
    assignProperty(this, m_profile, profile, &CommunityStore::profileChanged);
}

void CommunityStore::setIsModerator(bool value)
{
    // A queue that is no longer the user's has no load failure either.
    if (!value)
        setModerationQueueError(std::nullopt);
    assignProperty(this, m_isModerator, value, &CommunityStore::isModeratorChanged);
}

void CommunityStore::setModerationQueue(const QList<CommunityUpload> &queue)
{
    assignProperty(this, m_moderationQueue, queue, &CommunityStore::moderationQueueChanged);
}

void CommunityStore::setModerationQueueError(const std::optional<QString> &error)
{
    assignProperty(this, m_moderationQueueError, error, &CommunityStore::moderationQueueErrorChanged);
}

// --- Request layer -----------------------------------------------------------

QByteArray CommunityStore::makeURL(const QString &path) const
{
    const AppError invalid(QStringLiteral("Invalid community API path."));
    QByteArray relative;
    for (const QChar c : path) {
        // Printable ASCII only: the paths are the store's own, already encoded.
        if (c.unicode() < 0x21 || c.unicode() > 0x7E || c == u'#' || c == u'\\')
            throw invalid;
        relative.append(char(c.unicode()));
    }
    if (!relative.startsWith('/'))
        relative.prepend('/');
    // The slash and dot checks cover only the part before "?", since the same characters are
    // ordinary data in a query: "/a?next=../b" is accepted, "/a/../b?x=1" is not.
    const qsizetype queryStart = relative.indexOf('?');
    const QByteArray pathPart = queryStart < 0 ? relative : relative.left(queryStart);
    // "//host" would leave the service's host; dot segments would leave the path.
    if (pathPart.startsWith("//") || hasDotSegment(pathPart))
        throw invalid;
    const QByteArray url = m_configuration.baseText() + relative;
    if (!QUrl::fromEncoded(url, QUrl::StrictMode).isValid())
        throw invalid;
    return url;
}

QByteArray CommunityStore::queryText(const QList<QueryItem> &items)
{
    QByteArray text;
    for (const QueryItem &item : items) {
        if (!text.isEmpty())
            text.append('&');
        text.append(encodeQueryPart(item.name)).append('=').append(encodeQueryPart(item.value));
    }
    return text;
}

// Sorting by id after updated_at gives rows with equal times a fixed order; without it a row could
// appear on two pages or on none. Offset 200 skips the first page and asks for the next 200 rows.
// The "!inner" join drops assets whose repository fails the status or visibility filter.
QList<CommunityStore::QueryItem> CommunityStore::catalogQuery(qint64 offset)
{
    return {
        {QStringLiteral("select"),
         QStringLiteral("id,owner_id,title,description,artifact_type,tags,license,latest_version,sha256,metadata,"
                        "updated_at,repository:community_repositories!inner(id,slug,title,description,latest_version,"
                        "package_storage_path,package_sha256,package_size_bytes,visibility,status)")},
        {QStringLiteral("status"), QStringLiteral("eq.published")},
        {QStringLiteral("repository.status"), QStringLiteral("eq.published")},
        {QStringLiteral("repository.visibility"), QStringLiteral("eq.public")},
        {QStringLiteral("order"), QStringLiteral("updated_at.desc,id.asc")},
        {QStringLiteral("limit"), QString::number(catalogPageSize)},
        {QStringLiteral("offset"), QString::number(offset)},
    };
}

QList<CommunityStore::QueryItem> CommunityStore::profileQuery(const QString &userId)
{
    return {
        {QStringLiteral("select"), QStringLiteral("user_id,username,display_name,avatar_url,bio")},
        {QStringLiteral("user_id"), QStringLiteral("eq.") + userId},
        {QStringLiteral("limit"), QStringLiteral("1")},
    };
}

// Every builder here goes through this method, so the idle limit, the overall deadline, the reply
// cap and the apikey header apply to each request. With no bearer the Authorization header is left
// out entirely, which also rules out a refresh and resend.
HttpRequest CommunityStore::plainRequest(const QByteArray &method, const QByteArray &url,
                                         const std::optional<QString> &bearer) const
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.idleSeconds = requestTimeoutSeconds;
    request.totalSeconds = m_requestLimits.deadlineSeconds;
    request.maxBodyBytes = m_requestLimits.maxReplyBytes;
    setHeader(request, apikeyHeader, m_configuration.publishableKey.toUtf8());
    if (bearer)
        setHeader(request, authorizationHeader, "Bearer " + bearer->toUtf8());
    return request;
}

HttpRequest CommunityStore::restRequest(const QString &path, const QList<QueryItem> &query, bool authenticated) const
{
    QByteArray url;
    try {
        url = makeURL(path);
    } catch (const AppError &) {
        url = m_configuration.baseText();
    }
    std::optional<QString> bearer;
    // Asking for authentication without a session does not fail: the request goes out with the
    // apikey alone, and a 401 to it is reported as it stands.
    if (authenticated && m_session)
        bearer = m_session->accessToken;
    HttpRequest request = plainRequest("GET", url, bearer);
    // The query is written here, item by item: a URL class would re-encode it.
    const qsizetype queryStart = request.url.indexOf('?');
    // A query inside `path` is dropped, even when `query` is empty; only the items passed in are
    // sent.
    if (queryStart >= 0)
        request.url.truncate(queryStart);
    if (!query.isEmpty())
        request.url += '?' + queryText(query);
    return request;
}

HttpRequest CommunityStore::authRequest(const QString &path, const JSONValue &body) const
{
    QByteArray url;
    try {
        url = makeURL(path);
    } catch (const AppError &) {
        url = m_configuration.baseText();
    }
    // No bearer, even when a session exists. The token refresh itself is sent this way, so a 401
    // to it cannot start another refresh that would wait for the one already running.
    HttpRequest request = plainRequest("POST", url, std::nullopt);
    setHeader(request, "Content-Type", "application/json");
    request.body = body.compact();
    return request;
}

HttpRequest CommunityStore::lifecycleRequest(const JSONValue &payload) const
{
    if (!m_session)
        throw AppError(QStringLiteral("Sign in before using this community action."));
    QByteArray url;
    try {
        url = makeURL(QStringLiteral("/functions/v1/pack-lifecycle"));
    } catch (const AppError &) {
        url = m_configuration.baseText();
    }
    HttpRequest request = plainRequest("POST", url, m_session->accessToken);
    setHeader(request, "Content-Type", "application/json");
    request.body = payload.compact();
    return request;
}

void CommunityStore::validate(const Reply &reply)
{
    CommunityFailureMapping::validate(reply.status, reply.body);
}

void CommunityStore::throwUnexpected(const CommunityRecordDecoding::DecodingError &error)
{
    throw AppError(QStringLiteral("Community API returned an unexpected response. (") + error.description()
                   + QStringLiteral(")"));
}

QString CommunityStore::tooLargeMessage(qint64 bytes)
{
    return QStringLiteral("The community service sent a reply larger than %1 MB.").arg(HttpTransport::megabytes(bytes));
}

// Returns a Reply for any HTTP status, 401 and 500 included; judging the status is left to
// performNoContent. Only transport failures, cancellation and an unacceptable address throw. No
// member is touched after the wait, so the store may be destroyed meanwhile.
QCoro::Task<CommunityStore::Reply> CommunityStore::send(HttpRequest request, std::shared_ptr<TaskHandle> abandon)
{
    // An address the user set that is not acceptable: nothing goes anywhere.
    if (m_configuration.addressError)
        throw AppError(*m_configuration.addressError);
    // A read's answer only ever reaches the hub: once the hub let go, it is given up too.
    const std::shared_ptr<TaskHandle> reads = request.method == "GET" ? m_reads : nullptr;
    QPointer<HttpTransport> network = m_network;
    if (!network || (abandon && abandon->isCancelled()) || (reads && reads->isCancelled()))
        std::rethrow_exception(CommunityErrors::cancellation());
    const std::unique_ptr<HttpExchange> exchange = network->start(request);
    // The exchange is the receiver of these connections, so they vanish with it and a later cancel
    // cannot reach a destroyed object.
    for (const std::shared_ptr<TaskHandle> &handle : {abandon, reads}) {
        if (handle)
            connect(handle.get(), &TaskHandle::cancelled, exchange.get(), &HttpExchange::abandon);
    }
    // An exchange that has already finished would not emit the signal again, and waiting for it
    // would never end.
    if (!exchange->isFinished())
        co_await qCoro(exchange.get(), &HttpExchange::finished);
    if (const std::optional<TransportError> &error = exchange->error()) {
        if (error->code() == TransportError::Code::ProtocolFailure && !exchange->status())
            throw AppError(QStringLiteral("Community API returned a non-HTTP response."));
        if (error->code() == TransportError::Code::BodyTooLarge && exchange->maxBodyBytes())
            throw AppError(tooLargeMessage(*exchange->maxBodyBytes()));
        throw *error;
    }
    co_return Reply{exchange->status().value_or(0), exchange->readAll()};
}

// A resend makes sense only when a fresh token could change the answer: the reply is 401, the
// request carried a token and it went to the configured host. Under "/auth/v1/" only the user
// look-up qualifies, so a 401 to "/auth/v1/logout" is reported at once and not refreshed.
bool CommunityStore::retryApplies(const Reply &reply, const HttpRequest &request) const
{
    if (reply.status != 401 || !headerValue(request, authorizationHeader))
        return false;
    const QUrl url = QUrl::fromEncoded(request.url);
    const QString host = url.host();
    const QString baseHost = m_configuration.baseURL.host();
    if (host.isEmpty() != baseHost.isEmpty() || host != baseHost)
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    return !path.startsWith(QLatin1String("/auth/v1/")) || path == u"/auth/v1/user";
}

QCoro::Task<QByteArray> CommunityStore::performNoContent(HttpRequest request, std::shared_ptr<TaskHandle> abandon)
{
    // Both are taken before the first wait: `self` shows whether the store still exists, and
    // `revision` whether the account is still the one the request was made for.
    QPointer<CommunityStore> self(this);
    const qint64 revision = m_authRevision;

    const Reply first = co_await send(request, abandon);
    if (!self)
        std::rethrow_exception(CommunityErrors::cancellation());
    if (!retryApplies(first, request)) {
        validate(first);
        co_return first.body;
    }

    // After a sign-in or sign-out during the wait, a resend would carry another account's token,
    // so the call ends as cancelled.
    if (m_authRevision != revision || m_signedOutForLaunch)
        std::rethrow_exception(CommunityErrors::cancellation());
    const QByteArray sent = *headerValue(request, authorizationHeader);
    const QByteArray current = "Bearer " + (m_session ? m_session->accessToken.toUtf8() : QByteArray());
    // Suppose two calls go out with token A and both get 401. The first refreshes to token B; the
    // second then finds "Bearer A" differing from "Bearer B" and resends with B without spending
    // another refresh.
    if (sent != current) {
        // A newer token exists already: resend with it, no refresh.
        if (!m_session)
            std::rethrow_exception(CommunityErrors::cancellation());
    } else {
        co_await refreshSession();
        // The refresh was a wait too, so the store, the revision and the session are all checked
        // again before the token is read.
        if (!self || m_authRevision != revision || m_signedOutForLaunch || !m_session)
            std::rethrow_exception(CommunityErrors::cancellation());
    }

    HttpRequest retry = request;
    setHeader(retry, authorizationHeader, "Bearer " + m_session->accessToken.toUtf8());
    const Reply second = co_await send(retry, abandon);
    // The second reply is final: another 401 is handled as a failure and starts no further
    // refresh.
    validate(second);
    co_return second.body;
}

// --- Session -------------------------------------------------------------------

std::optional<QString> CommunityStore::persistSessionOrKeepInMemory(const CommunityAuthSession &session)
{
    // The session goes live before the write, so a keyring failure costs only persistence. A
    // successful write also clears the warning left by an earlier failure.
    m_session = session;
    m_signedOutForLaunch = false;
    try {
        m_sessionFunctions.write(session);
        m_sessionPersistenceWarning.reset();
        return std::nullopt;
    } catch (...) {
        const QString warning = QStringLiteral("Signed in for this launch, but the system keyring could not persist the "
                                               "community session securely (")
                                + describeError(std::current_exception())
                                + QStringLiteral("). This session is only held in memory and will not survive quitting.");
        m_sessionPersistenceWarning = warning;
        return warning;
    }
}

QCoro::Task<> CommunityStore::refreshSession()
{
    // The local copy keeps the Refresh alive: runRefresh empties m_refresh before it wakes the
    // waiters, and they still have to read `error`.
    if (const std::shared_ptr<Refresh> running = m_refresh) {
        co_await running->done->waitUntilFinished();
        if (running->error)
            std::rethrow_exception(running->error);
        co_return;
    }
    if (!m_session)
        throw AppError(QStringLiteral("Sign in again to continue."));
    const auto refresh = std::make_shared<Refresh>();
    // Must be set before runRefresh starts. That coroutine runs at once up to its first wait and
    // may even finish there; setting the slot afterwards would leave a finished refresh in it, and
    // later callers would join that one.
    m_refresh = refresh;
    // Its own task: it outlives any one waiter, and every waiter awaits its handle.
    runRefresh(refresh, *m_session, m_authRevision);
    co_await refresh->done->waitUntilFinished();
    if (refresh->error)
        std::rethrow_exception(refresh->error);
}

QCoro::Task<> CommunityStore::runRefresh(std::shared_ptr<Refresh> refresh, CommunityAuthSession session,
                                         qint64 revision)
{
    QPointer<CommunityStore> self(this);
    try {
        co_await renewSession(session, revision);
    } catch (...) {
        refresh->error = std::current_exception();
    }
    if (self) {
        // The revision check keeps a rejected old token from signing out an account that signed in
        // while the exchange ran.
        if (refresh->error && m_authRevision == revision && rejectsRefreshToken(refresh->error))
            signOutAfterRejectedRefresh();
        if (m_refresh == refresh)
            m_refresh.reset();
    }
    // Comes last, so waiters resume with the slot free and any sign-out done. It runs even when
    // the store is gone; otherwise they would wait forever.
    refresh->done->finish();
}

QCoro::Task<> CommunityStore::renewSession(CommunityAuthSession session, qint64 revision)
{
    QPointer<CommunityStore> self(this);
    const CommunityAuthResponse reply =
        co_await authJSON<CommunityAuthResponse>(refreshTokenPath(), refreshTokenBody(session));
    // A sign-out during the exchange must win: storing the new tokens now would bring the ended
    // session back.
    if (!self || m_authRevision != revision || m_signedOutForLaunch)
        std::rethrow_exception(CommunityErrors::cancellation());
    if (!reply.accessToken || !reply.refreshToken || !reply.user)
        throw AppError(QStringLiteral("Session refresh response was incomplete."));
    // Checked before anything is stored, so on a mismatch the current session and user stay as
    // they were.
    if (m_user && m_user->id != reply.user->id)
        throw AppError(QStringLiteral("Session renewal returned a different account. Sign in again."));
    const std::optional<QString> warning =
        persistSessionOrKeepInMemory(CommunityAuthSession{*reply.accessToken, *reply.refreshToken});
    setUser(reply.user);
    // A renewed session does not carry moderator access over: the flag is raised, access is
    // withdrawn and the queue is emptied.
    m_requiresExplicitModeratorSignIn = true;
    setIsModerator(false);
    setModerationQueue({});
    if (warning)
        setBannerMessage(warning);
}

// Local only, since the service has already refused the token. m_signedOutForLaunch makes calls
// that get their 401 later end as cancelled, although the revision stays the same.
void CommunityStore::signOutAfterRejectedRefresh()
{
    m_session.reset();
    setUser(std::nullopt);
    setProfile(std::nullopt);
    setIsModerator(false);
    setModerationQueue({});
    m_signedOutForLaunch = true;
    try {
        m_sessionFunctions.clear();
    } catch (...) {
        setBannerMessage(
            QStringLiteral("Signed out locally, but secure session cleanup failed. Automatic restore is disabled."));
    }
}

QCoro::Task<> CommunityStore::signOut()
{
    QPointer<CommunityStore> self(this);
    // Built before anything is cleared: it carries the token being ended.
    std::optional<HttpRequest> logout;
    if (m_session) {
        QByteArray url;
        try {
            url = makeURL(QStringLiteral("/auth/v1/logout"));
        } catch (const AppError &) {
            url = m_configuration.baseText();
        }
        logout = plainRequest("POST", url, m_session->accessToken);
    }

    // Raised before any state is cleared, so calls still waiting see a different revision when
    // they resume and drop their results.
    const qint64 revision = ++m_authRevision;
    m_signedOutForLaunch = true;
    m_session.reset();
    setUser(std::nullopt);
    setProfile(std::nullopt);
    m_requiresExplicitModeratorSignIn = false;
    setIsModerator(false);
    setModerationQueue({});
    try {
        m_sessionFunctions.clear();
        setBannerMessage(QStringLiteral("Signed out."));
    } catch (...) {
        setBannerMessage(QStringLiteral("Signed out locally, but the saved secure session could not be removed. "
                                        "Automatic restore is disabled until you sign in again."));
    }

    if (!logout)
        co_return;
    bool failed = false;
    try {
        co_await performNoContent(*logout);
    } catch (...) {
        failed = true;
    }
    // Reported only while this sign-out is still the latest account change; a sign-in during the
    // wait keeps its own banner. The text is appended, giving "Signed out. Server logout could not
    // be confirmed.", and the fallback covers a banner closed meanwhile.
    if (failed && self && m_authRevision == revision)
        setBannerMessage(m_bannerMessage.value_or(QStringLiteral("Signed out locally."))
                         + QStringLiteral(" Server logout could not be confirmed."));
}
