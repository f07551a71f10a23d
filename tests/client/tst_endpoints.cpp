/*
 * Checks APIClient's endpoint calls from both ends: what reaches the HTTP responder (method,
 * target, body) and what the caller gets back (value or error). Rows in the _data slots hold a
 * call as a std::function, so one test body can drive many endpoints through AsyncTest::settle and
 * then inspect the outcome and the recorded request. A fresh responder and client are built for
 * each row, which is why tests can expect exact request counts. Responses must be queued before
 * the call that consumes them. The time limits are static state of APIClient, so they are reset
 * around each row.
 */
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/TransportError.h"

#include <QtTest>

#include <functional>

using Response = HttpResponder::Response;
using Call = std::function<QCoro::Task<JSONValue>(const APIClient &)>;

// QFETCH and addColumn carry values through the meta-type system, so a column of one of these
// types would not compile or register without its declaration.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(JSONValue)
Q_DECLARE_METATYPE(std::optional<JSONValue>)

char *toString(const JSONValue &value)
{
    // QCOMPARE prints mismatches through this overload and frees the result with delete[], which
    // matches qstrdup's allocation. The temporary byte array lives until the copy is made, so the
    // pointer handed over is valid.
    return qstrdup(value.compact().constData());
}

namespace {

// Builds expected values from literals. Malformed text is a mistake in the test itself, so it
// aborts the run instead of failing one row.
JSONValue json(const char *text)
{
    const auto value = JSONValue::decode(QByteArray(text));
    if (!value)
        qFatal("bad JSON in test: %s", text);
    return *value;
}

// Calls that hand back nothing, made comparable with the others: they yield null.
QCoro::Task<JSONValue> nothing(QCoro::Task<> call)
{
    // The task is taken by value, so it lives in this coroutine's frame until it finishes. An
    // exception thrown by it passes through here, which lets error tests use wrapped calls as
    // well.
    co_await call;
    co_return JSONValue();
}

// Deliberately not null: a call that should return the reply but yields null, or the reverse,
// fails the comparison in calls().
const char *kReply = R"({"reply":[1,"two"]})";

} // namespace

// Each test slot is paired with a slot of the same name plus _data, and Qt Test runs it once per
// row with init() before and cleanup() after.
class TestEndpoints : public QObject
{
    Q_OBJECT

private:
    // Declared before the client, so that even implicit destruction ends the client first, in the
    // same order cleanup() uses.
    std::unique_ptr<HttpResponder> m_responder;
    std::optional<APIClient> m_client;

    // Proves that a refused call produced no request. A known request is sent afterwards: if the
    // refused call had sent one too, the count would be 2 rather than 1. Call it last in a test,
    // because a failing QVERIFY in here returns only from this helper, not from its caller.
    void verifyNothingSent()
    {
        m_responder->enqueue(Response::json(200, "{}"));
        const auto barrier = AsyncTest::settle(m_client->send(QStringLiteral("/barrier"), QStringLiteral("GET")));
        QVERIFY(barrier.finished && !barrier.error);
        QCOMPARE(m_responder->requestCount(), 1);
        QCOMPARE(m_responder->lastRequest().target, QByteArray("/barrier"));
    }

private slots:
    void init()
    {
        // Default-constructed limits, so a row does not depend on what an earlier one set.
        APIClient::setLimitsForTesting({});
        m_responder = std::make_unique<HttpResponder>();
        // If listening fails, Qt Test skips the test body, so no call is made to a responder that
        // is not there.
        QVERIFY(m_responder->listen());
        m_client.emplace(m_responder->baseUrl(), QStringLiteral("unit-test-bearer"));
    }

    // Runs after failed rows too, so the short limit set in ownTimeouts() cannot leak into later
    // tests. The client goes first, while the responder it points at still exists.
    void cleanup()
    {
        m_client.reset();
        m_responder.reset();
        APIClient::setLimitsForTesting({});
    }

