#include "chat/ChatMarkdownCache.h"

#include "chat/ContextEstimate.h"

ChatMarkdownCache::ChatMarkdownCache(qint64 completedBudget, qint64 streamingBudget, Parse parse)
    : m_completedBudget(completedBudget), m_streamingBudget(streamingBudget), m_parse(std::move(parse)),
      m_completed(completedCountLimit, completedBudget), m_streaming(streamingCountLimit, streamingBudget)
{
}

qint64 ChatMarkdownCache::cost(const QString &text)
{
    return 4 * ContextEstimate::utf8Length(text);
}

ChatMarkdown::Rich ChatMarkdownCache::value(const QString &text, const QUuid &id, bool pending)
{
    if (pending) {
        if (const Entry *entry = m_streaming.find(id); entry && entry->text == text)
            return entry->value;
    } else {
        m_streaming.remove(id); // the message has finished
        if (const Entry *entry = m_completed.find(text))
            return entry->value;
    }

    ChatMarkdown::Rich parsed = m_parse(text);
    const qint64 bytes = ContextEstimate::utf8Length(text);
    const qint64 budget = pending ? m_streamingBudget : m_completedBudget;
    if (budget / 4 >= bytes) {
        if (pending)
            m_streaming.insert(id, {text, parsed}, 4 * bytes);
        else
            m_completed.insert(text, {text, parsed}, 4 * bytes);
    } else if (pending) {
        m_streaming.remove(id); // no older version of that message stays
    }
    return parsed;
}

ChatMarkdownCache &markdownCache()
{
    static ChatMarkdownCache cache(ChatMarkdownCache::defaultCompletedBudget,
                                   ChatMarkdownCache::defaultStreamingBudget);
    return cache;
}
