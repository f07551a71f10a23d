// The package writer: its checks and their order, the bytes of every entry,
// the stored ZIP around them, and that the package reader and the system's
// ZIP tools take what it writes.

#include "client/AppError.h"
#include "client/JSONValue.h"
#include "community/CommunityPackageInstaller.h"
#include "community/CommunityWorkspacePackageExporter.h"
#include "community/PackFixtures.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

using Exporter = CommunityWorkspacePackageExporter;
using Item = CommunityWorkspaceItem;
using Kind = CommunityWorkspaceItem::Kind;

// JSON text written with single quotes, so that no raw strings are needed.
QByteArray q(const char *text)
{
    // Each single quote becomes a double quote, with no way to keep one. An inner quote is written
    // as a backslash plus a single quote: say(\'hi\') turns into say(\"hi\"), which JSON reads as
    // an escaped quote inside the string.
    return QByteArray(text).replace('\'', '"');
}

// Parses fixture text or ends the whole run through qFatal, so a typo in a fixture can't pass for
// a failure of the exporter.
JSONValue json(const char *text)
{
    const std::optional<JSONValue> value = JSONValue::decode(QByteArray(text));
    if (!value)
        qFatal("bad fixture JSON: %s", text);
    return *value;
}

// The id is the kind's raw value, a colon and the title, so two items of the same kind need
// different titles to have different ids. The fourth field stays empty.
Item item(Kind kind, const QString &title, const JSONValue &record)
{
    return Item{Item::rawValue(kind) + QStringLiteral(":") + title, kind, title, QString(), record};
}

// The id serves as the item's title too. The record lists id before content, but the writer puts
// keys in sorted order, so content comes first in the written line.
Item memory(const QString &id, const QString &content = QStringLiteral("a note"))
{
    return item(Kind::knowledge, id,
                JSONValue(JSONValue::Object{{QStringLiteral("id"), id}, {QStringLiteral("content"), content}}));
}

// Ids run from k0 to k(count - 1), and a count of 0 gives the empty selection that the first check
// must refuse.
QList<Item> memories(int count)
{
    QList<Item> list;
    for (int i = 0; i < count; ++i)
        list.append(memory(QStringLiteral("k%1").arg(i)));
    return list;
}

// Six items for five kinds: knowledge appears twice, with other kinds in between, so the tests can
// see both the grouping by kind and the order kept inside a group. The order here also differs
// from the order of the archive's entries.
QList<Item> fiveKinds()
{
    return {
        item(Kind::play, QStringLiteral("Daily"), json(q("{'id':'p1','code':'say(\\'hi\\')'}"))),
        item(Kind::knowledge, QStringLiteral("Ada"), json("{\"id\":\"k1\",\"content\":\"Ada wrote https:\\/\\/example.org/notes\"}")),
        item(Kind::flow, QStringLiteral("Review"), json(q("{'flow_id':'f1','note':'read/check'}"))),
        item(Kind::block, QStringLiteral("Research"), json(q("{'block_id':'b1','scope':'Research','summary':'Collect'}"))),
        item(Kind::script, QStringLiteral("Greeter"), json(q("{'script_id':'s1','name':'Greeter','code':'print(1)'}"))),
        item(Kind::knowledge, QStringLiteral("Grace"), json(q("{'id':'k2','content':'Grace'}"))),
    };
}

// The tests take an empty result to mean that the call went through, and otherwise compare the
// message.
QString errorOf(const std::function<void()> &call)
{
    return PackFixtures::errorOf(call);
}

