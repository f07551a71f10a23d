#include "runtime/BackendOutput.h"

#include "client/Graphemes.h"
#include "client/JSONValue.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

namespace BackendOutput {

namespace {

// How much of the log's end is read again to place the boundary between it and an
// appended piece, when its last character is longer than that: enough for any
// ordinary character, and a very long one only ever grows by combining marks.
constexpr qsizetype contextLimit = 64;

} // namespace

QStringList LineBuffer::feed(QByteArrayView bytes)
{
    // Each block on its own, a leading byte order mark kept as a character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    QStringList lines;
    qsizetype start = 0;
    // Only the new text is searched: what is pending holds no line feed.
    for (qsizetype end = text.indexOf(QLatin1Char('\n')); end >= 0; end = text.indexOf(QLatin1Char('\n'), start)) {
        if (start == 0 && !m_pending.isEmpty()) {
            m_pending.append(QStringView(text).first(end));
            lines << std::exchange(m_pending, QString());
        } else {
            lines << text.mid(start, end - start);
        }
        start = end + 1;
    }
    m_pending.append(QStringView(text).sliced(start));
    return lines;
}

std::optional<qint64> readinessPort(const QString &line)
{
    const std::optional<JSONValue> value = JSONValue::decode(line.toUtf8());
    if (!value || value->type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> event = (*value)[QStringLiteral("event")];
    if (!event || event->string() != std::optional<QString>(QStringLiteral("ready")))
        return std::nullopt;
    const std::optional<JSONValue> port = (*value)[QStringLiteral("port")];
    if (!port || port->type() != JSONValue::Type::Number)
        return std::nullopt;
    return port->toInt();
}

qsizetype utf8Size(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            size += 1;
        else if (c < 0x800)
            size += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            size += 4, ++i;
        else
            size += 3;
    }
    return size;
}

void BoundedLog::clear()
{
    m_text.clear();
    m_characters = 0;
    m_bytes = 0;
    m_lastCharacterStart = 0;
}

void BoundedLog::append(const QString &piece)
{
    if (piece.isEmpty())
        return;
    // The piece may continue the log's last character: count the boundaries of the
    // last character and the piece together, less those of the last character.
    qsizetype contextStart = m_lastCharacterStart;
    if (m_text.size() - contextStart > contextLimit) {
        contextStart = m_text.size() - contextLimit;
        if (m_text.at(contextStart).isLowSurrogate())
            ++contextStart;
    }
    const QStringView context = QStringView(m_text).sliced(contextStart);
    const QString joined = context.toString() + piece;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
    qsizetype all = 0;
    qsizetype lastStart = 0;
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        ++all;
        if (at < joined.size())
            lastStart = at;
    }
    const qsizetype before = context.isEmpty() ? 0 : Graphemes::count(context.toString());
    m_characters += all - before;
    m_text += piece;
    m_bytes += utf8Size(piece);
    m_lastCharacterStart = contextStart + lastStart;

    if (m_characters > logLimit)
        cutToCharacters(logKeep);
    if (m_bytes > logByteLimit)
        cutToBytes(logByteKeep);
}

void BoundedLog::cutToCharacters(qsizetype keep)
{
    const QString kept = Graphemes::suffix(m_text, int(keep));
    const qsizetype position = m_text.size() - kept.size();
    m_bytes -= utf8Size(QStringView(m_text).first(position));
    m_text = kept;
    m_characters = position > 0 ? keep : Graphemes::count(m_text);
    m_lastCharacterStart = std::max<qsizetype>(0, m_lastCharacterStart - position);
}

void BoundedLog::cutToBytes(qsizetype keep)
{
    // The first code point from which the rest fits in `keep` bytes.
    qsizetype position = m_text.size();
    qsizetype size = 0;
    while (position > 0) {
        qsizetype start = position - 1;
        if (m_text.at(start).isLowSurrogate() && start > 0 && m_text.at(start - 1).isHighSurrogate())
            --start;
        const qsizetype width = utf8Size(QStringView(m_text).sliced(start, position - start));
        if (size + width > keep)
            break;
        size += width;
        position = start;
    }
    // Whole characters where the first one kept is not itself longer than the rest.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
    finder.setPosition(position);
    if (!finder.isAtBoundary()) {
        const qsizetype next = finder.toNextBoundary();
        if (next != -1 && next < m_text.size())
            position = next;
    }
    m_text.remove(0, position);
    m_bytes = utf8Size(m_text);
    m_characters = Graphemes::count(m_text);
    m_lastCharacterStart = std::max<qsizetype>(0, m_lastCharacterStart - position);
}

} // namespace BackendOutput
