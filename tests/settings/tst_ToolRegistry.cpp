/*
 * Tests the tool registry on two levels: the pure rules, fed with rows built in memory, and
 * ToolRegistry itself, talking HTTP to a local responder. The rule tests flatten rows and maps
 * into strings, so a data row can state a whole result in one line. The asynchronous tests queue
 * their replies first, then run a refresh or update to its end with AsyncTest::settle() and look
 * at rows, flags and received requests. Replies are used up in the order they were queued, so each
 * request a test expects needs its reply in the right place.
 */
#include "SettingsFixture.h"

#include "settings/MCPLiveApply.h"
#include "settings/ToolRegistry.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Rules = QList<ToolSettingRow>;
namespace R = ToolRegistryRules;

namespace {

// Stops the whole run on text that is not JSON, since a broken fixture says nothing about the
// rules being tested.
JSONValue json(const char *text)
{
    const std::optional<JSONValue> value = JSONValue::decode(QByteArray(text));
    if (!value)
        qFatal("bad fixture JSON: %s", text);
    return *value;
}

// Builds a row whose name equals its id, as the parser does when display_name is missing. The
// default source makes it a built-in row; server, description and availability reason keep the
// struct's own defaults.
ToolSettingRow tool(const QString &id, const QString &category, bool enabled = true, bool blocked = false,
                    const QString &source = u"vantrelstudio"_s)
{
    ToolSettingRow row;
    row.id = id;
    row.name = id;
    row.category = category;
    row.enabled = enabled;
    row.blocked = blocked;
    row.source = source;
    return row;
}

// Writes one row as id|name|server|description|source|category|on or off|blocked or free|reason
// and joins rows with "; ". A missing reason prints as "-" and an empty one as nothing, so the two
// stay distinct. An empty list gives an empty string.
QString describe(const QList<ToolSettingRow> &rows)
{
    QStringList parts;
    for (const ToolSettingRow &r : rows)
        parts << r.id + u'|' + r.name + u'|' + r.server + u'|' + r.description + u'|' + r.source + u'|' + r.category
                     + u'|' + (r.enabled ? u"on"_s : u"off"_s) + u'|' + (r.blocked ? u"blocked"_s : u"free"_s)
                     + u'|' + r.availabilityReason.value_or(u"-"_s);
    return parts.join(u"; "_s);
}

// QMap iterates in key order, so the text does not depend on the order of insertion: a and b, both
// on, always print as "a=1,b=1".
QString describe(const QMap<QString, bool> &states)
{
    QStringList parts;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        parts << it.key() + u'=' + (it.value() ? u"1"_s : u"0"_s);
    return parts.join(u","_s);
}

// The argument is spliced in as it is, so it has to be a complete JSON array, "[]" for no tools.
HttpResponder::Response registryReply(const QByteArray &tools)
{
    return HttpResponder::Response::json(200, "{\"tools\":" + tools + "}");
}

// Tests rely on a being on and b being off here: an update asks for the opposite state, so a
// change that is made too early or left out can be seen.
const QByteArray twoTools = R"([{"name":"a","category":"Memory","enabled":true},{"name":"b","category":"Memory","enabled":false}])";

} // namespace

