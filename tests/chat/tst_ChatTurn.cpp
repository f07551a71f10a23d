/*
 * Runs the turn engine of ChatModel over real HTTP exchanges with a scripted responder and
 * compares the outcome with short text descriptions. A test fills a TurnFixture with replies,
 * starts `send`, `editMessage` or `stop`, and settles the returned coroutine with `run`, which
 * keeps events flowing until it ends. The describe helpers then flatten messages and logs into one
 * line, while the requests kept by the responder show what was sent and in which order. Replies
 * are looked up when a request arrives, so a test sets `chatResponse` and `routes` before the call
 * that needs them and may change them between calls.
 */
#include "chat/ChatModel.h"

#include "chat/ChatDescriptions.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using Response = HttpResponder::Response;

namespace {

// A model with chat "c1" active, talking to a scripted responder. The
// responder answers by path: "/chat" with `chatResponse`, "/chats/ui-state"
// with ok, and whatever `routes` holds for the rest. What the model showed
// while a request arrived is noted with it.
struct TurnFixture
{
    // Declared before the model, so it is destroyed after it: members go in reverse order, and the
    // model never outlives the server it talks to.
    HttpResponder responder;
    // Held by pointer so that a test can destroy the model in the middle of a turn; the request
    // handler checks it for null for that reason.
    std::unique_ptr<ChatModel> model = std::make_unique<ChatModel>();
    // By default a stream with status 200 and no events, which the model takes as a normal end
    // with an empty answer.
    Response chatResponse = Response::stream(200, {});
    // Keyed by path alone, without the method: one entry for "/chats/c1" answers both the delete
    // of that chat and the read of its messages.
    QMap<QByteArray, Response> routes;
    // One entry for each save request, so comparing with a list of one value checks the number of
    // saves as well as the flag.
    QList<bool> busyAtSave;
    QList<bool> busyAtChat;
    // Pending flags of the turn's assistant message at each of its changes.
    QList<bool> pendingAtChange;

    // The default title differs from "New Chat", so a turn leaves it alone; tests of retitling
    // pass their own title for "c1".
    TurnFixture(const QString &title = QStringLiteral("Earlier chat"))
    {
        // The handler captures `this`, so the fixture has to stay at the address where it was
        // built for as long as the responder can call it.
        responder.setHandler([this](const HttpResponder::Request &request) {
            const QByteArray path = request.path();
            // This path is decided before `routes` is consulted, so an entry for "/chat" there has
            // no effect; set `chatResponse` instead.
            if (path == "/chat") {
                // A request that arrives after the model was destroyed is noted as not busy.
                busyAtChat.append(model && model->busy());
                return chatResponse;
            }
            if (path == "/chats/ui-state") {
                busyAtSave.append(model && model->busy());
                // Saving succeeds unless a test scripts this path, as the cut turn test does to
                // make the save fail.
                return routes.value(path, Response::json(200, R"({"ok":true})"));
            }
            // A request nobody scripted gets an error reply and still appears in `paths()`, so it
            // shows up in the comparison of sent requests.
            return routes.value(path, Response::json(404, R"({"error":"not scripted"})"));
        });
        // The tests rely on this order: "c1" is `chats().first()` and "c0" is `chats().at(1)`. The
        // fixed time in the past lets them tell whether a turn stamped "c1", and the empty times
        // of "c0" show whether it was touched.
        model->setChats({{QStringLiteral("c1"), title, QStringLiteral("2024-01-01T00:00:00Z"),
                          QStringLiteral("2024-01-01T00:00:00Z")},
                         {QStringLiteral("c0"), QStringLiteral("Other"), QString(), QString()}});
        model->setActiveChatId(QStringLiteral("c1"));
        // The signal carries only an id, so the message is looked up to read its flag. With the
        // model as context object, the connection ends together with the model.
        QObject::connect(model.get(), &ChatModel::messageChanged, model.get(), [this](const QUuid &id) {
            for (const ChatMessage &message : model->messages()) {
                if (message.id == id && message.role != ChatMessage::Role::user)
                    pendingAtChange.append(message.pending);
            }
        });
    }

    bool listen() { return responder.listen(); }
    // The token stands for one run of the backend: tests pass another one to make the model treat
    // the server as restarted and read its chats again.
    APIClient client(const QString &token = QStringLiteral("token")) const
    {
        return APIClient(responder.baseUrl(), token);
    }

    // Method and path in order of arrival, such as "POST /chats/rewind". Comparing the whole list
    // proves the order and that nothing else was sent.
    QStringList paths() const
    {
        QStringList list;
        for (const auto &request : responder.requests())
            list.append(QString::fromUtf8(request.method + ' ' + request.path()));
        return list;
    }

    // Returns an empty list when the path was not requested, so check the size before taking the
    // first entry.
    QList<HttpResponder::Request> requestsTo(const QByteArray &path) const
    {
        QList<HttpResponder::Request> list;
        for (const auto &request : responder.requests()) {
            if (request.path() == path)
                list.append(request);
        }
        return list;
    }
};

// Newline-delimited events, one chunk each, as the backend streams them.
Response eventStream(const QByteArray &lines, int pauseBeforeLastMs = 0)
{
    // Blank lines produce no chunk: "a\n\nb" becomes the two parts "a\n" and "b\n", and an empty
    // body becomes a stream without parts.
    QList<Response::Part> parts;
    const QList<QByteArray> split = lines.split('\n');
    for (qsizetype i = 0; i < split.size(); ++i) {
        if (split.at(i).isEmpty())
            continue;
        // Splitting removed the newline that ends an event, so it is put back on each part.
        parts.append({i == split.size() - 1 ? pauseBeforeLastMs : 0, split.at(i) + '\n'});
    }
    return Response::stream(200, parts);
}

using ChatDescriptions::compactText;

// Gives "role:text", then the tools in brackets and "m" with the total tokens when present, as in
// "assistant:Hello! m30". The pending flag is not part of it, so tests check that separately.
QString describeMessages(const QList<ChatMessage> &messages)
{
    QStringList list;
    for (const ChatMessage &message : messages) {
        QString text = ChatMessage::roleName(message.role) + QLatin1Char(':') + message.text;
        if (!message.tools.isEmpty())
            text += QStringLiteral(" [") + ChatDescriptions::tools(message.tools) + QLatin1Char(']');
        // Metrics are optional; a missing "m" in an expected string therefore asserts that none
        // were kept.
        if (message.metrics)
            text += QStringLiteral(" m") + QString::number(message.metrics->totalTokens);
        list.append(text);
    }
    return list.join(QStringLiteral(" | "));
}

// Recognises the ids the model gives its own log entries: an uppercase UUID without braces. The
// pattern is anchored, so the whole id must match, and backend ids such as "B1" or "L1" do not.
bool isLocalLogId(const QString &id)
{
    static const QRegularExpression upperUuid(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return upperUuid.match(id).hasMatch();
}

// Status and final answer are always printed, the remaining parts only when they hold something.
// An empty answer thus reads "completed|", and one followed by tools reads "completed||tools ...",
// with the empty answer between the two bars.
QString describeLog(const ChatLog &log)
{
    using namespace ChatDescriptions;
    QStringList parts{log.status, log.finalAnswer};
    // A local id differs from run to run and cannot be written into an expected string, so only an
    // id that came from the backend is printed.
    if (!isLocalLogId(log.id))
        parts << QStringLiteral("id ") + log.id;
    if (!log.tools.isEmpty())
        parts << QStringLiteral("tools ") + ChatDescriptions::tools(log.tools);
    // Each trim is printed as round and status, for example "1:second", in the order the log holds
    // them, which makes the sorting visible.
    if (!log.toolTrims.isEmpty())
        parts << QStringLiteral("trims ") + joined(log.toolTrims, [](const ChatLogToolTrim &trim) {
                     return QString::number(trim.round) + QLatin1Char(':') + trim.status;
                 });
    if (!log.modelRequests.isEmpty())
        parts << QStringLiteral("requests ") + joined(log.modelRequests, request);
    if (!log.modelNotes.isEmpty())
        parts << QStringLiteral("notes ") + joined(log.modelNotes, note);
    return parts.join(QLatin1Char('|'));
}

// The revisions in the order memory, block, script, flow; "3,1,1,1" means three memory changes and
// one of each other kind.
QString counters(const ChatModel &model)
{
    return QStringLiteral("%1,%2,%3,%4")
        .arg(model.memoryRevision())
        .arg(model.blockRevision())
        .arg(model.scriptRevision())
        .arg(model.flowRevision());
}

// Takes over the task and waits until it ends. An exception counts as a failure because the model
// reports trouble through its messages or its error text, not to the caller. A failed check
// records the failure and returns from this helper, so the caller's later checks still run.
void run(QCoro::Task<> task, int timeoutMs = 10000)
{
    const auto outcome = AsyncTest::settle(std::move(task), timeoutMs);
    QVERIFY2(outcome.finished, "the operation did not finish in time");
    QVERIFY2(!outcome.error, "the operation threw to its caller");
}

// A body that does not parse becomes the string "<not JSON>", so the comparison fails with
// readable text instead of reading an empty optional.
JSONValue decodeBody(const HttpResponder::Request &request)
{
    return JSONValue::decode(request.body).value_or(JSONValue("<not JSON>"));
}

// Sets the role and text and leaves the other members at their defaults, so the message starts
// without tools or metrics.
ChatMessage makeMessage(ChatMessage::Role role, const QString &text)
{
    ChatMessage message;
    message.role = role;
    message.text = text;
    return message;
}

// The literal contains a line break, and an event must fit on one line, so the rows insert a copy
// with the break replaced by a space. Its values appear in the expectations as "m30" for the total
// tokens and "700/8192" for the context.
const QByteArray fullMetrics = R"({"elapsed_seconds":2,"total_tokens":30,"tokens_per_second":10,"output_tokens":20,
    "generation_seconds":2,"context_tokens":700,"context_limit_tokens":8192})";

} // namespace

