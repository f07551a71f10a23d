/*
 * Drives ChatModel through loading, creating, selecting, deleting, sending, editing and stopping
 * chats, and checks both the state it shows and the requests it makes. Chats and messages are put
 * in place by direct backend calls, so a model learns of them only through its own requests. Most
 * tests pass each operation to run(), which settles it before any state is compared; tests about
 * overlap hold the task themselves and use delays to keep a request out. init() and cleanup()
 * replace the backend around each test, and clearRequests() separates setup traffic from the
 * traffic that is compared.
 */
#include "chat/ChatModel.h"

#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The chat model against the stand-in backend: each test gets a fresh backend
// with an empty data folder.
class TestChatModel : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandInBackend> backend;

    // Reads the address and token at the moment of the call, so a client made after
    // backend->restart() carries the new run's values. Call it again after a restart instead of
    // keeping an earlier result.
    APIClient client() const { return APIClient(backend->base(), backend->token()); }

    // Makes a chat through the backend itself (not the model); it becomes the active one.
    QString makeChat()
    {
        // The id sits inside the reply's "chat" object. Qt's JSON getters give empty values for
        // missing keys, so a failed creation comes back as an empty id and is not reported here.
        const QJsonObject reply = backend->call(QStringLiteral("POST"), QStringLiteral("/chats"), QJsonObject{});
        return reply.value(QStringLiteral("chat")).toObject().value(QStringLiteral("id")).toString();
    }

    // Sends the whole conversation, which takes the place of the stored one: saving "before" and
    // later "after" and "reply" leaves just the last two.
    void saveMessages(const QString &chatId, const QJsonArray &messages)
    {
        backend->call(QStringLiteral("POST"), QStringLiteral("/chats/ui-state"),
                      QJsonObject{{QStringLiteral("id"), chatId}, {QStringLiteral("messages"), messages}});
    }

    // Without metrics the key is left out altogether, not written as null. Tests use this to place
    // messages that must not affect the model's context figures.
    static QJsonObject message(const QString &role, const QString &text, std::optional<QJsonObject> metrics = {})
    {
        QJsonObject object{{QStringLiteral("role"), role}, {QStringLiteral("text"), text}};
        if (metrics)
            object.insert(QStringLiteral("metrics"), *metrics);
        return object;
    }

    // Only the two context values vary, because they are what the tests compare with
    // contextTokens() and contextLimitTokens(). The other three are fixed filler.
    static QJsonObject metrics(int contextTokens, int contextLimit)
    {
        return QJsonObject{{QStringLiteral("elapsed_seconds"), 1.5},
                           {QStringLiteral("total_tokens"), 40},
                           {QStringLiteral("tokens_per_second"), 12},
                           {QStringLiteral("context_tokens"), contextTokens},
                           {QStringLiteral("context_limit_tokens"), contextLimit}};
    }

    // "METHOD path" of every request the backend served since the last clear.
    QStringList requestLines()
    {
        // Keeps the order in which the backend recorded the requests, and the tests compare that
        // order exactly. Direct calls such as makeChat() are recorded too, so setup must come
        // before clearRequests(); installing faults adds no line.
        QStringList lines;
        for (const QJsonValue &request : backend->requests()) {
            const QJsonObject object = request.toObject();
            lines.append(object.value(QStringLiteral("method")).toString() + QLatin1Char(' ')
                         + object.value(QStringLiteral("path")).toString());
        }
        return lines;
    }

    // Keeps the list order, so comparing the result also checks which chat the model puts first.
    static QStringList ids(const QList<ChatSummary> &chats)
    {
        QStringList list;
        for (const ChatSummary &chat : chats)
            list.append(chat.id);
        return list;
    }

    static QStringList texts(const QList<ChatMessage> &messages)
    {
        QStringList list;
        for (const ChatMessage &message : messages)
            list.append(message.text);
        return list;
    }

    // Takes ownership of the task and waits for it to settle. A failed check records the failure
    // but returns from run() alone, so the calling test continues with its next statement.
    static void run(QCoro::Task<> task)
    {
        const auto outcome = AsyncTest::settle(std::move(task));
        QVERIFY2(outcome.finished, "the operation did not finish in time");
        QVERIFY2(!outcome.error, "the operation threw to its caller");
    }

