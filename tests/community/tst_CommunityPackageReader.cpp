// The package reader: every rule of the format, one fault per row; archives
// that another ZIP reader reads differently (a second archive in the comment
// or appended, bytes before or between entries, local headers that say other
// things than the directory); and the reader writing nothing to disk.

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"
#include "support/ZipBuilder.h"
#include "community/PackFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using PackFixtures::errorOf;
using PackFixtures::lines;
using PackFixtures::manifest;
using PackFixtures::archiveInComment;
using PackFixtures::minimal;
using PackFixtures::package;

namespace {

using Arrange = std::function<void(ZipBuilder &)>;

// Many rows share this text, so a row that expects it shows that the archive was refused but not
// which check refused it. A new row should therefore hold a single fault.
const QString integrity = QStringLiteral("The downloaded .pack archive failed ZIP integrity checks.");
// Besides its own two rows under "Required files", this message serves as a probe for order: a row
// without a manifest that expects it shows that the checks before it let the archive through.
const QString notAPackage =
    QStringLiteral("This is not a Vantrel Studio package: manifest.json and at least one JSONL file are required.");
const QString unsafePath = QStringLiteral("The package contains an unsafe file path.");
const QString knowledgePath = QStringLiteral("knowledge/knowledge.jsonl");

// The contents that readAndValidate returns are dropped here. An empty result stands for
// acceptance in the tables, so tests that need the records or the names call readAndValidate a
// second time.
QString readError(const QByteArray &bytes)
{
    return errorOf([&] { CommunityPackageInstaller::readAndValidate(bytes); });
}

// The count comes second here, while QByteArray's own constructor takes it first.
QByteArray repeated(char c, int count)
{
    return QByteArray(count, c);
}

QString sha(const QByteArray &bytes)
{
    return CommunityPackageInstaller::sha256(bytes);
}

// An entry whose stored bytes are given as they are, with the method and the
// CRC-32 of `expanded`; its local header states the directory's sizes, so
// only reading the data finds out what it holds.
ZipBuilder::Entry &rawEntry(ZipBuilder &zip, const QByteArray &name, const QByteArray &payload, quint16 method,
                            const QByteArray &expanded)
{
    // The builder is first given the payload as file data; the fields set below then describe it
    // as something else. Callers overwrite fields through the returned reference, as the size rows
    // do with expandedSize.
    ZipBuilder::Entry &entry = zip.file(name, payload);
    // Setting method changes the label alone: payload must already be in that form. Callers pass 8
    // with deflate data and 0 with stored data, or break that on purpose.
    entry.method = method;
    // The checksum is that of the real expanded data, so a row about sizes or about the stream
    // does not fail merely for a wrong CRC-32.
    entry.crc = ZipBuilder::crc32(expanded);
    entry.expandedSize = quint32(expanded.size());
    entry.localSizesAsDirectory = true;
    return entry;
}

// Overwrites two bytes of an archive that is already built, low byte first as ZIP stores its
// numbers: 0x0800 becomes 00 08. The length stays the same, so offsets found earlier remain valid.
// Both bytes must lie inside the array.
void putLe16(QByteArray &bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

// The low half goes first, so 0x12345678 is written as 78 56 34 12.
void putLe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    putLe16(bytes, at, quint16(value & 0xFFFF));
    putLe16(bytes, at + 2, quint16(value >> 16));
}

// What a writer packs, as files in `folder`: a manifest naming `slug`, three
// knowledge records and a README.
bool writePackageSources(const QTemporaryDir &folder, const QByteArray &slug, const QByteArray &readme)
{
    // Opening a QFile for writing does not create missing folders, so knowledge/ has to exist
    // before its file is written.
    if (!folder.isValid() || !QDir(folder.path()).mkpath(QStringLiteral("knowledge")))
        return false;
    // A short write counts as failure. The file is closed when the lambda returns, so the bytes
    // are on disk before a caller starts a ZIP program on the folder.
    const auto write = [&folder](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // The slug is put into the JSON text as it is, so it must need no escaping. The writer tests
    // later expect exactly this slug and the three records back.
    return write(QStringLiteral("manifest.json"), manifest("\"package\": {\"slug\": \"" + slug + "\"}"))
           && write(QStringLiteral("knowledge/knowledge.jsonl"), lines(3))
           && write(QStringLiteral("README.md"), readme);
}

// `count` times of the extended timestamp block.
QByteArray times(int count)
{
    // Each time takes four bytes and is one more than the one before, so times(3) is 12 bytes. The
    // flags byte that says which times are present is the caller's to add in front: "\x07" +
    // times(3) makes a block of 13 bytes.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += ZipBuilder::le32Bytes(1760000000 + quint32(i));
    return bytes;
}

// The NTFS time block as 7-Zip writes it: four reserved bytes, then tag 1
// of 24 bytes holding the modification, access and creation times.
QByteArray ntfsTimes()
{
    QByteArray times;
    // Each time is one 64-bit number written as two 32-bit halves, low half first, so three of
    // them fill the 24 bytes that the tag announces.
    for (int i = 0; i < 3; ++i)
        times += ZipBuilder::le32Bytes(0x5343E566) + ZipBuilder::le32Bytes(0x01DD8EE5);
    // The contents come to 4 + 2 + 2 + 24 = 32 bytes, and the block's own id and size put 4 bytes
    // in front. The rows that damage this block count on that layout: mid(4) drops the id and
    // size, and index 8 is the low byte of the tag.
    return ZipBuilder::extraBlock(0x000A, QByteArray(4, '\0') + ZipBuilder::le16Bytes(1) + ZipBuilder::le16Bytes(24) + times);
}

// The same extra field in both headers.
void extraOnBoth(ZipBuilder::Entry &entry, const QByteArray &field)
{
    // The field extra belongs to the directory's header and localExtra to the local one. Rows that
    // set just one of them test that header by itself.
    entry.extra = field;
    entry.localExtra = field;
}

QString onlyKnowledgeId(const CommunityPackContents &contents)
{
    // A path that is missing gives an empty list and so the text "0 records". Returning the count
    // as text keeps the lookup below off an empty list and shows the number when a comparison
    // fails.
    const QList<JSONValue> records = contents.recordsByPath.value(QStringLiteral("knowledge/knowledge.jsonl"));
    if (records.size() != 1)
        return QStringLiteral("%1 records").arg(records.size());
    // The record must have an id member, since the lookup is dereferenced without a test. An id
    // that is not a string gives an empty string.
    return records[0][QStringLiteral("id")]->string().value_or(QString());
}

} // namespace

// The test tables store the arranging functions in a column, and addColumn does not compile for a
// type that is unknown to Qt's metatype system. The macro has to stand at global scope, after the
// alias and before its first use.
Q_DECLARE_METATYPE(Arrange)

class TestCommunityPackageReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp; // the reader's temporary folder, so nothing else shares it

    QStringList temporaryFiles() const
    {
        // Hidden and system entries are asked for explicitly because entryList leaves them out by
        // default, and a leftover dot file would go unseen. Without NoDotAndDotDot the list would
        // never be empty.
        return QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        // Qt Test runs this before any test. The folder was already made with the test object, so
        // it lies in the temporary folder that was set before; whatever is made through
        // QDir::tempPath() from now on lands inside it, including the QTemporaryDir objects of the
        // tests below.
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        // Makes sure the variable took effect; otherwise cleanup() would watch a folder that
        // nobody uses and pass for nothing. tempPath() resolves symbolic links, so the expected
        // path has to be canonical too.
        QCOMPARE(QDir::tempPath(), QDir(m_temp.path()).canonicalPath());
    }

