#include "runtime/BackendOutput.h"

#include "client/Graphemes.h"
#include "client/JSONValue.h"

#include <QTextBoundaryFinder>

namespace BackendOutput {

QStringList LineBuffer::feed(QByteArrayView bytes)
{
    m_buffer += QString::fromUtf8(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype end = m_buffer.indexOf(QLatin1Char('\n')); end >= 0;
         end = m_buffer.indexOf(QLatin1Char('\n'), start)) {
        lines << m_buffer.mid(start, end - start);
        start = end + 1;
    }
    m_buffer.remove(0, start);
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

void appendBounded(QString &log, const QString &text)
{
    log += text;
    // A character is at least one UTF-16 unit, so a short log needs no count.
    if (log.size() <= logLimit || Graphemes::count(log) <= logLimit)
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, log);
    finder.toEnd();
    qsizetype position = log.size();
    for (int kept = 0; kept < logKeep; ++kept)
        position = finder.toPreviousBoundary();
    log.remove(0, position);
}

} // namespace BackendOutput
