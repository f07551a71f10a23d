#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"

#include <algorithm>

namespace {

constexpr quint32 endRecordSignature = 0x06054B50;
constexpr quint32 centralHeaderSignature = 0x02014B50;
constexpr quint32 localHeaderSignature = 0x04034B50;
constexpr qint64 endRecordSize = 22;
constexpr qint64 maxEndCommentBytes = 65535;
constexpr qint64 centralHeaderSize = 46;
constexpr qint64 localHeaderSize = 30;
constexpr quint8 unixHost = 3;
constexpr quint32 fileTypeMask = 0xF000;
constexpr quint32 regularFileType = 0x8000;
constexpr quint32 directoryFileType = 0x4000;

// Little-endian reads that never reach outside the bytes.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data) : m_data(data) {}
    qint64 size() const { return m_data.size(); }

    std::optional<quint32> u8(qint64 offset) const
    {
        if (offset < 0 || offset + 1 > size())
            return std::nullopt;
        return quint8(m_data[offset]);
    }
    std::optional<quint32> u16(qint64 offset) const
    {
        if (offset < 0 || offset + 2 > size())
            return std::nullopt;
        return quint32(quint8(m_data[offset])) | quint32(quint8(m_data[offset + 1])) << 8;
    }
    std::optional<quint32> u32(qint64 offset) const
    {
        if (offset < 0 || offset + 4 > size())
            return std::nullopt;
        quint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | quint8(m_data[offset + i]);
        return value;
    }

private:
    const QByteArray &m_data;
};

[[noreturn]] void fail(const char *message)
{
    throw AppError(QString::fromUtf8(message));
}

} // namespace

