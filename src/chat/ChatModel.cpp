#include "chat/ChatModel.h"

#include "chat/JSONMembers.h"
#include "client/ObservableProperty.h"

#include "client/AppError.h"
#include "client/ErrorDescription.h"

#include <QPointer>

#include <algorithm>

namespace {
constexpr double chatRequestTimeout = 30; // seconds

// GET "/chats"; none when it failed (the callers keep what they show).
QCoro::Task<std::optional<JSONValue>> getChatList(APIClient client)
{
    try {
        QCoro::Task<JSONValue> call =
            client.send(QStringLiteral("/chats"), QStringLiteral("GET"), std::nullopt, chatRequestTimeout);
        JSONValue list = co_await std::move(call);
        co_return list;
    } catch (...) {
        co_return std::nullopt;
    }
}
} // namespace

ChatModel::ChatModel(QObject *parent) : QObject(parent) {}

ChatModel::~ChatModel() = default;

// ---- state ------------------------------------------------------------------

void ChatModel::setBusy(bool busy)
{
    assignProperty(this, m_busy, busy, &ChatModel::busyChanged);
}

void ChatModel::setStopping(bool stopping)
{
    assignProperty(this, m_stopping, stopping, &ChatModel::stoppingChanged);
}

void ChatModel::setActiveChatId(const std::optional<QString> &id)
{
    if (m_activeChatId != id) {
        ++m_conversationSerial;
        // An edit belongs to the chat it was taken from: leaving that chat ends it.
        if (draft(m_activeChatId).editing)
            setDraft(m_activeChatId, {});
        // Text typed before there was a chat is for the chat that comes.
        if (!m_activeChatId && id && draft(id).text.isEmpty()) {
            // Moved without a change of the "no chat" draft being told: the
            // composer shows the same text before and after.
            const Draft waiting = m_drafts.take(QString());
            if (!waiting.isEmpty())
                setDraft(id, waiting);
        }
    }
    // A failure shown belongs to the chat it happened in.
    if (assignProperty(this, m_activeChatId, id, &ChatModel::activeChatIdChanged) && !m_keepErrorOnSwitch)
        setErrorMessage(std::nullopt);
}

void ChatModel::setErrorMessage(const std::optional<QString> &message)
{
    assignProperty(this, m_errorMessage, message, &ChatModel::errorMessageChanged);
}

void ChatModel::setMessages(const QList<ChatMessage> &messages)
{
    // Messages carry fresh ids, so every replacement is a change.
    m_messages = messages;
    ++m_conversationSerial;
    followDraftEdit();
    emit messagesReplaced();
}

ChatModel::Draft ChatModel::draft(const std::optional<QString> &chatId) const
{
    return m_drafts.value(chatId.value_or(QString()));
}

void ChatModel::setDraft(const std::optional<QString> &chatId, const Draft &draft)
{
    const QString key = chatId.value_or(QString());
    if (m_drafts.value(key) == draft)
        return;
    if (draft.isEmpty())
        m_drafts.remove(key);
    else
        m_drafts.insert(key, draft);
    emit draftChanged(key);
}

void ChatModel::followDraftEdit()
{
    Draft current = draft(m_activeChatId);
    if (!current.editing)
        return;
    // Reloaded messages carry fresh ids: the edit follows its position in the
    // same chat while a user message is there, and ends otherwise.
    const auto target = editTarget(current.editing->position);
    if (target && target->chatId == current.editing->chatId)
        current.editing = target;
    else
        current = {};
    setDraft(m_activeChatId, current);
}

void ChatModel::setChats(const QList<ChatSummary> &chats)
{
    assignProperty(this, m_chats, chats, &ChatModel::chatsChanged);
}

void ChatModel::setLogs(const QList<ChatLog> &logs)
{
    m_logs = logs;
    emit logsChanged();
}

void ChatModel::bumpFlowRevision()
{
    ++m_flowRevision;
    emit flowRevisionChanged();
}

void ChatModel::bumpScriptRevision()
{
    ++m_scriptRevision;
    emit scriptRevisionChanged();
}

void ChatModel::bumpMemoryRevision()
{
    ++m_memoryRevision;
    emit memoryRevisionChanged();
}

void ChatModel::bumpBlockRevision()
{
    ++m_blockRevision;
    emit blockRevisionChanged();
}

