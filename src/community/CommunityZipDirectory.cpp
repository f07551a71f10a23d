#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"

#include <algorithm>

namespace {

constexpr quint32 endRecordSignature = 0x06054B50;
constexpr quint32 centralHeaderSignature = 0x02014B50;
constexpr quint32 localHeaderSignature = 0x04034B50;
constexpr quint32 dataDescriptorSignature = 0x08074B50;
constexpr int dataDescriptorFlag = 0x08;
constexpr int deflatedMethod = 8;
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

// The end record whose comment reaches exactly the end of the file, searched
// from the end: a signature inside a comment is not taken by mistake.
std::optional<qint64> findEndRecord(const Bytes &bytes)
{
    const qint64 n = bytes.size();
    const qint64 lowest = std::max<qint64>(0, n - endRecordSize - maxEndCommentBytes);
    for (qint64 at = n - endRecordSize; at >= lowest; --at) {
        if (bytes.u32(at) == endRecordSignature && at + endRecordSize + *bytes.u16(at + 20) == n)
            return at;
    }
    return std::nullopt;
}

// The signatures of every ZIP record: central header, local header, end
// record, the two ZIP64 end records and the data descriptor.
constexpr quint32 recordSignatures[] = {centralHeaderSignature, localHeaderSignature, endRecordSignature,
                                        0x06064B50, 0x07064B50, dataDescriptorSignature};

} // namespace

QList<CommunityZipEntry> CommunityPackageInstaller::inspectZipDirectory(const QByteArray &data)
{
    const Bytes bytes(data);
    const qint64 n = bytes.size();
    if (n < endRecordSize)
        fail("The .pack is too small to be a ZIP archive.");

    const std::optional<qint64> found = findEndRecord(bytes);
    if (!found)
        fail("The ZIP central directory is missing or malformed.");
    const qint64 e = *found;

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
        const auto flags = bytes.u16(c + 8);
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

bool CommunityPackageInstaller::readsOneWay(const QByteArray &data, const QList<CommunityZipEntry> &entries)
{
    const Bytes bytes(data);
    const std::optional<qint64> endRecord = findEndRecord(bytes);
    if (!endRecord)
        return false;
    const qint64 directoryStart = *bytes.u32(*endRecord + 16);

    // Readers that search for the end record take the last signature they
    // find; readers that walk the file from its start take whatever record
    // follows. Neither may find one after the end record's own signature.
    const QByteArrayView tail = QByteArrayView(data).sliced(*endRecord + 4);
    for (const quint32 signature : recordSignatures) {
        const char text[4] = {char(signature & 0xFF), char(signature >> 8 & 0xFF), char(signature >> 16 & 0xFF),
                              char(signature >> 24)};
        if (tail.contains(QByteArrayView(text, 4)))
            return false;
    }

    struct Span
    {
        qint64 begin;
        qint64 end;
    };
    QList<Span> spans;
    spans.reserve(entries.size());
    for (const CommunityZipEntry &entry : entries) {
        const qint64 at = entry.localHeaderOffset;
        const auto flags = bytes.u16(at + 6);
        const auto method = bytes.u16(at + 8);
        const auto nameLength = bytes.u16(at + 26);
        const auto extraLength = bytes.u16(at + 28);
        if (bytes.u32(at) != localHeaderSignature || !flags || !method || !nameLength || !extraLength)
            return false;
        // A reader that walks the local headers sees the entry the directory
        // describes: the same name, flags and method.
        if (data.mid(at + localHeaderSize, *nameLength) != entry.rawName || int(*flags) != entry.flags
            || int(*method) != entry.compressionMethod)
            return false;
        const qint64 dataEnd = at + localHeaderSize + *nameLength + *extraLength + entry.compressedSize;
        qint64 end = dataEnd;
        if (entry.flags & dataDescriptorFlag) {
            // Only a deflate stream tells where it ends; stored data followed
            // by a descriptor is found by searching, and may be found early.
            if (entry.compressionMethod != deflatedMethod)
                return false;
            auto describes = [&](qint64 from) {
                return bytes.u32(from) == entry.crc32 && bytes.u32(from + 4) == quint32(entry.compressedSize)
                       && bytes.u32(from + 8) == quint32(entry.expandedSize);
            };
            if (bytes.u32(dataEnd) == dataDescriptorSignature && describes(dataEnd + 4))
                end = dataEnd + 16;
            else if (describes(dataEnd))
                end = dataEnd + 12;
            else
                return false;
        } else if (bytes.u32(at + 14) != entry.crc32 || bytes.u32(at + 18) != quint32(entry.compressedSize)
                   || bytes.u32(at + 22) != quint32(entry.expandedSize)) {
            // Without a descriptor the local header's checksum and sizes are
            // the real ones: the directory's, or the reader would extract
            // other bytes than were checked.
            return false;
        }
        spans.append({at, end});
    }

    // Entries, directory and end record one after another from the first
    // byte: nothing before, between or after them for a reader to find.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    qint64 cursor = 0;
    for (const Span &span : spans) {
        if (span.begin != cursor)
            return false;
        cursor = span.end;
    }
    return cursor == directoryStart;
}
