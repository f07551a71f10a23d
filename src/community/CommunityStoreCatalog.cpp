// Catalog paging, the moderator probe, uploads and review submission of CommunityStore.

#include "community/CommunityStore.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"
#include "client/Graphemes.h"
#include "client/ObservableProperty.h"
#include "community/CommunityErrors.h"
#include "community/CommunityPackageInstaller.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace {

// Texts and bodies are built outside the coroutines: g++ 12 cannot compile
// QStringLiteral inside one.
QString artifactsPath()
{
    return QStringLiteral("/rest/v1/community_artifacts");
}

JSONValue actionPayload(const char *action)
{
    return JSONValue::Object{{QStringLiteral("action"), QString::fromLatin1(action)}};
}

// The size announced here is that of the same byte array that uploadSteps stages afterwards.
JSONValue reservePayload(const QString &uploadID, qint64 size)
{
    return JSONValue::Object{{QStringLiteral("action"), QStringLiteral("reserve")},
                             {QStringLiteral("upload_id"), uploadID},
                             {QStringLiteral("size_bytes"), size}};
}

JSONValue validatePayload(const QString &uploadID)
{
    return JSONValue::Object{{QStringLiteral("action"), QStringLiteral("validate")},
                             {QStringLiteral("upload_id"), uploadID}};
}

// "attestation" can be a constant because submitForReview throws before building this body unless
// the user has confirmed it.
JSONValue submitPayload(const QString &uploadID)
{
    return JSONValue::Object{{QStringLiteral("action"), QStringLiteral("submit_review")},
                             {QStringLiteral("upload_id"), uploadID},
                             {QStringLiteral("attestation"), true}};
}

// Matches the whole text against the 8-4-4-4-12 hexadecimal form without braces; the anchored
// pattern rejects extra characters such as a slash before or after it. The expression is static,
// so it is built once.
bool isLowerCaseUUID(const QString &text)
{
    static const QRegularExpression uuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    return uuid.match(text).hasMatch();
}

bool isUUID(const QString &text)
{
    return isLowerCaseUUID(text.toLower());
}

} // namespace

// Trims the tags, drops empty ones and repeats, and keeps the order of first appearance: " synth",
// "synth", "" and "Synth" give "synth" and "Synth", as the comparison is case-sensitive. The limit
// counts kept tags, so blanks and repeats use up none of it.
QStringList CommunityStore::uploadTags(const QStringList &tags)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &tag : tags) {
        const QString trimmed = tag.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        kept.append(trimmed);
        if (kept.size() == maximumUploadTags)
            break;
    }
    return kept;
}

// Throws on the first rule broken, in the order size, slug, title, license. It runs before
// anything is sent, so a rejected package leaves nothing on the service.
void CommunityStore::checkUpload(qint64 size, const QString &slug, const QString &title, const QString &license)
{
    if (size < CommunityPackageInstaller::minPackageBytes || size > CommunityPackageInstaller::maxPackageBytes)
        throw AppError(QStringLiteral("The generated package must be between 22 bytes and 200 KiB."));
    // One leading letter or digit plus 1 to 80 further characters gives the 2 to 81 of the
    // message. "a" is too short, "a1" passes, and ".a1" fails because a dot may not come first.
    static const QRegularExpression slugPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9._-]{1,80}")));
    const int slugLength = Graphemes::count(slug);
    if (slugLength < 2 || slugLength > 81 || !slugPattern.match(slug).hasMatch())
        throw AppError(QStringLiteral("Slug must be 2–81 lowercase letters, numbers, dots, underscores or hyphens."));
    // Length is taken with Graphemes::count and not QString::size, which counts UTF-16 units and
    // would give 2 for a single emoji outside the basic plane.
    const int titleLength = Graphemes::count(title);
    if (titleLength < 2 || titleLength > 120)
        throw AppError(QStringLiteral("Title must be 2–120 characters."));
    if (license.isEmpty())
        throw AppError(QStringLiteral("Choose a license."));
}

