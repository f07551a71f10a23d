/*
 * Pins down how a list of MCP server entries is named, stored, loaded, edited and rendered to
 * JSON, down to the exact text. The storage tests that need existing data write it to a
 * SettingsTestStore first and only then build an AppSettings over it, since the list is read from
 * what is stored at that point. Edits then go through AppSettings and are checked twice: in its
 * own list and in the text read back from the store. Naming, splitting, encoding and rendering
 * helpers are also called directly, without any settings. A function ending in _data supplies rows
 * for the test of the same name, which runs once per row and fetches the columns by name.
 */
#include "SettingsTestStore.h"

#include "client/AppSettings.h"
#include "client/JSONEscaping.h"
#include "client/JSONValue.h"
#include "client/MCPServers.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QUuid idA = QUuid::fromString(u"11111111-2222-4333-8444-555555555555"_s);
// Contains letters, unlike idA, so it can show that ids are written in upper case and that
// lower-case text still reads as the same id.
const QUuid idB = QUuid::fromString(u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"_s);

// Fills the fields exactly as passed, with no trimming and no check for a name already in use, so
// tests can build lists that adding through AppSettings would rename. The id is random on each
// call; a test that needs a known one overwrites it afterwards.
MCPServerEntry entry(const QString &name, const QString &command, const QString &transport = u"stdio"_s,
                     const QString &url = QString(), bool enabled = true, const QString &cwd = QString())
{
    MCPServerEntry e;
    e.id = QUuid::createUuid();
    e.enabled = enabled;
    e.name = name;
    e.command = command;
    e.transport = transport;
    e.url = url;
    e.workingDirectory = cwd;
    return e;
}

// Keeps order and duplicates, so comparing the result also checks the position of each server.
QStringList names(const QList<MCPServerEntry> &entries)
{
    QStringList out;
    for (const MCPServerEntry &e : entries)
        out.append(e.name);
    return out;
}

} // namespace

// Qt Test finds the tests through the private slots, so a new test must be declared here to run,
// and a data function must carry the name of its test plus _data.
class tst_MCPServers : public QObject
{
    Q_OBJECT

private slots:
    void uniqueName_data();
    void uniqueName();
    void addingNamesAndStores();
    void removeRewritesTheStoredTextEvenWithoutAMatch();
    void storedFormRoundTrip();
    void slashEscaping_data();
    void slashEscaping();
    void runtimeJSONBytes();
    void clientJSONBytes();
    void renderingsWithNothingExportable();
    void commandSplitting_data();
    void commandSplitting();
    void load_data();
    void load();
    void entryWithoutIdGetsAFreshOneEachLoad();
    void retiredFetchServersAreRewrittenAndStored();
    void unreadableListIsKeptBeforeTheFirstWrite_data();
    void unreadableListIsKeptBeforeTheFirstWrite();
};

// The rows describe one rule: trim the requested name, use mcp-server if nothing is left, then
// take the first free name among base, base-2, base-3 and so on. There is no base-1.
void tst_MCPServers::uniqueName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty name") << QStringList() << QString() << u"mcp-server"_s;
    QTest::newRow("blank name, taken") << QStringList{u"mcp-server"_s} << u"  "_s << u"mcp-server-2"_s;
    QTest::newRow("t and t-2 taken") << QStringList{u"t"_s, u"t-2"_s} << u"t"_s << u"t-3"_s;
    // The search starts again from 2 each time instead of continuing after the highest suffix, so
    // t and t-3 leave t-2 free.
    QTest::newRow("gap is filled") << QStringList{u"t"_s, u"t-3"_s} << u"t"_s << u"t-2"_s;
    // Only the requested name is trimmed. Existing names are compared as they stand, so " t " and
    // "t" count as different.
    QTest::newRow("padded existing does not block") << QStringList{u" t "_s} << u"t"_s << u"t"_s;
    QTest::newRow("case-sensitive") << QStringList{u"T"_s} << u"t"_s << u"t"_s;
    QTest::newRow("requested name trimmed") << QStringList{u"t"_s} << u"\t t \n"_s << u"t-2"_s;
    // Trying t, t-2 and t-3 in turn ends at t-4. Appending to the failed candidate instead would
    // go from t-2 to names such as t-2-2, which is listed as taken to catch that.
    QTest::newRow("suffix on the base, not the candidate")
        << QStringList{u"t"_s, u"t-2"_s, u"t-2-2"_s, u"t-3"_s} << u"t"_s << u"t-4"_s;
    // The suffix is a number and not a single character, so it must go from 9 to 10.
    QTest::newRow("ten and beyond") << QStringList{u"a"_s, u"a-2"_s, u"a-3"_s, u"a-4"_s, u"a-5"_s, u"a-6"_s,
                                                   u"a-7"_s, u"a-8"_s, u"a-9"_s}
                                    << u"a"_s << u"a-10"_s;
}

