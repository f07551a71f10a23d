// The install plan: normalized records, Block ids and dependencies, Script
// and Play rules, knowledge batches and metadata.

#include "client/AppError.h"
#include "client/JSONValue.h"
#include "community/CommunityPackageInstaller.h"

#include <QRegularExpression>
#include <QTest>

namespace {

using Installer = CommunityPackageInstaller;

// Decodes one JSON text for a fixture. Malformed text ends the run through qFatal, because it is a
// mistake in the test and not a result of the installer, so the dereference at the end has a value
// to read.
JSONValue record(const QByteArray &json)
{
    const std::optional<JSONValue> value = JSONValue::decode(json);
    if (!value)
        qFatal("bad test JSON: %s", json.constData());
    return *value;
}

// Keeps the records in the given order. The order matters because default names and generated ids
// count positions: the second Block without an id becomes "block-2".
QList<JSONValue> records(const QList<QByteArray> &jsons)
{
    QList<JSONValue> list;
    for (const QByteArray &json : jsons)
        list.append(record(json));
    return list;
}

// The shared install context. Expected strings are built from its title and slug, such as "Kit —
// Flow 1" and "package kit", and its assetID stays unset, which the metadata test needs for its
// first half.
CommunityPackageInstallContext context()
{
    CommunityPackageInstallContext c;
    c.title = QStringLiteral("Kit");
    c.slug = QStringLiteral("kit");
    c.version = QStringLiteral("1.0.0");
    c.metadataSource = QStringLiteral("Vantrel Studio Hub Community");
    c.sourceLabel = QStringLiteral("Vantrel Studio Hub");
    return c;
}

// Turns raw JSON lines into the contents makePlan takes. QMap iterates by key, so the order in
// which a test writes its files has no effect; an order seen in a plan or an error comes from the
// installer.
CommunityPackContents contentsOf(const QMap<QString, QList<QByteArray>> &files)
{
    CommunityPackContents contents;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        contents.recordsByPath.insert(it.key(), records(it.value()));
    return contents;
}

// For tests that expect a plan: an AppError from makePlan is not caught here and would break the
// test. Tests of refusals go through planError.
Installer::InstallationPlan plan(const QMap<QString, QList<QByteArray>> &files,
                                 const CommunityPackageInstallContext &c = context())
{
    return Installer::makePlan(contentsOf(files), c);
}

// Gives the message of the AppError that refused the plan, or an empty string when planning went
// through. The rows of refusals_data use an empty expected error in that sense. Other exception
// types pass through.
QString planError(const QMap<QString, QList<QByteArray>> &files)
{
    try {
        Installer::makePlan(contentsOf(files), context());
    } catch (const AppError &error) {
        return error.message();
    }
    return QString();
}

// The paths inside a package under which the installer looks for each kind of record. They are the
// keys of the maps given to plan and planError, so a misspelt one would leave its records out of
// the plan.
const QString flows = QStringLiteral("flows/flows.jsonl");
const QString blocks = QStringLiteral("blocks/blocks.jsonl");
const QString links = QStringLiteral("blocks/block_links.jsonl");
const QString scripts = QStringLiteral("scripts/scripts.jsonl");
const QString plays = QStringLiteral("plays/plays.jsonl");
const QString knowledge = QStringLiteral("knowledge/knowledge.jsonl");

} // namespace

using FileMap = QMap<QString, QList<QByteArray>>;
// QTest columns and QFETCH need a metatype. The alias exists because the macro takes one argument
// and the comma in the QMap type would split it; the macro must also stand outside a namespace.
Q_DECLARE_METATYPE(FileMap)

