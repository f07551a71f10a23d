/*
 * Tests how the MCP server list reaches a running backend and how the outcome is worded for the
 * user. The first tables feed JSON replies to the MCPLiveStatus functions without any network. The
 * later tests run MCPLiveApply against a local HTTP responder: an apply that runs to its end reads
 * the tools, posts the server list, then reads the tools again, so the tests count requests in
 * threes. The client comes from a callback, so a test can take the backend away or exchange it
 * while the same object lives on.
 */
#include "SettingsFixture.h"

#include "client/AppError.h"
#include "client/CallOutcome.h"
#include "settings/MCPLiveApply.h"
#include "settings/ToolRegistry.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "client/HttpTransport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Flattens rows to "id|up or down|stage|error|count" so that one string comparison covers them. A
// missing optional becomes "-" and a present but empty one stays empty: "a|up|s||2" has a stage
// "s" and an empty error.
QString describe(const QList<MCPRemoteServerStatus> &rows)
{
    QStringList parts;
    for (const MCPRemoteServerStatus &r : rows)
        parts << r.id + u'|' + (r.reachable ? u"up"_s : u"down"_s) + u'|' + r.errorStage.value_or(u"-"_s) + u'|'
                     + r.error.value_or(u"-"_s) + u'|' + QString::number(r.toolCount);
    return parts.join(u"; "_s);
}

// The argument is pasted in as it is, so it must already be the text of a JSON array.
HttpResponder::Response registryReply(const QByteArray &tools)
{
    return HttpResponder::Response::json(200, "{\"tools\":" + tools + "}");
}

} // namespace

