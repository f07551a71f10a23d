/*
 * Turns the raw bytes of a .pack archive into checked records and an identity, throwing at the
 * first broken rule. Control moves from cheap to costly: the directory's declared names and sizes
 * are judged first, then the archive layout, and only then is data expanded, decoded as UTF-8,
 * scanned for secrets and parsed. Each stage relies on the one before it, so the order of the
 * checks matters. The path sets, hash helpers and constants are shared with the rest of the class
 * and hold no changing state.
 */
#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"
#include "client/Graphemes.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// Marked noreturn because callers dereference an optional right after a failed check, with no else
// branch; it must keep throwing on every path.
[[noreturn]] void fail(const QString &message)
{
    throw AppError(message);
}

const QString manifestPath = QStringLiteral("manifest.json");
const QString integrityFailure = QStringLiteral("The downloaded .pack archive failed ZIP integrity checks.");

// Works on a path without its trailing slash: splitting "knowledge/" would leave an empty last
// piece and refuse it, so the caller chops that slash first. The same rule refuses "a//b", "./a"
// and "a/../b".
bool isUnsafePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QChar(0)))
        return true;
    // Length is counted by Graphemes, not in UTF-16 units, so QString::size() would give a
    // different limit for text with combined characters.
    if (Graphemes::count(path) > CommunityPackageInstaller::maxPathCharacters)
        return true;
    for (const QString &piece : path.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return true;
    }
    return false;
}

// The first candidate that is a string with something left after trimming,
// trimmed and cut to the identity limit.
std::optional<QString> firstManifestString(std::initializer_list<std::optional<JSONValue>> candidates)
{
    // Order is priority. A candidate of the wrong type, such as a numeric version, is passed over
    // in favour of the next one and does not refuse the package.
    for (const std::optional<JSONValue> &candidate : candidates) {
        if (!candidate)
            continue;
        const std::optional<QString> text = candidate->string();
        if (!text)
            continue;
        const QString trimmed = text->trimmed();
        if (trimmed.isEmpty())
            continue;
        return Graphemes::prefix(trimmed, CommunityPackageInstaller::maxIdentityCharacters);
    }
    return std::nullopt;
}

// Passes absence through, so a manifest without a "package" object yields empty candidates and the
// top-level members are used.
std::optional<JSONValue> member(const std::optional<JSONValue> &object, const QString &key)
{
    if (!object)
        return std::nullopt;
    return (*object)[key];
}

// Runs from the manifest to the archive: each listed path must match an extracted file exactly,
// while a file the list leaves out raises no error here. A manifest without "files" passes.
void checkManifestFiles(const JSONValue &manifest, const QMap<QString, QByteArray> &extracted)
{
    const std::optional<JSONValue> files = manifest[QStringLiteral("files")];
    if (!files)
        return;
    const std::optional<JSONValue::Array> records = files->array();
    // Starts false when "files" is not an array, so that case and an array with a non-object
    // element share one failure. An empty array stays true and leaves nothing to check.
    bool allObjects = bool(records);
    if (records) {
        for (const JSONValue &record : *records)
            allObjects = allObjects && record.type() == JSONValue::Type::Object;
    }
    if (!allObjects)
        fail(QStringLiteral("manifest.json files field must be an array of file records."));

    for (const JSONValue &record : *records) {
        const std::optional<JSONValue> pathValue = record[QStringLiteral("path")];
        const std::optional<QString> path = pathValue ? pathValue->string() : std::nullopt;
        if (!path)
            fail(QStringLiteral("A manifest file record is missing its path."));
        const auto file = extracted.constFind(*path);
        if (file == extracted.cend())
            fail(QStringLiteral("The manifest references a missing file: ") + *path + QLatin1Char('.'));
        // The checksum is optional per record; without one, only the file's presence is required.
        const std::optional<JSONValue> declaredValue = record[QStringLiteral("sha256")];
        if (!declaredValue)
            continue;
        const std::optional<QString> declared = declaredValue->string();
        if (!declared || !CommunityPackageInstaller::isSHA256Text(*declared))
            fail(QStringLiteral("The manifest checksum is invalid for ") + *path + QLatin1Char('.'));
        // sha256() gives lower-case digits while the manifest may use either case, so the declared
        // text is lowered before comparing.
        if (CommunityPackageInstaller::sha256(*file) != declared->toLower())
            fail(QStringLiteral("The manifest checksum failed for ") + *path + QStringLiteral(". Nothing was installed."));
    }
}

} // namespace

