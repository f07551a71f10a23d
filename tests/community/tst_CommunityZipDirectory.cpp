// The ZIP directory reader: every container rule, one broken field per row.

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"
#include "support/ZipBuilder.h"

#include <QTest>

#include <functional>

namespace {

using Arrange = std::function<void(ZipBuilder &)>;

// Turns a read into a comparable string: the message when the reader throws AppError, a null
// QString when it returns. The entry list is dropped, so tests that need it call the reader
// themselves. Exceptions of another type pass through and fail the test.
QString errorOf(const QByteArray &bytes)
{
    try {
        CommunityPackageInstaller::inspectZipDirectory(bytes);
    } catch (const AppError &error) {
        return error.message();
    }
    return QString();
}

// Shared by the rows whose declared next header does not begin with the central header signature.
const QString malformed = QStringLiteral("The ZIP central directory contains a malformed entry.");

} // namespace

// Makes the std::function alias usable as a test data column. The macro specialises a Qt template,
// so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Arrange)

class TestCommunityZipDirectory : public QObject
{
    Q_OBJECT

private slots:
    // Each row breaks one thing in an otherwise sound archive and names the exact message
    // expected, so a row also fails when a different rule refuses the archive first.
    void rules_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("error"); // empty: read without a failure

        // Rows that pass {} as the error give a null QString, which compares equal to the empty
        // result of a read without failure.
        auto row = [](const char *name, Arrange arrange, const QString &error) {
            QTest::newRow(name) << arrange << error;
        };
        const Arrange oneFile = [](ZipBuilder &zip) { zip.file("manifest.json", "{}"); };

