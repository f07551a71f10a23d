#include "chat/ChatMarkdown.h"

#include <QDesktopServices>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace ChatMarkdown {

namespace {

// A styled stretch of the output while it is built; ranges may nest and overlap.
struct Range
{
    qsizetype start = 0;
    qsizetype end = 0;
    Styles styles;
    QString link;
    bool isLink = false;
};

// Output text with its ranges.
struct Fragment
{
    QString text;
    QList<Range> ranges;

    void append(const Fragment &other)
    {
        const qsizetype offset = text.size();
        text += other.text;
        for (Range range : other.ranges) {
            range.start += offset;
            range.end += offset;
            ranges.append(std::move(range));
        }
    }
};

bool isWhite(QChar c)
{
    return c.isSpace();
}

// Unicode punctuation and symbols, as the flanking rules count them.
bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

qsizetype runLength(QStringView s, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < s.size() && s[end] == c)
        ++end;
    return end - at;
}

const QHash<QString, QString> &namedReferences()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("amp"), QStringLiteral("&")},      {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},       {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},     {QStringLiteral("nbsp"), QString(QChar(0x00A0))},
        {QStringLiteral("copy"), QString(QChar(0x00A9))},  {QStringLiteral("reg"), QString(QChar(0x00AE))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("mdash"), QString(QChar(0x2014))},
        {QStringLiteral("ndash"), QString(QChar(0x2013))},
    };
    return table;
}

// A character reference at `at` ("&amp;", "&#35;", "&#x23;"): its text and
// length, or nothing.
std::optional<std::pair<QString, qsizetype>> characterReference(QStringView s, qsizetype at)
{
    // The longest reference is 33 characters; the search looks no further,
    // so a text of many "&" costs no more than its length.
    const qsizetype semicolon = s.mid(0, std::min(s.size(), at + 34)).indexOf(QLatin1Char(';'), at + 1);
    if (semicolon < 0)
        return std::nullopt;
    const QStringView body = s.mid(at + 1, semicolon - at - 1);
    if (body.size() >= 2 && body[0] == QLatin1Char('#')) {
        const bool hex = body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > (hex ? 6 : 7))
            return std::nullopt;
        bool ok = false;
        const uint code = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok)
            return std::nullopt;
        const char32_t shown = (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? 0xFFFD : code;
        return std::pair{QString::fromUcs4(&shown, 1), semicolon - at + 1};
    }
    const auto found = namedReferences().constFind(body.toString());
    if (found == namedReferences().cend())
        return std::nullopt;
    return std::pair{*found, semicolon - at + 1};
}