const QSet<QString> &CommunityPackageInstaller::allowedFiles()
{
    // Matching is exact and case-sensitive: "readme.md" is refused although "README.md" is
    // allowed. Built once, on the first call.
    static const QSet<QString> files{
        QStringLiteral("manifest.json"),
        QStringLiteral("README.md"),
        QStringLiteral("LICENSE"),
        QStringLiteral("LICENSE.txt"),
        QStringLiteral("knowledge/knowledge.jsonl"),
        QStringLiteral("knowledge/entities.jsonl"),
        QStringLiteral("knowledge/relationships.jsonl"),
        QStringLiteral("flows/flows.jsonl"),
        QStringLiteral("blocks/blocks.jsonl"),
        QStringLiteral("blocks/block_links.jsonl"),
        QStringLiteral("scripts/scripts.jsonl"),
        QStringLiteral("plays/plays.jsonl"),
    };
    return files;
}

const QSet<QString> &CommunityPackageInstaller::allowedDirectories()
{
    static const QSet<QString> directories{
        QStringLiteral("knowledge"), QStringLiteral("flows"),   QStringLiteral("blocks"),
        QStringLiteral("scripts"),   QStringLiteral("plays"),
    };
    return directories;
}

bool CommunityPackageInstaller::isSHA256Text(const QString &text)
{
    if (text.size() != 64)
        return false;
    // Compares against ASCII ranges because QChar::isDigit() would also accept decimal digits of
    // other scripts.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

QString CommunityPackageInstaller::sha256(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

CommunityPackContents CommunityPackageInstaller::readAndValidate(const QByteArray &data)
{
    const QList<CommunityZipEntry> entries = inspectZipDirectory(data);
    // An archive without entries is refused here too, with the same message.
    if (entries.isEmpty() || entries.size() > maxArchiveEntries) {
        fail(QStringLiteral("The .pack must contain no more than ") + QString::number(maxArchiveEntries)
             + QStringLiteral(" archive entries."));
    }

    QSet<QString> seen;
    QList<CommunityZipEntry> files;
    qint64 expandedTotal = 0;
    for (const CommunityZipEntry &entry : entries) {
        // A directory's path is its name without the trailing "/"; one marked
        // a directory without it is refused with the archive's integrity.
        const QString path = entry.name.endsWith(QLatin1Char('/')) ? entry.name.chopped(1) : entry.name;
        if (isUnsafePath(path))
            fail(QStringLiteral("The package contains an unsafe file path."));
        // Later maps are keyed by entry name, so a duplicate would silently replace the earlier
        // file's bytes. Names are compared with their slash.
        if (seen.contains(entry.name))
            fail(QStringLiteral("The package contains a duplicate ZIP entry: ") + entry.name + QLatin1Char('.'));
        seen.insert(entry.name);
        if (entry.isDirectory) {
            if (!allowedDirectories().contains(path) || entry.expandedSize != 0)
                fail(QStringLiteral("The package contains an unsupported directory: ") + entry.name + QLatin1Char('.'));
            continue;
        }
        if (!allowedFiles().contains(entry.name))
            fail(QStringLiteral("The package contains an unsupported file: ") + entry.name + QLatin1Char('.'));
        // These limits use the sizes the directory declares, so an oversized entry is refused
        // before anything is decompressed. The real length is compared with the declared one after
        // expansion.
        if (entry.expandedSize > maxFileBytes)
            fail(entry.name + QStringLiteral(" exceeds the 200 KiB per-file limit."));
        // Without this, a zero compressed size would slip past the ratio check below, which skips
        // zero to avoid dividing by it. An empty file, 0 of 0 bytes, passes both.
        if (entry.expandedSize > 0 && entry.compressedSize == 0)
            fail(QStringLiteral("The package contains invalid compression metadata."));
        // The limit itself is allowed: 100000 bytes from 1000 is a ratio of exactly 100 and
        // passes, 100001 from 1000 does not.
        if (entry.compressedSize > 0
            && double(entry.expandedSize) / double(entry.compressedSize) > maxCompressionRatio)
            fail(entry.name + QStringLiteral(" exceeds the compression-ratio safety limit."));
        // Files that pass alone can fail together: 150000 and 60000 bytes make 210000, above
        // 204800.
        expandedTotal += entry.expandedSize;
        if (expandedTotal > maxExpandedBytes)
            fail(QStringLiteral("The expanded package exceeds 200 KiB."));
        files.append(entry);
    }

    // Integrity: every entry's data is read where the checked directory says
    // it is, with its method, sizes and CRC-32, so the bytes checked below are
    // the bytes that get installed. The layout is checked first: an archive
    // that another reader could read as other files (a second archive in the
    // comment or appended, bytes before or between entries, local headers
    // that say other things than the directory) is refused as corrupt.
    if (!readsOneWay(data, entries))
        fail(integrityFailure);
    QMap<QString, QByteArray> expanded;
    // Goes through directories as well, so their data is also checked for corruption, but only
    // files are kept.
    for (const CommunityZipEntry &entry : entries) {
        const std::optional<QByteArray> bytes = expandEntry(data, entry);
        if (!bytes)
            fail(integrityFailure);
        if (!entry.isDirectory)
            expanded.insert(entry.name, *bytes);
    }

    // Only presence is tested here; a package whose JSONL files are all blank gets this far and is
    // refused by the record count at the end.
    bool hasManifest = false;
    bool hasLines = false;
    for (const CommunityZipEntry &entry : files) {
        hasManifest = hasManifest || entry.name == manifestPath;
        hasLines = hasLines || entry.name.endsWith(QLatin1String(".jsonl"));
    }
    if (!hasManifest || !hasLines) {
        fail(QStringLiteral(
            "This is not a Vantrel Studio package: manifest.json and at least one JSONL file are required."));
    }

    QMap<QString, QByteArray> extracted;
    for (const CommunityZipEntry &entry : files) {
        const QByteArray bytes = expanded.take(entry.name);
        // expandEntry returns at most one byte more than declared, which is enough to show a
        // mismatch: a sound 12-byte stream declared as 10 comes back as 11 bytes.
        if (bytes.size() != entry.expandedSize)
            fail(QStringLiteral("Expanded size metadata does not match ") + entry.name + QLatin1Char('.'));
        extracted.insert(entry.name, bytes);
    }

    QMap<QString, QString> texts;
    // Covers every file, README and licence included. The map is sorted by path, so the first
    // failure reported follows path order, not archive order.
    for (auto it = extracted.cbegin(); it != extracted.cend(); ++it) {
        const std::optional<QString> text = strictUtf8(it.value());
        if (!text)
            fail(it.key() + QStringLiteral(" is not valid UTF-8 text."));
        detectPotentialSecrets(*text, it.key());
        texts.insert(it.key(), *text);
    }

    // Manifest.
    const auto manifestBytes = extracted.constFind(manifestPath);
    if (manifestBytes == extracted.cend())
        fail(QStringLiteral("The package manifest is missing."));
    QJsonParseError parseError;
    // This parse supplies Qt's error text and the object check; the values used afterwards come
    // from the JSONValue decode below.
    const QJsonDocument document = QJsonDocument::fromJson(*manifestBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        fail(parseError.errorString());
    if (!document.isObject())
        fail(QStringLiteral("manifest.json must be a JSON object."));
    QString decodeError;
    const std::optional<JSONValue> manifest = JSONValue::decode(*manifestBytes, &decodeError);
    if (!manifest)
        fail(decodeError);
    // The earlier scan saw the manifest as raw text, where a JSON escape can split up a word; this
    // one sees the decoded strings.
    detectJSONSecrets(*manifest, manifestPath);

    // A manifest without "format" is accepted; when present, it must be one of the two names,
    // spelled exactly.
    if (const std::optional<JSONValue> format = (*manifest)[QStringLiteral("format")]) {
        const std::optional<QString> text = format->string();
        if (!text || (*text != QLatin1String("vantrelstudio.pack") && *text != QLatin1String("quorvallent.pack")))
            fail(QStringLiteral("Unsupported package format. Expected vantrelstudio.pack."));
    }
    const std::optional<JSONValue> package = (*manifest)[QStringLiteral("package")];
    if (package && package->type() != JSONValue::Type::Object)
        fail(QStringLiteral("manifest.json package field must be an object."));

    CommunityPackContents contents;
    // A top-level "name" counts as a title, not as a package name: {"name": "Demo"} alone gives
    // the title "Demo" and leaves packageName empty.
    contents.packageName = firstManifestString({member(package, QStringLiteral("slug")),
                                                member(package, QStringLiteral("name")),
                                                (*manifest)[QStringLiteral("slug")]});
    contents.packageTitle = firstManifestString({member(package, QStringLiteral("title")),
                                                 member(package, QStringLiteral("display_name")),
                                                 (*manifest)[QStringLiteral("title")],
                                                 (*manifest)[QStringLiteral("name")]});
    contents.packageVersion = firstManifestString({member(package, QStringLiteral("version")),
                                                   (*manifest)[QStringLiteral("version")]});
    checkManifestFiles(*manifest, extracted);

    // Records, file by file in archive order.
    int packageTotal = 0;
    for (const CommunityZipEntry &entry : files) {
        if (!entry.name.endsWith(QLatin1String(".jsonl")))
            continue;
        const QList<JSONValue> records = readJSONLines(entry.name, texts.value(entry.name));
        // The package limit spans files: 60 records in one and 41 in another make 101 and are
        // refused, though each file is within its own limit.
        packageTotal += int(records.size());
        if (packageTotal > maxRecordsPerPackage)
            fail(QStringLiteral("A pack may contain at most 100 data records across all files, including links."));
        // A JSONL file without records still gets an entry, holding an empty list.
        contents.recordsByPath.insert(entry.name, records);
    }
    if (packageTotal == 0)
        fail(QStringLiteral("At least one JSONL file must contain a valid record."));
    return contents;
}