void tst_MCPServers::uniqueName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, requested);
    QFETCH(QString, expected);
    QList<MCPServerEntry> entries;
    for (const QString &name : existing)
        entries.append(entry(name, u"x"_s));
    QCOMPARE(MCPServers::uniqueName(entries, requested), expected);
}

// Adding fills in a name and an id, enables the server and stores the list at once. Only the name
// is tidied: command and URL keep their outer spaces, which are dropped later when the list is
// rendered.
void tst_MCPServers::addingNamesAndStores()
{
    SettingsTestStore store;
    AppSettings settings(store.settings());
    QSignalSpy changed(&settings, &AppSettings::mcpServersChanged);

    settings.addMCPServer(QString(), u" uvx tool "_s, u"stdio"_s, QString());
    // A blank name falls back to the same base as the empty one above, so this server becomes
    // mcp-server-2.
    settings.addMCPServer(u"  "_s, QString(), u"streamable-http"_s, u" https://h.example/mcp "_s);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(names(settings.mcpServers()), (QStringList{u"mcp-server"_s, u"mcp-server-2"_s}));
    const MCPServerEntry second = settings.mcpServers().at(1);
    QVERIFY(second.enabled);
    QVERIFY(!second.id.isNull());
    QVERIFY(second.id != settings.mcpServers().at(0).id);
    QCOMPARE(settings.mcpServers().at(0).command, u" uvx tool "_s); // as passed
    QCOMPARE(second.url, u" https://h.example/mcp "_s);
    QCOMPARE(second.workingDirectory, QString());

    // The list is kept as one JSON string, not as a native settings list, and that string must
    // decode to exactly what is in memory.
    const QVariant stored = store.readBack(AppSettings::mcpServersDefaultsKey);
    QCOMPARE(stored.typeId(), QMetaType::QString);
    QCOMPARE(decodeMCPServerList(stored.toString().toUtf8()), std::optional(settings.mcpServers()));

    // A separate QSettings on the same path stands for a later start of the program, which must
    // load an equal list.
    QSettings reopened(store.path(), QSettings::IniFormat);
    AppSettings again(&reopened);
    QCOMPARE(again.mcpServers(), settings.mcpServers());
}

// Removing always writes the list back, but signals a change only if an entry went. It drops each
// entry with the given id, not just the first.
void tst_MCPServers::removeRewritesTheStoredTextEvenWithoutAMatch()
{
    SettingsTestStore store;
    // The extra member "note" works as a marker: the encoder does not write it, so its absence
    // later proves that the text was decoded and encoded again.
    const QString original = u"[{\"id\":\"11111111-2222-4333-8444-555555555555\",\"name\":\"keep\","
                             u"\"command\":\"run\",\"note\":\"extra member\"}]"_s;
    store.settings()->setValue(AppSettings::mcpServersDefaultsKey, original);
    AppSettings settings(store.settings());
    QSignalSpy changed(&settings, &AppSettings::mcpServersChanged);

    // No entry has this id, so the list stays the same and no signal is sent, yet the stored text
    // is still replaced.
    settings.removeMCPServer(idB);
    QCOMPARE(changed.count(), 0);
    const QString rewritten = store.readBack(AppSettings::mcpServersDefaultsKey).toString();
    QVERIFY(rewritten != original);
    QVERIFY(!rewritten.contains(u"note"_s));
    QCOMPARE(names(*decodeMCPServerList(rewritten.toUtf8())), QStringList{u"keep"_s});

    settings.addMCPServer(u"twin"_s, u"a"_s, u"stdio"_s, QString());
    // Works on a copy that is handed back through setMcpServers, as adding gives each server its
    // own id and could not produce this duplicate. The list goes from keep, twin, twin to keep
    // alone.
    QList<MCPServerEntry> list = settings.mcpServers();
    list.append(list.last()); // the same id twice: both go
    settings.setMcpServers(list);
    settings.removeMCPServer(list.last().id);
    QCOMPARE(names(settings.mcpServers()), QStringList{u"keep"_s});
    QCOMPARE(settings.mcpServers().first().id, idA);
}

