#pragma once

#include "chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QString>

#include <cstddef>
#include <optional>

// The conversation size computed for one shape of the conversation, kept by
// the composer's owner so that typing does not encode the conversation again.
// Never stored.
struct ContextEstimateCache
{
    std::optional<std::size_t> signature; // none: nothing cached
    qint64 bytes = 0;

    // What each message counts for, while its text is the same string and
    // its tool calls the same: only a message that changed is measured again,
    // so that the estimate of a long conversation costs little while a reply
    // streams into it.
    struct Message
    {
        QString text; // shares the message's text, which then cannot change in place
        qint64 textBytes = 0;
        std::size_t tools = 0;
        qint64 blockBytes = -1; // -1: not measured for these tool calls yet
    };
    QHash<QUuid, Message> messages;
};

// How many tokens the next request would carry, as far as the application can
// tell: the provider's figure for the last turn plus the typed text, else a
// quarter of the bytes of system prompt, conversation and typed text; never
// above the limit.
namespace ContextEstimate {

// Tool arguments and results count at most this many characters each.
constexpr int toolValueLimit = 12000;
// The context limit is never taken below this.
constexpr qint64 minimumLimit = 512;

struct Inputs
{
    const QList<ChatMessage> &messages;
    QString input;                 // the composer's text
    qint64 contextTokens = 0;      // the provider's prompt size of the last turn with metrics
    qint64 llmContextTokens = 0;   // the configured context window
    QString systemPrompt;          // the stored template, variables not expanded
};

// max(llmContextTokens, 512).
qint64 limit(qint64 llmContextTokens);
qint64 estimatedContextTokens(const Inputs &inputs, ContextEstimateCache &cache);
// Bytes of the system prompt and the conversation, each as if followed by a line
// feed; taken from the cache while the signature is unchanged.
qint64 conversationEstimateBytes(const QString &systemPrompt, const QList<ChatMessage> &messages,
                                 ContextEstimateCache &cache);
// A hash of the system prompt and the conversation's shape: message ids, roles
// and text lengths, tool call ids and whether each has a result.
std::size_t signature(const QString &systemPrompt, const QList<ChatMessage> &messages);
// The conversation as text, one block per message joined by line feeds:
// "user: " or "assistant: " (error messages too), the text, then per tool call
// a line with its name and arguments and, when it has one, a line with its result.
QString messagesForEstimation(const QList<ChatMessage> &messages);
// UTF-8 length of a text, counted without encoding it.
qint64 utf8Length(QStringView text);

} // namespace ContextEstimate
