#pragma once

#include "client/JSONValue.h"
#include "community/CommunityPackContents.h"
#include "community/CommunityZipEntry.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The .pack machinery: reading and checking a package file. Static operations
// only; every limit of the format is defined here, once.
//
// Failures are AppError with a fixed message naming the first broken rule;
// errors of the platform (files, the manifest parser) pass through as AppError
// holding the platform's own text.
class CommunityPackageInstaller
{
public:
    CommunityPackageInstaller() = delete;

    // Limits of the format.
    static constexpr qint64 minPackageBytes = 22;
    static constexpr qint64 maxPackageBytes = 204800;
    static constexpr int maxArchiveEntries = 32;
    static constexpr qint64 maxFileBytes = 204800;     // one file, expanded
    static constexpr qint64 maxExpandedBytes = 204800; // all files together
    static constexpr double maxCompressionRatio = 100;
    static constexpr qint64 maxLineBytes = 204800;     // one JSONL line, trimmed
    static constexpr int maxRecordsPerFile = 100;
    static constexpr int maxRecordsPerPackage = 100;
    static constexpr int maxPathCharacters = 200;
    static constexpr int maxIdentityCharacters = 200;
    // How long the ZIP reader may take for one call before it is stopped.
    static constexpr std::chrono::milliseconds unzipTimeLimit{60000};

    // The twelve file paths and five folder names a package may hold.
    static const QSet<QString> &allowedFiles();
    static const QSet<QString> &allowedDirectories();

    // Checks the bytes of a package file against every rule of the format and
    // returns its records and identity. Blocks while the system's ZIP reader
    // runs: callers run it on a worker thread. Works in a private folder in the
    // temporary folder that is removed on every way out.
    static CommunityPackContents readAndValidate(const QByteArray &data);

    // The end-of-central-directory record and the central directory, read
    // from the bytes in memory; no local header, no decompression.
    static QList<CommunityZipEntry> inspectZipDirectory(const QByteArray &data);

    // Local headers of the entries: inside the file before the central
    // directory, with their signature and the entry's name, and no two entries'
    // data overlapping. False when any of that does not hold.
    static bool localHeadersAreSound(const QByteArray &data, const QList<CommunityZipEntry> &entries);

    // Credential scans: fail when a text, or any string of a JSON value
    // (string members also in the form key = "value"), looks like a secret.
    static void detectPotentialSecrets(const QString &text, const QString &path);
    static void detectJSONSecrets(const JSONValue &value, const QString &path);

    // The records of one JSONL file: one object per non-blank line, at most
    // maxRecordsPerFile; `name` names the file in messages.
    static QList<JSONValue> readJSONLines(const QString &name, const QString &text);

    // SHA-256 as 64 lower-case hexadecimal digits.
    static QString sha256(const QByteArray &data);

    // Runs the system's ZIP reader with exactly these arguments and returns
    // what it wrote to its standard output. With `maxBytes`, at most maxBytes + 1
    // bytes are read: a child that writes more is stopped and the bytes read
    // so far come back, so the caller sees a size that does not match.
    static QByteArray runUnzip(const QStringList &arguments, std::optional<qint64> maxBytes = std::nullopt);

    // UTF-8 without replacement: none when the bytes are not valid UTF-8.
    static std::optional<QString> strictUtf8(const QByteArray &bytes);

    // Tests swap the ZIP reader for a fake and shorten its time limit.
    struct UnzipProgram
    {
        QString program = QStringLiteral("/usr/bin/unzip");
        std::chrono::milliseconds timeLimit = unzipTimeLimit;
    };
    static UnzipProgram unzipProgram();
    static void setUnzipProgramForTesting(const UnzipProgram &program);
};