void ChatModel::setContext(qint64 tokens, qint64 limit)
{
    if (m_contextTokens != tokens) {
        m_contextTokens = tokens;
        emit contextTokensChanged();
    }
    if (m_contextLimitTokens != limit) {
        m_contextLimitTokens = limit;
        emit contextLimitTokensChanged();
    }
}

void ChatModel::updateContextFromMessages()
{
    for (auto it = m_messages.crbegin(); it != m_messages.crend(); ++it) {
        if (it->metrics) {
            setContext(it->metrics->contextTokens, it->metrics->contextLimitTokens);
            return;
        }
    }
    setContext(0, 0);
}

void ChatModel::clearConversation()
{
    setMessages({});
    setLogs({});
    setContext(0, 0);
}

void ChatModel::applyChatList(const JSONValue &reply)
{
    setChats(decodeChatSummaries(reply[QStringLiteral("chats")]));
    setActiveChatId(JSONMembers::string(reply, QStringLiteral("active_chat_id")));
}

void ChatModel::applySession(const JSONValue &reply, const ClientIdentity &servedBy)
{
    setMessages(decodeMessages(reply[QStringLiteral("messages")]));
    setLogs(decodeLogs(reply[QStringLiteral("logs")]));
    updateContextFromMessages();
    settleCutTurn(servedBy);
}

void ChatModel::settleCutTurn(const ClientIdentity &servedBy)
{
    // Only a later backend run can tell: the one the turn ran on may still
    // have been saving it.
    if (!m_cutTurn || m_cutTurn->ranOn == servedBy || m_activeChatId != m_cutTurn->chatId)
        return;
    const CutTurn cut = *std::exchange(m_cutTurn, std::nullopt);
    // The history is saved after every turn, so a turn the backend kept sits
    // where it was shown.
    if (cut.position >= 0 && cut.position < m_messages.size()) {
        const ChatMessage &there = m_messages.at(cut.position);
        if (there.role == ChatMessage::Role::user && there.text == cut.prompt.trimmed())
            return;
    }
    // Lost with the backend: the prompt goes back before anything typed since.
    Draft waiting = draft(cut.chatId);
    waiting.text = waiting.text.isEmpty() ? cut.prompt : cut.prompt + QStringLiteral("\n\n") + waiting.text;
    setDraft(cut.chatId, waiting);
    setErrorMessage(cutTurnMessage);
}

// ---- operations ---------------------------------------------------------------
// Each takes its arguments by value (they live in the coroutine frame) and
// checks after every reply that the model still exists. Every co_await is on a
// named task: g++ 12 can destroy temporaries of a co_await expression twice.