void tst_MCPServers::storedFormRoundTrip()
{
    // The name mixes a non-ASCII letter, a slash and quotes, which need escaping or encoding, and
    // the entry is disabled so that a lost flag would not pass as the default of true.
    MCPServerEntry e = entry(u"n\u00e9/\"q\""_s, u"a b"_s, u"stdio"_s, u"u"_s, false, u"/w"_s);
    e.id = idB;
    const QByteArray encoded = encodeMCPServerList({e});
    const std::optional<JSONValue> json = JSONValue::decode(encoded);
    QVERIFY(json);
    const JSONValue::Object object = *json->array()->first().object();
    // All seven members are written whatever their values: a stdio entry still stores its URL, and
    // nothing is left out for being false.
    QCOMPARE(object.keys(), (QStringList{u"command"_s, u"enabled"_s, u"id"_s, u"name"_s, u"transport"_s,
                                         u"url"_s, u"workingDirectory"_s}));
    QCOMPARE(object.value(u"id"_s).string(), std::optional(u"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"_s));
    // The stored form stays on one line, unlike the indented text that clientJSON gives.
    QVERIFY(!encoded.contains('\n'));
    QCOMPARE(decodeMCPServerList(encoded), std::optional(QList<MCPServerEntry>{e}));
    // Equal entries must hash equally, or sets and hash tables keyed by entries would miss a
    // decoded copy.
    QCOMPARE(qHash(e), qHash(decodeMCPServerList(encoded)->first()));
}

// A slash gets a backslash only inside a string and only if it has none yet. The rows cover the
// cases where the scan could lose track of either condition.
void tst_MCPServers::slashEscaping_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("in strings") << QByteArray(R"({"a/b":"c/d"})") << QByteArray(R"({"a\/b":"c\/d"})");
    // The escaped quote does not end the string, so the slash after it is still inside and must be
    // escaped.
    QTest::newRow("after an escaped quote") << QByteArray(R"(["x\"/y"])") << QByteArray(R"(["x\"\/y"])");
    // The two backslashes form a complete escape of their own, so the slash after them is bare.
    // Looking only at the byte before the slash would take it for escaped and leave it alone.
    QTest::newRow("after an escaped backslash") << QByteArray(R"(["x\\/y"])") << QByteArray(R"(["x\\\/y"])");
    QTest::newRow("already escaped") << QByteArray(R"(["\/"])") << QByteArray(R"(["\/"])");
    QTest::newRow("outside strings untouched") << QByteArray("[1,\n  2]") << QByteArray("[1,\n  2]");
    // The two UTF-8 bytes of the accented letter must pass through unchanged, with the backslash
    // placed after them.
    QTest::newRow("multibyte text") << QByteArray("[\"\xc3\xa9/\"]") << QByteArray("[\"\xc3\xa9\\/\"]");
}

void tst_MCPServers::slashEscaping()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(escapeJSONForwardSlashes(input), expected);
}

namespace {
// One list for both renderers, so their differences show side by side. Five entries can be
// exported: fs, search, caps and both named dup. The others drop out because the URL is blank, the
// server is disabled, the command is blank or the name is blank. Transport is compared
// case-sensitively: "STDIO" is not "stdio", so caps is treated as a URL server and its command is
// ignored.
QList<MCPServerEntry> renderingFixture()
{
    return {
        entry(u" fs "_s, u"  npx   -y  @scope/server   /tmp/x "_s, u"stdio"_s, u"ignored"_s, true,
              u" /home/u/work "_s),
        entry(u"search"_s, u"ignored"_s, u"streamable-http"_s, u" https://h.example/mcp "_s),
        entry(u"caps"_s, u"run"_s, u"STDIO"_s, u"http://127.0.0.1:9/mcp"_s),
        entry(u"caps-no-url"_s, u"run"_s, u"STDIO"_s, u"  "_s),
        entry(u"off"_s, u"run"_s, u"stdio"_s, QString(), false),
        entry(u"no-command"_s, u" \t "_s, u"stdio"_s),
        entry(u"   "_s, u"run"_s, u"stdio"_s),
        entry(u"dup"_s, u"first"_s),
        entry(u"dup "_s, u"second\targ"_s),
    };
}
} // namespace