private slots:
    // Qt Test calls this before each test function and before each data row. If a check in it
    // fails, the test function itself is skipped.
    void init()
    {
        backend = std::make_unique<StandInBackend>();
        StandInBackend::Options options;
        // Zero keeps ordinary turns quick. stopEndsASlowTurn() starts its own backend with 30
        // here, so that its turn is still running when it is stopped.
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("0"));
        QVERIFY2(backend->start(options), qPrintable(backend->errorString()));
    }

    void cleanup() { backend.reset(); }

    // A chat exists beforehand, so select and delete get a real id and a load would have had
    // something to find. An empty request list therefore shows that the missing client alone held
    // the operations back.
    void operationsWithoutClientDoNothing()
    {
        const QString id = makeChat();
        backend->clearRequests();
        ChatModel model;
        run(model.load(std::nullopt));
        run(model.newChat(std::nullopt));
        run(model.selectChat(id, std::nullopt));
        run(model.deleteChat(id, std::nullopt));
        QCOMPARE(requestLines(), QStringList());
        QVERIFY(!model.loaded());
        QVERIFY(model.chats().isEmpty());
    }

    void loadReadsListActiveChatAndItsSession()
    {
        // The list is newest first, and a newly made chat becomes active. The older one is
        // selected further down so that the active chat differs from the first entry; otherwise a
        // model that just took the first chat would pass too.
        const QString older = makeChat();
        const QString newer = makeChat();
        // The error message comes last and has no metrics, so the model has to look back past it
        // to the assistant message to find 900 of 32768.
        saveMessages(older, {message(QStringLiteral("user"), QStringLiteral("hello")),
                             message(QStringLiteral("assistant"), QStringLiteral("hi"), metrics(900, 32768)),
                             message(QStringLiteral("error"), QStringLiteral("it failed"))});
        backend->call(QStringLiteral("POST"), QStringLiteral("/chats/select"), QJsonObject{{QStringLiteral("id"), older}});
        backend->clearRequests();

        ChatModel model;
        // Created before the load so that it catches the change; a count of one shows that
        // loaded() changed once, not once for each of the two replies.
        QSignalSpy loadedSpy(&model, &ChatModel::loadedChanged);
        run(model.load(client()));
        QCOMPARE(ids(model.chats()), (QStringList{newer, older}));
        QCOMPARE(model.chats().first().title, QStringLiteral("New Chat"));
        QVERIFY(!model.chats().first().updatedAt.isEmpty());
        QCOMPARE(model.activeChatId(), std::optional<QString>(older));
        QCOMPARE(texts(model.messages()), (QStringList{"hello", "hi", "it failed"}));
        QCOMPARE(model.messages().at(2).role, ChatMessage::Role::error);
        // The last message that has metrics gives the context figures.
        QCOMPARE(model.contextTokens(), 900);
        QCOMPARE(model.contextLimitTokens(), 32768);
        QVERIFY(model.loaded());
        QCOMPARE(loadedSpy.count(), 1);
        // The session request depends on the list reply, which names the active chat, so the two
        // requests can only come in this order.
        QCOMPARE(requestLines(), (QStringList{"GET /chats", "GET /chats/" + older}));

        // Loaded from this backend run: nothing is asked again.
        run(model.load(client()));
        // Still the two requests of the first load: the log was not cleared, so a repeated load
        // would have made it grow.
        QCOMPARE(requestLines().size(), 2);
    }

    void loadWithoutActiveIdMakesTheFirstChatActive()
    {
        const QJsonArray chats{QJsonObject{{"id", "b"}, {"title", "Second"}, {"updated_at", "2024-05-01T10:00:00Z"}},
                               QJsonObject{{"id", 7}, {"title", "number id"}},
                               QJsonObject{{"id", "a"}, {"title", "First"}}};
        // The list reply has no "active_chat_id", so the model falls back to the first usable
        // entry, "b", and asks for its session. That request needs a prepared reply too, since the
        // backend knows no such chat.
        QVERIFY(backend->setFaults({StandInBackend::replyFault("GET", "/chats", QJsonObject{{"chats", chats}}),
                                    StandInBackend::replyFault("GET", "/chats/b", QJsonObject{
                                        {"messages", QJsonArray{message("user", "from b")}}})}));
        ChatModel model;
        run(model.load(client()));
        // The entry whose id is a number is dropped.
        QCOMPARE(ids(model.chats()), (QStringList{"b", "a"}));
        // Index 1 is chat "a", because the entry between was dropped. Its missing creation date
        // reads as an empty string and does not cost the chat its place in the list.
        QCOMPARE(model.chats().at(1).createdAt, QString());
        QCOMPARE(model.activeChatId(), std::optional<QString>("b"));
        QCOMPARE(texts(model.messages()), QStringList{"from b"});
        QVERIFY(model.loaded());
    }

    // A fresh backend has no chats, so there is no active id and no session to fetch. The load
    // still counts as complete, otherwise an empty backend would be asked again at every load.
    void loadOfAnEmptyListAsksOnce()
    {
        ChatModel model;
        run(model.load(client()));
        QVERIFY(model.loaded());
        QVERIFY(!model.activeChatId());
        QCOMPARE(requestLines(), QStringList{"GET /chats"});
    }

    void failedLoadsAreRepeatedUntilOneCompletes()
    {
        const QString id = makeChat();
        backend->clearRequests();
        // The final 1 makes each failure apply to one request. The first load stops at the list,
        // the second gets the list but fails at the session, and the third completes both, which
        // makes 1 + 2 + 2 = 5 requests in the comparison at the end.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("GET", "/chats", 500, "list down", 1),
                                    StandInBackend::failureFault("GET", "/chats/" + id, 500, "session down", 1)}));
        ChatModel model;
        run(model.load(client()));
        QVERIFY(model.chats().isEmpty());
        QVERIFY(!model.loaded());

        // The list arrives but the session fails: the list stays, still not loaded.
        run(model.load(client()));
        QCOMPARE(ids(model.chats()), QStringList{id});
        QCOMPARE(model.activeChatId(), std::optional<QString>(id));
        QVERIFY(!model.loaded());
        QVERIFY(!model.errorMessage()); // loads report nothing

        run(model.load(client()));
        QVERIFY(model.loaded());
        QCOMPARE(requestLines(), (QStringList{"GET /chats", "GET /chats", "GET /chats/" + id, "GET /chats",
                                              "GET /chats/" + id}));
    }

    // A restarted backend comes with a new token and may serve another data
    // folder: the list is read again instead of staying at the first load.
    void loadAgainAfterTheClientChanges()
    {
        const QString first = makeChat();
        ChatModel model;
        run(model.load(client()));
        QCOMPARE(ids(model.chats()), QStringList{first});

        // The restart keeps the data folder, so the first chat is still served. The second chat is
        // made after it and is unknown to the model, which shows whether the list was really read
        // again.
        QVERIFY2(backend->restart(), qPrintable(backend->errorString()));
        const QString second = makeChat();
        run(model.load(client()));
        QCOMPARE(ids(model.chats()), (QStringList{second, first}));
        QCOMPARE(model.activeChatId(), std::optional<QString>(second));
        QVERIFY(model.loaded());

        // Another data folder altogether.
        StandInBackend other;
        // This backend runs beside the first one with an empty folder of its own. Both known chats
        // and the active id must go, and loaded() must be true for the new run although its list
        // is empty.
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        run(model.load(APIClient(other.base(), other.token())));
        QVERIFY(model.chats().isEmpty());
        QVERIFY(!model.activeChatId());
        QVERIFY(model.loaded());
    }

    // A backend run on another data folder without chats: the conversation of
    // the previous run's chat does not stay on screen without a chat.
    void loadFromAnotherRunWithoutChatsClearsTheConversation()
    {
        // A turn sent straight to the backend creates a chat that also has a log entry, which
        // makeChat() and saveMessages() alone would not give.
        backend->request(QStringLiteral("POST"), QStringLiteral("/chat"),
                         QJsonObject{{QStringLiteral("text"), QStringLiteral("remember the blue door")}});
        const QString id = backend->call(QStringLiteral("GET"), QStringLiteral("/chats"))
                               .value(QStringLiteral("active_chat_id"))
                               .toString();
        // Replaces the turn's messages with known ones but leaves its log in place. Messages, log
        // and context figures are then all filled before the switch, so each can be seen to be
        // cleared.
        saveMessages(id, {message("user", "remember the blue door"), message("assistant", "noted", metrics(7, 70))});
        ChatModel model;
        run(model.load(client()));
        QCOMPARE(texts(model.messages()), (QStringList{"remember the blue door", "noted"}));
        QCOMPARE(model.logs().size(), 1);
        QCOMPARE(model.contextTokens(), 7);

        StandInBackend other;
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        run(model.load(APIClient(other.base(), other.token())));
        QVERIFY(model.chats().isEmpty());
        QVERIFY(!model.activeChatId());
        QVERIFY(model.messages().isEmpty());
        QVERIFY(model.logs().isEmpty());
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
        QVERIFY(model.loaded());
    }

    // The old chat has a message and the figures 10 of 100, so the clearing is visible. The new
    // chat goes to index 0 and becomes active, which moves the old one to index 1.
    void newChatGoesFirstAndClearsTheConversation()
    {
        const QString old = makeChat();
        saveMessages(old, {message("assistant", "earlier", metrics(10, 100))});
        ChatModel model;
        run(model.load(client()));
        QCOMPARE(model.contextTokens(), 10);

        // Drops the setup and load requests, so that the creation request is at index 0 below.
        backend->clearRequests();
        run(model.newChat(client()));
        // The empty object, as a body.
        const QJsonObject request = backend->requests().at(0).toObject();
        QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/chats"));
        QCOMPARE(request.value(QStringLiteral("body")), QJsonValue(QJsonObject{}));
        QCOMPARE(model.chats().size(), 2);
        QCOMPARE(model.chats().at(1).id, old);
        QCOMPARE(model.activeChatId(), std::optional<QString>(model.chats().first().id));
        QVERIFY(model.messages().isEmpty());
        QVERIFY(model.logs().isEmpty());
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
    }

    void newChatWithoutUsableChatStillClearsTheConversation()
    {
        const QString old = makeChat();
        saveMessages(old, {message("assistant", "earlier", metrics(10, 100))});
        ChatModel model;
        run(model.load(client()));
        // "chat" is a string here, not an object, so there is nothing to add to the list or make
        // active. The old chat stays listed and active, yet its messages and figures leave the
        // screen.
        QVERIFY(backend->setFaults({StandInBackend::replyFault("POST", "/chats", QJsonObject{{"chat", "nope"}})}));
        run(model.newChat(client()));
        QCOMPARE(ids(model.chats()), QStringList{old});
        QCOMPARE(model.activeChatId(), std::optional<QString>(old));
        QVERIFY(model.messages().isEmpty());
        QCOMPARE(model.contextTokens(), 0);
    }

    // A failure shown belongs to its chat: it goes when another chat becomes
    // active or a new turn starts, and stays otherwise.
    void failureClearsWithItsCause()
    {
        const QString a = makeChat();
        const QString b = makeChat();
        ChatModel model;
        run(model.load(client()));
        // Sets the failure directly, so the test needs no failing request. Chat b, made last, is
        // the active one, which makes the next call a change to the same id.
        model.setErrorMessage(QStringLiteral("Disk full"));
        model.setActiveChatId(b); // the chat already active
        QCOMPARE(model.errorMessage(), std::optional<QString>("Disk full"));
        run(model.selectChat(a, client()));
        QCOMPARE(model.activeChatId(), std::optional<QString>(a));
        QVERIFY(!model.errorMessage());

        model.setErrorMessage(QStringLiteral("Disk full"));
        // Text made only of spaces counts as empty, so no turn starts and the failure stays. The
        // next send has real text, and the start of its turn clears the message.
        run(model.send(QStringLiteral("   "), client())); // nothing to send: no turn
        QCOMPARE(model.errorMessage(), std::optional<QString>("Disk full"));
        run(model.send(QStringLiteral("hello"), client()));
        QVERIFY(!model.errorMessage());
    }

    void busyBlocksNewSelectAndDelete()
    {
        const QString a = makeChat();
        const QString b = makeChat();
        ChatModel model;
        run(model.load(client()));
        backend->clearRequests();
        model.setErrorMessage(QStringLiteral("earlier failure"));
        // Takes the place of a running turn without sending one, so the request list stays empty
        // unless one of the three blocked operations gets through.
        model.setBusy(true);
        run(model.newChat(client()));
        run(model.selectChat(a, client()));
        run(model.deleteChat(b, client()));
        QCOMPARE(requestLines(), QStringList());
        QCOMPARE(ids(model.chats()), (QStringList{b, a}));
        QCOMPARE(model.activeChatId(), std::optional<QString>(b));
        // A delete that does not start leaves the last failure shown.
        QCOMPARE(model.errorMessage(), std::optional<QString>("earlier failure"));
        model.setBusy(false);
        // The missing client is a second reason for a delete not to start. The message is cleared
        // only once a delete really begins, so it has to survive this call as well.
        run(model.deleteChat(b, std::nullopt));
        QCOMPARE(model.errorMessage(), std::optional<QString>("earlier failure"));

        // Loading is not held back by a running turn.
        ChatModel busyModel;
        busyModel.setBusy(true);
        run(busyModel.load(client()));
        QVERIFY(busyModel.loaded());
        QCOMPARE(ids(busyModel.chats()), (QStringList{b, a}));
    }

    void selectLoadsTheChosenChat()
    {
        const QString a = makeChat();
        saveMessages(a, {message("user", "in a"), message("assistant", "answer", metrics(55, 4096))});
        const QString b = makeChat();
        ChatModel model;
        run(model.load(client()));
        QCOMPARE(model.activeChatId(), std::optional<QString>(b));
        backend->clearRequests();

        // Created after the load, so it counts only list changes caused by the selection.
        QSignalSpy chatsSpy(&model, &ChatModel::chatsChanged);
        run(model.selectChat(a, client()));
        QCOMPARE(backend->requests().at(0).toObject().value(QStringLiteral("body")),
                 QJsonValue(QJsonObject{{QStringLiteral("id"), a}}));
        QCOMPARE(model.activeChatId(), std::optional<QString>(a));
        QCOMPARE(texts(model.messages()), (QStringList{"in a", "answer"}));
        QCOMPARE(model.contextTokens(), 55);
        QCOMPARE(chatsSpy.count(), 0); // the list is not touched

        // The chat already active: nothing is sent.
        run(model.selectChat(a, client()));
        // One line covers both calls. The select reply already carries the messages, so no session
        // request follows, and the repeated selection returns before sending anything.
        QCOMPARE(requestLines(), QStringList{"POST /chats/select"});
    }

    // The prepared reply has messages but names no active chat, so the model uses the id it asked
    // for. That id need not be in the list: "wanted" is not.
    void selectReplyWithoutActiveIdKeepsTheRequestedOne()
    {
        makeChat();
        ChatModel model;
        run(model.load(client()));
        QVERIFY(backend->setFaults({StandInBackend::replyFault(
            "POST", "/chats/select", QJsonObject{{"messages", QJsonArray{message("user", "x")}}})}));
        run(model.selectChat(QStringLiteral("wanted"), client()));
        QCOMPARE(model.activeChatId(), std::optional<QString>("wanted"));
        QCOMPARE(texts(model.messages()), QStringList{"x"});
    }

    // The backend does not know this id. A failed selection leaves the shown chat as it was and,
    // unlike a failed delete, reports nothing.
    void failedSelectChangesNothing()
    {
        const QString a = makeChat();
        saveMessages(a, {message("user", "kept")});
        ChatModel model;
        run(model.load(client()));
        run(model.selectChat(QStringLiteral("missing"), client()));
        QCOMPARE(model.activeChatId(), std::optional<QString>(a));
        QCOMPARE(texts(model.messages()), QStringList{"kept"});
        QVERIFY(!model.errorMessage());
    }

    // Chat b is active because it was made last. Deleting it leaves a as the active chat named by
    // the reply, and a's messages, which the model had not fetched before, must then appear.
    void deleteTheActiveChat()
    {
        const QString a = makeChat();
        saveMessages(a, {message("user", "in a")});
        const QString b = makeChat();
        ChatModel model;
        run(model.load(client()));
        QCOMPARE(model.activeChatId(), std::optional<QString>(b));

        run(model.deleteChat(b, client()));
        QCOMPARE(ids(model.chats()), QStringList{a});
        // The backend chose the next active chat; its messages were fetched.
        QCOMPARE(model.activeChatId(), std::optional<QString>(a));
        QCOMPARE(texts(model.messages()), QStringList{"in a"});
        QVERIFY(!model.errorMessage());
    }

    void deleteAnotherChatReloadsTheActiveOne()
    {
        const QString a = makeChat();
        const QString b = makeChat();
        saveMessages(b, {message("user", "before")});
        ChatModel model;
        run(model.load(client()));
        // Confirms the model holds the older text before the stored conversation changes, so that
        // the later comparison can only pass through a new fetch.
        QCOMPARE(texts(model.messages()), QStringList{"before"});
        // Changed behind the model's back: the reload after the delete shows it.
        saveMessages(b, {message("user", "after"), message("assistant", "reply", metrics(3, 9))});
        backend->clearRequests();

        run(model.deleteChat(a, client()));
        QCOMPARE(ids(model.chats()), QStringList{b});
        QCOMPARE(texts(model.messages()), (QStringList{"after", "reply"}));
        QCOMPARE(model.contextLimitTokens(), 9);
        // The delete reply already brings the new list, so the only further request is for the
        // active chat's session; no "GET /chats" comes between.
        QCOMPARE(requestLines(), (QStringList{"DELETE /chats/" + a, "GET /chats/" + b}));
    }

    void deleteReplyWithoutActiveIdLeavesNoChatActive()
    {
        const QString a = makeChat();
        saveMessages(a, {message("assistant", "x", metrics(5, 50))});
        const QString b = makeChat();
        ChatModel model;
        run(model.load(client()));
        // Makes a active and fills its messages and figures, so that deleting b, which is not the
        // active chat, still has something to clear.
        run(model.selectChat(a, client()));
        QCOMPARE(model.contextTokens(), 5);
        // The reply lists a but gives no active id. After a delete this means that no chat is
        // active, whereas a load with the same gap takes the first entry.
        QVERIFY(backend->setFaults({StandInBackend::replyFault(
            "DELETE", "/chats/" + b, QJsonObject{{"chats", QJsonArray{QJsonObject{{"id", a}, {"title", "A"}}}}})}));
        backend->clearRequests();

        run(model.deleteChat(b, client()));
        QCOMPARE(ids(model.chats()), QStringList{a});
        QVERIFY(!model.activeChatId()); // no fallback to the first entry
        QVERIFY(model.messages().isEmpty());
        QVERIFY(model.logs().isEmpty());
        QCOMPARE(model.contextTokens(), 0);
        QCOMPARE(model.contextLimitTokens(), 0);
        // With no active chat there is no session to ask for, so the delete is the only request.
        QCOMPARE(requestLines(), QStringList{"DELETE /chats/" + b});
    }

    void failedDeleteReportsAndRefetchesTheList()
    {
        const QString a = makeChat();
        saveMessages(a, {message("user", "stays")});
        ChatModel model;
        run(model.load(client()));
        const QString added = makeChat(); // made elsewhere: the refetch brings it in
        backend->clearRequests();

        QSignalSpy errorSpy(&model, &ChatModel::errorMessageChanged);
        run(model.deleteChat(QStringLiteral("missing"), client()));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Chat not found: missing"));
        QCOMPARE(ids(model.chats()), (QStringList{added, a}));
        // The refetched list also brings the backend's active id, which is now the chat made
        // elsewhere. The messages are not fetched again, so those of a stay shown although another
        // chat is active.
        QCOMPARE(model.activeChatId(), std::optional<QString>(added));
        QCOMPARE(texts(model.messages()), QStringList{"stays"}); // messages stay as they were
        QCOMPARE(requestLines(), (QStringList{"DELETE /chats/missing", "GET /chats"}));

        // The next delete clears the message when it starts, and succeeds.
        run(model.deleteChat(a, client()));
        QVERIFY(!model.errorMessage());
        // Two changes in all: the message set by the failed delete and its removal when the next
        // one starts. The first delete had no message to clear, so its start adds no signal.
        QCOMPARE(errorSpy.count(), 2);
    }

    void failedSessionAfterDeleteIsReportedToo()
    {
        const QString a = makeChat();
        const QString b = makeChat();
        ChatModel model;
        run(model.load(client()));
        // The delete itself succeeds and its reply makes a active; only the following session
        // request fails. The list and the active id from the delete reply are kept, and the
        // message is the text of the failed request.
        QVERIFY(backend->setFaults({StandInBackend::failureFault("GET", "/chats/" + a, 503, "Busy indexing")}));
        run(model.deleteChat(b, client()));
        QCOMPARE(model.errorMessage(), std::optional<QString>("Busy indexing"));
        QCOMPARE(ids(model.chats()), QStringList{a});
        QCOMPARE(model.activeChatId(), std::optional<QString>(a));
    }

    void transportFailureOfDeleteIsReported()
    {
        const QString a = makeChat();
        ChatModel model;
        run(model.load(client()));
        // Stopped after the load, so the model has a list to keep. The error text comes from the
        // transport and not from a backend reply, so it is only checked to be present and not
        // empty.
        backend->stop();
        run(model.deleteChat(a, client()));
        QVERIFY(model.errorMessage());
        QVERIFY(!model.errorMessage()->isEmpty());
        QCOMPARE(ids(model.chats()), QStringList{a}); // the refetch failed too: nothing else changed
    }

    void logsOfTheActiveChatAreRead()
    {
        backend->request(QStringLiteral("POST"), QStringLiteral("/chat"),
                         QJsonObject{{QStringLiteral("text"), QStringLiteral("remember the blue door")}});
        ChatModel model;
        run(model.load(client()));
        QCOMPARE(model.logs().size(), 1);
        QCOMPARE(model.logs().first().prompt, QStringLiteral("remember the blue door"));
        // One turn gives two messages, the prompt and its answer, but a single log entry.
        QCOMPARE(model.messages().size(), 2);
    }

    // ---- turns against the stand-in ----

    // A "remember" turn stores a memory (the watchers' counter moves), and the
    // chat then holds exactly what was shown.
    void rememberTurnIsStoredAsShown()
    {
        ChatModel model;
        run(model.load(client()));
        QVERIFY(!model.activeChatId());
        // Created after the load, so it counts only what the turn causes. The revision must equal
        // this count, which holds when it starts at zero and goes up by one with each signal.
        QSignalSpy memory(&model, &ChatModel::memoryRevisionChanged);

        // No chat is active, so the turn also creates one. The new chat gets its title from the
        // prompt, as checked below.
        run(model.send(QStringLiteral("remember the garden gate is green"), client()));
        QVERIFY(memory.count() >= 1);
        QCOMPARE(model.memoryRevision(), memory.count());
        const QString id = *model.activeChatId();
        QCOMPARE(model.chats().first().title, QStringLiteral("remember the garden gate is green"));
        QCOMPARE(model.messages().size(), 2);
        const ChatMessage &answer = model.messages().at(1);
        QCOMPARE(answer.text, QStringLiteral("I will remember that: the garden gate is green"));
        QCOMPARE(answer.tools.size(), 1);
        QCOMPARE(answer.tools.first().name, QStringLiteral("add_memory"));
        QVERIFY(answer.tools.first().result);
        QVERIFY(answer.metrics);
        // The model's limit is taken from the answer's metrics. Comparing the two, and then
        // checking for a value above zero, keeps a pair of zeros from passing.
        QCOMPARE(model.contextLimitTokens(), answer.metrics->contextLimitTokens);
        QVERIFY(model.contextLimitTokens() > 0);
        QCOMPARE(model.logs().size(), 1);
        QCOMPARE(model.logs().first().status, QStringLiteral("completed"));
        QVERIFY(!model.logs().first().modelRequests.isEmpty());

        // The memory is in the store.
        const QJsonObject episodes = backend->call(
            QStringLiteral("POST"), QStringLiteral("/tool"),
            QJsonObject{{QStringLiteral("name"), QStringLiteral("get_episodes")},
                        {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("limit"), 10}}}});
        QCOMPARE(episodes.value(QStringLiteral("episodes")).toArray().first().toObject().value(QStringLiteral("content")),
                 QJsonValue(QStringLiteral("the garden gate is green")));

        // GET "/chats/<id>" gives back what was shown, and a fresh model shows it again.
        const QJsonObject session = backend->call(QStringLiteral("GET"), QStringLiteral("/chats/") + id);
        const auto stored = JSONValue::decode(QJsonDocument(session.value(QStringLiteral("messages")).toArray()).toJson());
        QVERIFY(stored);
        // Both sides are brought to the same printed form, so a lost field, an extra key or a
        // changed value in any message shows up as a text difference.
        QCOMPARE(stored->pretty(), ChatModel::encodeMessages(model.messages()).pretty());
        ChatModel again;
        run(again.load(client()));
        QCOMPARE(ChatModel::encodeMessages(again.messages()).pretty(), stored->pretty());
        QCOMPARE(again.logs().size(), 1);
        QCOMPARE(again.logs().first().tools.first().name, QStringLiteral("add_memory"));
    }

    // An edit cuts the chat at the backend too, and the new turn follows.
    void editRewindsTheBackendChat()
    {
        ChatModel model;
        run(model.load(client()));
        run(model.send(QStringLiteral("first question"), client()));
        run(model.send(QStringLiteral("second question"), client()));
        QCOMPARE(model.messages().size(), 4);
        QCOMPARE(model.logs().size(), 2);

        // Index 2 is the second prompt: prompts sit at 0 and 2, answers at 1 and 3. The edit
        // removes messages 2 and 3 with their log, and the new turn adds two messages and one log,
        // giving four and two again. A turn merely added at the end would make six and three.
        run(model.editMessage(*model.editTarget(2), QStringLiteral("second, better"), client()));
        QCOMPARE(texts(model.messages()), (QStringList{"first question", "You said: first question",
                                                       "second, better", "You said: second, better"}));
        QCOMPARE(model.logs().size(), 2);
        QCOMPARE(model.logs().last().prompt, QStringLiteral("second, better"));
        const QJsonObject session =
            backend->call(QStringLiteral("GET"), QStringLiteral("/chats/") + *model.activeChatId());
        QCOMPARE(session.value(QStringLiteral("messages")).toArray().size(), 4);
        QCOMPARE(session.value(QStringLiteral("logs")).toArray().size(), 2);
        QVERIFY(!model.errorMessage());
    }

    void stopEndsASlowTurn()
    {
        // A chat with a title of its own, so that the slow turn's first event is
        // "log_started": its backend id shows that the turn is running there.
        backend->request(QStringLiteral("POST"), QStringLiteral("/chat"),
                         QJsonObject{{QStringLiteral("text"), QStringLiteral("hello")}});
        // Read before the backend stops and passed to the slow one, which then serves the same
        // chat. The two messages found after the load confirm that the folder was taken over.
        const QString dataDir = backend->dataDir();
        backend->stop();
        StandInBackend slow;
        StandInBackend::Options options;
        options.dataDir = dataDir;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("30"));
        QVERIFY2(slow.start(options), qPrintable(slow.errorString()));
        const APIClient slowClient(slow.base(), slow.token());
        ChatModel model;
        run(model.load(slowClient));
        QCOMPARE(model.messages().size(), 2);

        // The task is held and not run to its end. QCoro tasks start at once and run up to their
        // first wait, so the log entry with its local id is already there on the next line.
        QCoro::Task<> turn = model.send(QStringLiteral("tell me a long story"), slowClient);
        QCOMPARE(model.logs().size(), 2);
        const QString localId = model.logs().last().id;
        QTRY_VERIFY_WITH_TIMEOUT(model.logs().last().id != localId, 10000);
        QCoro::Task<> stop = model.stop(slowClient);
        // Checked before any event is processed, so stop() must set this state before it first
        // waits for the backend.
        QVERIFY(model.stopping());
        run(std::move(stop));
        QVERIFY(!model.stopping());
        // The turn is settled after the stop, because only its end resets busy() and completes the
        // message and log compared below.
        run(std::move(turn));
        QVERIFY(!model.busy());
        QCOMPARE(model.messages().last().text, QStringLiteral("Stopped."));
        QCOMPARE(model.messages().last().role, ChatMessage::Role::assistant);
        QCOMPARE(model.logs().last().status, QStringLiteral("stopped"));
        QCOMPARE(model.logs().last().finalAnswer, QStringLiteral("Stopped by the user."));
        const QJsonObject session = slow.call(QStringLiteral("GET"), QStringLiteral("/chats/") + *model.activeChatId());
        QCOMPARE(session.value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("text")),
                 QJsonValue(QStringLiteral("Stopped.")));
    }

    // The model goes away while one of its requests is out: the reply that comes
    // back later must not touch it (under the sanitizer a missed check is a
    // use after free). "<a>" and "<b>" in a path stand for the two chats; the
    // model is destroyed at once, or when `goneAfter` shows the first reply
    // was applied and the next request is out.
    // The user may send before the chat list has come (the window is usable at
    // once); the late list must not take the turn off the screen.
    void firstTurnBeforeTheListArrivesIsKept_data()
    {
        // "<a>" is filled in by the test function, since the chat's id is not known when the rows
        // are built.
        QTest::addColumn<QString>("delayedPath");
        QTest::newRow("list late") << "/chats";
        QTest::newRow("session late") << "/chats/<a>";
    }

    void firstTurnBeforeTheListArrivesIsKept()
    {
        QFETCH(QString, delayedPath);
        const QString older = makeChat();
        saveMessages(older, {message(QStringLiteral("user"), QStringLiteral("old question"))});
        const QString path = QString(delayedPath).replace(QStringLiteral("<a>"), older);
        QVERIFY(backend->setFaults(QJsonArray{StandInBackend::delayFault(QStringLiteral("GET"), path, 0.5, 1)}));

        ChatModel model;
        // Held without waiting, so that the load is still under way when the turn is sent.
        QCoro::Task<> loading = model.load(client());
        // In the "session late" row the request for the session shows that the list has arrived
        // and the older chat is active, so the turn goes there. In the other row the turn is sent
        // straight away, while the model knows of no chat.
        if (delayedPath != QLatin1String("/chats"))
            QTRY_VERIFY_WITH_TIMEOUT(requestLines().contains("GET " + path), 10000);
        QCoro::Task<> turn = model.send(QStringLiteral("hello"), client());
        run(std::move(turn));
        run(std::move(loading));

        QVERIFY(model.loaded());
        QVERIFY(model.activeChatId().has_value());
        QStringList shown = texts(model.messages());
        // A turn sent before the chat list goes to a new chat; one sent into the
        // active chat before its history came follows that history.
        if (delayedPath != QLatin1String("/chats")) {
            QCOMPARE(model.activeChatId(), std::optional<QString>(older));
            QVERIFY(!shown.isEmpty());
            // Takes the history off the front, so the check that follows can expect the same two
            // messages, prompt and answer, in both rows.
            QCOMPARE(shown.takeFirst(), QStringLiteral("old question"));
        }
        QVERIFY2(shown.size() == 2 && shown.first() == QLatin1String("hello") && !shown.last().isEmpty(),
                 qPrintable(shown.join(" | ")));
        QVERIFY(ids(model.chats()).contains(*model.activeChatId()));
        QVERIFY(ids(model.chats()).contains(older));

        // What the backend keeps is what is shown.
        const QJsonObject stored = backend->call(QStringLiteral("GET"), "/chats/" + *model.activeChatId(), {});
        QStringList kept;
        for (const QJsonValue &m : stored.value(QStringLiteral("messages")).toArray())
            kept.append(m.toObject().value(QStringLiteral("text")).toString());
        // Compares the backend's texts with the screen in order, so history lost in the late merge
        // or saved twice would show even if the model itself looked right.
        QCOMPARE(kept, texts(model.messages()));
    }

    void replyAfterTheModelIsGoneIsDropped_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("delayedMethod");
        QTest::addColumn<QString>("delayedPath");
        QTest::addColumn<QString>("goneAfter");
        QTest::addColumn<bool>("deleteFails");

        // An empty goneAfter destroys the model while its first request is out. "chats" waits
        // until the list was applied, so the session request is the one pending; "error" waits for
        // the failed delete's message, so the pending request is the list refetch, which needs
        // deleteFails.
        QTest::newRow("load: list") << "load" << "GET" << "/chats" << "" << false;
        QTest::newRow("load: session") << "load" << "GET" << "/chats/<b>" << "chats" << false;
        QTest::newRow("new chat") << "new" << "POST" << "/chats" << "" << false;
        QTest::newRow("select") << "select" << "POST" << "/chats/select" << "" << false;
        QTest::newRow("delete") << "delete" << "DELETE" << "/chats/<a>" << "" << false;
        QTest::newRow("delete: session") << "delete" << "GET" << "/chats/<b>" << "chats" << false;
        QTest::newRow("delete: list again") << "delete" << "GET" << "/chats" << "error" << true;
    }

    void replyAfterTheModelIsGoneIsDropped()
    {
        QFETCH(QString, operation);
        QFETCH(QString, delayedMethod);
        QFETCH(QString, delayedPath);
        QFETCH(QString, goneAfter);
        QFETCH(bool, deleteFails);

        const QString a = makeChat();
        const QString b = makeChat(); // active
        auto model = std::make_unique<ChatModel>();
        // Everything but a load needs a list and an active chat first. This happens before the
        // faults are installed, so the preparation is neither delayed nor made to fail.
        if (operation != QLatin1String("load")) {
            run(model->load(client()));
            QCOMPARE(model->activeChatId(), std::optional<QString>(b));
        }
        const QString path = QString(delayedPath).replace(QStringLiteral("<a>"), a).replace(QStringLiteral("<b>"), b);
        QJsonArray faults{StandInBackend::delayFault(delayedMethod, path, 0.3)};
        if (deleteFails)
            faults.append(StandInBackend::failureFault("DELETE", "/chats/" + a, 500, "Disk full"));
        QVERIFY(backend->setFaults(faults));
        backend->clearRequests();

        // Created after the preparing load, so that its list change cannot be mistaken for the one
        // the test waits for.
        QSignalSpy chatsSpy(model.get(), &ChatModel::chatsChanged);
        QSignalSpy errorSpy(model.get(), &ChatModel::errorMessageChanged);
        QCoro::Task<> task = operation == QLatin1String("load") ? model->load(client())
            : operation == QLatin1String("new")                 ? model->newChat(client())
            : operation == QLatin1String("select")              ? model->selectChat(a, client())
                                                                : model->deleteChat(a, client());
        // The signal may already have come by now, and wait() only notices later ones, so the
        // count is checked first.
        if (goneAfter == QLatin1String("chats"))
            QVERIFY(chatsSpy.count() > 0 || chatsSpy.wait(10000));
        if (goneAfter == QLatin1String("error"))
            QTRY_VERIFY_WITH_TIMEOUT(model->errorMessage().has_value(), 10000);
        // The task object lives outside the model, so it can still be settled after this. Its
        // remaining steps then run with the model gone.
        model.reset();

        const auto outcome = AsyncTest::settle(std::move(task));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        // The request that was out when the model went away was really made.
        QVERIFY2(requestLines().contains(delayedMethod + QLatin1Char(' ') + path), qPrintable(requestLines().join(", ")));
    }
};

// The main function without a GUI application still gives an event loop, which the waits and
// replies need. The class is declared in a source file, so its generated moc code has to be
// included after it.
QTEST_GUILESS_MAIN(TestChatModel)
#include "tst_ChatModel.moc"