// The turn engine against a scripted backend: what each event does to the
// messages, the run log, the chat list and the counters, and what is saved.
class TestChatTurn : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one reply to the chat request. With status 200 the body is sent as a stream of
    // events, otherwise as plain text. The expected message is only the one this turn adds; the
    // messages before it are fixed in the test function.
    void streamedTurn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("messages"); // the turn's assistant message
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("counters"); // memory, block, script, flow
        QTest::addColumn<QString>("context");

        // The answer replaces the streamed text rather than adding to it: "Hel" and "lo" give
        // "Hello", and the answer turns that into "Hello!".
        QTest::newRow("deltas then answer")
            << 200
            << QByteArray(R"({"type":"delta","text":"Hel"}
{"type":"delta","text":"lo"}
{"type":"answer","text":"Hello!","metrics":)" + QByteArray(fullMetrics).replace('\n', ' ') + "}")
            << "assistant:Hello! m30" << "completed|Hello!" << "0,0,0,0" << "700/8192";
        // A missing text counts as empty and wipes the streamed "x". The empty metrics object
        // yields no metrics, so there is no "m" and the context stays 0/0.
        QTest::newRow("answer without text empties")
            << 200 << QByteArray(R"({"type":"delta","text":"x"}
{"type":"answer","metrics":{}})")
            << "assistant:" << "completed|" << "0,0,0,0" << "0/0";
        // Deltas whose text is not a string are ignored, and spaces are kept: "a" and " b " give
        // "a b ". Deltas do not fill the final answer of the log; here it stays empty.
        QTest::newRow("deltas only")
            << 200 << QByteArray(R"({"type":"delta","text":"a"}
{"type":"delta","text":""}
{"type":"delta","text":5}
{"type":"delta"}
{"type":"delta","text":" b "})")
            << "assistant:a b " << "completed|" << "0,0,0,0" << "0/0";
        // Text streamed before a tool call is dropped, so "Let me look" disappears and "Found"
        // starts afresh. No answer event follows, which leaves the final answer of the log empty.
        QTest::newRow("tool call empties the text")
            << 200 << QByteArray(R"({"type":"delta","text":"Let me look"}
{"type":"tool_call","name":"search","arguments":{"q":1}}
{"type":"tool_result","name":"search","result":{"hits":[]}}
{"type":"delta","text":"Found"})")
            << R"(assistant:Found [search({"q":1})={"hits":[]}])" << R"(completed||tools search({"q":1})={"hits":[]})"
            << "0,0,0,0" << "0/0";
        // A name that is not a string becomes "tool" and missing arguments become null. The call
        // never got a result, so the end of the stream marks it as ended.
        QTest::newRow("tool call without name or arguments")
            << 200 << QByteArray(R"({"type":"tool_call","name":7})")
            << "assistant: [tool(null)=ended]" << "completed||tools tool(null)=ended" << "0,0,0,0" << "0/0";
        // The message fills its first open call of a name, the log its last.
        QTest::newRow("two same-name calls")
            << 200 << QByteArray(R"({"type":"tool_call","name":"search","arguments":1}
{"type":"tool_call","name":"search","arguments":2}
{"type":"tool_result","name":"search","result":"r1"}
{"type":"tool_result","name":"search","result":"r2"})")
            << R"(assistant: [search(1)="r1", search(2)="r2"])"
            << R"(completed||tools search(1)="r2", search(2)="r1")" << "0,0,0,0" << "0/0";
        // Only a string "error" (even empty) is a failure; a result that
        // matches no call still counts.
        QTest::newRow("string and numeric error results")
            << 200 << QByteArray(R"({"type":"tool_call","name":"add_memory"}
{"type":"tool_result","name":"add_memory","result":{"error":"nope"}}
{"type":"tool_call","name":"add_memory"}
{"type":"tool_result","name":"add_memory","result":{"error":5}}
{"type":"tool_call","name":"create_block"}
{"type":"tool_result","name":"create_block","result":{"error":""}}
{"type":"tool_result","name":"create_script"}
{"type":"tool_result","name":"update_space","result":{"ok":true}}
{"type":"tool_result","name":"Create_Block","result":{}}
{"type":"flow_updated"}
{"type":"context_updated"}
{"type":"context_finalized"})")
            << R"(assistant: [add_memory(null)={"error":"nope"}, add_memory(null)={"error":5}, create_block(null)={"error":""}])"
            << R"(completed||tools add_memory(null)={"error":"nope"}, add_memory(null)={"error":5}, create_block(null)={"error":""})"
            << "3,1,1,1" << "0/0";
        // Without a usable name a result matches no call and counts for no revision: the call
        // stays open until the stream ends and the memory counter stays 0.
        QTest::newRow("result without a name")
            << 200 << QByteArray(R"({"type":"tool_call","name":"add_memory"}
{"type":"tool_result","result":{"ok":true}}
{"type":"tool_result","name":5,"result":{"ok":true}})")
            << "assistant: [add_memory(null)=ended]" << "completed||tools add_memory(null)=ended" << "0,0,0,0" << "0/0";
        // The chat shows the fixed text "Stopped." in place of the partial text, while the message
        // of the event goes to the log. Metrics are taken over here too.
        QTest::newRow("stopped with a message")
            << 200 << QByteArray(R"({"type":"delta","text":"partial"}
{"type":"stopped","message":"Stopped by the user.","metrics":)" + QByteArray(fullMetrics).replace('\n', ' ') + "}")
            << "assistant:Stopped. m30" << "stopped|Stopped by the user." << "0,0,0,0" << "700/8192";
        // A message that is not a string falls back to "Stopped." in the log as well.
        QTest::newRow("stopped without a message")
            << 200 << QByteArray(R"({"type":"stopped","message":3})") << "assistant:Stopped." << "stopped|Stopped."
            << "0,0,0,0" << "0/0";
        // Later events still apply; the end of the stream keeps the error.
        QTest::newRow("error event, then more")
            << 200 << QByteArray(R"({"type":"tool_call","name":"t"}
{"type":"error"}
{"type":"delta","text":" more"})")
            << "error:Unknown error more [t(null)=ended]" << "error|Unknown error|tools t(null)=ended" << "0,0,0,0" << "0/0";
        // The message of the event becomes the text, the role turns to error, and the metrics
        // still reach both the message and the context counters.
        QTest::newRow("error event with message and metrics")
            << 200 << QByteArray(R"({"type":"error","message":"Model unreachable","metrics":)"
                                 + QByteArray(fullMetrics).replace('\n', ' ') + "}")
            << "error:Model unreachable m30" << "error|Model unreachable" << "0,0,0,0" << "700/8192";
        // A stream that ends properly without events is a completed turn with an empty answer;
        // only a broken connection is an error, as `cutStream` shows.
        QTest::newRow("empty stream") << 200 << QByteArray() << "assistant:" << "completed|" << "0,0,0,0" << "0/0";
        // Text that is not JSON, an array, a type that is not a string, an unknown type and a
        // missing type each change nothing. The delta at the end still applies, and the turn
        // completes normally.
        QTest::newRow("unusable lines are skipped")
            << 200 << QByteArray(R"(not json
[1]
{"type":5}
{"type":"unknown","text":"x"}
{"text":"x"}
{"type":"delta","text":"ok"})")
            << "assistant:ok" << "completed|" << "0,0,0,0" << "0/0";
        // With no body to quote, the text consists of the status alone.
        QTest::newRow("HTTP 500 with an empty body")
            << 500 << QByteArray() << "error:Backend request failed (HTTP 500)."
            << "error|Backend request failed (HTTP 500)." << "0,0,0,0" << "0/0";
        // The body is trimmed and shown as it is; the "error" member is not picked out. Creating a
        // chat or rewinding differs: there only the value of "error" is shown, as in "Disk full".
        QTest::newRow("HTTP 401 with a JSON body")
            << 401 << QByteArray("  {\"error\":\"bad token\"}\n") << R"(error:{"error":"bad token"})"
            << R"(error|{"error":"bad token"})" << "0,0,0,0" << "0/0";
        // The backend's log replaces the entry whole, id included; later
        // events follow the new id.
        QTest::newRow("log events replace the entry")
            << 200 << QByteArray(R"({"type":"log_started","log":{"id":"B1","started_at":"S","prompt":"hi","status":"running"}}
{"type":"tool_call","name":"t"}
{"type":"log_updated","log":{"id":"B2","started_at":"S","prompt":"hi","final_answer":"from backend","tool_calls":[{"name":"t","result":1}]}}
{"type":"log_updated","log":{"id":7}}
{"type":"log_started"}
{"type":"delta","text":"z"})")
            << "assistant:z [t(null)=ended]" << "completed|from backend|id B2|tools t(null)=1" << "0,0,0,0" << "0/0";
        // A trim is identified by its round: the second one for round 1 replaces "first" with
        // "second". They arrive as 3, 1, 2, 1 and end up sorted as 1, 2, 3. A missing status reads
        // "unknown", and a round that is a string or a trim that is not an object is dropped.
        QTest::newRow("trims replace their round and sort")
            << 200 << QByteArray(R"({"type":"tool_trim","trim":{"round":3,"before_round":3}}
{"type":"tool_trim","trim":{"round":1,"before_round":1,"status":"first"}}
{"type":"tool_trim","trim":{"round":2,"before_round":2}}
{"type":"tool_trim","trim":{"round":1,"before_round":1,"status":"second"}}
{"type":"tool_trim","trim":{"round":"4"}}
{"type":"tool_trim","trim":"x"}
{"type":"tool_trim"})")
            << "assistant:" << "completed||trims 1:second, 2:unknown, 3:unknown" << "0,0,0,0" << "0/0";
        // The second request has no round and gets 2, and 7.9 is cut to 7. A usage that is not an
        // object leaves its eight numbers unset, printed as dashes. Notes with empty or non-string
        // text are dropped; " note " keeps its spaces, gets round 1 and the kind "model_output",
        // and loses the number among its tool names, leaving "a+b".
        QTest::newRow("model requests and notes")
            << 200 << QByteArray(R"({"type":"model_request","round":1,"system_prompt":"S","tool_usage":{"tool_calls_used":0,"tool_calls_remaining":8,"max_tool_calls":8,"tool_rounds_used":0,"tool_rounds_remaining":4,"max_tool_rounds":4,"context_remaining":3000,"tool_definition_tokens":120}}
{"type":"model_request","system_prompt":5,"tool_usage":"x"}
{"type":"model_request","round":7.9}
{"type":"agent_activity","text":""}
{"type":"agent_activity","text":5}
{"type":"agent_activity","text":" note ","tool_names":["a",1,"b"]}
{"type":"agent_activity","text":"plan","round":5,"kind":"plan"})")
            << "assistant:"
            << "completed||requests 1:S:0,8,8,0,4,4,3000,120, 2::-,-,-,-,-,-,-,-, 7::-,-,-,-,-,-,-,-|"
               "notes 1: note :a+b:model_output, 5:plan::plan"
            << "0,0,0,0" << "0/0";
        // One number beyond double range loses its member, not the answer.
        QTest::newRow("answer with a number beyond double range")
            << 200 << QByteArray(R"({"type":"delta","text":"Ke"}
{"type":"answer","text":"Kept","metrics":{"elapsed_seconds":1e400,"total_tokens":30,"tokens_per_second":10}})")
            << "assistant:Kept" << "completed|Kept" << "0,0,0,0" << "0/0";
        // The latest outcome decides how the message is drawn.
        QTest::newRow("answer after an error")
            << 200 << QByteArray(R"({"type":"error","message":"Retrying"}
{"type":"answer","text":"Fine"})")
            << "assistant:Fine" << "completed|Fine" << "0,0,0,0" << "0/0";
        // A page such as a sign-in form can arrive with status 200. It must show as an error and
        // not as an empty answer, and its markup is not shown to the user.
        QTest::newRow("HTML page with status 200")
            << 200 << QByteArray("<!DOCTYPE html>\n<html><body>Sign in</body></html>")
            << "error:The backend sent a reply that is not a chat stream."
            << "error|The backend sent a reply that is not a chat stream." << "0,0,0,0" << "0/0";
        // The title of the page is taken as the reason and follows the status; the rest of the
        // markup is left out.
        QTest::newRow("HTML error page")
            << 502 << QByteArray("<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>")
            << "error:Backend request failed (HTTP 502): 502 Bad Gateway"
            << "error|Backend request failed (HTTP 502): 502 Bad Gateway" << "0,0,0,0" << "0/0";
    }

    // Plays one row on top of an existing conversation, then checks the messages, the log, the
    // counters, the signals and both requests.
    void streamedTurn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, messages);
        QFETCH(QString, log);
        QFETCH(QString, counters);
        QFETCH(QString, context);

        TurnFixture f;
        QVERIFY(f.listen());
        // Two earlier messages show that the turn only appends: they must come out unchanged
        // before the new prompt.
        f.model->setMessages({makeMessage(ChatMessage::Role::user, QStringLiteral("before")),
                              makeMessage(ChatMessage::Role::assistant, QStringLiteral("earlier answer"))});
        f.chatResponse = status == 200 ? eventStream(body) : Response::text(status, body);
        // Created after `setMessages`, so that call is not counted and the expected count for the
        // turn itself is 0.
        QSignalSpy replaced(f.model.get(), &ChatModel::messagesReplaced);

        // The white space around the prompt checks the trimming: the message and the request must
        // both hold "hi".
        run(f.model->send(QStringLiteral("  hi\n"), f.client()));

        QCOMPARE(describeMessages(f.model->messages()),
                 QStringLiteral("user:before | assistant:earlier answer | user:hi | ") + messages);
        // There is one log entry per turn, even in the rows where backend logs replace it under
        // new ids.
        QCOMPARE(f.model->logs().size(), 1);
        QCOMPARE(describeLog(f.model->logs().first()), log);
        // The turn's own entry is stamped when it ends; the backend's copy has what the backend wrote.
        if (isLocalLogId(f.model->logs().first().id))
            QVERIFY(f.model->logs().first().completedAt);
        // The fetched variable `counters` hides the helper of the same name, so the helper has to
        // be called with the leading `::`.
        QCOMPARE(::counters(*f.model), counters);
        QCOMPARE(QStringLiteral("%1/%2").arg(f.model->contextTokens()).arg(f.model->contextLimitTokens()), context);
        QVERIFY(!f.model->busy());
        QVERIFY(!f.model->stopping());
        QVERIFY(!f.model->errorMessage()); // a turn's failure shows in the chat, not the banner
        QCOMPARE(replaced.count(), 0);     // every change was one message at a time
        // Pending only ends with the stream.
        QVERIFY(!f.pendingAtChange.isEmpty());
        // `last()` needs an element, which is why the list is checked for being non-empty first.
        QVERIFY(!f.pendingAtChange.last());
        // Leaves out the final change and requires the rest to be pending. An early false would
        // mean the message was drawn as finished while events could still arrive.
        QVERIFY(!f.pendingAtChange.mid(0, f.pendingAtChange.size() - 1).contains(false));

        // The stream asked for the trimmed prompt; busy was on by then.
        const auto chats = f.requestsTo("/chat");
        QCOMPARE(chats.size(), 1);
        // The request carries the text and nothing else; in particular it names no chat.
        QCOMPARE(compactText(decodeBody(chats.first())), QStringLiteral(R"({"text":"hi"})"));
        QCOMPARE(f.busyAtChat, QList<bool>{true});
        // Saved once, success or failure, after busy went off, without ids.
        const auto saves = f.requestsTo("/chats/ui-state");
        QCOMPARE(saves.size(), 1);
        QCOMPARE(f.busyAtSave, QList<bool>{false});
        // The expected body is built from the messages the model shows now, so the save must hold
        // the final state of the turn and not an earlier one.
        const JSONValue expected = JSONValue::Object{{QStringLiteral("id"), QStringLiteral("c1")},
                                                     {QStringLiteral("messages"),
                                                      ChatModel::encodeMessages(f.model->messages())}};
        QCOMPARE(decodeBody(saves.first()).pretty(), expected.pretty());
    }

    // The start of a turn: the title, the two messages, the local run log, busy last.
    void turnStart()
    {
        // The title has to be exactly "New Chat" here, or the turn would not rename the chat.
        TurnFixture f(QStringLiteral("New Chat"));
        QVERIFY(f.listen());
        f.chatResponse = Response::holdOpen(); // the turn stays open while we look
        QList<bool> busyAtAppend;
        // Notes the busy flag at the moment each message is appended, which the state after the
        // call could no longer reveal.
        connect(f.model.get(), &ChatModel::messageAppended, f.model.get(),
                [&](const QUuid &) { busyAtAppend.append(f.model->busy()); });
        QList<bool> busyAtLog;
        connect(f.model.get(), &ChatModel::logsChanged, f.model.get(),
                [&] { busyAtLog.append(f.model->busy()); });

        // The coroutine runs at once up to its first wait, so the checks below see the start of
        // the turn before any reply is processed.
        QCoro::Task<> turn = f.model->send(QStringLiteral("  Plan the\n\n  trip   to Lisbon  "), f.client());
        // Two entries, for the prompt and for the empty assistant message, both appended before
        // busy goes on. A listener on these signals still sees the model idle.
        QCOMPARE(busyAtAppend, (QList<bool>{false, false}));
        QCOMPARE(busyAtLog, QList<bool>{false});
        QVERIFY(f.model->busy());

        // For the title, each run of white space becomes a single space, line breaks included.
        QCOMPARE(f.model->chats().first().title, QStringLiteral("Plan the trip to Lisbon"));
        QCOMPARE(f.model->chats().at(1).title, QStringLiteral("Other"));
        QCOMPARE(f.model->messages().size(), 2);
        // The message loses only the outer white space; the blank line and the spaces inside stay
        // as typed.
        QCOMPARE(f.model->messages().at(0).text, QStringLiteral("Plan the\n\n  trip   to Lisbon"));
        QVERIFY(!f.model->messages().at(0).pending);
        QVERIFY(f.model->messages().at(1).pending);
        QVERIFY(f.model->messages().at(1).text.isEmpty());
        const ChatLog &log = f.model->logs().first();
        // The id is passed as the failure text, so a mismatch shows what was generated.
        QVERIFY2(isLocalLogId(log.id), qPrintable(log.id));
        // The start time is UTC in whole seconds with a trailing "Z". Times of this form sort
        // correctly as plain strings, which `retitleAndStamp` relies on.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$)")).match(log.startedAt).hasMatch());
        QCOMPARE(log.prompt, QStringLiteral("  Plan the\n\n  trip   to Lisbon  ")); // untrimmed
        QCOMPARE(log.status, QStringLiteral("running"));
        QVERIFY(!log.completedAt);

        // Busy: new, select, delete and another send do nothing.
        QVERIFY(f.responder.waitForRequests(1));
        run(f.model->newChat(f.client()));
        run(f.model->selectChat(QStringLiteral("c0"), f.client()));
        run(f.model->deleteChat(QStringLiteral("c0"), f.client()));
        run(f.model->send(QStringLiteral("second"), f.client()));
        // Still only the request of the open turn: the four calls above finished without sending
        // anything.
        QCOMPARE(f.paths(), QStringList{"POST /chat"});

        f.responder.stop(); // the backend goes away: the turn ends
        run(std::move(turn));
        QVERIFY(!f.model->busy());
        // Nothing had arrived for the assistant message, so it becomes the error itself and no
        // third message is added.
        QCOMPARE(f.model->messages().at(1).role, ChatMessage::Role::error);
        // The normal end stamps the chat; a failed one leaves it alone.
        QCOMPARE(f.model->chats().first().updatedAt, QStringLiteral("2024-01-01T00:00:00Z"));
    }

    // Only a chat titled exactly "New Chat" is retitled; a normal end stamps its time.
    void retitleAndStamp_data()
    {
        // The comparison with "New Chat" is exact, including case and trailing spaces. The
        // expected "hello there" is the prompt "hello   there" with its spaces collapsed.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("New Chat") << "New Chat" << "hello there";
        QTest::newRow("lower case") << "New chat" << "New chat";
        QTest::newRow("trailing space") << "New Chat " << "New Chat ";
        QTest::newRow("other") << "Trip" << "Trip";
    }

    void retitleAndStamp()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        TurnFixture f(title);
        QVERIFY(f.listen());
        f.chatResponse = eventStream(R"({"type":"answer","text":"ok"})");
        run(f.model->send(QStringLiteral("hello   there"), f.client()));
        QCOMPARE(f.model->chats().first().title, expected);
        // A string comparison is enough because the times share one format and start with the
        // year.
        QVERIFY(f.model->chats().first().updatedAt > QStringLiteral("2024-01-01T00:00:00Z"));
        // The other chat keeps its empty time: a turn stamps only the chat it ran in.
        QCOMPARE(f.model->chats().at(1).updatedAt, QString());
    }

    void chatUpdateEvents()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        // The "\n" is a separate ordinary literal next to each raw one, because a raw literal
        // would keep the backslash and the letter as they are.
        f.chatResponse = Response::stream(
            200, {{0, R"({"type":"chat_updated","id":"c0","title":"Renamed","updated_at":"U0"})" "\n"},
                  {0, R"({"type":"chat_updated","id":"missing","title":"Ghost"})" "\n"},
                  {0, R"({"type":"chat_updated","title":5,"updated_at":7})" "\n"}});
        run(f.model->send(QStringLiteral("hi"), f.client()));
        QCOMPARE(f.model->chats().size(), 2); // a chat missing from the list is not added
        // The event names "c0" while "c1" runs the turn, so updates reach chats other than the
        // active one.
        QCOMPARE(f.model->chats().at(1).title, QStringLiteral("Renamed"));
        QCOMPARE(f.model->chats().at(1).updatedAt, QStringLiteral("U0"));
        // Without an id the active chat; without a title "New Chat".
        QCOMPARE(f.model->chats().at(0).title, QStringLiteral("New Chat"));
        QCOMPARE(f.model->chats().at(0).id, QStringLiteral("c1"));
    }

    // A blank title would leave an empty pill: it reads as no title.
    void blankTitleIsNewChat_data()
    {
        // The column holds JSON text with its quotes, ready to be placed into the event. The
        // doubled backslashes keep the line break as a JSON escape; a real one would split the
        // event into two lines.
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("empty") << QByteArray("\"\"");
        QTest::newRow("white space") << QByteArray("\" \\n\\t\"");
    }

    void blankTitleIsNewChat()
    {
        QFETCH(QByteArray, title);
        TurnFixture f;
        QVERIFY(f.listen());
        f.chatResponse = Response::stream(200, {{0, R"({"type":"chat_updated","id":"c0","title":)" + title + "}\n"}});
        run(f.model->send(QStringLiteral("hi"), f.client()));
        // Checks first that "c0" is still the second chat, so that the title below is read from
        // the right entry.
        QCOMPARE(f.model->chats().at(1).id, QStringLiteral("c0"));
        QCOMPARE(f.model->chats().at(1).title, QStringLiteral("New Chat"));
    }

    // A stream cut short keeps what it brought; the failure follows as a
    // message of its own, and both are what is saved.
    void cutStream_data()
    {
        // Each row lists what arrives before the connection drops and what must remain of it.
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QString>("kept"); // the turn's assistant message; empty: turned into the error
        QTest::newRow("after part of the answer") << QList<QByteArray>{R"({"type":"delta","text":"Hel"})",
                                                                       R"({"type":"delta","text":"lo"})"}
                                                  << "assistant:Hello";
        // A tool call alone is enough to keep the message. The break marks the call as ended, as a
        // proper end of the stream would.
        QTest::newRow("after a tool call") << QList<QByteArray>{R"({"type":"tool_call","name":"search"})"}
                                           << "assistant: [search(null)=ended]";
        // Even a complete answer does not make the turn a success when the stream breaks
        // afterwards: the error still follows and the log status is "error".
        QTest::newRow("after the answer") << QList<QByteArray>{R"({"type":"answer","text":"Done"})"}
                                          << "assistant:Done";
        // With nothing to keep, the waiting assistant message is turned into the error instead of
        // leaving an empty bubble before it.
        QTest::newRow("before anything") << QList<QByteArray>{} << "";
    }

    void cutStream()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QString, kept);
        TurnFixture f;
        QVERIFY(f.listen());
        QList<Response::Part> parts;
        for (const QByteArray &line : lines)
            parts.append({0, line + '\n'});
        // Without a line the connection closes before the answer's head.
        f.chatResponse = parts.isEmpty() ? Response::closeWithoutResponse()
                                         : Response::stream(200, parts, Response::End::Drop);

        run(f.model->send(QStringLiteral("hi"), f.client()));

        // A copy of the list, so the reference to the last message taken below stays valid
        // whatever the model does next.
        const QList<ChatMessage> messages = f.model->messages();
        QVERIFY(messages.size() >= 2);
        const ChatMessage &error = messages.last();
        QCOMPARE(error.role, ChatMessage::Role::error);
        QVERIFY(!error.text.isEmpty());
        // Skips the prompt. The wording of the error depends on the network layer, so it is read
        // from the message itself; only its place and its role are fixed.
        QCOMPARE(describeMessages(messages.mid(1)),
                 kept.isEmpty() ? QStringLiteral("error:") + error.text
                                : kept + QStringLiteral(" | error:") + error.text);
        // A message left pending would look as if the turn were still running.
        for (const ChatMessage &message : messages)
            QVERIFY(!message.pending);
        const ChatLog &log = f.model->logs().first();
        // The broken stream decides the status, even in the row where an answer had already come.
        QCOMPARE(log.status, QStringLiteral("error"));
        // An answer that came stays the log's final answer.
        QCOMPARE(log.finalAnswer, kept == QLatin1String("assistant:Done") ? QStringLiteral("Done") : error.text);
        QVERIFY(!f.model->busy());

        const auto saves = f.requestsTo("/chats/ui-state");
        QCOMPARE(saves.size(), 1);
        const JSONValue expected = JSONValue::Object{{QStringLiteral("id"), QStringLiteral("c1")},
                                                     {QStringLiteral("messages"), ChatModel::encodeMessages(messages)}};
        QCOMPARE(decodeBody(saves.first()).pretty(), expected.pretty());
    }

    // Calls of a turn are matched by name in order, each result in constant
    // time: many calls of a few tools all get their own result.
    void manyToolCalls()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        QByteArray body;
        // With three names in rotation, each name has 1000 calls, so several calls of one name are
        // open at the same time.
        constexpr int count = 3000;
        for (int i = 0; i < count; ++i)
            body += "{\"type\":\"tool_call\",\"name\":\"t" + QByteArray::number(i % 3) + "\",\"arguments\":"
                    + QByteArray::number(i) + "}\n";
        // Results come in the order of the calls, so result i belongs to call i. Result 4 is named
        // "t1" like result 1; call 1 is already filled by then, which leaves call 4 as the first
        // open one.
        for (int i = 0; i < count - 1; ++i) // the last call gets no result
            body += "{\"type\":\"tool_result\",\"name\":\"t" + QByteArray::number(i % 3) + "\",\"result\":"
                    + QByteArray::number(i) + "}\n";
        // The whole body is a single part, so the model has to find the line ends itself and
        // cannot rely on one event per chunk.
        f.chatResponse = Response::stream(200, {{0, body}});
        // Thousands of events need more time than the default limit leaves on a slow machine.
        run(f.model->send(QStringLiteral("hi"), f.client()), 60000);
        const ChatMessage &message = f.model->messages().last();
        QCOMPARE(message.tools.size(), count);
        for (int i = 0; i < count - 1; ++i) {
            // Both sides are optionals of the same type, as QCOMPARE needs, and a missing result
            // fails here instead of being dereferenced.
            QCOMPARE(message.tools.at(i).result, std::optional<JSONValue>(JSONValue(i)));
            QVERIFY(!message.tools.at(i).endedWithoutResult);
        }
        // Call 2999 is the one left open; the end of the stream marks it without inventing a
        // result.
        QVERIFY(!message.tools.last().result);
        QVERIFY(message.tools.last().endedWithoutResult);
    }

    void nothingToSend_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withClient");
        // The last character is an em space, so blank means Unicode white space and not only the
        // ASCII kind.
        QTest::newRow("blank") << " \n\t \u2003" << true;
        QTest::newRow("empty") << "" << true;
        // Real text without a client is also dropped silently: it is not handed back, and no error
        // message appears in the chat.
        QTest::newRow("no client") << "hello" << false;
    }

    void nothingToSend()
    {
        QFETCH(QString, text);
        QFETCH(bool, withClient);
        TurnFixture f;
        QVERIFY(f.listen());
        // The spies exist before the call, so even a brief change of busy to on and back would be
        // counted.
        QSignalSpy busy(f.model.get(), &ChatModel::busyChanged);
        QSignalSpy returned(f.model.get(), &ChatModel::promptReturned);
        run(f.model->send(text, withClient ? std::optional<APIClient>(f.client()) : std::nullopt));
        QVERIFY(f.model->messages().isEmpty());
        QVERIFY(f.model->logs().isEmpty());
        QCOMPARE(busy.count(), 0);
        QCOMPARE(returned.count(), 0);
        QCOMPARE(f.paths(), QStringList());
    }

    // Without an active chat the turn makes one first; when that fails, nothing
    // is added and the text comes back with the reason.
    void newChatFirst_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error"); // empty: the turn runs

        // The empty error marks the row in which the turn goes on. The reply is titled "New Chat",
        // so the prompt then renames the chat.
        QTest::newRow("made") << 200 << QByteArray(R"({"chat":{"id":"n1","title":"New Chat"}})") << "";
        QTest::newRow("failed") << 500 << QByteArray(R"({"error":"Disk full"})") << "Disk full";
        // The request succeeds, but an id that is not a string cannot be used, so the model
        // reports a reason of its own.
        QTest::newRow("no usable chat") << 200 << QByteArray(R"({"chat":{"id":3}})")
                                        << "The backend did not start a new chat.";
    }

    void newChatFirst()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        TurnFixture f;
        QVERIFY(f.listen());
        // Removes the active chat the fixture set, which makes `send` create one first.
        f.model->setActiveChatId(std::nullopt);
        f.routes.insert("/chats", Response::json(status, reply));
        f.chatResponse = eventStream(R"({"type":"answer","text":"ok"})");
        QSignalSpy returned(f.model.get(), &ChatModel::promptReturned);

        run(f.model->send(QStringLiteral(" Remember the door "), f.client()));
        if (error.isEmpty()) {
            // The order matters: the chat has to exist before the prompt is streamed, and the save
            // comes last.
            QCOMPARE(f.paths(), (QStringList{"POST /chats", "POST /chat", "POST /chats/ui-state"}));
            QCOMPARE(f.model->activeChatId(), std::optional<QString>("n1"));
            // The new chat is at the front of the list and has already taken its title from the
            // trimmed prompt.
            QCOMPARE(f.model->chats().first().title, QStringLiteral("Remember the door"));
            QCOMPARE(describeMessages(f.model->messages()), QStringLiteral("user:Remember the door | assistant:ok"));
            // The save must name the chat just made, not the "c1" that was active before.
            QCOMPARE(decodeBody(f.requestsTo("/chats/ui-state").first())[QStringLiteral("id")],
                     std::optional<JSONValue>(JSONValue("n1")));
            QCOMPARE(returned.count(), 0);
            return;
        }
        // After the failure neither the stream nor a save is attempted.
        QCOMPARE(f.paths(), QStringList{"POST /chats"});
        QVERIFY(f.model->messages().isEmpty());
        QVERIFY(f.model->logs().isEmpty());
        QVERIFY(!f.model->busy());
        QCOMPARE(f.model->errorMessage(), std::optional<QString>(error));
        QCOMPARE(returned.count(), 1);
        // The text comes back as typed, with its outer spaces, so the composer can restore it
        // unchanged.
        QCOMPARE(returned.first().first().toString(), QStringLiteral(" Remember the door "));
    }

    // A second send while the first waits for its new chat is refused, and its text handed back.
    void sendWhileTheNewChatIsMade()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        f.model->setActiveChatId(std::nullopt);
        Response slowChat = Response::json(200, R"({"chat":{"id":"n1","title":"New Chat"}})");
        // The delay holds the first send in its wait for the new chat, which is the moment the
        // second one has to hit.
        slowChat.delayMs = 300;
        f.routes.insert("/chats", slowChat);
        f.chatResponse = eventStream(R"({"type":"answer","text":"ok"})");
        QSignalSpy returned(f.model.get(), &ChatModel::promptReturned);

        QCoro::Task<> first = f.model->send(QStringLiteral("first"), f.client());
        // Waits until the creation request has arrived, so the second send surely meets the first
        // one in progress.
        QVERIFY(f.responder.waitForRequests(1));
        run(f.model->send(QStringLiteral("second"), f.client()));
        QCOMPARE(returned.count(), 1);
        QCOMPARE(returned.first().first().toString(), QStringLiteral("second"));

        // The refusal must not disturb the first send, which goes on to its own stream and save.
        run(std::move(first));
        QCOMPARE(f.paths(), (QStringList{"POST /chats", "POST /chat", "POST /chats/ui-state"}));
        QCOMPARE(describeMessages(f.model->messages()), QStringLiteral("user:first | assistant:ok"));
        QCOMPARE(returned.count(), 1);
    }

    // Edits name their chat and message: anything else than the user message
    // still at that position in the active chat sends nothing.
    void edit_data()
    {
        // "position N" asks the model for a target at that index and builds one by hand if it
        // refuses; the other words pick special cases in `edit`.
        QTest::addColumn<QString>("target"); // how the target is made
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");

        // The spaces around the new text check the trimming: the request and the message hold
        // "edited".
        QTest::newRow("user message at 2 of 4") << "position 2" << "  edited  " << true;
        QTest::newRow("first message") << "position 0" << "edited" << true;
        QTest::newRow("assistant message") << "assistant 1" << "edited" << false;
        // The conversation has four messages, so 4 is the first index beyond it.
        QTest::newRow("past the end") << "position 4" << "edited" << false;
        QTest::newRow("negative") << "position -1" << "edited" << false;
        QTest::newRow("another chat") << "other chat" << "edited" << false;
        // Position and text still fit after the reload, and only the id differs. This shows that
        // the id is compared too.
        QTest::newRow("id changed") << "reloaded" << "edited" << false;
        QTest::newRow("blank text") << "position 2" << " \n " << false;
    }

    void edit()
    {
        QFETCH(QString, target);
        QFETCH(QString, text);
        QFETCH(bool, accepted);

        TurnFixture f;
        QVERIFY(f.listen());
        // Kept in the test because the ids of these messages are needed to build targets and their
        // texts to describe what an edit leaves in place.
        const QList<ChatMessage> conversation{makeMessage(ChatMessage::Role::user, QStringLiteral("q1")),
                                              makeMessage(ChatMessage::Role::assistant, QStringLiteral("a1")),
                                              makeMessage(ChatMessage::Role::user, QStringLiteral("q2")),
                                              makeMessage(ChatMessage::Role::assistant, QStringLiteral("a2"))};
        f.model->setMessages(conversation);
        // The second log has an id that is not a string and is skipped, so the rewind contributes
        // only "L1".
        f.routes.insert("/chats/rewind",
                        Response::json(200, R"({"logs":[{"id":"L1","started_at":"S","prompt":"q1"},{"id":5}]})"));
        f.chatResponse = eventStream(R"({"type":"answer","text":"again"})");

        ChatModel::EditTarget edit;
        if (target.startsWith(QLatin1String("position "))) {
            // The prefix "position " is nine characters long; the rest is the number, which may be
            // negative.
            const qsizetype position = target.mid(9).toLongLong();
            // `editTarget` gives nothing for a position outside the list. A target made by hand
            // then checks that `editMessage` refuses it on its own as well. The id stays null
            // where there is no message to take it from.
            edit = f.model->editTarget(position).value_or(ChatModel::EditTarget{
                QStringLiteral("c1"), position >= 0 && position < 4 ? conversation.at(position).id : QUuid(), position});
        } else if (target == QLatin1String("assistant 1")) {
            // The model offers no target for an assistant message, so one is built with its true
            // id and position.
            QVERIFY(!f.model->editTarget(1));
            edit = {QStringLiteral("c1"), conversation.at(1).id, 1};
        } else if (target == QLatin1String("other chat")) {
            // Position and id are right, and only the chat is not the active one.
            edit = {QStringLiteral("c0"), conversation.at(2).id, 2};
        } else {
            // The target is taken before the reload. Encoding leaves ids out, so decoding yields
            // the same texts under new ids and the target no longer fits.
            edit = *f.model->editTarget(2);
            f.model->setMessages(ChatModel::decodeMessages(ChatModel::encodeMessages(conversation)));
        }

        QSignalSpy returned(f.model.get(), &ChatModel::promptReturned);
        run(f.model->editMessage(edit, text, f.client()));
        if (!accepted) {
            // A refused edit stops before the rewind, so the backend's history stays as it was.
            QCOMPARE(f.paths(), QStringList());
            QCOMPARE(f.model->messages().size(), 4);
            // The composer has already let go of the text: it comes back,
            // unless there was nothing in it to send.
            QCOMPARE(returned.size(), text.trimmed().isEmpty() ? 0 : 1);
            if (!returned.isEmpty())
                QCOMPARE(returned.first().first().toString(), text);
            return;
        }
        QCOMPARE(returned.size(), 0);
        // The rewind has to succeed before the new prompt is streamed; otherwise the backend would
        // add the prompt after the old messages.
        QCOMPARE(f.paths(), (QStringList{"POST /chats/rewind", "POST /chat", "POST /chats/ui-state"}));
        // The index sent is the position of the edited message, which is also the number of
        // messages kept.
        QCOMPARE(compactText(decodeBody(f.requestsTo("/chats/rewind").first())),
                 QStringLiteral(R"({"message_index":%1})").arg(edit.position));
        QCOMPARE(compactText(decodeBody(f.requestsTo("/chat").first())), QStringLiteral(R"({"text":"edited"})"));
        QStringList kept;
        // Only the messages before the edited one survive: for position 2 these are "q1" and "a1",
        // while "q2" and its answer are cut.
        for (qsizetype i = 0; i < edit.position; ++i)
            kept.append(describeMessages({conversation.at(i)}));
        kept << QStringLiteral("user:edited") << QStringLiteral("assistant:again");
        QCOMPARE(describeMessages(f.model->messages()), kept.join(QStringLiteral(" | ")));
        // The rewind's logs, then the new turn's (whose prompt is the trimmed text).
        QCOMPARE(f.model->logs().size(), 2);
        QCOMPARE(f.model->logs().first().id, QStringLiteral("L1"));
        QCOMPARE(f.model->logs().last().prompt, QStringLiteral("edited"));
    }

    void failedRewind()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        f.model->setMessages({makeMessage(ChatMessage::Role::user, QStringLiteral("q1")),
                              makeMessage(ChatMessage::Role::assistant, QStringLiteral("a1"))});
        f.routes.insert("/chats/rewind", Response::json(409, R"({"error":"No chat is active."})"));
        QSignalSpy returned(f.model.get(), &ChatModel::promptReturned);
        // Message 0 is a user message in the active chat, so the target exists and can be
        // dereferenced.
        run(f.model->editMessage(*f.model->editTarget(0), QStringLiteral("new"), f.client()));
        QCOMPARE(f.model->errorMessage(), std::optional<QString>("No chat is active."));
        QCOMPARE(returned.size(), 1);
        QCOMPARE(returned.first().first().toString(), QStringLiteral("new"));
        // The messages are cut only after the backend has agreed, so a refusal leaves the
        // conversation whole.
        QCOMPARE(describeMessages(f.model->messages()), QStringLiteral("user:q1 | assistant:a1"));
        QCOMPARE(f.paths(), QStringList{"POST /chats/rewind"});

        // A later edit is a new turn: the failure is behind it.
        f.routes.insert("/chats/rewind", Response::json(200, R"({})"));
        run(f.model->editMessage(*f.model->editTarget(0), QStringLiteral("new"), f.client()));
        QCOMPARE(f.model->errorMessage(), std::nullopt);
        // The reply `{}` carries no logs, so this single entry is the one of the new turn.
        QVERIFY(f.model->logs().size() == 1);
    }

    // The conversation changes while the rewind is out: nothing is cut, no turn runs.
    void conversationChangesDuringTheRewind()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        f.model->setMessages({makeMessage(ChatMessage::Role::user, QStringLiteral("q1")),
                              makeMessage(ChatMessage::Role::assistant, QStringLiteral("a1"))});
        Response slow = Response::json(200, R"({"logs":[]})");
        // Leaves time to replace the conversation while the rewind is still unanswered.
        slow.delayMs = 200;
        f.routes.insert("/chats/rewind", slow);
        QCoro::Task<> edit = f.model->editMessage(*f.model->editTarget(0), QStringLiteral("new"), f.client());
        // The request has to be out before the change; otherwise the edit would be refused at the
        // start and the later check would not be reached.
        QVERIFY(f.responder.waitForRequests(1));
        // Position 0 is again a user message in the same chat, but with another id, so the check
        // after the rewind has to compare ids.
        f.model->setMessages({makeMessage(ChatMessage::Role::user, QStringLiteral("reloaded"))});
        run(std::move(edit));
        QCOMPARE(describeMessages(f.model->messages()), QStringLiteral("user:reloaded"));
        QCOMPARE(f.paths(), QStringList{"POST /chats/rewind"});
        // The model takes turns again afterwards.
        f.chatResponse = eventStream(R"({"type":"answer","text":"ok"})");
        run(f.model->send(QStringLiteral("next"), f.client()));
        QCOMPARE(f.requestsTo("/chat").size(), 1);
    }

    // stopping lasts as long as the stop request, and the request ends nothing by itself.
    void stopCoversOnlyTheRequest()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        // Sends one event and keeps the connection open, so nothing from the backend ends the
        // turn.
        f.chatResponse = Response::stream(200, {{0, R"({"type":"delta","text":"working"})" "\n"}},
                                          Response::End::Hold);
        Response slowStop = Response::json(200, R"({"ok":true})");
        slowStop.delayMs = 200;
        f.routes.insert("/chat/stop", slowStop);

        run(f.model->stop(f.client())); // not busy: nothing is sent
        QCOMPARE(f.paths(), QStringList());

        QCoro::Task<> turn = f.model->send(QStringLiteral("long job"), f.client());
        // Runs the event loop until the first delta has been applied, which proves that the stream
        // is under way.
        QTRY_COMPARE(f.model->messages().last().text, QStringLiteral("working"));
        // Without a client there is nobody to ask, so the call returns without switching
        // `stopping` on.
        run(f.model->stop(std::nullopt));
        QVERIFY(!f.model->stopping());

        QSignalSpy stopping(f.model.get(), &ChatModel::stoppingChanged);
        QCoro::Task<> stop = f.model->stop(f.client());
        // The flag is on as soon as the call returns, before the request has reached the server.
        QVERIFY(f.model->stopping());
        // The chat stream is the first request and the stop the second, so waiting for two means
        // the stop has arrived.
        QVERIFY(f.responder.waitForRequests(2));
        QVERIFY(f.model->stopping());
        run(std::move(stop));
        QVERIFY(!f.model->stopping());
        // Exactly one change to on and one to off; the two calls that sent nothing came before the
        // spy.
        QCOMPARE(stopping.count(), 2);
        QCOMPARE(compactText(decodeBody(f.requestsTo("/chat/stop").first())), QStringLiteral("{}"));
        // The turn is still running: only the backend ends it.
        QVERIFY(f.model->busy());
        QVERIFY(f.model->messages().last().pending);

        f.responder.stop();
        run(std::move(turn));
        QVERIFY(!f.model->busy());
    }

    // A backend that answers the stop request but never ends the stream: the
    // turn is ended on our side once the stop deadline has passed.
    void stopEndsAStreamThatNeverEnds()
    {
        // The first half lets the stop deadline end a silent stream; the second half checks that
        // an old deadline cannot end a later turn.
        TurnFixture f;
        QVERIFY(f.listen());
        f.chatResponse = Response::stream(200, {{0, R"({"type":"delta","text":"working"})" "\n"}},
                                          Response::End::Hold);
        f.routes.insert("/chat/stop", Response::json(200, R"({"ok":true})"));
        // Short, so the test does not wait long, yet longer than the 100 ms the backend takes to
        // stop the second turn further down.
        f.model->setStopDeadline(std::chrono::milliseconds(300));
        QCoro::Task<> turn = f.model->send(QStringLiteral("long job"), f.client());
        QTRY_COMPARE(f.model->messages().last().text, QStringLiteral("working"));
        run(f.model->stop(f.client()));
        QVERIFY(f.model->busy()); // the answered request ends nothing by itself
        // No further event arrives, so this can only finish through the deadline.
        run(std::move(turn));
        QVERIFY(!f.model->busy());
        // The turn looks just as if the backend had stopped it: the partial "working" gives way to
        // "Stopped.".
        QCOMPARE(describeMessages(f.model->messages()), QStringLiteral("user:long job | assistant:Stopped."));
        QVERIFY(!f.model->messages().last().pending);
        QCOMPARE(f.model->logs().last().status, QStringLiteral("stopped"));
        // The stream's connection is given up, and the chat saved as stopped.
        QVERIFY(f.responder.waitForClosed(0));
        // Retries until the save has reached the responder, which may happen slightly later than
        // the checks above.
        QTRY_COMPARE(f.requestsTo("/chats/ui-state").size(), 1);
        QVERIFY(compactText(decodeBody(f.requestsTo("/chats/ui-state").first())).contains("Stopped."));

        // The deadline of a stop belongs to its turn: a turn the backend
        // stopped in time leaves the next, slower one alone.
        f.chatResponse = Response::stream(200, {{0, R"({"type":"delta","text":"b"})" "\n"},
                                                {100, R"({"type":"stopped"})" "\n"}});
        QCoro::Task<> second = f.model->send(QStringLiteral("second"), f.client());
        QTRY_COMPARE(f.model->messages().last().text, QStringLiteral("b"));
        QCoro::Task<> stop = f.model->stop(f.client());
        run(std::move(second));
        // The pause of 600 ms outlasts the 300 ms deadline started by the stop of the second turn.
        // If that deadline were still active, it would end this turn with "Stopped." before "done"
        // arrives.
        f.chatResponse = Response::stream(200, {{0, R"({"type":"delta","text":"c"})" "\n"},
                                                {600, R"({"type":"answer","text":"done"})" "\n"}});
        run(f.model->send(QStringLiteral("third"), f.client()));
        QCOMPARE(f.model->messages().last().text, QStringLiteral("done"));
        // The stop task is still held by the test, so it is settled before the fixture goes away.
        run(std::move(stop));
    }

    // A stop request still out when the turn ends keeps stopping on until it returns.
    void turnEndsWhileStopIsOut()
    {
        TurnFixture f;
        QVERIFY(f.listen());
        f.chatResponse = Response::stream(200, {{0, R"({"type":"delta","text":"a"})" "\n"},
                                                {300, R"({"type":"stopped"})" "\n"}});
        Response slowStop = Response::json(200, R"({"ok":true})");
        // The turn ends about 300 ms after it starts and the stop reply takes 800 ms, which leaves
        // a wide gap in which only `stopping` is on.
        slowStop.delayMs = 800;
        f.routes.insert("/chat/stop", slowStop);
        QCoro::Task<> turn = f.model->send(QStringLiteral("x"), f.client());
        QTRY_COMPARE(f.model->messages().last().text, QStringLiteral("a"));
        QCoro::Task<> stop = f.model->stop(f.client());
        run(std::move(turn));
        // The two flags are independent: busy follows the stream, `stopping` follows the request.
        QVERIFY(!f.model->busy());
        QVERIFY(f.model->stopping());
        run(std::move(stop));
        QVERIFY(!f.model->stopping());
        QCOMPARE(f.model->messages().last().text, QStringLiteral("Stopped."));
    }

    // While the stream pauses, the conversation is replaced (or the model goes
    // away). The rest of the turn must touch nothing and save nothing.
    // A turn whose stream broke while the backend went away, and whose
    // messages could not be saved either: once a later backend run serves the
    // chat, a turn it does not hold gives its prompt (as typed) back to the
    // chat's draft, and the chat says why.
    void cutTurnGivesItsPromptBack_data()
    {
        // The rows vary one condition at a time around the first, in which the prompt is given
        // back.
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<QString>("servedBy");   // the token of the run that serves the chat again
        QTest::addColumn<QByteArray>("history"); // the chat's messages there
        QTest::addColumn<QString>("before");     // how the chat comes back
        QTest::addColumn<QString>("draft");      // the chat's draft afterwards
        QTest::addColumn<bool>("told");

        // The history in which the backend lost the turn: it ends before the prompt.
        const QByteArray lost = R"([{"role":"user","text":"earlier"},{"role":"assistant","text":"yes"}])";
        // The history holds the prompt in its trimmed form, which must be recognised as the same
        // turn although the user typed spaces around it.
        const QByteArray kept = R"([{"role":"user","text":"earlier"},{"role":"assistant","text":"yes"},
            {"role":"user","text":"hi there"},{"role":"assistant","text":"Hel"}])";
        // What goes back into the draft is the text as typed, with its leading spaces and its line
        // break.
        const QString prompt = QStringLiteral("  hi there\n");
        QTest::newRow("lost by the backend") << true << "next run" << lost << "load" << prompt << true;
        QTest::newRow("kept by the backend") << true << "next run" << kept << "load" << "" << false;
        // The prompt goes in front of what was typed meanwhile, separated by a blank line, so
        // neither text is lost.
        QTest::newRow("typed meanwhile") << true << "next run" << lost << "typed" << prompt + "\n\nand more" << true;
        QTest::newRow("another chat active first") << true << "next run" << lost << "select" << prompt << true;
        // The token equals the default of `client()`, so this is the run that served the turn, and
        // it may still hold or save it.
        QTest::newRow("the same run still") << true << "token" << lost << "load" << "" << false;
        // Once the save has succeeded the backend has the turn, so nothing is given back even if
        // the history lacks it.
        QTest::newRow("saved after the break") << false << "next run" << lost << "load" << "" << false;
        // A later turn in the same chat drops the claim of the cut one, so an old prompt does not
        // reappear in the composer.
        QTest::newRow("the user moved on") << true << "next run" << lost << "moved on" << "" << false;
        QTest::newRow("chat deleted") << true << "next run" << lost << "deleted" << "" << false;
    }

    void cutTurnGivesItsPromptBack()
    {
        QFETCH(bool, saveFails);
        QFETCH(QString, servedBy);
        QFETCH(QByteArray, history);
        QFETCH(QString, before);
        QFETCH(QString, draft);
        QFETCH(bool, told);

        TurnFixture f;
        QVERIFY(f.listen());
        f.model->setMessages({makeMessage(ChatMessage::Role::user, QStringLiteral("earlier")),
                              makeMessage(ChatMessage::Role::assistant, QStringLiteral("yes"))});
        // Part of an answer arrives before the break, so the error is a message of its own at the
        // end.
        f.chatResponse = Response::stream(200, {{0, R"({"type":"delta","text":"Hel"})" "\n"}}, Response::End::Drop);
        // Both conditions are needed for a turn to count as lost: the stream broke and the save
        // failed too.
        if (saveFails)
            f.routes.insert("/chats/ui-state", Response::closeWithoutResponse());
        run(f.model->send(QStringLiteral("  hi there\n"), f.client()));
        QCOMPARE(f.model->messages().last().role, ChatMessage::Role::error);
        QCOMPARE(f.model->draft(QStringLiteral("c1")).text, QString()); // nothing yet: the run may still save it

        // The row "select" loads with "c0" active, so "c1" comes into view only through a later
        // selection.
        const QString activeFirst = before == QLatin1String("select") ? QStringLiteral("c0") : QStringLiteral("c1");
        f.routes.insert("/chats", Response::json(200, QStringLiteral(R"({"chats":[{"id":"c1","title":"C1"},
            {"id":"c0","title":"C0"}],"active_chat_id":"%1"})").arg(activeFirst).toUtf8()));
        f.routes.insert("/chats/c1", Response::json(200, R"({"messages":)" + history + "}"));
        f.routes.insert("/chats/c0", Response::json(200, R"({"messages":[]})"));
        // Selecting a chat returns its messages in the same reply, so the check for a lost turn
        // has to work on this path as well as on `load`.
        f.routes.insert("/chats/select", Response::json(200, R"({"active_chat_id":"c1","messages":)" + history + "}"));
        // From here on saves succeed again, including that of the extra turn in the row "moved
        // on".
        f.routes.insert("/chats/ui-state", Response::json(200, R"({"ok":true})"));
        const APIClient next = f.client(servedBy);
        if (before == QLatin1String("typed"))
            f.model->setDraft(QStringLiteral("c1"), {QStringLiteral("and more"), std::nullopt});
        if (before == QLatin1String("moved on")) {
            f.chatResponse = eventStream(R"({"type":"answer","text":"ok"})");
            run(f.model->send(QStringLiteral("something else"), f.client()));
        }
        if (before == QLatin1String("deleted")) {
            // The delete goes to the same path as the read of the messages, so the entry is
            // changed for the delete and put back afterwards.
            f.routes.insert("/chats/c1", Response::json(200, R"({"chats":[{"id":"c0","title":"C0"}],"active_chat_id":"c0"})"));
            run(f.model->deleteChat(QStringLiteral("c1"), f.client()));
            // The list served at load names "c1" again, so its history must be readable. The
            // deleted chat comes back under its old id and still gets no draft.
            f.routes.insert("/chats/c1", Response::json(200, R"({"messages":)" + history + "}"));
        }
        run(f.model->load(next));
        if (before == QLatin1String("select")) {
            QCOMPARE(f.model->draft(QStringLiteral("c1")).text, QString()); // not on view yet
            QVERIFY(!f.model->errorMessage());
            // Only now is the history of "c1" seen, so this is the step that gives the prompt
            // back.
            run(f.model->selectChat(QStringLiteral("c1"), next));
        }
        QCOMPARE(f.model->activeChatId(), std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(f.model->draft(QStringLiteral("c1")).text, draft);
        // The message explains why old text has appeared in the composer, so it is expected
        // exactly in the rows where the draft receives the prompt.
        QCOMPARE(f.model->errorMessage(), told ? std::optional<QString>(ChatModel::cutTurnMessage) : std::nullopt);
        if (!told)
            return;
        // Told once: the chat's next history from yet another run says nothing more.
        const APIClient third = f.client(QStringLiteral("third run"));
        f.routes.insert("/chats/select", Response::json(200, R"({"active_chat_id":"c0","messages":[]})"));
        run(f.model->selectChat(QStringLiteral("c0"), third));
        QVERIFY(!f.model->errorMessage()); // it belonged to the chat left
        // This history is empty and thus lacks the prompt as well. If the cut turn were still
        // remembered, it would be given back a second time.
        f.routes.insert("/chats/select", Response::json(200, R"({"active_chat_id":"c1","messages":[]})"));
        run(f.model->selectChat(QStringLiteral("c1"), third));
        QVERIFY(!f.model->errorMessage());
        // The draft survives leaving the chat and coming back, and it holds the prompt only once.
        QCOMPARE(f.model->draft(QStringLiteral("c1")).text, draft);
    }

    void conversationReplacedMidStream_data()
    {
        // "load" with a chat id reads the list again with that chat active, "set" replaces the
        // messages directly, and "destroy" deletes the model.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("shown");
        QTest::newRow("same chat reloaded") << "load c1" << "user:from the backend";
        QTest::newRow("another chat loaded") << "load c2" << "user:in c2";
        QTest::newRow("messages set") << "set" << "user:set by hand";
        QTest::newRow("model destroyed") << "destroy" << "";
    }

    void conversationReplacedMidStream()
    {
        QFETCH(QString, change);
        QFETCH(QString, shown);

        TurnFixture f;
        QVERIFY(f.listen());
        // The first event, then a pause, then the rest.
        f.chatResponse = Response::stream(
            200, {{0, R"({"type":"delta","text":"partial"})" "\n"},
                  {1000, R"({"type":"tool_call","name":"add_memory"})" "\n"
                         R"({"type":"tool_result","name":"add_memory","result":{}})" "\n"
                         R"({"type":"chat_updated","id":"c2","title":"Taken over"})" "\n"
                         R"({"type":"answer","text":"late","metrics":{"elapsed_seconds":1,"total_tokens":3,)"
                         R"("tokens_per_second":1,"context_tokens":5,"context_limit_tokens":50}})" "\n"}});
        // Decides which chat the reloaded list names as active: either the one the turn runs in or
        // another one.
        const QString active = change == QLatin1String("load c2") ? QStringLiteral("c2") : QStringLiteral("c1");
        f.routes.insert("/chats", Response::json(200, QStringLiteral(R"({"chats":[{"id":"c2","title":"C2"},
            {"id":"c1","title":"C1"}],"active_chat_id":"%1"})").arg(active).toUtf8()));
        f.routes.insert("/chats/c1", Response::json(200, R"({"messages":[{"role":"user","text":"from the backend"}]})"));
        f.routes.insert("/chats/c2", Response::json(200, R"({"messages":[{"role":"user","text":"in c2"}]})"));

        QCoro::Task<> turn = f.model->send(QStringLiteral("hi"), f.client());
        // The change has to happen during the pause, so the first delta must have been applied
        // already.
        QTRY_COMPARE(f.model->messages().last().text, QStringLiteral("partial"));
        if (change.startsWith(QLatin1String("load"))) {
            // A backend run of another token: the list and conversation are read again.
            run(f.model->load(f.client(QStringLiteral("another token"))));
        } else if (change == QLatin1String("set")) {
            // The same chat stays active, so the turn has to notice that its messages are gone and
            // not merely compare chat ids.
            f.model->setMessages({makeMessage(ChatMessage::Role::user, QStringLiteral("set by hand"))});
        } else {
            // The coroutine is still waiting for the stream and must resume without touching the
            // destroyed model.
            f.model.reset();
        }
        int changes = 0;
        // Connected after the replacement, so only changes made by the rest of the old turn are
        // counted.
        if (f.model)
            connect(f.model.get(), &ChatModel::messageChanged, f.model.get(), [&] { ++changes; });
        const auto outcome = AsyncTest::settle(std::move(turn));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        // A save here would overwrite the chat on the backend with the messages of an abandoned
        // turn.
        QVERIFY(f.requestsTo("/chats/ui-state").isEmpty());
        // With the model gone, finishing without an exception and without a save is all there is
        // to check.
        if (!f.model)
            return;
        QCOMPARE(changes, 0);
        QCOMPARE(describeMessages(f.model->messages()), shown);
        QVERIFY(!f.model->busy());
        // It would be 1 if the late tool result had been counted.
        QCOMPARE(f.model->memoryRevision(), 0);
        // It would be 50 if the metrics of the late answer had been taken over.
        QCOMPARE(f.model->contextLimitTokens(), 0);
        for (const ChatSummary &chat : f.model->chats())
            QVERIFY(chat.title != QLatin1String("Taken over"));
        // No entry may read as completed, since the late answer belongs to a turn that was given
        // up.
        for (const ChatLog &log : f.model->logs())
            QVERIFY(log.status != QLatin1String("completed"));
    }
};

// Starts a core application without a GUI, which is enough for the event loop that networking and
// timers need. The moc file is included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestChatTurn)
#include "tst_ChatTurn.moc"
