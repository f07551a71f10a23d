#pragma once

#include <QString>

#include <optional>

// What is being installed, filled by the caller of an install: a catalog
// package or a file imported from disk.
struct CommunityPackageInstallContext
{
    std::optional<QString> assetID; // catalog asset id; none for a local import
    QString title;                  // names Knowledge batches and default item names
    QString slug;                   // Knowledge thread, source description, local Block ids
    QString version;
    QString metadataSource;         // "source" of the install metadata
    QString sourceLabel;            // where the package came from, in source descriptions
};

// What an install created, counted from its plan.
struct CommunityInstallResult
{
    QString packageSHA256;
    int knowledgeRecords = 0; // records, not batches
    int flows = 0;
    int blocks = 0;
    int scripts = 0;
    int plays = 0;
};

// A local import's result: the install and the identity it derived.
struct CommunityLocalImportResult
{
    CommunityInstallResult installation;
    QString title;
    QString slug;
    QString version;
};