class TestCommunityInstallPlan : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds one Flow record, the field to look at and the value expected there. Together
    // the rows fix which member wins, when a default steps in and whether the text is trimmed.
    void flowFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // A default name is the context's title, an em dash, the kind and the position counted
        // from one.
        const QString defaultName = QStringLiteral("Kit \u2014 Flow 1");
        QTest::newRow("name trimmed") << QByteArray(R"j({"name": "  Onboarding  "})j") << "name" << "Onboarding";
        // The choice between name and title looks at the type, not the content. Three spaces are a
        // string, so name wins, trimming empties it and the default follows; the title is not
        // consulted again.
        QTest::newRow("spaces-only name is chosen, then defaulted")
            << QByteArray(R"j({"name": "   ", "title": "Real title"})j") << "name" << defaultName;
        QTest::newRow("title when name is not a string")
            << QByteArray(R"j({"name": 5, "title": "Titled"})j") << "name" << "Titled";
        // An overlong name is shortened, 300 characters to 200, whereas an overlong procedure
        // refuses the whole package (see refusals_data).
        QTest::newRow("name cut to 200")
            << ("{\"name\": \"" + QByteArray(300, 'n') + "\"}") << "name" << QString(200, QLatin1Char('n'));
        QTest::newRow("purpose default")
            << QByteArray(R"j({})j") << "purpose"
            << "Imported from Vantrel Studio Hub package kit. Review before enabling.";
        QTest::newRow("description as purpose")
            << QByteArray(R"j({"description": " Why "})j") << "purpose" << "Why";
        // An empty note counts like a missing one and takes the default.
        QTest::newRow("note default")
            << QByteArray(R"j({"note": ""})j") << "note"
            << "Imported from the Vantrel Studio Hub. Disabled until reviewed.";
        QTest::newRow("procedure trimmed")
            << QByteArray(R"j({"procedure": "\n step 1 \n"})j") << "procedure" << "step 1";
        // A procedure with nothing but spaces is replaced by the whole record in pretty form, so
        // the content stays readable to the user. The expected text comes from pretty() itself;
        // batchMeasure checks the layout of that form.
        QTest::newRow("blank procedure: the record's pretty form")
            << QByteArray(R"j({"procedure": "  ", "a/b": 1})j") << "procedure"
            << record(R"j({"procedure": "  ", "a/b": 1})j").pretty();
        QTest::newRow("array procedure: the whole record")
            << QByteArray(R"j({"procedure": ["a", "b"]})j") << "procedure"
            << record(R"j({"procedure": ["a", "b"]})j").pretty();
        // flow_id goes before id, and the value keeps its spaces, unlike the name: ids are
        // compared as written.
        QTest::newRow("id from flow_id") << QByteArray(R"j({"flow_id": " f1 ", "id": "x"})j") << "id" << " f1 ";
        // Without any id member the Flow's id is its name after trimming, so " Named " gives
        // "Named".
        QTest::newRow("id from the final name") << QByteArray(R"j({"title": " Named "})j") << "id" << "Named";
    }

    void flowFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const Installer::InstallationPlan p = plan({{flows, {json}}});
        QCOMPARE(p.flows.size(), 1);
        const Installer::FlowRecord &flow = p.flows[0];
        // Whatever is not one of the four names tested here falls through to the procedure, so a
        // new column value needs its own branch.
        const QString actual = field == QLatin1String("name")      ? flow.name
                               : field == QLatin1String("purpose") ? flow.purpose
                               : field == QLatin1String("note")    ? flow.note
                               : field == QLatin1String("id")      ? flow.originalID
                                                                   : flow.procedure;
        QCOMPARE(actual, expected);
    }

    // The rows cover size limits, Block ids, Script settings, the order of the checks and the
    // record total. Where a row holds two faults, the expected error tells which check runs first.
    void refusals_data()
    {
        QTest::addColumn<FileMap>("files");
        QTest::addColumn<QString>("error"); // empty: planned
        // The number in the message is the record's position counted from one, so an empty first
        // record and a long second one give "record 2".
        const QString flowTooLong = QStringLiteral(
            "Flow record 2 cannot be installed: name, purpose, and procedure must fit Vantrel Studio's local schema.");
        const QString invalidScript = QStringLiteral("Script Runner has an invalid run command or timeout.");
        // Pastes the text straight after the name, so a non-empty argument must begin with a
        // comma. script({}) gives {"name": "Runner"}.
        auto script = [](const QByteArray &members) {
            return FileMap{{scripts, {"{\"name\": \"Runner\"" + members + "}"}}};
        };

        QTest::newRow("procedure of 8,000") << FileMap{{flows, {"{\"procedure\": \"" + QByteArray(8000, 'p') + "\"}"}}}
                                            << QString();
        QTest::newRow("procedure of 8,001 in record 2")
            << FileMap{{flows, {"{}", "{\"procedure\": \"" + QByteArray(8001, 'p') + "\"}"}}} << flowTooLong;
        // The limit counts characters as a reader sees them. Each "e" with a combining acute is
        // one character but two code points and three bytes, so 8,000 of them make 16,000 code
        // points and still fit.
        QTest::newRow("procedure of 8,000 characters of two code points")
            << FileMap{{flows, {"{\"procedure\": \"" + QByteArray("e\xcc\x81").repeated(8000) + "\"}"}}} << QString();
        // An id that is not a string counts as missing. The second Block is then named "block-2"
        // by position and collides with the third, so uniqueness is checked after the ids have
        // been generated.
        QTest::newRow("number id 5 gives block-2, then a duplicate")
            << FileMap{{blocks, {R"j({"id": "a"})j", R"j({"id": 5})j", R"j({"id": "block-2"})j"}}}
            << QStringLiteral("Block IDs must be unique inside the package.");
        QTest::newRow("ids differing in case")
            << FileMap{{blocks, {R"j({"id": "Intro"})j", R"j({"id": "intro"})j"}}} << QString();
        // One id has the single code point for é, the other "e" and a combining acute. Their bytes
        // differ, yet they are the same text by Unicode's canonical equivalence and count as a
        // duplicate.
        QTest::newRow("canonically equal ids")
            << FileMap{{blocks, {"{\"id\": \"caf\xc3\xa9\"}", "{\"id\": \"cafe\xcc\x81\"}"}}}
            << QStringLiteral("Block IDs must be unique inside the package.");
        // Both files are at fault here; the Flow's message shows that Flows are checked before
        // Block ids.
        QTest::newRow("flows refused before Block ids")
            << FileMap{{flows, {"{}", "{\"procedure\": \"" + QByteArray(8001, 'p') + "\"}"}},
                       {blocks, {R"j({"id": "a"})j", R"j({"id": "a"})j"}}}
            << flowTooLong;

        QTest::newRow("timeout absent") << script({}) << QString();
        // 30.0 is a whole number and passes, while 30.5 below is refused and not rounded. The
        // accepted range is 1 to 3600, both ends included.
        QTest::newRow("timeout 30.0") << script(", \"timeout\": 30.0") << QString();
        QTest::newRow("timeout 1") << script(", \"timeout\": 1") << QString();
        QTest::newRow("timeout 3600") << script(", \"timeout\": 3600") << QString();
        QTest::newRow("timeout 0") << script(", \"timeout\": 0") << invalidScript;
        QTest::newRow("timeout 3601") << script(", \"timeout\": 3601") << invalidScript;
        QTest::newRow("timeout 30.5") << script(", \"timeout\": 30.5") << invalidScript;
        QTest::newRow("timeout \"30\"") << script(", \"timeout\": \"30\"") << invalidScript;
        // A null timeout is a member with a wrong value, not a missing one, so it is refused where
        // an absent timeout is accepted. The same goes for a null run command.
        QTest::newRow("timeout null") << script(", \"timeout\": null") << invalidScript;
        QTest::newRow("run command blank") << script(", \"run_command\": \"   \"") << invalidScript;
        QTest::newRow("run command null") << script(", \"run_command\": null") << invalidScript;
        QTest::newRow("run command of 2,000") << script(", \"run_command\": \"" + QByteArray(2000, 'r') + "\"")
                                              << QString();
        QTest::newRow("run command of 2,001") << script(", \"run_command\": \"" + QByteArray(2001, 'r') + "\"")
                                              << invalidScript;
        // The code is one character over the limit and the timeout is out of range too; the size
        // message shows that the size is checked first.
        QTest::newRow("code over 500,000, before the timeout")
            << script(", \"code\": \"" + QByteArray(500001, 'c') + "\", \"timeout\": 0")
            << QStringLiteral("Script Runner is too large for the local workspace.");
        QTest::newRow("play source over 100,000")
            << FileMap{{plays, {"{\"name\": \"Go\", \"source\": \"" + QByteArray(100001, 's') + "\"}"}}}
            << QStringLiteral("Play Go is too large for the local workspace.");
        // By path, plays sort before scripts, yet the Script's error comes out. The order of the
        // checks is the installer's and does not follow the map.
        QTest::newRow("Scripts refused before Plays")
            << FileMap{{plays, {"{\"name\": \"Go\", \"source\": \"" + QByteArray(100001, 's') + "\"}"}},
                       {scripts, {R"j({"name": "Runner", "timeout": 0})j"}}}
            << invalidScript;

        // Sixty empty records, cut to length with mid(). Sixty Knowledge records and 41 Flows make
        // 101, one too many; with 40 Flows the total is exactly 100.
        QList<QByteArray> many;
        for (int i = 0; i < 60; ++i)
            many.append("{}");
        QTest::newRow("101 installable records")
            << FileMap{{knowledge, many}, {flows, many.mid(0, 41)}}
            << QStringLiteral("This package contains 101 records. Split it into packages with no more than 100 "
                              "installable records each.");
        // The ten links would bring the total to 110 if they counted, so a plan here shows that
        // links are left out of the limit.
        QTest::newRow("links do not count")
            << FileMap{{knowledge, many}, {flows, many.mid(0, 40)}, {links, many.mid(0, 10)}} << QString();
    }

    void refusals()
    {
        QFETCH(FileMap, files);
        QFETCH(QString, error);
        QCOMPARE(planError(files), error);
    }

    void scriptFields()
    {
        // The first Script fills most members, the second has an empty source beside a content
        // member, and the third has nothing but a name. This shows the fallbacks for code,
        // description, run command and id.
        const Installer::InstallationPlan p = plan(
            {{scripts,
              {R"j({"script_id": "s1", "title": " T ", "language": "python", "code": "print(1)", "run_command": " sh x ", "timeout": 30.0})j",
               R"j({"id": "s2", "source": "", "content": "ignored"})j",
               R"j({"name": "No code"})j"}}});
        QCOMPARE(p.scripts.size(), 3);
        QCOMPARE(p.scripts[0].originalID, std::optional<QString>(QStringLiteral("s1")));
        QCOMPARE(p.scripts[0].name, QStringLiteral("T"));
        // The record has no description, so its language stands in. The second Script has neither
        // and gets the fixed text.
        QCOMPARE(p.scripts[0].description, QStringLiteral("python"));
        QCOMPARE(p.scripts[0].runCommand, QStringLiteral(" sh x ")); // kept untrimmed
        QCOMPARE(p.scripts[0].timeout, 30);
        QCOMPARE(p.scripts[1].code, QString()); // an empty source is a source
        QCOMPARE(p.scripts[1].runCommand, QStringLiteral("python3 {script_path}"));
        QCOMPARE(p.scripts[1].name, QStringLiteral("Kit \u2014 Script 2"));
        QCOMPARE(p.scripts[1].description,
                 QStringLiteral("Imported from Vantrel Studio Hub. Disabled by default; inspect before enabling."));
        // A Script without an id keeps none, unlike a Flow, which takes its name, and a Block,
        // which gets a generated id.
        QCOMPARE(p.scripts[2].originalID, std::nullopt);
        QCOMPARE(p.scripts[2].code, record(R"j({"name": "No code"})j").pretty());
    }

    // A local id is "community-", the reduced slug, the reduced Block id and six hexadecimal
    // digits, joined by hyphens. The digits are not fixed by the test, so it matches a pattern or
    // compares the part before them.
    void localID()
    {
        CommunityPackageInstallContext c = context();
        c.slug = QStringLiteral("My Pack!");
        const Installer::InstallationPlan p = plan({{blocks, {R"j({"id": "Intro Block"})j"}}}, c);
        // The slug is lower-cased and loses its space and punctuation, "My Pack!" to "mypack"; the
        // Block id loses its space but keeps its case. anchoredPattern makes the whole id match,
        // not just a part of it.
        static const QRegularExpression form(
            QRegularExpression::anchoredPattern(QStringLiteral("community-mypack-IntroBlock-[0-9a-f]{6}")));
        QVERIFY2(form.match(p.blocks[0].localID).hasMatch(), qPrintable(p.blocks[0].localID));

        c.slug = QString(40, QLatin1Char('S')) + QStringLiteral("\u00e9");
        // Both parts are too long here, 40 letters each, and are cut to 32. The second Block's id
        // is a lone é, which is dropped and leaves its part empty.
        const Installer::InstallationPlan q = plan({{blocks, {"{\"id\": \"" + QByteArray(40, 'b') + "\"}", R"j({"id": "\u00e9"})j"}}}, c);
        // The sum is the length before the digits: 10 for "community-", 32 for the slug, a hyphen,
        // 32 for the Block id and a hyphen, 76 in all.
        QCOMPARE(q.blocks[0].localID.left(10 + 32 + 1 + 32 + 1),
                 QStringLiteral("community-") + QString(32, QLatin1Char('s')) + QLatin1Char('-') + QString(32, QLatin1Char('b'))
                     + QLatin1Char('-'));
        // A part reduced to nothing keeps its hyphens.
        QVERIFY(q.blocks[1].localID.startsWith(QStringLiteral("community-") + QString(32, QLatin1Char('s')) + QStringLiteral("--")));
    }

    void blockFields()
    {
        // The first Block mixes good and bad list values: a number among the knowledge ids, a
        // repeated id, and a plain string where flow_ids should be a list.
        const Installer::InstallationPlan p = plan(
            {{blocks,
              {R"j({"block_id": "b1", "name": " Scope ", "description": "Sum", "parent_block_id": "elsewhere",
                  "knowledge_ids": ["k1", 3, "k1"], "flow_ids": "f", "script_ids": ["s1"]})j",
               R"j({"title": "T"})j"}}});
        QCOMPARE(p.blocks[0].originalID, QStringLiteral("b1"));
        QCOMPARE(p.blocks[0].scope, QStringLiteral("Scope"));
        QCOMPARE(p.blocks[0].summary, QStringLiteral("Sum"));
        QCOMPARE(p.blocks[0].parentOriginalID, std::optional<QString>(QStringLiteral("elsewhere")));
        // The number is skipped and the repeated "k1" stays. Dependencies differ: there a repeated
        // id is kept once.
        QCOMPARE(p.blocks[0].knowledgeOriginalIDs, (QStringList{QStringLiteral("k1"), QStringLiteral("k1")}));
        // A string is not taken as a list of one, so no Flow is referenced.
        QCOMPARE(p.blocks[0].flowOriginalIDs, QStringList());
        QCOMPARE(p.blocks[0].scriptOriginalIDs, QStringList{QStringLiteral("s1")});
        QCOMPARE(p.blocks[1].originalID, QStringLiteral("block-2"));
        QCOMPARE(p.blocks[1].summary, record(R"j({"title": "T"})j").pretty());
        // A parent outside the package is kept but links nothing.
        QCOMPARE(p.linkedBlockCount, 0);
    }

    // Each row gives Block records, link records, the dependencies expected on the first Block and
    // the expected linkedBlockCount. The source of a link depends on its target.
    void dependencies_data()
    {
        QTest::addColumn<QList<QByteArray>>("blockLines");
        QTest::addColumn<QList<QByteArray>>("linkLines");
        QTest::addColumn<QStringList>("dependenciesOfFirst");
        QTest::addColumn<int>("linked");
        const QList<QByteArray> two = {R"j({"id": "b1"})j", R"j({"id": "b2"})j"};
        // The type is compared without regard to case, but the next row shows that it is not
        // trimmed: a leading space makes it an unknown type, and the link is ignored.
        QTest::newRow("link Depends_On from/to")
            << two << QList<QByteArray>{R"j({"type": "Depends_On", "from": "b1", "to": "b2"})j"}
            << QStringList{QStringLiteral("b2")} << 1;
        QTest::newRow("link type with a leading space")
            << two << QList<QByteArray>{R"j({"type": " depends_on", "from": "b1", "to": "b2"})j"} << QStringList() << 0;
        // A link of type parent adds neither a dependency nor to the count. A parent is taken from
        // the Block's own parent_block_id, as in the last row.
        QTest::newRow("link type parent")
            << two << QList<QByteArray>{R"j({"type": "parent", "source": "b1", "target": "b2"})j"} << QStringList() << 0;
        QTest::newRow("link without type")
            << two << QList<QByteArray>{R"j({"source_block_id": "b1", "target_block_id": "b2"})j"} << QStringList() << 0;
        // The ends of a link may be named in three ways: from and to, source and target, or
        // source_block_id and target_block_id. These two links form a circle, which is accepted,
        // and both Blocks count as linked.
        QTest::newRow("REQUIRES and prerequisite")
            << two
            << QList<QByteArray>{R"j({"type": "REQUIRES", "source_block_id": "b1", "target_block_id": "b2"})j",
                                 R"j({"type": "prerequisite", "source": "b2", "target": "b1"})j"}
            << QStringList{QStringLiteral("b2")} << 2;
        QTest::newRow("unknown target dropped")
            << QList<QByteArray>{R"j({"id": "b1", "dependency_block_ids": ["nowhere"]})j"} << QList<QByteArray>()
            << QStringList() << 0;
        // The Block names b2 twice and a link names it again; the three mentions become one
        // dependency.
        QTest::newRow("declared and linked once")
            << QList<QByteArray>{R"j({"id": "b1", "dependency_block_ids": ["b2", "b2"]})j", R"j({"id": "b2"})j"}
            << QList<QByteArray>{R"j({"type": "dependency", "from": "b1", "to": "b2"})j"}
            << QStringList{QStringLiteral("b2")} << 1;
        // The first Block has no id of its own, so its dependency list is not read, although it is
        // given the id "block-1". The next row shows that a link may use that generated id.
        QTest::newRow("no explicit id: own list ignored")
            << QList<QByteArray>{R"j({"dependency_block_ids": ["b2"]})j", R"j({"id": "b2"})j"} << QList<QByteArray>()
            << QStringList() << 0;
        QTest::newRow("no explicit id: links to the generated id count")
            << QList<QByteArray>{R"j({"dependency_block_ids": ["b2"]})j", R"j({"id": "b2"})j"}
            << QList<QByteArray>{R"j({"type": "dependency", "from": "block-1", "to": "b2"})j"}
            << QStringList{QStringLiteral("b2")} << 1;
        // A parent inside the package makes the Block count as linked without becoming a
        // dependency.
        QTest::newRow("parent in the package")
            << QList<QByteArray>{R"j({"id": "b1", "parent_block_id": "b2"})j", R"j({"id": "b2"})j"} << QList<QByteArray>()
            << QStringList() << 1;
    }

    void dependencies()
    {
        QFETCH(QList<QByteArray>, blockLines);
        QFETCH(QList<QByteArray>, linkLines);
        QFETCH(QStringList, dependenciesOfFirst);
        QFETCH(int, linked);
        const Installer::InstallationPlan p = plan({{blocks, blockLines}, {links, linkLines}});
        QCOMPARE(p.blocks[0].dependencyOriginalIDs, dependenciesOfFirst);
        QCOMPARE(p.linkedBlockCount, linked);
    }

    void playRecords()
    {
        // Neither source nor code is given and the title is blank, so both the wrapped source and
        // the default name come into play.
        const JSONValue bare = record(R"j({"steps": ["a/b", "é"], "title": "  "})j");
        const Installer::InstallationPlan p = plan(
            {{plays, {bare.compact(), R"j({"name": "Empty", "source": "", "code": "x"})j", R"j({"code": "run()"})j"}}});
        QCOMPARE(p.plays[0].name, QStringLiteral("Kit \u2014 Play 1"));
        // The source ends with a line feed, so splitting it leaves an empty third element.
        const QStringList lines = p.plays[0].source.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3); // two lines, each ended by a line feed
        QCOMPARE(lines[0], QStringLiteral("# Imported community Play definition. Installation never executes this content."));
        QVERIFY(lines[1].startsWith(QStringLiteral("COMMUNITY_PLAY_DEFINITION_BASE64 = \"")));
        QVERIFY(lines[1].endsWith(QLatin1Char('"')));
        QCOMPARE(lines[2], QString());
        // Base64 contains no double quote, so the text between the first and second quote is the
        // whole value. Decoded, it must be the record's pretty form in UTF-8, the é included.
        const QByteArray base64 = lines[1].section(QLatin1Char('"'), 1, 1).toLatin1();
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(base64)), bare.pretty());
        // An empty source is still a source, so the code member beside it is not used.
        QCOMPARE(p.plays[1].source, QString());
        QCOMPARE(p.plays[2].source, QStringLiteral("run()"));
        // A Play's name is cut at 120 characters, a Flow's at 200.
        const Installer::InstallationPlan longName =
            plan({{plays, {"{\"name\": \"" + QByteArray(150, 'p') + "\"}"}}});
        QCOMPARE(longName.plays[0].name, QString(120, QLatin1Char('p')));
    }

    void knowledgeOrder()
    {
        // By path the order would be entities, knowledge, relationships. The plan must instead put
        // the knowledge file first, with the records of a file in their own order.
        const Installer::InstallationPlan p =
            plan({{QStringLiteral("knowledge/relationships.jsonl"), {R"j({"r": 1})j"}},
                  {QStringLiteral("knowledge/entities.jsonl"), {R"j({"e": 1})j"}},
                  {knowledge, {R"j({"k": 1})j", R"j({"k": 2})j"}}});
        QStringList paths;
        for (const Installer::PackRecord &r : p.knowledgeRecords)
            paths << r.path;
        QCOMPARE(paths, (QStringList{knowledge, knowledge, QStringLiteral("knowledge/entities.jsonl"),
                                     QStringLiteral("knowledge/relationships.jsonl")}));
    }

    void batches_data()
    {
        QTest::addColumn<QList<int>>("sizes");        // pretty bytes wanted per record (0: small)
        QTest::addColumn<QList<int>>("batchLengths");
        // No records give no batch at all, not one empty batch.
        QTest::newRow("none") << QList<int>() << QList<int>();
        QList<int> thirty(30, 0);
        QTest::newRow("30 records: 25 + 5") << thirty << QList<int>{25, 5};
        // The large record closes the batch of two before it, stands alone, and the small one
        // after it opens a new batch. An oversize record is neither split nor refused.
        QTest::newRow("an oversize record alone")
            << QList<int>{0, 0, 300000, 0} << QList<int>{2, 1, 1};
        // With 51 bytes of layout, path and allowance per record, the first two measure 131,051
        // each, 262,102 together. The third adds 61 and would reach 262,163, so this row needs the
        // limit to lie between these sums.
        QTest::newRow("bytes close a batch")
            << QList<int>{131000, 131000, 10} << QList<int>{2, 1};
    }

    void batches()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QList<int>, batchLengths);
        QList<Installer::PackRecord> input;
        for (int size : sizes) {
            // The size is the length of the text. Braces, key, quotes and white space of the
            // pretty form add 14 bytes, so a size of 0 still gives a record that measures
            // something.
            const JSONValue value(JSONValue::Object{{QStringLiteral("t"), JSONValue(QString(size, QLatin1Char('x')))}});
            input.append({knowledge, value});
        }
        const QList<QList<Installer::PackRecord>> batches = Installer::makeKnowledgeBatches(input);
        QList<int> lengths;
        QList<Installer::PackRecord> joined;
        for (const QList<Installer::PackRecord> &batch : batches) {
            lengths.append(int(batch.size()));
            qint64 total = 0;
            for (const Installer::PackRecord &r : batch)
                total += Installer::batchMeasure(r);
            // A batch may pass the byte limit when it holds a single record, since a record is not
            // split. A batch of two or more must fit.
            QVERIFY(batch.size() == 1 || total <= Installer::maxBatchBytes);
            joined.append(batch);
        }
        QCOMPARE(lengths, batchLengths);
        QCOMPARE(joined.size(), input.size());
    }

    // The measure is the record's pretty form in bytes, path and 12 besides.
    void batchMeasure()
    {
        // The keys are given out of order and expected sorted; the slash stays unescaped and é
        // counts as two bytes. The pretty form has 31 bytes and the path 25, so with 12 more the
        // measure is 68.
        const Installer::PackRecord r{knowledge, record(R"j({"b": "é", "a": "x/y"})j")};
        QCOMPARE(Installer::batchMeasure(r),
                 qint64(knowledge.size() + QByteArray("{\n  \"a\" : \"x/y\",\n  \"b\" : \"\xc3\xa9\"\n}").size() + 12));
    }

    void metadata()
    {
        CommunityPackageInstallContext c = context();
        const JSONValue without = Installer::metadata(c, QStringLiteral("abc"), QStringLiteral("knowledge"));
        // Without an asset id the member is left out, not written empty, so there are five members
        // here and six once assetID is set.
        QCOMPARE(without.object()->size(), 5);
        QCOMPARE((*without[QStringLiteral("community_package_sha256")]).string(), QStringLiteral("abc"));
        QCOMPARE((*without[QStringLiteral("installed_kind")]).string(), QStringLiteral("knowledge"));
        // The source is the context's metadataSource, not its sourceLabel.
        QCOMPARE((*without[QStringLiteral("source")]).string(), QStringLiteral("Vantrel Studio Hub Community"));
        c.assetID = QStringLiteral("asset-1");
        const JSONValue with = Installer::metadata(c, QStringLiteral("abc"), QStringLiteral("knowledge"));
        QCOMPARE(with.object()->size(), 6);
        QCOMPARE((*with[QStringLiteral("community_asset_id")]).string(), QStringLiteral("asset-1"));
    }

    void normalizedString()
    {
        // A missing value returns the fallback as it stands, spaces included; trimming applies to
        // a given value.
        QCOMPARE(Installer::normalizedString(std::nullopt, QStringLiteral(" fb "), 10), QStringLiteral(" fb "));
        QCOMPARE(Installer::normalizedString(QStringLiteral(" \n "), QStringLiteral("fb"), 10), QStringLiteral("fb"));
        // Trimming comes before the cut. The other way round, the leading space would use up one
        // of the three characters and leave "ab".
        QCOMPARE(Installer::normalizedString(QStringLiteral(" abcdef "), QStringLiteral("fb"), 3), QStringLiteral("abc"));
        // Characters, not code units: an emoji with a modifier is one.
        const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
        // Each thumb is two code points and four UTF-16 units, so cutting by units would tear it
        // apart. A limit of 1 keeps the first one whole.
        QCOMPARE(Installer::normalizedString(thumbs + thumbs, QString(), 1), thumbs);
    }
};

// Runs the tests without a GUI application. The .moc include below is needed because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestCommunityInstallPlan)
#include "tst_CommunityInstallPlan.moc"
