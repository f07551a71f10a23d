// The turn engine of ChatModel: send, edit, stop, and the stream events.

#include "chat/ChatModel.h"

#include "chat/JSONMembers.h"
#include "client/ErrorDescription.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace M = JSONMembers;

namespace {

// Bounds the stop request alone. How long the turn itself may go on after the press is the
// separate m_stopDeadline timer in stop().
constexpr double stopRequestTimeout = 10; // seconds
// Checked after white space is collapsed. A title of exactly 42 clusters is kept whole; a longer
// one is cut and gets "…" on top, so the result has at most 43.
constexpr int titleLength = 42;           // grapheme clusters

// Also works as a marker: runTurn names a chat after the prompt only while its title still equals
// this text, so changing the wording changes which chats get renamed.
const QString newChatTitle = QStringLiteral("New Chat");

// Tools whose successful results change what the other screens show.
const QStringList memoryTools{QStringLiteral("add_memory"), QStringLiteral("delete_episode"),
                              QStringLiteral("delete_entity_edge"), QStringLiteral("add_relationship"),
                              QStringLiteral("clear_graph")};
// Matched by exact, case-sensitive name in raiseCountersForTool. A tool that is missing here can
// succeed without blockRevision moving, so screens watching that counter are not told.
const QStringList blockTools{QStringLiteral("create_block"),       QStringLiteral("update_block"),
                             QStringLiteral("wire_block"),         QStringLiteral("rerun_block"),
                             QStringLiteral("disconnect_block"),   QStringLiteral("create_space"),
                             QStringLiteral("update_space"),       QStringLiteral("delete_space"),
                             QStringLiteral("add_block_to_space"), QStringLiteral("remove_block_from_space"),
                             QStringLiteral("set_space_block_position")};
const QStringList scriptTools{QStringLiteral("create_script"), QStringLiteral("update_script"),
                              QStringLiteral("delete_script"), QStringLiteral("set_script_enabled")};

// ISO-8601 in UTC to the second, ending in "Z".
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// A failed tool reports a string "error" (of any length); anything else is a success.
bool isToolError(const JSONValue &result)
{
    return M::string(result, QStringLiteral("error")).has_value();
}

} // namespace

// ---- starting a turn ------------------------------------------------------------------
// As everywhere in the model: arguments by value, every co_await on a named
// task, and `self` checked after each one.

QCoro::Task<> ChatModel::send(QString text, std::optional<APIClient> client)
{
    // These cases end without a signal or an error message. The check for a client also makes the
    // dereference further down valid.
    if (text.trimmed().isEmpty() || !client || m_busy)
        co_return;
    if (m_starting) {
        // The turn before is still waiting for its chat; its text is not lost.
        emit promptReturned(text);
        co_return;
    }
    setErrorMessage(std::nullopt); // a new turn: the last failure is behind
    QCoro::Task<> turn = startTurn(std::move(text), std::move(*client));
    co_await std::move(turn);
}

// Shared by send and editMessage. It makes sure a chat is active and its history has settled, then
// hands over to runTurn. m_starting covers the waits here; runTurn sets busy before its own first
// wait, so control does not return to the event loop with both flags down.
QCoro::Task<> ChatModel::startTurn(QString rawPrompt, APIClient client)
{
    QPointer<ChatModel> self(this);
    if (!m_activeChatId) {
        m_starting = true;
        // What decides below is whether a chat is active, not whether the request failed: if
        // another chat became active meanwhile, the turn runs there. The fixed text serves when no
        // failure was reported and there is still no chat.
        QCoro::Task<std::optional<QString>> creation = createChat(client);
        const std::optional<QString> failure = co_await std::move(creation);
        if (!self)
            co_return;
        m_starting = false;
        if (!m_activeChatId) {
            setErrorMessage(failure.value_or(QStringLiteral("The backend did not start a new chat.")));
            emit promptReturned(rawPrompt);
            co_return;
        }
    }
    // A history that arrives after the turn has added its messages would replace them and detach
    // the turn, so the turn waits for it first. The test for an active chat keeps two empty
    // optionals from comparing equal.
    if (m_activeChatId && m_sessionLoading == m_activeChatId) {
        m_starting = true;
        QCoro::Task<> settled = waitForSession();
        co_await std::move(settled);
        if (!self)
            co_return;
        m_starting = false;
        // The active chat can disappear during the wait, and runTurn dereferences m_activeChatId
        // without a check of its own.
        if (!m_activeChatId) {
            emit promptReturned(rawPrompt);
            co_return;
        }
    }
    QCoro::Task<> turn = runTurn(std::move(rawPrompt), std::move(client));
    co_await std::move(turn);
}

