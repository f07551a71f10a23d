#include "community/CommunityPackageInstaller.h"

#include "client/AppError.h"

#include <algorithm>
#include <bit>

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

// What stored and deflated data need: "version needed to extract" 2.0.
constexpr quint32 deflateVersion = 20;
constexpr quint8 dosHost = 0;
// Flags that change no reading: deflate's speed hints, the data descriptor
// and names in UTF-8 (every name the reader accepts is ASCII).
constexpr quint32 plainFlags = 0x0002 | 0x0004 | dataDescriptorFlag | 0x0800;
constexpr quint32 textFileAttribute = 0x01; // internal attributes
constexpr quint32 volumeLabelAttribute = 0x08;
constexpr quint32 dosDirectoryAttribute = 0x10;
constexpr quint32 timestampField = 0x5455;
constexpr quint32 ownerField = 0x7875;
constexpr quint32 zip64LocatorSignature = 0x07064B50;
constexpr qint64 zip64LocatorSize = 20;
// A final fixed-Huffman block with nothing in it.
constexpr QByteArrayView emptyDeflateStream("\x03\x00", 2);

enum class Header { Local, Central };

// An extra field holds only blocks that carry no name, size or offset (the
// extended timestamp and the Unix owner, as the zip tool writes them), each
// at most once and exactly as long as its own contents say, the blocks
// filling the field to its last byte. Any other block (a second name, a
// comment, ZIP64 sizes) is one that some reader acts on.
bool plainExtraField(const Bytes &bytes, qint64 from, qint64 length, Header header)
{
    const qint64 end = from + length;
    bool timestampSeen = false;
    bool ownerSeen = false;
    qint64 at = from;
    while (at < end) {
        const auto id = bytes.u16(at);
        const auto size = bytes.u16(at + 2);
        if (!id || !size || at + 4 + qint64(*size) > end)
            return false;
        const qint64 data = at + 4;
        if (*id == timestampField) {
            if (timestampSeen || *size < 1)
                return false;
            timestampSeen = true;
            // Flags, then the times they name: all of them in a local header,
            // only the modification time in the directory.
            const quint32 flags = *bytes.u8(data);
            if (flags & ~0x07u)
                return false;
            const int times = header == Header::Local ? std::popcount(flags) : int(flags & 0x01);
            if (*size != 1 + 4 * quint32(times))
                return false;
        } else if (*id == ownerField) {
            if (ownerSeen)
                return false;
            ownerSeen = true;
            // Version 1, then the user id and the group id, each with its
            // length; the zip tool may leave them out of the directory.
            if (!(header == Header::Central && *size == 0)) {
                if (*size < 3 || *bytes.u8(data) != 1)
                    return false;
                const quint32 userBytes = *bytes.u8(data + 1);
                if (userBytes < 1 || userBytes > 8 || 3 + userBytes > *size)
                    return false;
                const quint32 groupBytes = *bytes.u8(data + 2 + userBytes);
                if (groupBytes < 1 || groupBytes > 8 || *size != 3 + userBytes + groupBytes)
                    return false;
            }
        } else {
            return false;
        }
        at = data + *size;
    }
    return at == end;
}

// The directory entry's own fields that other readers act on: each has the
// one meaning the reader gives it. No host whose attributes read otherwise,
// no version beyond what deflate needs, no flag that changes the data, no
// attribute that makes a reader skip the entry (a volume label) or take a
// file for a directory or the reverse.
bool plainCentralFields(const Bytes &bytes, const CommunityZipEntry &entry)
{
    const qint64 c = entry.centralHeaderOffset;
    const auto host = bytes.u8(c + 5);
    const auto needed = bytes.u16(c + 6);
    const auto nameLength = bytes.u16(c + 28);
    const auto extraLength = bytes.u16(c + 30);
    const auto internal = bytes.u16(c + 36);
    const auto external = bytes.u32(c + 38);
    if (!host || !needed || !nameLength || !extraLength || !internal || !external)
        return false;
    if ((*host != dosHost && *host != unixHost) || *needed > deflateVersion || (quint32(entry.flags) & ~plainFlags)
        || (*internal & ~textFileAttribute) || (*external & volumeLabelAttribute))
        return false;
    const bool slash = entry.rawName.endsWith('/');
    const quint32 fileType = *host == unixHost ? (*external >> 16) & fileTypeMask : 0;
    const bool markedDirectory = (*external & dosDirectoryAttribute) || fileType == directoryFileType;
    if ((markedDirectory && !slash) || (fileType == regularFileType && slash))
        return false;
    return plainExtraField(bytes, c + centralHeaderSize + *nameLength, *extraLength, Header::Central);
}

// With a data descriptor a local header may leave the checksum and sizes
// at zero; a value it does state is the directory's.
bool zeroOrEqual(const Bytes &bytes, qint64 at, quint32 expected)
{
    const auto value = bytes.u32(at);
    return value && (*value == 0 || *value == expected);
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
        entry.centralHeaderOffset = c;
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

    // Python's zipfile looks for a ZIP64 locator right before the end record.
    if (bytes.u32(*endRecord - zip64LocatorSize) == zip64LocatorSignature)
        return false;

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
        if (!plainCentralFields(bytes, entry))
            return false;
        const qint64 at = entry.localHeaderOffset;
        const auto needed = bytes.u16(at + 4);
        const auto flags = bytes.u16(at + 6);
        const auto method = bytes.u16(at + 8);
        const auto nameLength = bytes.u16(at + 26);
        const auto extraLength = bytes.u16(at + 28);
        if (bytes.u32(at) != localHeaderSignature || !needed || !flags || !method || !nameLength || !extraLength)
            return false;
        // A reader that walks the local headers sees the entry the directory
        // describes: the same name, version, flags and method, and an extra
        // field of the same plain kind.
        if (data.mid(at + localHeaderSize, *nameLength) != entry.rawName
            || *needed != *bytes.u16(entry.centralHeaderOffset + 6) || int(*flags) != entry.flags
            || int(*method) != entry.compressionMethod
            || !plainExtraField(bytes, at + localHeaderSize + *nameLength, *extraLength, Header::Local))
            return false;
        const qint64 dataStart = at + localHeaderSize + *nameLength + *extraLength;
        const qint64 dataEnd = dataStart + entry.compressedSize;
        // A deflated entry has its stream, however short; a directory has no
        // data but, deflated, the empty stream some writers give it.
        if (entry.compressionMethod == deflatedMethod && entry.compressedSize == 0)
            return false;
        if (entry.isDirectory || entry.rawName.endsWith('/')) {
            const bool holdsNothing = entry.compressedSize == 0
                                      || (entry.compressionMethod == deflatedMethod
                                          && data.mid(dataStart, entry.compressedSize) == emptyDeflateStream);
            if (entry.expandedSize != 0 || entry.crc32 != 0 || !holdsNothing)
                return false;
        }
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
            if (!zeroOrEqual(bytes, at + 14, entry.crc32) || !zeroOrEqual(bytes, at + 18, quint32(entry.compressedSize))
                || !zeroOrEqual(bytes, at + 22, quint32(entry.expandedSize)))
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