// The runtime form is compact, has sorted keys and keeps list order, with one item per exportable
// entry, so both servers named dup appear. Outer spaces are trimmed, but those inside a command
// stay, as it is passed on whole. A stdio item carries its command, plus cwd if one is set, and
// leaves out the URL; other transports carry the URL and no command.
void tst_MCPServers::runtimeJSONBytes()
{
    const QString expected =
        u"[{\"command\":\"npx   -y  @scope\\/server   \\/tmp\\/x\",\"cwd\":\"\\/home\\/u\\/work\","
        u"\"enabled\":true,\"name\":\"fs\",\"transport\":\"stdio\"},"
        u"{\"enabled\":true,\"name\":\"search\",\"transport\":\"streamable-http\","
        u"\"url\":\"https:\\/\\/h.example\\/mcp\"},"
        u"{\"enabled\":true,\"name\":\"caps\",\"transport\":\"STDIO\",\"url\":\"http:\\/\\/127.0.0.1:9\\/mcp\"},"
        u"{\"command\":\"first\",\"enabled\":true,\"name\":\"dup\",\"transport\":\"stdio\"},"
        u"{\"command\":\"second\\targ\",\"enabled\":true,\"name\":\"dup\",\"transport\":\"stdio\"}]"_s;
    QCOMPARE(MCPServers::runtimeJSON(renderingFixture()), expected);

    // The same list set through AppSettings must render to the same text, so storing it changes
    // nothing that the output depends on.
    SettingsTestStore store;
    AppSettings settings(store.settings());
    settings.setMcpServers(renderingFixture());
    QCOMPARE(settings.mcpRuntimeJSON(), expected);
}

// The client form is an object keyed by trimmed name, so of two servers named dup the later one
// wins. The command is split here: "npx   -y  @scope/server   /tmp/x" becomes the command npx and
// three args. A tab does not split, so "second\targ" stays a single command, and its empty args
// list is still written. Neither transport nor the enabled flag appears.
void tst_MCPServers::clientJSONBytes()
{
    const QString expected = uR"({
  "mcpServers" : {
    "caps" : {
      "url" : "http:\/\/127.0.0.1:9\/mcp"
    },
    "dup" : {
      "args" : [],
      "command" : "second\targ"
    },
    "fs" : {
      "args" : [
        "-y",
        "@scope\/server",
        "\/tmp\/x"
      ],
      "command" : "npx",
      "cwd" : "\/home\/u\/work"
    },
    "search" : {
      "url" : "https:\/\/h.example\/mcp"
    }
  }
})"_s;
    QCOMPARE(MCPServers::clientJSON(renderingFixture()), expected);
}

// With nothing to export, both forms must still be valid JSON: an empty array for the runtime and,
// for clients, the outer object with an empty mcpServers. The second entry is enabled but drops
// out because its transport needs a URL and it has none.
void tst_MCPServers::renderingsWithNothingExportable()
{
    const QList<MCPServerEntry> none = {entry(u"off"_s, u"run"_s, u"stdio"_s, QString(), false),
                                        entry(u"remote"_s, QString(), u"sse"_s, QString())};
    QCOMPARE(MCPServers::runtimeJSON(none), u"[]"_s);
    QCOMPARE(MCPServers::runtimeJSON({}), u"[]"_s);
    QCOMPARE(MCPServers::clientJSON(none), u"{\n  \"mcpServers\" : {}\n}"_s);
}