// ZIP numbers are little-endian on every platform, hence the conversion. The read is not
// bounds-checked: at + 2 must lie within data.
quint16 u16(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// Same rule as u16, with four bytes that must lie within data.
quint32 u32(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The archive read back through its central directory, checking on the way
// that every entry's offset points at a local header of the same name.
struct ReadBack
{
    // Names keep the order of the central directory, which the map below would lose by sorting.
    QStringList names;
    QMap<QString, QByteArray> data;
    // Empty means that the archive passed. A structural fault ends the reading at once, while a
    // CRC fault lets it go on, so callers must look here before they trust names or data.
    QString fault;
};

ReadBack readBack(const QByteArray &zip)
{
    ReadBack result;
    // The end record is 22 bytes long when it has no archive comment, so it must start exactly
    // there. The size test comes first and keeps u32 from reading before the start of a short
    // input.
    if (zip.size() < 22 || u32(zip, zip.size() - 22) != 0x06054B50) {
        result.fault = QStringLiteral("no end record at the end");
        return result;
    }
    const qsizetype end = zip.size() - 22;
    // Within the end record, the total entry count is at 10, the directory's size at 12 and its
    // offset at 16.
    const int count = u16(zip, end + 10);
    const quint32 size = u32(zip, end + 12);
    const quint32 offset = u32(zip, end + 16);
    // The directory must fill the space right up to the end record: with an offset of 300 and a
    // size of 150, the end record starts at 450 and the archive has 472 bytes. Widening to
    // qsizetype first keeps the sum from wrapping at 32 bits.
    if (qsizetype(offset) + size != end) {
        result.fault = QStringLiteral("central directory offset + size != length - 22");
        return result;
    }
    qsizetype at = offset;
    for (int i = 0; i < count; ++i) {
        if (u32(zip, at) != 0x02014B50) {
            result.fault = QStringLiteral("central header %1 has no signature").arg(i);
            return result;
        }
        const quint32 crc = u32(zip, at + 16);
        // This is the uncompressed size. It can be used to cut the data out of the archive because
        // entries are stored, so both sizes are the same.
        const quint32 length = u32(zip, at + 24);
        const int nameLength = u16(zip, at + 28);
        const quint32 local = u32(zip, at + 42);
        const QByteArray name = zip.mid(at + 46, nameLength);
        // The local header has its own name length at 26 and its name at 30. Reading these instead
        // of reusing the central values is what proves that the two headers agree.
        if (u32(zip, local) != 0x04034B50 || zip.mid(local + 30, u16(zip, local + 26)) != name) {
            result.fault = QStringLiteral("entry %1 does not point at its local header").arg(QString::fromUtf8(name));
            return result;
        }
        // Data follows the 30 fixed bytes and the name directly, which holds only for local
        // headers without an extra field.
        const QByteArray data = zip.mid(local + 30 + nameLength, length);
        // Uses the exporter's own CRC function, so this check is worth as much as
        // crc32OfKnownInputs, which ties that function to published values.
        if (Exporter::crc32(data) != crc)
            result.fault = QStringLiteral("CRC of %1").arg(QString::fromUtf8(name));
        result.names.append(QString::fromUtf8(name));
        result.data.insert(QString::fromUtf8(name), data);
        // A central header is 46 fixed bytes plus the name. An extra field or an entry comment
        // would shift the next header, and its signature test would then fail.
        at += 46 + nameLength;
    }
    return result;
}

// A knowledge package whose lines file is exactly `bytes` long (one record).
QList<Item> knowledgeOfSize(qsizetype bytes)
{
    // The same record with empty content, {"content":"","id":"k1"}, measures everything but the
    // filler: 24 bytes.
    const QByteArray frame = JSONValue(JSONValue::Object{{QStringLiteral("content"), QString()},
                                                         {QStringLiteral("id"), QStringLiteral("k1")}})
                                 .compact();
    // The 1 is the line feed that ends the record. For 1000 bytes the filler is 1000 - 24 - 1 =
    // 975. An x takes one byte in UTF-8 and needs no JSON escape, so characters and bytes agree;
    // bytes must be at least 25.
    const qsizetype filler = bytes - frame.size() - 1;
    return {memory(QStringLiteral("k1"), QString(filler, QLatin1Char('x')))};
}

struct ToolRun
{
    // Stays -1 when the tool did not start, ran out of time or crashed, so a test for 0 covers
    // those cases too.
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Error text goes into the same output, so a failed check can show what the tool complained
    // about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    // Also false when the program could not be started. After the kill, the second wait lets the
    // process end before the QProcess object is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = QStringLiteral("did not finish");
        return run;
    }
    // An exit code means something only after a normal exit; a crash is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// The golden test compares the README with this text to the last character, so a change of wording
// in the writer has to be made here and in the golden file as well.
const QString safety = QStringLiteral(
    "This package was generated by Vantrel Studio from items explicitly selected by the uploader. Scripts and "
    "Plays are included as text/data only; the Community service never executes them during upload, validation, "
    "review, or publication. Review all shared content carefully before making it public.");

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once per row. The temporary directory
// lives as long as the object and is removed with it.
class TestCommunityWorkspacePackageExporter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;

private slots:
    // Runs before the other slots. TMPDIR is inherited by child processes, so temporary files that
    // follow it land in a directory that is removed at the end.
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }

    void crc32OfKnownInputs()
    {
        // For empty input the initial value and the final inversion cancel out, which gives 0. The
        // next value is the usual check value of CRC-32 for the digits 1 to 9.
        QCOMPARE(Exporter::crc32({}), 0u);
        QCOMPARE(Exporter::crc32("123456789"), 0xCBF43926u);
        QCOMPARE(Exporter::crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    }

    // Comparing the whole archive also pins header fields that readBack never looks at. The checks
    // after it spell out the entries in readable form, with hashes worked out afresh from the data
    // read back.
    void oneItemPackageMatchesItsGoldenBytes()
    {
        const QByteArray zip = Exporter::makePackage(QStringLiteral("Prompt Kit"), QStringLiteral("prompt-kit"), QString(),
                                                     {memory(QStringLiteral("k1"), QStringLiteral("see a/b"))});
        QFile golden(TestSupport::fixturesDir() + QStringLiteral("/community/one-knowledge-item.pack"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        QCOMPARE(zip, golden.readAll());

        const ReadBack back = readBack(zip);
        QVERIFY2(back.fault.isEmpty(), qPrintable(back.fault));
        QCOMPARE(back.names, (QStringList{QStringLiteral("README.md"), QStringLiteral("knowledge/knowledge.jsonl"),
                                          QStringLiteral("manifest.json")}));
        // The slash in the record stays plain in a lines file, while the manifest below writes it
        // as \/. Both are valid JSON, but the bytes and therefore the checksums differ.
        const QByteArray line = q("{'content':'see a/b','id':'k1'}") + '\n';
        QCOMPARE(back.data.value(QStringLiteral("knowledge/knowledge.jsonl")), line);
        // With an empty description, the README gets a standard sentence in its place. The text
        // ends with the safety note, without a line feed.
        QCOMPARE(QString::fromUtf8(back.data.value(QStringLiteral("README.md"))),
                 QStringLiteral("# Prompt Kit\n\nShared from the Vantrel Studio workspace.\n\n## Included workspace "
                                "items\n- Knowledge: 1 selected item(s)\n\n## Safety\n")
                     + safety);
        const QByteArray readmeHash =
            QCryptographicHash::hash(back.data.value(QStringLiteral("README.md")), QCryptographicHash::Sha256).toHex();
        const QByteArray linesHash = QCryptographicHash::hash(back.data.value(QStringLiteral("knowledge/knowledge.jsonl")),
                                                              QCryptographicHash::Sha256)
                                         .toHex();
        // The manifest lists each other entry with its SHA-256 in lower-case hex, but not itself,
        // as a file can't contain its own hash. The empty description is still written as a key.
        const QByteArray manifest = QByteArray(q("{'description':'','files':[{'path':'README.md','sha256':'"))
                                    + readmeHash + q("'},{'path':'knowledge\\/knowledge.jsonl','sha256':'") + linesHash
                                    + q("'}],'format':'vantrelstudio.pack','package':{'name':'prompt-kit','version':'1.0.0'}}");
        QCOMPARE(back.data.value(QStringLiteral("manifest.json")), manifest);
    }

    // An empty error column marks a row that must succeed. Limits are tested on both sides, and
    // some rows break several rules at once to show which message wins.
    void checksComeFirstAndInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("error");

        const QString items = QStringLiteral("Select at least one existing workspace item to share.");
        const QString tooMany =
            QStringLiteral("Select no more than 100 items per package so it can be installed in every app.");
        const QString title = QStringLiteral("Title must be 2\u2013120 characters.");
        const QString description = QStringLiteral("Description must be 2,000 characters or fewer.");
        const QString slug =
            QStringLiteral("Package slug must be 2\u201381 lowercase letters, numbers, dots, underscores or hyphens.");
        const QString ok = QStringLiteral("Kit");
        const QString good = QStringLiteral("kit");

        // Title, description and slug are all wrong here too, so only the item check coming first
        // gives this message.
        QTest::newRow("no items") << 0 << QString() << QString(2001, u'd') << QStringLiteral("X") << items;
        QTest::newRow("100 items") << 100 << ok << QString() << good << QString();
        QTest::newRow("101 items before a bad title") << 101 << QString() << QString() << good << tooMany;
        QTest::newRow("title of 1") << 1 << QStringLiteral("K") << QString() << good << title;
        QTest::newRow("title of 2") << 1 << QStringLiteral("Ki") << QString() << good << QString();
        QTest::newRow("title of 120") << 1 << QString(120, u't') << QString() << good << QString();
        QTest::newRow("title of 121") << 1 << QString(121, u't') << QString() << good << title;
        // Each letter is an e followed by a combining accent, so this is four UTF-16 units but two
        // characters. The next row has two units and one character and must fail, which a plain
        // QString::size() check would let through.
        QTest::newRow("title of 2 accented letters") << 1 << QStringLiteral("e\u0301e\u0301") << QString() << good
                                                     << QString();
        QTest::newRow("title of 1 accented letter") << 1 << QStringLiteral("e\u0301") << QString() << good << title;
        QTest::newRow("title as passed: spaces count") << 1 << QStringLiteral(" K") << QString() << good << QString();
        QTest::newRow("bad title before a bad description") << 1 << QString() << QString(2001, u'd') << good << title;
        QTest::newRow("description of 2000") << 1 << ok << QString(2000, u'd') << good << QString();
        // The slug X is invalid as well, which shows that the description is checked before the
        // slug.
        QTest::newRow("description of 2001") << 1 << ok << QString(2001, u'd') << QStringLiteral("X") << description;
        QTest::newRow("slug letter and dot") << 1 << ok << QString() << QStringLiteral("a.") << QString();
        QTest::newRow("slug of 81") << 1 << ok << QString() << QString(81, u's') << QString();
        QTest::newRow("slug of 82") << 1 << ok << QString() << QString(82, u's') << slug;
        QTest::newRow("slug of 1") << 1 << ok << QString() << QStringLiteral("a") << slug;
        QTest::newRow("slug upper case") << 1 << ok << QString() << QStringLiteral("Kit") << slug;
        QTest::newRow("slug leading hyphen") << 1 << ok << QString() << QStringLiteral("-kit") << slug;
        QTest::newRow("slug leading dot") << 1 << ok << QString() << QStringLiteral(".kit") << slug;
        // A regular expression ending in $ can match just before a final line feed; this row
        // demands that the slug be matched to its very end.
        QTest::newRow("slug with a line feed") << 1 << ok << QString() << QStringLiteral("kit\n") << slug;
    }

    void checksComeFirstAndInOrder()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, slug);
        QFETCH(QString, error);
        // Rows that expect success keep their good records, because their package is really built
        // to the end.
        QList<Item> items = memories(count);
        // A record that cannot be written: the checks above must win over it.
        if (!items.isEmpty() && !error.isEmpty())
            items[0].record = JSONValue(QStringLiteral("not an object"));
        QCOMPARE(errorOf([&] { Exporter::makePackage(title, slug, description, items); }), error);
    }

    void perFileAndArchiveLimits()
    {
        const QString kit = QStringLiteral("Kit");
        const QString slug = QStringLiteral("kit");
        // A lines file of exactly 200 KiB passes its own check; the archive around it is then too big.
        const QString archiveLimit = QStringLiteral("The generated community package exceeds the 200 KiB upload limit.");
        // 204800 is 200 * 1024. The lines file sits exactly on the per-file limit, which is
        // inclusive, but headers, README and manifest come on top of it.
        QCOMPARE(errorOf([&] { Exporter::makePackage(kit, slug, {}, knowledgeOfSize(204800)); }), archiveLimit);
        QCOMPARE(errorOf([&] { Exporter::makePackage(kit, slug, {}, knowledgeOfSize(204801)); }),
                 QStringLiteral("Selected Knowledge content exceeds the 200 KiB per-file validation limit. Select "
                                "fewer items and upload them in separate submissions."));
        // The source text alone fills the limit, and the JSON around it goes over. The message
        // must name the kind at fault, so only its beginning is compared.
        QList<Item> scripts{item(Kind::script, QStringLiteral("Big"),
                                 JSONValue(JSONValue::Object{{QStringLiteral("source"), QString(204800, u's')}}))};
        QVERIFY(errorOf([&] { Exporter::makePackage(kit, slug, {}, scripts); }).startsWith(QStringLiteral("Selected Scripts ")));

        // The archive grows byte for byte with the record (stored entries, fixed-length checksums).
        const qsizetype base = Exporter::makePackage(kit, slug, {}, knowledgeOfSize(1000)).size();
        // Base minus 1000 is the fixed cost around the record. If base were 1700, that cost would
        // be 700 and the largest record file 204800 - 700 = 204100 bytes. That size must give an
        // archive of exactly 204800, and one byte more must fail.
        const qsizetype fits = 1000 + (204800 - base);
        QCOMPARE(Exporter::makePackage(kit, slug, {}, knowledgeOfSize(fits)).size(), 204800);
        QCOMPARE(errorOf([&] { Exporter::makePackage(kit, slug, {}, knowledgeOfSize(fits + 1)); }), archiveLimit);
    }

    void linesManifestAndReadme()
    {
        QList<Item> items = memories(2);
        // The input mixes escaped and plain slashes. Decoding makes them the same, so the output
        // shows the writer's own style and not that of the source text.
        items[1].record = json("{\"id\":\"k1\",\"url\":\"https:\\/\\/a.example/b\"}");
        const QByteArray zip = Exporter::makePackage(QStringLiteral("Links / notes"), QStringLiteral("links"),
                                                     QStringLiteral("A/B notes"), items);
        const ReadBack back = readBack(zip);
        QVERIFY2(back.fault.isEmpty(), qPrintable(back.fault));
        const QByteArray lines = back.data.value(QStringLiteral("knowledge/knowledge.jsonl"));
        QCOMPARE(lines.count('\n'), 2);
        QVERIFY(lines.endsWith('\n'));
        // Adjacent literals join into one string, so the expected line has plain slashes
        // throughout.
        const QByteArray url = "\"url\":\"https:/" "/a.example/b\"";
        QVERIFY(lines.contains(url));
        const QByteArray manifest = back.data.value(QStringLiteral("manifest.json"));
        const QByteArray escaped = q("'description':'A\\/B notes'");
        QVERIFY(manifest.contains(escaped));
        QVERIFY(!manifest.endsWith('\n'));
        // The title goes into the README only. The package reader therefore finds no title, as
        // packageReaderAcceptsWhatIsWritten expects.
        QVERIFY(!manifest.contains("title"));
        const QByteArray readme = back.data.value(QStringLiteral("README.md"));
        // A description that was given replaces the standard sentence, and slashes stay plain
        // because the README is not JSON.
        QVERIFY(readme.startsWith("# Links / notes\n\nA/B notes\n\n## Included workspace items\n- Knowledge: 2 selected item(s)\n"));
        QVERIFY(!readme.endsWith('\n'));
    }

    // Each record is normalized under the item title T, so a T in an expected name comes from the
    // title and not from the record.
    void recordsAreNormalizedByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("expected");

        // The column holds an int, so the enum is converted here and cast back in the test.
        const auto k = [](Kind kind) { return int(kind); };
        QTest::newRow("knowledge as it is") << k(Kind::knowledge) << q("{'x':1}") << q("{'x':1}");
        // The procedure is the record itself as indented JSON, taken before the new keys are
        // added: it shows flow_id alone, without name or purpose.
        QTest::newRow("flow gains three")
            << k(Kind::flow) << q("{'flow_id':'f1'}")
            << q("{'flow_id':'f1','name':'T','procedure':'{\\n  \\'flow_id\\' : \\'f1\\'\\n}','purpose':'Shared from the Vantrel Studio workspace.'}");
        // What counts is that a key is present, not what it holds: a null name and a numeric
        // purpose are left alone.
        QTest::newRow("flow keeps its own")
            << k(Kind::flow) << q("{'name':null,'procedure':'p','purpose':7}") << q("{'name':null,'procedure':'p','purpose':7}");
        // The new keys are copies: id from block_id, name from scope and description from summary.
        // The value keeps its type, so the number 3 stays a number.
        QTest::newRow("block gains id, name, description")
            << k(Kind::block) << q("{'block_id':'b1','scope':'S','summary':3}")
            << q("{'block_id':'b1','description':3,'id':'b1','name':'S','scope':'S','summary':3}");
        // Without a summary there is nothing to copy, so no description is added.
        QTest::newRow("block keeps its own")
            << k(Kind::block) << q("{'block_id':'b1','id':'x','name':'n','scope':'S'}")
            << q("{'block_id':'b1','id':'x','name':'n','scope':'S'}");
        // A script always ends up with a source, empty if need be, and with execution_mode set to
        // disabled. The two rows below show that any mode already there is overwritten, even one
        // that isn't a string.
        QTest::newRow("script without source or code")
            << k(Kind::script) << q("{'script_id':'s'}") << q("{'execution_mode':'disabled','script_id':'s','source':''}");
        QTest::newRow("script with code")
            << k(Kind::script) << q("{'code':'c','execution_mode':'enabled'}")
            << q("{'code':'c','execution_mode':'disabled','source':'c'}");
        QTest::newRow("script keeps its source")
            << k(Kind::script) << q("{'code':'c','source':'s','execution_mode':true}")
            << q("{'code':'c','execution_mode':'disabled','source':'s'}");
        QTest::newRow("play gains name and source")
            << k(Kind::play) << q("{'code':'say()'}") << q("{'code':'say()','name':'T','source':'say()'}");
        // Unlike a script, a play without code gets no empty source.
        QTest::newRow("play without code") << k(Kind::play) << q("{'id':'p'}") << q("{'id':'p','name':'T'}");
    }

    void recordsAreNormalizedByKind()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, expected);
        const Item it = item(Kind(kind), QStringLiteral("T"), json(record.constData()));
        // Text can be compared because keys are written in sorted order, whatever order they were
        // added in.
        QCOMPARE(Exporter::normalizedRecord(it).compact(), expected);
    }

    // One bad record stops the whole package, even after two good ones; nothing is skipped
    // silently. The message uses the item's title, so the user can find it in the selection.
    void recordThatIsNoObjectFailsThePackage()
    {
        QList<Item> items = memories(3);
        items[2] = item(Kind::flow, QStringLiteral("Odd one"), json("[1,2]"));
        QCOMPARE(errorOf([&] { Exporter::makePackage(QStringLiteral("Kit"), QStringLiteral("kit"), {}, items); }),
                 QStringLiteral("Odd one could not be represented as a JSON record."));
        items[2].record = JSONValue(QStringLiteral("text"));
        QCOMPARE(errorOf([&] { Exporter::makePackage(QStringLiteral("Kit"), QStringLiteral("kit"), {}, items); }),
                 QStringLiteral("Odd one could not be represented as a JSON record."));
    }

    void storedZipRefusesOtherPathsAndCounts()
    {
        QCOMPARE(errorOf([] { Exporter::makeStoredZIP({}); }),
                 QStringLiteral("The generated package has an unsupported number of files."));
        // None of these 33 names is an allowed path, yet the message is about the number: the
        // count is checked before the paths.
        QMap<QString, QByteArray> many;
        for (int i = 0; i < 33; ++i)
            many.insert(QStringLiteral("f%1").arg(i), "x");
        QCOMPARE(errorOf([&] { Exporter::makeStoredZIP(many); }),
                 QStringLiteral("The generated package has an unsupported number of files."));
        // Covers a climb out of the folder, an absolute path, an unknown file in a known folder
        // and a harmless-looking extra file. Paths are matched in full against a fixed set, so a
        // new kind of entry has to be added to the writer's set first.
        for (const QString &path : {QStringLiteral("../manifest.json"), QStringLiteral("/README.md"),
                                    QStringLiteral("knowledge/entities.jsonl"), QStringLiteral("LICENSE")}) {
            QCOMPARE(errorOf([&] { Exporter::makeStoredZIP({{path, "x"}}); }),
                     QStringLiteral("Unsupported generated package path: ") + path);
        }
    }

    // The same input must give the same archive, so nothing that varies between calls may enter
    // the bytes.
    void sameSelectionSameBytes()
    {
        const QByteArray first = Exporter::makePackage(QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("d"), fiveKinds());
        const QByteArray second = Exporter::makePackage(QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("d"), fiveKinds());
        QCOMPARE(QCryptographicHash::hash(first, QCryptographicHash::Sha256),
                 QCryptographicHash::hash(second, QCryptographicHash::Sha256));
        QCOMPARE(first, second);
    }

    void fiveKindPackageIsASoundZip()
    {
        const QByteArray zip = Exporter::makePackage(QStringLiteral("Five kinds"), QStringLiteral("five-kinds"),
                                                     QStringLiteral("Every kind once."), fiveKinds());
        const ReadBack back = readBack(zip);
        QVERIFY2(back.fault.isEmpty(), qPrintable(back.fault));
        // Entries are sorted by path and not by selection. Capitals sort before small letters,
        // which puts README.md first and manifest.json between the folders.
        QCOMPARE(back.names,
                 (QStringList{QStringLiteral("README.md"), QStringLiteral("blocks/blocks.jsonl"),
                              QStringLiteral("flows/flows.jsonl"), QStringLiteral("knowledge/knowledge.jsonl"),
                              QStringLiteral("manifest.json"), QStringLiteral("plays/plays.jsonl"),
                              QStringLiteral("scripts/scripts.jsonl")}));
        // Items of one kind keep the order they were given in.
        QCOMPARE(back.data.value(QStringLiteral("knowledge/knowledge.jsonl")).split('\n').size(), 3);
        const QByteArray ada = q("{'content':'Ada");
        QVERIFY(back.data.value(QStringLiteral("knowledge/knowledge.jsonl")).startsWith(ada));

        const QString path = m_temp.filePath(QStringLiteral("five-kinds.pack"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(zip), zip.size());
        // Closing flushes the buffered bytes to disk; the tools below open the file by its path
        // and might otherwise see it cut short.
        file.close();

        // With -t, unzip reads every entry and checks its CRC without extracting anything. A
        // missing tool fails the test, since the exit code then stays -1.
        const ToolRun unzip = runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-t"), path});
        QVERIFY2(unzip.exitCode == 0, qPrintable(unzip.output));
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY(!python.isEmpty());
        const ToolRun zipfile = runTool(python, {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), path});
        QVERIFY2(zipfile.exitCode == 0, qPrintable(zipfile.output));
        QVERIFY2(!zipfile.output.contains(QStringLiteral("bad")), qPrintable(zipfile.output));
    }

    void packageReaderAcceptsWhatIsWritten()
    {
        const QList<Item> items = fiveKinds();
        const QByteArray zip = Exporter::makePackage(QStringLiteral("Five kinds"), QStringLiteral("five-kinds"),
                                                     QStringLiteral("Every kind once."), items);
        CommunityPackContents contents;
        // If reading throws, the assignment never happens and contents stays empty, so the error
        // is checked before any field.
        const QString error = errorOf([&] { contents = CommunityPackageInstaller::readAndValidate(zip); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(contents.packageName, QStringLiteral("five-kinds"));
        QCOMPARE(contents.packageVersion, QStringLiteral("1.0.0"));
        QCOMPARE(contents.packageTitle, std::nullopt);
        // Goes through every kind and rebuilds the expected list in selection order. Knowledge has
        // two records, so a swapped pair would show. Values are compared, not text, so key order
        // and escapes play no part.
        for (const Kind kind : Item::allKinds()) {
            QList<JSONValue> expected;
            for (const Item &it : items) {
                if (it.kind == kind)
                    expected.append(Exporter::normalizedRecord(it));
            }
            QCOMPARE(contents.recordsByPath.value(Exporter::entryPath(kind)), expected);
        }
    }

    // Every package the writer makes, and the packages kept as fixtures (the
    // community stand-in serves the first as its sample release), reads one
    // way: the package reader accepts it, and Python's zipfile finds the same
    // entries with the same bytes as the reader does.
    void packagesReadOneWay_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        auto written = [](const QList<Item> &items) {
            return Exporter::makePackage(QStringLiteral("Kit"), QStringLiteral("kit"), QStringLiteral("A kit."), items);
        };
        QTest::newRow("one memory") << written({memory(QStringLiteral("k1"))});
        QTest::newRow("every kind") << written(fiveKinds());
        // As many items as one package may hold, so the largest allowed count is read back as
        // well.
        QTest::newRow("a hundred memories") << written(memories(Exporter::maxItems));
        // Large, but far enough under 204800 to leave room for the other entries and the headers.
        QTest::newRow("a file of 150,000 bytes") << written(knowledgeOfSize(150000));
        QFile fixture(TestSupport::fixturesDir() + QStringLiteral("/community/one-knowledge-item.pack"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QTest::newRow("fixture one-knowledge-item.pack") << fixture.readAll();
        QTest::newRow("fixture Recovery Kit") << PackFixtures::knowledgeAndFlows(40);
    }

    void packagesReadOneWay()
    {
        QFETCH(QByteArray, bytes);
        // The contents are dropped; only whether the reader throws matters here.
        const QString error = errorOf([&] { CommunityPackageInstaller::readAndValidate(bytes); });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QString reading = PackFixtures::readingOf(bytes);
        // This has to come before the comparison: two readings that both refuse the package could
        // be equal and would pass as agreement.
        QVERIFY2(!reading.isEmpty() && !reading.startsWith(QStringLiteral("refused")), qPrintable(reading));
        QCOMPARE(PackFixtures::pythonReadingOf(bytes), reading);
    }
};

// Starts a QCoreApplication without a GUI, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCommunityWorkspacePackageExporter)
#include "tst_CommunityWorkspacePackageExporter.moc"
