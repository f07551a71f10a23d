#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Pieces of the backend runtime that read what a child writes.
namespace BackendOutput {

// Splits a stream into lines at line feeds. Each block is decoded as UTF-8 on its own
// (an invalid or cut sequence becomes U+FFFD); text after the last line feed waits
// for the next block. One buffer per launch, used on the main thread.
class LineBuffer
{
public:
    QStringList feed(QByteArrayView bytes);

private:
    QString m_buffer;
};

// The port of a readiness line: a JSON object whose "event" is the string "ready" and
// whose "port" is a number (fraction dropped, clamped to 64 bits). None otherwise.
std::optional<qint64> readinessPort(const QString &line);

// The log's bounds, in user-perceived characters.
inline constexpr int logLimit = 60000;
inline constexpr int logKeep = 40000;

// Appends text unchanged; when the log then holds more than logLimit characters it
// keeps only its last logKeep characters.
void appendBounded(QString &log, const QString &text);

} // namespace BackendOutput