// Resumes on the next sessionSettled. A signal that has already been emitted is not seen, so the
// caller first checks that a load is still awaited.
QCoro::Task<> ChatModel::waitForSession()
{
    co_await qCoro(this, &ChatModel::sessionSettled);
}

// Needs an active chat and a prompt that is not blank. Everything up to the first co_await runs in
// one go: title, both messages, run log and busy flag are in place before the first event can
// arrive.
QCoro::Task<> ChatModel::runTurn(QString rawPrompt, APIClient client)
{
    QPointer<ChatModel> self(this);
    const QString prompt = rawPrompt.trimmed();
    Turn turn;
    turn.chatId = *m_activeChatId;

    const auto entry = std::find_if(m_chats.cbegin(), m_chats.cend(),
                                    [&](const ChatSummary &chat) { return chat.id == turn.chatId; });
    if (entry != m_chats.cend() && entry->title == newChatTitle) {
        // The iterator belongs to m_chats, so its offset picks the same row in the copy. It must
        // not be used after setChats, which replaces the list it points into.
        QList<ChatSummary> chats = m_chats;
        chats[entry - m_chats.cbegin()].title = titleFrom(prompt);
        setChats(chats);
    }

    // A turn in the chat whose last one was cut: the user has moved on.
    if (m_cutTurn && m_cutTurn->chatId == turn.chatId)
        m_cutTurn.reset();

    ChatMessage user;
    user.role = ChatMessage::Role::user;
    user.text = prompt;
    // Taken before the append, so it is the index the user message is about to get: with 4
    // messages shown, the prompt lands at 4 and the reply at 5. It is kept in case the turn ends
    // up as a cut one.
    turn.userPosition = m_messages.size();
    ChatMessage assistant;
    assistant.role = ChatMessage::Role::assistant;
    assistant.pending = true;
    // The id, not the index, ties the turn to its reply, because the list may be replaced while
    // the stream is being read.
    turn.messageId = assistant.id;
    m_messages.append(user);
    ++m_conversationSerial;
    emit messageAppended(user.id);
    m_messages.append(assistant);
    emit messageAppended(assistant.id);

    ChatLog log;
    // A provisional id. Once a log_started or log_updated event brings a log that decodes,
    // applyEvent puts that log in this one's place and the turn follows its id instead.
    log.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    log.startedAt = now();
    log.prompt = rawPrompt;
    log.status = QStringLiteral("running");
    log.finalAnswer = QString();
    turn.logId = log.id;
    m_logs.append(log);
    emit logsChanged();

    setBusy(true);

    ChatStream stream = client.chat(prompt);
    // Points at a local of this coroutine, so it may be used only while the loop below is reading.
    // It is cleared right after the loop, before anything else can wait.
    m_turnStream = &stream;
    // Lets a stop timer recognise the turn it was set for; see stop().
    ++m_turnSerial;
    m_turnStreamDropped = false;
    std::exception_ptr failure;
    try {
        for (;;) {
            // An empty value is the regular end of the stream, an exception a broken one. The
            // model may have been destroyed during the wait, so `self` is tested before any member
            // is touched.
            QCoro::Task<std::optional<JSONValue>> next = stream.next();
            const std::optional<JSONValue> event = co_await std::move(next);
            if (!self)
                co_return;
            if (!event)
                break;
            applyEvent(turn, *event);
        }
    } catch (...) {
        // Kept for later because the rest of the ending includes a wait for the save, and a
        // coroutine cannot co_await inside a catch block.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_turnStream = nullptr;
    // The exchange comes first in the condition so that the flag is reset even when there is a
    // failure; in that case the failure path decides how the turn ends.
    if (std::exchange(m_turnStreamDropped, false) && !failure) {
        // Stopped on our side: the backend never ended the stream.
        const auto [message, log] = locate(turn);
        // Has to run before finishTurn, which marks a log as "completed" if it still finds it
        // "running".
        if (!turn.detached)
            applyOutcome(message, log, QStringLiteral("stopped"), JSONValue());
    }

    finishTurn(turn, failure);
    if (turn.detached)
        co_return; // what is shown now is not this turn's to save
    // Comes after finishTurn so that the saved list includes a failure message it may have added.
    // The list is encoded before the wait, so later changes to m_messages do not reach this save.
    QCoro::Task<> save = client.saveChatUIState(turn.chatId, encodeMessages(m_messages));
    bool saved = true;
    try {
        co_await std::move(save);
    } catch (...) {
        // A failed save is not reported; the next turn saves again.
        saved = false;
    }
    if (!self || saved || !failure)
        co_return;
    // The stream broke and the backend took nothing: it went away mid-turn.
    // Whether it kept the turn shows once it serves this chat again.
    m_cutTurn = CutTurn{turn.chatId, rawPrompt, turn.userPosition, identityOf(client)};
}

// Closes the turn in one of three ways: a regular end, a failure with nothing received, or a
// failure after some content. A detached turn changes no message or log and emits no turnFinished,
// but still clears busy.
void ChatModel::finishTurn(Turn &turn, const std::exception_ptr &failure)
{
    // locate may set `detached` as a side effect, so the flag is read only after this call.
    const auto [message, log] = locate(turn);
    if (!turn.detached) {
        // Calls still open will get no result: their chips stop turning.
        if (!turn.openMessageCalls.isEmpty()) {
            changeMessage(message, [&](ChatMessage &m) {
                for (const std::deque<qsizetype> &open : std::as_const(turn.openMessageCalls)) {
                    for (const qsizetype position : open)
                        m.tools[position].endedWithoutResult = true;
                }
            });
            turn.openMessageCalls.clear();
        }
        if (!turn.openLogCalls.isEmpty()) {
            changeLog(log, [&](ChatLog &l) {
                for (const QList<qsizetype> &open : std::as_const(turn.openLogCalls)) {
                    for (const qsizetype position : open) {
                        if (position < l.tools.size())
                            l.tools[position].endedWithoutResult = true;
                    }
                }
            });
            turn.openLogCalls.clear();
        }
    }
    // The message that ends the turn on screen: the reply, or the failure after it.
    QUuid last;
    if (!turn.detached && !failure) {
        changeMessage(message, [](ChatMessage &m) { m.pending = false; });
        last = m_messages.at(message).id;
        updateContextFromMessages();
        // An answer, error or stop event has already set its own status. This covers a stream that
        // ends without any of them.
        if (m_logs.at(log).status == QLatin1String("running")) {
            changeLog(log, [](ChatLog &l) {
                l.status = QStringLiteral("completed");
                l.completedAt = now();
            });
        }
        const auto entry = std::find_if(m_chats.cbegin(), m_chats.cend(),
                                        [&](const ChatSummary &chat) { return chat.id == turn.chatId; });
        if (entry != m_chats.cend()) {
            QList<ChatSummary> chats = m_chats;
            chats[entry - m_chats.cbegin()].updatedAt = now();
            setChats(chats);
        }
    } else if (!turn.detached) {
        const QString text = describeError(failure);
        const ChatMessage &received = m_messages.at(message);
        // An untouched placeholder turns into the error itself, so no empty reply is left above
        // it. A reply with one tool call and no text counts as content: it stays, and the error
        // goes below it.
        if (received.text.isEmpty() && received.tools.isEmpty()) {
            changeMessage(message, [&](ChatMessage &m) {
                m.role = ChatMessage::Role::error;
                m.text = text;
                m.pending = false;
            });
            last = m_messages.at(message).id;
        } else {
            // What came before the stream broke stays as it came; the failure
            // follows as a message of its own, and both are saved.
            changeMessage(message, [](ChatMessage &m) { m.pending = false; });
            ChatMessage error;
            error.role = ChatMessage::Role::error;
            error.text = text;
            m_messages.append(error);
            emit messageAppended(error.id);
            last = error.id;
        }
        // An answer that arrived before the stream broke stays in the log as the final answer,
        // though the status becomes "error".
        changeLog(log, [&](ChatLog &l) {
            l.status = QStringLiteral("error");
            if (l.finalAnswer.isEmpty())
                l.finalAnswer = text;
            l.completedAt = now();
        });
    }
    // Cleared before turnFinished, so a slot reacting to that signal finds the model ready for the
    // next turn. It also runs for a detached turn, since otherwise new turns would stay blocked.
    setBusy(false);
    if (!last.isNull())
        emit turnFinished(last);
}

// Looked up anew for each event, because positions hold only until the lists change. Both the
// message and the log must be found; losing either one detaches the turn for good. Logs are
// searched from the end, where the turn appended its own.
std::pair<qsizetype, qsizetype> ChatModel::locate(Turn &turn) const
{
    if (!turn.detached && m_activeChatId == turn.chatId) {
        qsizetype message = -1;
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages.at(i).id == turn.messageId) {
                message = i;
                break;
            }
        }
        qsizetype log = -1;
        for (qsizetype i = m_logs.size() - 1; i >= 0; --i) {
            if (m_logs.at(i).id == turn.logId) {
                log = i;
                break;
            }
        }
        if (message >= 0 && log >= 0)
            return {message, log};
    }
    // Once gone, always gone: a message of the same id cannot come back.
    turn.detached = true;
    return {-1, -1};
}