// Only the plain space separates parts, and a run of spaces counts as one separator, so no empty
// arguments appear.
void tst_MCPServers::commandSplitting_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("runs of spaces") << u"prog   a    b"_s << QStringList{u"prog"_s, u"a"_s, u"b"_s};
    QTest::newRow("program only") << u"prog"_s << QStringList{u"prog"_s};
    QTest::newRow("tab is not a separator") << u"prog\ta b"_s << QStringList{u"prog\ta"_s, u"b"_s};
    // Unicode counts U+00A0 as white space, so splitting on general white space would break this
    // argument in two.
    QTest::newRow("no-break space is not a separator")
        << u"prog\u00a0a b"_s << QStringList{u"prog\u00a0a"_s, u"b"_s};
}

void tst_MCPServers::commandSplitting()
{
    QFETCH(QString, command);
    QFETCH(QStringList, parts);
    QCOMPARE(MCPServers::splitCommand(command), parts);
}

// The rule behind the rows: a stored list that decodes is used, even an empty one; otherwise the
// list is built from the older single-server keys. Decoding is all or nothing, so one member of
// the wrong type rejects the whole list and not just its entry.
void tst_MCPServers::load_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariantMap>("legacy");
    QTest::addColumn<QStringList>("names");

    const QVariantMap allLegacy{
        {u"mcpWebFetchEnabled"_s, true},
        {u"mcpDesktopCommanderEnabled"_s, true},
        {u"mcpDesktopCommanderName"_s, u" dc "_s},
        {u"mcpEnabled"_s, true},
        {u"mcpName"_s, u"mine"_s},
        {u"mcpCommand"_s, u"run it"_s},
        {u"mcpTransport"_s, u"sse"_s},
        {u"mcpURL"_s, u"http://127.0.0.1:7/sse"_s},
    };
    // The order is fixed by the loader, not by the keys: web fetch, then desktop commander, then
    // the custom server. The name " dc " keeps its spaces.
    const QStringList legacyNames{u"parallel-search"_s, u" dc "_s, u"mine"_s};

    QTest::newRow("nothing stored, no legacy switch") << QVariant() << QVariantMap() << QStringList();
    QTest::newRow("nothing stored, legacy switches") << QVariant() << allLegacy << legacyNames;
    // An empty list is a valid choice. Falling back here would bring back servers that the user
    // had removed.
    QTest::newRow("empty list beats legacy") << QVariant(u"[]"_s) << allLegacy << QStringList();
    QTest::newRow("only a name") << QVariant(u"[{\"name\":\"solo\"}]"_s) << allLegacy << QStringList{u"solo"_s};
    QTest::newRow("enabled is a string") << QVariant(u"[{\"name\":\"a\",\"enabled\":\"yes\"}]"_s) << allLegacy
                                         << legacyNames;
    QTest::newRow("id is not a UUID") << QVariant(u"[{\"id\":\"42\",\"name\":\"a\"}]"_s) << allLegacy
                                      << legacyNames;
    // QUuid itself accepts braces, so the decoder has to be stricter than a plain conversion to
    // reject this form.
    QTest::newRow("id with braces") << QVariant(u"[{\"id\":\"{11111111-2222-4333-8444-555555555555}\"}]"_s)
                                    << allLegacy << legacyNames;
    QTest::newRow("name is a number") << QVariant(u"[{\"name\":5}]"_s) << allLegacy << legacyNames;
    QTest::newRow("not JSON") << QVariant(u"[{oops"_s) << allLegacy << legacyNames;
    QTest::newRow("an object, not a list") << QVariant(u"{\"name\":\"a\"}"_s) << allLegacy << legacyNames;
    QTest::newRow("not text") << QVariant(QStringList{u"a"_s, u"b"_s}) << allLegacy << legacyNames;
    // Null counts as absent, so each member takes its default, while an unknown member is ignored
    // whatever its type.
    QTest::newRow("null members take defaults")
        << QVariant(u"[{\"id\":null,\"enabled\":null,\"name\":null,\"transport\":null,\"extra\":[1]}]"_s)
        << QVariantMap() << QStringList{u"mcp-server"_s};
    // Changes a copy, so the other rows keep their custom server. A blank custom name leaves that
    // server out, whereas a missing desktop commander name, in the last row, falls back to
    // desktop-commander.
    QVariantMap blankName = allLegacy;
    blankName.insert(u"mcpName"_s, u" \n "_s);
    QTest::newRow("legacy server with a blank name") << QVariant() << blankName
                                                     << QStringList{u"parallel-search"_s, u" dc "_s};
    QTest::newRow("legacy desktop commander only")
        << QVariant() << QVariantMap{{u"mcpDesktopCommanderEnabled"_s, true}}
        << QStringList{u"desktop-commander"_s};
}

