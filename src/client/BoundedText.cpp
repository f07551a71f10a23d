/*
 * Shortens untrusted-length text for display and draws a readable line out of HTML pages. Limits
 * count user-visible characters, while the scanning itself is bounded in code units, so a huge
 * input costs no more than its window. line() and lines() prepare the text and leave the final
 * shortening to cut(), which adds an ellipsis when something is dropped. htmlFirstLine() turns
 * markup into plain lines and returns the first one that line() does not reduce to nothing.
 */
#include "client/BoundedText.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace BoundedText {

namespace {

const QChar ellipsis(0x2026);

// Code units looked at for `limit` characters: room for accents and emoji
// sequences, while a cluster of thousands of marks still costs a bounded scan.
qsizetype windowFor(int limit)
{
    // A limit of 80 looks at 656 code units. The cast comes before the multiplication so that a
    // large limit does not overflow int.
    return qsizetype(limit) * 8 + 16;
}

// A cut that never splits a surrogate pair.
qsizetype safeCut(QStringView text, qsizetype at)
{
    // If the cut would fall between the two halves of an emoji, it moves one unit back and drops
    // the whole emoji.
    if (at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate())
        return at - 1;
    return at;
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B)
           || c == QChar(0x0C) || c == QChar(0x85);
}

// Control characters count as blank, so line() turns them into a space at most.
bool isBlank(QChar c)
{
    return c.isSpace() || c.category() == QChar::Other_Control;
}

} // namespace

// The limit counts grapheme clusters, so a letter with its accents is one. The ellipsis comes on
// top: "abcdef" with limit 3 gives "abc…", while "abc" stays as it is.
QString cut(QStringView text, int limit)
{
    if (limit <= 0 || text.isEmpty())
        return {};
    const qsizetype window = std::min(text.size(), windowFor(limit));
    const QString head = text.left(window).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    int count = 0;
    qsizetype last = 0;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        // The end of the window is no boundary when the text goes on.
        if (at == window && window < text.size())
            break;
        last = at;
        if (++count == limit)
            break;
    }
    // Reached only when the last boundary is the end of the whole text, in which case head holds
    // all of it and needs no mark.
    if (last >= text.size())
        return head;
    if (last == 0) // one cluster longer than the whole window
        last = safeCut(text, window);
    return head.left(last) + ellipsis;
}

// Runs of blanks become one space. The space is added only when another character follows, and not
// at the start, so "  a \n b  " gives "a b" without a separate trim.
QString line(QStringView text, int limit)
{
    const qsizetype window = std::min(text.size(), windowFor(limit));
    QString collapsed;
    collapsed.reserve(window);
    bool space = false;
    for (qsizetype i = 0; i < window; ++i) {
        const QChar c = text.at(i);
        if (isBlank(c)) {
            space = true;
            continue;
        }
        if (space && !collapsed.isEmpty())
            collapsed.append(u' ');
        space = false;
        collapsed.append(c);
    }
    if (window < text.size()) {
        // The text goes on past the window: whatever fits is followed by a mark.
        QString shown = cut(collapsed, limit);
        // cut() may have added the mark already; a second one is avoided.
        if (!shown.endsWith(ellipsis))
            shown.append(ellipsis);
        return shown;
    }
    return cut(collapsed, limit);
}

// Shows at most lineCount lines within the character limit: "a\nb\nc" with two lines gives
// "a\nb…". Unlike line(), it keeps the breaks between them.
QString lines(QStringView text, int lineCount, int limit)
{
    const qsizetype window = std::min(text.size(), windowFor(limit));
    int breaks = 0;
    for (qsizetype i = 0; i < window; ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        // CR LF is one break. The look-ahead uses the full text, so a pair straddling the window's
        // edge is still seen as one.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        // A break that ends the text hides nothing, so it causes no cut here.
        if (++breaks == lineCount && i + 1 < text.size()) {
            // Lines beyond the last shown one are cut, even when short.
            QString shown = cut(text.left(i), limit);
            // After CR LF, i stands on the LF and the cut piece still ends in the CR; empty lines
            // at the end leave breaks too. They go so that the mark follows visible text.
            while (!shown.isEmpty() && isLineBreak(shown.back()))
                shown.chop(1);
            if (!shown.endsWith(ellipsis))
                shown.append(ellipsis);
            return shown;
        }
    }
    return cut(text, limit);
}

// ---- HTML ---------------------------------------------------------------------