// ---- events ------------------------------------------------------------------------------

void ChatModel::applyEvent(Turn &turn, const JSONValue &event)
{
    // An event without a string type is skipped, as is one whose type matches no branch below; the
    // stream goes on either way.
    const auto type = M::string(event, QStringLiteral("type"));
    if (!type)
        return;
    const auto [message, log] = locate(turn);
    if (turn.detached)
        return;

    if (*type == QLatin1String("chat_updated")) {
        applyChatUpdate(event);
    } else if (*type == QLatin1String("log_started") || *type == QLatin1String("log_updated")) {
        if (auto replacement = decodeLog(event[QStringLiteral("log")])) {
            // From here on locate searches for the new id, so it has to change together with the
            // log itself. The id and the open calls are read first because the replacement is
            // moved from in the last step.
            turn.logId = replacement->id;
            // The backend's copy brings its own calls; results fill its open ones.
            turn.openLogCalls.clear();
            for (qsizetype i = 0; i < replacement->tools.size(); ++i) {
                if (!replacement->tools.at(i).result)
                    turn.openLogCalls[replacement->tools.at(i).name].append(i);
            }
            changeLog(log, [&](ChatLog &l) { l = std::move(*replacement); });
        }
    } else if (*type == QLatin1String("tool_call")) {
        ToolCall call;
        call.name = M::string(event, QStringLiteral("name")).value_or(QStringLiteral("tool"));
        call.arguments = event[QStringLiteral("arguments")].value_or(JSONValue());
        // The size before the append is the position the call will get: with 2 calls present, the
        // new one is noted at 2. Both positions must be noted before the lists grow.
        turn.openMessageCalls[call.name].push_back(m_messages.at(message).tools.size());
        turn.openLogCalls[call.name].append(m_logs.at(log).tools.size());
        // Text streamed before a tool call is dropped from the message; pieces that follow start
        // again from empty.
        changeMessage(message, [&](ChatMessage &m) {
            m.text.clear();
            m.tools.append(call);
        });
        changeLog(log, [&](ChatLog &l) { l.tools.append(call); });
    } else if (*type == QLatin1String("tool_result")) {
        applyToolResult(turn, message, log, event);
    } else if (*type == QLatin1String("tool_trim")) {
        const auto trimValue = event[QStringLiteral("trim")];
        auto trim = trimValue ? ChatLogToolTrim::fromJSON(*trimValue) : std::nullopt;
        if (!trim)
            return;
        changeLog(log, [&](ChatLog &l) {
            // One trim is kept per round: a repeated round overwrites the earlier entry, a new one
            // is added and sorted in. Rounds arriving as 1, 3, 2 end up as 1, 2, 3.
            auto same = std::find_if(l.toolTrims.begin(), l.toolTrims.end(),
                                     [&](const ChatLogToolTrim &t) { return t.round == trim->round; });
            if (same != l.toolTrims.end())
                *same = std::move(*trim);
            else
                l.toolTrims.append(std::move(*trim));
            std::stable_sort(l.toolTrims.begin(), l.toolTrims.end(),
                             [](const ChatLogToolTrim &a, const ChatLogToolTrim &b) { return a.round < b.round; });
        });
    } else if (*type == QLatin1String("model_request")) {
        changeLog(log, [&](ChatLog &l) {
            ChatLogModelRequest request;
            // Without a round in the event, the next number in the list is used: with 2 requests
            // logged, this one becomes round 3.
            request.round = M::integer(event, QStringLiteral("round")).value_or(l.modelRequests.size() + 1);
            request.systemPrompt = M::string(event, QStringLiteral("system_prompt")).value_or(QString());
            request.readToolUsage(event[QStringLiteral("tool_usage")]);
            l.modelRequests.append(std::move(request));
        });
    } else if (*type == QLatin1String("agent_activity")) {
        const auto text = M::string(event, QStringLiteral("text"));
        if (!text || text->isEmpty())
            return;
        changeLog(log, [&](ChatLog &l) {
            ChatLogModelNote note;
            note.round = M::integer(event, QStringLiteral("round")).value_or(l.modelNotes.size() + 1);
            note.text = *text;
            note.toolNames = M::strings(event, QStringLiteral("tool_names"));
            note.kind = M::string(event, QStringLiteral("kind")).value_or(QStringLiteral("model_output"));
            l.modelNotes.append(std::move(note));
        });
    } else if (*type == QLatin1String("flow_updated")) {
        bumpFlowRevision();
    } else if (*type == QLatin1String("context_updated") || *type == QLatin1String("context_finalized")) {
        bumpMemoryRevision();
    } else if (*type == QLatin1String("delta")) {
        // Pieces are added as they come. A later outcome event replaces the whole text, so they do
        // not have to add up to the final answer.
        const auto text = M::string(event, QStringLiteral("text"));
        if (text && !text->isEmpty())
            changeMessage(message, [&](ChatMessage &m) { m.text += *text; });
    } else if (*type == QLatin1String("answer") || *type == QLatin1String("error")
               || *type == QLatin1String("stopped")) {
        // An outcome does not end the turn. Events are read until the stream closes, and the
        // message stays pending until finishTurn.
        applyOutcome(message, log, *type, event);
    }
}