void tst_MCPServers::load()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariantMap, legacy);
    QFETCH(QStringList, names);

    SettingsTestStore store;
    // An invalid value stands for a key that is not there. Passing it to setValue would still
    // create the key and test something else.
    if (stored.isValid())
        store.settings()->setValue(AppSettings::mcpServersDefaultsKey, stored);
    for (auto it = legacy.cbegin(); it != legacy.cend(); ++it)
        store.settings()->setValue(it.key(), it.value());
    // Taken before AppSettings exists, so that any key written during the load shows up as a
    // difference.
    QStringList keysBefore = store.keysOnDisk();

    AppSettings settings(store.settings());
    // The leading colons are needed because the fetched column called names hides the helper
    // function of that name.
    QCOMPARE(::names(settings.mcpServers()), names);
    for (const MCPServerEntry &e : settings.mcpServers()) {
        QVERIFY(!e.id.isNull());
        QVERIFY(e.enabled);
        QCOMPARE(e.workingDirectory, QString());
    }
    // The load writes nothing: legacy lists wait for the first write, stored text stays as it is.
    QCOMPARE(store.keysOnDisk(), keysBefore);
    QCOMPARE(store.readBack(AppSettings::mcpServersDefaultsKey), stored);
}

// An id made up during a load is not written back, so two loads of the same text disagree about
// it. Such an id can be relied on across loads only after the list has been stored.
void tst_MCPServers::entryWithoutIdGetsAFreshOneEachLoad()
{
    SettingsTestStore store;
    store.settings()->setValue(AppSettings::mcpServersDefaultsKey, u"[{\"name\":\"solo\"}]"_s);
    AppSettings first(store.settings());
    AppSettings second(store.settings());
    // With value(0) an empty list gives a default entry instead of an access out of range.
    const MCPServerEntry a = first.mcpServers().value(0);
    const MCPServerEntry b = second.mcpServers().value(0);
    QVERIFY(!a.id.isNull());
    QVERIFY(a.id != b.id);
    QCOMPARE(a.transport, u"stdio"_s);
    QCOMPARE(a.command, QString());
    QCOMPARE(a.url, QString());
    QCOMPARE(store.readBack(AppSettings::mcpServersDefaultsKey), QVariant(u"[{\"name\":\"solo\"}]"_s));
}

// Servers of the retired fetch kind are turned into the web search server while loading. The first
// is recognised by its name, trimmed and in any letter case, though its command is unrelated; the
// second by mcp-server-fetch in its command, again in any case, though it is called tools. The
// third shares only the start mcp-server- and must stay as it is.
void tst_MCPServers::retiredFetchServersAreRewrittenAndStored()
{
    SettingsTestStore store;
    const QString stored =
        u"[{\"id\":\"11111111-2222-4333-8444-555555555555\",\"enabled\":false,\"name\":\"  WEBFETCH \","
        u"\"command\":\"uvx something\",\"transport\":\"stdio\",\"url\":\"\",\"workingDirectory\":\"/tmp\"},"
        u"{\"id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\",\"name\":\"tools\","
        u"\"command\":\" uvx MCP-Server-Fetch --ignore-robots-txt \"},"
        u"{\"name\":\"other\",\"command\":\"uvx mcp-server-time\"}]"_s;
    store.settings()->setValue(AppSettings::mcpServersDefaultsKey, stored);
    AppSettings settings(store.settings());

    const QList<MCPServerEntry> list = settings.mcpServers();
    // Both rewritten entries get the same name; the numbering used when adding a server is not
    // applied here.
    QCOMPARE(names(list), (QStringList{u"parallel-search"_s, u"parallel-search"_s, u"other"_s}));
    // The id and the enabled flag survive the rewrite, so a server that was switched off is not
    // turned on by it. The second entry has no flag stored and takes the default of true.
    QCOMPARE(list.at(0).id, idA);
    QVERIFY(!list.at(0).enabled);
    QCOMPARE(list.at(1).id, idB);
    QVERIFY(list.at(1).enabled);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(list.at(i).command, QString());
        QCOMPARE(list.at(i).transport, u"streamable-http"_s);
        QCOMPARE(list.at(i).url, MCPServers::webSearchEndpoint);
        QCOMPARE(list.at(i).workingDirectory, QString());
    }
    QCOMPARE(list.at(2).command, u"uvx mcp-server-time"_s);
    const QUrl endpoint(MCPServers::webSearchEndpoint);
    QCOMPARE(endpoint.scheme(), u"https"_s);
    QCOMPARE(endpoint.path(), u"/mcp"_s);

    // Unlike an ordinary load, which writes nothing, this one stores its result at once. No backup
    // is made, since the old text was readable.
    const QString rewritten = store.readBack(AppSettings::mcpServersDefaultsKey).toString();
    QCOMPARE(decodeMCPServerList(rewritten.toUtf8()), std::optional(list));
    QVERIFY(!store.settings()->contains(AppSettings::mcpServersUnreadableBackupKey));
}