void CommunityStore::setAssets(const QList<CommunityAsset> &assets)
{
    assignProperty(this, m_assets, assets, &CommunityStore::assetsChanged);
}

void CommunityStore::setIsLoading(bool value)
{
    assignProperty(this, m_isLoading, value, &CommunityStore::isLoadingChanged);
}

void CommunityStore::setIsUploading(bool value)
{
    assignProperty(this, m_isUploading, value, &CommunityStore::isUploadingChanged);
}

// Collects the catalog page by page in a local list and publishes it in one step at the end, so a
// run that fails or is overtaken never leaves a partial catalog on show.
QCoro::Task<> CommunityStore::loadCatalog()
{
    QPointer<CommunityStore> self(this);
    // This run's handle takes the place of the earlier one in m_catalogCall. An overtaken run
    // finds its own handle cancelled and leaves without publishing.
    const std::shared_ptr<TaskHandle> call = replaceCall(m_catalogCall);
    // An overtaken run returns without clearing this flag, because the newer run has set it too
    // and clears it when it ends.
    setIsLoading(true);
    QList<CommunityAsset> all;
    qint64 offset = 0;
    for (;;) {
        QList<CommunityAsset> page;
        std::exception_ptr failure;
        try {
            page = co_await requestJSON<QList<CommunityAsset>>(artifactsPath(), catalogQuery(offset), false, call);
        } catch (...) {
            // Kept rather than reported at once: the cancellation test below must come first, or
            // an overtaken run would show its error over the newer one.
            failure = std::current_exception();
        }
        // Overtaken by a newer load (the user refreshed): that one publishes.
        // Given up (the hub let go): nothing is shown any more.
        if (!self || call->isCancelled() || m_reads->isCancelled())
            co_return;
        if (failure) {
            // The rows of this run are dropped; the previous catalog stays.
            setErrorMessage(describeError(failure));
            setIsLoading(false);
            co_return;
        }
        all += page;
        // A page that is not full is the last. If pages held 100 rows, replies of 100, 100 and 40
        // would end the loop with 240 rows; exactly 200 rows would cost a third, empty request.
        // The row limit ends the loop even if full pages keep coming.
        if (page.size() < catalogPageSize || all.size() >= maximumCatalogRows) {
            // The last page can overshoot the limit, so the surplus rows are cut off.
            if (all.size() > maximumCatalogRows)
                all.resize(maximumCatalogRows);
            // Set before setAssets, so code reacting to assetsChanged already finds the catalog
            // marked as loaded.
            m_hasLoadedCatalog = true;
            setAssets(all);
            setErrorMessage(std::nullopt);
            setIsLoading(false);
            co_return;
        }
        // Moves on by the number of rows received, so the next page starts right after the last
        // row held.
        offset += page.size();
    }
}