    void cleanup()
    {
        // Runs after each test function and each data row, which extends the check on leftovers to
        // the whole class. The tests' own temporary folders are local objects inside m_temp, so
        // they must be gone by the time the test function returns, or this comparison fails.
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void rules_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("error"); // empty: accepted
        // A row's value must have exactly the type of its column. Passing the lambda through an
        // Arrange parameter converts it to std::function, and {} for the error becomes an empty
        // QString.
        auto row = [](const char *name, Arrange arrange, const QString &error) {
            QTest::newRow(name) << arrange << error;
        };
        // The text is captured by value because the arranging function runs in rules(), after this
        // function has returned. The argument holds just the extra members; manifest() supplies
        // the rest.
        auto withManifest = [](const QByteArray &members) {
            return Arrange([members](ZipBuilder &zip) { minimal(zip, manifest(members)); });
        };
        // Here the argument is the whole manifest text, for rows where the format member or the
        // outermost value is what is tested.
        auto withManifestText = [](const QByteArray &text) {
            return Arrange([text](ZipBuilder &zip) { minimal(zip, text); });
        };
        // Both files are written by hand because minimal() already adds a knowledge file, and a
        // second one would be refused as a duplicate before its text was looked at.
        auto withKnowledge = [](const QByteArray &text) {
            return Arrange([text](ZipBuilder &zip) {
                zip.file("manifest.json", manifest());
                zip.file("knowledge/knowledge.jsonl", text);
            });
        };
        const QString countError = QStringLiteral("The .pack must contain no more than 32 archive entries.");

        row("minimal package", [](ZipBuilder &zip) { minimal(zip); }, {});

        // Entry count, checked after the whole directory was read.
        row("no entries", [](ZipBuilder &) {}, countError);
        // The minimal package has two entries, so 31 more make 33. The added ones are also
        // duplicates of each other, yet the count is reported, so it is checked first.
        row("33 entries", [](ZipBuilder &zip) {
            minimal(zip);
            for (int i = 0; i < 31; ++i)
                zip.file("README.md", "r");
        }, countError);
        // With 2 + 30 = 32 entries the count passes and the repeated name becomes the fault. The
        // change of message from the row above marks the exact limit.
        row("32 entries pass the count", [](ZipBuilder &zip) {
            minimal(zip);
            for (int i = 0; i < 30; ++i)
                zip.file("README.md", "r");
        }, QStringLiteral("The package contains a duplicate ZIP entry: README.md."));

        // Paths.
        row("200 characters", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file(repeated('a', 200), "x");
        }, QStringLiteral("The package contains an unsupported file: ") + QString(200, QLatin1Char('a')) + QLatin1Char('.'));
        row("201 characters", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file(repeated('a', 201), "x");
        }, unsafePath);
        // The letter and its combining accent count as one character. The name has 400 code points
        // and 600 bytes of UTF-8, so counting either of those would refuse it. The message must
        // also repeat the name in its decomposed form.
        row("200 characters of two code points each", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file(QByteArray("e\xcc\x81").repeated(200), "x");
        }, QStringLiteral("The package contains an unsupported file: ") + QStringLiteral("e\u0301").repeated(200)
               + QLatin1Char('.'));
        // One way of writing a bad path each: absolute, a "." segment, an empty segment, ".." at
        // the start, a backslash, ".." at the end, and a lone slash. Some of them would lead to an
        // allowed file if they were tidied up first, so the path has to be judged as written.
        for (const char *path : {"/manifest.json", "knowledge/./knowledge.jsonl", "knowledge//knowledge.jsonl",
                                 "../manifest.json", "knowledge\\knowledge.jsonl", "flows/..", "/"}) {
            QTest::addRow("unsafe %s", path) << Arrange([path](ZipBuilder &zip) {
                minimal(zip);
                zip.file(path, "");
            }) << unsafePath;
        }
        row("NUL in a name", [](ZipBuilder &zip) {
            minimal(zip);
            // The length is given because the text holds a NUL: 9 characters of README.md, the NUL
            // and the x make 11. Built from the plain literal, the name would end at the NUL and
            // be an ordinary README.md.
            zip.file(QByteArray("README.md\0x", 11), "");
        }, unsafePath);
        // The two entries are unsafe and duplicates at once; the path rule has to win.
        row("unsafe before duplicate", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("/manifest.json", "");
            zip.file("/manifest.json", "");
        }, unsafePath);
        row("flows/ twice", [](ZipBuilder &zip) {
            minimal(zip);
            zip.directory("flows");
            zip.directory("flows");
        }, QStringLiteral("The package contains a duplicate ZIP entry: flows/."));
        row("manifest twice", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("manifest.json", manifest());
        }, QStringLiteral("The package contains a duplicate ZIP entry: manifest.json."));
        // The directory comes ahead of the files here, while other rows add directories after
        // them; both orders are accepted.
        row("knowledge/ directory", [](ZipBuilder &zip) {
            zip.directory("knowledge");
            minimal(zip);
        }, {});
        row("Unix directory entry knowledge/", [](ZipBuilder &zip) {
            // The last argument is the Unix mode. 0x41ED is 040755 in octal, a directory; 0x81A4,
            // used further down, is 0100644, a regular file.
            zip.unixEntry("knowledge/", "", 0x41ED);
            minimal(zip);
        }, {});
        // A directory without its "/" is a file to some readers.
        row("Unix directory knowledge without a slash", [](ZipBuilder &zip) {
            zip.unixEntry("knowledge", "", 0x41ED);
            minimal(zip);
        }, integrity);
        // Unlike the row above, this name is none of the allowed folders, so it is refused by name
        // before the missing slash matters.
        row("Unix directory flowsX without a slash", [](ZipBuilder &zip) {
            zip.unixEntry("flowsX", "", 0x41ED);
            minimal(zip);
        }, QStringLiteral("The package contains an unsupported directory: flowsX."));
        // The directory claims one expanded byte but has no data. The claim alone is enough for
        // the name-and-kind rule to refuse it, ahead of the integrity checks.
        row("knowledge/ of size 1", [](ZipBuilder &zip) {
            minimal(zip);
            zip.directory("knowledge").expandedSize = 1;
        }, QStringLiteral("The package contains an unsupported directory: knowledge/."));
        row("directory outside the five", [](ZipBuilder &zip) {
            minimal(zip);
            zip.directory("docs");
        }, QStringLiteral("The package contains an unsupported directory: docs/."));
        row("Unix directory named plays", [](ZipBuilder &zip) {
            minimal(zip);
            zip.unixEntry("plays", "", 0x41ED);
        }, integrity);
        // Names are compared with their letter case; the correct manifest.json is present as well,
        // so this is an extra file and not a missing one.
        row("Manifest.json", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("Manifest.json", "{}");
        }, QStringLiteral("The package contains an unsupported file: Manifest.json."));
        row("unknown file in an allowed folder", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("knowledge/notes.jsonl", "{}");
        }, QStringLiteral("The package contains an unsupported file: knowledge/notes.jsonl."));

        // Sizes.
        row("204,800 bytes in one file", [](ZipBuilder &zip) { zip.file("README.md", repeated('r', 204800)); },
            notAPackage);
        // The total is over its limit as well, but the per-file limit is the one reported.
        row("204,801 bytes in one file", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", repeated('r', 204801));
        }, QStringLiteral("README.md exceeds the 200 KiB per-file limit."));
        // Each file stays below the per-file limit, while the two together hold 204,802 bytes, two
        // over the total before the minimal package is even added.
        row("2 x 102,401 bytes", [](ZipBuilder &zip) {
            zip.file("README.md", repeated('r', 102401));
            zip.file("LICENSE", repeated('l', 102401));
            minimal(zip);
        }, QStringLiteral("The expanded package exceeds 200 KiB."));
        row("expanded bytes without compressed bytes", [](ZipBuilder &zip) {
            minimal(zip);
            ZipBuilder::Entry &entry = zip.file("README.md", "");
            entry.expandedSize = 5;
        }, QStringLiteral("The package contains invalid compression metadata."));
        // 10,001 / 100 is 100.01 and over the limit. In the next row 10,001 / 101 is about 99.02
        // and passes, so the false compressed size is then found by the integrity checks.
        row("10,001 bytes over 100", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", repeated('r', 10001)).compressedSize = 100;
        }, QStringLiteral("README.md exceeds the compression-ratio safety limit."));
        row("10,001 bytes over 101", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", repeated('r', 10001)).compressedSize = 101;
        }, integrity);
        // The text is 20 bytes repeated 20 times, 400 bytes in all. Its deflated form would have
        // to be under 4 bytes to pass a ratio of 100, so ordinary repetitive text is not refused.
        row("highly compressible but under the ratio", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", QByteArray("line of readme text\n").repeated(20), ZipBuilder::Deflated);
        }, {});

        // Integrity.
        row("wrong CRC", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", "readme").crc = 1234;
        }, integrity);
        row("local name differs", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", "readme").localName = QByteArray("README.mD");
        }, integrity);
        // Two faults in one archive: the CRC-32 is wrong and the manifest is missing. The
        // integrity failure has to be reported first.
        row("integrity before the required files", [](ZipBuilder &zip) {
            zip.file("README.md", "readme").crc = 1234;
        }, integrity);
        row("deflated data with a wrong CRC", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", QByteArray("readme text ").repeated(10), ZipBuilder::Deflated).crc = 1234;
        }, integrity);
        // Twelve bytes repeated 20 times, 240 in all. The rows below copy it into their functions
        // because this variable is gone when they run.
        const QByteArray readme = QByteArray("readme text ").repeated(20);
        // Without its last three bytes the stream never reaches the end of its final block, so the
        // decoder runs out of input.
        row("deflate stream cut short", [readme](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "README.md", ZipBuilder::rawDeflate(readme).chopped(3), 8, readme);
        }, integrity);
        // The low three bits of the first 0xFF announce a final block of type 3, which deflate
        // reserves, so decoding fails at once.
        row("deflate stream that is not one", [readme](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "README.md", QByteArray("\xff\xff\xff\xff not a deflate stream"), 8, readme);
        }, integrity);
        // The stream itself decodes to the right bytes and the right CRC-32. The fault is that the
        // compressed size also covers four bytes after its end, which a reader that stops at the
        // end of the stream would not see.
        row("bytes left after the deflate stream", [readme](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "README.md", ZipBuilder::rawDeflate(readme) + "tail", 8, readme);
        }, integrity);
        row("deflated directory data", [](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "flows/", QByteArray("\x01\x02"), 8, QByteArray());
        }, integrity);
        // The two bytes 03 00 are the shortest deflate stream there is: a final block with fixed
        // codes that holds nothing. The length is given because the second byte is NUL.
        row("empty deflated directory", [](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "flows/", QByteArray("\x03\x00", 2), 8, QByteArray());
        }, {});
        // Method 8 promises a stream, and even an empty result takes the two bytes of the row
        // above. The next row asks the same of a file.
        row("deflated directory without a stream", [](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "flows/", QByteArray(), 8, QByteArray());
        }, integrity);
        row("deflated empty file without a stream", [](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "README.md", QByteArray(), 8, QByteArray());
        }, integrity);
        // The directory entry claims no expanded bytes but carries a whole second archive as its
        // stored data. The claimed sizes disagree, and a reader that searches the file for entries
        // would find the inner README.md.
        row("stored directory holding data", [](ZipBuilder &zip) {
            minimal(zip);
            ZipBuilder inner;
            inner.file("README.md", "hidden");
            rawEntry(zip, "flows/", inner.build(), 0, QByteArray());
        }, integrity);

        // Sizes the data does not have, found when it is read: a stream that
        // expands beyond its promised size is cut one byte past it.
        row("deflate stream longer than promised", [](ZipBuilder &zip) {
            minimal(zip);
            const QByteArray flood(150000, 'a');
            rawEntry(zip, "README.md", ZipBuilder::rawDeflate(flood), 8, flood).expandedSize = 3000;
        }, QStringLiteral("Expanded size metadata does not match README.md."));
        // The stream gives 240 bytes where 241 are promised.
        row("deflate stream shorter than promised", [readme](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "README.md", ZipBuilder::rawDeflate(readme), 8, readme).expandedSize = quint32(readme.size() + 1);
        }, QStringLiteral("Expanded size metadata does not match README.md."));
        // 240 bytes are stored and 239 are promised. Stored data is not expanded, so the same size
        // check has to cover it separately from the deflate rows.
        row("stored data longer than promised", [readme](ZipBuilder &zip) {
            minimal(zip);
            rawEntry(zip, "README.md", readme, 0, readme).expandedSize = quint32(readme.size() - 1);
        }, QStringLiteral("Expanded size metadata does not match README.md."));
        // There is no manifest, and LICENSE expands beyond its promised 100 bytes. Together with
        // the row "integrity before the required files" this fixes the order: integrity, required
        // files, then expanded sizes.
        row("size checked after the required files", [](ZipBuilder &zip) {
            zip.file("README.md", "readme");
            const QByteArray flood(5000, 'a');
            rawEntry(zip, "LICENSE", ZipBuilder::rawDeflate(flood), 8, flood).expandedSize = 100;
        }, notAPackage);

        // Required files.
        row("manifest and README only", [](ZipBuilder &zip) {
            zip.file("manifest.json", manifest());
            zip.file("README.md", "readme");
        }, notAPackage);
        row("JSONL without a manifest", [](ZipBuilder &zip) {
            zip.file("knowledge/knowledge.jsonl", lines(1));
        }, notAPackage);

        // Text and credentials.
        row("README not UTF-8", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", "caf\xe9");
        }, QStringLiteral("README.md is not valid UTF-8 text."));
        // The value is 17 characters long and does not look like a placeholder. In the next row
        // the same sentence with a value that starts with "your_" is accepted, so documentation
        // can show an example.
        row("README with a password", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", "Set password = \"" + repeated('p', 3) + repeated('w', 14) + "\" first.");
        }, QStringLiteral("Potential credentials or private-key material were detected in README.md. Nothing was installed."));
        row("README with a placeholder password", [](ZipBuilder &zip) {
            minimal(zip);
            zip.file("README.md", "Set password = \"your_" + repeated('w', 14) + "\" first.");
        }, {});
        // The member name and its value are enough for a refusal in the manifest, as they are in a
        // record in the next row. The message names the file in which the match was found.
        row("manifest member api_key", withManifest("\"api_key\": \"" + repeated('k', 20) + "\""),
            QStringLiteral("Potential credentials or private-key material were detected in manifest.json. Nothing was installed."));
        row("record member password", withKnowledge("{\"password\": \"" + repeated('k', 20) + "\"}\n"),
            QStringLiteral("Potential credentials or private-key material were detected in knowledge/knowledge.jsonl. Nothing was installed."));

        // Manifest.
        row("manifest array", withManifestText("[{\"format\": \"vantrelstudio.pack\"}]"),
            QStringLiteral("manifest.json must be a JSON object."));
        row("format null", withManifestText("{\"format\": null}"),
            QStringLiteral("Unsupported package format. Expected vantrelstudio.pack."));
        row("format 1", withManifestText("{\"format\": 1}"),
            QStringLiteral("Unsupported package format. Expected vantrelstudio.pack."));
        row("format in other letter case", withManifestText("{\"format\": \"VantrelStudio.pack\"}"),
            QStringLiteral("Unsupported package format. Expected vantrelstudio.pack."));
        // A manifest without a format is accepted, whereas null, a number or another letter case
        // is refused above. Being absent and being null are therefore different cases, as they are
        // for package and files below.
        row("format absent", withManifestText("{}"), {});
        row("format quorvallent.pack", withManifestText("{\"format\": \"quorvallent.pack\"}"), {});
        row("package a number", withManifest("\"package\": 5"),
            QStringLiteral("manifest.json package field must be an object."));
        row("package null", withManifest("\"package\": null"),
            QStringLiteral("manifest.json package field must be an object."));
        row("files an object", withManifest("\"files\": {}"),
            QStringLiteral("manifest.json files field must be an array of file records."));
        row("files null", withManifest("\"files\": null"),
            QStringLiteral("manifest.json files field must be an array of file records."));
        // The first record is sound, so checking the first item alone would let this list pass.
        row("files with a string", withManifest("\"files\": [{\"path\": \"manifest.json\"}, \"x\"]"),
            QStringLiteral("manifest.json files field must be an array of file records."));
        row("file record without path", withManifest("\"files\": [{\"sha256\": \"00\"}]"),
            QStringLiteral("A manifest file record is missing its path."));
        row("file record with a number path", withManifest("\"files\": [{\"path\": 1}]"),
            QStringLiteral("A manifest file record is missing its path."));
        row("file record for a missing file", withManifest("\"files\": [{\"path\": \"README.md\"}]"),
            QStringLiteral("The manifest references a missing file: README.md."));

        // The digest is taken over the exact bytes of the file, line feed included, and the same
        // bytes go into the archive below.
        const QByteArray record = "{\"id\": \"k1\"}\n";
        const QByteArray digest = sha(record).toUtf8();
        // The argument is raw JSON placed right after the path member, so it must be empty or
        // begin with a comma.
        auto withChecksum = [record](const QByteArray &checksumMember) {
            return Arrange([record, checksumMember](ZipBuilder &zip) {
                zip.file("manifest.json", manifest("\"files\": [{\"path\": \"knowledge/knowledge.jsonl\"" + checksumMember + "}]"));
                zip.file("knowledge/knowledge.jsonl", record);
            });
        };
        // The digest is accepted in either letter case, and the record without one is accepted
        // too: a checksum is optional, but one that is present has to be well formed and right.
        row("checksum lower case", withChecksum(", \"sha256\": \"" + digest + "\""), {});
        row("checksum upper case", withChecksum(", \"sha256\": \"" + digest.toUpper() + "\""), {});
        row("record without checksum", withChecksum(""), {});
        row("checksum of 63 digits", withChecksum(", \"sha256\": \"" + digest.left(63) + "\""),
            QStringLiteral("The manifest checksum is invalid for knowledge/knowledge.jsonl."));
        // The doubled backslash puts the JSON escape \n into the manifest, so the parsed checksum
        // is 64 digits and a line feed. A pattern that ends in $ would accept that, because $ also
        // matches before a final line feed.
        row("checksum with a final line break", withChecksum(", \"sha256\": \"" + digest + "\\n\""),
            QStringLiteral("The manifest checksum is invalid for knowledge/knowledge.jsonl."));
        // A checksum of the wrong type is an error; it is not treated like a missing one.
        row("checksum a number", withChecksum(", \"sha256\": 5"),
            QStringLiteral("The manifest checksum is invalid for knowledge/knowledge.jsonl."));
        // 64 letters "a" have the form of a checksum, so this gets past the form check and fails
        // on the comparison, with its own message.
        row("checksum mismatch", withChecksum(", \"sha256\": \"" + QByteArray(64, 'a') + "\""),
            QStringLiteral("The manifest checksum failed for knowledge/knowledge.jsonl. Nothing was installed."));

        // Records.
        row("blank line then bad line 3", withKnowledge("{\"id\": 1}\n   \n{oops}\n"),
            QStringLiteral("knowledge/knowledge.jsonl contains invalid JSON on line 3."));
        row("array line", withKnowledge("[1, 2]\n"),
            QStringLiteral("knowledge/knowledge.jsonl line 1 must be a JSON object."));
        row("string line", withKnowledge("\"text\"\n"),
            QStringLiteral("knowledge/knowledge.jsonl line 1 must be a JSON object."));
        // Two objects with a bare carriage return between them stay on one line, which is then no
        // single JSON value. With CR LF line endings, in crlfLines(), the line feed does the
        // splitting.
        row("lone carriage return does not split", withKnowledge("{\"id\": 1}\r{\"id\": 2}"),
            QStringLiteral("knowledge/knowledge.jsonl contains invalid JSON on line 1."));
        row("100 records", withKnowledge(lines(100)), {});
        row("101 records", withKnowledge(lines(101)),
            QStringLiteral("knowledge/knowledge.jsonl exceeds the 100-record limit."));
        // Each file has 60 records and is under its own limit of 100, but together they have 120.
        // The limit for the whole pack is a check of its own with its own message.
        row("60 + 60 records", [](ZipBuilder &zip) {
            zip.file("manifest.json", manifest());
            zip.file("flows/flows.jsonl", lines(60, "f"));
            zip.file("knowledge/knowledge.jsonl", lines(60));
        }, QStringLiteral("A pack may contain at most 100 data records across all files, including links."));
        // Blank lines give no records, so the required file is there but the pack holds nothing.
        // The message differs from the one for a package without a JSONL file.
        row("blank-only JSONL", withKnowledge("\n  \n\t\n"),
            QStringLiteral("At least one JSONL file must contain a valid record."));
        row("empty JSONL", withKnowledge(""), QStringLiteral("At least one JSONL file must contain a valid record."));
    }

    void rules()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, error);
        // Each row gets a fresh builder, and the archive is arranged here and not while the table
        // is filled.
        ZipBuilder zip;
        arrange(zip);
        QCOMPARE(readError(zip.build()), error);
    }

    void packageHash()
    {
        // These are the published SHA-256 digests of "abc" and of no bytes. The checksum rows make
        // their digests with the same function they test, so these fixed values are what ties it
        // to real SHA-256 in lower-case hex.
        QCOMPARE(CommunityPackageInstaller::sha256("abc"),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(CommunityPackageInstaller::sha256({}),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    // The manifest parser's own message comes through.
    void manifestThatIsNotJSON()
    {
        // The expected message is taken from Qt's parser at run time, so the test does not depend
        // on its wording.
        const QByteArray text = "{\"format\": ";
        QJsonParseError parseError;
        QJsonDocument::fromJson(text, &parseError);
        // If this text ever parsed without an error, the expected message below would be
        // meaningless, so that is ruled out first.
        QVERIFY(parseError.error != QJsonParseError::NoError);
        ZipBuilder zip;
        minimal(zip, text);
        QCOMPARE(readError(zip.build()), parseError.errorString());
    }

    void identity_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<QString>("name");    // "-": none
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("version");
        QTest::newRow("nothing") << QByteArray() << "-" << "-" << "-";
        // The package object has both a slug and a name and the top level has a slug too: the
        // package's slug wins. Title and version likewise come from the package object.
        QTest::newRow("package members first")
            << QByteArray("\"package\": {\"slug\": \"kit\", \"name\": \"n\", \"title\": \"T\", \"version\": \"2\"},"
                          " \"slug\": \"top\", \"title\": \"Top\", \"version\": \"1\"")
            << "kit" << "T" << "2";
        // A slug of blanks counts as missing. The search then takes the package's name before it
        // looks at the slug on the top level.
        QTest::newRow("blank slug falls to the package name")
            << QByteArray("\"package\": {\"slug\": \"  \", \"name\": \"pkg-name\"}, \"slug\": \"top\"")
            << "pkg-name" << "-" << "-";
        // The package object offers neither a usable slug nor a name, so the top level is used.
        // The escape in the blank slug is a line feed, which counts as white space as well.
        QTest::newRow("blank package slug falls to the top slug, trimmed")
            << QByteArray("\"package\": {\"slug\": \" \\n \"}, \"slug\": \"  top-slug \"")
            << "top-slug" << "-" << "-";
        // A version that is a number is neither converted nor refused; it is passed over as if it
        // were missing, and the text on the top level is trimmed.
        QTest::newRow("number version falls to the top version")
            << QByteArray("\"package\": {\"version\": 3}, \"version\": \" 1.2.0 \"")
            << "-" << "-" << "1.2.0";
        // The package's display name is preferred to both members on the top level. The package
        // name stays empty, since a name on the top level does not count for it, as the next row
        // shows too.
        QTest::newRow("display name, then title, then name")
            << QByteArray("\"package\": {\"display_name\": \"Shown\"}, \"title\": \"Title\", \"name\": \"Name\"")
            << "-" << "Shown" << "-";
        QTest::newRow("top name is a title, not a name")
            << QByteArray("\"name\": \"Research.Kit 2.0\"") << "-" << "Research.Kit 2.0" << "-";
        // A title that is too long is shortened and the package is still accepted: 250 characters
        // become 200.
        QTest::newRow("cut to 200 characters")
            << ("\"title\": \"" + QByteArray(250, 't') + "\"") << "-" << QString(200, QLatin1Char('t')) << "-";
    }

    void identity()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, version);
        ZipBuilder zip;
        minimal(zip, manifest(members));
        const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(zip.build());
        // Shows a missing value as "-", the mark that the table uses. No row may therefore expect
        // a real value of "-".
        auto shown = [](const std::optional<QString> &value) { return value.value_or(QStringLiteral("-")); };
        QCOMPARE(shown(contents.packageName), name);
        QCOMPARE(shown(contents.packageTitle), title);
        QCOMPARE(shown(contents.packageVersion), version);
    }

    void recordsByPath()
    {
        ZipBuilder zip;
        zip.file("manifest.json", manifest());
        // This file has nothing but line breaks. It is accepted because another file has records,
        // and it still gets a key with an empty list, while the manifest and the README get none.
        zip.file("flows/flows.jsonl", "\n\n");
        // The data is deflated, so this also covers records read from compressed data. The ids are
        // "b" and then "a" so that sorting them would be noticed: records keep the order of their
        // lines, and the blank line between them adds none.
        zip.file("knowledge/knowledge.jsonl", "{\"id\": \"b\"}\n\n{\"id\": \"a\", \"n\": [1]}\n", ZipBuilder::Deflated);
        zip.file("README.md", "# Kit\n");
        const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(zip.build());
        QCOMPARE(contents.recordsByPath.keys(), (QStringList{QStringLiteral("flows/flows.jsonl"), knowledgePath}));
        QVERIFY(contents.recordsByPath.value(QStringLiteral("flows/flows.jsonl")).isEmpty());
        const QList<JSONValue> records = contents.recordsByPath.value(knowledgePath);
        QCOMPARE(records.size(), 2);
        QCOMPARE((*records[0][QStringLiteral("id")]).string(), QStringLiteral("b"));
        QCOMPARE((*records[1][QStringLiteral("id")]).string(), QStringLiteral("a"));
    }

    // Files written with CR LF line endings read line by line.
    void crlfLines()
    {
        ZipBuilder zip;
        zip.file("manifest.json", manifest());
        // The last line ends in CR LF too, which must not make a third record.
        zip.file("knowledge/knowledge.jsonl", "{\"id\": \"a\"}\r\n{\"id\": \"b\"}\r\n");
        const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(zip.build());
        QCOMPARE(contents.recordsByPath.value(knowledgePath).size(), 2);
    }

    // Archives that another ZIP reader reads as other files than the checked
    // directory names, or could: each is refused before anything is read.
    void readDifferentlyElsewhere_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QString offsets = QStringLiteral("The ZIP central directory has unsupported offsets or trailing data.");
        // Starts from a sound package whose knowledge id is "outer" and applies a single change
        // before building, so that change is the reason for the refusal.
        auto built = [](const std::function<void(ZipBuilder &)> &arrange) {
            ZipBuilder zip;
            package(zip, "outer");
            arrange(zip);
            return zip.build();
        };
        auto outer = [&] { return built([](ZipBuilder &) {}); };

        QTest::newRow("second archive in the comment, its comment cut") << archiveInComment(true) << integrity;
        QTest::newRow("second archive in the comment, complete") << archiveInComment(false) << integrity;
        QTest::newRow("second archive in the comment, first one's data unsound")
            << archiveInComment(true, false) << integrity;

        // unzip and Python's zipfile take the last archive of a file, counting
        // its offsets from where it starts when they do not fit.
        ZipBuilder appended;
        package(appended, "inner", true);
        // The appended archive counts its offsets from its own start. In the joined file they are
        // too small by the length of the first archive, which the check on the directory's
        // position finds.
        QTest::newRow("archive appended to another") << outer() + appended.build() << offsets;
        // The same bytes come out in front, but now the builder knows of them and writes offsets
        // that fit the whole file. The directory check passes, and the bytes before the first
        // entry have to be noticed instead. The plain build above must come before this change.
        appended.entries().first().before = outer();
        QTest::newRow("archive appended, offsets of the whole file") << appended.build() << integrity;
        QTest::newRow("data before the first entry")
            << built([](ZipBuilder &zip) { zip.entries().first().before = "MZ stub"; }) << integrity;
        // The seven bytes are put in front after building, so the offsets are off by seven. In the
        // row before, the builder placed them and the offsets are right, which is why the two
        // messages differ.
        QTest::newRow("data before the first entry, offsets of the archive")
            << QByteArray("MZ stub") + outer() << offsets;
        // The offsets and sizes all fit, so nothing but a check that entries follow each other
        // without a gap finds these 16 bytes.
        QTest::newRow("gap between entries")
            << built([](ZipBuilder &zip) { zip.entries().last().before = QByteArray(16, '\0'); }) << integrity;
        QTest::newRow("bytes between the entries and the directory")
            << built([](ZipBuilder &zip) { zip.beforeDirectory = "x"; }) << integrity;

        // Local headers that say other things than the directory: a reader
        // that walks the local headers reads another archive.
        QByteArray stored = outer();
        // The directory is read to learn where the local headers lie. These offsets are used for
        // the later copies from outer() as well, which is sound because each copy is built in the
        // same way.
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(stored);
        // A local header holds its flags at offset 6, its method at 8 and its CRC-32 at 14. The
        // patches here change the local header and leave the directory as it was.
        putLe16(stored, entries[1].localHeaderOffset + 8, 0); // the deflated data called stored
        QTest::newRow("local method differs") << stored << integrity;
        QByteArray flagged = outer();
        // 0x0800 says that the name is UTF-8 and is accepted when both headers say so, in
        // fieldsWithOneMeaning. Here the difference between the headers is the fault.
        putLe16(flagged, entries[0].localHeaderOffset + 6, 0x0800);
        QTest::newRow("local flags differ") << flagged << integrity;
        QByteArray otherCrc = outer();
        putLe32(otherCrc, entries[0].localHeaderOffset + 14, 0x12345678);
        QTest::newRow("local CRC-32 differs") << otherCrc << integrity;

        // Data descriptors: only after deflated data, and stating the directory's values.
        QTest::newRow("descriptor flag without a descriptor") << built([](ZipBuilder &zip) {
            zip.entries().last().flags = 0x08;
        }) << integrity;
        QTest::newRow("descriptor after stored data") << built([](ZipBuilder &zip) {
            // The first entry's data is stored. Nothing in stored data marks its end, so a reader
            // that walks the file can find the descriptor just by searching for it, and could stop
            // too early.
            ZipBuilder::Entry &entry = zip.entries().first();
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
        }) << integrity;
        QByteArray wrongDescriptor = built([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.entries().last();
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
        });
        // The archive is built first and patched afterwards, so everything about the descriptor is
        // right except the one number.
        const CommunityZipEntry last = CommunityPackageInstaller::inspectZipDirectory(wrongDescriptor).last();
        // The descriptor follows the 30 fixed bytes of the local header, the name and the data.
        // The sum leaves out a local extra field, so it holds for entries without one.
        const qint64 descriptorAt = last.localHeaderOffset + 30 + last.rawName.size() + last.compressedSize;
        // A signed descriptor holds the signature, the CRC-32, the compressed size and the
        // expanded size, four bytes each, so the last of them starts at 12.
        putLe32(wrongDescriptor, descriptorAt + 12, quint32(last.expandedSize + 1));
        QTest::newRow("descriptor stating another size") << wrongDescriptor << integrity;

        // A comment that holds what looks like another record.
        const QList<QPair<const char *, QByteArray>> signatures{
            {"central header", "PK\x01\x02"}, {"local header", "PK\x03\x04"},   {"end record", "PK\x05\x06"},
            {"ZIP64 end record", "PK\x06\x06"}, {"ZIP64 locator", "PK\x06\x07"}, {"data descriptor", "PK\x07\x08"},
        };
        for (const auto &[name, signature] : signatures) {
            // The signature stands in the middle of the comment, so looking at the comment's start
            // would not be enough. The letters "PK" alone are allowed, as the plain text comment
            // in readOneWay shows.
            QTest::addRow("%s signature in the comment", name)
                << built([signature](ZipBuilder &zip) { zip.archiveComment = "see " + signature + " here"; })
                << integrity;
        }
    }

    void readDifferentlyElsewhere()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(readError(bytes), error);
    }

    // What the hidden archives are there for: the other readers find the
    // second archive, where the directory the reader checks names the first.
    void otherReadersFindTheHiddenArchive_data()
    {
        QTest::addColumn<bool>("cutComment");
        QTest::newRow("its comment cut") << true;
        QTest::newRow("complete") << false;
    }

    void otherReadersFindTheHiddenArchive()
    {
        QFETCH(bool, cutComment);
        const QByteArray bytes = archiveInComment(cutComment);
        // The Python reading is text in which a file's path is followed by a space and its
        // contents in base64, so this looks for the hidden record under the path of the real one.
        const QString inner = QString::fromLatin1(QByteArray("{\"id\": \"inner\"}\n").toBase64());
        QVERIFY2(PackFixtures::pythonReadingOf(bytes).contains(knowledgePath + QLatin1Char(' ') + inner),
                 qPrintable(PackFixtures::pythonReadingOf(bytes)));

        const QString unzip = QStringLiteral("/usr/bin/unzip");
        // The check with Python comes first, so half of the test has run even where unzip is
        // missing.
        if (!QFile::exists(unzip))
            QSKIP("the unzip tool is not installed (scripts/deps installs it)");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("x.pack")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The file has to be closed before unzip starts, or some of its bytes might still be in
        // the buffer.
        file.close();
        QProcess process;
        // With -p unzip prints the contents of the named file and nothing else. The output is what
        // counts; the exit code is not compared, and unzip also returns a non-zero code for mere
        // warnings.
        process.start(unzip, {QStringLiteral("-p"), file.fileName(), knowledgePath});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.readAllStandardOutput(), QByteArray("{\"id\": \"inner\"}\n"));
    }

    // Fields of an entry that other ZIP readers act on: each has one meaning,
    // or the archive is refused as failing the integrity checks. The flows
    // file carries the field under test.
    void fieldsWithOneMeaning_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("error"); // empty: accepted
        auto row = [](const char *name, const std::function<void(ZipBuilder::Entry &)> &change, const QString &error) {
            QTest::newRow(name) << Arrange([change](ZipBuilder &zip) {
                // The package is complete without the flows file, and its two records are valid,
                // so the changed field is the one thing that can cause a refusal.
                minimal(zip);
                change(zip.file("flows/flows.jsonl", lines(2, "f")));
            }) << error;
        };
        // The field holds version 1, the CRC-32 of the header's name and the replacement name. The
        // checksum matches the real name, so a reader that honours the field would take the file
        // to be README.md.
        const QByteArray unicodePath = "\x01" + ZipBuilder::le32Bytes(ZipBuilder::crc32("flows/flows.jsonl")) + "README.md";

        // Extra fields.
        row("timestamp and owner as the zip tool writes them", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::zipToolLocalTimes() + ZipBuilder::zipToolOwner();
            entry.extra = ZipBuilder::zipToolCentralTimes() + ZipBuilder::zipToolOwner();
        }, {});
        // The owner block is present in the directory but empty. The two headers may differ in
        // this way.
        row("owner ids left out of the directory", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::zipToolLocalTimes() + ZipBuilder::zipToolOwner();
            entry.extra = ZipBuilder::zipToolCentralTimes() + ZipBuilder::extraBlock(0x7875, {});
        }, {});
        row("Unicode Path naming another file", [unicodePath](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0x7075, unicodePath));
        }, integrity);
        // The field is tried in both headers and then in each alone, so a check that looks at just
        // one of them fails a row.
        row("Unicode Path in the directory only", [unicodePath](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x7075, unicodePath);
        }, integrity);
        row("Unicode Path in the local header only", [unicodePath](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::extraBlock(0x7075, unicodePath);
        }, integrity);
        row("Unicode Comment", [](ZipBuilder::Entry &entry) {
            // The checksum of an empty text is 0, so the field matches an entry without a comment.
            extraOnBoth(entry, ZipBuilder::extraBlock(0x6375, "\x01" + ZipBuilder::le32Bytes(0) + "note"));
        }, integrity);
        row("ZIP64 sizes", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::extraBlock(0x0001, QByteArray(16, '\0'));
        }, integrity);
        // The block is empty and harmless in itself. It is refused because its id is not one of
        // the accepted kinds, so supporting a further writer means adding its blocks on purpose.
        row("a block of unknown kind", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0x1234, {}));
        }, integrity);
        // As bsdtar writes them: three times in both headers.
        row("timestamp with three times in both headers", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0x5455, "\x07" + times(3)));
        }, {});
        row("timestamp with two times in the directory", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0x5455, "\x03" + times(2)));
        }, {});
        row("timestamp with the access time only", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0x5455, "\x02" + times(1)));
        }, {});
        // Flag 1 claims one time and two follow, which leaves four bytes without a meaning.
        row("timestamp in the directory with a time its flags do not claim", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x5455, "\x01" + times(2));
        }, integrity);
        // Seven flags three times. In the directory the first time may stand alone, as the zip
        // tool writes it, but two of three is neither that nor the full set.
        row("timestamp in the directory with fewer times than flagged, not the first alone", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x5455, "\x07" + times(2));
        }, integrity);
        // What the directory may shorten the local header may not: here all flagged times have to
        // be present.
        row("local timestamp with only the modification time of three flagged", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::extraBlock(0x5455, "\x07" + times(1));
        }, integrity);
        // The block's header still says 13 bytes, but just 11 are left in the field.
        row("local timestamp overrunning its field", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::extraBlock(0x5455, "\x07" + times(3)).chopped(2);
        }, integrity);
        // As 7-Zip writes it: reserved, tag 1 of 24 bytes, three times.
        row("NTFS times in the directory", [](ZipBuilder::Entry &entry) {
            entry.extra = ntfsTimes();
        }, {});
        row("NTFS times in both headers", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ntfsTimes());
        }, {});
        row("NTFS times beside the zip tool's blocks", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::zipToolLocalTimes() + ZipBuilder::zipToolOwner();
            entry.extra = ntfsTimes() + ZipBuilder::zipToolCentralTimes() + ZipBuilder::zipToolOwner();
        }, {});
        row("NTFS times twice", [](ZipBuilder::Entry &entry) { entry.extra = ntfsTimes() + ntfsTimes(); }, integrity);
        // The id and size are cut off and written anew around 31 bytes, so the block is well
        // formed from outside and its contents are one byte short of 32. The next row does the
        // same with 33.
        row("NTFS block one byte short", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x000A, ntfsTimes().mid(4).chopped(1));
        }, integrity);
        row("NTFS block one byte long", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x000A, ntfsTimes().mid(4) + QByteArray(1, '\0'));
        }, integrity);
        row("NTFS block with tag 2", [](ZipBuilder::Entry &entry) {
            QByteArray block = ntfsTimes();
            // Index 8 comes after the block's 4 bytes of id and size and the 4 reserved bytes, and
            // is the low byte of the tag.
            block[8] = 2;
            entry.extra = block;
        }, integrity);
        // The tag's size agrees with its 16 bytes of data, so the lengths are consistent; the
        // fault is that this makes two times and not three.
        row("NTFS block with times of 16 bytes", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x000A, QByteArray(4, '\0') + ZipBuilder::le16Bytes(1)
                                                               + ZipBuilder::le16Bytes(16) + QByteArray(16, '\x01'));
        }, integrity);
        // The header still claims 32 bytes while 24 remain.
        row("NTFS block overrunning its field", [](ZipBuilder::Entry &entry) { entry.extra = ntfsTimes().chopped(8); },
            integrity);
        // As the JDK's jar writes it on its first entry.
        row("jar's empty 0xCAFE marker", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0xCAFE, {}));
        }, {});
        row("jar's marker in the directory only", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0xCAFE, {});
        }, {});
        row("0xCAFE block with contents", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0xCAFE, "ab"));
        }, integrity);
        row("0xCAFE marker twice", [](ZipBuilder::Entry &entry) {
            extraOnBoth(entry, ZipBuilder::extraBlock(0xCAFE, {}) + ZipBuilder::extraBlock(0xCAFE, {}));
        }, integrity);
        // The header is written by hand because extraBlock would state the right size: it claims 9
        // bytes and 5 follow.
        row("block longer than the field", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::le16Bytes(0x5455) + ZipBuilder::le16Bytes(9) + "\x01" + ZipBuilder::le32Bytes(1760000000);
        }, integrity);
        row("local block longer than the field", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::le16Bytes(0x5455) + ZipBuilder::le16Bytes(9) + "\x01" + ZipBuilder::le32Bytes(1760000000);
        }, integrity);
        // A block header takes four bytes; after the sound block there is just one.
        row("field ending inside a block header", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::zipToolCentralTimes() + "\x55";
        }, integrity);
        row("timestamp twice", [](ZipBuilder::Entry &entry) { entry.extra = ZipBuilder::zipToolCentralTimes() + ZipBuilder::zipToolCentralTimes(); }, integrity);
        // Flags 3 promise two times and the local header holds one.
        row("timestamp shorter than its flags say", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::extraBlock(0x5455, "\x03" + ZipBuilder::le32Bytes(1760000000));
        }, integrity);
        // 9 is the known bit 0 and the unknown bit 3; the one time present belongs to bit 0.
        row("timestamp with an unknown flag", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x5455, "\x09" + ZipBuilder::le32Bytes(1760000000));
        }, integrity);
        row("owner of version 2", [](ZipBuilder::Entry &entry) {
            entry.extra = ZipBuilder::extraBlock(0x7875, "\x02\x04" + ZipBuilder::le32Bytes(1000) + "\x04" + ZipBuilder::le32Bytes(1000));
        }, integrity);
        // The second id claims nine bytes, but four remain in the block. Its outer size is right,
        // so the lengths inside have to be checked against it.
        row("owner ids longer than the block", [](ZipBuilder::Entry &entry) {
            entry.localExtra = ZipBuilder::extraBlock(0x7875, "\x01\x04" + ZipBuilder::le32Bytes(1000) + "\x09" + ZipBuilder::le32Bytes(1000));
        }, integrity);

        // Versions, flags and attributes.
        row("version needed 1.0", [](ZipBuilder::Entry &entry) { entry.versionNeeded = 10; }, {});
        row("version needed 9.2", [](ZipBuilder::Entry &entry) { entry.versionNeeded = 92; }, integrity);
        row("version needed 4.5 in the local header", [](ZipBuilder::Entry &entry) {
            entry.localVersionNeeded = 45;
        }, integrity);
        row("names flagged UTF-8", [](ZipBuilder::Entry &entry) { entry.flags = 0x0800; }, {});
        row("patched-data flag", [](ZipBuilder::Entry &entry) { entry.flags = 0x0020; }, integrity);
        row("masked local header flag", [](ZipBuilder::Entry &entry) { entry.flags = 0x2000; }, integrity);
        row("marked as text", [](ZipBuilder::Entry &entry) { entry.internalAttributes = 1; }, {});
        row("internal attributes 2", [](ZipBuilder::Entry &entry) { entry.internalAttributes = 2; }, integrity);
        row("volume label", [](ZipBuilder::Entry &entry) { entry.externalAttributes = 0x08; }, integrity);
        // The external attributes hold two things: the Unix mode in the upper 16 bits and the DOS
        // attributes in the low byte. A sound mode must not keep the DOS bit from being noticed.
        row("Unix file with a volume label", [](ZipBuilder::Entry &entry) {
            entry.host = 3;
            entry.externalAttributes = 0x81A4u << 16 | 0x08;
        }, integrity);
        row("directory bit on a file", [](ZipBuilder::Entry &entry) { entry.externalAttributes = 0x10; }, integrity);
        row("host NTFS", [](ZipBuilder::Entry &entry) { entry.host = 10; }, integrity);
        row("host 255", [](ZipBuilder::Entry &entry) { entry.host = 255; }, integrity);
        // In octal, 0100000 marks a regular file, 04000 is the setuid bit and 0755 the
        // permissions. The next rows replace 04000 by 02000 for setgid and 01000 for sticky.
        row("setuid file", [](ZipBuilder::Entry &entry) {
            entry.host = 3;
            entry.externalAttributes = 0104755u << 16;
        }, integrity);
        row("setgid file", [](ZipBuilder::Entry &entry) {
            entry.host = 3;
            entry.externalAttributes = 0102755u << 16;
        }, integrity);
        row("sticky file", [](ZipBuilder::Entry &entry) {
            entry.host = 3;
            entry.externalAttributes = 0101644u << 16;
        }, integrity);
        row("every mode bit", [](ZipBuilder::Entry &entry) {
            entry.host = 3;
            entry.externalAttributes = 0107777u << 16;
        }, integrity);
        // The host is not set to Unix here, so the upper half would have no meaning by the host's
        // rules. The bits are refused all the same, since another reader may apply them.
        row("setuid bit on a DOS host", [](ZipBuilder::Entry &entry) { entry.externalAttributes = 0104644u << 16; },
            integrity);
        row("set-id bits without a file type", [](ZipBuilder::Entry &entry) { entry.externalAttributes = 06000u << 16; },
            integrity);
        row("Unix file as the zip tool writes it", [](ZipBuilder::Entry &entry) {
            entry.host = 3;
            entry.madeBy = 30;
            entry.externalAttributes = 0x81A4u << 16;
        }, {});
    }

    void fieldsWithOneMeaning()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, error);
        ZipBuilder zip;
        arrange(zip);
        QCOMPARE(readError(zip.build()), error);
    }

    // Directory entries: the "/" and the attributes agree, and there is no data.
    void directoryEntries_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("error"); // empty: accepted
        // The Unix mode, the DOS directory bit and the slash all say "directory". The bit is added
        // with |= because a plain assignment would wipe out the mode in the upper half.
        QTest::newRow("as the zip tool writes it") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.unixEntry("flows/", "", 0x41ED);
            entry.externalAttributes |= 0x10;
            entry.versionNeeded = 10;
        }) << QString();
        QTest::newRow("DOS directory bit") << Arrange([](ZipBuilder &zip) {
            zip.directory("flows").externalAttributes = 0x10;
        }) << QString();
        QTest::newRow("empty deflate stream, as some writers give it") << Arrange([](ZipBuilder &zip) {
            rawEntry(zip, "flows/", QByteArray("\x03\x00", 2), 8, QByteArray());
        }) << QString();
        // With no slash and no Unix mode, the entry is judged as a file called "flows", and its
        // name is refused before the bit is looked at. The next row uses an allowed file name so
        // that the bit itself is reached.
        QTest::newRow("DOS directory bit without the slash") << Arrange([](ZipBuilder &zip) {
            zip.file("flows", "").externalAttributes = 0x10;
        }) << QStringLiteral("The package contains an unsupported file: flows.");
        QTest::newRow("DOS directory bit on an allowed file") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "").externalAttributes = 0x10;
        }) << integrity;
        // The reverse contradiction: the name ends in a slash, but the mode is that of a regular
        // file.
        QTest::newRow("Unix file mode with the slash") << Arrange([](ZipBuilder &zip) {
            zip.unixEntry("flows/", "", 0x81A4);
        }) << integrity;
        QTest::newRow("stored data, no expanded bytes") << Arrange([](ZipBuilder &zip) {
            rawEntry(zip, "flows/", "data", 0, QByteArray());
        }) << integrity;
        // The stream is valid and expands to nothing, as the accepted 03 00 does. It is refused
        // because it is longer than it needs to be, and so carries bytes that the expanded result
        // does not show.
        QTest::newRow("longer deflate stream of no bytes") << Arrange([](ZipBuilder &zip) {
            // An empty stored block, then the empty final block.
            rawEntry(zip, "flows/", QByteArray("\x00\x00\x00\xff\xff\x03\x00", 7), 8, QByteArray());
        }) << integrity;
        // The CRC-32 of no bytes is 0, so another value claims data that the entry does not have.
        QTest::newRow("a CRC-32 of data") << Arrange([](ZipBuilder &zip) {
            zip.directory("flows").crc = 1234;
        }) << integrity;
    }

    void directoryEntries()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, error);
        ZipBuilder zip;
        // The valid package is added here, so the rows above arrange just the directory entry
        // under test.
        minimal(zip);
        arrange(zip);
        QCOMPARE(readError(zip.build()), error);
    }

    // Layouts that every reader reads one way, as the system's and Python's
    // ZIP writers make them.
    void readOneWay_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::newRow("plain") << Arrange([](ZipBuilder &zip) { package(zip, "outer"); });
        QTest::newRow("comment of plain text") << Arrange([](ZipBuilder &zip) {
            package(zip, "outer");
            // The comment contains "PK" followed by a space, which is not a record's signature.
            zip.archiveComment = "Made by hand. PK is fine.";
        });
        QTest::newRow("descriptors with their signature") << Arrange([](ZipBuilder &zip) {
            package(zip, "outer");
            // The last entry is used because its data is deflated; a descriptor after stored data
            // is refused.
            ZipBuilder::Entry &entry = zip.entries().last();
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
        });
        QTest::newRow("descriptor without its signature") << Arrange([](ZipBuilder &zip) {
            package(zip, "outer");
            ZipBuilder::Entry &entry = zip.entries().last();
            entry.flags = 0x08;
            // ZIP makes the descriptor's signature optional, so it can be 12 bytes or 16, and both
            // forms have to be recognised.
            entry.descriptor = ZipBuilder::Entry::Descriptor::Unsigned;
        });
    }

    void readOneWay()
    {
        QFETCH(Arrange, arrange);
        ZipBuilder zip;
        arrange(zip);
        const QByteArray bytes = zip.build();
        QCOMPARE(onlyKnowledgeId(CommunityPackageInstaller::readAndValidate(bytes)), QStringLiteral("outer"));
        // The id above proves which record was read. This compares whole readings, so a further or
        // a different file in Python's view of the archive would show as well.
        QCOMPARE(PackFixtures::pythonReadingOf(bytes), PackFixtures::readingOf(bytes));
    }

    // With a data descriptor the local header's CRC-32 and sizes may be left
    // at zero, as streaming writers leave them; any value it does state is
    // the directory's, or a reader that compares them refuses the archive.
    void descriptorAndLocalValues_data()
    {
        QTest::addColumn<quint32>("crc");
        QTest::addColumn<quint32>("compressedSize");
        QTest::addColumn<quint32>("expandedSize");
        QTest::addColumn<bool>("accepted");
        // Marks "use the directory's value" in the columns, so 0xFFFFFFFF itself cannot be tried
        // as a wrong number.
        constexpr quint32 same = 0xFFFFFFFF; // the directory's value
        QTest::newRow("all zero, as Python's zipfile writes to a pipe") << 0u << 0u << 0u << true;
        QTest::newRow("all the directory's") << same << same << same << true;
        QTest::newRow("expanded size only, as the zip tool writes to a pipe") << 0u << 0u << same << true;
        // One wrong value among zeros is enough for a refusal; zero is allowed field by field and
        // not just for all three together.
        QTest::newRow("another expanded size") << 0u << 0u << 0xFFFFu << false;
        QTest::newRow("another compressed size") << same << 7u << same << false;
        QTest::newRow("another CRC-32") << 0x12345678u << 0u << 0u << false;
    }

    void descriptorAndLocalValues()
    {
        QFETCH(quint32, crc);
        QFETCH(quint32, compressedSize);
        QFETCH(quint32, expandedSize);
        QFETCH(bool, accepted);
        ZipBuilder described;
        package(described, "outer");
        // The method is changed to deflate on all entries because a descriptor is accepted after
        // deflated data alone.
        for (ZipBuilder::Entry &entry : described.entries()) {
            entry.compression = ZipBuilder::Deflated;
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
        }
        QByteArray bytes = described.build();
        // The directory is read once, before the loop patches the local headers. Overwriting in
        // place moves nothing, so the offsets stay right for all entries.
        for (const CommunityZipEntry &entry : CommunityPackageInstaller::inspectZipDirectory(bytes)) {
            auto put = [&](qint64 offset, quint32 value, quint32 directory) {
                // With 0, 0 and the marker, for instance, the CRC-32 and compressed size become
                // zero and the expanded size is the one from the directory.
                putLe32(bytes, entry.localHeaderOffset + offset, value == 0xFFFFFFFF ? directory : value);
            };
            // In the local header the CRC-32 lies at offset 14, the compressed size at 18 and the
            // expanded size at 22.
            put(14, crc, entry.crc32);
            put(18, compressedSize, quint32(entry.compressedSize));
            put(22, expandedSize, quint32(entry.expandedSize));
        }
        if (accepted)
            QCOMPARE(onlyKnowledgeId(CommunityPackageInstaller::readAndValidate(bytes)), QStringLiteral("outer"));
        else
            QCOMPARE(readError(bytes), integrity);
    }

    // Nothing goes to disk, whichever way the call ends.
    void nothingWritten_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("error");
        // The three rows end the call at different points: after everything, while the directory
        // is checked, and when the records are parsed, which is after the file data was expanded.
        QTest::newRow("success") << Arrange([](ZipBuilder &zip) { minimal(zip); }) << QString();
        QTest::newRow("directory failure") << Arrange([](ZipBuilder &zip) {
            minimal(zip);
            // The byte lies between the end of the directory and the end record, so the two no
            // longer meet.
            zip.betweenDirectoryAndEnd = "x";
        }) << QStringLiteral("The ZIP central directory has unsupported offsets or trailing data.");
        QTest::newRow("records failure") << Arrange([](ZipBuilder &zip) {
            zip.file("manifest.json", manifest());
            zip.file("knowledge/knowledge.jsonl", "{oops}\n");
        }) << QStringLiteral("knowledge/knowledge.jsonl contains invalid JSON on line 1.");
    }

    void nothingWritten()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, error);
        ZipBuilder zip;
        arrange(zip);
        QCOMPARE(readError(zip.build()), error);
        // The archive exists in memory alone, so an entry found here would come from the reader.
        // cleanup() looks again, but this check is tied to the call itself.
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void systemZipTool()
    {
        const QString zipProgram = QStringLiteral("/usr/bin/zip");
        if (!QFile::exists(zipProgram))
            QSKIP("the zip tool is not installed (scripts/deps installs it)");
        QTemporaryDir folder;
        QVERIFY(writePackageSources(folder, "zip-kit", QByteArray("# Zip kit\n\nMade with the zip tool.\n").repeated(50)));

        // Failures give an empty array, which the callers test for: QVERIFY returns without a
        // value and so cannot be used in a lambda that returns one.
        auto zipUp = [&](const QStringList &arguments) {
            QProcess process;
            process.setWorkingDirectory(folder.path());
            process.start(zipProgram, arguments);
            if (!process.waitForFinished(10000) || process.exitCode() != 0)
                return QByteArray();
            // The archive's name is taken to be the argument right after "-X", so a new call has
            // to keep that order.
            QFile archive(folder.filePath(arguments.at(arguments.indexOf(QStringLiteral("-X")) + 1)));
            return archive.open(QIODevice::ReadOnly) ? archive.readAll() : QByteArray();
        };
        // With -r the folder knowledge gets an entry of its own, and -X leaves out the extra
        // fields. The same tool with its extra fields is covered in commonWriters.
        const QByteArray plain = zipUp({QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X"),
                                        QStringLiteral("kit.pack"), QStringLiteral("manifest.json"),
                                        QStringLiteral("knowledge"), QStringLiteral("README.md")});
        QVERIFY(!plain.isEmpty());
        const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(plain);
        QCOMPARE(contents.packageName, std::optional<QString>(QStringLiteral("zip-kit")));
        QCOMPARE(contents.recordsByPath.value(knowledgePath).size(), 3);

        // LICENSE is an allowed name, so the refusal below is about the kind of entry and not
        // about its path. The option -y makes zip store the link itself; without it the target's
        // contents would be packed.
        QVERIFY(QFile::link(QStringLiteral("manifest.json"), folder.filePath(QStringLiteral("LICENSE"))));
        const QByteArray linked = zipUp({QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("-X"),
                                         QStringLiteral("linked.pack"), QStringLiteral("manifest.json"),
                                         QStringLiteral("knowledge/knowledge.jsonl"), QStringLiteral("LICENSE")});
        QVERIFY(!linked.isEmpty());
        QCOMPARE(readError(linked),
                 QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
    }

    // Archives as common writers make them, written to a file or through a
    // pipe: all accepted, but for stored data through a pipe (a descriptor
    // after stored data, which only a search finds).
    void commonWriters_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // an archive named "-" comes through standard output
        QTest::addColumn<QString>("error");          // empty: accepted
        const QStringList files{QStringLiteral("manifest.json"), QStringLiteral("knowledge"), QStringLiteral("README.md")};
        const QString zip = QStringLiteral("zip");
        const QString python = QStringLiteral("python3");
        // With -c, sys.argv[0] is "-c", so the target is argument 1 and the method argument 2. The
        // folder knowledge is written as an entry of its own. A pipe cannot be rewound to fill in
        // a local header, so zipfile then uses data descriptors.
        const QString write = QStringLiteral(
            "import sys, zipfile\n"
            "method = zipfile.ZIP_DEFLATED if sys.argv[2] == 'deflated' else zipfile.ZIP_STORED\n"
            "target = sys.stdout.buffer if sys.argv[1] == '-' else sys.argv[1]\n"
            "with zipfile.ZipFile(target, 'w', method) as archive:\n"
            "    for name in ('manifest.json', 'knowledge', 'knowledge/knowledge.jsonl', 'README.md'):\n"
            "        archive.write(name)\n");
        QTest::newRow("zip tool, with its extra fields")
            << zip << QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("kit.pack")} + files
            << QString();
        QTest::newRow("zip tool through a pipe")
            << zip << QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-")} + files << QString();
        // The option -0 stores the files, which together with the pipe gives a descriptor after
        // stored data. The Python row with "stored" checks the same for the other writer.
        QTest::newRow("zip tool storing through a pipe")
            << zip << QStringList{QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-")} + files
            << integrity;
        QTest::newRow("Python's zipfile")
            << python << QStringList{QStringLiteral("-c"), write, QStringLiteral("kit.pack"), QStringLiteral("deflated")}
            << QString();
        QTest::newRow("Python's zipfile through a pipe")
            << python << QStringList{QStringLiteral("-c"), write, QStringLiteral("-"), QStringLiteral("deflated")}
            << QString();
        QTest::newRow("Python's zipfile storing through a pipe")
            << python << QStringList{QStringLiteral("-c"), write, QStringLiteral("-"), QStringLiteral("stored")}
            << integrity;
    }

    void commonWriters()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        if (QStandardPaths::findExecutable(program).isEmpty())
            QSKIP("the writer is not installed (scripts/deps installs it)");
        QTemporaryDir folder;
        QVERIFY(writePackageSources(folder, "writer-kit",
                                    QByteArray("# Writer kit\n\nMade by a common writer.\n").repeated(20)));

        QProcess writer;
        writer.setWorkingDirectory(folder.path());
        writer.start(program, arguments);
        QVERIFY2(writer.waitForFinished(30000), qPrintable(writer.errorString()));
        // A writer that failed could leave a partial archive, and a row that expects a refusal
        // would then pass for the wrong reason.
        QCOMPARE(writer.exitCode(), 0);
        QByteArray bytes = writer.readAllStandardOutput();
        // The list is searched for an argument that is exactly "-", so options such as "-q" do not
        // count. Without it the writer made kit.pack in the folder and standard output is not the
        // archive.
        if (!arguments.contains(QStringLiteral("-"))) {
            QFile archive(folder.filePath(QStringLiteral("kit.pack")));
            QVERIFY(archive.open(QIODevice::ReadOnly));
            bytes = archive.readAll();
        }
        QVERIFY(!bytes.isEmpty());
        QCOMPARE(readError(bytes), error);
        // Acceptance alone would not show that the right data was read, so the archive is read
        // again for the slug and the three records that writePackageSources put there.
        if (error.isEmpty()) {
            const CommunityPackContents contents = CommunityPackageInstaller::readAndValidate(bytes);
            QCOMPARE(contents.packageName, std::optional<QString>(QStringLiteral("writer-kit")));
            QCOMPARE(contents.recordsByPath.value(knowledgePath).size(), 3);
        }
    }
};

// Creates a QCoreApplication without a GUI, so the test runs without a display. The moc include
// below is needed because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestCommunityPackageReader)
#include "tst_CommunityPackageReader.moc"