// An autolink's content: the link it makes, or nothing.
std::optional<QString> autolinkTarget(const QString &content)
{
    static const QRegularExpression uri(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>\\x00-\\x1F]*")));
    static const QRegularExpression email(QRegularExpression::anchoredPattern(QStringLiteral(
        "[A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?"
        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?)*")));
    if (uri.match(content).hasMatch())
        return content;
    if (email.match(content).hasMatch())
        return QStringLiteral("mailto:") + content;
    return std::nullopt;
}

// Where the closing backtick runs are: the start of every run, by its length,
// built in one pass. Code spans are looked up in text order, so each length
// keeps a cursor that only moves forward.
class BacktickRuns
{
public:
    // The start of the first run of exactly `length` backticks at or after
    // `from`, or -1. `from` never decreases from one call to the next.
    qsizetype next(QStringView s, qsizetype from, qsizetype length)
    {
        if (!m_built) {
            for (qsizetype i = 0; i < s.size();) {
                if (s[i] != QLatin1Char('`')) {
                    ++i;
                    continue;
                }
                const qsizetype run = runLength(s, i, QLatin1Char('`'));
                m_runs[run].starts.append(i);
                i += run;
            }
            m_built = true;
        }
        const auto found = m_runs.find(length);
        if (found == m_runs.end())
            return -1;
        Runs &runs = *found;
        while (runs.cursor < runs.starts.size() && runs.starts.at(runs.cursor) < from)
            ++runs.cursor;
        return runs.cursor < runs.starts.size() ? runs.starts.at(runs.cursor) : -1;
    }

private:
    struct Runs
    {
        QList<qsizetype> starts;
        qsizetype cursor = 0;
    };
    QHash<qsizetype, Runs> m_runs;
    bool m_built = false;
};

// Tables that answer, in constant time, where a link's destination and
// title end from any position, so that many "](" in a row cost one pass over
// the text rather than one pass each. Built on the first link tried.
struct LinkTables
{
    // The first position at or after i that ends an unbracketed destination
    // (white space or a control character), n at the end.
    std::vector<qsizetype> stop;
    // Unescaped "(" minus unescaped ")" before i.
    std::vector<qsizetype> balance;
    // The first unescaped ")" at or after i that closes below balance[i], or -1.
    std::vector<qsizetype> close;
    // The first position at or after i that is neither a space nor a tab.
    std::vector<qsizetype> blankEnd;
    // The first '"', '\'' and ")" at or after i not escaped by a backslash, or -1.
    std::array<std::vector<qsizetype>, 3> titleEnd;

    static constexpr std::array<char16_t, 3> titleClosers{u'"', u'\'', u')'};

    explicit LinkTables(QStringView s)
    {
        const qsizetype n = s.size();
        // A backslash escapes the ASCII punctuation after it in a destination,
        // and any character after it in a title.
        std::vector<bool> escaped(std::size_t(n), false);
        std::vector<bool> titleEscaped(std::size_t(n), false);
        for (qsizetype i = 1; i < n; ++i) {
            const bool backslash = s[i - 1] == QLatin1Char('\\');
            escaped[std::size_t(i)] = backslash && !escaped[std::size_t(i - 1)] && isAsciiPunctuation(s[i]);
            titleEscaped[std::size_t(i)] = backslash && !titleEscaped[std::size_t(i - 1)];
        }
        balance.assign(std::size_t(n + 1), 0);
        for (qsizetype i = 0; i < n; ++i) {
            qsizetype step = 0;
            if (!escaped[std::size_t(i)])
                step = s[i] == QLatin1Char('(') ? 1 : s[i] == QLatin1Char(')') ? -1 : 0;
            balance[std::size_t(i + 1)] = balance[std::size_t(i)] + step;
        }
        stop.assign(std::size_t(n + 1), n);
        blankEnd.assign(std::size_t(n + 1), n);
        close.assign(std::size_t(n + 1), -1);
        for (auto &table : titleEnd)
            table.assign(std::size_t(n + 1), -1);
        // latest[level + n + 1]: the first position j at or after i with balance[j + 1] == level.
        std::vector<qsizetype> latest(std::size_t(2 * n + 3), -1);
        const auto level = [&](qsizetype value) { return std::size_t(value + n + 1); };
        for (qsizetype i = n - 1; i >= 0; --i) {
            const QChar c = s[i];
            const auto at = std::size_t(i);
            stop[at] = (c.isSpace() || c.unicode() < 0x20) ? i : stop[at + 1];
            blankEnd[at] = (c == QLatin1Char(' ') || c == QLatin1Char('\t')) ? blankEnd[at + 1] : i;
            for (std::size_t k = 0; k < titleClosers.size(); ++k)
                titleEnd[k][at] = (c == titleClosers[k] && !titleEscaped[at]) ? i : titleEnd[k][at + 1];
            latest[level(balance[at + 1])] = i;
            close[at] = latest[level(balance[at] - 1)];
        }
    }
};

// One element of an inline run: literal text (with the ranges of the code
// spans and autolinks inside it), a run of emphasis markers, or a bracket
// that may open a link.
struct Piece
{
    enum class Kind : quint8 { Text, Delimiter, Bracket };
    Kind kind = Kind::Text;
    Fragment fragment; // a bracket's own "[" or "![" until it opens a link
    QChar marker;
    int length = 0; // markers in the run as written
    int count = 0;  // markers not yet used by a pair
    bool canOpen = false;
    bool canClose = false;
    // Neighbours among the delimiter runs still waiting for a partner.
    qsizetype previous = -1;
    qsizetype next = -1;
    qsizetype outStart = 0;
    qsizetype outEnd = 0;
};

// The inline syntax of one paragraph, in one pass over the text and without
// recursion: brackets and emphasis markers go on stacks, as the markdown
// rules describe, and links are formed when their "](…)" is read.
class InlineParser
{
public:
    explicit InlineParser(QStringView source) : s(source) {}

    Fragment run()
    {
        scan();
        pairDelimiters(-1);
        return output();
    }

private:
    struct Bracket
    {
        qsizetype piece;
        qsizetype delimiterBefore; // the last delimiter run before it, -1 for none
        bool image;
        int innerDepth = 0; // links formed inside it, nested this deep
    };
    struct Link
    {
        qsizetype firstPiece;
        qsizetype endPiece;
        QString target;
    };
    struct Pair
    {
        qsizetype opener;
        qsizetype closer;
        Style style;
    };

    QStringView s;
    QList<Piece> pieces;
    QString literal;
    QList<Bracket> brackets;
    QList<Link> links;
    QList<Pair> pairs;
    qsizetype firstDelimiter = -1;
    qsizetype lastDelimiter = -1;
    // Brackets (not images) before this piece can no longer open a link: a
    // link holds no other link.
    qsizetype linkOpenersFrom = 0;
    BacktickRuns backticks;
    std::optional<LinkTables> tables;

    void flushLiteral()
    {
        if (literal.isEmpty())
            return;
        Piece piece;
        piece.fragment.text = literal;
        pieces.append(std::move(piece));
        literal.clear();
    }

    void addFragment(Fragment fragment)
    {
        flushLiteral();
        Piece piece;
        piece.fragment = std::move(fragment);
        pieces.append(std::move(piece));
    }

    void scan()
    {
        qsizetype i = 0;
        const qsizetype n = s.size();
        while (i < n) {
            const QChar c = s[i];
            if (c == QLatin1Char('\\') && i + 1 < n && isAsciiPunctuation(s[i + 1])) {
                literal += s[i + 1];
                i += 2;
            } else if (c == QLatin1Char('`')) {
                i = codeSpan(i);
            } else if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
                i = delimiterRun(i);
            } else if (c == QLatin1Char('[')) {
                openBracket(QStringLiteral("["), false);
                ++i;
            } else if (c == QLatin1Char('!') && i + 1 < n && s[i + 1] == QLatin1Char('[')) {
                // An image shows its description, linked to the image.
                openBracket(QStringLiteral("!["), true);
                i += 2;
            } else if (c == QLatin1Char(']')) {
                i = closeBracket(i);
            } else if (c == QLatin1Char('<')) {
                i = autolink(i);
            } else if (c == QLatin1Char('&')) {
                if (const auto reference = characterReference(s, i)) {
                    literal += reference->first;
                    i += reference->second;
                } else {
                    literal += c;
                    ++i;
                }
            } else {
                literal += c;
                ++i;
            }
        }
        flushLiteral();
    }

    qsizetype codeSpan(qsizetype at)
    {
        const qsizetype length = runLength(s, at, QLatin1Char('`'));
        const qsizetype close = backticks.next(s, at + length, length);
        if (close < 0) {
            literal += s.mid(at, length);
            return at + length;
        }
        QString content = s.mid(at + length, close - at - length).toString();
        // One space on each side pads a span that starts or ends with a backtick.
        if (content.size() >= 2 && content.front() == QLatin1Char(' ') && content.back() == QLatin1Char(' ')
            && !content.trimmed().isEmpty())
            content = content.mid(1, content.size() - 2);
        Fragment fragment;
        fragment.text = content;
        if (!content.isEmpty())
            fragment.ranges.append({0, content.size(), Style::Code, QString(), false});
        addFragment(std::move(fragment));
        return close + length;
    }

    qsizetype delimiterRun(qsizetype at)
    {
        const QChar marker = s[at];
        const qsizetype length = runLength(s, at, marker);
        const QChar before = at > 0 ? s[at - 1] : QChar(u' ');
        const QChar after = at + length < s.size() ? s[at + length] : QChar(u' ');
        const bool leftFlanking =
            !isWhite(after) && (!isPunctuation(after) || isWhite(before) || isPunctuation(before));
        const bool rightFlanking =
            !isWhite(before) && (!isPunctuation(before) || isWhite(after) || isPunctuation(after));
        Piece piece;
        piece.kind = Piece::Kind::Delimiter;
        piece.marker = marker;
        piece.length = int(std::min<qsizetype>(length, 1 << 20));
        piece.count = piece.length;
        if (marker == QLatin1Char('_')) {
            piece.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            piece.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else if (marker == QLatin1Char('~')) {
            // Strikethrough takes exactly two tildes.
            piece.canOpen = length == 2 && leftFlanking;
            piece.canClose = length == 2 && rightFlanking;
        } else {
            piece.canOpen = leftFlanking;
            piece.canClose = rightFlanking;
        }
        if (!piece.canOpen && !piece.canClose) {
            literal += s.mid(at, length);
            return at + length;
        }
        flushLiteral();
        piece.previous = lastDelimiter;
        pieces.append(std::move(piece));
        const qsizetype index = pieces.size() - 1;
        if (lastDelimiter >= 0)
            pieces[lastDelimiter].next = index;
        else
            firstDelimiter = index;
        lastDelimiter = index;
        return at + length;
    }

    void removeDelimiter(qsizetype index)
    {
        Piece &piece = pieces[index];
        if (piece.previous >= 0)
            pieces[piece.previous].next = piece.next;
        else
            firstDelimiter = piece.next;
        if (piece.next >= 0)
            pieces[piece.next].previous = piece.previous;
        else
            lastDelimiter = piece.previous;
        piece.previous = piece.next = -1;
    }

    void openBracket(const QString &text, bool image)
    {
        flushLiteral();
        Piece piece;
        piece.kind = Piece::Kind::Bracket;
        piece.fragment.text = text;
        pieces.append(std::move(piece));
        brackets.append({pieces.size() - 1, lastDelimiter, image});
    }

    // A "]" at `at`: closes the latest open bracket, as a link when an inline
    // destination follows and the bracket may still open one.
    qsizetype closeBracket(qsizetype at)
    {
        if (brackets.isEmpty()) {
            literal += s[at];
            return at + 1;
        }
        const Bracket opener = brackets.takeLast();
        const int depth = opener.innerDepth + 1;
        std::optional<std::pair<QString, qsizetype>> target;
        if ((opener.image || opener.piece >= linkOpenersFrom) && depth <= maxNestingDepth && at + 1 < s.size()
            && s[at + 1] == QLatin1Char('('))
            target = destination(at + 2);
        if (!target) {
            literal += s[at];
            if (!brackets.isEmpty())
                brackets.last().innerDepth = std::max(brackets.last().innerDepth, opener.innerDepth);
            return at + 1;
        }
        flushLiteral();
        // Emphasis inside the link text pairs up there and goes no further.
        pairDelimiters(opener.delimiterBefore);
        pieces[opener.piece].fragment.text.clear();
        links.append({opener.piece + 1, pieces.size(), target->first});
        if (!brackets.isEmpty())
            brackets.last().innerDepth = std::max(brackets.last().innerDepth, depth);
        if (!opener.image)
            linkOpenersFrom = opener.piece;
        return target->second;
    }

    // The destination (and title) of an inline link after its "(": the
    // destination and the position after ")", or nothing.
    std::optional<std::pair<QString, qsizetype>> destination(qsizetype q)
    {
        const qsizetype n = s.size();
        if (!tables)
            tables.emplace(s);
        const LinkTables &t = *tables;
        // Spaces and tabs, with at most one line break among them.
        const auto skipSpace = [&](qsizetype at) {
            at = t.blankEnd[std::size_t(at)];
            if (at < n && s[at] == QLatin1Char('\n'))
                at = t.blankEnd[std::size_t(at + 1)];
            return at;
        };
        q = skipSpace(q);
        qsizetype destStart = q;
        qsizetype destEnd = q;
        if (q < n && s[q] == QLatin1Char('<')) {
            // Ends at the first unescaped ">", before any line break or "<";
            // such stretches never overlap from one link to the next.
            ++q;
            while (q < n && s[q] != QLatin1Char('>')) {
                if (s[q] == QLatin1Char('\n') || s[q] == QLatin1Char('<'))
                    return std::nullopt;
                if (s[q] == QLatin1Char('\\') && q + 1 < n && isAsciiPunctuation(s[q + 1]))
                    ++q;
                ++q;
            }
            if (q >= n)
                return std::nullopt;
            destStart = destStart + 1;
            destEnd = q;
            ++q;
        } else {
            // Up to white space, or to the ")" that leaves its parentheses
            // unbalanced; they must balance.
            const qsizetype stop = t.stop[std::size_t(q)];
            const qsizetype close = t.close[std::size_t(q)];
            if (close >= 0 && close < stop) {
                destEnd = close;
            } else {
                if (t.balance[std::size_t(stop)] != t.balance[std::size_t(q)])
                    return std::nullopt;
                destEnd = stop;
            }
            q = destEnd;
        }
        const qsizetype afterDestination = q;
        q = skipSpace(q);
        if (q < n && q > afterDestination
            && (s[q] == QLatin1Char('"') || s[q] == QLatin1Char('\'') || s[q] == QLatin1Char('('))) {
            const char16_t closer = s[q] == QLatin1Char('(') ? u')' : s[q].unicode();
            const auto k = std::size_t(std::find(LinkTables::titleClosers.begin(), LinkTables::titleClosers.end(), closer)
                                       - LinkTables::titleClosers.begin());
            const qsizetype end = t.titleEnd[k][std::size_t(q + 1)];
            if (end < 0)
                return std::nullopt;
            q = skipSpace(end + 1);
        }
        if (q >= n || s[q] != QLatin1Char(')'))
            return std::nullopt;
        // Only now, for a link that is made, is the destination copied out.
        QString dest;
        dest.reserve(destEnd - destStart);
        for (qsizetype at = destStart; at < destEnd; ++at) {
            if (s[at] == QLatin1Char('\\') && at + 1 < destEnd && isAsciiPunctuation(s[at + 1]))
                ++at;
            dest += s[at];
        }
        return std::pair{dest, q + 1};
    }

    qsizetype autolink(qsizetype at)
    {
        qsizetype j = at + 1;
        while (j < s.size() && s[j] != QLatin1Char('>') && s[j] != QLatin1Char('<') && !s[j].isSpace())
            ++j;
        if (j < s.size() && s[j] == QLatin1Char('>')) {
            const QString content = s.mid(at + 1, j - at - 1).toString();
            if (const auto target = autolinkTarget(content)) {
                Fragment fragment;
                fragment.text = content;
                fragment.ranges.append({0, content.size(), {}, *target, true});
                addFragment(std::move(fragment));
                return j + 1;
            }
        }
        literal += s[at];
        return at + 1;
    }

    // Pairs the delimiter runs after `bottom` (-1: all of them), as the
    // emphasis rules of markdown do: a closer takes the nearest opener of its
    // kind; both give two markers (strong) when both have two, else one
    // (emphasis). The runs between a pair, and every run after `bottom` at
    // the end, leave the list, so each run is passed over a bounded number of
    // times.
    void pairDelimiters(qsizetype bottom)
    {
        // Where the search for an opener stops, per kind of closer: marker,
        // whether the closer can open, and its length modulo 3.
        std::array<qsizetype, 18> openersBottom;
        openersBottom.fill(bottom);
        const auto markerIndex = [](QChar marker) {
            return marker == QLatin1Char('*') ? 0 : marker == QLatin1Char('_') ? 1 : 2;
        };
        qsizetype closer = bottom < 0 ? firstDelimiter : pieces.at(bottom).next;
        while (closer >= 0) {
            const Piece &close = pieces.at(closer);
            if (!close.canClose) {
                closer = close.next;
                continue;
            }
            const std::size_t key =
                std::size_t(markerIndex(close.marker) * 6 + (close.canOpen ? 3 : 0) + close.length % 3);
            const qsizetype floor = std::max(bottom, openersBottom[key]);
            qsizetype found = -1;
            for (qsizetype o = close.previous; o > floor; o = pieces.at(o).previous) {
                const Piece &opener = pieces.at(o);
                if (!opener.canOpen || opener.marker != close.marker)
                    continue;
                if (close.marker != QLatin1Char('~')) {
                    const bool eitherBoth = opener.canClose || close.canOpen;
                    const bool multipleOfThree = (opener.length + close.length) % 3 == 0
                                                 && !(opener.length % 3 == 0 && close.length % 3 == 0);
                    if (eitherBoth && multipleOfThree)
                        continue;
                }
                found = o;
                break;
            }
            if (found < 0) {
                openersBottom[key] = close.previous;
                const qsizetype next = close.next;
                if (!close.canOpen)
                    removeDelimiter(closer);
                closer = next;
                continue;
            }
            Piece &opener = pieces[found];
            Piece &closing = pieces[closer];
            const bool tilde = closing.marker == QLatin1Char('~');
            const int used = tilde ? 2 : (opener.count >= 2 && closing.count >= 2 ? 2 : 1);
            pairs.append({found, closer, tilde ? Style::Strikethrough : used == 2 ? Style::Strong : Style::Emphasis});
            opener.count -= used;
            closing.count -= used;
            for (qsizetype k = opener.next; k != closer && k >= 0;) {
                const qsizetype next = pieces.at(k).next;
                removeDelimiter(k);
                k = next;
            }
            if (pieces.at(found).count == 0)
                removeDelimiter(found);
            if (pieces.at(closer).count == 0) {
                const qsizetype next = pieces.at(closer).next;
                removeDelimiter(closer);
                closer = next;
            }
        }
        // What is left after `bottom` stays as written.
        if (bottom < 0) {
            firstDelimiter = lastDelimiter = -1;
        } else {
            pieces[bottom].next = -1;
            lastDelimiter = bottom;
        }
    }

    Fragment output()
    {
        Fragment out;
        for (Piece &piece : pieces) {
            piece.outStart = out.text.size();
            if (piece.kind == Piece::Kind::Delimiter)
                out.text += QString(piece.count, piece.marker);
            else
                out.append(piece.fragment);
            piece.outEnd = out.text.size();
        }
        for (const Pair &pair : pairs) {
            const qsizetype start = pieces.at(pair.opener).outEnd;
            const qsizetype end = pieces.at(pair.closer).outStart;
            if (end > start)
                out.ranges.append({start, end, pair.style, QString(), false});
        }
        const auto startOf = [&](qsizetype piece) {
            return piece < pieces.size() ? pieces.at(piece).outStart : out.text.size();
        };
        for (const Link &link : links) {
            const qsizetype start = startOf(link.firstPiece);
            const qsizetype end = startOf(link.endPiece);
            if (end > start)
                out.ranges.append({start, end, {}, link.target, true});
        }
        return out;
    }
};

// The ranges made flat: one span per stretch of equal styles and link.
QList<Span> flatten(const Fragment &fragment)
{
    struct Edge
    {
        qsizetype at;
        bool opens;
        qsizetype range;
    };
    // Outer ranges open before the ranges they hold, so that the innermost
    // open link is the last one opened.
    QList<qsizetype> order(fragment.ranges.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Range &x = fragment.ranges.at(a);
        const Range &y = fragment.ranges.at(b);
        return x.start != y.start ? x.start < y.start : x.end > y.end;
    });
    QList<Edge> edges;
    edges.reserve(fragment.ranges.size() * 2);
    for (const qsizetype r : order) {
        edges.append({fragment.ranges.at(r).start, true, r});
        edges.append({fragment.ranges.at(r).end, false, r});
    }
    std::stable_sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.at < b.at; });

    QList<Span> spans;
    std::array<int, 4> open{};
    QList<qsizetype> links; // open link ranges, innermost last
    qsizetype position = 0;
    const auto current = [&] {
        Styles styles;
        for (int bit = 0; bit < 4; ++bit) {
            if (open[std::size_t(bit)] > 0)
                styles |= Style(1 << bit);
        }
        return styles;
    };
    for (qsizetype e = 0; e < edges.size();) {
        const qsizetype at = edges.at(e).at;
        if (at > position) {
            const Styles styles = current();
            const QString link = links.isEmpty() ? QString() : fragment.ranges.at(links.last()).link;
            if (styles || !link.isEmpty()) { // a link to nowhere ("[a]()") is plain text
                if (!spans.isEmpty() && spans.last().start + spans.last().length == position
                    && spans.last().styles == styles && spans.last().link == link)
                    spans.last().length += at - position;
                else
                    spans.append({position, at - position, styles, link});
            }
            position = at;
        }
        for (; e < edges.size() && edges.at(e).at == at; ++e) {
            const Range &range = fragment.ranges.at(edges.at(e).range);
            const int delta = edges.at(e).opens ? 1 : -1;
            for (int bit = 0; bit < 4; ++bit) {
                if (range.styles.testFlag(Style(1 << bit)))
                    open[std::size_t(bit)] += delta;
            }
            if (range.isLink) {
                if (edges.at(e).opens)
                    links.append(edges.at(e).range);
                else
                    links.removeOne(edges.at(e).range);
            }
        }
    }
    return spans;
}

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            return false;
    }
    return true;
}

