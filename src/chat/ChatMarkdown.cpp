#include "chat/ChatMarkdown.h"

#include <QDesktopServices>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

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

// The start of the closing backtick run that matches an opening run of
// `length` at `from`, or -1.
qsizetype closingBackticks(QStringView s, qsizetype from, qsizetype length)
{
    qsizetype at = from;
    for (;;) {
        at = s.indexOf(QLatin1Char('`'), at);
        if (at < 0)
            return -1;
        const qsizetype run = runLength(s, at, QLatin1Char('`'));
        if (run == length)
            return at;
        at += run;
    }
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
    const qsizetype semicolon = s.indexOf(QLatin1Char(';'), at + 1);
    if (semicolon < 0 || semicolon - at > 33)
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

// One element of an inline run: literal text (with the ranges of the code
// spans and links inside it) or a run of emphasis markers.
struct Piece
{
    Fragment fragment;
    bool delimiter = false;
    QChar marker;
    int length = 0; // markers in the run as written
    int count = 0;  // markers not yet used by a pair
    bool canOpen = false;
    bool canClose = false;
    bool active = false;
    qsizetype outStart = 0;
    qsizetype outEnd = 0;
};

class InlineParser
{
public:
    explicit InlineParser(QStringView source) : s(source) {}

    Fragment run()
    {
        scan();
        pairDelimiters();
        return output();
    }

private:
    QStringView s;
    QList<Piece> pieces;
    QString literal;

    struct Pair
    {
        qsizetype opener;
        qsizetype closer;
        Style style;
    };
    QList<Pair> pairs;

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
                i = link(i, i);
            } else if (c == QLatin1Char('!') && i + 1 < n && s[i + 1] == QLatin1Char('[')) {
                // An image shows its description, linked to the image.
                i = link(i + 1, i);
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
        const qsizetype close = closingBackticks(s, at + length, length);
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
        piece.delimiter = true;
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
        piece.active = piece.canOpen || piece.canClose;
        if (!piece.active) {
            literal += s.mid(at, length);
            return at + length;
        }
        flushLiteral();
        pieces.append(std::move(piece));
        return at + length;
    }

    // The position after the bracket that closes the one at `open`, or -1.
    qsizetype closingBracket(qsizetype open) const
    {
        int depth = 0;
        for (qsizetype j = open; j < s.size(); ++j) {
            const QChar c = s[j];
            if (c == QLatin1Char('\\') && j + 1 < s.size()) {
                ++j;
            } else if (c == QLatin1Char('`')) {
                const qsizetype length = runLength(s, j, c);
                const qsizetype close = closingBackticks(s, j + length, length);
                j = (close < 0 ? j + length : close + length) - 1;
            } else if (c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(']')) {
                if (--depth == 0)
                    return j;
            }
        }
        return -1;
    }

    // An inline link "[text](destination "title")" whose "[" is at `open`;
    // `start` is where its markup begins ("!" for an image).
    qsizetype link(qsizetype open, qsizetype start)
    {
        const qsizetype close = closingBracket(open);
        std::optional<std::pair<QString, qsizetype>> target;
        if (close > 0 && close + 1 < s.size() && s[close + 1] == QLatin1Char('('))
            target = destination(close + 2);
        if (!target) {
            literal += s.mid(start, open + 1 - start);
            return open + 1;
        }
        Fragment fragment = InlineParser(s.mid(open + 1, close - open - 1)).run();
        if (!fragment.text.isEmpty())
            fragment.ranges.prepend({0, fragment.text.size(), {}, target->first, true});
        addFragment(std::move(fragment));
        return target->second;
    }

    // The destination (and title) of an inline link after its "(": the
    // destination and the position after ")", or nothing.
    std::optional<std::pair<QString, qsizetype>> destination(qsizetype q) const
    {
        const qsizetype n = s.size();
        const auto skipSpace = [&](qsizetype at) {
            bool newline = false;
            while (at < n && (s[at] == QLatin1Char(' ') || s[at] == QLatin1Char('\t')
                              || (s[at] == QLatin1Char('\n') && !newline))) {
                newline = newline || s[at] == QLatin1Char('\n');
                ++at;
            }
            return at;
        };
        q = skipSpace(q);
        QString dest;
        if (q < n && s[q] == QLatin1Char('<')) {
            ++q;
            while (q < n && s[q] != QLatin1Char('>')) {
                if (s[q] == QLatin1Char('\n') || s[q] == QLatin1Char('<'))
                    return std::nullopt;
                if (s[q] == QLatin1Char('\\') && q + 1 < n && isAsciiPunctuation(s[q + 1]))
                    ++q;
                dest += s[q++];
            }
            if (q >= n)
                return std::nullopt;
            ++q;
        } else {
            int depth = 0;
            while (q < n && !s[q].isSpace() && s[q].unicode() >= 0x20) {
                const QChar c = s[q];
                if (c == QLatin1Char('\\') && q + 1 < n && isAsciiPunctuation(s[q + 1])) {
                    dest += s[q + 1];
                    q += 2;
                    continue;
                }
                if (c == QLatin1Char('('))
                    ++depth;
                if (c == QLatin1Char(')')) {
                    if (depth == 0)
                        break;
                    --depth;
                }
                dest += c;
                ++q;
            }
            if (depth != 0)
                return std::nullopt;
        }
        const qsizetype afterDestination = q;
        q = skipSpace(q);
        if (q < n && q > afterDestination
            && (s[q] == QLatin1Char('"') || s[q] == QLatin1Char('\'') || s[q] == QLatin1Char('('))) {
            const QChar closer = s[q] == QLatin1Char('(') ? QLatin1Char(')') : s[q];
            ++q;
            while (q < n && s[q] != closer) {
                if (s[q] == QLatin1Char('\\') && q + 1 < n)
                    ++q;
                ++q;
            }
            if (q >= n)
                return std::nullopt;
            q = skipSpace(q + 1);
        }
        if (q >= n || s[q] != QLatin1Char(')'))
            return std::nullopt;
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

    // Pairs openers with closers, innermost first, as the emphasis rules of
    // markdown do: a closer takes the nearest opener of its kind; both give
    // two markers (strong) when both have two, else one (emphasis).
    void pairDelimiters()
    {
        // Where the search for an opener stops, per kind of closer: marker,
        // whether the closer can open, and its length modulo 3.
        std::array<qsizetype, 18> bottom;
        bottom.fill(-1);
        const auto markerIndex = [](QChar marker) {
            return marker == QLatin1Char('*') ? 0 : marker == QLatin1Char('_') ? 1 : 2;
        };
        for (qsizetype c = 0; c < pieces.size(); ++c) {
            Piece &closer = pieces[c];
            if (!closer.delimiter || !closer.active || !closer.canClose)
                continue;
            const std::size_t key = std::size_t(markerIndex(closer.marker) * 6 + (closer.canOpen ? 3 : 0) + closer.length % 3);
            while (closer.count > 0) {
                qsizetype found = -1;
                for (qsizetype o = c - 1; o > bottom[key]; --o) {
                    const Piece &opener = pieces[o];
                    if (!opener.delimiter || !opener.active || !opener.canOpen || opener.count == 0
                        || opener.marker != closer.marker)
                        continue;
                    if (closer.marker == QLatin1Char('~')) {
                        found = o;
                        break;
                    }
                    const bool eitherBoth = opener.canClose || closer.canOpen;
                    const bool multipleOfThree = (opener.length + closer.length) % 3 == 0
                                                 && !(opener.length % 3 == 0 && closer.length % 3 == 0);
                    if (eitherBoth && multipleOfThree)
                        continue;
                    found = o;
                    break;
                }
                if (found < 0) {
                    bottom[key] = c - 1;
                    if (!closer.canOpen)
                        closer.active = false;
                    break;
                }
                Piece &opener = pieces[found];
                const bool tilde = closer.marker == QLatin1Char('~');
                const int used = tilde ? 2 : (opener.count >= 2 && closer.count >= 2 ? 2 : 1);
                pairs.append({found, c, tilde ? Style::Strikethrough : used == 2 ? Style::Strong : Style::Emphasis});
                opener.count -= used;
                closer.count -= used;
                for (qsizetype k = found + 1; k < c; ++k) {
                    if (pieces[k].delimiter)
                        pieces[k].active = false;
                }
                if (opener.count == 0)
                    opener.active = false;
            }
            if (closer.count == 0)
                closer.active = false;
        }
    }

    Fragment output()
    {
        Fragment out;
        for (Piece &piece : pieces) {
            piece.outStart = out.text.size();
            if (piece.delimiter)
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
    QList<Edge> edges;
    edges.reserve(fragment.ranges.size() * 2);
    for (qsizetype r = 0; r < fragment.ranges.size(); ++r) {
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
            const bool linked = !links.isEmpty();
            if (styles || linked) {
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
