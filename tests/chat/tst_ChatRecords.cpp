/*
 * Feeds hand-written JSON to the chat records' decoders and compares what comes out, mostly as
 * short strings or as JSON encoded again. Most tests are tables: a slot ending in _data() adds the
 * rows, and Qt Test runs the slot of the same name once for each. The rule behind most rows is
 * leniency: an entry without its required members is dropped, an optional member of the wrong type
 * takes its default, and the rest of the list survives. Messages, their metrics and run logs are
 * covered first, then the helpers that make summaries, date labels and titles. Encoding is checked
 * against decoding, because saved chats are read back through the same functions.
 */
#include "chat/ChatModel.h"

#include "chat/ChatDescriptions.h"

#include <QTest>

#include <limits>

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
        // One sum for four counters: a single one that starts above zero makes the comparison
        // fail.
        QCOMPARE(model.flowRevision() + model.scriptRevision() + model.memoryRevision() + model.blockRevision(), 0);
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
    }

    void decodeMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected"); // "role:text:tool names" per message

        // Role names are matched exactly, case included. "system", "Assistant" and "User" are not
        // known names, so those messages are kept and read as assistant.
        QTest::newRow("roles") << QByteArray(R"([{"role":"user","text":"a"},{"role":"error","text":"b"},
            {"role":"assistant","text":"c"},{"role":"system","text":"d"},{"role":"Assistant","text":"e"},
            {"role":"User","text":"f"}])")
                               << QStringList{"user:a:", "error:b:", "assistant:c:", "assistant:d:", "assistant:e:",
                                              "assistant:f:"};
        // Both role and text must be strings. Of the seven entries only the last passes, which
        // also shows that an empty text is allowed.
        QTest::newRow("required members") << QByteArray(R"([{"role":"user"},{"text":"x"},{"role":1,"text":"y"},
            {"role":"user","text":2},"text",null,{"role":"user","text":""}])")
                                          << QStringList{"user::"};
        // A tool call needs a string as its name; the three entries without one are dropped, while
        // the message and the order of the others stay.
        QTest::newRow("tools") << QByteArray(R"([{"role":"assistant","text":"t","tools":[{"name":"search"},
            {"arguments":{}},{"name":3},"x",{"name":"save","arguments":[1],"result":{"ok":true}}]}])")
                               << QStringList{"assistant:t:search,save"};
        // Tools of the wrong type cost the message its tools, not its place in the list.
        QTest::newRow("tools not an array") << QByteArray(R"([{"role":"assistant","text":"t","tools":{"name":"x"}}])")
                                            << QStringList{"assistant:t:"};
        // A single message object is not taken as a list of one.
        QTest::newRow("not an array") << QByteArray(R"({"role":"user","text":"a"})") << QStringList{};
    }

    void decodeMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, expected);
        const auto value = JSONValue::decode(json);
        // Stops on a typing error in the row's JSON, which could otherwise pass for an empty list.
        QVERIFY(value);
        QStringList got;
        for (const ChatMessage &message : ChatModel::decodeMessages(value)) {
            QStringList tools;
            for (const ToolCall &tool : message.tools)
                tools.append(tool.name);
            got.append(ChatMessage::roleName(message.role) + QLatin1Char(':') + message.text + QLatin1Char(':')
                       + tools.join(QLatin1Char(',')));
            // A decoded message is finished: nothing is still filling it.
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
        // A reference into `messages`, which has to stay alive and unchanged for the checks below.
        const auto &tools = messages.first().tools;
        QCOMPARE(tools.size(), 3);
        QVERIFY(tools[0].arguments.isNull()); // missing arguments read as JSON null
        // No "result" member leaves the optional empty, which is how a call without an outcome is
        // told from one that has it.
        QVERIFY(!tools[0].result);
        QCOMPARE(tools[1].arguments, JSONValue("raw"));
        QVERIFY(!tools[1].result); // a stored null is no result
        // Zero is a real result; a test for truth instead of presence would lose it.
        QCOMPARE(tools[2].result, std::optional<JSONValue>(JSONValue(0)));
        // Ids are not in the JSON; decoding makes them, and two calls of one message must not
        // share one.
        QVERIFY(tools[0].id != tools[1].id);
        // Fresh ids on every decode.
        QVERIFY(ChatModel::decodeMessages(value).first().id != messages.first().id);
    }

    void contextFiguresComeFromTheLastMessageWithMetrics()
    {
        ChatModel model;
        // Builds a message that has only the two context figures set; the other metrics keep their
        // defaults.
        const auto withMetrics = [](qint64 tokens, qint64 limit) {
            ChatMessage message;
            MessageMetrics metrics;
            metrics.contextTokens = tokens;
            metrics.contextLimitTokens = limit;
            message.metrics = metrics;
            return message;
        };
        // The two newest messages have no metrics, so the search has to go back past them to 30
        // and 40, and stop there instead of reaching 1 and 2.
        model.setMessages({withMetrics(1, 2), withMetrics(30, 40), ChatMessage{}, ChatMessage{}});
        model.updateContextFromMessages();
        QCOMPARE(model.contextTokens(), 30);
        QCOMPARE(model.contextLimitTokens(), 40);
        // Without metrics in the list the figures return to zero; keeping 30 and 40 would show
        // another conversation's context.
        model.setMessages({ChatMessage{}});
        model.updateContextFromMessages();
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
    }

    // Rows with `present` false must give no record at all; their rate and total are placeholders
    // that the test does not read.
    void metricsDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("total");

        // Without "output_tokens" there is nothing to compute: the reported rate stands.
        QTest::newRow("no output tokens") << QByteArray(R"({"elapsed_seconds":2.5,"total_tokens":120,"tokens_per_second":40})")
                                          << true << 40.0 << qint64(120);
        // A zero that is present counts, unlike a missing member: with no generation time given
        // the elapsed 2.5 seconds are used, and 0 / 2.5 = 0 replaces the reported 40.
        QTest::newRow("zero output tokens")
            << QByteArray(R"({"elapsed_seconds":2.5,"total_tokens":120,"tokens_per_second":40,"output_tokens":0})")
            << true << 0.0 << qint64(120);
        // An elapsed time of zero is a valid number, so the record is kept, and without output
        // tokens nothing is divided by it.
        QTest::newRow("reported rate at zero time")
            << QByteArray(R"({"elapsed_seconds":0,"total_tokens":120,"tokens_per_second":40})") << true << 40.0
            << qint64(120);
        // 90 output tokens over 3 generation seconds give 30, which replaces the reported 1.
        // Dividing by the 5 elapsed seconds would give 18. The total of 12.9 loses its fraction.
        QTest::newRow("output over generation time")
            << QByteArray(R"({"elapsed_seconds":5,"total_tokens":12.9,"tokens_per_second":1,"output_tokens":90,"generation_seconds":3})")
            << true << 30.0 << qint64(12);
        // The quotient would be infinite: no JSON could hold it when the message is saved.
        QTest::newRow("tiny generation time")
            << QByteArray(R"({"elapsed_seconds":1,"total_tokens":3,"tokens_per_second":9,"output_tokens":2,"generation_seconds":5e-324})")
            << true << 9.0 << qint64(3);
        // 1e300 does not fit in 64 bits, and in C++ converting such a double to an integer is
        // undefined, so the value has to be limited before the conversion.
        QTest::newRow("huge total clamped")
            << QByteArray(R"({"elapsed_seconds":1,"total_tokens":1e300,"tokens_per_second":1})") << true << 1.0
            << std::numeric_limits<qint64>::max();
        // Elapsed time, total and rate are required, and each must be a JSON number. In this row
        // and the next two, one of them is text or missing, and the whole record is refused.
        QTest::newRow("elapsed as text") << QByteArray(R"({"elapsed_seconds":"2","total_tokens":1,"tokens_per_second":1})")
                                         << false << 0.0 << qint64(0);
        QTest::newRow("no rate") << QByteArray(R"({"elapsed_seconds":2,"total_tokens":1})") << false << 0.0 << qint64(0);
        QTest::newRow("total as text") << QByteArray(R"({"elapsed_seconds":2,"total_tokens":"1","tokens_per_second":1})")
                                       << false << 0.0 << qint64(0);
        QTest::newRow("empty object") << QByteArray("{}") << false << 0.0 << qint64(0);
        // The array holds a valid record, but it is not unwrapped.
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
        // An absent record ends the test here, since the lines below read through the optional.
        if (!metrics)
            return;
        QCOMPARE(metrics->tokensPerSecond, rate);
        QCOMPARE(metrics->totalTokens, total);
        // No row gives "model_rounds", so this is the default.
        QCOMPARE(metrics->modelRounds, 1);
        // Decoding computes the rate anew from the encoded output tokens and generation time, so
        // the second pass must arrive at the same record, for the clamped total as well.
        QCOMPARE(MessageMetrics::fromJSON(metrics->json()), metrics);
        // Saved messages carry metrics: the encoded form is always writable.
        QVERIFY(!metrics->json().compact().isEmpty());
    }

    // The encoded form's JSON types: numbers where the backend reads numbers,
    // integers written without a fraction, the flag as a JSON boolean.
    void metricsEncodedTypes()
    {
        // 30 output tokens over 4 seconds are 7.5, the same as the reported rate, so the text
        // expected below holds whichever of the two is used.
        const auto metrics = MessageMetrics::fromJSON(JSONValue::decode(
            R"({"elapsed_seconds":2,"total_tokens":120,"tokens_per_second":7.5,"output_tokens":30,"generation_seconds":4,"context_tokens":900})"));
        QVERIFY(metrics);
        const QByteArray compact = metrics->json().compact();
        // Compared byte for byte: compact() writes the members in alphabetical order, and whole
        // numbers such as 900 without ".0".
        QCOMPARE(compact, QByteArray(R"({"context_limit_tokens":0,"context_tokens":900,"elapsed_seconds":2,)"
                                     R"("generation_seconds":4,"input_tokens":0,"model_rounds":1,"output_tokens":30,)"
                                     R"("tokens_per_second":7.5,"tokens_per_second_estimated":false,"total_tokens":120})"));
        QCOMPARE(metrics->json()[QStringLiteral("context_tokens")]->type(), JSONValue::Type::Number);
    }

    // Every field of the record, through the object it encodes to: a member read
    // or written under another name, or a wrong default, shows here.
    void metricsFields_data()
    {
        // Each row pairs a backend record with the object it must encode to. Member order and
        // white space in the second are free, because the test prints both sides the same way.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("encoded");

        // "output_tokens" stays out when the backend left it out, so the
        // reloaded message keeps the reported rate.
        QTest::newRow("defaults") << QByteArray(R"({"elapsed_seconds":2.5,"total_tokens":120,"tokens_per_second":40})")
                                  << QByteArray(R"({"elapsed_seconds":2.5,"input_tokens":0,
                                       "total_tokens":120,"tokens_per_second":40,"generation_seconds":2.5,
                                       "tokens_per_second_estimated":false,"model_rounds":1,"context_tokens":0,
                                       "context_limit_tokens":0})");
        // The given values differ from the defaults, so a member that is not read shows up. The
        // rate becomes 90 / 3 = 30 instead of 99, and "pending", which is no metric, is not
        // carried over.
        QTest::newRow("every member")
            << QByteArray(R"({"elapsed_seconds":4.5,"input_tokens":300,"output_tokens":90,"total_tokens":390,
                  "tokens_per_second":99,"generation_seconds":3,"tokens_per_second_estimated":true,"model_rounds":2,
                  "context_tokens":1200,"context_limit_tokens":32768,"pending":true})")
            << QByteArray(R"({"elapsed_seconds":4.5,"input_tokens":300,"output_tokens":90,"total_tokens":390,
                  "tokens_per_second":30,"generation_seconds":3,"tokens_per_second_estimated":true,"model_rounds":2,
                  "context_tokens":1200,"context_limit_tokens":32768})");
        // A wrong type counts as a missing member. `true` for the output tokens therefore leaves
        // them out of the encoded form, the generation time falls back to the elapsed 2 seconds,
        // and 1 is not accepted for the flag.
        QTest::newRow("wrong types fall back")
            << QByteArray(R"({"elapsed_seconds":2,"total_tokens":5,"tokens_per_second":7,"input_tokens":"3",
                  "output_tokens":true,"generation_seconds":"1","tokens_per_second_estimated":1,"model_rounds":null,
                  "context_tokens":[1],"context_limit_tokens":{}})")
            << QByteArray(R"({"elapsed_seconds":2,"input_tokens":0,"total_tokens":5,
                  "tokens_per_second":7,"generation_seconds":2,"tokens_per_second_estimated":false,"model_rounds":1,
                  "context_tokens":0,"context_limit_tokens":0})");
        // Truncation, not rounding down: -2.9 becomes -2 and -0.5 becomes 0. The 8 output tokens
        // cannot be divided by a generation time of 0, so the reported rate of 3 stays.
        QTest::newRow("fractions dropped toward zero")
            << QByteArray(R"({"elapsed_seconds":1,"total_tokens":-2.9,"tokens_per_second":3,"input_tokens":7.99,
                  "output_tokens":8.5,"generation_seconds":0,"model_rounds":3.2,"context_tokens":10.5,
                  "context_limit_tokens":-0.5})")
            << QByteArray(R"({"elapsed_seconds":1,"input_tokens":7,"output_tokens":8,"total_tokens":-2,
                  "tokens_per_second":3,"generation_seconds":0,"tokens_per_second_estimated":false,"model_rounds":3,
                  "context_tokens":10,"context_limit_tokens":0})");
        // 10 / -1 would be a rate of -10, so the reported 5 stays. The time itself is written back
        // as it came.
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
        // All rows hold the three required members, so a record must come out; the lines below
        // read it without another check.
        QVERIFY(metrics);
        const auto expected = JSONValue::decode(encoded);
        QVERIFY(expected);
        // Comparing the printed objects also reveals a member that should have been left out, such
        // as output tokens written as zero when none were given.
        QCOMPARE(metrics->json().pretty(), expected->pretty());
        QCOMPARE(MessageMetrics::fromJSON(metrics->json()), metrics);
    }

    // ---- run logs ----

    // One field of a decoded log as a short text, so that a table row states
    // exactly what the decode gave. "none": the log was dropped.
    static QString describeLog(const std::optional<ChatLog> &log, const QString &field)
    {
        using namespace ChatDescriptions;
        // Has to come first, because the branches below read through the optional.
        if (!log)
            return QStringLiteral("none");
        QStringList items;
        // The order is id, request id, start, completion, prompt, status, final answer and the
        // metrics' total tokens. An absent optional shows as "-", an empty string as nothing: the
        // minimal log reads "L|-|S|-|P|completed||-".
        if (field == QLatin1String("log")) {
            items << log->id << optionalText(log->requestId) << log->startedAt << optionalText(log->completedAt)
                  << log->prompt << log->status << log->finalAnswer
                  << (log->metrics ? QString::number(log->metrics->totalTokens) : QStringLiteral("-"));
            return items.join(QLatin1Char('|'));
        }
        if (field == QLatin1String("requests"))
            return joined(log->modelRequests, request);
        if (field == QLatin1String("notes"))
            return joined(log->modelNotes, note);
        if (field == QLatin1String("tools"))
            return ChatDescriptions::tools(log->tools);
        // Each trim reads round<before round:status:trimmer model:threshold:message, so
        // "2<3:trimmed:m:0.75:cut" states all six.
        if (field == QLatin1String("trims")) {
            return joined(log->toolTrims, [](const ChatLogToolTrim &t) {
                return QString::number(t.round) + QLatin1Char('<') + optionalInt(t.beforeRound) + QLatin1Char(':')
                       + t.status + QLatin1Char(':') + t.trimmerModel + QLatin1Char(':')
                       + (t.threshold ? QString::number(*t.threshold) : QStringLiteral("-")) + QLatin1Char(':')
                       + optionalText(t.message);
            });
        }
        // Parts of all trims in one list, each as number/count:tool:status:called or not:source
        // characters:error. A trim without parts adds an empty item, so a log with one such trim
        // gives an empty text.
        if (field == QLatin1String("parts")) {
            for (const ChatLogToolTrim &t : log->toolTrims) {
                items << joined(t.parts, [](const ChatLogToolTrimPart &p) {
                    return QString::number(p.partNumber) + QLatin1Char('/') + QString::number(p.partCount)
                           + QLatin1Char(':') + p.toolName + QLatin1Char(':') + p.status + QLatin1Char(':')
                           + (p.modelCalled ? QStringLiteral("called") : QStringLiteral("not called"))
                           + QLatin1Char(':') + optionalInt(p.sourceChars) + QLatin1Char(':') + optionalText(p.error);
                });
            }
            return items.join(QStringLiteral(", "));
        }
        // Tells a missing member, "absent", from a stored JSON null, which prints as "null".
        if (field == QLatin1String("episodic"))
            return log->episodicContext ? compactText(*log->episodicContext) : QStringLiteral("absent");
        if (field == QLatin1String("flow")) {
            // The log can be valid while this member was refused, hence a text different from
            // "none".
            if (!log->flowModel)
                return QStringLiteral("no flow model");
            const ChatLogFlowModel &f = *log->flowModel;
            items << f.model << (f.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")) << f.status
                  << optionalText(f.action) << optionalText(f.reason) << optionalText(f.flowId)
                  << optionalText(f.flowName) << optionalText(f.error);
            return items.join(QStringLiteral("; "));
        }
        // A misspelt field name in a row ends here and fails, as no row expects this text.
        return QStringLiteral("unknown field");
    }

    void runLogDecoding_data()
    {
        QTest::addColumn<QByteArray>("members"); // added to a minimal valid log
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        // Nothing is added, so the row shows what a log with just id, start and prompt decodes to.
        QTest::newRow("status default") << QByteArray() << "log" << "L|-|S|-|P|completed||-";
        QTest::newRow("every plain member")
            << QByteArray(R"("request_id":"R","completed_at":"C","status":"stopped","final_answer":"done",
                  "metrics":{"elapsed_seconds":1,"total_tokens":9,"tokens_per_second":2})")
            << "log" << "L|R|S|C|P|stopped|done|9";
        // The same outcome as for the minimal log: no optional member of the wrong type, not even
        // a whole list, makes the log invalid.
        QTest::newRow("wrong types take defaults")
            << QByteArray(R"("request_id":1,"completed_at":null,"status":true,"final_answer":[],"metrics":{},
                  "model_notes":{},"tool_calls":"x")")
            << "log" << "L|-|S|-|P|completed||-";
        // Id, start and prompt must be strings. In this row and the next two, one of them is
        // replaced by a number or null, and the log is dropped.
        QTest::newRow("id a number") << QByteArray(R"("id":7)") << "log" << "none";
        QTest::newRow("started_at missing") << QByteArray(R"("started_at":null)") << "log" << "none";
        QTest::newRow("prompt a number") << QByteArray(R"("prompt":1)") << "log" << "none";

        // A request needs a number as round and a string as system prompt, so only the first two
        // entries stay, the second with 2.7 cut to 2. Its tool usage is an array and yields no
        // figures, but the request is kept. In the first, 30000.9 becomes 30000 and the text "40"
        // counts as missing.
        QTest::newRow("model requests")
            << QByteArray(R"("model_requests":[{"round":1,"system_prompt":"A","tool_usage":{"tool_calls_used":1,
                  "tool_calls_remaining":7,"max_tool_calls":8,"tool_rounds_used":0,"tool_rounds_remaining":8,
                  "max_tool_rounds":8,"context_remaining":30000.9,"tool_definition_tokens":"40"}},
                  {"round":2.7,"system_prompt":"B","tool_usage":[1]},{"round":"2","system_prompt":"C"},
                  {"round":3},{"system_prompt":"E"},"x"])")
            << "requests" << "1:A:1,7,8,0,8,8,30000,-, 2:B:-,-,-,-,-,-,-,-";
        // A note needs a round and a text, though the text may be empty. Tool names that are not
        // strings are skipped one by one, a value that is no array gives none, and a missing kind
        // reads as model_output.
        QTest::newRow("model notes")
            << QByteArray(R"("model_notes":[{"round":1,"text":"","tool_names":["a",2,"b",null]},
                  {"round":2,"text":"t","kind":"plan","tool_names":"a"},{"round":3},{"text":"x"}])")
            << "notes" << "1::a+b:model_output, 2:t::plan";
        // Missing and null arguments both print as null, and a null result prints as "?", the same
        // as no result. Entries without a string as name are dropped.
        QTest::newRow("tool calls")
            << QByteArray(R"("tool_calls":[{"name":"a"},{"name":"b","arguments":{"k":1},"result":null},
                  {"name":"c","arguments":null,"result":{"error":"no"}},{"arguments":{}},{"name":1}])")
            << "tools" << R"(a(null)=?, b({"k":1})=?, c(null)={"error":"no"})";
        // Unlike a tool's result, a null here is kept as a value, so it can be told from a missing
        // member.
        QTest::newRow("episodic context null kept") << QByteArray(R"("episodic_context":null)") << "episodic"
                                                    << "null";
        QTest::newRow("episodic context any value") << QByteArray(R"("episodic_context":"text")") << "episodic"
                                                    << R"("text")";
        QTest::newRow("episodic context missing") << QByteArray() << "episodic" << "absent";

        // Trims: "round" alone was logged before that round, so it belongs to the round before, never below 1.
        QTest::newRow("trim round 0 alone") << QByteArray(R"("tool_trims":[{"round":0}])") << "trims"
                                            << "1<0:unknown::-:-";
        // One less than 1 would be 0, so the lower limit holds the round at 1 while "before round"
        // stays 1.
        QTest::newRow("trim round 1 alone") << QByteArray(R"("tool_trims":[{"round":1}])") << "trims"
                                            << "1<1:unknown::-:-";
        // The given 4 becomes the "before round" and the round is one less, 3.
        QTest::newRow("trim round 4 alone") << QByteArray(R"("tool_trims":[{"round":4}])") << "trims"
                                            << "3<4:unknown::-:-";
        // When "before_round" is a number both figures are taken as they are, even 0 and 0. The
        // text "2" counts as missing, so the last trim follows the rule for a round alone.
        QTest::newRow("trim with before_round")
            << QByteArray(R"("tool_trims":[{"round":0,"before_round":0},{"round":4,"before_round":9},
                  {"round":1,"before_round":"2"}])")
            << "trims" << "0<0:unknown::-:-, 4<9:unknown::-:-, 1<1:unknown::-:-";
        // 2.7 is cut to 2 first and then treated as a round alone, which gives 1<2. The other
        // three entries have no number as round and are dropped.
        QTest::newRow("trim round 2.7 and \"2\"")
            << QByteArray(R"("tool_trims":[{"round":2.7},{"round":"2"},{"before_round":1},"x"])") << "trims"
            << "1<2:unknown::-:-";
        QTest::newRow("trim members")
            << QByteArray(R"("tool_trims":[{"round":2,"before_round":3,"status":"trimmed","trimmer_model":"m",
                  "threshold":0.75,"message":"cut"}])")
            << "trims" << "2<3:trimmed:m:0.75:cut";
        // Every entry of the array yields a part, even a string or null, so four entries give four
        // parts, with defaults where nothing can be read. The number 1 is not true for
        // "model_called", and the text "1" is no part number.
        QTest::newRow("trim parts from any value")
            << QByteArray(R"("tool_trims":[{"round":1,"parts":["text",null,{"part_no":2,"part_count":3.9,
                  "tool_name":"search","status":"done","model_called":true,"source_chars":120,"error":"late"},
                  {"model_called":1,"part_no":"1"}]}])")
            << "parts"
            << "0/0::unknown:not called:-:-, 0/0::unknown:not called:-:-, 2/3:search:done:called:120:late, "
               "0/0::unknown:not called:-:-";
        // The trim itself stays and has no parts, so the description is empty instead of "none".
        QTest::newRow("trim parts not an array") << QByteArray(R"("tool_trims":[{"round":1,"parts":{"part_no":1}}])")
                                                 << "parts" << "";

        // Without "enabled" the name decides: an empty one means disabled, and a name such as "f"
        // in the next row means enabled.
        QTest::newRow("flow_model empty model") << QByteArray(R"("flow_model":{"model":""})") << "flow"
                                                << "; disabled; unknown; -; -; -; -; -";
        QTest::newRow("flow_model named model")
            << QByteArray(R"("flow_model":{"model":"f","status":"matched","action":"use","reason":"r",
                  "flow_id":"F1","flow_name":"Deploy","error":"e"})")
            << "flow" << "f; enabled; matched; use; r; F1; Deploy; e";
        // A boolean that is given wins over the name, which alone would mean enabled.
        QTest::newRow("flow_model enabled given")
            << QByteArray(R"("flow_model":{"model":"f","enabled":false})") << "flow"
            << "f; disabled; unknown; -; -; -; -; -";
        // The number 1 is not a boolean, so the empty name decides again.
        QTest::newRow("flow_model enabled as a number")
            << QByteArray(R"("flow_model":{"model":"","enabled":1})") << "flow"
            << "; disabled; unknown; -; -; -; -; -";
        // The model name must be a string, otherwise the whole member is ignored, whatever else it
        // holds; the log is kept.
        QTest::newRow("flow_model without model") << QByteArray(R"("flow_model":{"enabled":true})") << "flow"
                                                  << "no flow model";
        QTest::newRow("flow_model not an object") << QByteArray(R"("flow_model":"f")") << "flow" << "no flow model";
    }

    void runLogDecoding()
    {
        QFETCH(QByteArray, members);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Later members replace earlier ones of the same name.
        QByteArray text = R"({"id":"L","started_at":"S","prompt":"P")";
        // The comma belongs to the added members: without any, a trailing comma would make the
        // object invalid JSON.
        if (!members.isEmpty())
            text += ',' + members;
        text += '}';
        const auto value = JSONValue::decode(text);
        // Prints the assembled text on failure, since the row holds only a part of it.
        QVERIFY2(value, text.constData());
        const auto log = ChatModel::decodeLog(value);
        QCOMPARE(describeLog(log, field), expected);
    }

    // The list form drops the entries decodeLog() refuses and keeps the order of the rest. Of
    // five, "a" and "c" stay, and "c" shows that an empty prompt is valid. An absent value or a
    // root that is no array gives an empty list.
    void runLogLists()
    {
        const auto logs = ChatModel::decodeLogs(JSONValue::decode(R"([{"id":"a","started_at":"s","prompt":"p"},
            {"id":1,"started_at":"s","prompt":"p"},{"id":"b","started_at":"s"},"x",
            {"id":"c","started_at":"s","prompt":"","status":"error"}])"));
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs.at(0).id, QStringLiteral("a"));
        QCOMPARE(logs.at(1).status, QStringLiteral("error"));
        QVERIFY(ChatModel::decodeLogs(JSONValue::decode(R"({"id":"a"})")).isEmpty());
        QVERIFY(ChatModel::decodeLogs(std::nullopt).isEmpty());
        QVERIFY(!ChatModel::decodeLog(std::nullopt));
    }

    void toolUsageSummary_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("expected"); // "<none>" for no summary

        // Separates the parts of a summary: a middle dot with two spaces on each side.
        const QString dot = QStringLiteral("  \u00B7  ");
        // Parts come in a fixed order: definitions, calls, rounds, context. Token figures get the
        // locale's thousands separators, as in 1,234 and 50,000.
        QTest::newRow("everything") << QByteArray(R"({"tool_calls_used":2,"max_tool_calls":10,"tool_calls_remaining":8,
            "tool_rounds_used":1,"max_tool_rounds":5,"tool_rounds_remaining":4,"context_remaining":50000,
            "tool_definition_tokens":1234})")
                                    << "tool definitions ~1,234 tokens" + dot + "calls 2/10, 8 left" + dot
                                           + "rounds 1/5, 4 left" + dot + "context 50,000 left";
        // Calls and rounds are printed as plain digits, so 12000 has no comma although a token
        // figure of that size would.
        QTest::newRow("counters are not grouped")
            << QByteArray(R"({"tool_calls_used":1000,"max_tool_calls":12000,"tool_calls_remaining":11000,
                  "tool_rounds_used":0,"max_tool_rounds":1000,"tool_rounds_remaining":1000})")
            << "calls 1000/12000, 11000 left" + dot + "rounds 0/1000, 1000 left";
        // A missing definition count drops just its own part, with no separator left at the start.
        QTest::newRow("counters and context")
            << QByteArray(R"({"tool_calls_used":0,"max_tool_calls":8,"tool_calls_remaining":8,"tool_rounds_used":0,
                  "max_tool_rounds":8,"tool_rounds_remaining":8,"context_remaining":999})")
            << "calls 0/8, 8 left" + dot + "rounds 0/8, 8 left" + dot + "context 999 left";
        // Five of the six counters: the system prompt's paragraph stands in for them.
        QTest::newRow("partial counters, definitions and paragraph")
            << QByteArray(R"({"tool_calls_used":2,"max_tool_calls":10,"tool_calls_remaining":8,"tool_rounds_used":1,
                  "max_tool_rounds":5,"context_remaining":50000,"tool_definition_tokens":40,
                  "system":"You help.\nTOOL USAGE: 2 of 10 calls used.\nRounds: 1 of 5.  \n\nAfter the blank line."})")
            << "tool definitions ~40 tokens" + dot + "TOOL USAGE: 2 of 10 calls used.\nRounds: 1 of 5.";
        // The paragraph runs from "TOOL USAGE:" to the next blank line or, as here, to the end of
        // the prompt, with the white space around it removed.
        QTest::newRow("paragraph alone, to the end")
            << QByteArray(R"({"system":"Intro\n\n  TOOL USAGE: none yet\n"})") << "TOOL USAGE: none yet";
        QTest::newRow("definitions alone") << QByteArray(R"({"tool_definition_tokens":1000000})")
                                           << "tool definitions ~1,000,000 tokens";
        // The remaining context is shown only next to the full set of counters. That is also why
        // the row with partial counters does not mention its 50000.
        QTest::newRow("context alone says nothing") << QByteArray(R"({"context_remaining":5})") << "<none>";
        // The marker is looked for in capitals, so this prompt has no usage paragraph.
        QTest::newRow("nothing") << QByteArray(R"({"system":"tool usage: lower case"})") << "<none>";
    }

    void toolUsageSummary()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, expected);
        const auto usage = JSONValue::decode(request);
        QVERIFY(usage);
        ChatLogModelRequest model;
        // The row carries the system prompt in the same object as the figures to keep one column;
        // a row without "system" gets an empty prompt.
        model.systemPrompt = (*usage)[QStringLiteral("system")].value_or(JSONValue("")).string().value_or(QString());
        model.readToolUsage(usage);
        // A fixed locale, so the separators do not depend on the machine running the test.
        const auto summary = model.toolUsageSummary(QLocale(QLocale::English, QLocale::UnitedStates));
        // The marker keeps "no summary" apart from a summary that is an empty string.
        QCOMPARE(summary.value_or(QStringLiteral("<none>")), expected);
    }

    // A start time is formatted only when it has date, time with whole seconds, and a zone. Any
    // other text comes back unchanged, so the user still sees what was stored.
    void dateLabel_data()
    {
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Z") << "2024-03-05T15:07:09Z" << "Mar 5, 2024, 3:07\u202FPM";
        // 17:07 at two hours ahead of UTC is 15:07 UTC, the same moment as in the row above.
        QTest::newRow("offset") << "2024-03-05T17:07:09+02:00" << "Mar 5, 2024, 3:07\u202FPM";
        // 00:30 at one hour behind UTC is 01:30 UTC, still on March 5.
        QTest::newRow("negative offset, day before") << "2024-03-05T00:30:00-01:00" << "Mar 5, 2024, 1:30\u202FAM";
        QTest::newRow("fractional seconds") << "2024-03-05T15:07:09.250Z" << "2024-03-05T15:07:09.250Z";
        QTest::newRow("no zone") << "2024-03-05T15:07:09" << "2024-03-05T15:07:09";
        QTest::newRow("no seconds") << "2024-03-05T15:07Z" << "2024-03-05T15:07Z";
        // The form is right, but February has no 30th, so the text is returned as it is.
        QTest::newRow("not a date") << "2024-02-30T10:00:00Z" << "2024-02-30T10:00:00Z";
        QTest::newRow("empty") << "" << "";
    }

    void dateLabel()
    {
        QFETCH(QString, startedAt);
        QFETCH(QString, expected);
        ChatLog log;
        log.startedAt = startedAt;
        // Locale and time zone are passed in, so the label does not depend on the machine's
        // settings.
        const QString label = log.dateLabel(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        // Qt's locale data has used both a space and a narrow no-break space before the day period.
        QCOMPARE(QString(label).replace(QChar(0x202F), QLatin1Char(' ')),
                 QString(expected).replace(QChar(0x202F), QLatin1Char(' ')));
    }

    // ---- turn helpers ----

    void titleFromPrompt_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");

        // Four times ten letters and two more: 42, the longest title that is not cut.
        const QString fortyTwo = QStringLiteral("abcdefghij").repeated(4) + QStringLiteral("kl");
        // Tabs, line breaks and the em space U+2003 count as white space too. Each run becomes one
        // space, and those at the ends vanish.
        QTest::newRow("runs of white space") << " \t hello \n\n  wide\u2003world \r\n" << "hello wide world";
        QTest::newRow("42 characters stay") << fortyTwo << fortyTwo;
        // The first 42 characters stay and the ellipsis is added to them, so a cut title is 43
        // characters long.
        QTest::newRow("50 characters are cut") << fortyTwo + QStringLiteral("mnopqrst") << fortyTwo + QChar(0x2026);
        // The 42nd character is the space after 41 letters; it is removed before the ellipsis is
        // added.
        QTest::newRow("cut lands after a space") << QStringLiteral("a").repeated(41) + QStringLiteral(" bcdef")
                                                 << QStringLiteral("a").repeated(41) + QChar(0x2026);
        // Characters are grapheme clusters: a letter with a combining accent counts once.
        const QString accented = QStringLiteral("e\u0301");
        // 45 clusters are 90 UTF-16 units, and the cut falls after 42 clusters, or 84 units.
        // Counting units would keep just 21 letters.
        QTest::newRow("clusters") << accented.repeated(45) << accented.repeated(42) + QChar(0x2026);
        // A flag is two code points in four UTF-16 units, so a cut that ignored clusters could
        // leave half a flag.
        QTest::newRow("flags") << QStringLiteral("\U0001F1E9\U0001F1EA").repeated(43)
                               << QStringLiteral("\U0001F1E9\U0001F1EA").repeated(42) + QChar(0x2026);
    }

    void titleFromPrompt()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QCOMPARE(ChatModel::titleFrom(prompt), expected);
    }

    void encodeMessages()
    {
        ChatMessage user;
        user.role = ChatMessage::Role::user;
        user.text = QStringLiteral("hi / there");
        // The role is not set: the JSON expected below shows that a new message is an assistant's.
        ChatMessage assistant;
        assistant.pending = true; // saved as not pending whatever it is
        assistant.text = QStringLiteral("answer");
        // Has neither arguments nor result: the first is written as null, the second is left out.
        ToolCall open;
        open.name = QStringLiteral("search");
        ToolCall done;
        done.name = QStringLiteral("add_memory");
        done.arguments = JSONValue::Object{{QStringLiteral("content"), QStringLiteral("x")}};
        done.result = JSONValue(); // a null result is still a result
        assistant.tools = {open, done};
        assistant.metrics = MessageMetrics::fromJSON(
            JSONValue::decode(R"({"elapsed_seconds":1.5,"total_tokens":40,"tokens_per_second":12})"));
        ChatMessage failed;
        failed.role = ChatMessage::Role::error;
        failed.text = QStringLiteral("broken");

        // "tools" is written even when empty, while "metrics" appears only for the message that
        // has them.
        const auto expected = JSONValue::decode(R"([
            {"role":"user","text":"hi / there","pending":false,"tools":[]},
            {"role":"assistant","text":"answer","pending":false,"tools":[
                {"name":"search","arguments":null},
                {"name":"add_memory","arguments":{"content":"x"},"result":null}],
             "metrics":{"elapsed_seconds":1.5,"input_tokens":0,"total_tokens":40,"tokens_per_second":12,
                "generation_seconds":1.5,"tokens_per_second_estimated":false,"model_rounds":1,"context_tokens":0,
                "context_limit_tokens":0}},
            {"role":"error","text":"broken","pending":false,"tools":[]}])");
        QVERIFY(expected);
        QCOMPARE(ChatModel::encodeMessages({user, assistant, failed}).pretty(), expected->pretty());
        // Decoding the saved form gives the same messages back (with fresh ids).
        const auto decoded = ChatModel::decodeMessages(ChatModel::encodeMessages({user, assistant, failed}));
        // Decoding must not drop any of the three, the error message included.
        QCOMPARE(decoded.size(), 3);
        QCOMPARE(decoded.at(1).metrics, assistant.metrics);
        // Only the number of calls is compared. The null result of add_memory is written, but
        // decoding reads a stored null as no result, so the two calls are not equal in every
        // member.
        QCOMPARE(decoded.at(1).tools.size(), 2);
    }
};

// These records need no window system, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestChatRecords)
#include "tst_ChatRecords.moc"