    // Compares four encoders on the same input. They differ in what they leave alone: the path
    // encoder keeps slashes and sub-delimiters, the segment encoder escapes the slash too, the
    // query encoder keeps only letters, digits and -_.~, and the alphanumeric one escapes even
    // those four marks.
    void encodings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("alphanumeric");
        QTest::newRow("plain") << "chat-1_a.b~C" << "chat-1_a.b~C" << "chat-1_a.b~C" << "chat-1_a.b~C"
                               << "chat%2D1%5Fa%2Eb%7EC";
        QTest::newRow("space and slash") << "a b/c" << "a%20b/c" << "a%20b%2Fc" << "a%20b%2Fc" << "a%20b%2Fc";
        QTest::newRow("semicolon") << "x;y" << "x%3By" << "x%3By" << "x%3By" << "x%3By";
        // Escapes are made per UTF-8 byte, not per character: U+00FC is the two bytes C3 BC and so
        // becomes %C3%BC.
        QTest::newRow("letter outside ASCII") << QString::fromUtf8("\xC3\xBC") << "%C3%BC" << "%C3%BC" << "%C3%BC"
                                              << "%C3%BC";
        // One character held as two UTF-16 units must be encoded as a pair, giving four bytes.
        // Encoding each half alone would give something else.
        QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << "%F0%9F%98%80" << "%F0%9F%98%80"
                                         << "%F0%9F%98%80" << "%F0%9F%98%80";
        QTest::newRow("kept in paths only") << "!$&'()*+,/:=@" << "!$&'()*+,/:=@"
                                            << "%21%24%26%27%28%29%2A%2B%2C%2F%3A%3D%40" << "!$&'()*+,%2F:=@"
                                            << "%21%24%26%27%28%29%2A%2B%2C%2F%3A%3D%40";
        // A space becomes %20 in queries as well, not a plus sign. Tab and newline come out as
        // two-digit %09 and %0A.
        const QString always = "%3F%23%25%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D%20%09%0A";
        QTest::newRow("always encoded") << "?#%[]\"<>\\^`{|} \t\n" << always << always << always << always;
        // The path encoder leaves dot segments as they are, so encoding alone does not keep an id
        // in its place; idsWithDotSegmentsAreRefused() covers the refusal.
        QTest::newRow("dots") << "../." << "../." << "..%2F." << "..%2F." << "%2E%2E%2F%2E";
        QTest::newRow("empty") << "" << "" << "" << "" << "";
        // Half a surrogate pair has no UTF-8 form. Three encoders then hand the whole text back
        // untouched, with even its space unescaped, while the alphanumeric one gives an empty
        // string.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "a b" << QString(QChar(0xD800)) + "a b"
                                        << QString(QChar(0xD800)) + "a b" << QString(QChar(0xD800)) + "a b" << "";
    }

    void encodings()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, segment);
        QFETCH(QString, alphanumeric);
        QCOMPARE(APIClient::encodePathID(text), path);
        QCOMPARE(APIClient::encodeQueryValue(text), query);
        QCOMPARE(APIClient::encodePathSegment(text), segment);
        QCOMPARE(APIClient::encodeAlphanumeric(text), alphanumeric);
    }

    // Each row states a call, then the method and target expected on the wire, the expected body,
    // and whether the call returns the reply or, through nothing(), null.
    void calls_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<std::optional<JSONValue>>("body");
        QTest::addColumn<bool>("returnsReply");
        // Stands for no body at all. It has the column's exact type, which Qt Test requires of
        // streamed values; a bare std::nullopt would not match.
        const std::optional<JSONValue> none;

        QTest::newRow("tokenUsage, no id")
            << Call([](const APIClient &c) { return c.tokenUsage(std::nullopt); }) << QByteArray("GET")
            << QByteArray("/token-usage") << none << true;
        // An empty id is still a given id: the parameter is sent with an empty value, whereas
        // std::nullopt in the row above leaves it out.
        QTest::newRow("tokenUsage, empty id")
            << Call([](const APIClient &c) { return c.tokenUsage(QString()); }) << QByteArray("GET")
            << QByteArray("/token-usage?chat_id=") << none << true;
        QTest::newRow("tokenUsage, space and slash")
            << Call([](const APIClient &c) { return c.tokenUsage(QStringLiteral("a b/c")); }) << QByteArray("GET")
            << QByteArray("/token-usage?chat_id=a%20b%2Fc") << none << true;
        QTest::newRow("tokenUsage, non-ASCII")
            << Call([](const APIClient &c) { return c.tokenUsage(QString::fromUtf8("\xC3\xBC;")); }) << QByteArray("GET")
            << QByteArray("/token-usage?chat_id=%C3%BC%3B") << none << true;
        // The slash survives because ids in paths go through the path encoding, while the same
        // text in tokenUsage's query has it escaped as %2F.
        QTest::newRow("chatSession, space and slash")
            << Call([](const APIClient &c) { return c.chatSession(QStringLiteral("a b/c")); }) << QByteArray("GET")
            << QByteArray("/chats/a%20b/c") << none << true;
        QTest::newRow("chatSession, semicolon and non-ASCII")
            << Call([](const APIClient &c) { return c.chatSession(QString::fromUtf8("x;\xC3\xBC")); }) << QByteArray("GET")
            << QByteArray("/chats/x%3B%C3%BC") << none << true;
        // The percent sign is escaped again, so %2E becomes %252E. Passed through as it is, the id
        // could be read as two dots further on.
        QTest::newRow("chatSession, escaped dots stay escaped")
            << Call([](const APIClient &c) { return c.chatSession(QStringLiteral("%2E%2E")); }) << QByteArray("GET")
            << QByteArray("/chats/%252E%252E") << none << true;
        QTest::newRow("selectChat")
            << Call([](const APIClient &c) { return c.selectChat(QStringLiteral("c 1")); }) << QByteArray("POST")
            << QByteArray("/chats/select") << std::optional(json(R"({"id":"c 1"})")) << true;
        QTest::newRow("deleteChat")
            << Call([](const APIClient &c) { return c.deleteChat(QStringLiteral("c/1")); }) << QByteArray("DELETE")
            << QByteArray("/chats/c/1") << none << true;
        // Unlike deleteChat, this DELETE carries a body, which holds the group.
        QTest::newRow("deleteBlock")
            << Call([](const APIClient &c) { return c.deleteBlock(QStringLiteral("b 1"), QStringLiteral("main")); })
            << QByteArray("DELETE") << QByteArray("/blocks/b%201") << std::optional(json(R"({"group_id":"main"})"))
            << true;
        QTest::newRow("saveChatUIState")
            << Call([](const APIClient &c) {
                   return nothing(c.saveChatUIState(QStringLiteral("c1"), json(R"([{"role":"user","text":"hi"}])")));
               })
            << QByteArray("POST") << QByteArray("/chats/ui-state")
            << std::optional(json(R"({"id":"c1","messages":[{"role":"user","text":"hi"}]})")) << false;
        QTest::newRow("rewindChat")
            << Call([](const APIClient &c) { return c.rewindChat(3); }) << QByteArray("POST")
            << QByteArray("/chats/rewind") << std::optional(json(R"({"message_index":3})")) << true;
        QTest::newRow("playsPrograms, group only")
            << Call([](const APIClient &c) { return c.playsPrograms(QStringLiteral("my group")); }) << QByteArray("GET")
            << QByteArray("/plays/programs?group_id=my%20group") << none << true;
        // Out-of-range values are raised to the lowest allowed ones rather than dropped: limit 0
        // becomes 1 and offset -5 becomes 0.
        QTest::newRow("playsPrograms, clamped")
            << Call([](const APIClient &c) { return c.playsPrograms(QStringLiteral("main"), 0, -5); }) << QByteArray("GET")
            << QByteArray("/plays/programs?group_id=main&limit=1&offset=0") << none << true;
        // An unescaped ampersand would end group_id at "a" and start a new parameter called b.
        QTest::newRow("playsPrograms, both given")
            << Call([](const APIClient &c) { return c.playsPrograms(QStringLiteral("a&b"), 25, 50); }) << QByteArray("GET")
            << QByteArray("/plays/programs?group_id=a%26b&limit=25&offset=50") << none << true;
        QTest::newRow("playsPrograms, offset only")
            << Call([](const APIClient &c) { return c.playsPrograms(QStringLiteral("main"), std::nullopt, 7); })
            << QByteArray("GET") << QByteArray("/plays/programs?group_id=main&offset=7") << none << true;
        QTest::newRow("playsPrograms, limit only")
            << Call([](const APIClient &c) { return c.playsPrograms(QStringLiteral("main"), -3); }) << QByteArray("GET")
            << QByteArray("/plays/programs?group_id=main&limit=1") << none << true;
        QTest::newRow("createPlayProgram")
            << Call([](const APIClient &c) {
                   return c.createPlayProgram(QStringLiteral("Daily"), QStringLiteral("step one\nstep two"),
                                              QStringLiteral("main"));
               })
            << QByteArray("POST") << QByteArray("/plays/programs")
            << std::optional(json("{\"name\":\"Daily\",\"source\":\"step one\\nstep two\",\"group_id\":\"main\"}")) << true;
        QTest::newRow("deletePlayProgram")
            << Call([](const APIClient &c) { return c.deletePlayProgram(QStringLiteral("p;1"), QStringLiteral("work")); })
            << QByteArray("DELETE") << QByteArray("/plays/programs/p%3B1") << std::optional(json(R"({"group_id":"work"})"))
            << true;
        QTest::newRow("configureToolStates")
            << Call([](const APIClient &c) {
                   return c.configureToolStates({{QStringLiteral("web_fetch"), true}, {QStringLiteral("shell"), false}});
               })
            << QByteArray("POST") << QByteArray("/tools/settings")
            << std::optional(json(R"({"tools":{"web_fetch":true,"shell":false}})")) << true;
        // An empty set still sends the tools key with an empty object, not an empty body.
        QTest::newRow("configureToolStates, none")
            << Call([](const APIClient &c) { return c.configureToolStates({}); }) << QByteArray("POST")
            << QByteArray("/tools/settings") << std::optional(json(R"({"tools":{}})")) << true;
        // The text is parsed and nested as JSON, so the surrounding blanks vanish and servers is
        // an array, not a string holding brackets.
        QTest::newRow("configureMCP, empty array")
            << Call([](const APIClient &c) { return c.configureMCP(QStringLiteral(" [] ")); }) << QByteArray("POST")
            << QByteArray("/mcp/config") << std::optional(json(R"({"servers":[]})")) << true;
        QTest::newRow("configureMCP, any JSON type")
            << Call([](const APIClient &c) { return c.configureMCP(QStringLiteral("{\"a\":{\"command\":\"x\"}}")); })
            << QByteArray("POST") << QByteArray("/mcp/config") << std::optional(json(R"({"servers":{"a":{"command":"x"}}})"))
            << true;
        // The quotes belong to the JSON text, so servers becomes the plain string text. Top-level
        // scalars are accepted just like arrays and objects.
        QTest::newRow("configureMCP, a string")
            << Call([](const APIClient &c) { return c.configureMCP(QStringLiteral("\"text\"")); }) << QByteArray("POST")
            << QByteArray("/mcp/config") << std::optional(json(R"({"servers":"text"})")) << true;
        QTest::newRow("setGroup")
            << Call([](const APIClient &c) { return nothing(c.setGroup(QStringLiteral("research"), true)); })
            << QByteArray("POST") << QByteArray("/group")
            << std::optional(json(R"({"group":"research","existing_only":true})")) << false;
        QTest::newRow("setGroup, not existing only")
            << Call([](const APIClient &c) { return nothing(c.setGroup(QStringLiteral("new"), false)); })
            << QByteArray("POST") << QByteArray("/group") << std::optional(json(R"({"group":"new","existing_only":false})"))
            << false;
    }

    // Settles one call against a queued 200 reply, checks the outcome first, and only then looks
    // at the request, since the value may be read only once the call has finished without error.
    void calls()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(std::optional<JSONValue>, body);
        QFETCH(bool, returnsReply);
        m_responder->enqueue(Response::json(200, kReply));
        const auto outcome = AsyncTest::settle(call(*m_client));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, returnsReply ? json(kReply) : JSONValue());

        QCOMPARE(m_responder->requestCount(), 1);
        const auto request = m_responder->lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.target, target);
        // The header must be present exactly when a body is, so calls without one must not
        // announce a content type.
        QCOMPARE(request.hasHeader("Content-Type"), body.has_value());
        // Bodies are compared after decoding, so spacing does not matter. One that fails to decode
        // cannot equal the expected value.
        if (body)
            QCOMPARE(JSONValue::decode(request.body), body);
        else
            QVERIFY(request.body.isEmpty());
    }

    // With the default wait shortened below the backend's delay, only the calls
    // that set their own time-out (15 s, 120 s) still get the answer.
    void ownTimeouts_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("answered");
        QTest::newRow("setGroup") << Call([](const APIClient &c) { return nothing(c.setGroup(QStringLiteral("x"), true)); })
                                  << true;
        QTest::newRow("configureMCP") << Call([](const APIClient &c) { return c.configureMCP(QStringLiteral("[]")); })
                                      << true;
        QTest::newRow("chatSession waits the default")
            << Call([](const APIClient &c) { return c.chatSession(QStringLiteral("c1")); }) << false;
    }

    void ownTimeouts()
    {
        QFETCH(Call, call);
        QFETCH(bool, answered);
        // Only the request limit is short; the other two are far above the delay, so they cannot
        // be what ends a call.
        APIClient::setLimitsForTesting({.requestTimeout = 0.3, .longTimeout = 3700, .resourceTimeout = 3700});
        Response late = Response::json(200, "{}");
        // One second lies between the 0.3 second default and the calls' own 15 and 120 seconds.
        // Keep that order when changing any of these numbers, or the rows stop telling the two
        // cases apart.
        late.delayMs = 1000;
        m_responder->enqueue(late);
        const auto outcome = AsyncTest::settle(call(*m_client));
        QVERIFY(outcome.finished);
        if (answered) {
            QVERIFY(!outcome.error);
        } else {
            // Finishing with some error is not enough: it must be a transport error that reports
            // itself as a time-out.
            const auto error = outcome.errorAs<TransportError>();
            QVERIFY(error);
            QVERIFY(error->isTimeout());
        }
    }

    void rewindIndexIsAnInteger_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("3") << qint64(3) << QByteArray(R"({"message_index":3})");
        QTest::newRow("0") << qint64(0) << QByteArray(R"({"message_index":0})");
        // Negative indexes go out unchanged, unlike the offset of playsPrograms, which is clamped
        // to 0.
        QTest::newRow("negative") << qint64(-2) << QByteArray(R"({"message_index":-2})");
    }

    void rewindIndexIsAnInteger()
    {
        QFETCH(qint64, index);
        QFETCH(QByteArray, body);
        m_responder->enqueue(Response::json(200, R"({"logs":[]})"));
        QVERIFY(AsyncTest::settle(m_client->rewindChat(index)).finished);
        // Compares raw bytes, because a decoded comparison like the one in calls() might not tell
        // 3 from 3.0.
        QCOMPARE(m_responder->lastRequest().body, body);
    }

    void configureMCPRefusesWhatIsNotJSON_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not JSON") << "servers: []";
        QTest::newRow("unfinished") << "[{\"name\":";
        // Each half is valid JSON by itself, so this row fails only if the parser also rejects
        // what follows the first value.
        QTest::newRow("two values") << "[] []";
    }

    // No response is queued before the call, since it should fail before sending; the one queued
    // by verifyNothingSent() is then left for its barrier.
    void configureMCPRefusesWhatIsNotJSON()
    {
        QFETCH(QString, text);
        const auto outcome = AsyncTest::settle(m_client->configureMCP(text));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<AppError>();
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Invalid MCP configuration payload"));
        verifyNothingSent();
    }

    // An id must never steer a call to another endpoint: Qt would resolve the
    // dot segments while sending ("/blocks/../chats/x" would go out as "/chats/x").
    void idsWithDotSegmentsAreRefused_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::newRow("deleteBlock")
            << Call([](const APIClient &c) { return c.deleteBlock(QStringLiteral("../chats/x"), QStringLiteral("main")); })
            << "/blocks/../chats/x";
        QTest::newRow("chatSession") << Call([](const APIClient &c) { return c.chatSession(QStringLiteral("..")); })
                                     << "/chats/..";
        // A single dot counts as well: resolved, this would become /chats/x and delete a different
        // id than the one given.
        QTest::newRow("deleteChat") << Call([](const APIClient &c) { return c.deleteChat(QStringLiteral("./x")); })
                                    << "/chats/./x";
        // Dot segments deep inside an id matter too: the two steps up would remove a and programs,
        // leaving /plays/tools.
        QTest::newRow("deletePlayProgram")
            << Call([](const APIClient &c) { return c.deletePlayProgram(QStringLiteral("a/../../tools"), QStringLiteral("g")); })
            << "/plays/programs/a/../../tools";
    }

    void idsWithDotSegmentsAreRefused()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        const auto outcome = AsyncTest::settle(call(*m_client));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<AppError>();
        QVERIFY(error);
        // The message quotes the path as built, with its dot segments unresolved.
        QCOMPARE(error->message(), QStringLiteral("Invalid backend endpoint: ") + path);
        verifyNothingSent();
    }

    // Includes calls that return nothing: a caller of those has no value to inspect, so an error
    // is the only way to learn that the backend refused.
    void callsFailOnAFailureStatus_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("setGroup") << Call([](const APIClient &c) { return nothing(c.setGroup(QStringLiteral("x"), true)); });
        QTest::newRow("saveChatUIState")
            << Call([](const APIClient &c) { return nothing(c.saveChatUIState(QStringLiteral("c1"), JSONValue())); });
        QTest::newRow("deleteBlock")
            << Call([](const APIClient &c) { return c.deleteBlock(QStringLiteral("b1"), QStringLiteral("main")); });
        QTest::newRow("configureMCP") << Call([](const APIClient &c) { return c.configureMCP(QStringLiteral("[]")); });
    }

    void callsFailOnAFailureStatus()
    {
        QFETCH(Call, call);
        // The escaped quotes check that the error field is decoded as JSON: the message must
        // contain plain quotes, not backslashes.
        m_responder->enqueue(Response::json(404, "{\"error\":\"Stack \\\"x\\\" does not exist\"}"));
        const auto outcome = AsyncTest::settle(call(*m_client));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<AppError>();
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Stack \"x\" does not exist"));
    }
};

// Provides a QCoreApplication, whose event loop the network calls need, without requiring a
// display. The moc include after it is needed because the Q_OBJECT class is defined in a source
// file rather than a header.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
