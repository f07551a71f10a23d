/*
 * Turns a conversation and the text being typed into an estimated token count.
 * estimatedContextTokens starts from the provider's figure when there is one and otherwise divides
 * the bytes counted by conversationEstimateBytes. That count goes through two levels of the
 * caller's cache: an unchanged hash returns the stored total, and failing that only entries with a
 * reset blockBytes are measured again. The helper blockBytes counts the text that
 * messagesForEstimation writes, so the layout of both must change together.
 */
#include "chat/ContextEstimate.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace ContextEstimate {

qint64 limit(qint64 llmContextTokens)
{
    return std::max(llmContextTokens, minimumLimit);
}

qint64 estimatedContextTokens(const Inputs &inputs, ContextEstimateCache &cache)
{
    const qint64 cap = limit(inputs.llmContextTokens);
    const qint64 inputBytes = utf8Length(inputs.input);
    // Rounds up to whole tokens of four bytes: 5 bytes make (5 + 3) / 4 = 2. An empty input still
    // counts as 1.
    const qint64 inputTokens = std::max<qint64>((inputBytes + 3) / 4, 1);
    if (inputs.messages.isEmpty() && inputs.input.isEmpty())
        return 0;
    // The provider's figure stands in for prompt and history, so only the typed text is added:
    // 1000 and 10 bytes of input give 1003.
    if (inputs.contextTokens > 0)
        return std::min(inputs.contextTokens + inputTokens, cap);
    const qint64 bytes = conversationEstimateBytes(inputs.systemPrompt, inputs.messages, cache) + inputBytes;
    if (bytes == 0)
        return 1;
    return std::min((bytes + 3) / 4, cap);
}

namespace {

// The tool calls' part of the signature.
std::size_t toolsShape(const ChatMessage &message)
{
    std::size_t hash = 0;
    for (const ToolCall &call : message.tools)
        hash = qHashMulti(hash, call.id, call.result.has_value());
    return hash;
}

ContextEstimateCache::Message &remembered(const ChatMessage &message, ContextEstimateCache &cache)
{
    ContextEstimateCache::Message &entry = cache.messages[message.id];
    // Comparing buffer addresses costs the same for a long text as for a short one. It works
    // because the entry shares the buffer: it cannot be freed and reused meanwhile, and editing
    // the message moves it to a new one.
    if (entry.text.constData() != message.text.constData() || entry.text.size() != message.text.size()) {
        entry.text = message.text;
        entry.textBytes = utf8Length(message.text);
        entry.blockBytes = -1;
    }
    const std::size_t tools = toolsShape(message);
    // A result that arrives changes this hash, so the block is measured again while textBytes
    // stays.
    if (tools != entry.tools) {
        entry.tools = tools;
        entry.blockBytes = -1;
    }
    return entry;
}

// The UTF-8 length of the message's block of messagesForEstimation.
qint64 blockBytes(const ChatMessage &message, qint64 textBytes)
{
    qint64 bytes = (message.role == ChatMessage::Role::user ? 4 : 9) + 2 + textBytes; // "user" / "assistant", ": "
    for (const ToolCall &call : message.tools) {
        // The ones are the line feed before the name and the space before the arguments.
        bytes += 1 + utf8Length(call.name) + 1 + utf8Length(call.arguments.prettyCapped(toolValueLimit));
        if (call.result)
            bytes += 1 + utf8Length(call.result->prettyCapped(toolValueLimit));
    }
    return bytes;
}

} // namespace

qint64 conversationEstimateBytes(const QString &systemPrompt, const QList<ChatMessage> &messages,
                                 ContextEstimateCache &cache)
{
    // Messages gone (another chat, an edit's cut) are forgotten now and then.
    if (cache.messages.size() > 2 * messages.size() + 16)
        cache.messages.clear();
    std::size_t shape = qHash(systemPrompt, 0);
    for (const ChatMessage &message : messages) {
        // Brings the entry up to date, resetting blockBytes where needed, before the second loop
        // relies on it.
        const ContextEstimateCache::Message &entry = remembered(message, cache);
        shape = qHashMulti(shape, message.id, int(message.role), entry.textBytes);
        if (!message.tools.isEmpty())
            shape = qHashMulti(shape, entry.tools);
    }
    if (cache.signature == shape)
        return cache.bytes;
    qint64 conversation = messages.isEmpty() ? 0 : messages.size() - 1; // the line feeds between blocks
    for (const ChatMessage &message : messages) {
        ContextEstimateCache::Message &entry = cache.messages[message.id];
        if (entry.blockBytes < 0)
            entry.blockBytes = blockBytes(message, entry.textBytes);
        conversation += entry.blockBytes;
    }
    // With no system prompt and one user message "hi" this is 0 + 1 + (4 + 2 + 2) + 1 = 10 bytes.
    const qint64 bytes = utf8Length(systemPrompt) + 1 + conversation + 1;
    cache.signature = shape;
    cache.bytes = bytes;
    return bytes;
}

std::size_t signature(const QString &systemPrompt, const QList<ChatMessage> &messages)
{
    std::size_t hash = qHash(systemPrompt, 0);
    for (const ChatMessage &message : messages) {
        // Each hash seeds the next, so the order of the messages counts too.
        hash = qHashMulti(hash, message.id, int(message.role), utf8Length(message.text));
        for (const ToolCall &call : message.tools)
            hash = qHashMulti(hash, call.id, call.result.has_value());
    }
    return hash;
}

QString messagesForEstimation(const QList<ChatMessage> &messages)
{
    QStringList blocks;
    blocks.reserve(messages.size());
    for (const ChatMessage &message : messages) {
        QString block = message.role == ChatMessage::Role::user ? QStringLiteral("user") : QStringLiteral("assistant");
        block += QStringLiteral(": ") + message.text;
        for (const ToolCall &call : message.tools) {
            block += QLatin1Char('\n') + call.name + QLatin1Char(' ') + call.arguments.prettyCapped(toolValueLimit);
            if (call.result)
                block += QLatin1Char('\n') + call.result->prettyCapped(toolValueLimit);
        }
        blocks.append(std::move(block));
    }
    return blocks.join(QLatin1Char('\n'));
}

qint64 utf8Length(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            // A surrogate pair is one character of four bytes; its low half is skipped so that it
            // is not counted again.
            bytes += 4;
            ++i;
        } else {
            bytes += QChar::isSurrogate(unit) ? 1 : 3; // a lone surrogate is encoded as "?"
        }
    }
    return bytes;
}

} // namespace ContextEstimate
