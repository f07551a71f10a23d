#include "chat/ChatModel.h"

#include <QTest>

// The chat records and their lenient decoding, without a backend.
class TestChatRecords : public QObject
{
    Q_OBJECT

private slots:
    void initialState()
    {
        ChatModel model;
        QVERIFY(model.messages().isEmpty());
        QVERIFY(model.chats().isEmpty());
        QVERIFY(model.logs().isEmpty());
        QVERIFY(!model.activeChatId());
        QVERIFY(!model.loaded());
        QVERIFY(!model.busy());
        QVERIFY(!model.stopping());
        QVERIFY(!model.errorMessage());
        QCOMPARE(model.flowRevision() + model.scriptRevision() + model.memoryRevision() + model.blockRevision(), 0);
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
    }

    void decodeMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected"); // "role:text:tool names" per message

        QTest::newRow("roles") << QByteArray(R"([{"role":"user","text":"a"},{"role":"error","text":"b"},
            {"role":"assistant","text":"c"},{"role":"system","text":"d"},{"role":"Assistant","text":"e"},
            {"role":"User","text":"f"}])")
                               << QStringList{"user:a:", "error:b:", "assistant:c:", "assistant:d:", "assistant:e:",
                                              "assistant:f:"};
        QTest::newRow("required members") << QByteArray(R"([{"role":"user"},{"text":"x"},{"role":1,"text":"y"},
            {"role":"user","text":2},"text",null,{"role":"user","text":""}])")
                                          << QStringList{"user::"};
        QTest::newRow("tools") << QByteArray(R"([{"role":"assistant","text":"t","tools":[{"name":"search"},
            {"arguments":{}},{"name":3},"x",{"name":"save","arguments":[1],"result":{"ok":true}}]}])")
                               << QStringList{"assistant:t:search,save"};
        QTest::newRow("tools not an array") << QByteArray(R"([{"role":"assistant","text":"t","tools":{"name":"x"}}])")
                                            << QStringList{"assistant:t:"};
        QTest::newRow("not an array") << QByteArray(R"({"role":"user","text":"a"})") << QStringList{};
    }

    void decodeMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        const auto value = JSONValue::decode(json);
        QVERIFY(value);
        QStringList got;
        for (const ChatMessage &message : ChatModel::decodeMessages(value)) {
            QStringList tools;
            for (const ToolCall &tool : message.tools)
                tools.append(tool.name);
            got.append(ChatMessage::roleName(message.role) + QLatin1Char(':') + message.text + QLatin1Char(':')
                       + tools.join(QLatin1Char(',')));
            QVERIFY(!message.pending);
        }
        QCOMPARE(got, expected);
    }

    void decodeToolArgumentsAndResults()
    {
        const auto value = JSONValue::decode(R"([{"role":"assistant","text":"t","tools":[
            {"name":"a"},{"name":"b","arguments":"raw","result":null},{"name":"c","arguments":null,"result":0}]}])");
        const auto messages = ChatModel::decodeMessages(value);
        QCOMPARE(messages.size(), 1);
        const auto &tools = messages.first().tools;
        QCOMPARE(tools.size(), 3);
        QVERIFY(tools[0].arguments.isNull()); // missing arguments read as JSON null
        QVERIFY(!tools[0].result);
        QCOMPARE(tools[1].arguments, JSONValue("raw"));
        QVERIFY(!tools[1].result); // a stored null is no result
        QCOMPARE(tools[2].result, std::optional<JSONValue>(JSONValue(0)));
        QVERIFY(tools[0].id != tools[1].id);
        // Fresh ids on every decode.
        QVERIFY(ChatModel::decodeMessages(value).first().id != messages.first().id);
    }

    void contextFiguresComeFromTheLastMessageWithMetrics()
    {
        ChatModel model;
        const auto withMetrics = [](qint64 tokens, qint64 limit) {
            ChatMessage message;
            MessageMetrics metrics;
            metrics.contextTokens = tokens;
            metrics.contextLimitTokens = limit;
            message.metrics = metrics;
            return message;
        };
        model.setMessages({withMetrics(1, 2), withMetrics(30, 40), ChatMessage{}, ChatMessage{}});
        model.updateContextFromMessages();
        QCOMPARE(model.contextTokens(), 30);
        QCOMPARE(model.contextLimitTokens(), 40);
        model.setMessages({ChatMessage{}});
        model.updateContextFromMessages();
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
    }

    void metricsDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("total");

        QTest::newRow("computed rate") << QByteArray(R"({"elapsed_seconds":2.5,"total_tokens":120,"tokens_per_second":40})")
                                       << true << 0.0 << qint64(120);
        QTest::newRow("reported rate at zero time")
            << QByteArray(R"({"elapsed_seconds":0,"total_tokens":120,"tokens_per_second":40})") << true << 40.0
            << qint64(120);
        QTest::newRow("output over generation time")
            << QByteArray(R"({"elapsed_seconds":5,"total_tokens":12.9,"tokens_per_second":1,"output_tokens":90,"generation_seconds":3})")
            << true << 30.0 << qint64(12);
        QTest::newRow("elapsed as text") << QByteArray(R"({"elapsed_seconds":"2","total_tokens":1,"tokens_per_second":1})")
                                         << false << 0.0 << qint64(0);
        QTest::newRow("no rate") << QByteArray(R"({"elapsed_seconds":2,"total_tokens":1})") << false << 0.0 << qint64(0);
        QTest::newRow("total as text") << QByteArray(R"({"elapsed_seconds":2,"total_tokens":"1","tokens_per_second":1})")
                                       << false << 0.0 << qint64(0);
        QTest::newRow("empty object") << QByteArray("{}") << false << 0.0 << qint64(0);
        QTest::newRow("array") << QByteArray(R"([{"elapsed_seconds":2,"total_tokens":1,"tokens_per_second":1}])")
                               << false << 0.0 << qint64(0);
        QTest::newRow("null") << QByteArray("null") << false << 0.0 << qint64(0);
    }

    void metricsDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(double, rate);
        QFETCH(qint64, total);
        const auto metrics = MessageMetrics::fromJSON(JSONValue::decode(json));
        QCOMPARE(metrics.has_value(), present);
        if (!metrics)
            return;
        QCOMPARE(metrics->tokensPerSecond, rate);
        QCOMPARE(metrics->totalTokens, total);
        QCOMPARE(metrics->modelRounds, 1);
        QCOMPARE(MessageMetrics::fromJSON(metrics->json()), metrics);
    }

    // Every field of the record, through the object it encodes to: a member read
    // or written under another name, or a wrong default, shows here.
    void metricsFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("encoded");

        QTest::newRow("defaults") << QByteArray(R"({"elapsed_seconds":2.5,"total_tokens":120,"tokens_per_second":40})")
                                  << QByteArray(R"({"elapsed_seconds":2.5,"input_tokens":0,"output_tokens":0,
                                       "total_tokens":120,"tokens_per_second":0,"generation_seconds":2.5,
                                       "tokens_per_second_estimated":false,"model_rounds":1,"context_tokens":0,
                                       "context_limit_tokens":0})");
        QTest::newRow("every member")
            << QByteArray(R"({"elapsed_seconds":4.5,"input_tokens":300,"output_tokens":90,"total_tokens":390,
                  "tokens_per_second":99,"generation_seconds":3,"tokens_per_second_estimated":true,"model_rounds":2,
                  "context_tokens":1200,"context_limit_tokens":32768,"pending":true})")
            << QByteArray(R"({"elapsed_seconds":4.5,"input_tokens":300,"output_tokens":90,"total_tokens":390,
                  "tokens_per_second":30,"generation_seconds":3,"tokens_per_second_estimated":true,"model_rounds":2,
                  "context_tokens":1200,"context_limit_tokens":32768})");
        QTest::newRow("wrong types fall back")
            << QByteArray(R"({"elapsed_seconds":2,"total_tokens":5,"tokens_per_second":7,"input_tokens":"3",
                  "output_tokens":true,"generation_seconds":"1","tokens_per_second_estimated":1,"model_rounds":null,
                  "context_tokens":[1],"context_limit_tokens":{}})")
            << QByteArray(R"({"elapsed_seconds":2,"input_tokens":0,"output_tokens":0,"total_tokens":5,
                  "tokens_per_second":0,"generation_seconds":2,"tokens_per_second_estimated":false,"model_rounds":1,
                  "context_tokens":0,"context_limit_tokens":0})");
        QTest::newRow("fractions dropped toward zero")
            << QByteArray(R"({"elapsed_seconds":1,"total_tokens":-2.9,"tokens_per_second":3,"input_tokens":7.99,
                  "output_tokens":8.5,"generation_seconds":0,"model_rounds":3.2,"context_tokens":10.5,
                  "context_limit_tokens":-0.5})")
            << QByteArray(R"({"elapsed_seconds":1,"input_tokens":7,"output_tokens":8,"total_tokens":-2,
                  "tokens_per_second":3,"generation_seconds":0,"tokens_per_second_estimated":false,"model_rounds":3,
                  "context_tokens":10,"context_limit_tokens":0})");
        QTest::newRow("negative generation time keeps the reported rate")
            << QByteArray(R"({"elapsed_seconds":1,"total_tokens":4,"tokens_per_second":5,"output_tokens":10,
                  "generation_seconds":-1})")
            << QByteArray(R"({"elapsed_seconds":1,"input_tokens":0,"output_tokens":10,"total_tokens":4,
                  "tokens_per_second":5,"generation_seconds":-1,"tokens_per_second_estimated":false,"model_rounds":1,
                  "context_tokens":0,"context_limit_tokens":0})");
    }

    void metricsFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, encoded);
        const auto metrics = MessageMetrics::fromJSON(JSONValue::decode(json));
        QVERIFY(metrics);
        const auto expected = JSONValue::decode(encoded);
        QVERIFY(expected);
        QCOMPARE(metrics->json().pretty(), expected->pretty());
        QCOMPARE(MessageMetrics::fromJSON(metrics->json()), metrics);
    }
};

QTEST_GUILESS_MAIN(TestChatRecords)
#include "tst_ChatRecords.moc"
