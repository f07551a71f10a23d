#pragma once

#include "chat/ChatLog.h"
#include "chat/ChatMessage.h"
#include "chat/ChatSummary.h"
#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

// The main window's chat state: the chat list, the active chat with its
// messages and run logs, the turn flags, the context figures and the revision
// counters other screens watch. One per main window; main thread only.
//
// The chat-list operations take the backend client of the moment (absent while
// the backend is not running, when they do nothing), report nothing to their
// caller and apply each reply when it arrives: overlapping operations are not
// ordered, the last reply wins. The busy flag keeps new, select and delete
// from starting while a turn runs.
//
// A turn (send, editMessage) streams the backend's events into the visible
// messages, the turn's run log, the chat list, the context figures and the
// revision counters. Message changes are signalled per message (appended,
// changed by id, whole list replaced), so that a streamed piece redraws one
// row. The turn finds its assistant message by id and its run log by chat id
// and log id; once either is gone (a load replaced the conversation, another
// chat is active), the rest of its events are dropped and nothing is saved.
class ChatModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    Q_PROPERTY(QString activeChatId READ activeChatIdText NOTIFY activeChatIdChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(int flowRevision READ flowRevision NOTIFY flowRevisionChanged)
    Q_PROPERTY(int scriptRevision READ scriptRevision NOTIFY scriptRevisionChanged)
    Q_PROPERTY(int memoryRevision READ memoryRevision NOTIFY memoryRevisionChanged)
    Q_PROPERTY(int blockRevision READ blockRevision NOTIFY blockRevisionChanged)
    Q_PROPERTY(qint64 contextTokens READ contextTokens NOTIFY contextTokensChanged)
    Q_PROPERTY(qint64 contextLimitTokens READ contextLimitTokens NOTIFY contextLimitTokensChanged)

public:
    explicit ChatModel(QObject *parent = nullptr);
    ~ChatModel() override;

    // ---- observable state ----
    const QList<ChatMessage> &messages() const { return m_messages; }
    bool busy() const { return m_busy; }
    const QList<ChatSummary> &chats() const { return m_chats; }
    const std::optional<QString> &activeChatId() const { return m_activeChatId; }
    // True once a load has completed; see load() for when it is repeated.
    bool loaded() const { return m_loadedFrom.has_value(); }
    // The last failure to show; it clears when the active chat changes or a
    // new turn starts.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // A stop request is out (see stop()).
    bool stopping() const { return m_stopping; }
    QString activeChatIdText() const { return m_activeChatId.value_or(QString()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    const QList<ChatLog> &logs() const { return m_logs; }
    int flowRevision() const { return m_flowRevision; }
    int scriptRevision() const { return m_scriptRevision; }
    int memoryRevision() const { return m_memoryRevision; }
    int blockRevision() const { return m_blockRevision; }
    qint64 contextTokens() const { return m_contextTokens; }
    qint64 contextLimitTokens() const { return m_contextLimitTokens; }

    // Written by the turn engine (busy, stopping, messages, logs, counters) and
    // by the chat files bar (the active id it gets from the backend).
    void setBusy(bool busy);
    void setStopping(bool stopping);
    void setActiveChatId(const std::optional<QString> &id);
    void setErrorMessage(const std::optional<QString> &message);
    // Replaces the whole list (messagesReplaced).
    void setMessages(const QList<ChatMessage> &messages);
    void setChats(const QList<ChatSummary> &chats);
    void setLogs(const QList<ChatLog> &logs);
    void bumpFlowRevision();
    void bumpScriptRevision();
    void bumpMemoryRevision();
    void bumpBlockRevision();
    // Context figures from the last message that has metrics (0 and 0 without one).
    void updateContextFromMessages();

    // ---- chat-list operations ----
    // GET "/chats", then the active chat's session. Does nothing once a load
    // from the same backend run (same base and token) has completed; a client of
    // another run loads again, since a restarted backend may serve other data.
    QCoro::Task<> load(std::optional<APIClient> client);
    // POST "/chats"; the new chat goes first in the list and becomes active.
    QCoro::Task<> newChat(std::optional<APIClient> client);
    // POST "/chats/select"; ignored while busy or for the chat already active.
    QCoro::Task<> selectChat(QString id, std::optional<APIClient> client);
    // DELETE "/chats/<id>", then the new active chat's session. The one
    // operation that reports: a failure goes to errorMessage and the list is
    // fetched again.
    QCoro::Task<> deleteChat(QString id, std::optional<APIClient> client);
    // Takes on a chat the backend made active by itself (the chat files bar
    // learns it while no chat is active): the id becomes active at once, its
    // conversation comes from POST "/chats/select", and the list is fetched
    // again when it lacks the chat. Ignored while a turn runs or starts, and
    // for the chat already active. A conversation that arrives once a turn has
    // started, or another chat is active, is dropped.
    QCoro::Task<> adoptChat(QString id, std::optional<APIClient> client);

    // ---- turns ----
    // One turn: the prompt trimmed (nothing happens when that leaves nothing),
    // a new chat first when none is active, then the user message, a pending
    // assistant message and a running run log, the stream from POST "/chat"
    // applied event by event, and at the end the visible messages saved with
    // POST "/chats/ui-state" (also after a failed stream). Ignored while busy;
    // refused, the text handed back through promptReturned, while another
    // turn waits for its new chat or its rewind. When no chat can be made,
    // errorMessage says why and the text comes back the same way.
    QCoro::Task<> send(QString text, std::optional<APIClient> client);

    // The user message an edit replaces: its chat, its id and its position.
    struct EditTarget
    {
        QString chatId;
        QUuid messageId;
        qsizetype position = -1;
        friend bool operator==(const EditTarget &, const EditTarget &) = default;
    };
    // The target for editing the message at `position` of the active chat;
    // none when no chat is active or there is no user message there.
    std::optional<EditTarget> editTarget(qsizetype position) const;
    // Cuts the conversation at the edited message (POST "/chats/rewind"), then
    // runs a turn with the new text. Refused unless the target's chat is
    // active and its message, a user message, is still at that position; a
    // failed rewind goes to errorMessage.
    QCoro::Task<> editMessage(EditTarget target, QString text, std::optional<APIClient> client);

    // ---- drafts ----
    // What the composer holds for a chat: the text typed and the user message
    // being edited. Drafts live here, not in the chat screen, so that they
    // outlive it: leaving the section and a backend restart (which rebuilds
    // the workspace) keep them. A draft typed while no chat is active goes to
    // the chat that becomes active next, unless that one has text of its own.
    // A change of the active chat ends an edit in the chat left (its text goes
    // with it, as "Cancel" does); reloaded messages carry the active chat's
    // edit over to the user message at the same position, or end it.
    struct Draft
    {
        QString text;
        std::optional<EditTarget> editing;
        bool isEmpty() const { return text.isEmpty() && !editing; }
        friend bool operator==(const Draft &, const Draft &) = default;
    };
    // The draft of a chat; none is the draft of "no chat active".
    Draft draft(const std::optional<QString> &chatId) const;
    void setDraft(const std::optional<QString> &chatId, const Draft &draft);

    // What the chat says when a turn was cut by the backend's stop and the
    // backend never saved it: its prompt is back in the chat's draft.
    static inline const QString cutTurnMessage =
        QStringLiteral("The last turn was cut off when the backend stopped; your message is back in the composer.");

    // Asks the backend to stop the running turn (POST "/chat/stop", 10 s);
    // stopping is true while the request is out. The turn goes on until the
    // backend ends its stream, or until stopDeadline after the press: then the
    // stream is dropped and the turn ends as a stopped one.
    QCoro::Task<> stop(std::optional<APIClient> client);
    static constexpr std::chrono::milliseconds stopDeadline{10000};
    // Tests shorten it.
    void setStopDeadline(std::chrono::milliseconds deadline) { m_stopDeadline = deadline; }

    // The saved form of messages: role, text, "pending" false, tools (result
    // only when there is one) and metrics when present; no ids.
    static JSONValue encodeMessages(const QList<ChatMessage> &messages);
    // A chat title from a prompt: white space runs made one space, trimmed,
    // cut to 42 characters (grapheme clusters) and trimmed again with "…".
    static QString titleFrom(const QString &prompt);

    // ---- decoding (lenient: wrong types count as missing, bad entries are dropped) ----
    static std::optional<ChatSummary> decodeChatSummary(const std::optional<JSONValue> &value);
    static QList<ChatSummary> decodeChatSummaries(const std::optional<JSONValue> &value);
    static QList<ChatMessage> decodeMessages(const std::optional<JSONValue> &value);
    static QList<ChatLog> decodeLogs(const std::optional<JSONValue> &value);
    static std::optional<ChatLog> decodeLog(const std::optional<JSONValue> &value);

signals:
    // The whole list changed (load, select, new, delete, an edit's cut).
    void messagesReplaced();
    // load() has the active chat's history, or gave up on it.
    void sessionSettled();
    // One message was added at the end / changed in place.
    void messageAppended(const QUuid &id);
    void messageChanged(const QUuid &id);
    // A turn of the active chat ended: the message that ends it (the reply,
    // or the failure shown after it).
    void turnFinished(const QUuid &id);
    void busyChanged();
    void chatsChanged();
    void activeChatIdChanged();
    void loadedChanged();
    void errorMessageChanged();
    void stoppingChanged();
    void logsChanged();
    void flowRevisionChanged();
    void scriptRevisionChanged();
    void memoryRevisionChanged();
    void blockRevisionChanged();
    void contextTokensChanged();
    void contextLimitTokensChanged();
    // A turn could not start (no chat could be made, or another turn was
    // still starting): the text it was given, for the composer to put back.
    void promptReturned(const QString &text);
    // The draft of a chat changed (the chat's id; empty for no chat).
    void draftChanged(const QString &chatKey);

private:
    // Which backend run a client talks to: every start brings a new token.
    struct ClientIdentity
    {
        QUrl base;
        QString token;
        friend bool operator==(const ClientIdentity &, const ClientIdentity &) = default;
    };
    static ClientIdentity identityOf(const APIClient &client) { return {client.base(), client.token()}; }

    // What one running turn holds on to; see the class comment.
    struct Turn
    {
        QString chatId;
        QUuid messageId;
        QString logId;
        bool detached = false;
        qsizetype userPosition = -1; // where the turn put the user message
        // The calls still waiting for a result, by tool name: positions in the
        // message's tools (a result fills the oldest) and in the log's (it
        // fills the newest), so a turn of thousands of calls costs linear time.
        QHash<QString, std::deque<qsizetype>> openMessageCalls;
        QHash<QString, QList<qsizetype>> openLogCalls;
    };

    void setContext(qint64 tokens, qint64 limit);
    // POST "/chats" as newChat does; the failure's text when the request failed.
    QCoro::Task<std::optional<QString>> createChat(APIClient client);
    QCoro::Task<> startTurn(QString rawPrompt, APIClient client);
    QCoro::Task<> runTurn(QString rawPrompt, APIClient client);
    // Positions of the turn's message and log; both -1 once the turn is detached.
    std::pair<qsizetype, qsizetype> locate(Turn &turn) const;
    void applyEvent(Turn &turn, const JSONValue &event);
    void applyToolResult(Turn &turn, qsizetype message, qsizetype log, const JSONValue &event);
    void applyOutcome(qsizetype message, qsizetype log, const QString &type, const JSONValue &event);
    void applyChatUpdate(const JSONValue &event);
    void finishTurn(Turn &turn, const std::exception_ptr &failure);
    void changeMessage(qsizetype index, const std::function<void(ChatMessage &)> &change);
    void changeLog(qsizetype index, const std::function<void(ChatLog &)> &change);
    void raiseCountersForTool(const QString &name);
    void clearConversation(); // messages, logs and context figures
    void applyChatList(const JSONValue &reply);
    void applySession(const JSONValue &reply, const ClientIdentity &servedBy);
    void followDraftEdit();
    void settleCutTurn(const ClientIdentity &servedBy);
    void adoptListKeepingActiveChat(const JSONValue &reply);
    QCoro::Task<> waitForSession();
    void markLoadedFrom(const ClientIdentity &identity);

    QList<ChatMessage> m_messages;
    bool m_busy = false;
    QList<ChatSummary> m_chats;
    std::optional<QString> m_activeChatId;
    std::optional<ClientIdentity> m_loadedFrom;
    std::optional<QString> m_errorMessage;
    bool m_stopping = false;
    int m_stopRequests = 0;
    std::chrono::milliseconds m_stopDeadline = stopDeadline;
    ChatStream *m_turnStream = nullptr; // the running turn's, while it is read
    quint64 m_turnSerial = 0;           // counts the turns that read a stream
    bool m_turnStreamDropped = false;   // the stop deadline passed
    bool m_starting = false; // a turn waits for its new chat or its rewind
    bool m_keepErrorOnSwitch = false;
    // Bumped whenever the active chat or its messages change, so a chat list
    // that answers late can tell that the user has moved on meanwhile.
    quint64 m_conversationSerial = 0;
    std::optional<QString> m_sessionLoading; // the chat whose history load() awaits
    QList<ChatLog> m_logs;
    QHash<QString, Draft> m_drafts; // by chat id; "" while no chat is active
    // A turn whose stream broke and whose messages could not be saved: the
    // backend went away mid-turn. Settled when a later backend run serves
    // that chat's history.
    struct CutTurn
    {
        QString chatId;
        QString prompt; // as typed
        qsizetype position = -1;
        ClientIdentity ranOn;
    };
    std::optional<CutTurn> m_cutTurn;
    int m_flowRevision = 0;
    int m_scriptRevision = 0;
    int m_memoryRevision = 0;
    int m_blockRevision = 0;
    qint64 m_contextTokens = 0;
    qint64 m_contextLimitTokens = 0;
};
