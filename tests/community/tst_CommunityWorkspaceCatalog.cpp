// The workspace item catalog against the stand-in backend: what it asks for,
// how it pages and when it gives up, how records become items, and the full
// Script records read for a selection.

#include "client/APIClient.h"
#include "client/AppError.h"
#include "community/CommunityWorkspaceCatalog.h"
#include "support/AsyncTest.h"
#include "support/StandInBackend.h"
#include "support/StandInSeed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Catalog = CommunityWorkspaceCatalog;
using Item = CommunityWorkspaceItem;
using Kind = CommunityWorkspaceItem::Kind;

// The inner space matters: the trimming checks pad this name on the outside, and the requests must
// still carry it whole. It is also the default group for load() and the key perStack() seeds
// under.
const QString stack = QStringLiteral("share kit");

// A stand-in started with `seed`; scripting on.
struct Backend
{
    QTemporaryDir dir;
    StandInBackend standIn;

    bool start(const QJsonObject &seed = {})
    {
        StandInBackend::Options options;
        if (!seed.isEmpty())
            options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), writeStandInSeed(dir, seed));
        return standIn.start(options);
    }
    // Base and token are read at the moment of the call, so call this after start().
    APIClient client() const { return APIClient(standIn.base(), standIn.token()); }
    QStringList lines() { return standIn.requestLines(); }
};

// Ids run from m<from> upwards, so episodes(1, 99) is the single record m99. The records have no
// name or title.
QJsonArray episodes(int count, int from = 0)
{
    QJsonArray records;
    for (int i = from; i < from + count; ++i)
        records.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("m%1").arg(i)},
                                   {QStringLiteral("content"), QStringLiteral("Text %1").arg(i)}});
    return records;
}

// Each record has a distinct block_id, b0 onwards, so a page that brings nothing new can be told
// from one that does.
QJsonArray blocks(int count)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(QJsonObject{{QStringLiteral("block_id"), QStringLiteral("b%1").arg(i)},
                                   {QStringLiteral("scope"), QStringLiteral("Block %1").arg(i)}});
    return records;
}

// Wraps one listing's records under the default stack's name, the shape each seed entry takes
// here. Records are seeded for this one group only.
QJsonObject perStack(const QJsonArray &records)
{
    return QJsonObject{{stack, records}};
}

// Ties a fault to a single tool, so the other listings in the same load still answer normally.
QJsonObject toolFault(const QString &tool, QJsonObject fault)
{
    return StandInBackend::forTool(std::move(fault), tool);
}

// Runs a whole catalog load and waits up to 60 seconds for it to settle. Callers check `finished`
// as well as failed(), since a load that never settles has no value to read.
AsyncTest::Outcome<QList<Item>> load(Backend &backend, const QString &group = stack)
{
    return AsyncTest::settle(Catalog::load(backend.client(), group), 60000);
}

// Gives three distinct answers: the message of an AppError, a marker for any other kind of
// failure, and an empty string when failed() is false. The marker keeps an unexpected error type
// from passing for success.
QString errorOf(const AsyncTest::Outcome<QList<Item>> &outcome)
{
    if (const std::optional<AppError> error = outcome.errorAs<AppError>())
        return error->message();
    return outcome.failed() ? QStringLiteral("<not an AppError>") : QString();
}

// Counts whole-line matches. The cast to int lets QCOMPARE compare the result with the int
// columns, as it needs both sides to have the same type.
int count(const QStringList &lines, const QString &line)
{
    return int(lines.count(line));
}

QString member(const JSONValue &record, const QString &key)
{
    const std::optional<JSONValue> value = record[key];
    return value && value->string() ? *value->string() : QStringLiteral("<none>");
}

const QString episodesLine = QStringLiteral("POST /tool get_episodes");

} // namespace

