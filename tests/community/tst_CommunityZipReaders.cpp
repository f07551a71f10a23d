// The package reader against three other ZIP readers: Python's zipfile,
// unzip and bsdtar read every archive the reader accepts as the reader does,
// with the same entry names in the same order and the same bytes. The
// archives are hand-made ones (sound ones as common writers make them, and
// ones with a field another reader acts on), a fixed, seeded set of mutants
// of the sound ones (one to three bytes of their local, central, end and
// descriptor headers changed, or an entry's host, made-by version and
// external attributes set together, as one field), and the archives the
// common ZIP writers of a Linux desktop make of one package.

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"
#include "community/PackFixtures.h"
#include "support/ZipBuilder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <iterator>

using PackFixtures::lines;
using PackFixtures::manifest;

namespace {

using Arrange = std::function<void(ZipBuilder &)>;

struct Archive
{
    QString label;
    QByteArray bytes;
};

// An archive as a reader sees it: the entry names in order, and the bytes of
// every entry that is not a directory, one after the other.
struct Reading
{
    QStringList names;
    QByteArray bytes;
};

constexpr quint32 mutantSeed = 0x5EED72;
constexpr int mutantCount = 3000;
constexpr quint32 modeMutantSeed = 0x5EED73;
constexpr int modeMutantCount = 1000;
constexpr int writersLimitMs = 120000;
const QString integrityFailure = QStringLiteral("The downloaded .pack archive failed ZIP integrity checks.");
constexpr int readingsLimitMs = 150000;

quint32 le16(const QByteArray &bytes, qint64 at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8;
}

quint32 le32(const QByteArray &bytes, qint64 at)
{
    return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

// Fields as the zip tool writes them on Unix.
void likeZipTool(ZipBuilder::Entry &entry)
{
    const bool directory = entry.name.endsWith('/');
    entry.host = 3;
    entry.madeBy = 30;
    entry.versionNeeded = entry.compression == ZipBuilder::Deflated ? 20 : 10;
    entry.externalAttributes = directory ? (0x41EDu << 16 | 0x10) : 0x81A4u << 16;
    entry.internalAttributes = directory ? 0 : 1;
    entry.localExtra = ZipBuilder::zipToolLocalTimes() + ZipBuilder::zipToolOwner();
    entry.extra = ZipBuilder::zipToolCentralTimes() + ZipBuilder::zipToolOwner();
}

// Written to a pipe: deflated, a signed descriptor after the data, and a
// local header that leaves the CRC-32 and the sizes at zero (Python's
// zipfile) or states only the expanded size (the zip tool).
void streamed(ZipBuilder::Entry &entry, bool expandedSizeKnown)
{
    entry.compression = ZipBuilder::Deflated;
    entry.flags |= 0x08;
    entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
    entry.localCrc = 0;
    entry.localCompressedSize = 0;
    if (!expandedSizeKnown)
        entry.localExpandedSize = 0;
}

void package(ZipBuilder &zip)
{
    zip.file("manifest.json", manifest("\"package\": {\"slug\": \"readers\"}"));
    zip.file("knowledge/knowledge.jsonl", lines(3, "k"), ZipBuilder::Deflated);
    zip.file("flows/flows.jsonl", lines(2, "f"));
}

ZipBuilder::Entry &flows(ZipBuilder &zip)
{
    return zip.entries()[2];
}

// Hand-made archives: `sound` ones, that the reader accepts, and ones with a
// field that another reader acts on.
QList<std::tuple<const char *, bool, Arrange>> crafted()
{
    QList<std::tuple<const char *, bool, Arrange>> table;
    auto sound = [&](const char *label, Arrange arrange) { table.append({label, true, arrange}); };
    auto other = [&](const char *label, Arrange arrange) { table.append({label, false, arrange}); };

    sound("plain", [](ZipBuilder &) {});
    sound("directories", [](ZipBuilder &zip) {
        zip.directory("knowledge");
        zip.directory("flows");
    });
    sound("as the zip tool writes", [](ZipBuilder &zip) {
        zip.directory("flows");
        for (ZipBuilder::Entry &entry : zip.entries())
            likeZipTool(entry);
    });
    sound("owner ids left out of the directory", [](ZipBuilder &zip) {
        for (ZipBuilder::Entry &entry : zip.entries()) {
            likeZipTool(entry);
            entry.extra = ZipBuilder::zipToolCentralTimes() + ZipBuilder::extraBlock(0x7875, {});
        }
    });
    sound("through a pipe by Python", [](ZipBuilder &zip) {
        for (ZipBuilder::Entry &entry : zip.entries())
            streamed(entry, false);
    });
    sound("through a pipe by the zip tool", [](ZipBuilder &zip) {
        zip.directory("flows");
        for (ZipBuilder::Entry &entry : zip.entries()) {
            likeZipTool(entry);
            if (!entry.name.endsWith('/')) {
                streamed(entry, true);
                entry.versionNeeded = 20;
            }
        }
    });
    sound("descriptor without its signature, local values stated", [](ZipBuilder &zip) {
        ZipBuilder::Entry &entry = zip.entries()[1];
        entry.flags = 0x08;
        entry.descriptor = ZipBuilder::Entry::Descriptor::Unsigned;
    });
    sound("names flagged UTF-8", [](ZipBuilder &zip) {
        for (ZipBuilder::Entry &entry : zip.entries())
            entry.flags = 0x0800;
    });
    sound("archive and entry comments", [](ZipBuilder &zip) {
        zip.archiveComment = "Made by hand.";
        flows(zip).comment = "two flows";
    });
    sound("deflated directory holding an empty stream", [](ZipBuilder &zip) {
        ZipBuilder::Entry &entry = zip.file("flows/", QByteArray("\x03\x00", 2));
        entry.method = 8;
        entry.crc = 0;
        entry.expandedSize = 0;
        entry.localExpandedSize = 0;
    });

    other("Unicode Path naming another file", [](ZipBuilder &zip) {
        QByteArray field = "\x01" + ZipBuilder::le32Bytes(ZipBuilder::crc32("flows/flows.jsonl")) + "README.md";
        flows(zip).extra = ZipBuilder::extraBlock(0x7075, field);
        flows(zip).localExtra = ZipBuilder::extraBlock(0x7075, field);
    });
    other("Unicode Path in the directory only", [](ZipBuilder &zip) {
        QByteArray field = "\x01" + ZipBuilder::le32Bytes(ZipBuilder::crc32("flows/flows.jsonl")) + "README.md";
        flows(zip).extra = ZipBuilder::extraBlock(0x7075, field);
    });
    other("Unicode Comment", [](ZipBuilder &zip) {
        flows(zip).extra = ZipBuilder::extraBlock(0x6375, "\x01" + ZipBuilder::le32Bytes(0) + "note");
    });
    other("ZIP64 sizes", [](ZipBuilder &zip) {
        const QByteArray sizes = QByteArray(8, '\0') + QByteArray(8, '\0');
        flows(zip).localExtra = ZipBuilder::extraBlock(0x0001, sizes);
    });
    other("volume label", [](ZipBuilder &zip) { flows(zip).externalAttributes = 0x08; });
    other("version needed 9.2", [](ZipBuilder &zip) { flows(zip).versionNeeded = 92; });
    other("version needed 4.5 in the local header", [](ZipBuilder &zip) { flows(zip).localVersionNeeded = 45; });
    other("extra block longer than its field", [](ZipBuilder &zip) {
        flows(zip).extra = ZipBuilder::le16Bytes(0x5455) + ZipBuilder::le16Bytes(9) + "\x01" + ZipBuilder::le32Bytes(1760000000);
    });
    other("local extra block longer than its field", [](ZipBuilder &zip) {
        flows(zip).localExtra = ZipBuilder::le16Bytes(0x5455) + ZipBuilder::le16Bytes(9) + "\x01" + ZipBuilder::le32Bytes(1760000000);
    });
    other("descriptor, local expanded size another", [](ZipBuilder &zip) {
        streamed(zip.entries()[1], false);
        zip.entries()[1].localExpandedSize = 7;
    });
    other("descriptor, local compressed size another", [](ZipBuilder &zip) {
        streamed(zip.entries()[1], false);
        zip.entries()[1].localCompressedSize = 0xFFFF;
    });
    other("descriptor, local CRC-32 another", [](ZipBuilder &zip) {
        streamed(zip.entries()[1], false);
        zip.entries()[1].localCrc = 0x12345678;
    });
    other("directory holding an archive", [](ZipBuilder &zip) {
        ZipBuilder inner;
        inner.file("README.md", "hidden");
        ZipBuilder::Entry &entry = zip.file("flows/", inner.build());
        entry.expandedSize = 0;
        entry.localExpandedSize = 0;
        entry.crc = 0;
    });
    other("deflated empty file without a stream", [](ZipBuilder &zip) {
        zip.file("README.md", "").method = 8;
    });
    other("directory mode without the slash", [](ZipBuilder &zip) {
        zip.unixEntry("flowsX", "", 0x41ED).externalAttributes |= 0x10;
    });
    other("directory bit without the slash", [](ZipBuilder &zip) {
        zip.file("flows", "").externalAttributes = 0x10;
    });
    other("file mode with the slash", [](ZipBuilder &zip) {
        zip.unixEntry("flows/", "", 0x81A4);
    });
    other("patched-data flag", [](ZipBuilder &zip) { flows(zip).flags = 0x20; });
    other("masked local header flag", [](ZipBuilder &zip) { flows(zip).flags = 0x2000; });
    other("entry comment holding a ZIP64 locator", [](ZipBuilder &zip) {
        flows(zip).comment = QByteArray("PK\x06\x07", 4) + QByteArray(16, '\0');
    });
    other("internal attributes 2", [](ZipBuilder &zip) { flows(zip).internalAttributes = 2; });
    other("link mode on a DOS host", [](ZipBuilder &zip) {
        flows(zip).host = 0;
        flows(zip).externalAttributes = 0120600u << 16;
    });
    other("link mode on a DOS host, read-only", [](ZipBuilder &zip) {
        flows(zip).externalAttributes = 0120400u << 16 | 0x01;
    });
    other("setuid file", [](ZipBuilder &zip) {
        flows(zip).host = 3;
        flows(zip).externalAttributes = 0104755u << 16;
    });
    other("NTFS host with a directory bit", [](ZipBuilder &zip) {
        ZipBuilder::Entry &entry = zip.directory("flows");
        entry.host = 10;
        entry.externalAttributes = 0x10;
    });
    return table;
}

// Where the headers of a sound archive are: every byte of each local header
// (name and extra field included), central header (without its comment),
// data descriptor and the end record.
QList<qint64> headerBytes(const QByteArray &bytes)
{
    QList<qint64> positions;
    auto span = [&](qint64 from, qint64 count) {
        for (qint64 i = 0; i < count; ++i)
            positions.append(from + i);
    };
    qint64 e = bytes.size() - 22;
    while (e >= 0 && !(le32(bytes, e) == 0x06054B50 && e + 22 + le16(bytes, e + 20) == bytes.size()))
        --e;
    span(e, 22);
    qint64 c = le32(bytes, e + 16);
    for (quint32 i = 0; i < le16(bytes, e + 10); ++i) {
        const qint64 name = le16(bytes, c + 28);
        const qint64 extra = le16(bytes, c + 30);
        span(c, 46 + name + extra);
        const qint64 at = le32(bytes, c + 42);
        const qint64 localLength = 30 + le16(bytes, at + 26) + le16(bytes, at + 28);
        span(at, localLength);
        if (le16(bytes, c + 8) & 0x08) {
            const qint64 descriptor = at + localLength + le32(bytes, c + 20);
            span(descriptor, le32(bytes, descriptor) == 0x08074B50 ? 16 : 12);
        }
        c += 46 + name + extra + le16(bytes, c + 32);
    }
    return positions;
}

QList<Archive> mutantsOf(const QList<Archive> &sources)
{
    QRandomGenerator random(mutantSeed);
    QList<QList<qint64>> positions;
    for (const Archive &source : sources)
        positions.append(headerBytes(source.bytes));
    QList<Archive> mutants;
    for (int i = 0; i < mutantCount; ++i) {
        const qsizetype which = i % sources.size();
        Archive mutant = sources[which];
        QStringList changes;
        const int count = 1 + int(random.bounded(3));
        for (int change = 0; change < count; ++change) {
            const qint64 at = positions[which][random.bounded(int(positions[which].size()))];
            const quint8 old = quint8(mutant.bytes[at]);
            quint8 value = 0;
            switch (random.bounded(4)) {
            case 0: value = 0; break;
            case 1: value = 0xFF; break;
            case 2: value = old ^ quint8(1u << random.bounded(8)); break;
            default: value = quint8(random.bounded(256)); break;
            }
            mutant.bytes[at] = char(value);
            changes << QStringLiteral("%1=%2").arg(at).arg(value, 2, 16, QLatin1Char('0'));
        }
        mutant.label = QStringLiteral("mutant %1 of \"%2\" (%3)").arg(i).arg(sources[which].label, changes.join(u' '));
        mutants.append(mutant);
    }
    return mutants;
}

// Where each central header of a sound archive starts.
QList<qint64> centralHeaders(const QByteArray &bytes)
{
    qint64 e = bytes.size() - 22;
    while (e >= 0 && !(le32(bytes, e) == 0x06054B50 && e + 22 + le16(bytes, e + 20) == bytes.size()))
        --e;
    QList<qint64> headers;
    qint64 c = le32(bytes, e + 16);
    for (quint32 i = 0; i < le16(bytes, e + 10); ++i) {
        headers.append(c);
        c += 46 + le16(bytes, c + 28) + le16(bytes, c + 30) + le16(bytes, c + 32);
    }
    return headers;
}

// Mutants whose one entry has another host, "made by" version and external
// attributes, written together: Unix file types (links, fifos, devices,
// sockets), set-id and sticky bits, and DOS attribute bits, on DOS and Unix
// hosts mostly. Half of them have the DOS bits that agree with the mode (the
// read-only bit with no owner write permission, the directory bit with a
// directory), as unzip wants them before it takes the mode of an entry made
// on DOS. A reader that acts on the mode needs more than one byte changed to
// be led astray.
QList<Archive> modeMutantsOf(const QList<Archive> &sources)
{
    static constexpr quint8 hosts[] = {0, 0, 0, 3, 3, 10, 19};
    static constexpr quint8 madeBy[] = {10, 20, 30, 63};
    static constexpr quint32 fileTypes[] = {0,       0010000, 0020000, 0040000, 0060000, 0100000,
                                            0100000, 0120000, 0120000, 0140000, 0170000};
    static constexpr quint32 permissions[] = {0600, 0644, 0400, 0444, 0755, 0700, 0777,
                                              0,    01777, 02755, 04755, 06755, 07777};
    static constexpr quint32 dosBits[] = {0, 0x01, 0x02, 0x04, 0x10, 0x20, 0x21, 0x8020, 0x8010};
    QRandomGenerator random(modeMutantSeed);
    QList<Archive> mutants;
    for (int i = 0; i < modeMutantCount; ++i) {
        const qsizetype which = i % sources.size();
        Archive mutant = sources[which];
        const QList<qint64> headers = centralHeaders(mutant.bytes);
        const qint64 c = headers[random.bounded(int(headers.size()))];
        auto pick = [&random](const auto &values) { return values[random.bounded(int(std::size(values)))]; };
        const quint8 host = pick(hosts);
        const quint8 version = pick(madeBy);
        const quint32 type = pick(fileTypes);
        const quint32 mode = type | pick(permissions);
        const quint32 agreeing = ((mode & 0200) ? 0 : 0x01) | (type == 0040000 ? 0x10 : 0) | (pick(dosBits) & 0x8020);
        const quint32 attributes = mode << 16 | (random.bounded(2) ? agreeing : pick(dosBits));
        mutant.bytes[c + 4] = char(version);
        mutant.bytes[c + 5] = char(host);
        mutant.bytes.replace(c + 38, 4, ZipBuilder::le32Bytes(attributes));
        mutant.label = QStringLiteral("mode mutant %1 of \"%2\" (entry at %3: host %4, made by %5, mode 0%6, DOS bits %7)")
                           .arg(i)
                           .arg(sources[which].label)
                           .arg(c)
                           .arg(host)
                           .arg(version)
                           .arg(mode, 0, 8)
                           .arg(attributes & 0xFFFF, 0, 16);
        mutants.append(mutant);
    }
    return mutants;
}

// The reader's reading; none when it refuses the package.
std::optional<Reading> readerReading(const QByteArray &bytes)
{
    try {
        CommunityPackageInstaller::readAndValidate(bytes);
        Reading reading;
        for (const CommunityZipEntry &entry : CommunityPackageInstaller::inspectZipDirectory(bytes)) {
            reading.names.append(entry.name);
            if (!entry.isDirectory)
                reading.bytes += CommunityPackageInstaller::expandEntry(bytes, entry).value_or(QByteArray());
        }
        return reading;
    } catch (const AppError &) {
        return std::nullopt;
    }
}

// How one of the other readers' reading differs from the reader's; empty
// when it does not.
QString difference(const Reading &ours, const QJsonValue &theirs)
{
    if (theirs.isString())
        return theirs.toString();
    const QJsonObject object = theirs.toObject();
    QStringList names;
    for (const QJsonValue &name : object.value(QStringLiteral("names")).toArray())
        names.append(name.toString());
    if (names != ours.names)
        return QStringLiteral("names ") + names.join(u',') + QStringLiteral(" where the reader has ")
               + ours.names.join(u',');
    const QByteArray bytes = QByteArray::fromBase64(object.value(QStringLiteral("bytes")).toString().toLatin1());
    if (bytes != ours.bytes)
        return QStringLiteral("other bytes (%1 where the reader has %2)").arg(bytes.size()).arg(ours.bytes.size());
    return QString();
}

QString tool(const QString &name)
{
    const QString system = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin")});
    return system.isEmpty() ? QStandardPaths::findExecutable(name) : system;
}

// The tools the comparison runs; none missing, or the comparison means nothing.
QString missingReader()
{
    for (const QString &name : {QStringLiteral("python3"), QStringLiteral("unzip"), QStringLiteral("bsdtar")}) {
        if (tool(name).isEmpty())
            return name + QStringLiteral(" is not installed (scripts/deps installs it)");
    }
    return QString();
}

// Runs a fixture script with Python and gives its standard output; `failure`
// says why when it did not end well in time.
QByteArray runScript(const QString &script, const QStringList &arguments, int limitMs, QString *failure)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(tool(QStringLiteral("python3")), QStringList{QStringLiteral(VANTREL_FIXTURES_DIR "/") + script} + arguments);
    if (!process.waitForStarted()) {
        *failure = process.errorString();
        return {};
    }
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        *failure = script + QStringLiteral(" did not finish in time");
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *failure = script + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    return process.readAllStandardOutput();
}

// The archives of `folder` named in `accepted` (file name: label, the
// reader's reading) as the three other readers read them; one line for each
// reading that differs from the reader's, the files read otherwise in
// `otherwise`. `failure` says why there is no answer.
QStringList readOtherwise(const QString &folder, const QHash<QString, std::pair<QString, Reading>> &accepted,
                          QSet<QString> *otherwise, QString *failure)
{
    const QByteArray output = runScript(QStringLiteral("zip-readings.py"), {folder}, readingsLimitMs, failure);
    if (!failure->isEmpty())
        return {};
    QStringList differences;
    qsizetype answered = 0;
    for (const QByteArray &line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject readings = QJsonDocument::fromJson(line).object();
        const auto found = accepted.constFind(readings.value(QStringLiteral("file")).toString());
        if (found == accepted.cend()) {
            *failure = QStringLiteral("a reading of an archive not asked for: ") + QString::fromUtf8(line);
            return {};
        }
        ++answered;
        for (const QString &reader : {QStringLiteral("zipfile"), QStringLiteral("unzip"), QStringLiteral("bsdtar")}) {
            const QString different = difference(found->second, readings.value(reader));
            if (different.isEmpty())
                continue;
            otherwise->insert(found.key());
            differences.append(found->first + QStringLiteral(": ") + reader + QStringLiteral(" reads ") + different);
        }
    }
    if (answered != accepted.size())
        *failure = QStringLiteral("%1 archives read of %2").arg(answered).arg(accepted.size());
    differences.sort();
    return differences;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writers whose archive is refused on purpose, and how: stored data
// followed by a data descriptor, which only a search finds (and may find
// early), and bsdtar writing to a pipe, which pads the archive with zero
// bytes after its end record. Every other writer's archive is accepted.
const QHash<QString, QString> &refusedWriters()
{
    static const QHash<QString, QString> writers{
        {QStringLiteral("zip -r -0 - through a pipe"), integrityFailure},
        {QStringLiteral("zipfile stored to a stream"), integrityFailure},
        {QStringLiteral("bsdtar --format zip to a pipe"), QStringLiteral("The ZIP central directory is missing or malformed.")}};
    return writers;
}

// The writers the test cannot do without; a JDK's jar adds "jar cfM" and
// "jar cf0M" where one is installed.
const QStringList &requiredWriters()
{
    static const QStringList writers{
        QStringLiteral("zip -r"), QStringLiteral("zip -r -0"), QStringLiteral("zip -r -9"), QStringLiteral("zip -r -D"),
        QStringLiteral("zip -r -X"), QStringLiteral("zip -r - through a pipe"), QStringLiteral("zip -r -0 - through a pipe"),
        QStringLiteral("zipfile stored"), QStringLiteral("zipfile deflated"), QStringLiteral("zipfile deflated with folders"),
        QStringLiteral("zipfile deflated to a stream"), QStringLiteral("zipfile stored to a stream"),
        QStringLiteral("bsdtar -a -cf x.zip"), QStringLiteral("bsdtar --format zip"),
        QStringLiteral("bsdtar --format zip to a pipe"), QStringLiteral("7z a -tzip"), QStringLiteral("7z a -tzip -mx0"),
        QStringLiteral("7z a -tzip -mx9"), QStringLiteral("jar-style, deflated"), QStringLiteral("jar-style, stored")};
    return writers;
}

} // namespace

class TestCommunityZipReaders : public QObject
{
    Q_OBJECT

