/*
 * Keeps the composer's text and edit in step with the active chat's draft and works out what
 * depends on them. Changes made here go through setInput or setEditing, which write the draft to
 * the chat model; changes made by the model come in through showDraft, which does not write back,
 * so the two directions cannot feed each other. Each change also refreshes the stored send flag
 * and the context estimate through signals. Sending empties the composer before the turn starts,
 * so that text the model returns finds it empty.
 */
#include "chat/ComposerState.h"

#include "client/AppSettings.h"
#include "client/Graphemes.h"
#include "client/ObservableProperty.h"
#include "runtime/BackendManager.h"

#include <QStringList>

#include <algorithm>

ComposerState::ComposerState(ChatModel *chat, AppSettings *settings, QObject *parent)
    : QObject(parent), m_chat(chat), m_settings(settings)
{
    if (m_chat) {
        m_draftChat = m_chat->activeChatId();
        // Shown before this object's own signals are connected below, so the send flag and the
        // estimate are set by hand at the end.
        showDraft(m_chat->draft(m_draftChat));
        connect(m_chat, &ChatModel::activeChatIdChanged, this, &ComposerState::activeChatChanged);
        connect(m_chat, &ChatModel::draftChanged, this, &ComposerState::draftChanged);
        connect(m_chat, &ChatModel::promptReturned, this, &ComposerState::promptReturned);
        connect(m_chat, &ChatModel::busyChanged, this, &ComposerState::refreshSendDisabled);
        connect(m_chat, &ChatModel::stoppingChanged, this, &ComposerState::refreshSendDisabled);
        connect(m_chat, &ChatModel::messagesReplaced, this, &ComposerState::refreshEstimate);
        connect(m_chat, &ChatModel::messageAppended, this, &ComposerState::refreshEstimate);
        // A streamed reply changes its message with every delta: the estimate
        // follows a few times a second, and at once when the turn ends.
        connect(m_chat, &ChatModel::messageChanged, this, [this] {
            // A running timer is not restarted. Restarting it would put the estimate off for as
            // long as changes arrive less than 250 ms apart.
            if (!m_estimateTimer.isActive())
                m_estimateTimer.start();
        });
        connect(m_chat, &ChatModel::busyChanged, this, [this] {
            if (!m_chat->busy())
                refreshEstimate();
        });
        connect(m_chat, &ChatModel::contextTokensChanged, this, &ComposerState::refreshEstimate);
    }
    if (m_settings) {
        connect(m_settings, &AppSettings::llmModelChanged, this, &ComposerState::refreshSendDisabled);
        connect(m_settings, &AppSettings::llmContextTokensChanged, this, &ComposerState::refreshEstimate);
        connect(m_settings, &AppSettings::systemPromptChanged, this, &ComposerState::refreshEstimate);
    }
    connect(this, &ComposerState::inputChanged, this, &ComposerState::refreshSendDisabled);
    connect(this, &ComposerState::inputChanged, this, &ComposerState::refreshEstimate);
    connect(this, &ComposerState::preparingFilesChanged, this, &ComposerState::refreshSendDisabled);
    m_estimateTimer.setSingleShot(true);
    m_estimateTimer.setInterval(estimateInterval);
    connect(&m_estimateTimer, &QTimer::timeout, this, &ComposerState::refreshEstimate);
    // Assigned directly: nothing can be connected to the new object yet, so no signal is needed.
    m_sendDisabled = sendDisabled();
    refreshEstimate();
}

ComposerState::~ComposerState() = default;

AppSettings *ComposerState::settings() const
{
    return m_settings;
}

// ---- state ----------------------------------------------------------------------------------

void ComposerState::setClient(const std::optional<APIClient> &client)
{
    m_client = client;
    emit clientChanged();
}

// Follows one backend at a time, dropping the old connections first. Null only unbinds and leaves
// the client as it was last set.
void ComposerState::bindBackend(BackendManager *backend)
{
    if (m_backend)
        disconnect(m_backend, nullptr, this, nullptr);
    m_backend = backend;
    if (!backend)
        return;
    connect(backend, &BackendManager::clientChanged, this, [this] {
        if (m_backend)
            setClient(m_backend->client());
    });
    // The signal reports later changes only, so the present client is fetched here.
    setClient(backend->client());
}

