#pragma once

#include "community/CommunityWorkspaceItem.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Writes selected workspace items as one .pack: a ZIP of stored entries with
// one JSON Lines file per kind, a README and a manifest. Pure functions: the
// same arguments always give the same bytes (fixed entry order, sorted keys,
// one fixed timestamp). Failures are AppError, raised before any byte escapes.
class CommunityWorkspacePackageExporter
{
public:
    CommunityWorkspacePackageExporter() = delete;

    static constexpr int maxItems = 100;
    static constexpr int minTitleCharacters = 2;
    static constexpr int maxTitleCharacters = 120;
    static constexpr int maxDescriptionCharacters = 2000;
    static constexpr qint64 maxFileBytes = 204800;
    static constexpr qint64 minArchiveBytes = 22;
    static constexpr qint64 maxArchiveBytes = 204800;
    static constexpr int maxEntries = 32;

    // The package for `items`, checked first (count, title, description, slug),
    // then written kind by kind. The strings are used exactly as passed.
    static QByteArray makePackage(const QString &title, const QString &slug, const QString &description,
                                  const QList<CommunityWorkspaceItem> &items);

    // The JSON object that becomes an item's line.
    static JSONValue normalizedRecord(const CommunityWorkspaceItem &item);

    // A ZIP of stored entries, in path order; only the package's own paths.
    static QByteArray makeStoredZIP(const QMap<QString, QByteArray> &files);

    // The CRC-32 of ZIP (reflected 0xEDB88320).
    static quint32 crc32(const QByteArray &data);

    // The file of a kind in the package, and its label in the README and in messages.
    static QString entryPath(CommunityWorkspaceItem::Kind kind);
    static QString label(CommunityWorkspaceItem::Kind kind);
};