// A code fence line: up to three spaces, then three or more backticks (with
// no backtick after them) or tildes. Its marker and length, or nothing.
std::optional<std::pair<QChar, qsizetype>> fenceOpening(QStringView line)
{
    qsizetype indent = 0;
    while (indent < line.size() && indent < 4 && line[indent] == QLatin1Char(' '))
        ++indent;
    if (indent > 3 || indent >= line.size())
        return std::nullopt;
    const QChar marker = line[indent];
    if (marker != QLatin1Char('`') && marker != QLatin1Char('~'))
        return std::nullopt;
    const qsizetype length = runLength(line, indent, marker);
    if (length < 3)
        return std::nullopt;
    if (marker == QLatin1Char('`') && line.mid(indent + length).contains(QLatin1Char('`')))
        return std::nullopt;
    return std::pair{marker, length};
}

bool closesFence(QStringView line, QChar marker, qsizetype length)
{
    qsizetype indent = 0;
    while (indent < line.size() && indent < 4 && line[indent] == QLatin1Char(' '))
        ++indent;
    if (indent > 3)
        return false;
    const qsizetype run = runLength(line, indent, marker);
    return run >= length && isBlank(line.mid(indent + run));
}

} // namespace

Rich parse(const QString &markdown)
{
    const QStringView source(markdown);
    const qsizetype n = source.size();
    Fragment out;
    qsizetype paragraphStart = -1;
    qsizetype paragraphEnd = -1; // before the line break of its last line

    const auto appendLiteral = [&](qsizetype from, qsizetype to) { out.text += source.mid(from, to - from); };
    const auto flushParagraph = [&] {
        if (paragraphStart < 0)
            return;
        out.append(InlineParser(source.mid(paragraphStart, paragraphEnd - paragraphStart)).run());
        if (paragraphEnd < n)
            out.text += QLatin1Char('\n');
        paragraphStart = -1;
    };
    // The end of the line starting at `at` (its line break or the end of the text).
    const auto lineEnd = [&](qsizetype at) {
        const qsizetype end = source.indexOf(QLatin1Char('\n'), at);
        return end < 0 ? n : end;
    };
    // The start of the next line (past the end when there is none).
    const auto nextLine = [&](qsizetype end) { return end < n ? end + 1 : n + 1; };

    qsizetype position = 0;
    while (position < n) {
        const qsizetype end = lineEnd(position);
        const QStringView line = source.mid(position, end - position);
        if (const auto fence = fenceOpening(line)) {
            flushParagraph();
            // The fence lines stay as written; the lines between are code.
            qsizetype contentStart = nextLine(end);
            appendLiteral(position, std::min(contentStart, n));
            qsizetype at = contentStart;
            qsizetype contentEnd = n;
            qsizetype after = n + 1;
            while (at < n) {
                const qsizetype closeEnd = lineEnd(at);
                if (closesFence(source.mid(at, closeEnd - at), fence->first, fence->second)) {
                    contentEnd = at;
                    after = nextLine(closeEnd);
                    break;
                }
                at = nextLine(closeEnd);
            }
            if (contentStart < contentEnd) {
                const qsizetype codeStart = out.text.size();
                appendLiteral(contentStart, contentEnd);
                qsizetype codeEnd = out.text.size();
                if (codeEnd > codeStart && out.text.at(codeEnd - 1) == QLatin1Char('\n'))
                    --codeEnd;
                if (codeEnd > codeStart)
                    out.ranges.append({codeStart, codeEnd, Style::Code, QString(), false});
            }
            if (contentEnd < n)
                appendLiteral(contentEnd, std::min(after, n));
            position = after;
            continue;
        }
        if (isBlank(line)) {
            flushParagraph();
            appendLiteral(position, std::min(nextLine(end), n));
        } else {
            if (paragraphStart < 0)
                paragraphStart = position;
            paragraphEnd = end;
        }
        position = nextLine(end);
    }
    flushParagraph();
    return {out.text, flatten(out)};
}

Rich plain(const QString &text)
{
    return {text, {}};
}

bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

bool openLink(const QUrl &url)
{
    if (!isOpenableLink(url))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace ChatMarkdown