void ChatModel::applyToolResult(Turn &turn, qsizetype message, qsizetype log, const JSONValue &event)
{
    const auto name = M::string(event, QStringLiteral("name"));
    const JSONValue result = event[QStringLiteral("result")].value_or(JSONValue());
    if (name) {
        // The message fills its first open call of that name, the log its last.
        const auto open = turn.openMessageCalls.find(*name);
        if (open != turn.openMessageCalls.end() && !open->empty()) {
            // With two open calls of one name at positions 0 and 1, the first result goes to 0 in
            // the message and 1 in the log, the second to 1 and 0. Taking the position out of the
            // queue keeps a call from being filled twice.
            const qsizetype position = open->front();
            open->pop_front();
            changeMessage(message, [&](ChatMessage &m) { m.tools[position].result = result; });
        }
        const auto logged = turn.openLogCalls.find(*name);
        if (logged != turn.openLogCalls.end() && !logged->isEmpty()) {
            const qsizetype position = logged->takeLast();
            // Guards the index in case the log now holds fewer calls than when the position was
            // noted.
            if (position < m_logs.at(log).tools.size())
                changeLog(log, [&](ChatLog &l) { l.tools[position].result = result; });
        }
    }
    // A successful result raises the counters even if no open call matched it, since the change it
    // reports concerns other screens and not this message.
    if (!name || isToolError(result))
        return;
    raiseCountersForTool(*name);
}