    QList<Archive> m_sound;
    QList<Archive> m_other;

private slots:
    void initTestCase()
    {
        for (const auto &[label, sound, arrange] : crafted()) {
            ZipBuilder zip;
            package(zip);
            arrange(zip);
            (sound ? m_sound : m_other).append({QString::fromUtf8(label), zip.build()});
        }
    }

    // The sound archives are what the mutants are made from, and what the
    // comparison needs to mean anything: the reader accepts each.
    void soundArchivesAreAccepted()
    {
        for (const Archive &archive : std::as_const(m_sound)) {
            const QString error = PackFixtures::errorOf([&] { CommunityPackageInstaller::readAndValidate(archive.bytes); });
            QVERIFY2(error.isEmpty(), qPrintable(archive.label + QStringLiteral(": ") + error));
        }
    }

    void otherReadersReadAcceptedArchivesAlike()
    {
        const QString missing = missingReader();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));

        QList<Archive> archives = m_sound + m_other;
        const qsizetype craftedCount = archives.size();
        archives += mutantsOf(m_sound);
        archives += modeMutantsOf(m_sound);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QHash<QString, std::pair<QString, Reading>> accepted; // file name: label, the reader's reading
        int acceptedMutants = 0;
        for (qsizetype i = 0; i < archives.size(); ++i) {
            const std::optional<Reading> reading = readerReading(archives[i].bytes);
            if (!reading)
                continue;
            const QString name = QStringLiteral("%1.zip").arg(i, 5, 10, QLatin1Char('0'));
            QVERIFY(writeFile(folder.filePath(name), archives[i].bytes));
            accepted.insert(name, {archives[i].label, *reading});
            acceptedMutants += i >= craftedCount ? 1 : 0;
        }
        QVERIFY(acceptedMutants > 0);

