#pragma once

#include "client/JSONValue.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The values the community service replies with, decoded strictly by
// CommunityRecordDecoding, plus the saved session and the install history
// entry. Plain values: copied freely, never changed after decoding.

struct CommunityFileSummary
{
    QString path;
    std::optional<qint64> sizeBytes;
    std::optional<QString> sha256;
    std::optional<qint64> records;
    friend bool operator==(const CommunityFileSummary &, const CommunityFileSummary &) = default;
};

struct CommunityAssetMetadata
{
    std::optional<QList<CommunityFileSummary>> files;
    std::optional<QString> packageSlug;
    friend bool operator==(const CommunityAssetMetadata &, const CommunityAssetMetadata &) = default;
};

struct CommunityRepository
{
    QString id;
    QString slug;
    QString title;
    std::optional<QString> description;
    std::optional<QString> latestVersion;
    std::optional<QString> packageStoragePath;
    std::optional<QString> packageSha256;
    std::optional<qint64> packageSizeBytes;
    std::optional<QString> visibility;
    std::optional<QString> status;
    friend bool operator==(const CommunityRepository &, const CommunityRepository &) = default;
};

struct CommunityAsset
{
    QString id;
    std::optional<QString> ownerId;
    QString title;
    std::optional<QString> description;
    QString artifactType;
    std::optional<QStringList> tags;
    std::optional<QString> license;
    std::optional<QString> latestVersion;
    std::optional<QString> sha256;
    std::optional<CommunityAssetMetadata> metadata;
    std::optional<QString> updatedAt;
    CommunityRepository repository;

    // The category shown on catalog cards: the five known types by name, any
    // other type capitalised word by word.
    QString categoryLabel() const;
    static QString categoryLabel(const QString &artifactType);

    friend bool operator==(const CommunityAsset &, const CommunityAsset &) = default;
};

struct CommunityUpload
{
    QString id;
    QString title;
    std::optional<QString> slug;
    std::optional<QString> description;
    std::optional<QString> originalFileName;
    std::optional<QStringList> tags;
    std::optional<QString> license;
    std::optional<qint64> sizeBytes;
    std::optional<QString> sha256;
    std::optional<QString> status;
    std::optional<QString> reviewStatus;
    std::optional<QString> rightsAttestedAt;
    std::optional<QString> reviewNotes;
    std::optional<QList<CommunityFileSummary>> discoveredFiles;
    friend bool operator==(const CommunityUpload &, const CommunityUpload &) = default;
};

struct CommunityValidationReport
{
    std::optional<QString> format;
    std::optional<qint64> fileCount;
    std::optional<qint64> jsonlRecordCount;
    std::optional<qint64> expandedSizeBytes;
    std::optional<QStringList> warnings;
    std::optional<QString> packageSha256;
    friend bool operator==(const CommunityValidationReport &, const CommunityValidationReport &) = default;
};

struct CommunityValidationResponse
{
    bool ok = false;
    CommunityUpload upload;
    std::optional<CommunityValidationReport> preview;
    friend bool operator==(const CommunityValidationResponse &, const CommunityValidationResponse &) = default;
};

struct CommunityActionResponse
{
    bool ok = false;
    std::optional<CommunityUpload> upload;
    std::optional<QList<CommunityUpload>> uploads;
    std::optional<QString> packageUrl;
    std::optional<QStringList> publishedCategories;
    friend bool operator==(const CommunityActionResponse &, const CommunityActionResponse &) = default;
};

// A row returned by the insert into the uploads table.
struct CommunityIDRecord
{
    QString id;
    friend bool operator==(const CommunityIDRecord &, const CommunityIDRecord &) = default;
};

struct CommunityAuthUser
{
    QString id;
    std::optional<QString> email;
    std::optional<JSONValue::Object> userMetadata; // member names exactly as sent
    friend bool operator==(const CommunityAuthUser &, const CommunityAuthUser &) = default;
};

struct CommunityAuthResponse
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<CommunityAuthUser> user;
    friend bool operator==(const CommunityAuthResponse &, const CommunityAuthResponse &) = default;
};

struct CommunityProfile
{
    QString userId;
    QString username;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    std::optional<QString> bio;
    friend bool operator==(const CommunityProfile &, const CommunityProfile &) = default;
};

// The tokens the client keeps. Saved as {"accessToken", "refreshToken"}:
// field names as keys, no case conversion.
struct CommunityAuthSession
{
    QString accessToken;
    QString refreshToken;
    friend bool operator==(const CommunityAuthSession &, const CommunityAuthSession &) = default;
};

// One package installed into one stack. Written and read with the field names
// as keys; every member is required.
struct CommunityInstalledPackage
{
    QString packageSHA256;
    QString groupID;
    QString repositorySlug;
    QString title;
    QString version;
    QString installedAt; // ISO 8601, UTC, whole seconds, "Z"
    qint64 knowledgeRecords = 0;
    qint64 flows = 0;
    qint64 blocks = 0;
    qint64 scripts = 0;
    qint64 plays = 0;

    // The same package installed into another stack is another record.
    struct Identity
    {
        QString packageSHA256; // lower-cased
        QString groupID;
        friend bool operator==(const Identity &, const Identity &) = default;
    };
    Identity identity() const { return {packageSHA256.toLower(), groupID}; }

    friend bool operator==(const CommunityInstalledPackage &, const CommunityInstalledPackage &) = default;
};
