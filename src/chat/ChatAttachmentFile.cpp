/*
 * Reads one attachment into memory and reports a failed check or system call as a message in
 * Contents. read tests the path, opens it, then repeats the tests on the open descriptor, because
 * the file behind a path can change between two calls; after that it trusts its own byte count
 * over the reported size. readInBackground runs the same function on a pool thread and passes the
 * result to the waiting coroutine through a promise.
 */
#include "chat/ChatAttachmentFile.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace ChatAttachmentFile {

namespace {

Contents failure(const QString &message)
{
    return Contents{{}, message};
}

QString readFailure(const QString &path, int error)
{
    // Both values go into one arg() call, so a file name that itself contains %2 is left as it is.
    return QStringLiteral("The file \u201C%1\u201D could not be read: %2")
        .arg(QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the descriptor when the read ends, however it ends.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString tooLargeMessage()
{
    return QStringLiteral("Each attachment must be 10 MB or smaller.");
}

QString notRegularMessage()
{
    return QStringLiteral("Only regular files can be attached.");
}

Contents read(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(native.constData(), &info) != 0)
        return failure(readFailure(path, errno));
    if (!S_ISREG(info.st_mode))
        return failure(notRegularMessage());
    if (info.st_size > sizeLimit)
        return failure(tooLargeMessage());

    // Non-blocking, so that a FIFO put in the file's place since the check
    // cannot hold the open; the descriptor is checked again below.
    Descriptor file{::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return failure(readFailure(path, errno));
    // Overwrites info, so the tests and the reservation below use the opened file's data.
    if (::fstat(file.fd, &info) != 0)
        return failure(readFailure(path, errno));
    if (!S_ISREG(info.st_mode))
        return failure(notRegularMessage());
    if (info.st_size > sizeLimit)
        return failure(tooLargeMessage());

    // One byte past the limit tells a file that grew (or lied about its size).
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size) + 1);
    char chunk[64 * 1024];
    while (bytes.size() <= sizeLimit) {
        // After 160 full chunks bytes holds exactly 10,485,760, so one more byte is asked for. If
        // it arrives the loop ends and the file is refused; if read returns 0 the file fits.
        const std::size_t wanted = std::min<std::size_t>(sizeof chunk, std::size_t(sizeLimit + 1 - bytes.size()));
        const ssize_t got = ::read(file.fd, chunk, wanted);
        if (got < 0) {
            // A signal interrupted the read before any data came; the same read is tried again.
            if (errno == EINTR)
                continue;
            return failure(readFailure(path, errno));
        }
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    if (bytes.size() > sizeLimit)
        return failure(tooLargeMessage());
    return Contents{std::move(bytes), std::nullopt};
}

QCoro::Task<Contents> readInBackground(QString path)
{
    // QPromise can be moved but not copied. Sharing it lets the pool's closure be copied and keeps
    // the promise alive until the worker has finished.
    auto promise = std::make_shared<QPromise<Contents>>();
    QFuture<Contents> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path] {
        promise->addResult(read(path));
        promise->finish();
    });
    Contents contents = co_await future;
    co_return contents;
}

} // namespace ChatAttachmentFile
