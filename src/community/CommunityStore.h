#pragma once

#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "client/JSONValue.h"
#include "client/TaskHandle.h"
#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityInstallSteps.h"
#include "community/CommunityRecordDecoding.h"
#include "community/CommunityRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The client of the hosted community service: its published state, the
// session it keeps and the request layer every call to the service passes
// through. One per hub screen, main thread only. Every wait is followed by a
// look at `authRevision` (raised by each sign-in, sign-up and sign-out), so a
// result obtained for an earlier account never lands.
class CommunityStore final : public QObject
{
    Q_OBJECT

public:
    // The saved-session operations; any left empty is the keyring's
    // (CommunitySessionKeychain).
    struct SessionFunctions
    {
        std::function<std::optional<CommunityAuthSession>()> read;
        std::function<void(const CommunityAuthSession &)> write; // throws on failure
        std::function<void()> clear;                              // throws on failure
    };

    // One query item of a REST request, sent in the order given.
    struct QueryItem
    {
        QString name;
        QString value;
    };

    // What the service answered.
    struct Reply
    {
        int status = 0;
        QByteArray body;
    };

    static constexpr double requestTimeoutSeconds = 45; // the longest wait for the next data
    static constexpr double stagingTimeoutSeconds = 60;
    // The whole of one call, however its data trickles in: past it the call
    // fails with "The request timed out.".
    static constexpr double requestDeadlineSeconds = 120;
    // The longest reply body of a call: a catalog page of 200 assets with
    // every field at its longest is under 2 MB, and even a whole catalog of
    // 10,000 typical assets in one reply is about 20 MB. A longer body ends
    // the call with "The community service sent a reply larger than 64 MB.".
    // (The hub's memory stays well under 200 MB while a reply runs endless.)
    static constexpr qint64 maxReplyBytes = 64 * 1024 * 1024;

    // What every request of the store is held to; tests shorten them.
    struct RequestLimits
    {
        double deadlineSeconds = requestDeadlineSeconds;
        qint64 maxReplyBytes = CommunityStore::maxReplyBytes;
    };
    void setRequestLimits(const RequestLimits &limits) { m_requestLimits = limits; }
    const RequestLimits &requestLimits() const { return m_requestLimits; }
    // "The community service sent a reply larger than N MB.", for a cap of `bytes`.
    static QString tooLargeMessage(qint64 bytes);
    // Paging stops here even when every page is full, as the workspace catalog caps.
    static constexpr int maximumCatalogRows = 10000;
    static constexpr int maximumUploadTags = 10;

    explicit CommunityStore(HttpTransport *network, CommunityBackendConfiguration configuration,
                            SessionFunctions sessionFunctions = {}, QObject *parent = nullptr);
    // With the application's install ledger (the constructor above gives the
    // store one of its own). The ledger must outlive the store.
    CommunityStore(HttpTransport *network, CommunityBackendConfiguration configuration,
                   CommunityInstallLedger *ledger, SessionFunctions sessionFunctions = {}, QObject *parent = nullptr);
    ~CommunityStore() override;

