#pragma once

#include "chat/ChatLog.h"
#include "chat/ChatMessage.h"
#include "chat/ChatSummary.h"
#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The main window's chat state: the chat list, the active chat with its
// messages and run logs, the turn flags, the context figures and the revision
// counters other screens watch. One per main window; main thread only.
//
// The chat-list operations take the backend client of the moment (absent while
// the backend is not running, when they do nothing), report nothing to their
// caller and apply each reply when it arrives: overlapping operations are not
// ordered, the last reply wins. The busy flag keeps new, select and delete
// from starting while a turn runs.
class ChatModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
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
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool stopping() const { return m_stopping; }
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

    // ---- decoding (lenient: wrong types count as missing, bad entries are dropped) ----
    static std::optional<ChatSummary> decodeChatSummary(const std::optional<JSONValue> &value);
    static QList<ChatSummary> decodeChatSummaries(const std::optional<JSONValue> &value);
    static QList<ChatMessage> decodeMessages(const std::optional<JSONValue> &value);
    static QList<ChatLog> decodeLogs(const std::optional<JSONValue> &value);

signals:
    void messagesChanged();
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

private:
    // Which backend run a client talks to: every start brings a new token.
    struct ClientIdentity
    {
        QUrl base;
        QString token;
        friend bool operator==(const ClientIdentity &, const ClientIdentity &) = default;
    };
    static ClientIdentity identityOf(const APIClient &client) { return {client.base(), client.token()}; }

    void setContext(qint64 tokens, qint64 limit);
    void clearConversation(); // messages, logs and context figures
    void applyChatList(const JSONValue &reply);
    void applySession(const JSONValue &reply);

    QList<ChatMessage> m_messages;
    bool m_busy = false;
    QList<ChatSummary> m_chats;
    std::optional<QString> m_activeChatId;
    std::optional<ClientIdentity> m_loadedFrom;
    std::optional<QString> m_errorMessage;
    bool m_stopping = false;
    QList<ChatLog> m_logs;
    int m_flowRevision = 0;
    int m_scriptRevision = 0;
    int m_memoryRevision = 0;
    int m_blockRevision = 0;
    qint64 m_contextTokens = 0;
    qint64 m_contextLimitTokens = 0;
};