void ChatModel::raiseCountersForTool(const QString &name)
{
    if (memoryTools.contains(name))
        bumpMemoryRevision();
    if (blockTools.contains(name))
        bumpBlockRevision();
    if (scriptTools.contains(name))
        bumpScriptRevision();
}

void ChatModel::applyOutcome(qsizetype message, qsizetype log, const QString &type, const JSONValue &event)
{
    const auto metrics = MessageMetrics::fromJSON(event[QStringLiteral("metrics")]);
    QString shown;
    QString logged;
    QString status;
    auto role = ChatMessage::Role::assistant;
    if (type == QLatin1String("answer")) {
        shown = logged = M::string(event, QStringLiteral("text")).value_or(QString());
        status = QStringLiteral("completed");
    } else if (type == QLatin1String("error")) {
        shown = logged = M::string(event, QStringLiteral("message")).value_or(QStringLiteral("Unknown error"));
        status = QStringLiteral("error");
        role = ChatMessage::Role::error;
    } else {
        // The chat always says "Stopped."; the log keeps the backend's own words.
        shown = QStringLiteral("Stopped.");
        logged = M::string(event, QStringLiteral("message")).value_or(shown);
        status = QStringLiteral("stopped");
    }
    changeMessage(message, [&](ChatMessage &m) {
        // The latest outcome decides: an answer after an error is an answer.
        m.role = role;
        m.text = shown;
        m.metrics = metrics;
    });
    // An outcome without metrics clears those of the message but leaves the context figures as
    // they were.
    if (metrics)
        setContext(metrics->contextTokens, metrics->contextLimitTokens);
    changeLog(log, [&](ChatLog &l) {
        l.finalAnswer = logged;
        l.status = status;
        l.completedAt = now();
        l.metrics = metrics;
    });
}