        row("sound archive", oneFile, {});
        row("comment of 10 bytes reaching the end", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.archiveComment = "0123456789";
        }, {});
        // The end record would finish at 22 + 9 = 31 bytes while 32 remain in the archive, so it
        // is not accepted as the end record and the reader reports none found.
        row("comment length field 9 for 10 bytes", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.archiveComment = "0123456789";
            zip.commentLengthField = 9;
        }, QStringLiteral("The ZIP central directory is missing or malformed."));
        row("this disk 1", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.thisDisk = 1;
        }, QStringLiteral("Multi-disk ZIP packages are not supported."));
        row("directory disk 1", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.directoryDisk = 1;
        }, QStringLiteral("Multi-disk ZIP packages are not supported."));
        // One entry on this disk against two in total would place an entry on another disk, hence
        // the multi-disk message rather than one about counts.
        row("entries on disk differ from total", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.totalEntries = 2;
        }, QStringLiteral("Multi-disk ZIP packages are not supported."));
        // In ZIP, a field filled with ones (0xFFFF here, 0xFFFFFFFF in the next two rows) says
        // that the real value is in a ZIP64 record. It must be refused as such and not used as a
        // count, size or offset.
        row("entry count 0xFFFF", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.entriesOnDisk = 0xFFFF;
        }, QStringLiteral("ZIP64 packages are not supported by the in-app installer. Repackage below the 200 KiB limits."));
        row("directory size 0xFFFFFFFF", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.directorySize = 0xFFFFFFFF;
        }, QStringLiteral("ZIP64 packages are not supported by the in-app installer. Repackage below the 200 KiB limits."));
        row("directory offset 0xFFFFFFFF", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.directoryOffset = 0xFFFFFFFF;
        }, QStringLiteral("ZIP64 packages are not supported by the in-app installer. Repackage below the 200 KiB limits."));
        // Directory offset plus size has to land exactly on the end record; here the sum falls one
        // byte short of it.
        row("one byte between directory and end record", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.betweenDirectoryAndEnd = "x";
        }, QStringLiteral("The ZIP central directory has unsupported offsets or trailing data."));
        row("2 entries declared over 3 headers", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.file("README.md", "r");
            zip.file("LICENSE", "l");
            // Only the on-disk count is set, yet the row expects to get past the check that both
            // counts agree, so the total has to follow it. Two headers are then read and the third
            // is left over inside the declared directory size.
            zip.entriesOnDisk = 2;
        }, QStringLiteral("The ZIP central directory size does not match its entries."));
        // With a count of 0 no header is read, so the four bytes of "junk" remain unaccounted for.
        row("0 entries with a non-empty directory", [](ZipBuilder &zip) {
            zip.extraCentralBytes = "junk";
        }, QStringLiteral("The ZIP central directory size does not match its entries."));
        row("bad header signature", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.entriesOnDisk = 2;
            // 46 bytes is the fixed length of a central header, so the second entry is long enough
            // to be examined and fails on its signature, not for being cut short.
            zip.extraCentralBytes = QByteArray(46, 'x');
        }, malformed);
        // Thirty-two good entries come first, so the expected message shows that the reader still
        // parses and checks the 33rd header.
        row("malformed 33rd entry", [](ZipBuilder &zip) {
            for (int i = 0; i < 32; ++i)
                zip.file("f" + QByteArray::number(i), "x");
            zip.entriesOnDisk = 33;
            zip.extraCentralBytes = QByteArray(46, 'x');
        }, malformed);
        // The directory reader accepts the flag by itself, although no descriptor is asked for
        // here. Whether one really follows the data is for readsOneWay to settle; see "descriptor
        // flag, no descriptor" in layout_data().
        row("data descriptor flag with deflate", [](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("manifest.json", "{}", ZipBuilder::Deflated);
            entry.flags = 0x0008;
        }, {});
        row("encrypted flag 0x0001", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").flags = 0x0001;
        }, QStringLiteral("Encrypted ZIP entries are not supported."));
        row("strong encryption flag 0x0040", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").flags = 0x0040;
        }, QStringLiteral("Encrypted ZIP entries are not supported."));
        // Neither stored (0) nor deflated (8), the two methods that other rows use with success.
        row("method 12", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").method = 12;
        }, QStringLiteral("The package uses an unsupported ZIP compression method."));
        // The ZIP64 marker again, now in a single entry's fields. This row and the three after it
        // share one message, since a ZIP64 marker and a start disk other than 0 both point outside
        // what the reader handles.
        row("compressed size 0xFFFFFFFF", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").compressedSize = 0xFFFFFFFF;
        }, QStringLiteral("ZIP64 or split-archive entries are not supported."));
        row("expanded size 0xFFFFFFFF", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").expandedSize = 0xFFFFFFFF;
        }, QStringLiteral("ZIP64 or split-archive entries are not supported."));
        row("local offset 0xFFFFFFFF", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").localHeaderOffset = 0xFFFFFFFF;
        }, QStringLiteral("ZIP64 or split-archive entries are not supported."));
        row("start disk 1", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").startDisk = 1;
        }, QStringLiteral("ZIP64 or split-archive entries are not supported."));
        row("nameless entry", [](ZipBuilder &zip) {
            zip.file("", "{}");
        }, QStringLiteral("The package contains a nameless ZIP entry."));
        // The header would need 46 + 13 + 100 = 159 bytes, but the directory holds only 46 + 13 =
        // 59.
        row("comment length past the directory", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").commentLength = 100;
        }, QStringLiteral("The ZIP central directory entry extends beyond its directory."));
        row("name not UTF-8", [](ZipBuilder &zip) {
            zip.file("manifest\xff.json", "{}");
        }, QStringLiteral("ZIP paths must be valid UTF-8."));
        // 0xC0 0xAF is a two-byte spelling of 0x2F, the slash. A lenient decoder would turn this
        // name into knowledge/knowledge.jsonl, so the bytes have to be refused, not normalised.
        row("overlong UTF-8 slash", [](ZipBuilder &zip) {
            zip.file("knowledge\xc0\xafknowledge.jsonl", "{}");
        }, QStringLiteral("ZIP paths must be valid UTF-8."));
        // The upper four bits of a Unix mode give the file type: 0xA1FF is 0120777, a symbolic
        // link, and 0x21B6 in the next row is 0020666, a character device.
        row("Unix symbolic link", [](ZipBuilder &zip) {
            zip.unixEntry("manifest.json", "target", 0xA1FF);
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        row("Unix character device", [](ZipBuilder &zip) {
            zip.unixEntry("README.md", "", 0x21B6);
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        // unzip takes a mode in the high attribute bits whatever the host.
        row("link type on a DOS host", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").externalAttributes = 0120600u << 16;
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        // Mode 0400 has no owner write permission, which agrees with the DOS read-only bit 0x01.
        // The link must be refused when both halves of the attributes tell the same story, too.
        row("link type on a DOS host, read-only", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").externalAttributes = 0120400u << 16 | 0x01;
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        row("link type on an NTFS host", [](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("manifest.json", "{}");
            entry.host = 10;
            entry.externalAttributes = 0120644u << 16 | 0x20;
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        row("fifo on a DOS host", [](ZipBuilder &zip) {
            zip.file("README.md", "").externalAttributes = 0010644u << 16;
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        row("Unix fifo", [](ZipBuilder &zip) {
            zip.unixEntry("README.md", "", 0010644);
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        row("Unix block device", [](ZipBuilder &zip) {
            zip.unixEntry("README.md", "", 0060644);
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        row("Unix socket", [](ZipBuilder &zip) {
            zip.unixEntry("README.md", "", 0140644);
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        // All four type bits set name no file type. The refusal shows that an unknown type is not
        // taken for a regular file.
        row("Unix type 0170000", [](ZipBuilder &zip) {
            zip.unixEntry("README.md", "", 0170644);
        }, QStringLiteral("The package contains a symbolic link or special file, which is not allowed."));
        // Mode bits on a DOS host are no fault in themselves: 0100644 is a regular file, and
        // 040755 in the next row is a directory whose DOS bit 0x10 agrees.
        row("regular file mode on a DOS host", [](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").externalAttributes = 0100644u << 16 | 0x20;
        }, {});
        row("directory mode on a DOS host", [](ZipBuilder &zip) {
            zip.directory("knowledge").externalAttributes = 040755u << 16 | 0x10;
        }, {});
        row("Unix regular file", [](ZipBuilder &zip) {
            zip.unixEntry("manifest.json", "{}", 0x81A4);
        }, {});
    }

    // The row's function edits a fresh builder before build() produces the bytes, so no state
    // passes from one row to the next.
    void rules()
    {
        QFETCH(Arrange, arrange);
        QFETCH(QString, error);
        ZipBuilder zip;
        arrange(zip);
        QCOMPARE(errorOf(zip.build()), error);
    }

    void sizesAtTheBottom_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The smallest end record: a 4-byte signature and 18 zero bytes, 22 in all. Its zeros
        // declare no entries and an empty directory at offset 0, which ends where the record
        // starts, so it reads without failure. One byte less is refused for size; 22 zero bytes
        // are long enough but have no signature.
        const QByteArray emptyEnd = QByteArray::fromHex("504b0506") + QByteArray(18, '\0');
        QTest::newRow("21 bytes") << emptyEnd.left(21) << QStringLiteral("The .pack is too small to be a ZIP archive.");
        QTest::newRow("22 zero bytes") << QByteArray(22, '\0')
                                       << QStringLiteral("The ZIP central directory is missing or malformed.");
        QTest::newRow("empty end record") << emptyEnd << QString();
    }

    void sizesAtTheBottom()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(errorOf(bytes), error);
    }

    // The record is found from the end: a signature inside the archive comment
    // whose own comment length does not reach the end is passed over.
    void endRecordSearchGoesBackwards()
    {
        // The decoy's comment length is 0, so it would end after 22 bytes, while the four bytes of
        // "tail" still follow it. The search has to go on to the real record, whose comment length
        // covers all 26 bytes.
        const QByteArray decoy = QByteArray::fromHex("504b0506") + QByteArray(18, '\0');
        ZipBuilder zip;
        zip.file("manifest.json", "{}");
        zip.archiveComment = decoy + "tail";
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(zip.build());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, QStringLiteral("manifest.json"));
    }

    // Checks the values handed back, in the order the entries were added, where rules() checks
    // only messages.
    void entriesAsStored()
    {
        ZipBuilder zip;
        // 500 equal bytes shrink under deflate, so the two sizes differ and the checks below would
        // notice if they were swapped.
        zip.file("manifest.json", QByteArray(500, 'a'), ZipBuilder::Deflated);
        zip.directory("knowledge");
        zip.unixEntry("plays", "", 0x41ED);
        zip.unixEntry("flows/flows.jsonl", "{}\n", 0x81A4);
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(zip.build());
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].name, QStringLiteral("manifest.json"));
        QCOMPARE(entries[0].compressionMethod, 8);
        QCOMPARE(entries[0].expandedSize, 500);
        QVERIFY(entries[0].compressedSize < 500);
        QVERIFY(!entries[0].isDirectory);
        QCOMPARE(entries[1].name, QStringLiteral("knowledge/"));
        QVERIFY(entries[1].isDirectory);
        // Where each entry's own directory header starts, one after another.
        QCOMPARE(entries[1].centralHeaderOffset, entries[0].centralHeaderOffset + 46 + entries[0].rawName.size());
        // A Unix directory is one by its mode, whatever its name.
        QCOMPARE(entries[2].name, QStringLiteral("plays"));
        QVERIFY(entries[2].isDirectory);
        // A slash inside the name does not make a directory: this one has a regular file mode and
        // no slash at the end.
        QVERIFY(!entries[3].isDirectory);
    }

    // These archives all have to pass inspectZipDirectory, because layout() does not catch its
    // errors. What differs is how the local headers, the data and the directory fit together, and
    // `sound` is the answer expected from readsOneWay.
    void layout_data()
    {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<bool>("sound");
        QTest::newRow("sound") << Arrange([](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.file("README.md", "readme", ZipBuilder::Deflated);
        }) << true;
        // The same length, and only the case of the last letter differs, so the names have to be
        // compared byte for byte.
        QTest::newRow("local name differs") << Arrange([](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").localName = QByteArray("manifest.jsoN");
        }) << false;
        // Offset 5 lies inside the first entry's local header, where no header signature starts.
        QTest::newRow("no local header") << Arrange([](ZipBuilder &zip) {
            zip.file("manifest.json", "{}");
            zip.file("README.md", "r").localHeaderOffset = 5;
        }) << false;
        // Far beyond this small archive: the offset has to be checked against the length before
        // anything is read there.
        QTest::newRow("offset past the data") << Arrange([](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").localHeaderOffset = 60000;
        }) << false;
        // The data starts at 30 + 13 = 43 and the directory at 45, so 40 bytes of data would run
        // to 83.
        QTest::newRow("data reaching into the directory") << Arrange([](ZipBuilder &zip) {
            zip.file("manifest.json", "{}").compressedSize = 40;
        }) << false;
        // 200 of the 300 bytes stay well inside the archive, so a bounds check alone would not
        // notice the difference.
        QTest::newRow("directory's compressed size differs") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", QByteArray(300, 'r')).compressedSize = 200;
        }) << false;
        QTest::newRow("directory's expanded size differs") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme").expandedSize = 5;
        }) << false;
        QTest::newRow("sizes after deflated data (descriptor)") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("README.md", "readme", ZipBuilder::Deflated);
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
        }) << true;
        // The flag promises a descriptor, but the data is followed directly by the directory.
        QTest::newRow("descriptor flag, no descriptor") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("README.md", "readme", ZipBuilder::Deflated);
            entry.flags = 0x08;
        }) << false;
        // A deflate stream marks its own end, stored data does not. A reader that goes through the
        // file from the front could only search for the descriptor, so this is refused even with
        // correct values.
        QTest::newRow("descriptor after stored data") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("README.md", "readme");
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Unsigned;
        }) << false;
        // Both entries have the same name and content, so the second agrees with the header at
        // offset 0 in every field. The only fault is that the same bytes are claimed twice.
        QTest::newRow("two entries on one local header") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme");
            ZipBuilder::Entry &second = zip.file("README.md", "readme");
            second.writeLocal = false;
            second.localHeaderOffset = 0;
        }) << false;
        // With the two rows below and the overlap cases, this fixes the layout rule: entries fill
        // the file from byte 0 to the directory, without gaps and without sharing bytes.
        QTest::newRow("byte before the first entry") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme").before = "x";
        }) << false;
        QTest::newRow("byte between entries") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme");
            zip.file("LICENSE", "licence").before = "x";
        }) << false;
        QTest::newRow("byte before the directory") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme");
            zip.beforeDirectory = "x";
        }) << false;
        // The directory reader passes over this signature, but a reader that searches differently
        // could stop at it. The next row shows that the letters PK alone do no harm.
        QTest::newRow("end record signature in the comment") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme");
            zip.archiveComment = QByteArray("PK\x05\x06", 4);
        }) << false;
        QTest::newRow("comment of text") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme");
            zip.archiveComment = "PK: made by hand";
        }) << true;
        QTest::newRow("no entries") << Arrange([](ZipBuilder &) {}) << true;

        // Fields another reader acts on, each with another meaning.
        QTest::newRow("Unicode Path extra field") << Arrange([](ZipBuilder &zip) {
            // The 12 bytes are a version of 1, a four-byte CRC-32 and the 7 letters of LICENSE. A
            // reader that honours the field could name the entry LICENSE instead of README.md. The
            // length is passed because the data contains zero bytes.
            zip.file("README.md", "readme").extra = ZipBuilder::extraBlock(0x7075, QByteArray("\x01\0\0\0\0LICENSE", 12));
        }) << false;
        QTest::newRow("volume label") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme").externalAttributes = 0x08;
        }) << false;
        // The field counts in tenths, so 92 means 9.2.
        QTest::newRow("version needed 9.2") << Arrange([](ZipBuilder &zip) {
            zip.file("README.md", "readme").versionNeeded = 92;
        }) << false;
        QTest::newRow("descriptor after a local size of its own") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("README.md", "readme", ZipBuilder::Deflated);
            entry.flags = 0x08;
            entry.descriptor = ZipBuilder::Entry::Descriptor::Signed;
            // The local header states 5 for data of 6 bytes. The descriptor gives the size as
            // well, and a reader that trusts the local value would get another one.
            entry.localExpandedSize = 5;
        }) << false;
        // The expanded size and CRC-32 say the directory is empty while four stored bytes sit
        // behind its header, so the compressed size has to be looked at too.
        QTest::newRow("directory holding data") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("flows/", "data");
            entry.expandedSize = 0;
            entry.localExpandedSize = 0;
            entry.crc = 0;
        }) << false;
        QTest::newRow("timestamps and owner, as the zip tool writes them") << Arrange([](ZipBuilder &zip) {
            ZipBuilder::Entry &entry = zip.file("README.md", "readme");
            // A version byte, then user and group id, each as a length of 4 and the little-endian
            // value 1000 (0x03E8): 1 + 5 + 5 = 11 bytes.
            const QByteArray owner = ZipBuilder::extraBlock(0x7875, QByteArray("\x01\x04\xe8\x03\0\0\x04\xe8\x03\0\0", 11));
            // The local block holds two times (1 + 4 + 4 = 9 bytes), the directory's only one (5
            // bytes), though both have flags 3. Local and central extra fields therefore cannot be
            // required to be equal.
            entry.localExtra = ZipBuilder::extraBlock(0x5455, QByteArray("\x03\0\0\0\x68\0\0\0\x68", 9)) + owner;
            entry.extra = ZipBuilder::extraBlock(0x5455, QByteArray("\x03\0\0\0\x68", 5)) + owner;
        }) << true;
    }

    void layout()
    {
        QFETCH(Arrange, arrange);
        QFETCH(bool, sound);
        ZipBuilder zip;
        arrange(zip);
        const QByteArray bytes = zip.build();
        // Both calls get the same bytes, since the entries hold offsets into them. An AppError
        // thrown here fails the row, even where `sound` is false.
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(bytes);
        QCOMPARE(CommunityPackageInstaller::readsOneWay(bytes, entries), sound);
    }

    // A stored file whose bytes hold a whole second entry: the directory names
    // both, each with a sound local header, but their data overlap.
    void overlappingEntriesAreRefused()
    {
        ZipBuilder inner;
        inner.file("LICENSE", "licence text");
        const QByteArray innerBytes = inner.build();
        // Fixed header, the name LICENSE and the 12 bytes of text: 49 bytes. This cuts off the
        // inner archive's directory and end record and keeps just the local entry.
        const QByteArray innerEntry = innerBytes.left(30 + 7 + 12);

        ZipBuilder zip;
        // Stored, not deflated, so that the inner local header appears in the outer archive byte
        // for byte.
        zip.file("README.md", innerEntry);
        ZipBuilder::Entry &hidden = zip.file("LICENSE", "licence text");
        // No local header of its own is written; the directory entry relies on the one inside the
        // README's data. That data runs from 39 to 39 + 49 = 88, and the hidden entry ends at 88
        // as well, so comparing end positions alone would not reveal the overlap.
        hidden.writeLocal = false;
        hidden.localHeaderOffset = 30 + 9; // the README's data
        const QByteArray bytes = zip.build();
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(bytes);
        // Both entries come through the directory reader, which shows that the refusal below is
        // the work of readsOneWay.
        QCOMPARE(entries.size(), 2);
        QVERIFY(!CommunityPackageInstaller::readsOneWay(bytes, entries));
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestCommunityZipDirectory)
#include "tst_CommunityZipDirectory.moc"
