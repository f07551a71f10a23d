#pragma once

#include "community/CommunityBackendConfiguration.h"
#include "community/CommunityRecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <QCoro/QCoroTask>

class HttpTransport;

// Fetches a published package from the service's public storage and proves
// it is the one the catalog describes: the object path has the expected
// shape, the catalog carries a SHA-256, and the bytes match the catalog's
// size and checksum. Needs no session, sends only "apikey", never retries and
// reads no error body.
namespace CommunityPackageDownload {

constexpr double timeoutSeconds = 90;
// The whole download, however its data trickles in.
constexpr double deadlineSeconds = 180;

struct VerifiedPackage
{
    QByteArray data;
    QString sha256; // 64 lower-case hexadecimal digits (CommunityPackageInstaller::sha256)
};

// The checks made before anything is sent, in their order; the URL of the
// package, or an AppError naming the first check that failed.
QByteArray releaseURL(const CommunityAsset &asset, const CommunityBackendConfiguration &configuration);
// The release checksum, the one rule for everything that reads it: the
// detail sheet's box and install button, the installed checks, the store's
// install and the download. The release's when present (even empty), else the
// asset's; none when that one is not a SHA-256 (64 hexadecimal digits of
// either case), so an empty or malformed release hash is no checksum at all.
std::optional<QString> expectedChecksum(const CommunityAsset &asset);

// Downloads and verifies. The transfer stops as soon as more than the package
// limit has arrived. Transport failures pass through unchanged.
QCoro::Task<VerifiedPackage> downloadAndVerify(CommunityAsset asset, CommunityBackendConfiguration configuration,
                                               HttpTransport *network);

} // namespace CommunityPackageDownload