// The tool registry: reading replies, grouping, the maps switches send, and
// the refresh and update rules against a scripted backend.
class TestToolRegistry : public QObject
{
    Q_OBJECT

private slots:
    // The rows column holds what describe() prints for the parsed reply.
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("rows");
        QTest::newRow("all members") << QByteArray(R"({"tools":[{"name":"n","display_name":"N","server":"s","description":"d","source":"mcp","category":"C","enabled":false,"blocked":true,"availability_reason":"r"}]})")
                                     << "n|N|s|d|mcp|C|off|blocked|r";
        // With only a name given, the display name repeats it, the category becomes "Other", and
        // the tool counts as enabled and not blocked.
        QTest::newRow("defaults") << QByteArray(R"({"tools":[{"name":"n"}]})")
                                  << "n|n|||vantrelstudio|Other|on|free|-";
        // Values are not converted: the string "false" is no boolean, so enabled stays at its
        // default of true, and the number 1 does not block the tool.
        QTest::newRow("wrong types take defaults")
            << QByteArray(R"({"tools":[{"name":"n","display_name":3,"server":null,"description":[],"source":1,"category":{},"enabled":"false","blocked":1,"availability_reason":false}]})")
            << "n|n|||vantrelstudio|Other|on|free|-";
        // Of the six entries two survive. A number, a missing name, a bare string and null are
        // dropped, while the empty string is still a string and gives a row with an empty id.
        QTest::newRow("name must be a string")
            << QByteArray(R"({"tools":[{"name":1},{"display_name":"x"},"a",null,{"name":""},{"name":"b"}]})")
            << "||||vantrelstudio|Other|on|free|-; b|b|||vantrelstudio|Other|on|free|-";
        // Both z entries come through, so an id does not identify a single row in the list.
        QTest::newRow("reply order, duplicates kept")
            << QByteArray(R"({"tools":[{"name":"z"},{"name":"a"},{"name":"z"}]})")
            << "z|z|||vantrelstudio|Other|on|free|-; a|a|||vantrelstudio|Other|on|free|-; z|z|||vantrelstudio|Other|on|free|-";
        // A valid reply of the wrong shape counts as no tools rather than as an error.
        QTest::newRow("no tools array") << QByteArray(R"({"tools":{"name":"a"}})") << "";
        QTest::newRow("not an object") << QByteArray(R"([{"name":"a"}])") << "";
        QTest::newRow("empty string reason kept") << QByteArray(R"({"tools":[{"name":"n","availability_reason":""}]})")
                                                  << "n|n|||vantrelstudio|Other|on|free|";
    }

    void parsing()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, rows);
        // The decoded value is used directly, so each reply in the table has to be valid JSON;
        // only its shape may be wrong.
        QCOMPARE(describe(R::parseToolSettings(*JSONValue::decode(reply))), rows);
    }

    // Only exactly "mcp" is external; a tool without a source is built-in.
    void externalSplit()
    {
        // "MCP" differs by case and "mcp " by a trailing blank, and both end up among the built-in
        // tools.
        const Rules rows = R::parseToolSettings(json(
            R"({"tools":[{"name":"a","source":"mcp"},{"name":"b","source":"MCP"},{"name":"c"},{"name":"d","source":"mcp "}]})"));
        // The text before the first bar is the id of the first external row.
        QCOMPARE(describe(R::external(rows)).section(u'|', 0, 0), u"a"_s);
        QStringList builtIn;
        for (const ToolSettingRow &row : R::builtIn(rows))
            builtIn << row.id;
        QCOMPARE(builtIn, (QStringList{u"b"_s, u"c"_s, u"d"_s}));
    }

    // A group reads as category, ids, enabled/available and switch. "M: a b 1/2 off" has two
    // available rows, one of them on.
    void grouping_data()
    {
        QTest::addColumn<Rules>("rows");
        QTest::addColumn<QStringList>("groups"); // category: ids, count text, switch
        // Beta and Zeta come before alpha because upper case has the lower code points. Inside
        // alpha, rows 1 and 4 keep the order in which they came.
        QTest::newRow("code point order") << Rules{tool(u"1"_s, u"alpha"_s), tool(u"2"_s, u"Zeta"_s),
                                                   tool(u"3"_s, u"Beta"_s), tool(u"4"_s, u"alpha"_s)}
                                          << QStringList{u"Beta: 3 1/1 on"_s, u"Zeta: 2 1/1 on"_s,
                                                         u"alpha: 1 4 2/2 on"_s};
        // The switch shows on only when no available row is off, so a single disabled tool is
        // enough to turn it off.
        QTest::newRow("one off turns the switch off")
            << Rules{tool(u"a"_s, u"M"_s, true), tool(u"b"_s, u"M"_s, false)} << QStringList{u"M: a b 1/2 off"_s};
        // The blocked b is listed among the ids but left out of both counts, giving 1/1, so its
        // being off does not hold the switch down.
        QTest::newRow("blocked rows are not available")
            << Rules{tool(u"a"_s, u"M"_s, true), tool(u"b"_s, u"M"_s, false, true)}
            << QStringList{u"M: a b 1/1 on"_s};
        // Here 0 of 0 are enabled. Comparing the two counts alone would show the switch on, so it
        // also takes at least one available row.
        QTest::newRow("only blocked rows") << Rules{tool(u"a"_s, u"W"_s, true, true), tool(u"b"_s, u"W"_s, false, true)}
                                           << QStringList{u"W: a b 0/0 off"_s};
        // The emoji's first UTF-16 unit is 0xD83D, less than 0xFF5A, so a plain QString comparison
        // would put it first. By code point 0x1F600 is the larger.
        QTest::newRow("beyond the basic plane sorts last")
            << Rules{tool(u"a"_s, QString::fromUcs4(U"\U0001F600")), tool(u"b"_s, QString(QChar(0xFF5A)))}
            << QStringList{QString(QChar(0xFF5A)) + u": b 1/1 on"_s,
                           QString::fromUcs4(U"\U0001F600") + u": a 1/1 on"_s};
    }

    void grouping()
    {
        QFETCH(Rules, rows);
        QFETCH(QStringList, groups);
        QStringList shown;
        for (const R::ToolGroup &group : R::groups(rows)) {
            QStringList ids;
            for (const ToolSettingRow &row : group.rows)
                ids << row.id;
            shown << group.category + u": "_s + ids.join(u' ') + u' '
                         + QString::number(group.availableEnabled) + u'/' + QString::number(group.available)
                         + (group.switchOn() ? u" on"_s : u" off"_s);
        }
        QCOMPARE(shown, groups);
    }

    // The sent column is the map as describe() prints it; buttonsEnabled is the answer expected
    // when nothing but the rows can disable the bulk buttons.
    void bulkMaps_data()
    {
        QTest::addColumn<Rules>("rows");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("buttonsEnabled");
        // The map names a although it is on already: a bulk action sends the wanted state for each
        // free row, not just the differences.
        QTest::newRow("every free row, whatever its state")
            << Rules{tool(u"a"_s, u"M"_s, true), tool(u"b"_s, u"M"_s, false)} << true << "a=1,b=1" << true;
        QTest::newRow("blocked rows left out")
            << Rules{tool(u"a"_s, u"M"_s), tool(u"x"_s, u"M"_s, false, true)} << false << "a=0" << true;
        // With nothing left to send, the map is empty and the buttons are disabled to match.
        QTest::newRow("all blocked") << Rules{tool(u"x"_s, u"M"_s, false, true)} << true << "" << false;
        QTest::newRow("no rows") << Rules{} << true << "" << false;
    }

    void bulkMaps()
    {
        QFETCH(Rules, rows);
        QFETCH(bool, enabled);
        QFETCH(QString, sent);
        QFETCH(bool, buttonsEnabled);
        QCOMPARE(describe(ToolSettingRow::bulkUpdates(rows, enabled)), sent);
        QCOMPARE(R::bulkActionsEnabled(rows, true, false), buttonsEnabled);
        // With the second argument false or the third true, the buttons are off whatever the rows
        // are. Only the combination above leaves the decision to the rows.
        QVERIFY(!R::bulkActionsEnabled(rows, false, false));
        QVERIFY(!R::bulkActionsEnabled(rows, true, true));
    }

    void builtInTexts_data()
    {
        QTest::addColumn<Rules>("rows");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("client");
        QTest::addColumn<QString>("pill");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("orange");
        // The pill counts a and b but not the external c, hence 1/2. The blocked a counts as
        // enabled here, unlike in the group counts, which leave blocked rows out.
        const Rules some{tool(u"a"_s, u"M"_s, true, true), tool(u"b"_s, u"M"_s, false),
                         tool(u"c"_s, u"M"_s, true, false, u"mcp"_s)};
        QTest::newRow("rows (blocked counted)") << some << true << "" << true << "1/2 enabled" << "" << false;
        QTest::newRow("loaded, none") << Rules{} << true << "" << true << "0 tools"
                                      << "The backend returned no built-in tools." << false;
        // Once the registry has been loaded, a later error changes neither pill nor caption; it
        // only highlights the text.
        QTest::newRow("loaded, later failure") << Rules{} << true << "refused" << true << "0 tools"
                                               << "The backend returned no built-in tools." << true;
        // Before a first successful load the error decides both texts, and its message is shown in
        // the caption.
        QTest::newRow("failed") << Rules{} << false << "refused" << true << "Load failed"
                                << "Could not load tool registry: refused" << true;
        QTest::newRow("no client") << Rules{} << false << "" << false << "Unavailable"
                                   << "Start the backend to load built-in tools." << false;
        QTest::newRow("loading") << Rules{} << false << "" << true << "Loading\u2026"
                                 << "Loading the built-in tool registry\u2026" << false;
    }

    void builtInTexts()
    {
        QFETCH(Rules, rows);
        QFETCH(bool, loaded);
        QFETCH(QString, error);
        QFETCH(bool, client);
        QFETCH(QString, pill);
        QFETCH(QString, caption);
        QFETCH(bool, orange);
        // An empty cell stands for no error, which keeps the column a plain string.
        const std::optional<QString> loadError = error.isEmpty() ? std::nullopt : std::optional(error);
        QCOMPARE(R::builtInPill(rows, loaded, loadError, client).text, pill);
        // The caption replaces the list when it is empty, so the case with rows leaves it blank
        // and skips this part.
        if (!caption.isEmpty()) {
            const R::Look look = R::builtInEmptyText(loaded, loadError, client);
            QCOMPARE(look.text, caption);
            QCOMPARE(look.highlighted, orange);
        }
    }

    // The state is compared as an exact title. With the middle dot U+00B7 it selects the failure
    // text, while the same words with a full stop fall through to the general one.
    void externalEmpty_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("text");
        QTest::newRow("none enabled") << "No MCP servers enabled" << 0 << "info.circle"
                                      << "No external MCP connection is enabled.";
        QTest::newRow("failed") << "Live \u00B7 connection failed" << 1 << "arrow.clockwise.circle"
                                << "External MCP tools are unavailable. Built-in tools remain available independently.";
        QTest::newRow("plain dot is another title")
            << "Live . connection failed" << 1 << "arrow.clockwise.circle"
            << "No external MCP tools discovered yet. The running backend will update automatically when the configuration changes.";
    }

    void externalEmpty()
    {
        QFETCH(QString, state);
        QFETCH(int, enabled);
        QFETCH(QString, symbol);
        QFETCH(QString, text);
        const R::ExternalEmpty empty = R::externalEmpty(state, enabled);
        QCOMPARE(empty.symbol, symbol);
        QCOMPARE(empty.text, text);
    }

    // A failed refresh with rows shown changes nothing; one while the registry
    // is empty records the error and notes it once; loaded stays true.
    void refreshFailures()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        APIClient client(responder.baseUrl(), u"tok"_s);
        ToolRegistry registry;
        QStringList notes;
        // Gathers each emitted note, so the size checks below can tell a second note from a first
        // one that was merely left standing.
        connect(&registry, &ToolRegistry::unavailableNoted, this, [&notes](const QString &n) { notes << n; });

        responder.enqueue(HttpResponder::Response::json(500, R"({"error":"registry down"})"));
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client)).finished);
        // The message is taken from the "error" member of the reply's body.
        QCOMPARE(registry.toolSettingsLoadError(), std::optional(u"registry down"_s));
        QVERIFY(!registry.toolSettingsLoaded());
        // The leading blank is part of the emitted text.
        QCOMPARE(notes, QStringList{u" Tool settings are currently unavailable: registry down"_s});

        responder.enqueue(registryReply(twoTools));
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client)).finished);
        QCOMPARE(registry.toolSettings().size(), 2);
        QVERIFY(registry.toolSettingsLoaded());
        QCOMPARE(registry.toolSettingsLoadError(), std::nullopt);

        responder.enqueue(HttpResponder::Response::json(500, R"({"error":"again"})"));
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client)).finished);
        QCOMPARE(registry.toolSettings().size(), 2);
        QCOMPARE(registry.toolSettingsLoadError(), std::nullopt);
        QCOMPARE(notes.size(), 1);

        // Emptied by a reply, then failing: still loaded, the error noted.
        responder.enqueue(registryReply("[]"));
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client)).finished);
        // With no body to take a message from, the error falls back to a text with the status
        // code, as checked below.
        responder.enqueue(HttpResponder::Response::json(503, ""));
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client)).finished);
        QVERIFY(registry.toolSettingsLoaded());
        QCOMPARE(registry.toolSettingsLoadError(), std::optional(u"Backend request failed (HTTP 503)."_s));
        QCOMPARE(notes.size(), 2);

        // A refresh given up before its reply changes nothing.
        responder.enqueue(registryReply(twoTools));
        // The callback tells the refresh whether its result is still wanted. A full reply is
        // queued, so a refresh that ignored the false would fill the registry and fail the next
        // check.
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client, [] { return false; })).finished);
        QVERIFY(registry.toolSettings().isEmpty());
    }

    // An update while another is in flight is dropped, not queued; the reply
    // of the one sent replaces the whole registry.
    void updatesAreSingleFlight()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        APIClient client(responder.baseUrl(), u"tok"_s);
        ToolRegistry registry;
        responder.enqueue(registryReply(twoTools));
        QVERIFY(AsyncTest::settle(registry.refreshToolSettings(client)).finished);

        // Replies are held back from here on, which keeps the first update in flight while the
        // others are tried.
        responder.setHolding(true);
        responder.enqueue(registryReply(R"([{"name":"a","enabled":false}])"));
        // A QCoro task starts running when it is called, so the updating flag is already set on
        // the next line. The task is kept in order to be settled after the reply is let go.
        QCoro::Task<> first = registry.applyToolSettings(client, {{u"a"_s, false}});
        QVERIFY(registry.toolSettingsUpdating());
        // The count includes the refresh above: request one loaded the rows, request two is this
        // update.
        QVERIFY(responder.waitForRequests(2));
        // This finishes although replies are still held, which shows that it does not wait for the
        // first update or for an answer of its own.
        QVERIFY(AsyncTest::settle(registry.applyToolSettings(client, {{u"b"_s, true}})).finished);
        // Nothing without a client or with an empty map either.
        QVERIFY(AsyncTest::settle(registry.applyToolSettings(std::nullopt, {{u"b"_s, true}})).finished);
        // The rows stay the backend's until the reply.
        QCOMPARE(registry.toolSettings().size(), 2);
        QVERIFY(registry.toolSettings().at(0).enabled);
        QVERIFY(responder.release(1));
        QVERIFY(AsyncTest::settle(std::move(first)).finished);
        // Still two, so neither the overlapping update nor the one without a client reached the
        // backend.
        QCOMPARE(responder.requestCount(), 2);
        QCOMPARE(responder.lastRequest().body, QByteArray(R"({"tools":{"a":false}})"));
        // The reply named only a and gave no category, so b is gone and a has moved from "Memory"
        // to the default "Other". Nothing is merged with the earlier rows.
        QCOMPARE(describe(registry.toolSettings()), u"a|a|||vantrelstudio|Other|off|free|-"_s);
        QVERIFY(!registry.toolSettingsUpdating());

        responder.setHolding(false);
        // No update is in flight now and there is a client, so only the empty map can be what
        // stops this call.
        QVERIFY(AsyncTest::settle(registry.applyToolSettings(client, {})).finished);
        QCOMPARE(responder.requestCount(), 2);
    }

    // A failed update names itself in the status and reads the registry again;
    // when that fails too the rows stay as they were.
    void failedUpdate_data()
    {
        QTest::addColumn<bool>("rereadFails");
        QTest::addColumn<QString>("rows");
        // These rows match neither the loaded ones nor the requested change, so they can only come
        // from the second read.
        QTest::newRow("re-read succeeds") << false << "a|a|||vantrelstudio|Memory|off|free|-";
        QTest::newRow("re-read fails")
            << true << "a|a|||vantrelstudio|Memory|on|free|-; b|b|||vantrelstudio|Memory|off|free|-";
    }

    void failedUpdate()
    {
        QFETCH(bool, rereadFails);
        QFETCH(QString, rows);
        SettingsFixture fixture;
        HttpResponder responder;
        QVERIFY(responder.listen());
        APIClient client(responder.baseUrl(), u"tok"_s);
        // Puts the registry under the object that turns its failures into the server state and
        // detail checked at the end. The callback refers to the client, which is declared earlier
        // and so outlives it.
        MCPLiveApply live(fixture.settings(), [&client] { return std::optional(client); });
        ToolRegistry *registry = live.registry();
        responder.enqueue(registryReply(twoTools));
        QVERIFY(AsyncTest::settle(registry->refreshToolSettings(client)).finished);

        // Answers the update; the reply queued after it answers the read that follows the failure.
        responder.enqueue(HttpResponder::Response::json(500, R"({"error":"store locked"})"));
        if (rereadFails)
            responder.enqueue(HttpResponder::Response::json(500, R"({"error":"still locked"})"));
        else
            responder.enqueue(registryReply(R"([{"name":"a","category":"Memory","enabled":false}])"));
        QVERIFY(AsyncTest::settle(registry->applyToolSettings(client, {{u"b"_s, true}})).finished);
        // One refresh, one update and one new read. Index 2 below is therefore that last read, and
        // there is no further retry when it fails.
        QCOMPARE(responder.requestCount(), 3);
        QCOMPARE(responder.requests().at(2).requestLine, QByteArray("GET /tools HTTP/1.1"));
        QCOMPARE(describe(registry->toolSettings()), rows);
        // The flag has to drop on the failure path too, or later updates would be discarded as
        // overlapping.
        QVERIFY(!registry->toolSettingsUpdating());
        QCOMPARE(live.serverState(), u"Tool setting update failed"_s);
        // Rows were shown, so a failed re-read adds no note.
        QCOMPARE(live.serverDetail(), u"store locked"_s);
    }
};

// No widgets are used, so a QCoreApplication is enough; it supplies the event loop that the HTTP
// traffic and the coroutines need.
QTEST_GUILESS_MAIN(TestToolRegistry)
#include "tst_ToolRegistry.moc"
