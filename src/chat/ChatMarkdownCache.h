#pragma once

#include "chat/ChatMarkdown.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <list>

// A cache of parsed values bounded by an entry count and a total cost: the
// least recently used entries go first when either limit is passed.
template <typename Key, typename Value>
class BoundedCache
{
public:
    BoundedCache(qsizetype countLimit, qint64 costLimit) : m_countLimit(countLimit), m_costLimit(costLimit) {}

    const Value *find(const Key &key)
    {
        const auto found = m_index.constFind(key);
        if (found == m_index.cend())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, *found);
        return &m_order.front().value;
    }

    void insert(const Key &key, Value value, qint64 cost)
    {
        remove(key);
        m_order.push_front({key, std::move(value), cost});
        m_index.insert(key, m_order.begin());
        m_cost += cost;
        while (!m_order.empty() && (qsizetype(m_order.size()) > m_countLimit || m_cost > m_costLimit))
            remove(m_order.back().key);
    }

    void remove(const Key &key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return;
        m_cost -= (*found)->cost;
        m_order.erase(*found);
        m_index.erase(found);
    }

    qsizetype count() const { return qsizetype(m_order.size()); }
    qint64 totalCost() const { return m_cost; }
    bool contains(const Key &key) const { return m_index.contains(key); }

private:
    struct Entry
    {
        Key key;
        Value value;
        qint64 cost;
    };
    qsizetype m_countLimit;
    qint64 m_costLimit;
    qint64 m_cost = 0;
    std::list<Entry> m_order; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
};

// Parsed message texts, so that a row is not parsed again each time it is
// drawn. Texts of finished messages are kept by their text (shared by every
// message with that text, at most 300 entries); the message still streaming
// has a slot of its own keyed by its id that holds one entry, so the growing
// versions of a reply never crowd out the finished texts. An entry costs 4
// times its text's UTF-8 length and is kept only when that fits its cache's
// whole budget. Main thread only.
class ChatMarkdownCache
{
public:
    using Parse = std::function<ChatMarkdown::Rich(const QString &)>;

    static constexpr qsizetype completedCountLimit = 300;
    static constexpr qsizetype streamingCountLimit = 1;
    static constexpr qint64 defaultCompletedBudget = 8 * 1024 * 1024;
    static constexpr qint64 defaultStreamingBudget = 1024 * 1024;

    ChatMarkdownCache(qint64 completedBudget, qint64 streamingBudget, Parse parse = ChatMarkdown::parse);

    // The parsed text of a message. A pending message's text comes from its
    // streaming slot while the text is unchanged; the first request once it is
    // no longer pending drops that slot, and finished texts come from the
    // completed cache.
    ChatMarkdown::Rich value(const QString &text, const QUuid &id, bool pending);

    // 4 × the UTF-8 length of `text`.
    static qint64 cost(const QString &text);

    qsizetype completedCount() const { return m_completed.count(); }
    qint64 completedCost() const { return m_completed.totalCost(); }
    bool hasStreamingEntry(const QUuid &id) const { return m_streaming.contains(id); }

private:
    struct Entry
    {
        QString text;
        ChatMarkdown::Rich value;
        // A streaming text's paragraphs before `stableLength` (up to a blank
        // line, no code fence among them) as parsed: a longer version of the
        // text parses only what comes after.
        qsizetype stableLength = 0;
        ChatMarkdown::Rich stable;
    };
    ChatMarkdown::Rich parseStreaming(const QString &text, const Entry *previous, Entry &entry);

    qint64 m_completedBudget;
    qint64 m_streamingBudget;
    Parse m_parse;
    bool m_byParagraphs = false; // the parser is ChatMarkdown::parse, which reads paragraph by paragraph
    BoundedCache<QString, Entry> m_completed;
    BoundedCache<QUuid, Entry> m_streaming;
};

// The one cache the message rows share (8 MiB completed, 1 MiB streaming).
ChatMarkdownCache &markdownCache();