// Finds out whether the user is a moderator by asking for the moderation queue: a positive reply
// both proves access and supplies the list. Failures of the request do not reach the caller; they
// end in the queue error, the banner or nowhere.
QCoro::Task<> CommunityStore::probeModeratorAccess()
{
    QPointer<CommunityStore> self(this);
    const qint64 revision = m_authRevision;
    // Without a user and a session, or while an explicit sign-in is required, access is withdrawn
    // locally and no request is made.
    if (!m_user || !m_session || m_requiresExplicitModeratorSignIn) {
        setIsModerator(false);
        setModerationQueue({});
        co_return;
    }
    // A newer probe replaces the handle of an older one, so replies arriving out of order cannot
    // overwrite the newer result.
    const std::shared_ptr<TaskHandle> call = replaceCall(m_probeCall);
    std::optional<CommunityActionResponse> reply;
    std::exception_ptr failure;
    try {
        reply = co_await invokeLifecycle<CommunityActionResponse>(actionPayload("moderation_list"), call);
    } catch (...) {
        failure = std::current_exception();
    }
    // Overtaken by a newer probe, or given up with the hub: that one decides.
    if (!self || call->isCancelled())
        co_return;
    if (reply && reply->ok) {
        // The reply counts only for the account that asked. If the revision changed meanwhile, it
        // is dropped and the present state stays.
        if (m_authRevision == revision && !m_requiresExplicitModeratorSignIn && m_user) {
            setModerationQueueError(std::nullopt);
            setIsModerator(true);
            // A positive reply without a list is taken as an empty queue.
            setModerationQueue(reply->uploads.value_or(QList<CommunityUpload>()));
        }
        co_return;
    }
    if (m_authRevision != revision)
        co_return;
    // Sorts the outcome. No exception means the reply said "ok": false, which counts as a refusal,
    // as do statuses 401 and 403. A 503 is neither refusal nor cancellation, so the branch below
    // keeps the known queue.
    const bool refused = !failure || refusesModeratorAccess(failure);
    const bool cancelled = failure && CommunityErrors::isCancellation(failure);
    if (!refused && !cancelled) {
        // The service could not be asked (unreachable, failing, an unreadable
        // reply): nothing is known about the queue, so the one last listed
        // stays and the failure is shown instead of an empty queue.
        if (m_isModerator)
            setModerationQueueError(describeError(failure));
        co_return;
    }
    // The service said no (or answered "ok": false): no moderator access.
    const bool wasModerator = m_isModerator;
    // Reached by refusals and cancellations alike. The old value was read first, since this call
    // overwrites it.
    setIsModerator(false);
    setModerationQueue({});
    // The banner is for someone who loses access. A user who never was a moderator is refused
    // silently, and a cancelled request closes the queue without a message.
    if (wasModerator && refused)
        setBannerMessage(queueClosedPrefix()
                         + (failure ? CommunityErrors::sentence(describeError(failure)) : queueNotConfirmedMessage()));
}

// Only these two statuses count as an answer about access; another status or another kind of
// exception says nothing about it.
bool CommunityStore::refusesModeratorAccess(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CommunityHTTPError &error) {
        return error.status() == 401 || error.status() == 403;
    } catch (...) {
        return false;
    }
}

QString CommunityStore::queueClosedPrefix()
{
    return QStringLiteral("Review queue closed: ");
}

QString CommunityStore::queueNotConfirmedMessage()
{
    return QStringLiteral("the community service did not confirm moderator access.");
}

// Wraps uploadSteps so that the uploading flag is cleared whichever step ends the upload, and
// passes its result or exception on unchanged.
QCoro::Task<CommunityValidationResponse>
CommunityStore::uploadAndValidate(QByteArray packageData, QString originalFileName, QString title, QString slug,
                                  QString description, QString license, QStringList tags)
{
    if (!m_user || !m_session)
        throw signInToShareError();
    // A second upload is refused and leaves the running one alone.
    if (m_isUploading)
        throw uploadRunningError();
    QPointer<CommunityStore> self(this);
    // Copied before the first await: the staging path and the staging request keep to the account
    // that started the upload, even if m_user or m_session changes later.
    const QString ownerID = m_user->id;
    const QString accessToken = m_session->accessToken;
    setIsUploading(true);

    std::optional<CommunityValidationResponse> result;
    std::exception_ptr failure;
    try {
        result = co_await uploadSteps(packageData, originalFileName, title, slug, description, license, tags,
                                      ownerID, accessToken);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        setIsUploading(false);
    if (failure)
        std::rethrow_exception(failure);
    // Without a failure uploadSteps has returned a value, so the optional is filled here.
    co_return *result;
}

AppError CommunityStore::signInToShareError()
{
    return AppError(QStringLiteral("Sign in before sharing workspace items."));
}

AppError CommunityStore::uploadRunningError()
{
    return AppError(QStringLiteral("An upload is already in progress."));
}

// Builds the database row for a staged package. The file name is cut to 255 and the description to
// 2000 without an error, whereas title, slug and license enter as given, because checkUpload has
// already refused bad ones.
JSONValue CommunityStore::uploadRecord(const QString &uploadID, const QString &ownerID, const QString &originalFileName,
                                       const QString &title, const QString &slug, const QString &description,
                                       const QString &license, const QStringList &tags, const QString &storagePath,
                                       qint64 size)
{
    JSONValue::Array tagValues;
    for (const QString &tag : uploadTags(tags))
        tagValues.append(tag);
    return JSONValue::Object{
        {QStringLiteral("id"), uploadID},
        {QStringLiteral("owner_id"), ownerID},
        {QStringLiteral("original_file_name"), Graphemes::prefix(originalFileName, 255)},
        {QStringLiteral("title"), title},
        {QStringLiteral("slug"), slug},
        {QStringLiteral("description"), Graphemes::prefix(description, 2000)},
        {QStringLiteral("tags"), tagValues},
        {QStringLiteral("license"), license},
        {QStringLiteral("storage_path"), storagePath},
        {QStringLiteral("size_bytes"), size},
        {QStringLiteral("status"), QStringLiteral("uploaded")},
    };
}

// Uses the token handed in, not m_session, so the package is stored under the session the upload
// began with.
HttpRequest CommunityStore::stagingUploadRequest(const QString &storagePath, const QString &accessToken,
                                                 const QByteArray &data) const
{
    // Unlike the other requests, a path that makes no URL fails the upload.
    HttpRequest request =
        plainRequest("POST", makeURL(QStringLiteral("/storage/v1/object/community-staging/") + storagePath), accessToken);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
    request.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("0")});
    // Tells the storage service to refuse an object that already exists at this path instead of
    // overwriting it.
    request.headers.append({QByteArrayLiteral("x-upsert"), QByteArrayLiteral("false")});
    request.body = data;
    // The package transfer has its own idle limit, separate from what plainRequest sets.
    request.idleSeconds = stagingTimeoutSeconds;
    return request;
}

