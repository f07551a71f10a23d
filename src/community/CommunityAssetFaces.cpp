/*
 * Turns one catalog asset into the ready-made texts and colours that a card and a detail sheet
 * draw, and decides how the sheet's install button looks and whether it can be pressed. Both faces
 * go through the same small helpers for uploader, description and version, so the two views agree
 * on those. The button is decided in two steps: assetInputs fills in what the asset alone can
 * tell, the caller adds the install, stack and client flags, and installButton maps the whole set
 * to a state. Nothing here keeps state between calls.
 */
#include "community/CommunityAssetFaces.h"

#include "community/CommunityByteCount.h"
#include "community/CommunityInstallTexts.h"
#include "community/CommunityPackageDownload.h"

#include <QLocale>

namespace {

// The type must be written in lower case, because kindOf lowercases only the text it is given. The
// colour parts run from 0 to 1, as fromRgbF expects.
struct KindRow
{
    const char *type;
    qreal red, green, blue;
    const char *glyph;
};

constexpr KindRow kindRows[] = {
    {"knowledge", 0.25, 0.36, 0.85, "books.vertical.fill"},
    {"flow", 0.08, 0.5, 0.37, "point.3.connected.trianglepath.dotted"},
    {"block", 0.5, 0.29, 0.72, "square.stack.3d.up.fill"},
    {"script", 0.68, 0.43, 0.1, "terminal.fill"},
};
// Kept outside kindRows, so its empty type is never compared.
constexpr KindRow otherKind{"", 0.73, 0.25, 0.37, "play.rectangle.fill"};

// Finds a row for whatever text comes in: "Flow" becomes "flow" and gets the second row, while an
// empty or unlisted type falls through to otherKind. The reference points to a constant with
// static lifetime, so callers may hold on to it.
const KindRow &kindOf(const QString &artifactType)
{
    const QString type = artifactType.toLower();
    for (const KindRow &row : kindRows) {
        if (type == QLatin1String(row.type))
            return row;
    }
    return otherKind;
}

const QString noDescription = QStringLiteral("No description provided.");
const QString dash = QStringLiteral("\u2014");

QString descriptionOf(const CommunityAsset &asset)
{
    return asset.description && !asset.description->isEmpty() ? *asset.description : noDescription;
}

QString uploaderOf(const CommunityAsset &asset)
{
    // Only a missing owner id is anonymous; an empty one is shown as it is.
    return asset.ownerId ? QStringLiteral("Uploader ID: ") + *asset.ownerId : QStringLiteral("Community contributor");
}

// The asset's own version wins over the release's. Only a missing value falls through; an empty
// string counts as present and is returned.
std::optional<QString> versionOf(const CommunityAsset &asset)
{
    if (asset.latestVersion)
        return asset.latestVersion;
    return asset.repository.latestVersion;
}

} // namespace

QColor CommunityAssetKind::accent(const QString &artifactType)
{
    const KindRow &row = kindOf(artifactType);
    return QColor::fromRgbF(float(row.red), float(row.green), float(row.blue));
}

QString CommunityAssetKind::glyph(const QString &artifactType)
{
    return QString::fromLatin1(kindOf(artifactType).glyph);
}

CommunityAssetCardFace CommunityAssetCardFace::of(const CommunityAsset &asset)
{
    CommunityAssetCardFace face;
    face.accent = CommunityAssetKind::accent(asset.artifactType);
    face.glyph = CommunityAssetKind::glyph(asset.artifactType);
    face.title = asset.title;
    face.uploader = uploaderOf(asset);
    face.category = asset.categoryLabel().toUpper();
    face.description = descriptionOf(asset);
    if (asset.tags)
        face.tags = asset.tags->mid(0, shownTags);
    face.version = QStringLiteral("v") + versionOf(asset).value_or(dash);
    if (asset.repository.packageSizeBytes)
        face.size = CommunityByteCount::fileStyle(*asset.repository.packageSizeBytes);
    face.license = asset.license.value_or(QStringLiteral("License unspecified"));
    return face;
}

CommunityAssetDetailFace CommunityAssetDetailFace::of(const CommunityAsset &asset)
{
    CommunityAssetDetailFace face;
    face.icon = CommunityAssetKind::glyph(asset.artifactType);
    face.title = asset.title;
    face.uploader = uploaderOf(asset);
    face.description = descriptionOf(asset);
    face.version = versionOf(asset).value_or(dash);
    face.license = asset.license.value_or(QStringLiteral("Unspecified"));
    face.size = asset.repository.packageSizeBytes ? CommunityByteCount::fileStyle(*asset.repository.packageSizeBytes)
                                                  : dash;
    // assetInputs asks the same function, so the sheet shows a checksum exactly when hasHash is
    // true.
    face.checksum = CommunityPackageDownload::expectedChecksum(asset);
    if (asset.metadata && asset.metadata->files) {
        for (const CommunityFileSummary &file : *asset.metadata->files) {
            // Records and size are filled independently, so a row may show either, both or
            // neither. The count follows the default locale: 1234 reads "1,234 records" in US
            // English.
            CommunityFileRowFace row{file.path, std::nullopt, std::nullopt};
            if (file.records)
                row.records = QLocale().toString(*file.records) + QStringLiteral(" records");
            if (file.sizeBytes)
                row.size = CommunityByteCount::fileStyle(*file.sizeBytes);
            face.files.append(row);
        }
    }
    return face;
}

CommunityInstallButtonState CommunityAssetDetail::installButton(const CommunityInstallButtonInputs &in)
{
    CommunityInstallButtonState state;
    // The first match wins: a running install hides the installed label, and an installed package
    // hides the one for another version.
    if (in.isInstalling) {
        state.label = installingLabel;
        state.spinner = true;
    } else if (in.installed) {
        state.label = installedLabel;
        state.symbol = QStringLiteral("checkmark.circle.fill");
    } else if (in.differentVersion) {
        state.label = otherVersionLabel;
        state.symbol = QStringLiteral("arrow.down.to.line.compact");
    } else {
        state.label = installLabel;
        state.symbol = QStringLiteral("square.and.arrow.down.on.square");
    }
    // differentVersion is left out on purpose of this test: holding another release does not block
    // the install.
    state.enabled = !in.isInstalling && !in.storeInstalling && !in.installed && in.hasStoragePath && in.hasHash
                    && in.hasClient;
    if (state.enabled || in.isInstalling || in.installed)
        return state;
    // Past the return above, at least one of the four remaining conditions has failed, and the
    // first one in this order is named. With both the path and the client missing, the reason is
    // noRelease; the last branch is reached only when the client alone is missing.
    if (in.storeInstalling)
        state.reason = in.storeInstallingThis ? CommunityInstallTexts::thisInstalling()
                                              : CommunityInstallTexts::anotherInstalling();
    else if (!in.hasStoragePath)
        state.reason = CommunityInstallTexts::noRelease();
    else if (!in.hasHash)
        state.reason = CommunityInstallTexts::noChecksum();
    else
        state.reason = CommunityInstallTexts::backendNotReady(CommunityInstallTexts::installAction());
    return state;
}

CommunityInstallButtonInputs CommunityAssetDetail::assetInputs(const CommunityAsset &asset)
{
    // The flags not set here stay false, hasClient among them, so the button stays disabled until
    // the caller fills it in.
    CommunityInstallButtonInputs inputs;
    // The download's rule: an empty path names no release either.
    inputs.hasStoragePath = asset.repository.packageStoragePath && !asset.repository.packageStoragePath->isEmpty();
    inputs.hasHash = CommunityPackageDownload::expectedChecksum(asset).has_value();
    return inputs;
}
