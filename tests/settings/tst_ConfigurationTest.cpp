/*
 * Sends the configuration test to a local HttpResponder and checks both directions: the exact
 * request that goes out and the one line of text that each kind of reply becomes. A test queues
 * its replies first and then calls runAgainst(), which blocks until the result is there. The
 * environment carries a recognisable key, so the reply tests can also prove that the key does not
 * turn up in a message.
 */
#include "settings/ConfigurationTest.h"

#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A key no request check or message may print.
const QString marker = u"sk-marker-5e0b77"_s;

// The values are chosen to be awkward: a line break, quotes and a slash have to survive JSON
// escaping, and an empty prompt must still be sent as a member instead of being left out.
QMap<QString, QString> environment()
{
    return {
        {u"RAG_LLM_API_KEY"_s, marker},
        {u"RAG_LLM_TIMEOUT"_s, u"180.0"_s},
        {u"RAG_SYSTEM_PROMPT"_s, u"Line one\n\"quoted\" / slash"_s},
        {u"RAG_TOOL_USAGE_PROMPT"_s, QString()},
    };
}

QString runAgainst(HttpResponder &responder, const QString &stage = u"chat"_s)
{
    APIClient client(responder.baseUrl(), u"tok"_s);
    // The client is a local object, so the call has to be settled before this function returns.
    auto outcome = AsyncTest::settle(ConfigurationTest::run(client, stage, environment()));
    // A call that gives no value in time becomes a text that no reply produces, so the comparison
    // fails with a readable reason.
    return outcome.value.value_or(u"<did not finish>"_s);
}

} // namespace

// The configuration test's request and how its replies read.
class TestConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    // One compact POST to "/model-settings/test": the stage and every
    // variable as a string member, and nothing else (no "group_id").
    void request()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(HttpResponder::Response::json(200, R"({"message":"Flow model answered."})"));
        QCOMPARE(runAgainst(responder, u"flow"_s), u"Flow model answered."_s);

        QCOMPARE(responder.requestCount(), 1);
        const HttpResponder::Request sent = responder.lastRequest();
        QCOMPARE(sent.requestLine, QByteArray("POST /model-settings/test HTTP/1.1"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        // Compact, and equal to the body built from the same inputs.
        QVERIFY(!sent.body.contains('\n'));
        QVERIFY(sent.body == ConfigurationTest::body(u"flow"_s, environment()).compact());
        const std::optional<JSONValue> decoded = JSONValue::decode(sent.body);
        QVERIFY(decoded);
        const JSONValue::Object object = decoded->object().value_or(JSONValue::Object());
        // The whole key list is compared, so an extra member fails just as a missing one does.
        QCOMPARE(object.keys(), (QStringList{u"environment"_s, u"stage"_s}));
        QCOMPARE(object.value(u"stage"_s), JSONValue(u"flow"_s));
        const JSONValue::Object variables = object.value(u"environment"_s).object().value_or(JSONValue::Object());
        const QMap<QString, QString> expected = environment();
        QCOMPARE(variables.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(variables.value(it.key()) == JSONValue(it.value()), qPrintable(it.key()));
    }

    // With status 200 a string "message" is shown as it is, even when empty; any other body gives
    // the fixed sentence. With an error status the "error" member comes first, then the trimmed
    // body text, and for an empty body a sentence with the status number.
    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QString none = u"No test result was returned."_s;
        QTest::newRow("message") << 200 << QByteArray(R"({"message":"Chat model answered."})")
                                 << "Chat model answered.";
        QTest::newRow("empty message") << 200 << QByteArray(R"({"message":""})") << "";
        QTest::newRow("number message") << 200 << QByteArray(R"({"message":3})") << none;
        QTest::newRow("null message") << 200 << QByteArray(R"({"message":null})") << none;
        QTest::newRow("no message") << 200 << QByteArray("{}") << none;
        QTest::newRow("array") << 200 << QByteArray(R"(["message"])") << none;
        QTest::newRow("not JSON") << 200 << QByteArray("ok") << none;
        QTest::newRow("error member") << 500 << QByteArray(R"({"error":"Model endpoint unreachable"})")
                                      << "Model endpoint unreachable";
        QTest::newRow("plain error") << 502 << QByteArray("  Bad gateway \n") << "Bad gateway";
        QTest::newRow("empty error") << 503 << QByteArray() << "Backend request failed (HTTP 503).";
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(HttpResponder::Response::json(status, body));
        const QString message = runAgainst(responder);
        // Checked before the comparison, so a message that contains the key fails here, without
        // QCOMPARE printing the text.
        QVERIFY(!message.contains(marker));
        QCOMPARE(message, shown);
    }

    // A connection that ends without an answer reads as the transport's description.
    void noAnswer()
    {
        HttpResponder responder;
        QVERIFY(responder.listen());
        responder.enqueue(HttpResponder::Response::closeWithoutResponse());
        // A second close is queued, so a repeated connection attempt would end without an answer
        // too.
        responder.enqueue(HttpResponder::Response::closeWithoutResponse());
        const QString message = runAgainst(responder);
        QVERIFY(!message.contains(marker));
        QVERIFY(!message.isEmpty());
        // The placeholder from runAgainst() is not empty either, so without this line a call that
        // never finished would pass.
        QVERIFY(message != u"<did not finish>"_s);
    }
};

// No widgets are involved; a core application is enough for the event loop that the network code
// needs.
QTEST_GUILESS_MAIN(TestConfigurationTest)
#include "tst_ConfigurationTest.moc"