namespace {

constexpr qsizetype htmlWindow = 64 * 1024;

bool startsWithAt(QStringView text, qsizetype at, QLatin1StringView word)
{
    // mid() stops at the end of the text, so a remainder shorter than the word simply does not
    // match.
    return text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// A few entities are enough for a status line; others stay as written.
qsizetype decodeEntity(QStringView html, qsizetype at, QString &out)
{
    // For "&amp;" at position 0, end is 4, the name is "amp" and the scan resumes at 5. A
    // semicolon more than 10 units away is taken as unrelated to this ampersand.
    const qsizetype end = html.indexOf(u';', at);
    if (end < 0 || end - at > 10) {
        out.append(u'&');
        return at + 1;
    }
    const QStringView name = html.mid(at + 1, end - at - 1);
    static const std::pair<const char16_t *, char16_t> named[] = {
        {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", u' '}};
    for (const auto &[entity, character] : named) {
        if (name == QStringView(entity)) {
            out.append(QChar(character));
            return end + 1;
        }
    }
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.startsWith(u"#x", Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                       : name.mid(1).toUInt(&ok, 10);
        // Zero, surrogate values and numbers past the Unicode range are not characters; such an
        // entity stays as written, as does one that does not parse.
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
            const char32_t c = code;
            out.append(QString::fromUcs4(&c, 1));
            return end + 1;
        }
    }
    out.append(u'&');
    // Only the ampersand is consumed, so the caller copies the rest of the entity as ordinary
    // text.
    return at + 1;
}

bool isBlockTag(QStringView name)
{
    static const char16_t *const blocks[] = {u"br",  u"p",  u"div", u"h1", u"h2",   u"h3",    u"h4",   u"h5",
                                             u"h6",  u"li", u"tr",  u"title", u"hr", u"center", u"pre", u"body",
                                             u"head", u"table", u"ul", u"ol"};
    for (const char16_t *block : blocks) {
        if (name.compare(QStringView(block), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Opening and closing block tags both become line breaks, other tags vanish:
// "<title>A</title><p>B</p>" becomes "\nA\n\nB\n", and "A" is returned. Gives an empty string when
// no text is found.
QString htmlFirstLine(QStringView html)
{
    const QStringView page = html.left(htmlWindow);
    QString text;
    qsizetype i = 0;
    while (i < page.size()) {
        const QChar c = page.at(i);
        if (c == u'&') {
            i = decodeEntity(page, i, text);
            continue;
        }
        if (c != u'<') {
            text.append(c);
            ++i;
            continue;
        }
        if (startsWithAt(page, i, QLatin1StringView("<!--"))) {
            const qsizetype end = page.indexOf(u"-->", i + 4);
            // An unclosed comment swallows the rest of the page.
            i = end < 0 ? page.size() : end + 3;
            continue;
        }
        const qsizetype close = page.indexOf(u'>', i + 1);
        // A tag without its end stops the scan; the text gathered so far is still used.
        if (close < 0)
            break;
        qsizetype nameStart = i + 1;
        const bool closingTag = nameStart < close && page.at(nameStart) == u'/';
        if (closingTag)
            ++nameStart;
        qsizetype nameEnd = nameStart;
        while (nameEnd < close && page.at(nameEnd).isLetterOrNumber())
            ++nameEnd;
        const QStringView name = page.mid(nameStart, nameEnd - nameStart);
        // Moved past the tag before the script test, so the search below starts in the element's
        // content.
        i = close + 1;
        if (!closingTag && (name.compare(u"script", Qt::CaseInsensitive) == 0
                        || name.compare(u"style", Qt::CaseInsensitive) == 0)) {
            // Their content is no text; skip to the closing tag.
            const QString closing = QStringLiteral("</") + name.toString();
            const qsizetype end = page.indexOf(closing, i, Qt::CaseInsensitive);
            // Stops at the closing tag, not after it. The next round reads it as a closing tag,
            // which does not start another skip.
            i = end < 0 ? page.size() : end;
            continue;
        }
        if (isBlockTag(name))
            text.append(u'\n');
    }
    for (const QStringView candidate : QStringView(text).split(u'\n')) {
        const QString shown = line(candidate);
        if (!shown.isEmpty())
            return shown;
    }
    return {};
}

// Needs both a leading "<" and one of the markers in the first 1024 units, so other XML is not
// taken for a page. The markers have no ">" so that tags with attributes match.
bool looksLikeHTML(QStringView body)
{
    const QStringView head = body.trimmed().left(1024);
    if (!head.startsWith(u'<'))
        return false;
    for (const char16_t *marker : {u"<!doctype html", u"<html", u"<head", u"<body", u"<title"}) {
        if (head.contains(QStringView(marker), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace BoundedText