void ComposerState::setInput(const QString &input)
{
    if (assignProperty(this, m_input, input, &ComposerState::inputChanged))
        storeDraft();
}

void ComposerState::setFocused(bool focused)
{
    assignProperty(this, m_focused, focused, &ComposerState::focusedChanged);
}

void ComposerState::setPreparingFiles(bool preparing)
{
    assignProperty(this, m_preparingFiles, preparing, &ComposerState::preparingFilesChanged);
}

// Stores the draft on each call, but signals only when an edit begins or ends. Going from one
// target to another is silent.
void ComposerState::setEditing(const std::optional<ChatModel::EditTarget> &target)
{
    const bool was = m_editing.has_value();
    m_editing = target;
    storeDraft();
    if (was != m_editing.has_value())
        emit editingChanged();
}

// Files the draft under the chat it was shown for, not the model's active chat. The two can differ
// until activeChatChanged has run, and the text must not land in the wrong chat.
void ComposerState::storeDraft()
{
    if (m_chat)
        m_chat->setDraft(m_draftChat, {m_input, m_editing});
}

void ComposerState::showDraft(const ChatModel::Draft &draft)
{
    const bool was = m_editing.has_value();
    // Set before the text, so that slots run by inputChanged see the edit that belongs to it.
    m_editing = draft.editing;
    assignProperty(this, m_input, draft.text, &ComposerState::inputChanged);
    if (was != m_editing.has_value())
        emit editingChanged();
}

// ---- actions ----------------------------------------------------------------------------------

void ComposerState::beginEdit(const QUuid &messageId)
{
    if (!m_chat)
        return;
    const QList<ChatMessage> &messages = m_chat->messages();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).id != messageId)
            continue;
        // The model decides whether the message can be edited; without a target the text and any
        // current edit stay as they are.
        const auto target = m_chat->editTarget(i);
        if (!target)
            return;
        setInput(messages.at(i).text);
        setEditing(target);
        handKeyboardToEditor();
        return;
    }
}

void ComposerState::cancelEdit()
{
    setEditing(std::nullopt);
    setInput(QString());
    handKeyboardToEditor();
}

// The text goes in before promptTaken, because the receiver moves the caret to the end of what the
// editor then holds.
void ComposerState::takePrompt(const QString &text)
{
    setInput(text);
    setEditing(std::nullopt);
    emit promptTaken();
    handKeyboardToEditor();
}

void ComposerState::handKeyboardToEditor()
{
    setFocused(true);
    emit keyboardWanted();
}

// Blankness is judged on the trimmed text. Text, client and target are copied first, since
// clearing the composer changes the members and runs slots.
void ComposerState::send()
{
    // Every refusal leaves the text and the edit as they are.
    if (!hasModel() || !m_client || !m_chat || m_chat->busy() || m_preparingFiles || m_input.trimmed().isEmpty())
        return;
    const QString text = m_input; // untrimmed: the chat model trims
    const APIClient client = *m_client;
    // Must precede the start of the turn: clearing afterwards would wipe a prompt given back
    // through promptReturned.
    setInput(QString());
    if (!m_editing) {
        m_chat->send(text, client);
        return;
    }
    const ChatModel::EditTarget target = *m_editing;
    setEditing(std::nullopt);
    // The returned task is dropped; a QCoro task starts at once and carries on without its holder.
    editAndRefocus(target, text, client);
}

// Takes its arguments by value because it outlives the locals of send. The state may be destroyed
// during the wait, so after it the guard is tested before any member is touched.
QCoro::Task<> ComposerState::editAndRefocus(ChatModel::EditTarget target, QString text, APIClient client)
{
    QPointer<ComposerState> self(this);
    QPointer<ChatModel> chat(m_chat);
    if (!chat)
        co_return;
    QCoro::Task<> edit = chat->editMessage(std::move(target), std::move(text), std::move(client));
    co_await std::move(edit);
    if (self)
        setFocused(true);
}

void ComposerState::stop()
{
    if (m_chat)
        m_chat->stop(m_client);
}