HttpRequest CommunityStore::uploadRecordRequest(const JSONValue &record) const
{
    const std::optional<QString> bearer = m_session ? std::optional<QString>(m_session->accessToken) : std::nullopt;
    HttpRequest request = plainRequest("POST", urlOrBase(QStringLiteral("/rest/v1/community_uploads")), bearer);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    // Makes the REST service return the inserted rows. uploadSteps needs the id from them and
    // treats an empty reply as a failed registration.
    request.headers.append({QByteArrayLiteral("Prefer"), QByteArrayLiteral("return=representation")});
    request.body = record.compact();
    return request;
}

// Deletes by a list of paths in the body, here holding just the one staged object. It is built so
// that it does not fail on a bad path or body, since it runs while another error is waiting to be
// reported.
HttpRequest CommunityStore::stagingCleanupRequest(const QString &storagePath) const
{
    const std::optional<QString> bearer = m_session ? std::optional<QString>(m_session->accessToken) : std::nullopt;
    HttpRequest request = plainRequest("DELETE", urlOrBase(QStringLiteral("/storage/v1/object/community-staging")), bearer);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    try {
        request.body =
            JSONValue(JSONValue::Object{{QStringLiteral("prefixes"), JSONValue::Array{JSONValue(storagePath)}}}).compact();
    } catch (const JSONEncodingError &) {
        request.body.reset(); // sent without a body
    }
    return request;
}