QCoro::Task<> ChatModel::load(std::optional<APIClient> client)
{
    QPointer<ChatModel> self(this);
    if (!client)
        co_return;
    const ClientIdentity identity = identityOf(*client);
    if (m_loadedFrom == identity)
        co_return;

    const quint64 serialAtRequest = m_conversationSerial;
    // A turn that was already running belongs to the conversation this load
    // replaces (a new backend run); one begun since is the user's.
    const bool startingAtRequest = m_starting;
    const auto userMovedOn = [&] {
        return m_conversationSerial != serialAtRequest || (m_starting && !startingAtRequest);
    };
    QCoro::Task<std::optional<JSONValue>> call = getChatList(*client);
    const std::optional<JSONValue> list = co_await std::move(call);
    if (!list || !self)
        co_return;
    if (userMovedOn()) {
        // A turn was sent (or a chat picked) before the list came: what is
        // shown is the user's; take only the list, keeping the chat in use.
        adoptListKeepingActiveChat(*list);
        markLoadedFrom(identity);
        co_return;
    }
    applyChatList(*list);
    if (!m_activeChatId && !m_chats.isEmpty())
        setActiveChatId(m_chats.first().id);
    if (!m_activeChatId) {
        const bool wasLoaded = loaded();
        // The first load leaves the (empty) conversation alone; after a load from
        // another backend run, what is shown belongs to no chat of this one.
        if (wasLoaded)
            clearConversation();
        markLoadedFrom(identity);
        co_return;
    }

    const quint64 serialAtSession = m_conversationSerial;
    const QString sessionChat = *m_activeChatId;
    // A turn sent meanwhile waits for this history (startTurn), so that it is
    // shown and saved after it, not instead of it.
    m_sessionLoading = sessionChat;
    std::optional<JSONValue> session;
    try {
        QCoro::Task<JSONValue> call = client->chatSession(sessionChat);
        session = co_await std::move(call);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_sessionLoading.reset();
    if (session) {
        markLoadedFrom(identity);
        // Only what nobody has changed since the request is replaced.
        if (m_conversationSerial == serialAtSession)
            applySession(*session, identity);
    }
    emit sessionSettled();
}

void ChatModel::markLoadedFrom(const ClientIdentity &identity)
{
    const bool wasLoaded = loaded();
    m_loadedFrom = identity;
    if (!wasLoaded)
        emit loadedChanged();
}

void ChatModel::adoptListKeepingActiveChat(const JSONValue &reply)
{
    QList<ChatSummary> chats = decodeChatSummaries(reply[QStringLiteral("chats")]);
    if (m_activeChatId) {
        const auto sameId = [&](const ChatSummary &chat) { return chat.id == *m_activeChatId; };
        const auto listed = std::find_if(chats.begin(), chats.end(), sameId);
        const auto known = std::find_if(m_chats.cbegin(), m_chats.cend(), sameId);
        // The chat in use may be newer than the list; its title here may be newer too.
        if (listed == chats.end() && known != m_chats.cend())
            chats.prepend(*known);
        else if (listed != chats.end() && known != m_chats.cend())
            *listed = *known;
    }
    setChats(chats);
}

QCoro::Task<> ChatModel::newChat(std::optional<APIClient> client)
{
    if (!client || m_busy)
        co_return;
    QCoro::Task<std::optional<QString>> creation = createChat(*client);
    co_await std::move(creation);
}

QCoro::Task<std::optional<QString>> ChatModel::createChat(APIClient client)
{
    QPointer<ChatModel> self(this);
    // What is typed while the chat is being made is meant for the new chat.
    const std::optional<QString> left = m_activeChatId;
    const Draft before = draft(left);
    JSONValue reply;
    try {
        const JSONValue emptyObject{JSONValue::Object{}};
        QCoro::Task<JSONValue> call =
            client.send(QStringLiteral("/chats"), QStringLiteral("POST"), emptyObject, chatRequestTimeout);
        reply = co_await std::move(call);
    } catch (...) {
        co_return describeError(std::current_exception());
    }
    if (!self)
        co_return std::nullopt;
    if (const auto chat = decodeChatSummary(reply[QStringLiteral("chat")])) {
        QList<ChatSummary> chats = m_chats;
        chats.prepend(*chat);
        setChats(chats);
        const Draft typed = draft(left);
        const bool typedMeanwhile = m_activeChatId == left && typed.text != before.text && !typed.editing
                                    && !before.editing && draft(chat->id).isEmpty();
        // The new chat has the text before it becomes active, so the composer
        // keeps showing it (and its caret) unchanged.
        if (typedMeanwhile)
            setDraft(chat->id, typed);
        setActiveChatId(chat->id);
        if (typedMeanwhile)
            setDraft(left, before);
    }
    clearConversation();
    co_return std::nullopt;
}

QCoro::Task<> ChatModel::selectChat(QString id, std::optional<APIClient> client)
{
    QPointer<ChatModel> self(this);
    if (!client || m_busy || m_activeChatId == id)
        co_return;
    JSONValue reply;
    try {
        QCoro::Task<JSONValue> call = client->selectChat(id);
        reply = co_await std::move(call);
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    setActiveChatId(JSONMembers::string(reply, QStringLiteral("active_chat_id")).value_or(id));
    applySession(reply, identityOf(*client));
}

QCoro::Task<> ChatModel::adoptChat(QString id, std::optional<APIClient> client)
{
    QPointer<ChatModel> self(this);
    if (!client || m_busy || m_starting || m_activeChatId == id)
        co_return;
    setActiveChatId(id);
    const auto stillAdopting = [&] { return self && !m_busy && !m_starting && m_activeChatId == id; };

    JSONValue session;
    try {
        QCoro::Task<JSONValue> call = client->selectChat(id);
        session = co_await std::move(call);
    } catch (...) {
        co_return;
    }
    if (!stillAdopting())
        co_return;
    applySession(session, identityOf(*client));

    const bool listed = std::any_of(m_chats.cbegin(), m_chats.cend(), [&](const ChatSummary &chat) { return chat.id == id; });
    if (listed)
        co_return;
    QCoro::Task<std::optional<JSONValue>> call = getChatList(*client);
    const std::optional<JSONValue> list = co_await std::move(call);
    if (!list || !self)
        co_return;
    // The list only: which chat is active is the user's business by now.
    setChats(decodeChatSummaries((*list)[QStringLiteral("chats")]));
}

QCoro::Task<> ChatModel::deleteChat(QString id, std::optional<APIClient> client)
{
    QPointer<ChatModel> self(this);
    if (!client || m_busy)
        co_return;
    setErrorMessage(std::nullopt);

    std::exception_ptr failure;
    try {
        QCoro::Task<JSONValue> deletion = client->deleteChat(id);
        const JSONValue reply = co_await std::move(deletion);
        if (!self)
            co_return;
        setDraft(id, {});
        if (m_cutTurn && m_cutTurn->chatId == id)
            m_cutTurn.reset();
        applyChatList(reply);
        if (m_activeChatId) {
            QCoro::Task<JSONValue> sessionCall = client->chatSession(*m_activeChatId);
            const JSONValue session = co_await std::move(sessionCall);
            if (!self)
                co_return;
            applySession(session, identityOf(*client));
        } else {
            clearConversation();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;

    setErrorMessage(describeError(failure));
    QCoro::Task<std::optional<JSONValue>> call = getChatList(*client);
    const std::optional<JSONValue> list = co_await std::move(call);
    if (!list || !self)
        co_return;
    // The list shows where the failed delete left things: no new cause, the
    // failure stays shown.
    m_keepErrorOnSwitch = true;
    applyChatList(*list);
    m_keepErrorOnSwitch = false;
}

// ---- decoding --------------------------------------------------------------------

std::optional<ChatSummary> ChatModel::decodeChatSummary(const std::optional<JSONValue> &value)
{
    if (!value)
        return std::nullopt;
    const auto id = JSONMembers::string(*value, QStringLiteral("id"));
    const auto title = JSONMembers::string(*value, QStringLiteral("title"));
    if (!id || !title)
        return std::nullopt;
    return ChatSummary{*id, *title, JSONMembers::string(*value, QStringLiteral("created_at")).value_or(QString()),
                       JSONMembers::string(*value, QStringLiteral("updated_at")).value_or(QString())};
}

QList<ChatSummary> ChatModel::decodeChatSummaries(const std::optional<JSONValue> &value)
{
    QList<ChatSummary> chats;
    const auto array = value ? value->array() : std::nullopt;
    if (!array)
        return chats;
    for (const JSONValue &element : *array) {
        if (auto chat = decodeChatSummary(element))
            chats.append(std::move(*chat));
    }
    return chats;
}

QList<ChatMessage> ChatModel::decodeMessages(const std::optional<JSONValue> &value)
{
    QList<ChatMessage> messages;
    const auto array = value ? value->array() : std::nullopt;
    if (!array)
        return messages;
    for (const JSONValue &element : *array) {
        if (element.type() != JSONValue::Type::Object)
            continue;
        const auto role = JSONMembers::string(element, QStringLiteral("role"));
        const auto text = JSONMembers::string(element, QStringLiteral("text"));
        if (!role || !text)
            continue;
        ChatMessage message;
        message.role = ChatMessage::roleFromName(*role);
        message.text = *text;
        if (const auto tools = JSONMembers::array(element, QStringLiteral("tools"))) {
            for (const JSONValue &tool : *tools) {
                if (auto call = ToolCall::fromJSON(tool)) {
                    call->endedWithoutResult = !call->result; // a stored message is no running turn
                    message.tools.append(std::move(*call));
                }
            }
        }
        message.metrics = MessageMetrics::fromJSON(element[QStringLiteral("metrics")]);
        message.pending = false;
        messages.append(std::move(message));
    }
    return messages;
}

QList<ChatLog> ChatModel::decodeLogs(const std::optional<JSONValue> &value)
{
    return ChatLog::listFromJSON(value);
}

std::optional<ChatLog> ChatModel::decodeLog(const std::optional<JSONValue> &value)
{
    return value ? ChatLog::fromJSON(*value) : std::nullopt;
}
