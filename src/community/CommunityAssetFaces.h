#pragma once

#include "community/CommunityRecords.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the catalog card and the asset detail sheet show of an asset, with
// their fallbacks (the two differ on purpose: the card says "License
// unspecified", the sheet "Unspecified"). Plain values; the widgets draw them.

// The colour and symbol of an asset's kind: the type lowercased and compared
// with four words; every other type, "play" included, shares the last row.
namespace CommunityAssetKind {
QColor accent(const QString &artifactType);
QString glyph(const QString &artifactType);
} // namespace CommunityAssetKind

struct CommunityAssetCardFace
{
    static constexpr int shownTags = 3;

    QColor accent;
    QString glyph;
    QString title;
    QString uploader;    // "Uploader ID: …", or "Community contributor" without an owner id
    QString category;    // upper-cased category label ("FLOW", "DATASET")
    QString description; // "No description provided." when absent or empty
    QStringList tags;    // the first three, in stored order
    QString version;     // "v" + version, "v—" without one
    std::optional<QString> size; // absent when the release has no size
    QString license;     // "License unspecified" when absent

    static CommunityAssetCardFace of(const CommunityAsset &asset);
};

struct CommunityFileRowFace
{
    QString path;
    std::optional<QString> records; // "3 records" (also "1 records")
    std::optional<QString> size;
};

struct CommunityAssetDetailFace
{
    QString icon;
    QString title;
    QString uploader;
    QString description; // "No description provided." when absent or empty
    QString version;     // the asset's, else the release's, else "—"
    QString license;     // "Unspecified" when absent
    QString size;        // byte count, else "—"
    // The checksum the install verifies (CommunityPackageDownload::
    // expectedChecksum): absent when none is known, an empty release hash
    // included (no box then, and no install).
    std::optional<QString> checksum;
    QList<CommunityFileRowFace> files; // empty: the "no file-level preview" note

    static CommunityAssetDetailFace of(const CommunityAsset &asset);
};

// The detail sheet's install button: label, symbol and whether it can be
// pressed, decided from everything it depends on, on every redraw.
struct CommunityInstallButtonInputs
{
    bool isInstalling = false;         // this sheet's install runs
    bool storeInstalling = false;      // any install or import runs in the store
    bool storeInstallingThis = false;  // and it is this package's (same checksum)
    bool installed = false;            // the active stack holds this package
    bool differentVersion = false;     // the active stack holds another release of its slug
    bool hasStoragePath = false;       // the release names its package (a path that is not empty)
    bool hasHash = false;              // the release checksum is a SHA-256 (CommunityPackageDownload::expectedChecksum)
    bool hasClient = false;            // the backend runs
};

struct CommunityInstallButtonState
{
    QString label;
    QString symbol; // empty while the spinner shows
    bool spinner = false;
    bool enabled = false;
    // Why "Install to Workspace" (or "Install another version") cannot be
    // pressed, in the store's own words; absent while it can, while this
    // sheet installs, and once the package is installed.
    std::optional<QString> reason;
    friend bool operator==(const CommunityInstallButtonState &, const CommunityInstallButtonState &) = default;
};

namespace CommunityAssetDetail {

inline const QString installingLabel = QStringLiteral("Installing…");
inline const QString installedLabel = QStringLiteral("Installed");
inline const QString otherVersionLabel = QStringLiteral("Install another version");
inline const QString installLabel = QStringLiteral("Install to Workspace");

CommunityInstallButtonState installButton(const CommunityInstallButtonInputs &inputs);

// The inputs that come from the asset itself.
CommunityInstallButtonInputs assetInputs(const CommunityAsset &asset);

} // namespace CommunityAssetDetail