void ChatModel::applyChatUpdate(const JSONValue &event)
{
    // An event that names no chat is taken to mean the active one.
    auto id = M::string(event, QStringLiteral("id"));
    if (!id)
        id = m_activeChatId;
    if (!id)
        return;
    const auto entry =
        std::find_if(m_chats.cbegin(), m_chats.cend(), [&](const ChatSummary &chat) { return chat.id == *id; });
    if (entry == m_chats.cend())
        return; // a chat missing from the list is not added
    QList<ChatSummary> chats = m_chats;
    ChatSummary &chat = chats[entry - m_chats.cbegin()];
    // A blank title would leave an empty pill in the list.
    const QString title = M::string(event, QStringLiteral("title")).value_or(QString());
    chat.title = title.trimmed().isEmpty() ? newChatTitle : title;
    if (const auto updatedAt = M::string(event, QStringLiteral("updated_at")))
        chat.updatedAt = *updatedAt;
    setChats(chats);
}

// The index must come from a fresh lookup, as it is not checked here. The change is applied before
// the signal, so slots see the new content.
void ChatModel::changeMessage(qsizetype index, const std::function<void(ChatMessage &)> &change)
{
    change(m_messages[index]);
    emit messageChanged(m_messages.at(index).id);
}

// Unlike messages, logs have no signal of their own per entry: each change announces the whole
// list.
void ChatModel::changeLog(qsizetype index, const std::function<void(ChatLog &)> &change)
{
    change(m_logs[index]);
    emit logsChanged();
}

// ---- edit and stop ---------------------------------------------------------------------------

std::optional<ChatModel::EditTarget> ChatModel::editTarget(qsizetype position) const
{
    if (!m_activeChatId || position < 0 || position >= m_messages.size()
        || m_messages.at(position).role != ChatMessage::Role::user)
        return std::nullopt;
    return EditTarget{*m_activeChatId, m_messages.at(position).id, position};
}