// Each row pairs a different kind of unreadable value with a different writing operation, because
// the backup must be made whichever one comes first.
void tst_MCPServers::unreadableListIsKeptBeforeTheFirstWrite_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("operation");
    QTest::newRow("not JSON, add") << QVariant(u"[{\"name\": broken"_s) << u"add"_s;
    QTest::newRow("wrong member type, persist") << QVariant(u"[{\"name\":\"a\",\"enabled\":\"yes\"}]"_s)
                                                << u"persist"_s;
    // The backup has to keep the value as it was, type included, so a list must not come back as
    // text.
    QTest::newRow("not text, remove") << QVariant(QStringList{u"x"_s, u"y"_s}) << u"remove"_s;
}

void tst_MCPServers::unreadableListIsKeptBeforeTheFirstWrite()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, operation);

    SettingsTestStore store;
    store.settings()->setValue(AppSettings::mcpServersDefaultsKey, stored);
    // Gives the fallback one recognisable server. Seeing it in the list proves that the stored
    // value was rejected.
    store.settings()->setValue(u"mcpEnabled"_s, true);
    store.settings()->setValue(u"mcpName"_s, u"legacy"_s);
    store.settings()->setValue(u"mcpCommand"_s, u"run"_s);
    {
        // The inner block ends this object before another is built on the same store, as a restart
        // would.
        AppSettings settings(store.settings());
        QCOMPARE(names(settings.mcpServers()), QStringList{u"legacy"_s});
        // Loading alone makes no backup; it is made when the unreadable value is about to be
        // overwritten.
        QVERIFY(!store.settings()->contains(AppSettings::mcpServersUnreadableBackupKey));
        if (operation == "add"_L1)
            settings.addMCPServer(u"new"_s, u"go"_s, u"stdio"_s, QString());
        else if (operation == "remove"_L1)
            settings.removeMCPServer(idA);
        else
            settings.persistMCPServers();
        // The old value must now be under the backup key, and the main key must hold a list that
        // decodes to the one in memory. This holds for remove as well, although idA matches no
        // server.
        QCOMPARE(store.readBack(AppSettings::mcpServersUnreadableBackupKey), stored);
        const QVariant now = store.readBack(AppSettings::mcpServersDefaultsKey);
        QCOMPARE(decodeMCPServerList(now.toString().toUtf8()), std::optional(settings.mcpServers()));
    }
    // Once replaced, the list reads normally and the backup is left alone.
    store.settings()->setValue(AppSettings::mcpServersUnreadableBackupKey, u"untouched"_s);
    AppSettings settings(store.settings());
    QVERIFY(settings.mcpServers().first().name == "legacy"_L1);
    settings.persistMCPServers();
    QCOMPARE(store.readBack(AppSettings::mcpServersUnreadableBackupKey), QVariant(u"untouched"_s));
}

// Runs the tests on a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(tst_MCPServers)
#include "tst_MCPServers.moc"