// The steps run in a fixed order: check locally, reserve, stage the bytes, register the row,
// validate. Each relies on the one before, and a failure ends the sequence; only a failed
// registration also removes the staged object.
QCoro::Task<CommunityValidationResponse>
CommunityStore::uploadSteps(QByteArray packageData, QString originalFileName, QString title, QString slug,
                            QString description, QString license, QStringList tags, QString ownerID,
                            QString accessToken)
{
    QPointer<CommunityStore> self(this);
    checkUpload(packageData.size(), slug, title, license);
    // The owner's id becomes a path segment of the staging object.
    if (!isUUID(ownerID))
        throw cannotUploadError();

    // The id is made here and not by the service, because the reservation, the storage path and
    // the row must all carry the same one. It has no braces and is in lower case.
    const QString uploadID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const CommunityActionResponse reserved =
        co_await invokeLifecycle<CommunityActionResponse>(reservePayload(uploadID, packageData.size()));
    // A result is owed to the caller, so a vanished store ends in a cancellation and not in a
    // plain return.
    if (!self)
        std::rethrow_exception(CommunityErrors::cancellation());
    if (!reserved.ok)
        throw notReservedError();

    // Gives one folder for each owner and one file for each upload, in the form "<owner
    // id>/<upload id>.pack". The row stores the same path, which ties it to the object.
    const QString storagePath = ownerID + u'/' + uploadID + QStringLiteral(".pack");
    co_await performNoContent(stagingUploadRequest(storagePath, accessToken, packageData));
    if (!self)
        std::rethrow_exception(CommunityErrors::cancellation());

    QList<CommunityIDRecord> rows;
    std::exception_ptr failure;
    try {
        const JSONValue record = uploadRecord(uploadID, ownerID, originalFileName, title, slug, description, license,
                                              tags, storagePath, packageData.size());
        rows = co_await perform<QList<CommunityIDRecord>>(uploadRecordRequest(record));
        // Thrown inside the try block so that an empty reply takes the same route as a failed
        // request, including the clean-up.
        if (rows.isEmpty())
            throw notRegisteredError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(failure ? failure : CommunityErrors::cancellation());
    // The removal is awaited here, outside the catch block, as co_await is not allowed in a
    // handler. Its own failure is swallowed so that the caller sees why the registration failed.
    if (failure) {
        // The staged object has no record: remove it, whatever the removal says.
        try {
            co_await performNoContent(stagingCleanupRequest(storagePath));
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }

    // A failing validation leaves the object and its record in place.
    const CommunityValidationResponse validation =
        co_await invokeLifecycle<CommunityValidationResponse>(validatePayload(rows.first().id));
    if (!self)
        std::rethrow_exception(CommunityErrors::cancellation());
    if (!validation.ok)
        throw notAcceptedError(validation);
    setBannerMessage(validatedMessage());
    co_return validation;
}

AppError CommunityStore::cannotUploadError()
{
    return AppError(QStringLiteral("This community account cannot upload. Sign in again."));
}

AppError CommunityStore::notReservedError()
{
    return AppError(QStringLiteral("The community service did not reserve the upload."));
}

AppError CommunityStore::notRegisteredError()
{
    return AppError(QStringLiteral("Upload metadata was not registered."));
}

// Each warning from the preview is appended after a space, so the user sees the service's reasons
// in one message. Without a preview or warnings the general sentence stands alone.
AppError CommunityStore::notAcceptedError(const CommunityValidationResponse &validation)
{
    QString message = QStringLiteral("The community service did not accept the package.");
    if (validation.preview && validation.preview->warnings) {
        for (const QString &warning : *validation.preview->warnings)
            message += u' ' + warning;
    }
    return AppError(message);
}

QString CommunityStore::validatedMessage()
{
    return QStringLiteral("Package validated. Review the file list and submit it for moderator approval.");
}

// Second stage of sharing, for an upload that has been validated. Nothing is sent unless the user
// has confirmed the right to share.
QCoro::Task<> CommunityStore::submitForReview(QString uploadID, bool attestation)
{
    if (!attestation)
        throw attestationError();
    QPointer<CommunityStore> self(this);
    const CommunityActionResponse reply = co_await invokeLifecycle<CommunityActionResponse>(submitPayload(uploadID));
    // The submission has already been answered, so with the store gone there is nothing left to
    // show and the task just ends.
    if (!self)
        co_return;
    if (!reply.ok)
        throw notSubmittedError();
    setBannerMessage(submittedMessage());
    // Asks for the moderation queue again, so that a moderator's list reflects the state after the
    // submission.
    co_await probeModeratorAccess();
}

AppError CommunityStore::attestationError()
{
    return AppError(QStringLiteral("Confirm that you have the right to share this content under the selected license."));
}

AppError CommunityStore::notSubmittedError()
{
    return AppError(QStringLiteral("The community service did not accept the submission."));
}

QString CommunityStore::submittedMessage()
{
    return QStringLiteral("Submitted for moderator review. The package remains private until approval.");
}