// Qt Test runs each private slot, and a slot with a _data twin runs once for each row of it. Tests
// that talk to a backend build their own, so seeds, faults and recorded requests do not leak from
// one test or row to the next.
class TestCommunityWorkspaceCatalog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test and pins the default locale, so that nothing relying on it
    // varies with the machine's settings.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void blankStackMakesNoCall()
    {
        // A running backend is used even though no call is expected: the empty request list below
        // then shows that the name was rejected before anything was sent.
        Backend backend;
        QVERIFY2(backend.start(), qPrintable(backend.standIn.errorString()));
        const auto outcome = load(backend, QStringLiteral("  \n"));
        QCOMPARE(errorOf(outcome), QStringLiteral("Choose a workspace before sharing existing content."));
        QCOMPARE(backend.lines(), QStringList());
    }

    void emptyStackMakesExactlyFiveCalls()
    {
        Backend backend;
        QVERIFY2(backend.start(), qPrintable(backend.standIn.errorString()));
        // The padding must be gone from the requests below, which carry plain "empty". Nothing is
        // seeded, so each listing ends after one empty page.
        const auto outcome = load(backend, QStringLiteral(" empty "));
        QVERIFY(outcome.finished && !outcome.failed());
        QVERIFY(outcome.value->isEmpty());
        const QJsonArray requests = backend.standIn.requests();
        // Compares the sequence as well as the set: four tool listings one after another, then
        // Plays over GET. The indexes used below rely on this order.
        QCOMPARE(StandInBackend::requestLines(requests),
                 (QStringList{episodesLine, QStringLiteral("POST /tool list_flows"), QStringLiteral("POST /tool list_blocks"),
                              QStringLiteral("POST /tool list_scripts"), QStringLiteral("GET /plays/programs")}));
        const QJsonObject first = requests[0].toObject()[QStringLiteral("body")].toObject()[QStringLiteral("arguments")].toObject();
        // Whole objects are compared, so an extra argument fails the test just as a missing one
        // does. Episodes take a list of groups in group_ids, while scripts take a single group_id.
        QCOMPARE(first, (QJsonObject{{QStringLiteral("group_ids"), QJsonArray{QStringLiteral("empty")}},
                                     {QStringLiteral("limit"), 100}, {QStringLiteral("offset"), 0}}));
        const QJsonObject scripts = requests[3].toObject()[QStringLiteral("body")].toObject()[QStringLiteral("arguments")].toObject();
        QCOMPARE(scripts, (QJsonObject{{QStringLiteral("group_id"), QStringLiteral("empty")},
                                       {QStringLiteral("include_examples"), false},
                                       {QStringLiteral("limit"), 100}, {QStringLiteral("offset"), 0}}));
        // Plays carry the same paging values in the query string instead of a JSON body, and the
        // comparison fixes their order too.
        QCOMPARE(requests[4].toObject()[QStringLiteral("query")].toString(),
                 QStringLiteral("group_id=empty&limit=100&offset=0"));
    }

    void pagesUntilAShortOrEmptyPage_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("calls");
        // A page holds 100 records and a shorter one ends the listing. 99 records end on the first
        // call; 100 fill a page, so a second, empty one is needed to find the end; 250 come as
        // 100, 100 and 50.
        QTest::newRow("99") << 99 << 1;
        QTest::newRow("100") << 100 << 2;
        QTest::newRow("250") << 250 << 3;
    }

    void pagesUntilAShortOrEmptyPage()
    {
        QFETCH(int, records);
        QFETCH(int, calls);
        Backend backend;
        QVERIFY2(backend.start({{QStringLiteral("episodes"), perStack(episodes(records))}}),
                 qPrintable(backend.standIn.errorString()));
        const auto outcome = load(backend);
        QVERIFY2(outcome.finished && !outcome.failed(), qPrintable(errorOf(outcome)));
        // Only episodes are seeded, so the item count equals the record count and the other
        // listings add nothing.
        QCOMPARE(outcome.value->size(), records);
        QCOMPARE(count(backend.lines(), episodesLine), calls);
    }

    void misbehavingListingsFailNamingTheTool_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("calls");

        // Forcing the offset to 0 leaves the first request as it was but makes the second return
        // b0 to b99 again, an identical page. That is noticed on call two, so the load cannot
        // loop.
        QTest::newRow("repeated page")
            << toolFault(QStringLiteral("list_blocks"), {{QStringLiteral("arguments"), QJsonObject{{QStringLiteral("offset"), 0}}}})
            << QStringLiteral("The workspace endpoint list_blocks repeated a page instead of advancing. No items were "
                              "uploaded; update or restart the local backend and retry.")
            << 2;
        // Here the first page passes untouched and the second holds the same hundred blocks in
        // reverse. It differs from page one as a whole, yet has no new id, so it needs a check of
        // its own and gets a different message.
        QTest::newRow("no new records")
            << toolFault(QStringLiteral("list_blocks"), {{QStringLiteral("skip"), 1},
                                                         {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("offset"), 0}}},
                                                         {QStringLiteral("reverse"), QJsonArray{QStringLiteral("blocks")}}})
            << QStringLiteral("The workspace endpoint list_blocks did not return new items for the next page. No upload "
                              "was started.")
            << 2;
        // A missing list is an error and not an empty page; treating it as empty would silently
        // hide the workspace's blocks.
        QTest::newRow("no list")
            << toolFault(QStringLiteral("list_blocks"), {{QStringLiteral("omit"), QJsonArray{QStringLiteral("blocks")}}})
            << QStringLiteral("The workspace endpoint list_blocks returned no blocks list. Refresh the workspace and try again.")
            << 1;
        // An error reported by the tool is passed on word for word, without the tool's name around
        // it.
        QTest::newRow("tool error")
            << toolFault(QStringLiteral("list_blocks"), {{QStringLiteral("reply"), QJsonObject{{QStringLiteral("error"), QStringLiteral("Busy")}}}})
            << QStringLiteral("Busy") << 1;
    }

    void misbehavingListingsFailNamingTheTool()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        QFETCH(int, calls);
        Backend backend;
        // Exactly 100 blocks make the first page full. With fewer, the listing would end after one
        // call and the two paging faults would never come into play.
        QVERIFY2(backend.start({{QStringLiteral("blocks"), perStack(blocks(100))}}),
                 qPrintable(backend.standIn.errorString()));
        QVERIFY(backend.standIn.setFaults({fault}));
        const auto outcome = load(backend);
        // Episodes and flows have been read by this point, but the failure in blocks discards
        // them: the outcome is the error, not a partial list.
        QCOMPARE(errorOf(outcome), error);
        const QStringList lines = backend.lines();
        QCOMPARE(count(lines, QStringLiteral("POST /tool list_blocks")), calls);
        QVERIFY(!lines.contains(QStringLiteral("POST /tool list_scripts"))); // nothing after the failure
    }

    void misbehavingPlaysListing_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");

        // Plays are not a tool call, so the fault is matched by method and path. Each row adds one
        // key for the misbehaviour it needs.
        const auto fault = [](const QString &key, const QJsonValue &value) {
            return QJsonObject{{QStringLiteral("method"), QStringLiteral("GET")},
                               {QStringLiteral("path"), QStringLiteral("/plays/programs")}, {key, value}};
        };
        // The offset travels in the query here, hence set_query with the string "0" where the
        // block rows used a numeric argument.
        QTest::newRow("repeated page")
            << fault(QStringLiteral("set_query"), QJsonObject{{QStringLiteral("offset"), QStringLiteral("0")}})
            << QStringLiteral("The workspace Plays endpoint repeated a page instead of advancing. Update or restart the "
                              "local backend and retry.");
        QTest::newRow("no list") << fault(QStringLiteral("omit"), QJsonArray{QStringLiteral("programs")})
                                 << QStringLiteral("The workspace Plays endpoint returned no programs list. Refresh and try again.");
        // Builds on the repeated-page fault: the first request is left alone and later ones are
        // reversed, so page two differs from page one but holds the same hundred programs.
        QJsonObject stalled = fault(QStringLiteral("set_query"), QJsonObject{{QStringLiteral("offset"), QStringLiteral("0")}});
        stalled.insert(QStringLiteral("skip"), 1);
        stalled.insert(QStringLiteral("reverse"), QJsonArray{QStringLiteral("programs")});
        QTest::newRow("no new records") << stalled
                                        << QStringLiteral("The workspace Plays endpoint did not advance to the next page.");
    }

    void misbehavingPlaysListing()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        Backend backend;
        QJsonArray plays;
        // A full page of 100 again, so that a second page is asked for and the paging faults can
        // show.
        for (int i = 0; i < 100; ++i)
            plays.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Play %1").arg(i)},
                                     {QStringLiteral("source"), QStringLiteral("say()")}});
        QVERIFY2(backend.start({{QStringLiteral("programs"), perStack(plays)}}), qPrintable(backend.standIn.errorString()));
        QVERIFY(backend.standIn.setFaults({fault}));
        QCOMPARE(errorOf(load(backend)), error);
    }

    void tenThousandRecordsAtMost_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("error");
        // The limit is inclusive. 10,000 records fill 100 pages of 100, so a record too many can
        // only turn up on page 101.
        QTest::newRow("10,000") << 10000 << QString();
        QTest::newRow("10,001") << 10001
                                << QStringLiteral("This workspace contains more than 10000 episodes items. Narrow the "
                                                  "workspace selection before sharing.");
    }

    void tenThousandRecordsAtMost()
    {
        QFETCH(int, records);
        QFETCH(QString, error);
        Backend backend;
        QVERIFY2(backend.start({{QStringLiteral("episodes"), perStack(episodes(records))}}),
                 qPrintable(backend.standIn.errorString()));
        // Calls fetchAll directly to page through one listing without the other four. About a
        // hundred requests are made one after another, so the wait is twice that of load().
        const auto outcome = AsyncTest::settle(
            Catalog::fetchAll(QStringLiteral("get_episodes"), QStringLiteral("episodes"),
                              JSONValue::Object{{QStringLiteral("group_ids"), JSONValue::Array{stack}}}, backend.client()),
            120000);
        QVERIFY(outcome.finished);
        // An empty error column marks the row that must succeed.
        if (error.isEmpty()) {
            QVERIFY(!outcome.failed());
            QCOMPARE(outcome.value->size(), records);
        } else {
            QCOMPARE(outcome.errorAs<AppError>()->message(), error);
        }
    }

    void recordRepeatedAcrossPagesIsListedOnce()
    {
        Backend backend;
        QVERIFY2(backend.start(), qPrintable(backend.standIn.errorString()));
        // Page one: m0..m99; page two: m99 again and m100.
        QJsonArray second = episodes(1, 99);
        // Two records make this a short page, so the listing stops after it. The page is accepted
        // in spite of the repeated m99 because m100 is new.
        second.append(episodes(1, 100)[0]);
        // Each reply is used once and in the order given, so the first call gets page one and the
        // second gets page two.
        QVERIFY(backend.standIn.setFaults({
            toolFault(QStringLiteral("get_episodes"), {{QStringLiteral("reply"), QJsonObject{{QStringLiteral("episodes"), episodes(100)}}},
                                                       {QStringLiteral("times"), 1}}),
            toolFault(QStringLiteral("get_episodes"), {{QStringLiteral("reply"), QJsonObject{{QStringLiteral("episodes"), second}}},
                                                       {QStringLiteral("times"), 1}}),
        }));
        const auto outcome = load(backend);
        QVERIFY2(outcome.finished && !outcome.failed(), qPrintable(errorOf(outcome)));
        QStringList ids;
        for (const Item &item : *outcome.value)
            ids.append(item.id);
        // 100 records plus 2, less the repeated m99, leaves 101.
        QCOMPARE(ids.size(), 101);
        QCOMPARE(ids.count(QStringLiteral("knowledge:m99")), 1);
    }

    void recordsBecomeItems()
    {
        Backend backend;
        // b1 has no name and b2 has one that differs from its scope, which shows when a Block's
        // record is filled in. The first script has a name but no script_id.
        const QJsonObject seed{
            {QStringLiteral("blocks"),
             perStack(QJsonArray{
                 QJsonObject{{QStringLiteral("block_id"), QStringLiteral("b1")}, {QStringLiteral("scope"), QStringLiteral("Banana")},
                             {QStringLiteral("summary"), QStringLiteral("line one\n\n  line two\r\nthree")}},
                 QJsonObject{{QStringLiteral("block_id"), QStringLiteral("b2")}, {QStringLiteral("scope"), QStringLiteral("apple")},
                             {QStringLiteral("name"), QStringLiteral("kept")}},
             })},
            {QStringLiteral("scripts"),
             perStack(QJsonArray{
                 QJsonObject{{QStringLiteral("name"), QStringLiteral("No id")}},
                 QJsonObject{{QStringLiteral("script_id"), QStringLiteral("s2")}, {QStringLiteral("code"), QStringLiteral("print(2)")}},
             })},
        };
        QVERIFY2(backend.start(seed), qPrintable(backend.standIn.errorString()));
        // Fixed replies allow lists that mix objects without an id with a bare string. Both lists
        // are shorter than a page, so each is read once.
        QVERIFY(backend.standIn.setFaults({
            toolFault(QStringLiteral("get_episodes"),
                      {{QStringLiteral("reply"),
                        QJsonObject{{QStringLiteral("episodes"),
                                     QJsonArray{QJsonObject{{QStringLiteral("content"), QStringLiteral("zero")}},
                                                QJsonObject{{QStringLiteral("episode_id"), QStringLiteral("e1")}, {QStringLiteral("title"), QStringLiteral("Titled")}},
                                                QJsonObject{{QStringLiteral("id"), QStringLiteral("e2")}, {QStringLiteral("text"), QString(300, u'x')}},
                                                QStringLiteral("not an object"),
                                                QJsonObject{{QStringLiteral("content"), QStringLiteral("four")}}}}}}}),
            toolFault(QStringLiteral("list_flows"),
                      {{QStringLiteral("reply"), QJsonObject{{QStringLiteral("flows"),
                                                              QJsonArray{QJsonObject{{QStringLiteral("flow_id"), QStringLiteral("f1")},
                                                                                     {QStringLiteral("name"), QStringLiteral("Alpha")}}}}}}}),
        }));
        const auto outcome = load(backend);
        QVERIFY2(outcome.finished && !outcome.failed(), qPrintable(errorOf(outcome)));
        const QList<Item> items = *outcome.value;

        QStringList order;
        for (const Item &item : items)
            order.append(item.id + QLatin1Char('=') + item.title);
        // Blocks first whatever their titles, "apple" before "Banana"; memories by title.
        QCOMPARE(order, (QStringList{QStringLiteral("block:b2=apple"), QStringLiteral("block:b1=Banana"),
                                     QStringLiteral("flow:f1=Alpha"), QStringLiteral("knowledge:knowledge-0=Memory 1"),
                                     QStringLiteral("knowledge:e2=Memory 3"), QStringLiteral("knowledge:knowledge-3=Memory 4"),
                                     QStringLiteral("knowledge:knowledge-4=Memory 5"),
                                     QStringLiteral("knowledge:e1=Titled"), QStringLiteral("script:s2=Script 2")}));

        const Item &banana = items[1];
        // The run of breaks becomes one space and the second line keeps its own two, which makes
        // three in all. The \r\n pair counts as a single break.
        QCOMPARE(banana.subtitle, QStringLiteral("line one   line two three"));
        // A Block's record gains id from block_id, name from scope and description from summary.
        QCOMPARE(member(banana.record, QStringLiteral("id")), QStringLiteral("b1"));
        QCOMPARE(member(banana.record, QStringLiteral("name")), QStringLiteral("Banana"));
        QCOMPARE(member(banana.record, QStringLiteral("description")), member(banana.record, QStringLiteral("summary")));
        // A name already in the record is kept and not overwritten by the scope, although the
        // item's title is the scope, "apple".
        QCOMPARE(member(items[0].record, QStringLiteral("name")), QStringLiteral("kept"));
        // Without a summary the subtitle is a fixed sentence.
        QCOMPARE(items[0].subtitle, QStringLiteral("Existing workspace Block"));
        QCOMPARE(items[3].subtitle, QStringLiteral("zero"));
        // The text of 300 characters is cut to 180, with no ellipsis added.
        QCOMPARE(items[4].subtitle, QString(180, u'x'));
        // A record that is not an object is previewed as its JSON text, which is why the quotation
        // marks are part of the subtitle.
        QCOMPARE(items[5].subtitle, QStringLiteral("\"not an object\""));
        // This script has code but no description, and the code is not used as a subtitle.
        QCOMPARE(items[8].subtitle, QStringLiteral("Existing workspace Script"));
    }

    // A title stored as "" is no title: the next member, else the numbered
    // fallback, as for a record without one. Two records, the second one checked.
    void emptyTitlesFallBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("title");
        // The checked record is second in its list, at index 1, so its numbered fallback ends in
        // 2.
        QTest::newRow("memory, empty name") << "knowledge" << QByteArray(R"({"id":"m","name":""})") << "Memory 2";
        QTest::newRow("memory, empty name and title")
            << "knowledge" << QByteArray(R"({"id":"m","name":"","title":""})") << "Memory 2";
        QTest::newRow("memory, empty name, a title")
            << "knowledge" << QByteArray(R"({"id":"m","name":"","title":"Kept"})") << "Kept";
        // Only a string of length zero counts as empty; titles are not trimmed.
        QTest::newRow("memory, a space is a name") << "knowledge" << QByteArray(R"({"id":"m","name":" "})") << " ";
        QTest::newRow("flow") << "flow" << QByteArray(R"({"flow_id":"f","name":""})") << "Flow 2";
        // A Block looks at scope first and then name, whereas a memory looks at name first and
        // then title.
        QTest::newRow("block, empty scope, a name") << "block" << QByteArray(R"({"block_id":"b","scope":"","name":"Named"})")
                                                    << "Named";
        QTest::newRow("block, both empty") << "block" << QByteArray(R"({"block_id":"b","scope":"","name":""})") << "Block 2";
        QTest::newRow("script") << "script" << QByteArray(R"({"script_id":"s","name":""})") << "Script 2";
        QTest::newRow("play") << "play" << QByteArray(R"({"id":"p","name":""})") << "Play 2";
    }

    void emptyTitlesFallBack()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, record);
        QFETCH(QString, title);
        const std::optional<Kind> parsed = Item::kindFromRawValue(kind);
        QVERIFY(parsed);
        const std::optional<JSONValue> value = JSONValue::decode(record);
        QVERIFY(value);
        // Carries each of the id keys the kinds use, so one record can come first for any kind and
        // push the checked record to the second place.
        const JSONValue first(JSONValue::Object{{QStringLiteral("id"), QStringLiteral("x")},
                                                {QStringLiteral("flow_id"), QStringLiteral("x")},
                                                {QStringLiteral("block_id"), QStringLiteral("x")},
                                                {QStringLiteral("script_id"), QStringLiteral("x")},
                                                {QStringLiteral("name"), QStringLiteral("First")}});
        const QList<Item> items = Catalog::items(*parsed, {first, *value});
        QCOMPARE(items.size(), 2);
        // Indexing works because items() keeps the order it was given: " " and "Block 2" would
        // sort before "First", yet they stay second.
        QCOMPARE(items[1].title, title);
        // The record itself is kept as the backend gave it (a Block's amended copy aside).
        if (*parsed != Kind::block)
            QCOMPARE(items[1].record, *value);
    }

    void previewIsOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        // The Unicode line separator, next line, carriage return and vertical tab each count as a
        // break, not just \n.
        QTest::newRow("breaks") << QStringLiteral("a\u2028b\u0085c\rd\u000Be") << QStringLiteral("a b c d e");
        // Blank lines vanish, the two remaining lines are joined by one space and the ends are
        // trimmed. The space after "a" and the tab before "b" belong to their lines and stay.
        QTest::newRow("blank lines") << QStringLiteral("\n\n a \n\n\tb\n") << QStringLiteral("a  \tb");
        // The limit of 180 counts visible characters: 179 x's plus an accented e. That e is two
        // code units, so cutting at 180 units would drop its accent; the z is the 181st character
        // and goes.
        QTest::newRow("graphemes") << QString(179, u'x') + QStringLiteral("e\u0301z") << QString(179, u'x') + QStringLiteral("e\u0301");
        QTest::newRow("empty") << QString() << QString();
    }

    void previewIsOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(Catalog::preview(text), preview);
    }

    void playsAlwaysShowTheirSentence()
    {
        // The first play has a description that must be ignored. The second is an empty object and
        // is still listed, under an id and a title made from its position.
        const QList<Item> items = Catalog::items(
            Kind::play, {JSONValue(JSONValue::Object{{QStringLiteral("id"), QStringLiteral("p1")},
                                                     {QStringLiteral("description"), QStringLiteral("ignored")}}),
                         JSONValue(JSONValue::Object{})});
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[1].id, QStringLiteral("play:play-1"));
        QCOMPARE(items[1].title, QStringLiteral("Play 2"));
        for (const Item &item : items)
            QCOMPARE(item.subtitle, QStringLiteral("Saved Play \u00B7 source is shared as text and is not executed"));
    }

    void selectedScriptsAreReadInFull()
    {
        Backend backend;
        const QJsonObject seed{{QStringLiteral("scripts"),
                                perStack(QJsonArray{QJsonObject{{QStringLiteral("script_id"), QStringLiteral("s1")},
                                                                {QStringLiteral("name"), QStringLiteral("Greeter")},
                                                                {QStringLiteral("code"), QStringLiteral("print('hi')")},
                                                                {QStringLiteral("execution_mode"), QStringLiteral("enabled")}}})}};
        QVERIFY2(backend.start(seed), qPrintable(backend.standIn.errorString()));
        const auto loaded = load(backend);
        QVERIFY2(loaded.finished && !loaded.failed(), qPrintable(errorOf(loaded)));
        QList<Item> selection = *loaded.value;
        QCOMPARE(selection.size(), 1);
        // An item that is not a script must come through in its place with its record unchanged
        // and without a request. Putting it first moves the script to index 1.
        selection.prepend(Item{QStringLiteral("flow:f"), Kind::flow, QStringLiteral("F"), QString(), JSONValue()});
        selection[1].record = JSONValue(); // the identity then comes from the id
        // Drops the requests made by the listing, so the count further down covers only the
        // reading of the selection.
        backend.standIn.clearRequests();

        // The stack name is trimmed for reading, as for listing.
        const auto resolved = AsyncTest::settle(
            Catalog::resolveSelectedItems(selection, backend.client(), QStringLiteral(" ") + stack + QStringLiteral("\n")));
        QVERIFY(resolved.finished && !resolved.failed());
        QCOMPARE(resolved.value->size(), 2);
        QCOMPARE(resolved.value->at(0).record, JSONValue());
        const JSONValue script = resolved.value->at(1).record;
        // The seed stores the text under "code"; the full record has it under "source".
        QCOMPARE(member(script, QStringLiteral("source")), QStringLiteral("print('hi')"));
        // The seed says "enabled", but a script read for sharing comes out as "disabled".
        QCOMPARE(member(script, QStringLiteral("execution_mode")), QStringLiteral("disabled"));
        QCOMPARE(member(script, QStringLiteral("name")), QStringLiteral("Greeter"));
        const QJsonArray requests = backend.standIn.requests();
        // One request for two selected items: the flow caused none.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].toObject()[QStringLiteral("body")].toObject()[QStringLiteral("arguments")].toObject(),
                 (QJsonObject{{QStringLiteral("script_id"), QStringLiteral("s1")}, {QStringLiteral("group_id"), stack}}));

        // The id is well formed but the backend has no such script. The error names the script by
        // its title, which is what the user saw when selecting it.
        selection[1].id = QStringLiteral("script:gone");
        const auto missing = AsyncTest::settle(Catalog::resolveSelectedItems(selection, backend.client(), stack));
        QCOMPARE(missing.errorAs<AppError>()->message(),
                 QStringLiteral("Could not read the full source for selected Script Greeter."));
        // With no record and nothing after the prefix there is no script_id to ask for, so this
        // fails with a different message from a script that cannot be read.
        selection[1].id = QStringLiteral("script:");
        const auto unnamed = AsyncTest::settle(Catalog::resolveSelectedItems(selection, backend.client(), stack));
        QCOMPARE(unnamed.errorAs<AppError>()->message(), QStringLiteral("Could not identify selected Script Greeter."));
    }
};

// Provides a main() without a GUI application, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommunityWorkspaceCatalog)
#include "tst_CommunityWorkspaceCatalog.moc"