        QSet<QString> otherwise;
        QString failure;
        const QStringList differences = readOtherwise(folder.path(), accepted, &otherwise, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        qInfo("%lld archives, %lld accepted (%d mutants of %d), %lld of them read otherwise",
              qlonglong(archives.size()), qlonglong(accepted.size()), acceptedMutants, mutantCount + modeMutantCount,
              qlonglong(otherwise.size()));
        for (const QString &different : differences)
            qWarning("%s", qPrintable(different));
        QVERIFY2(differences.isEmpty(),
                 qPrintable(QString::number(otherwise.size()) + QStringLiteral(" accepted archives read otherwise")));
    }

    // One package zipped by every common writer: each archive is accepted
    // with its records and read alike by the three other readers, but for
    // the writers whose archives are refused on purpose.
    void commonWritersAreAcceptedAndReadAlike()
    {
        const QString missing = missingReader();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QTemporaryDir sources;
        QTemporaryDir archives;
        QVERIFY(sources.isValid() && archives.isValid());
        QVERIFY(QDir(sources.path()).mkpath(QStringLiteral("knowledge")) && QDir(sources.path()).mkpath(QStringLiteral("flows")));
        QVERIFY(writeFile(sources.filePath(QStringLiteral("manifest.json")), manifest(R"("package": {"slug": "writers"})")));
        QVERIFY(writeFile(sources.filePath(QStringLiteral("knowledge/knowledge.jsonl")), lines(3, "k")));
        QVERIFY(writeFile(sources.filePath(QStringLiteral("flows/flows.jsonl")), lines(2, "f")));
        QVERIFY(writeFile(sources.filePath(QStringLiteral("README.md")),
                          QByteArray("# Writers\n\nOne package, zipped by every common writer.\n").repeated(10)));

        QString failure;
        const QByteArray written =
            runScript(QStringLiteral("zip-writers.py"), {sources.path(), archives.path()}, writersLimitMs, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        QStringList writers;
        QStringList refusals;
        QHash<QString, std::pair<QString, Reading>> accepted;
        for (const QByteArray &line : written.split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject made = QJsonDocument::fromJson(line).object();
            const QString file = made.value(QStringLiteral("file")).toString();
            const QString writer = made.value(QStringLiteral("writer")).toString();
            writers.append(writer);
            QFile archive(archives.filePath(file));
            QVERIFY(archive.open(QIODevice::ReadOnly));
            const QByteArray bytes = archive.readAll();
            const QString error = PackFixtures::errorOf([&] {
                const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(bytes);
                if (contents.packageName != QStringLiteral("writers")
                    || contents.recordsByPath.value(QStringLiteral("knowledge/knowledge.jsonl")).size() != 3
                    || contents.recordsByPath.value(QStringLiteral("flows/flows.jsonl")).size() != 2)
                    throw AppError(QStringLiteral("other contents"));
            });
            const QString expected = refusedWriters().value(writer);
            if (error != expected)
                refusals.append(writer + QStringLiteral(": \"") + error + QStringLiteral("\" where \"") + expected
                                + QStringLiteral("\" was expected"));
            if (error.isEmpty())
                accepted.insert(file, {writer, *readerReading(bytes)});
            else
                QVERIFY(archive.remove());
        }
        for (const QString &writer : requiredWriters())
            QVERIFY2(writers.contains(writer), qPrintable(writer + QStringLiteral(" made no archive")));
        for (const QString &refusal : std::as_const(refusals))
            qWarning("%s", qPrintable(refusal));
        QVERIFY2(refusals.isEmpty(), qPrintable(QString::number(refusals.size()) + QStringLiteral(" writers not read as expected")));

        QSet<QString> otherwise;
        const QStringList differences = readOtherwise(archives.path(), accepted, &otherwise, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        for (const QString &different : differences)
            qWarning("%s", qPrintable(different));
        QVERIFY2(differences.isEmpty(), qPrintable(QString::number(otherwise.size()) + QStringLiteral(" archives read otherwise")));
    }
};

QTEST_GUILESS_MAIN(TestCommunityZipReaders)
#include "tst_CommunityZipReaders.moc"