    // Published state.
    const QList<CommunityAsset> &assets() const { return m_assets; }
    const std::optional<CommunityAuthUser> &user() const { return m_user; }
    const std::optional<CommunityProfile> &profile() const { return m_profile; }
    bool isLoading() const { return m_isLoading; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    bool isUploading() const { return m_isUploading; }
    bool isModerator() const { return m_isModerator; }
    const QList<CommunityUpload> &moderationQueue() const { return m_moderationQueue; }
    // Why the last load of the review queue failed, while the queue last
    // listed and moderator access are kept; gone with the next answer and
    // with moderator access.
    const std::optional<QString> &moderationQueueError() const { return m_moderationQueueError; }
    // The install slot and history are the ledger's, shared by every store.
    const QList<CommunityInstalledPackage> &installedPackages() const { return m_ledger->installedPackages(); }
    const std::optional<QString> &installingPackageHash() const { return m_ledger->installingPackageHash(); }
    const std::optional<QString> &installProgressMessage() const { return m_ledger->installProgressMessage(); }
    CommunityInstallLedger *installLedger() const { return m_ledger; }
    const std::optional<QString> &bannerMessage() const { return m_bannerMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void setBannerMessage(const std::optional<QString> &message);
    // The user closed the banner: the ledger's notice goes with it.
    void dismissBanner();
    // A hub shows the banner: a notice of the ledger in it has been seen.
    void bannerShown();
    void setErrorMessage(const std::optional<QString> &message);

    // Unpublished state.
    const std::optional<CommunityAuthSession> &session() const { return m_session; }
    const std::optional<QString> &sessionPersistenceWarning() const { return m_sessionPersistenceWarning; }
    qint64 authRevision() const { return m_authRevision; }
    bool signedOutForLaunch() const { return m_signedOutForLaunch; }
    bool requiresExplicitModeratorSignIn() const { return m_requiresExplicitModeratorSignIn; }
    bool isRefreshing() const { return bool(m_refresh); }
    const CommunityBackendConfiguration &configuration() const { return m_configuration; }

    // The install history file: "Quorvallent/Community/installed-packages.json"
    // in the user's data folder, or another file (tests).
    static QString defaultInstalledPackagesPath();
    const QString &installedPackagesPath() const { return m_ledger->path(); }
    void setInstalledPackagesPath(const QString &path) { m_ledger->setPath(path); }

    // --- Installs (CommunityStoreInstall.cpp) -----------------------------------

    // The checksum a catalog asset installs under: the release's, else the asset's.
    static std::optional<QString> packageHash(const CommunityAsset &asset);
    bool isPackageInstalled(const CommunityAsset &asset, const QString &groupID) const;
    bool hasDifferentVersionInstalled(const CommunityAsset &asset, const QString &groupID) const;
    // Downloads, verifies, validates and installs a catalog package into the
    // stack and records it; the outcome goes to the banner. An asset already
    // installed there only sets the banner.
    QCoro::Task<> installPackage(CommunityAsset asset, std::optional<APIClient> client, QString groupID);
    // Checks, validates and installs a .pack file from disk and records it.
    QCoro::Task<> importLocalPackage(QString filePath, std::optional<APIClient> client, QString groupID);
    // Writes the whole history; throws AppError.
    void saveInstalledPackages() { m_ledger->save(); }
    // The package work; tests put fakes here.
    void setInstallSteps(CommunityInstallSteps steps) { m_installSteps = std::move(steps); }
    const CommunityInstallSteps &installSteps() const { return m_installSteps; }
    // "12 Knowledge records, 1 Flows, 2 Scripts (disabled)": the counts above zero.
    static QString countList(const CommunityInstallResult &result);

    // --- Account -----------------------------------------------------------

    // Loads the install history, restores and checks the saved session (not
    // after a sign-out in this launch), then loads the catalog. Never fails.
    QCoro::Task<> bootstrap();
    // Fails with the request layer's errors, or AppErrors of its own.
    QCoro::Task<> signIn(QString email, QString password, std::optional<QString> captchaToken);
    // True when signed in at once; false when the account awaits e-mail confirmation.
    QCoro::Task<bool> signUp(QString email, QString password, QString username, QString displayName,
                             std::optional<QString> captchaToken);

    // Ends the session: locally at once (the logout request is built first,
    // with the token being ended), then tells the service. Never fails.
    QCoro::Task<> signOut();

    // Makes `session` the live one and saves it; when saving fails the session
    // stays in memory and the warning is returned (and kept).
    std::optional<QString> persistSessionOrKeepInMemory(const CommunityAuthSession &session);

    // Exchanges the refresh token for a new session, one exchange at a time:
    // a caller arriving while one runs gets that exchange's outcome. A rejected
    // refresh token signs out locally (without raising the revision).
    QCoro::Task<> refreshSession();

    // --- Profile --------------------------------------------------------------

    // Publishes the user's profile row, creating it when there is none (a
    // second, suffixed name when the first is taken). Fails with the service's
    // error, or with the cancellation error when the signed-in user changed
    // meanwhile; `profile` is left as it was on failure.
    QCoro::Task<> ensureProfile(CommunityAuthUser user, std::optional<QString> preferredUsername,
                                std::optional<QString> preferredDisplayName);
    static QString normalizeUsername(const QString &text);

    // --- Catalog, moderation and uploads ---------------------------------------

    // Pages through the published catalog; a failed page keeps the old one.
    // A load started while another runs takes over: the earlier one is
    // abandoned at once, its connection closed and what it held freed.
    QCoro::Task<> loadCatalog();
    // Whether a catalog load has been answered since the store was made.
    bool hasLoadedCatalog() const { return m_hasLoadedCatalog; }
    // Whether the signed-in account may moderate, and its review queue. Never
    // fails: a refusal by the service ends moderator access (with a banner
    // when it was held); a service that could not answer leaves access and the
    // queue as they were and sets moderationQueueError. Like a catalog load, a
    // newer probe abandons one still running.
    QCoro::Task<> probeModeratorAccess();

    // The hub has let go of the store: the reads in flight (the catalog, the
    // moderator probe, the user and profile look-ups), whose answers nothing
    // would show, are abandoned at once, and so is any read started later.
    // Calls that change something on the service run to their end.
    void abandonReads();
    // Reserves, stages, records and validates an upload; one at a time.
    QCoro::Task<CommunityValidationResponse> uploadAndValidate(QByteArray packageData, QString originalFileName,
                                                               QString title, QString slug, QString description,
                                                               QString license, QStringList tags);
    QCoro::Task<> submitForReview(QString uploadID, bool attestation);
    // A moderator's decision on a queued upload ("approve", "request_changes",
    // "reject"); every action but "approve" needs a note of five characters or
    // more. On success sets the banner, then reloads the queue and the catalog;
    // a failure (a reply whose "ok" is false included) changes nothing.
    QCoro::Task<> decideReview(CommunityUpload upload, QString action, QString notes);
    static constexpr int minimumReviewNote = 5;

    // The upload checks in their order (size, slug, title, licence); throws AppError.
    static void checkUpload(qint64 size, const QString &slug, const QString &title, const QString &license);
    // Trimmed, without empty ones or repeats, at most ten.
    static QStringList uploadTags(const QStringList &tags);

    // --- Request layer -------------------------------------------------------
    // Used by the store's operations; public so that tests reach each rule.

    // The service URL for `path` (which may carry its own query): the base
    // URL's text followed by the path. Throws AppError "Invalid community API path.".
    QByteArray makeURL(const QString &path) const;
    // The three builders; a path that makes no URL gives the base URL itself.
    HttpRequest restRequest(const QString &path, const QList<QueryItem> &query, bool authenticated) const;
    HttpRequest authRequest(const QString &path, const JSONValue &body) const; // throws JSONEncodingError
    // Throws AppError "Sign in before using this community action." without a session.
    HttpRequest lifecycleRequest(const JSONValue &payload) const;
    // A request of the store's own: "apikey", the bearer when `bearer` is set.
    HttpRequest plainRequest(const QByteArray &method, const QByteArray &url,
                             const std::optional<QString> &bearer) const;

    // The query items of one catalog page and of a user's profile row.
    static constexpr int catalogPageSize = 200;
    static QList<QueryItem> catalogQuery(qint64 offset);
    static QList<QueryItem> profileQuery(const QString &userId);

    // The query text of `items`: name=value pairs joined by "&", with letters,
    // digits and "-._~,:!()/?" kept as they are.
    static QByteArray queryText(const QList<QueryItem> &items);

    // The raw executor: one send, one resend at most after an expired token.
    // Cancelling `abandon` gives the call up at once: its connection is closed
    // and it fails with the cancellation error.
    QCoro::Task<QByteArray> performNoContent(HttpRequest request, std::shared_ptr<TaskHandle> abandon = {});
    // The executor, then the strict decoder.
    template <typename T>
    QCoro::Task<T> perform(HttpRequest request, std::shared_ptr<TaskHandle> abandon = {});

    template <typename T>
    QCoro::Task<T> requestJSON(QString path, QList<QueryItem> query, bool authenticated,
                               std::shared_ptr<TaskHandle> abandon = {})
    {
        co_return co_await perform<T>(restRequest(path, query, authenticated), std::move(abandon));
    }
    // A body that cannot be serialised fails before anything is sent.
    template <typename T>
    QCoro::Task<T> authJSON(QString path, JSONValue body)
    {
        co_return co_await perform<T>(authRequest(path, body));
    }
    template <typename T>
    QCoro::Task<T> invokeLifecycle(JSONValue payload, std::shared_ptr<TaskHandle> abandon = {});

    // The check of every reply (CommunityFailureMapping).
    static void validate(const Reply &reply);

signals:
    void assetsChanged();
    void userChanged();
    void profileChanged();
    void isLoadingChanged();
    void isAuthenticatingChanged();
    void isUploadingChanged();
    void isModeratorChanged();
    void moderationQueueChanged();
    void moderationQueueErrorChanged();
    void installedPackagesChanged();
    void installingPackageHashChanged();
    void installProgressMessageChanged();
    void bannerMessageChanged();
    void errorMessageChanged();

private:
    struct Refresh
    {
        std::shared_ptr<TaskHandle> done = std::make_shared<TaskHandle>();
        std::exception_ptr error;
    };

    QCoro::Task<Reply> send(HttpRequest request, std::shared_ptr<TaskHandle> abandon);
    // A fresh handle for a call of one kind, cancelling the one it replaces.
    static std::shared_ptr<TaskHandle> replaceCall(std::shared_ptr<TaskHandle> &slot);
    QByteArray urlOrBase(const QString &path) const;

    void loadInstalledPackages();
    QCoro::Task<CommunityAuthUser> fetchCurrentUser();
    QCoro::Task<> prepareProfile(CommunityAuthUser user, std::optional<QString> preferredUsername,
                                 std::optional<QString> preferredDisplayName);
    void dropRestoredSession();
    QString signUpPath() const;
    static QString currentUserPath();
    static QString sessionNotCheckedMessage();
    QCoro::Task<QList<CommunityProfile>> lookUpProfile(QString userId);
    HttpRequest profileCreationRequest(const JSONValue &row) const;
    void requireSameUser(const QString &userId) const;
    static AppError noProfileError();
    static AppError noProfileRecordError();
    static AppError incompleteSignInError();
    static QString signedInMessage();
    static AppError signOutFirstError();
    static AppError unexpectedSignUpError();
    static QString previousCleanupFailedMessage();
    static QString confirmationPendingMessage();
    static QString accountReadyMessage();

    QCoro::Task<CommunityValidationResponse> uploadSteps(QByteArray packageData, QString originalFileName, QString title,
                                                         QString slug, QString description, QString license,
                                                         QStringList tags, QString ownerID, QString accessToken);
    static JSONValue uploadRecord(const QString &uploadID, const QString &ownerID, const QString &originalFileName,
                                  const QString &title, const QString &slug, const QString &description,
                                  const QString &license, const QStringList &tags, const QString &storagePath,
                                  qint64 size);
    HttpRequest stagingUploadRequest(const QString &storagePath, const QString &accessToken,
                                     const QByteArray &data) const;
    HttpRequest uploadRecordRequest(const JSONValue &record) const;
    HttpRequest stagingCleanupRequest(const QString &storagePath) const;
    static AppError signInToShareError();
    static AppError uploadRunningError();
    static AppError cannotUploadError();
    static AppError notReservedError();
    static AppError notRegisteredError();
    static AppError notAcceptedError(const CommunityValidationResponse &validation);
    static QString validatedMessage();
    static AppError attestationError();
    static AppError notSubmittedError();
    static QString submittedMessage();
    static AppError reviewNoteError();
    static AppError decisionRefusedError();
    static QString decisionMessage(bool approved);
    QCoro::Task<> runRefresh(std::shared_ptr<Refresh> refresh, CommunityAuthSession session, qint64 revision);
    QCoro::Task<> renewSession(CommunityAuthSession session, qint64 revision);
    void signOutAfterRejectedRefresh();
    bool retryApplies(const Reply &reply, const HttpRequest &request) const;
    [[noreturn]] static void throwUnexpected(const CommunityRecordDecoding::DecodingError &error);

    void setUser(const std::optional<CommunityAuthUser> &user);
    void setAssets(const QList<CommunityAsset> &assets);
    void setIsLoading(bool value);
    void setIsUploading(bool value);
    void setIsAuthenticating(bool value);
    void setProfile(const std::optional<CommunityProfile> &profile);
    void setIsModerator(bool value);
    void setModerationQueue(const QList<CommunityUpload> &queue);
    void setModerationQueueError(const std::optional<QString> &error);
    static bool refusesModeratorAccess(const std::exception_ptr &failure);
    static QString queueClosedPrefix();
    static QString queueNotConfirmedMessage();

    QList<CommunityAsset> m_assets;
    std::optional<CommunityAuthUser> m_user;
    std::optional<CommunityProfile> m_profile;
    bool m_isLoading = false;
    bool m_isAuthenticating = false;
    bool m_isUploading = false;
    bool m_isModerator = false;
    QList<CommunityUpload> m_moderationQueue;
    std::optional<QString> m_moderationQueueError;
    std::optional<QString> m_bannerMessage;
    std::optional<QString> m_errorMessage;

    std::optional<CommunityAuthSession> m_session;
    std::optional<QString> m_sessionPersistenceWarning;
    QPointer<HttpTransport> m_network;
    SessionFunctions m_sessionFunctions;
    qint64 m_authRevision = 0;
    bool m_signedOutForLaunch = false;
    std::shared_ptr<Refresh> m_refresh;
    bool m_requiresExplicitModeratorSignIn = false;
    bool m_hasLoadedCatalog = false;
    // The running catalog load's and moderator probe's handles, and the one
    // every read shares, cancelled when the hub lets go.
    std::shared_ptr<TaskHandle> m_catalogCall;
    std::shared_ptr<TaskHandle> m_probeCall;
    std::shared_ptr<TaskHandle> m_reads = std::make_shared<TaskHandle>();
    RequestLimits m_requestLimits;
    CommunityBackendConfiguration m_configuration;
    std::unique_ptr<CommunityInstallLedger> m_ownLedger;
    CommunityInstallLedger *m_ledger = nullptr;
    CommunityInstallSteps m_installSteps;
    CommunityInstallSteps defaultInstallSteps();
};

template <typename T>
QCoro::Task<T> CommunityStore::perform(HttpRequest request, std::shared_ptr<TaskHandle> abandon)
{
    const QByteArray body = co_await performNoContent(std::move(request), std::move(abandon));
    try {
        co_return CommunityRecordDecoding::decodeBody<T>(body);
    } catch (const CommunityRecordDecoding::DecodingError &error) {
        throwUnexpected(error);
    }
}

template <typename T>
QCoro::Task<T> CommunityStore::invokeLifecycle(JSONValue payload, std::shared_ptr<TaskHandle> abandon)
{
    // Built before the first wait: without a session nothing is sent.
    HttpRequest request = lifecycleRequest(payload);
    co_return co_await perform<T>(std::move(request), std::move(abandon));
}