QList<CommunityZipEntry> CommunityPackageInstaller::inspectZipDirectory(const QByteArray &data)
{
    const Bytes bytes(data);
    const qint64 n = bytes.size();
    if (n < endRecordSize)
        fail("The .pack is too small to be a ZIP archive.");

    // The record whose comment reaches exactly the end of the file, searched
    // from the end: a signature inside a comment is not taken by mistake.
    qint64 e = -1;
    const qint64 lowest = std::max<qint64>(0, n - endRecordSize - maxEndCommentBytes);
    for (qint64 at = n - endRecordSize; at >= lowest; --at) {
        if (bytes.u32(at) == endRecordSignature && at + endRecordSize + *bytes.u16(at + 20) == n) {
            e = at;
            break;
        }
    }
    if (e < 0)
        fail("The ZIP central directory is missing or malformed.");

    const quint32 thisDisk = *bytes.u16(e + 4);
    const quint32 directoryDisk = *bytes.u16(e + 6);
    const quint32 entriesOnDisk = *bytes.u16(e + 8);
    const quint32 totalEntries = *bytes.u16(e + 10);
    const quint32 directorySize = *bytes.u32(e + 12);
    const quint32 directoryOffset = *bytes.u32(e + 16);
    if (thisDisk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
        fail("Multi-disk ZIP packages are not supported.");
    if (entriesOnDisk == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        fail("ZIP64 packages are not supported by the in-app installer. Repackage below the 200 KiB limits.");
    if (qint64(directoryOffset) + qint64(directorySize) != e)
        fail("The ZIP central directory has unsupported offsets or trailing data.");

    QList<CommunityZipEntry> entries;
    qint64 c = directoryOffset;
    for (quint32 index = 0; index < entriesOnDisk; ++index) {
        const auto signature = bytes.u32(c);
        const auto host = bytes.u8(c + 5);
        const auto flags = bytes.u8(c + 8);
        const auto method = bytes.u16(c + 10);
        const auto crc = bytes.u32(c + 16);
        const auto compressedSize = bytes.u32(c + 20);
        const auto expandedSize = bytes.u32(c + 24);
        const auto nameLength = bytes.u16(c + 28);
        const auto extraLength = bytes.u16(c + 30);
        const auto commentLength = bytes.u16(c + 32);
        const auto startDisk = bytes.u16(c + 34);
        const auto attributes = bytes.u32(c + 38);
        const auto localOffset = bytes.u32(c + 42);
        if (signature != centralHeaderSignature || !host || !flags || !method || !crc || !compressedSize || !expandedSize
            || !nameLength || !extraLength || !commentLength || !startDisk || !attributes || !localOffset)
            fail("The ZIP central directory contains a malformed entry.");
        if (*flags & 0x41)
            fail("Encrypted ZIP entries are not supported.");
        if (*method != 0 && *method != 8)
            fail("The package uses an unsupported ZIP compression method.");
        if (*compressedSize == 0xFFFFFFFF || *expandedSize == 0xFFFFFFFF || *localOffset == 0xFFFFFFFF
            || *startDisk != 0)
            fail("ZIP64 or split-archive entries are not supported.");
        if (*nameLength == 0)
            fail("The package contains a nameless ZIP entry.");
        const qint64 entryEnd = c + centralHeaderSize + *nameLength + *extraLength + *commentLength;
        if (entryEnd > e)
            fail("The ZIP central directory entry extends beyond its directory.");
        const QByteArray rawName = data.mid(c + centralHeaderSize, *nameLength);
        const std::optional<QString> name = strictUtf8(rawName);
        if (!name)
            fail("ZIP paths must be valid UTF-8.");
        const quint32 fileType = (*attributes >> 16) & fileTypeMask;
        if (*host == unixHost && fileType != 0 && fileType != regularFileType && fileType != directoryFileType)
            fail("The package contains a symbolic link or special file, which is not allowed.");

        CommunityZipEntry entry;
        entry.name = *name;
        entry.compressedSize = *compressedSize;
        entry.expandedSize = *expandedSize;
        entry.compressionMethod = int(*method);
        entry.isDirectory = name->endsWith(QLatin1Char('/')) || (*host == unixHost && fileType == directoryFileType);
        entry.crc32 = *crc;
        entry.localHeaderOffset = *localOffset;
        entry.rawName = rawName;
        entry.flags = int(*flags);
        entries.append(entry);
        c = entryEnd;
    }
    if (c != e)
        fail("The ZIP central directory size does not match its entries.");
    return entries;
}

bool CommunityPackageInstaller::localHeadersAreSound(const QByteArray &data, const QList<CommunityZipEntry> &entries)
{
    const Bytes bytes(data);
    // The central directory starts where the first central header is; every
    // entry's data must end before it.
    std::optional<qint64> directoryStart;
    {
        // Found again from the end record so that this check stands on its own.
        const qint64 n = bytes.size();
        const qint64 lowest = std::max<qint64>(0, n - endRecordSize - maxEndCommentBytes);
        for (qint64 at = n - endRecordSize; at >= lowest; --at) {
            if (bytes.u32(at) == endRecordSignature && at + endRecordSize + *bytes.u16(at + 20) == n) {
                directoryStart = *bytes.u32(at + 16);
                break;
            }
        }
    }
    if (!directoryStart)
        return false;

    struct Span
    {
        qint64 begin;
        qint64 end;
    };
    QList<Span> spans;
    spans.reserve(entries.size());
    for (const CommunityZipEntry &entry : entries) {
        const qint64 at = entry.localHeaderOffset;
        const auto nameLength = bytes.u16(at + 26);
        const auto extraLength = bytes.u16(at + 28);
        if (bytes.u32(at) != localHeaderSignature || !nameLength || !extraLength)
            return false;
        if (data.mid(at + localHeaderSize, *nameLength) != entry.rawName)
            return false;
        // Without a data descriptor the local sizes are the real ones: they
        // must be the directory's, or the reader would extract other bytes
        // than were checked.
        constexpr int dataDescriptorFlag = 0x08;
        if (!(entry.flags & dataDescriptorFlag)
            && (bytes.u32(at + 18) != quint32(entry.compressedSize) || bytes.u32(at + 22) != quint32(entry.expandedSize)))
            return false;
        const qint64 end = at + localHeaderSize + *nameLength + *extraLength + entry.compressedSize;
        if (end > *directoryStart)
            return false;
        spans.append({at, end});
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    for (qsizetype i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end)
            return false;
    }
    return true;
}