// The live apply of the MCP server list: the status table, the offline
// case, failures, and serialised applies against a scripted backend.
class TestMCPLiveApply : public QObject
{
    Q_OBJECT

private slots:
    void statusTable_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The number of enabled servers, given separately from the reply. It tells the first two
        // rows apart: the same empty list means "none enabled" for 0 and "No servers discovered"
        // for 1.
        QTest::addColumn<int>("enabled");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("none enabled") << QByteArray(R"({"servers":[]})") << 0 << "Live \u00B7 none enabled"
                                      << "No external MCP servers are enabled.";
        QTest::newRow("none discovered") << QByteArray(R"({"servers":[]})") << 1 << "No servers discovered"
                                         << "The running backend received the configuration, but no enabled server returned capabilities.";
        // A member of the wrong type counts as an empty list, even though the object inside it has
        // a name.
        QTest::newRow("servers not an array") << QByteArray(R"({"servers":{"name":"a"}})") << 1
                                              << "No servers discovered"
                                              << "The running backend received the configuration, but no enabled server returned capabilities.";
        QTest::newRow("reply not an object") << QByteArray(R"([1])") << 0 << "Live \u00B7 none enabled"
                                             << "No external MCP servers are enabled.";
        // The 7 comes from model_tool_count in the reply; the server entries here carry no counts
        // of their own.
        QTest::newRow("connected") << QByteArray(R"({"servers":[{"name":"a","reachable":true},{"name":"b","reachable":true}],"model_tool_count":7})")
                                   << 2 << "Live \u00B7 connected"
                                   << "a, b \u2014 7 external tools are live in the chat model.";
        // A number written as a string is not converted and counts as 0.
        QTest::newRow("connected, count not a number")
            << QByteArray(R"({"servers":[{"name":"a","reachable":true}],"model_tool_count":"7"})") << 1
            << "Live \u00B7 connected" << "a \u2014 0 external tools are live in the chat model.";
        QTest::newRow("partial") << QByteArray(R"({"servers":[{"name":"a","reachable":true},{"name":"b","reachable":false}]})")
                                 << 2 << "Live \u00B7 partial"
                                 << "1 connected, 1 failed. MCP changes are still applied live.";
        // Only the first failed server is asked for its error. "a" has none, so the "refused" of
        // "b" does not appear in the detail.
        QTest::newRow("failed, first without error")
            << QByteArray(R"({"servers":[{"name":"a","reachable":false},{"name":"b","reachable":false,"error":"refused"}]})")
            << 2 << "Live \u00B7 connection failed" << "Could not connect to: a, b. No diagnostic was returned.";
        // An empty error is still present, so it is appended as it is and the text ends in a
        // space. A missing "reachable" counts as failed.
        QTest::newRow("failed, empty error used")
            << QByteArray(R"({"servers":[{"name":"a","error":""}]})") << 1 << "Live \u00B7 connection failed"
            << "Could not connect to: a. ";
        // Only a real true counts as connected. The string "true" and the bare "b" make two
        // failures, the nameless entry is the one connection, and the totals come from the reply,
        // not from the enabled count of 1.
        QTest::newRow("string true and bare strings fail")
            << QByteArray(R"({"servers":[{"name":"a","reachable":"true","error":"x"},"b",{"reachable":true}]})") << 1
            << "Live \u00B7 partial" << "1 connected, 2 failed. MCP changes are still applied live.";
        // The server is reachable, but a tool registration error takes precedence over the
        // connection result.
        QTest::newRow("model tool error wins")
            << QByteArray(R"({"servers":[{"name":"a","reachable":true}],"model_tool_error":"schema rejected"})")
            << 1 << "Model tool registration failed" << "schema rejected";
        // Here an empty string counts as no error, unlike the empty error of a single server
        // above.
        QTest::newRow("empty model tool error ignored")
            << QByteArray(R"({"servers":[],"model_tool_error":""})") << 0 << "Live \u00B7 none enabled"
            << "No external MCP servers are enabled.";
    }

    void statusTable()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, enabled);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        // The decoded value is dereferenced at once, so each reply in the table must be valid
        // JSON; the rows vary its shape, not its syntax.
        const MCPLiveStatus::Status status = MCPLiveStatus::status(*JSONValue::decode(reply), enabled);
        QCOMPARE(status.title, title);
        QCOMPARE(status.detail, detail);
    }

    void rows_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("rows");
        // Counts are cut towards zero, 2.9 to 2 and -2.9 to -2. The number 1 is not true, so "b"
        // is down.
        QTest::newRow("members") << QByteArray(R"({"servers":[{"name":"a","reachable":true,"error_stage":"s","error":"","tool_count":2.9},{"name":"b","reachable":1,"tool_count":-2.9}]})")
                                 << "a|up|s||2; b|down|-|-|-2";
        // A count too large for 64 bits stops at the largest signed value, while a string or a
        // missing count gives 0.
        QTest::newRow("counts") << QByteArray(R"({"servers":[{"name":"a","tool_count":1e300},{"name":"b","tool_count":"3"},{"name":"c"}]})")
                                << "a|down|-|-|9223372036854775807; b|down|-|-|0; c|down|-|-|0";
        // The bare "x" and the numeric name give no row, although the status table counts a bare
        // string as a failed server. The two "a" entries both stay, so an id is not unique among
        // rows.
        QTest::newRow("only string names, duplicates kept")
            << QByteArray(R"({"servers":["x",{"name":1},{"name":"a"},{"name":"a"}]})") << "a|down|-|-|0; a|down|-|-|0";
    }

    void rows()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, rows);
        QCOMPARE(describe(MCPLiveStatus::rows(*JSONValue::decode(reply))), rows);
    }

    // The statuses that come from no reply: offline, and a failed request
    // (the client's own refusal of a list that is not JSON included).
    void statusWithoutReply_data()
    {
        // "offline" asks for the text directly; "invalid" takes the error text from a real client
        // call.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("offline, none enabled") << "offline" << 0 << "No MCP servers enabled"
                                               << "Add and enable one or more MCP servers to import external tools into the model.";
        QTest::newRow("offline, one enabled") << "offline" << 1 << "Backend offline"
                                              << "Start the backend to apply MCP settings live.";
        QTest::newRow("invalid list") << "invalid" << 1 << "MCP live update failed"
                                      << "Invalid MCP configuration payload";
    }

    void statusWithoutReply()
    {
        QFETCH(QString, kind);
        QFETCH(int, enabled);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        MCPLiveStatus::Status status;
        if (kind == "offline"_L1) {
            status = MCPLiveStatus::offline(enabled);
        } else {
            HttpResponder responder;
            QVERIFY(responder.listen());
            APIClient client(responder.baseUrl(), u"tok"_s);
            // The text is broken JSON, so the call fails inside the client. The outcome wrapper
            // hands the failure back as a value, which must be checked before it is dereferenced
            // below.
            auto outcome = AsyncTest::settle(outcomeOf(client.configureMCP(u"[{"_s)));
            QVERIFY(outcome.value);
            // The responder is listening, so zero requests shows that the list was refused before
            // anything was sent.
            QCOMPARE(responder.requestCount(), 0);
            status = MCPLiveStatus::failed(outcome.value->errorText());
        }
        QCOMPARE(status.title, title);
        QCOMPARE(status.detail, detail);
    }

    // Offline: the registry is cleared, the texts say why, nothing is sent.
    void offline()
    {
        SettingsFixture fixture;
        fixture.settings()->addMCPServer(u"files"_s, u"files-mcp"_s, u"stdio"_s, QString());
        HttpResponder responder;
        QVERIFY(responder.listen());
        APIClient client(responder.baseUrl(), u"tok"_s);
        std::optional<APIClient> current = client;
        // The callback captures the variable by reference, so resetting it later makes the same
        // object see the backend as gone.
        MCPLiveApply live(fixture.settings(), [&current] { return current; });
        // Replies are used in the order requests arrive: the first tool read, the posted list,
        // then the second tool read.
        responder.enqueue(registryReply(R"([{"name":"a"}])"));
        responder.enqueue(HttpResponder::Response::json(200, R"({"servers":[{"name":"files","reachable":true}]})"));
        responder.enqueue(registryReply(R"([{"name":"a"}])"));
        live.refreshMCP();
        QTRY_COMPARE(live.serverState(), u"Live \u00B7 connected"_s);
        // Waits for the third request too, so that no late one can disturb the count compared at
        // the end.
        QTRY_COMPARE(responder.requestCount(), 3);
        QTRY_VERIFY(live.registry()->toolSettingsLoaded());

        current.reset();
        live.refreshMCP();
        // Compared without waiting: with no client the offline texts are set before refreshMCP
        // returns.
        QCOMPARE(live.serverState(), u"Backend offline"_s);
        QCOMPARE(live.serverDetail(), u"Start the backend to apply MCP settings live."_s);
        QVERIFY(live.remoteServerStatuses().isEmpty());
        QVERIFY(live.registry()->toolSettings().isEmpty());
        QVERIFY(!live.registry()->toolSettingsLoaded());
        QCOMPARE(responder.requestCount(), 3);
    }

    // A failed request empties the diagnostics; the re-read that follows,
    // failing on an empty registry, appends its note to the detail.
    void failedApplyAppendsRegistryNote()
    {
        SettingsFixture fixture;
        HttpResponder responder;
        QVERIFY(responder.listen());
        APIClient client(responder.baseUrl(), u"tok"_s);
        MCPLiveApply live(fixture.settings(), [&client] { return std::optional(client); });
        // Three different messages show which failures reach the user: the posted list's and the
        // second read's do, while "first read" is gone from the final detail.
        responder.enqueue(HttpResponder::Response::json(500, R"({"error":"first read"})"));
        responder.enqueue(HttpResponder::Response::json(500, R"({"error":"config refused"})"));
        responder.enqueue(HttpResponder::Response::json(500, R"({"error":"second read"})"));
        live.refreshMCP();
        QTRY_COMPARE(responder.requestCount(), 3);
        // Needs its own wait, because the note is added only after the third reply has been
        // handled, which is later than its request arriving.
        QTRY_COMPARE(live.serverDetail(),
                     u"config refused Tool settings are currently unavailable: second read"_s);
        QCOMPARE(live.serverState(), u"MCP live update failed"_s);
        QCOMPARE(responder.requests().at(1).requestLine, QByteArray("POST /mcp/config HTTP/1.1"));
        // An empty server list is still posted, as an explicit empty array.
        QCOMPARE(responder.requests().at(1).body, QByteArray(R"({"servers":[]})"));
    }

    // With a request in flight, a later apply sends its list only after that
    // request has ended, and only the later one writes what the page shows.
    void appliesAreSerialised()
    {
        SettingsFixture fixture;
        AppSettings *settings = fixture.settings();
        settings->addMCPServer(u"first"_s, QString(), u"sse"_s, u"http://127.0.0.1:1/a"_s);
        HttpResponder responder;
        QVERIFY(responder.listen());
        // Replies are now held back until release is called with the index of the request, counted
        // from 0 in order of arrival. This lets the test decide which request ends first.
        responder.setHolding(true);
        APIClient client(responder.baseUrl(), u"tok"_s);
        MCPLiveApply live(settings, [&client] { return std::optional(client); });
        // Queued in the expected order of arrival: read and list of the first apply, then read,
        // list and second read of the second. The reads return 1, 3 and 1 tools, so the registry
        // size shows which one was handled last.
        responder.enqueue(registryReply(R"([{"name":"a"}])"));
        responder.enqueue(HttpResponder::Response::json(200, R"({"servers":[{"name":"first","reachable":true}]})"));
        responder.enqueue(registryReply(R"([{"name":"a"},{"name":"b"},{"name":"c"}])"));
        responder.enqueue(HttpResponder::Response::json(200, R"({"servers":[{"name":"second","reachable":false,"error":"refused"}]})"));
        responder.enqueue(registryReply(R"([{"name":"z"}])"));

        live.refreshMCP();
        QVERIFY(responder.waitForRequests(1));
        QVERIFY(responder.release(0));
        QVERIFY(responder.waitForRequests(2)); // the first list, held

        settings->addMCPServer(u"second"_s, QString(), u"sse"_s, u"http://127.0.0.1:1/b"_s);
        // Starts the second apply while the first list is unanswered. Its tool read goes out at
        // once as request 2, counted from 0; only posting its list has to wait.
        live.refreshMCP();
        QVERIFY(responder.waitForRequests(3));
        QVERIFY(responder.release(2));
        // Three tools mean that the second apply has finished its read, so nothing but the held
        // first list can be keeping its own list back.
        QTRY_COMPARE(live.registry()->toolSettings().size(), 3);
        // Its list waits for the first request: given the time a second
        // request would need to arrive, none does.
        QVERIFY(!responder.waitForRequests(4, 500));
        QCOMPARE(responder.requestCount(), 3);

        // Ends the first list. The next request to arrive is the second list and not another tool
        // read, so the overtaken apply stops here.
        QVERIFY(responder.release(1));
        QVERIFY(responder.waitForRequests(4));
        QCOMPARE(responder.requests().at(3).requestLine, QByteArray("POST /mcp/config HTTP/1.1"));
        QVERIFY(responder.requests().at(3).body.contains("\"second\""));
        // The first reply was not shown.
        QCOMPARE(live.serverState(), MCPLiveStatus::initialTitle);
        QVERIFY(live.remoteServerStatuses().isEmpty());

        QVERIFY(responder.release(3));
        QVERIFY(responder.waitForRequests(5));
        QCOMPARE(responder.requests().at(4).requestLine, QByteArray("GET /tools HTTP/1.1"));
        QVERIFY(responder.release(4));
        // Falls from 3 tools to 1, so the last read replaces the registry and does not add to it.
        QTRY_COMPARE(live.registry()->toolSettings().size(), 1);
        QCOMPARE(live.serverState(), u"Live \u00B7 connection failed"_s);
        QCOMPARE(live.serverDetail(), u"Could not connect to: second. refused"_s);
        QCOMPARE(describe(live.remoteServerStatuses()), u"second|down|-|refused|0"_s);
        // Two complete applies would make six requests; the overtaken one skips its second read.
        QCOMPARE(responder.requestCount(), 5);
    }

    // Applies start on their own only while a page is on screen: a burst of
    // changes then ends in one apply, and the last page leaving drops the
    // pending one. A page coming on screen applies only what the backend
    // does not have yet.
    void debounceAndPagesOnScreen()
    {
        SettingsFixture fixture;
        AppSettings *settings = fixture.settings();
        HttpResponder responder;
        QVERIFY(responder.listen());
        // Answers by method instead of from a queue, so the test needs no reply prepared for each
        // request: GET is the tool read and anything else the posted list.
        responder.setHandler([](const HttpResponder::Request &request) {
            if (request.method == "GET")
                return registryReply("[]");
            return HttpResponder::Response::json(200, R"({"servers":[]})");
        });
        APIClient client(responder.baseUrl(), u"tok"_s);
        std::optional<APIClient> current = client;
        MCPLiveApply live(settings, [&current] { return current; });
        // True once the count is exactly the given total, no apply is pending and no request is
        // active. An extra apply would push the count past the total, and the wait would then fail
        // after five seconds.
        const auto settled = [&](int requests) {
            return QTest::qWaitFor([&] { return responder.requestCount() == requests && !live.hasPendingApply()
                                                && APIClient::session()->activeCount() == 0; },
                                   5000);
        };

        // No page: a change is stored, not applied.
        settings->addMCPServer(u"one"_s, u"one-mcp"_s, u"stdio"_s, QString());
        // Changing the settings does not schedule anything by itself; the tests report a change
        // through listChanged.
        QVERIFY(!live.hasPendingApply());
        QVERIFY(fixture.stored(AppSettings::mcpServersDefaultsKey).toString().contains(u"one-mcp"_s));

        // The first page applies the list; a second one adds nothing.
        live.pageAppeared();
        QVERIFY(settled(3));
        live.pageAppeared();
        QCOMPARE(live.shownPages(), 2);
        // Checked at once, without running the event loop: a request started by the second page
        // would already be active.
        QCOMPARE(APIClient::session()->activeCount(), 0);

        // A burst of changes: one apply; one page leaving changes nothing.
        for (int i = 0; i < 5; ++i)
            live.listChanged();
        QVERIFY(live.hasPendingApply());
        live.pageDisappeared();
        QVERIFY(live.hasPendingApply());
        // Three more requests for the whole burst. Five separate applies would have taken the
        // total from 3 to 18.
        QVERIFY(settled(6));
        // The reply lists no servers but one is enabled in the settings, hence this title and not
        // "none enabled".
        QCOMPARE(live.serverState(), u"No servers discovered"_s);

        // The last page leaving drops the pending apply.
        live.listChanged();
        QVERIFY(live.hasPendingApply());
        live.pageDisappeared();
        QCOMPARE(live.shownPages(), 0);
        QVERIFY(!live.hasPendingApply());

        // Shown again with the same list and backend: nothing to send. With
        // a changed list, or another backend run, it applies.
        live.pageAppeared();
        QCOMPARE(APIClient::session()->activeCount(), 0);
        live.pageDisappeared();
        // Added while no page is shown, so it is the next page appearing that has to notice the
        // difference.
        settings->addMCPServer(u"two"_s, u"two-mcp"_s, u"stdio"_s, QString());
        live.pageAppeared();
        QVERIFY(settled(9));
        // The third apply made the requests with index 6, 7 and 8, and the middle one carries the
        // list.
        QVERIFY(responder.requests().at(7).body.contains("two-mcp"));
        live.pageDisappeared();
        // Same address and same list, but another token: that is enough to count as a different
        // backend run, so the list is sent again.
        current = APIClient(responder.baseUrl(), u"another run"_s);
        live.pageAppeared();
        QVERIFY(settled(12));
        live.pageDisappeared();
    }

    // The backend turning running applies the list only while a page is shown.
    void backendRunningAppliesWhileShown()
    {
        SettingsFixture fixture;
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.setHandler([](const HttpResponder::Request &request) {
            if (request.method == "GET")
                return registryReply("[]");
            return HttpResponder::Response::json(200, R"({"servers":[]})");
        });
        APIClient client(responder.baseUrl(), u"tok"_s);
        MCPLiveApply live(fixture.settings(), [&client] { return std::optional(client); });
        // No page is shown, so the change to running must start nothing, neither a request in
        // flight nor one that has arrived.
        live.backendRunningChanged(true);
        QCOMPARE(APIClient::session()->activeCount(), 0);
        QCOMPARE(responder.requestCount(), 0);
        // Back to not running, so that the next true is a change of state again and not a
        // repetition.
        live.backendRunningChanged(false);
        live.pageAppeared();
        QTRY_COMPARE(responder.requestCount(), 3);
        // Lets the last reply finish before the next step, so that the two applies do not overlap
        // and blur the count.
        QTRY_COMPARE(APIClient::session()->activeCount(), 0);
        live.backendRunningChanged(true);
        // Goes from 3 to 6 although neither list nor client changed: a start of the backend
        // applies regardless, whereas a page appearing would skip a list already sent.
        QTRY_COMPARE(responder.requestCount(), 6);
        QTRY_COMPARE(APIClient::session()->activeCount(), 0);
        live.backendRunningChanged(true); // no change of state
        QCOMPARE(APIClient::session()->activeCount(), 0);
        QCOMPARE(responder.requestCount(), 6);
    }
};

// Nothing here creates a widget, so a core application is enough; it still provides the event loop
// that the requests and timed waits depend on.
QTEST_GUILESS_MAIN(TestMCPLiveApply)
#include "tst_MCPLiveApply.moc"
