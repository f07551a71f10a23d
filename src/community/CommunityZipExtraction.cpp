#include "community/CommunityPackageInstaller.h"
#include "community/CommunityZipHeaders.h"

#include <zlib.h>

namespace {

constexpr int storedMethod = 0;
constexpr int deflatedMethod = 8;
constexpr int rawDeflateWindowBits = -15;

// Inflates one raw deflate stream into at most `limit` bytes. None when the
// stream is broken, is cut short, or ends before its last input byte.
std::optional<QByteArray> inflateBounded(const char *input, qint64 inputSize, qint64 limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, rawDeflateWindowBits) != Z_OK)
        return std::nullopt;
    QByteArray output(limit, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input));
    stream.avail_in = uInt(inputSize);
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(limit);
    int status = Z_OK;
    while (status == Z_OK && stream.avail_out > 0)
        status = inflate(&stream, Z_NO_FLUSH);
    const qint64 written = limit - qint64(stream.avail_out);
    const bool ended = status == Z_STREAM_END;
    const bool full = status == Z_OK && stream.avail_out == 0;
    const bool restUnread = stream.avail_in > 0;
    inflateEnd(&stream);
    if (full) {
        // More came out than the room given: the caller sees the size differ.
        return output;
    }
    if (!ended || restUnread)
        return std::nullopt;
    output.truncate(written);
    return output;
}

} // namespace

std::optional<QByteArray> CommunityPackageInstaller::expandEntry(const QByteArray &data, const CommunityZipEntry &entry)
{
    // The local header only says where the data starts; every size, the
    // method and the checksum are the central directory's, already checked.
    const std::optional<CommunityZipHeaders::LocalHeader> local =
        CommunityZipHeaders::LocalHeader::read(data, entry.localHeaderOffset);
    if (!local || local->signature != CommunityZipHeaders::localHeaderSignature)
        return std::nullopt;
    const qint64 start = local->dataStart();
    if (entry.compressedSize < 0 || entry.expandedSize < 0 || start + entry.compressedSize > data.size())
        return std::nullopt;

    // Never more than one byte past the promised size is expanded, so a
    // stream that lies about its size costs no more than the size it claims.
    const qint64 limit = entry.expandedSize + 1;
    QByteArray bytes;
    if (entry.compressedSize == 0 && entry.compressionMethod == deflatedMethod) {
        // A deflate stream is never empty, not even for empty data.
        return std::nullopt;
    } else if (entry.compressedSize == 0) {
        // No data at all (how directories are written).
    } else if (entry.compressionMethod == storedMethod) {
        bytes = data.mid(start, std::min(entry.compressedSize, limit));
    } else if (entry.compressionMethod == deflatedMethod) {
        const std::optional<QByteArray> inflated = inflateBounded(data.constData() + start, entry.compressedSize, limit);
        if (!inflated)
            return std::nullopt;
        bytes = *inflated;
    } else {
        return std::nullopt;
    }
    if (bytes.size() != entry.expandedSize)
        return bytes; // sound as far as it goes; the size check names the entry
    const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    if (quint32(crc) != entry.crc32)
        return std::nullopt;
    return bytes;
}
