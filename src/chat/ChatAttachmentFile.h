#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Reading a file the user attaches to a chat. Only regular files are read
// (a FIFO, socket or device is refused before it is opened, since opening a
// FIFO can block for ever), and never more than the limit plus one byte,
// whatever size the file system reports.
namespace ChatAttachmentFile {

constexpr qint64 sizeLimit = 10'485'760; // 10 MiB

struct Contents
{
    QByteArray bytes;
    std::optional<QString> error; // the failure's text; bytes are empty then
};

QString tooLargeMessage();  // "Each attachment must be 10 MB or smaller."
QString notRegularMessage(); // "Only regular files can be attached."

// Reads on the calling thread.
Contents read(const QString &path);
// Reads on a pool thread; the task resumes on the calling (main) thread.
QCoro::Task<Contents> readInBackground(QString path);

} // namespace ChatAttachmentFile
