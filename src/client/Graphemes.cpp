/*
 * Counts and cuts text only at grapheme boundaries, so a surrogate pair or a combining sequence is
 * never split. The functions share no state.
 */
#include "client/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Graphemes {

int count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and each step closes one character: "e" plus a combining accent stops
    // once, at 2, and counts 1.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString prefix(const QString &text, int limit)
{
    limit = std::max(limit, 0);
    // A character is at least one UTF-16 unit, so a short text needs no counting.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int taken = 0; taken < limit; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
    }
    return text.left(end);
}

QString suffix(const QString &text, int limit)
{
    limit = std::max(limit, 0);
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Walking back from the end leaves `start` at the beginning of the last character taken; limit
    // 0 gives empty text.
    finder.toEnd();
    qsizetype start = text.size();
    for (int taken = 0; taken < limit; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1)
            break;
        start = previous;
    }
    return text.mid(start);
}

} // namespace Graphemes
