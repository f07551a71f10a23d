/*
 * Answers each request for parsed message text from one of two bounded caches and runs the parser
 * only on a miss. A pending message is looked up by id and its text compared; on a mismatch the
 * old entry still lends parseStreaming its parsed paragraphs, so a growing reply mostly costs its
 * new tail. A finished message gives up its streaming entry and is looked up by text. A result too
 * large for its budget is returned without being stored.
 */
#include "chat/ChatMarkdownCache.h"

#include "chat/ContextEstimate.h"

ChatMarkdownCache::ChatMarkdownCache(qint64 completedBudget, qint64 streamingBudget, Parse parse)
    : m_completedBudget(completedBudget), m_streamingBudget(streamingBudget), m_parse(std::move(parse)),
      m_completed(completedCountLimit, completedBudget), m_streaming(streamingCountLimit, streamingBudget)
{
    using Function = ChatMarkdown::Rich (*)(const QString &);
    // target() gives null unless the function holds a plain pointer of exactly this type, so a
    // lambda, even one calling ChatMarkdown::parse, gets whole-text parsing.
    const Function *target = m_parse.target<Function>();
    m_byParagraphs = target && *target == &ChatMarkdown::parse;
}

namespace {

// `a` followed by `b`.
void append(ChatMarkdown::Rich &a, const ChatMarkdown::Rich &b)
{
    const qsizetype shift = a.text.size();
    a.text += b.text;
    a.spans.reserve(a.spans.size() + b.spans.size());
    for (ChatMarkdown::Span span : b.spans) {
        span.start += shift;
        a.spans.append(span);
    }
}

bool hasFenceMarker(QStringView text)
{
    return text.contains(QLatin1String("```")) || text.contains(QLatin1String("~~~"));
}

} // namespace

// The parser starts afresh after an empty line outside a code fence: the
// text up to there parses the same alone, and the rest the same after it.
ChatMarkdown::Rich ChatMarkdownCache::parseStreaming(const QString &text, const Entry *previous, Entry &entry)
{
    if (!m_byParagraphs)
        return m_parse(text);
    ChatMarkdown::Rich stable;
    qsizetype stableLength = 0;
    // A text that changed inside the stable part, instead of growing after it, fails this prefix
    // test and is parsed from the start.
    if (previous && previous->stableLength > 0
        && QStringView(text).startsWith(QStringView(previous->text).left(previous->stableLength))) {
        stable = previous->stable;
        stableLength = previous->stableLength;
    }
    const qsizetype blank = text.lastIndexOf(QLatin1String("\n\n"));
    // For "a\n\nb" the blank is at 1 and the cut at 3: "a\n\n" becomes stable and "b" is parsed
    // again with each version.
    const qsizetype cut = blank < 0 ? 0 : blank + 2;
    if (cut > stableLength && !hasFenceMarker(QStringView(text).left(cut))) {
        append(stable, m_parse(text.mid(stableLength, cut - stableLength)));
        stableLength = cut;
    }
    entry.stable = stable;
    entry.stableLength = stableLength;
    if (stableLength == 0)
        return m_parse(text);
    ChatMarkdown::Rich whole = stable;
    append(whole, m_parse(text.mid(stableLength)));
    return whole;
}

qint64 ChatMarkdownCache::cost(const QString &text)
{
    return 4 * ContextEstimate::utf8Length(text);
}

ChatMarkdown::Rich ChatMarkdownCache::value(const QString &text, const QUuid &id, bool pending)
{
    Entry streaming;
    ChatMarkdown::Rich parsed;
    if (pending) {
        const Entry *entry = m_streaming.find(id);
        if (entry && entry->text == text)
            return entry->value;
        // `entry` points into m_streaming, so it must be used before the insert below, which
        // removes the old entry.
        parsed = parseStreaming(text, entry, streaming);
    } else {
        m_streaming.remove(id); // the message has finished
        if (const Entry *entry = m_completed.find(text))
            return entry->value;
        parsed = m_parse(text);
    }

    const qint64 bytes = ContextEstimate::utf8Length(text);
    const qint64 budget = pending ? m_streamingBudget : m_completedBudget;
    // Dividing the budget keeps the test free of overflow; a 1 MiB budget admits texts up to
    // 262144 bytes.
    if (budget / 4 >= bytes) {
        if (pending) {
            streaming.text = text;
            streaming.value = parsed;
            m_streaming.insert(id, std::move(streaming), 4 * bytes);
        } else {
            m_completed.insert(text, {text, parsed, 0, {}}, 4 * bytes);
        }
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