void ComposerState::activeChatChanged()
{
    if (!m_chat)
        return;
    // The chat model has ended an edit of the chat left; the new chat's draft
    // comes in. An edit ended keeps the focus here, as "Cancel" does.
    const bool wasEditing = m_editing.has_value();
    m_draftChat = m_chat->activeChatId();
    const ChatModel::Draft draft = m_chat->draft(m_draftChat);
    const bool textChanged = draft.text != m_input;
    showDraft(draft);
    if (textChanged)
        emit draftShown();
    if (wasEditing)
        setFocused(true);
}

void ComposerState::draftChanged(const QString &chatKey)
{
    // Drafts of other chats are ignored. A chat that has no id yet is matched by the empty key.
    if (!m_chat || chatKey != m_draftChat.value_or(QString()))
        return;
    // Changed by the model itself: an edit followed or ended by a reload, a
    // cut turn's prompt given back.
    const ChatModel::Draft draft = m_chat->draft(m_draftChat);
    // True only when an edit was open here and the model's draft no longer has one.
    const bool editEnded = m_editing && !draft.editing;
    const bool textChanged = draft.text != m_input;
    showDraft(draft);
    if (textChanged)
        emit draftShown();
    if (editEnded)
        setFocused(true);
}

void ComposerState::promptReturned(const QString &text)
{
    // Text typed in the meantime wins over the returned prompt.
    if (m_input.isEmpty())
        setInput(text);
}

// ---- derived --------------------------------------------------------------------------------

QString ComposerState::modelName() const
{
    // Without settings the name is empty, so hasModel is false and send refuses.
    return m_settings ? m_settings->llmModel() : QString();
}

bool ComposerState::hasModel() const
{
    return !modelName().trimmed().isEmpty();
}

// A missing chat model counts as idle here, though send itself still refuses without one.
bool ComposerState::sendDisabled() const
{
    return sendDisabled(m_chat && m_chat->busy(), m_chat && m_chat->stopping(), modelName(), m_input,
                        m_preparingFiles);
}

qint64 ComposerState::contextLimit() const
{
    return ContextEstimate::limit(m_settings ? m_settings->llmContextTokens() : 0);
}

void ComposerState::refreshSendDisabled()
{
    assignProperty(this, m_sendDisabled, sendDisabled(), &ComposerState::sendDisabledChanged);
}

void ComposerState::refreshEstimate()
{
    // This run covers whatever a pending timer was waiting to count.
    m_estimateTimer.stop();
    ++m_estimateComputations;
    static const QList<ChatMessage> none;
    const ContextEstimate::Inputs inputs{
        .messages = m_chat ? m_chat->messages() : none,
        .input = m_input,
        .contextTokens = m_chat ? m_chat->contextTokens() : 0,
        .llmContextTokens = m_settings ? m_settings->llmContextTokens() : 0,
        .systemPrompt = m_settings ? m_settings->systemPrompt() : QString(),
    };
    assignProperty(this, m_estimate, ContextEstimate::estimatedContextTokens(inputs, m_estimateCache),
                   &ComposerState::estimateChanged);
}

// ---- rules ----------------------------------------------------------------------------------

qreal ComposerState::editorHeight(const QString &input)
{
    qsizetype rows = 0;
    for (const QString &line : input.split(QLatin1Char('\n'))) {
        const qsizetype characters = Graphemes::count(line);
        rows += std::max<qsizetype>(1, (characters + editorRowCharacters - 1) / editorRowCharacters);
    }
    return std::clamp(editorBaseHeight + editorRowHeight * qreal(rows), editorMinimumHeight, editorMaximumHeight);
}

bool ComposerState::sendDisabled(bool busy, bool stopping, const QString &model, const QString &input,
                                 bool preparingFiles)
{
    // The button stops the turn while busy, so blank text or a missing model does not matter; it
    // is disabled only once a stop is under way.
    if (busy)
        return stopping;
    return model.trimmed().isEmpty() || input.trimmed().isEmpty() || preparingFiles || stopping;
}

// The parts add up to the limit, 15 + 1 + 14 = 30. Of 31 characters the 16th and 17th give way to
// the ellipsis. Counting graphemes keeps an emoji or accented letter from being cut in half.
QString ComposerState::modelChipText(const QString &text)
{
    constexpr int head = 15;
    constexpr int tail = 14;
    if (Graphemes::count(text) <= chipCharacters)
        return text;
    return Graphemes::prefix(text, head) + QChar(0x2026) + Graphemes::suffix(text, tail);
}
