#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Cuts a byte stream into lines, whatever sizes the bytes arrive in. A line
// ends at a line feed or a carriage return; empty lines are skipped, so a
// carriage return and line feed end one line. Bytes after the last line end
// wait for the next chunk, or for takeTail() when the stream is over.
class StreamLineFramer
{
public:
    // Calls onLine(QByteArrayView) for each line the chunk completes, in order.
    // The view lasts only for that call.
    template <typename OnLine>
    void feed(QByteArrayView chunk, OnLine &&onLine)
    {
        const char *p = chunk.data();
        const char *const end = p + chunk.size();
        while (p != end) {
            const char *lineEnd = findLineEnd(p, end);
            if (lineEnd == end) {
                m_pending.append(p, end - p);
                return;
            }
            if (!m_pending.isEmpty()) {
                m_pending.append(p, lineEnd - p);
                onLine(QByteArrayView(m_pending));
                m_pending.clear(); // keeps its capacity for the next split line
            } else if (lineEnd != p) {
                onLine(QByteArrayView(p, lineEnd - p));
            }
            p = lineEnd + 1;
        }
    }

    // The unterminated rest of the stream (empty when there is none); the
    // framer starts afresh.
    QByteArray takeTail();

    // Whether bytes of an unfinished line are waiting.
    bool hasTail() const { return !m_pending.isEmpty(); }

    // The first line feed or carriage return in [begin, end), or end.
    static const char *findLineEnd(const char *begin, const char *end);

private:
    QByteArray m_pending;
};
