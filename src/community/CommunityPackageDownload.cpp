/*
 * Turns a catalog asset into package bytes whose hash has been checked. releaseURL refuses
 * unusable metadata before a request exists; downloadAndVerify then sends one GET and tests the
 * reply in a fixed order: transport error, status, size limits, catalog size, hash. Most refusals
 * are an AppError with its own text from the small helpers at the top. expectedChecksum serves
 * both steps, so the hash that lets a download start is the one it is compared with.
 */
#include "community/CommunityPackageDownload.h"

#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "community/CommunityInstallTexts.h"
#include "community/CommunityPackageInstaller.h"

#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroSignal>

#include <memory>

namespace CommunityPackageDownload {

namespace {

AppError invalidPath()
{
    return AppError(QStringLiteral("The published package storage path is invalid."));
}

AppError invalidSize()
{
    return AppError(QStringLiteral("The published .pack download has an invalid size."));
}

// Kept out of the coroutine below: g++ 12 cannot compile QStringLiteral inside one.
AppError retrievalFailed(int status)
{
    return AppError(QStringLiteral("Could not retrieve the public package (HTTP %1). Refresh the Community catalog "
                                   "and try again.")
                        .arg(status));
}

AppError notHTTP()
{
    return AppError(QStringLiteral("The package server returned a non-HTTP response."));
}

AppError sizeMismatch()
{
    return AppError(QStringLiteral("Downloaded package size does not match the catalog release metadata."));
}

AppError hashMismatch()
{
    return AppError(QStringLiteral("Package SHA-256 verification failed. Nothing was installed."));
}

HttpRequest releaseRequest(const QByteArray &url, const CommunityBackendConfiguration &configuration)
{
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers.append({QByteArrayLiteral("apikey"), configuration.publishableKey.toUtf8()});
    request.idleSeconds = timeoutSeconds;
    request.totalSeconds = deadlineSeconds;
    // No package is larger: the transfer ends as soon as more is announced or arrives.
    request.maxBodyBytes = CommunityPackageInstaller::maxPackageBytes;
    return request;
}

bool sameText(const QString &a, const QString &b)
{
    // Composed form makes two spellings of one text equal, such as a single accented letter and
    // the same letter followed by a combining accent.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

std::optional<QString> expectedChecksum(const CommunityAsset &asset)
{
    // A release that names a checksum, even an empty one, is never read with
    // the asset's: the hash shown must be the hash the download is held to.
    // One that is no SHA-256 is no checksum at all, for every reader alike.
    const std::optional<QString> &chosen =
        asset.repository.packageSha256 ? asset.repository.packageSha256 : asset.sha256;
    if (!chosen || !CommunityPackageInstaller::isSHA256Text(*chosen))
        return std::nullopt;
    // The letter case stays as the catalog gave it, so a comparison with this value has to ignore
    // case.
    return chosen;
}

QByteArray releaseURL(const CommunityAsset &asset, const CommunityBackendConfiguration &configuration)
{
    const CommunityRepository &repository = asset.repository;
    if (!repository.packageStoragePath || repository.packageStoragePath->isEmpty())
        throw AppError(CommunityInstallTexts::noRelease());

    // Empty parts are dropped, so "/id/x//VantrelStudio.pack" still counts as three. The URL is
    // rebuilt from the parts, and the extra slashes do not reach it.
    const QStringList parts = repository.packageStoragePath->split(u'/', Qt::SkipEmptyParts);
    if (parts.size() != 3 || !sameText(parts.at(0), repository.id)
        || (parts.at(2) != u"VantrelStudio.pack" && parts.at(2) != u"Quorvallent.pack"))
        throw invalidPath();
    // The middle part has no fixed value, so this loop limits it. Percent encoding leaves dots
    // alone, and a ".." would otherwise go into the URL unchanged.
    for (const QString &part : parts) {
        if (part == u"." || part == u".." || part.contains(u'\\'))
            throw invalidPath();
    }

    if (!expectedChecksum(asset))
        throw AppError(
            QStringLiteral("This community release has no valid SHA-256 checksum, so it cannot be installed securely."));

    // A release without a size passes here, as does one exactly at the limit; the received bytes
    // are measured later in either case.
    if (repository.packageSizeBytes && *repository.packageSizeBytes > CommunityPackageInstaller::maxPackageBytes)
        throw AppError(QStringLiteral("The community package exceeds the 200 KiB install limit."));

    QByteArray path;
    for (const QString &part : parts) {
        if (!path.isEmpty())
            path.append('/');
        // Encoding part by part keeps the separators: encoding the whole path would turn each
        // slash into %2F. A part "a b" becomes "a%20b".
        path.append(QUrl::toPercentEncoding(part)); // unreserved characters kept, upper-case hex
    }
    const QByteArray url = configuration.baseText() + "/storage/v1/object/public/community-releases/" + path;
    if (!QUrl::fromEncoded(url, QUrl::StrictMode).isValid())
        throw AppError(QStringLiteral("Could not build the public community package URL."));
    return url;
}

// Asset and configuration are taken by value so the coroutine's frame owns them; references could
// dangle once the caller moves on during the wait.
QCoro::Task<VerifiedPackage> downloadAndVerify(CommunityAsset asset, CommunityBackendConfiguration configuration,
                                               HttpTransport *network)
{
    const QByteArray url = releaseURL(asset, configuration);
    // releaseURL throws when there is no checksum, so the value exists here. The two lines must
    // keep this order.
    const QString expected = *expectedChecksum(asset);

    const std::unique_ptr<HttpExchange> exchange = network->start(releaseRequest(url, configuration));
    // An exchange that is already finished has emitted its signal, and waiting for it then would
    // never resume.
    if (!exchange->isFinished())
        co_await qCoro(exchange.get(), &HttpExchange::finished);
    const std::optional<int> status = exchange->status();
    if (const std::optional<TransportError> &error = exchange->error()) {
        if (error->code() == TransportError::Code::BodyTooLarge) {
            // Past the package limit, announced or counted: a refused status
            // still says what it was, any other reply is a package of the wrong size.
            if (status && (*status < 200 || *status > 299))
                throw retrievalFailed(*status);
            throw invalidSize();
        }
        // Without a status the reply was not readable as HTTP. With one, the failure is passed on
        // as the transport error it is.
        if (error->code() == TransportError::Code::ProtocolFailure && !status)
            throw notHTTP();
        throw *error;
    }
    const QByteArray body = exchange->readAll();
    if (!status)
        throw notHTTP();
    if (*status < 200 || *status > 299)
        throw retrievalFailed(*status);
    if (body.size() < CommunityPackageInstaller::minPackageBytes || body.size() > CommunityPackageInstaller::maxPackageBytes)
        throw invalidSize();
    // A catalog without a size skips this test, and the hash alone decides.
    if (asset.repository.packageSizeBytes && *asset.repository.packageSizeBytes != body.size())
        throw sizeMismatch();
    const QString digest = CommunityPackageInstaller::sha256(body);
    // The computed digest is lower case while the catalog's may be upper case. The result carries
    // the computed one, so its form does not depend on the catalog.
    if (digest.compare(expected, Qt::CaseInsensitive) != 0)
        throw hashMismatch();
    co_return VerifiedPackage{body, digest};
}

} // namespace CommunityPackageDownload
