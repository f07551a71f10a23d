#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "community/CommunityPackContents.h"
#include "community/CommunityPackageInstallContext.h"
#include "community/CommunityZipEntry.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The .pack machinery: reading and checking a package file, planning and
// installing its records into a stack, and importing a file from disk.
// Static operations only; every limit of the format is defined here, once.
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

    // The twelve file paths and five folder names a package may hold.
    static const QSet<QString> &allowedFiles();
    static const QSet<QString> &allowedDirectories();

    // Checks the bytes of a package file against every rule of the format and
    // returns its records and identity. Reads the archive in memory, nothing
    // is written anywhere; it takes a while for a large package, so callers
    // run it on a worker thread.
    static CommunityPackContents readAndValidate(const QByteArray &data);

    // The end-of-central-directory record and the central directory, read
    // from the bytes in memory; no local header, no decompression. An entry
    // whose mode names a file type other than a regular file or a directory
    // is refused, whatever host made it.
    static QList<CommunityZipEntry> inspectZipDirectory(const QByteArray &data);

    // Whether every ZIP reader reads these bytes as the archive the directory
    // describes: each entry's fields that other readers act on have one
    // meaning (host, version needed, flags, attributes without set-id or
    // sticky bits, extra fields of the timestamp, owner, NTFS times and jar
    // marker kinds only, each well formed); each local header agrees with its
    // directory entry (name, version, flags, method, extra field; checksum
    // and sizes, or a data descriptor after deflated data that states them,
    // the local values then zero or the same); a directory holds no data and
    // a deflated entry has its stream; the entries, the central directory and
    // the end record follow one another from the first byte to the last, with
    // nothing before, between or after them; and no ZIP record signature
    // comes after the end record's own (a second archive in its comment) nor
    // a ZIP64 locator right before it.
    static bool readsOneWay(const QByteArray &data, const QList<CommunityZipEntry> &entries);

    // Credential scans: fail when a text, or any string of a JSON value
    // (string members also in the form key = "value"), looks like a secret.
    static void detectPotentialSecrets(const QString &text, const QString &path);
    static void detectJSONSecrets(const JSONValue &value, const QString &path);

    // The records of one JSONL file: one object per non-blank line, at most
    // maxRecordsPerFile; `name` names the file in messages.
    static QList<JSONValue> readJSONLines(const QString &name, const QString &text);

    // SHA-256 as 64 lower-case hexadecimal digits.
    static QString sha256(const QByteArray &data);
    // Whether a checksum text is a SHA-256: exactly 64 hexadecimal digits of
    // either case, the whole text (no line break after them either).
    static bool isSHA256Text(const QString &text);

    // The expanded bytes of one entry, read where the checked central
    // directory says its data is, with the directory's method, sizes and
    // CRC-32. None when the data is corrupt (a broken or cut stream, bytes
    // left over, a wrong CRC-32). At most expandedSize + 1 bytes come back:
    // a sound stream of another length comes back as it is, so that the
    // caller sees the size differ.
    static std::optional<QByteArray> expandEntry(const QByteArray &data, const CommunityZipEntry &entry);

    // UTF-8 without replacement: none when the bytes are not valid UTF-8.
    static std::optional<QString> strictUtf8(const QByteArray &bytes);

    // -- Install plan ------------------------------------------------------------

    static constexpr int maxInstallableRecords = 100;
    static constexpr int maxBatchRecords = 25;
    static constexpr qint64 maxBatchBytes = 262144;

    struct PackRecord
    {
        QString path; // the knowledge file it came from
        JSONValue value;
    };
    struct FlowRecord
    {
        QString originalID;
        QString name;
        QString purpose;
        QString procedure;
        QString note;
    };
    struct BlockRecord
    {
        QString originalID;
        QString localID;
        QString scope;
        QString summary;
        std::optional<QString> parentOriginalID;
        QStringList dependencyOriginalIDs;
        QStringList knowledgeOriginalIDs;
        QStringList flowOriginalIDs;
        QStringList scriptOriginalIDs;
    };
    struct ScriptRecord
    {
        std::optional<QString> originalID;
        QString name;
        QString description;
        QString code;
        QString runCommand;
        qint64 timeout = 30;
    };
    struct PlayRecord
    {
        QString name;
        QString source;
    };
    struct InstallationPlan
    {
        QList<PackRecord> knowledgeRecords;
        QList<FlowRecord> flows;
        QList<BlockRecord> blocks;
        QList<ScriptRecord> scripts;
        QList<PlayRecord> plays;
        int linkedBlockCount = 0; // Blocks that get a link update after creation
    };

    // Turns validated contents into normalized records, or refuses the package
    // before any backend call. Pure apart from the random part of local Block ids.
    static InstallationPlan makePlan(const CommunityPackContents &contents, const CommunityPackageInstallContext &context);
    // Trimmed text, the fallback (as is) when nothing is left, cut to `max` characters.
    static QString normalizedString(const std::optional<QString> &candidate, const QString &fallback, int max);
    // Knowledge records grouped for one "add_memory" call each: at most 25
    // records and 262,144 measured bytes, a larger record standing alone.
    static QList<QList<PackRecord>> makeKnowledgeBatches(const QList<PackRecord> &records);
    static qint64 batchMeasure(const PackRecord &record);
    // The metadata object attached to installed knowledge.
    static JSONValue metadata(const CommunityPackageInstallContext &context, const QString &packageHash,
                              const QString &kind);

    // -- Install and rollback ----------------------------------------------------

    // One item an install created, for undoing it, and the name it has in
    // the workspace for telling the user about it.
    struct CreatedResource
    {
        enum class Kind { Memory, Flow, Block, Script, Play };
        Kind kind;
        QString id;
        QString title; // the Knowledge batch's name, the Flow's, Script's or Play's name, the Block's scope

        QString label() const; // Flow “Review”
        // The kind as the install journal writes it ("memory", "flow", …), and back.
        static QString kindKey(Kind kind);
        static std::optional<Kind> kindFromKey(const QString &key);
        friend bool operator==(const CreatedResource &, const CreatedResource &) = default;
    };

    using Progress = std::function<void(const QString &)>;
    // Told the package's title and every item created so far, before the
    // first item is made and after each one; once more after a rollback, with
    // the items the backend did not answer for. It may throw: before the first
    // item that stops the install, later it takes the error path.
    using Journal = std::function<void(const QString &title, const QList<CreatedResource> &items)>;

    struct RollbackOutcome
    {
        QList<CreatedResource> remaining;  // removal failed; in creation order
        QList<CreatedResource> unanswered; // of those, the ones the backend gave no answer for
        QList<CreatedResource> removed;    // in creation order
    };

    // Removes what an install created, newest first, one call each; a failing
    // call does not stop the others. Never fails.
    static QCoro::Task<RollbackOutcome> rollback(QList<CreatedResource> created, APIClient client, QString groupID);

    // `error` as a sentence, then "These items could not be removed and may
    // remain in the workspace: " and each item by kind and title.
    static QString leftoverText(const QString &error, const QList<CreatedResource> &remaining);
    // The items by kind and title, joined by ", ".
    static QString labels(const QList<CreatedResource> &items);

    // Installs the contents into the stack `groupID`: plan, preflight, then
    // Knowledge batches, Flows, Scripts, Blocks, Block links and Plays, one
    // call at a time, reporting each finished step. A failure after the
    // preflight removes what was created and fails with the error that
    // stopped it (naming any item that could not be removed). Runs on the
    // main thread, where the client lives; `progress` must return at once.
    static QCoro::Task<CommunityInstallResult> install(CommunityPackContents contents, QString packageHash,
                                                       CommunityPackageInstallContext context, APIClient client,
                                                       QString groupID, Progress progress, Journal journal = {});

    // -- Local import --------------------------------------------------------------

    static constexpr int maxLocalTitleCharacters = 120;
    static constexpr int maxSlugCharacters = 80;
    static constexpr int maxVersionCharacters = 32;

    // Checks, validates (on a worker thread) and installs a package file the
    // user chose, deriving its title, slug and version.
    static QCoro::Task<CommunityLocalImportResult> importLocalPackage(QByteArray data, QString fileName,
                                                                      APIClient client, QString groupID,
                                                                      Progress progress, Journal journal = {});
    // A slug from a name: lower case, runs of other characters as "-", ends
    // trimmed of "-" and "_", at most 80 characters; under 3 characters a
    // name made from the package hash.
    static QString safePackageSlug(const QString &name, const QString &hash);
    // The file name without its folder and its last extension.
    static QString baseName(const QString &fileName);
};
