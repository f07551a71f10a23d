#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// Pieces of the backend runtime that read what a child writes. Both take in
// their input in time linear in its size, however it is cut into pieces.
namespace BackendOutput {

// Splits a stream into lines at line feeds. Each block is decoded as UTF-8 on its own
// (an invalid or cut sequence becomes U+FFFD; a byte order mark is kept as U+FEFF);
// text after the last line feed waits for the next block. One buffer per launch,
// used on the main thread.
class LineBuffer
{
public:
    QStringList feed(QByteArrayView bytes);

private:
    QString m_pending; // holds no line feed
};

// The port of a readiness line: a JSON object whose "event" is the string "ready" and
// whose "port" is a number (fraction dropped, clamped to 64 bits). None otherwise.
std::optional<qint64> readinessPort(const QString &line);

// The log's bounds, in user-perceived characters, and in UTF-8 bytes so that no
// single character (a letter followed by any number of combining marks) can hold
// the log open. The byte bounds allow 16 bytes per character, far beyond text.
inline constexpr int logLimit = 60000;
inline constexpr int logKeep = 40000;
inline constexpr qsizetype logByteLimit = 16 * qsizetype(logLimit);
inline constexpr qsizetype logByteKeep = 16 * qsizetype(logKeep);

// A log that keeps within its bounds: text is appended unchanged; when the log then
// holds more than logLimit characters it keeps only its last logKeep characters, and
// when it holds more than logByteLimit bytes, only its last logByteKeep bytes (cut
// between code points, at a character boundary where the character allows).
// Appending counts only what is appended and what is cut.
class BoundedLog
{
public:
    const QString &text() const { return m_text; }
    qsizetype characters() const { return m_characters; }
    qsizetype bytes() const { return m_bytes; }

    void append(const QString &piece);
    void clear();

private:
    void cutToCharacters(qsizetype keep);
    void cutToBytes(qsizetype keep);

    QString m_text;
    qsizetype m_characters = 0;
    qsizetype m_bytes = 0;
    qsizetype m_lastCharacterStart = 0; // where the last character of m_text begins
};

// Number of bytes of the UTF-8 form of `text` (a lone surrogate as U+FFFD, three bytes).
qsizetype utf8Size(QStringView text);

} // namespace BackendOutput