QCoro::Task<> ChatModel::editMessage(EditTarget target, QString text, std::optional<APIClient> client)
{
    QPointer<ChatModel> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    // A refused edit gives its text back to the composer, as a refused send does.
    if (!client || m_busy || m_starting) {
        emit promptReturned(text);
        co_return;
    }
    // Only the message the edit began on, in the chat it began in: a rewind
    // cuts the backend's active chat, so anything else would cut the wrong one.
    const auto stillThere = [&] {
        // Compares chat, position and id, because a reloaded list can hold a different message at
        // the same position. It runs once before the rewind and once after, as the conversation
        // can change while the request is out.
        const auto current = editTarget(target.position);
        return current && current->chatId == target.chatId && current->messageId == target.messageId;
    };
    if (!stillThere()) {
        emit promptReturned(text);
        co_return;
    }

    setErrorMessage(std::nullopt);
    // Keeps a send or a second edit from starting while the rewind is out; busy is not set yet at
    // this point.
    m_starting = true;
    std::exception_ptr failure;
    JSONValue reply;
    try {
        QCoro::Task<JSONValue> rewind = client->rewindChat(target.position);
        reply = co_await std::move(rewind);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_starting = false;
    if (failure) {
        setErrorMessage(describeError(failure));
        emit promptReturned(text);
        co_return;
    }
    if (!stillThere()) {
        emit promptReturned(text); // the conversation changed while the rewind was out
        co_return;
    }

    // Drops the edited message and all that follows. For position 4, messages 0 to 3 stay and the
    // new turn puts its prompt at 4 again.
    setMessages(m_messages.mid(0, target.position));
    setLogs(decodeLogs(reply[QStringLiteral("logs")]));
    QCoro::Task<> turn = startTurn(trimmed, std::move(*client));
    co_await std::move(turn);
}

QCoro::Task<> ChatModel::stop(std::optional<APIClient> client)
{
    QPointer<ChatModel> self(this);
    if (!m_busy || !client)
        co_return;
    // Stop can be pressed again while a request is out. Counting keeps `stopping` true until the
    // last reply: two presses go 2, 1, 0, and the flag falls at 0.
    ++m_stopRequests;
    setStopping(true);
    // Started before the request so that the deadline counts from the press. The serial ties it to
    // this turn: if turn 5 was stopped and turn 6 is streaming when the timer fires, 6 does not
    // equal 5 and nothing is cancelled. With `this` as context, the timer does not fire on a
    // destroyed model.
    QTimer::singleShot(m_stopDeadline, this, [this, serial = m_turnSerial] {
        if (m_turnStream && m_turnSerial == serial) {
            m_turnStreamDropped = true;
            m_turnStream->cancel(); // the turn's loop ends with the stream
        }
    });
    try {
        const JSONValue emptyObject{JSONValue::Object{}};
        QCoro::Task<JSONValue> request =
            client->send(QStringLiteral("/chat/stop"), QStringLiteral("POST"), emptyObject, stopRequestTimeout);
        co_await std::move(request);
    } catch (...) {
        // Not reported: the turn goes on either way.
    }
    if (!self)
        co_return;
    --m_stopRequests;
    setStopping(m_stopRequests > 0);
}

// ---- saved form and titles --------------------------------------------------------------------

JSONValue ChatModel::encodeMessages(const QList<ChatMessage> &messages)
{
    JSONValue::Array array;
    array.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        JSONValue::Array tools;
        for (const ToolCall &call : message.tools) {
            JSONValue::Object tool{{QStringLiteral("name"), call.name}, {QStringLiteral("arguments"), call.arguments}};
            // A call without a result is saved without the key, which keeps it distinct from a
            // call whose result was null.
            if (call.result)
                tool.insert(QStringLiteral("result"), *call.result);
            tools.append(std::move(tool));
        }
        JSONValue::Object object{
            {QStringLiteral("role"), ChatMessage::roleName(message.role)},
            {QStringLiteral("text"), message.text},
            {QStringLiteral("pending"), false},
            {QStringLiteral("tools"), std::move(tools)},
        };
        if (message.metrics)
            object.insert(QStringLiteral("metrics"), message.metrics->json());
        array.append(std::move(object));
    }
    return array;
}

QString ChatModel::titleFrom(const QString &prompt)
{
    // Unicode properties let \s match spaces beyond ASCII, such as the no-break space. Being
    // static, the pattern is built once.
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString title = prompt;
    title.replace(whiteSpace, QStringLiteral(" "));
    title = title.trimmed();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    qsizetype cut = 0;
    while (finder.toNextBoundary() != -1) {
        // The search starts at 0, so the 42nd boundary found is the end of the 42nd cluster.
        // Counting clusters keeps a letter and its combining marks together. The loop runs on to
        // the end to learn whether anything follows the cut.
        if (++count == titleLength)
            cut = finder.position();
    }
    if (count <= titleLength)
        return title;
    // The cut can fall just after a space; trimming again keeps that space from standing before
    // the "…".
    return title.left(cut).trimmed() + QChar(0x2026);
}
