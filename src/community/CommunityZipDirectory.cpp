#include "community/CommunityPackageInstaller.h"
#include "community/CommunityZipHeaders.h"

#include "client/AppError.h"

#include <algorithm>
#include <bit>
#include <iterator>

using namespace CommunityZipHeaders;

namespace {

constexpr int dataDescriptorFlag = 0x08;
constexpr int deflatedMethod = 8;
constexpr quint8 dosHost = 0;
constexpr quint8 unixHost = 3;
constexpr quint32 fileTypeMask = 0170000;
constexpr quint32 regularFileType = 0100000;
constexpr quint32 directoryFileType = 0040000;
constexpr quint32 setIdBits = 07000; // setuid, setgid, sticky
// What stored and deflated data need: "version needed to extract" 2.0.
constexpr quint32 deflateVersion = 20;
// Flags that change no reading: deflate's speed hints, the data descriptor
// and names in UTF-8 (every name the reader accepts is ASCII).
constexpr quint32 plainFlags = 0x0002 | 0x0004 | dataDescriptorFlag | 0x0800;
constexpr quint32 textFileAttribute = 0x01; // internal attributes
constexpr quint32 volumeLabelAttribute = 0x08;
constexpr quint32 dosDirectoryAttribute = 0x10;
// Extra blocks that carry no name, size or offset.
constexpr quint16 timestampBlock = 0x5455; // extended timestamp
constexpr quint16 ownerBlock = 0x7875;     // Unix user and group ids
constexpr quint16 ntfsTimesBlock = 0x000A; // NTFS times, as 7-Zip writes them
constexpr quint16 jarMarkerBlock = 0xCAFE; // the JDK's jar marks its first entry
// A final fixed-Huffman block with nothing in it.
constexpr QByteArrayView emptyDeflateStream("\x03\x00", 2);

[[noreturn]] void fail(const char *message)
{
    throw AppError(QString::fromUtf8(message));
}

// The file type in an entry's mode. unzip takes a mode in the high half of
// the external attributes whatever host the entry was made on.
quint32 fileType(const CentralHeader &central)
{
    return central.mode() & fileTypeMask;
}

// -- Extra fields -----------------------------------------------------------------

enum class Header { Local, Central };

// Flags, then the times they name: all of them in a local header; in the
// directory all of them too, or only the modification time (the zip tool
// keeps the local flags there). No time that the flags do not claim.
bool wellFormedTimestamp(QByteArrayView block, Header header)
{
    if (block.isEmpty() || (block.size() - 1) % 4 != 0)
        return false;
    const quint8 flags = quint8(block[0]);
    if (flags & ~0x07u)
        return false;
    const int times = int(block.size() - 1) / 4;
    return times == std::popcount(flags) || (header == Header::Central && times == (flags & 0x01));
}

// Version 1, then the user id and the group id, each with its length; the
// zip tool may leave them out of the directory.
bool wellFormedOwner(QByteArrayView block, Header header)
{
    if (header == Header::Central && block.isEmpty())
        return true;
    FieldReader reader(block, 0);
    if (reader.u8() != 1)
        return false;
    const quint8 userBytes = reader.u8();
    reader.skip(userBytes);
    const quint8 groupBytes = reader.u8();
    reader.skip(groupBytes);
    return reader.ok() && reader.position() == block.size() && userBytes >= 1 && userBytes <= 8 && groupBytes >= 1
           && groupBytes <= 8;
}

// Four reserved bytes, then tag 1 of 24 bytes: the modification, access and
// creation times, and nothing else.
bool wellFormedNtfsTimes(QByteArrayView block)
{
    FieldReader reader(block, 0);
    reader.skip(4);
    const quint16 tag = reader.u16();
    const quint16 size = reader.u16();
    reader.skip(24);
    return reader.ok() && reader.position() == block.size() && tag == 1 && size == 24;
}

// The jar marker holds nothing.
bool emptyJarMarker(QByteArrayView block)
{
    return block.isEmpty();
}

bool wellFormedBlock(const ExtraBlock &block, Header header)
{
    switch (block.id) {
    case timestampBlock:
        return wellFormedTimestamp(block.data, header);
    case ownerBlock:
        return wellFormedOwner(block.data, header);
    case ntfsTimesBlock:
        return wellFormedNtfsTimes(block.data);
    case jarMarkerBlock:
        return emptyJarMarker(block.data);
    default:
        // Any other block (a second name, a comment, ZIP64 sizes) is one that
        // some reader acts on.
        return false;
    }
}

// An extra field holds only blocks that carry no name, size or offset, each
// kind at most once and well formed, the blocks filling the field to its
// last byte.
bool plainExtraField(QByteArrayView field, Header header)
{
    const std::optional<QList<ExtraBlock>> blocks = readExtraField(field);
    if (!blocks)
        return false;
    QList<quint16> seen;
    for (const ExtraBlock &block : *blocks) {
        if (seen.contains(block.id) || !wellFormedBlock(block, header))
            return false;
        seen.append(block.id);
    }
    return true;
}

// -- One entry --------------------------------------------------------------------

// An entry as every header of it says: its directory header, its local
// header, its data as the directory sizes it and, after that data, the
// descriptor that states the directory's checksum and sizes, if any.
struct EntryHeaders
{
    CentralHeader central;
    LocalHeader local;
    QByteArrayView data;
    std::optional<DataDescriptor> descriptor;

    bool flagsDescriptor() const { return central.flags & dataDescriptorFlag; }
    bool isDirectory() const { return central.name.endsWith('/') || fileType(central) == directoryFileType; }
    // Where the entry ends: after its descriptor, or after its data.
    qint64 end() const { return descriptor ? descriptor->end() : local.dataStart() + central.compressedSize; }

    static std::optional<EntryHeaders> read(QByteArrayView bytes, const CommunityZipEntry &entry)
    {
        const std::optional<CentralHeader> central = CentralHeader::read(bytes, entry.centralHeaderOffset);
        const std::optional<LocalHeader> local = LocalHeader::read(bytes, entry.localHeaderOffset);
        if (!central || !central->complete || !local)
            return std::nullopt;
        FieldReader reader(bytes, local->dataStart());
        EntryHeaders headers{*central, *local, reader.bytes(central->compressedSize), std::nullopt};
        if (!reader.ok())
            return std::nullopt;
        if (headers.flagsDescriptor()) {
            // Signed, or else unsigned: the one that states the directory's values.
            for (const bool signedForm : {true, false}) {
                const std::optional<DataDescriptor> descriptor = DataDescriptor::read(bytes, reader.position(), signedForm);
                if (descriptor && descriptor->crc32 == central->crc32
                    && descriptor->compressedSize == central->compressedSize
                    && descriptor->expandedSize == central->expandedSize) {
                    headers.descriptor = descriptor;
                    break;
                }
            }
        }
        return headers;
    }
};

// The rules that every reader reads the entry one way. Each says why.

// A host whose attributes another reader reads otherwise.
bool knownHost(const EntryHeaders &entry)
{
    return entry.central.host == dosHost || entry.central.host == unixHost;
}

// A reader that cannot extract a later version skips the entry.
bool versionWithinDeflate(const EntryHeaders &entry)
{
    return entry.central.versionNeeded <= deflateVersion;
}

// Other flags change how the data is read (patched data, masked headers).
bool onlyPlainFlags(const EntryHeaders &entry)
{
    return (entry.central.flags & ~plainFlags) == 0;
}

// Internal attributes beyond "text" mean record lengths to some readers.
bool onlyTextAttribute(const EntryHeaders &entry)
{
    return (entry.central.internalAttributes & ~textFileAttribute) == 0;
}

// A reader skips a volume label.
bool noVolumeLabel(const EntryHeaders &entry)
{
    return (entry.central.externalAttributes & volumeLabelAttribute) == 0;
}

// An extracting reader gives the file those bits (bsdtar run as root does).
bool noSetIdBits(const EntryHeaders &entry)
{
    return (entry.central.mode() & setIdBits) == 0;
}

// A reader takes the attributes or the "/" for what the entry is: they agree.
bool directoryMarksAgree(const EntryHeaders &entry)
{
    const bool slash = entry.central.name.endsWith('/');
    const bool markedDirectory =
        (entry.central.externalAttributes & dosDirectoryAttribute) || fileType(entry.central) == directoryFileType;
    return !(markedDirectory && !slash) && !(fileType(entry.central) == regularFileType && slash);
}

bool plainCentralExtra(const EntryHeaders &entry)
{
    return plainExtraField(entry.central.extra, Header::Central);
}

// A reader that walks the local headers sees the entry the directory
// describes: a local header, with the same name, version, flags and method
// and an extra field of the same plain kind.
bool localHeaderThere(const EntryHeaders &entry)
{
    return entry.local.signature == localHeaderSignature;
}

bool sameName(const EntryHeaders &entry)
{
    return entry.local.name == entry.central.name;
}

bool sameVersionNeeded(const EntryHeaders &entry)
{
    return entry.local.versionNeeded == entry.central.versionNeeded;
}

bool sameFlags(const EntryHeaders &entry)
{
    return entry.local.flags == entry.central.flags;
}

bool sameMethod(const EntryHeaders &entry)
{
    return entry.local.method == entry.central.method;
}

bool plainLocalExtra(const EntryHeaders &entry)
{
    return plainExtraField(entry.local.extra, Header::Local);
}

// A deflated entry has its stream, however short.
bool deflatedDataHasStream(const EntryHeaders &entry)
{
    return !(entry.central.method == deflatedMethod && entry.central.compressedSize == 0);
}

// A directory has no data but, deflated, the empty stream some writers give it.
bool directoryHoldsNothing(const EntryHeaders &entry)
{
    if (!entry.isDirectory())
        return true;
    const bool holdsNothing = entry.data.isEmpty()
                              || (entry.central.method == deflatedMethod && entry.data == emptyDeflateStream);
    return entry.central.expandedSize == 0 && entry.central.crc32 == 0 && holdsNothing;
}

// Only a deflate stream tells where it ends; stored data followed by a
// descriptor is found by searching, and may be found early.
bool descriptorOnlyAfterDeflate(const EntryHeaders &entry)
{
    return !entry.flagsDescriptor() || entry.central.method == deflatedMethod;
}

// The descriptor a reader finds after the data states the directory's values.
bool descriptorStatesTheEntry(const EntryHeaders &entry)
{
    return !entry.flagsDescriptor() || entry.descriptor;
}

// The local header's checksum and sizes are the directory's, or the reader
// would extract other bytes than were checked; with a data descriptor it may
// leave them at zero.
bool localValuesAgree(const EntryHeaders &entry)
{
    const bool zeroAllowed = entry.flagsDescriptor();
    auto agrees = [zeroAllowed](quint32 local, quint32 central) {
        return local == central || (zeroAllowed && local == 0);
    };
    return agrees(entry.local.crc32, entry.central.crc32)
           && agrees(entry.local.compressedSize, entry.central.compressedSize)
           && agrees(entry.local.expandedSize, entry.central.expandedSize);
}

using EntryRule = bool (*)(const EntryHeaders &);
constexpr EntryRule entryRules[] = {
    knownHost,         versionWithinDeflate, onlyPlainFlags,    onlyTextAttribute,     noVolumeLabel,
    noSetIdBits,       directoryMarksAgree,  plainCentralExtra, localHeaderThere,      sameName,
    sameVersionNeeded, sameFlags,            sameMethod,        plainLocalExtra,       deflatedDataHasStream,
    directoryHoldsNothing, descriptorOnlyAfterDeflate, descriptorStatesTheEntry, localValuesAgree,
};

// -- The whole archive ------------------------------------------------------------

// Python's zipfile looks for a ZIP64 locator right before the end record.
bool noZip64Locator(QByteArrayView bytes, const EndRecord &end)
{
    constexpr qint64 locatorSize = 20;
    FieldReader reader(bytes, end.at - locatorSize);
    return reader.u32() != zip64LocatorSignature || !reader.ok();
}

// Readers that search for the end record take the last signature they find;
// readers that walk the file from its start take whatever record follows.
// Neither may find one after the end record's own signature.
bool nothingAfterEndRecord(QByteArrayView bytes, const EndRecord &end)
{
    static constexpr quint32 recordSignatures[] = {centralHeaderSignature,  localHeaderSignature,
                                                   endRecordSignature,      zip64EndRecordSignature,
                                                   zip64LocatorSignature,   dataDescriptorSignature};
    const QByteArrayView tail = bytes.sliced(end.at + 4);
    for (const quint32 signature : recordSignatures) {
        const char text[4] = {char(signature & 0xFF), char(signature >> 8 & 0xFF), char(signature >> 16 & 0xFF),
                              char(signature >> 24)};
        if (tail.contains(QByteArrayView(text, 4)))
            return false;
    }
    return true;
}

struct Span
{
    qint64 begin;
    qint64 end;
};

// Entries, directory and end record one after another from the first byte:
// nothing before, between or after them for a reader to find.
bool entriesBackToBack(QList<Span> spans, qint64 directoryStart)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    qint64 cursor = 0;
    for (const Span &span : spans) {
        if (span.begin != cursor)
            return false;
        cursor = span.end;
    }
    return cursor == directoryStart;
}

} // namespace

QList<CommunityZipEntry> CommunityPackageInstaller::inspectZipDirectory(const QByteArray &data)
{
    if (data.size() < EndRecord::size)
        fail("The .pack is too small to be a ZIP archive.");
    const std::optional<EndRecord> end = EndRecord::find(data);
    if (!end)
        fail("The ZIP central directory is missing or malformed.");
    if (end->thisDisk != 0 || end->directoryDisk != 0 || end->entriesOnDisk != end->totalEntries)
        fail("Multi-disk ZIP packages are not supported.");
    if (end->entriesOnDisk == 0xFFFF || end->directorySize == 0xFFFFFFFF || end->directoryOffset == 0xFFFFFFFF)
        fail("ZIP64 packages are not supported by the in-app installer. Repackage below the 200 KiB limits.");
    if (qint64(end->directoryOffset) + qint64(end->directorySize) != end->at)
        fail("The ZIP central directory has unsupported offsets or trailing data.");

    QList<CommunityZipEntry> entries;
    qint64 c = end->directoryOffset;
    for (quint32 index = 0; index < end->entriesOnDisk; ++index) {
        const std::optional<CentralHeader> header = CentralHeader::read(data, c);
        if (!header || header->signature != centralHeaderSignature)
            fail("The ZIP central directory contains a malformed entry.");
        if (header->flags & 0x41)
            fail("Encrypted ZIP entries are not supported.");
        if (header->method != 0 && header->method != deflatedMethod)
            fail("The package uses an unsupported ZIP compression method.");
        if (header->compressedSize == 0xFFFFFFFF || header->expandedSize == 0xFFFFFFFF
            || header->localHeaderOffset == 0xFFFFFFFF || header->startDisk != 0)
            fail("ZIP64 or split-archive entries are not supported.");
        if (header->nameLength == 0)
            fail("The package contains a nameless ZIP entry.");
        if (header->end() > end->at)
            fail("The ZIP central directory entry extends beyond its directory.");
        const std::optional<QString> name = strictUtf8(header->name);
        if (!name)
            fail("ZIP paths must be valid UTF-8.");
        const quint32 type = fileType(*header);
        if (type != 0 && type != regularFileType && type != directoryFileType)
            fail("The package contains a symbolic link or special file, which is not allowed.");

        CommunityZipEntry entry;
        entry.name = *name;
        entry.compressedSize = header->compressedSize;
        entry.expandedSize = header->expandedSize;
        entry.compressionMethod = header->method;
        entry.isDirectory = name->endsWith(QLatin1Char('/')) || type == directoryFileType;
        entry.crc32 = header->crc32;
        entry.localHeaderOffset = header->localHeaderOffset;
        entry.centralHeaderOffset = c;
        entry.rawName = header->name;
        entry.flags = header->flags;
        entries.append(entry);
        c = header->end();
    }
    if (c != end->at)
        fail("The ZIP central directory size does not match its entries.");
    return entries;
}

bool CommunityPackageInstaller::readsOneWay(const QByteArray &data, const QList<CommunityZipEntry> &entries)
{
    const std::optional<EndRecord> end = EndRecord::find(data);
    if (!end || !noZip64Locator(data, *end) || !nothingAfterEndRecord(data, *end))
        return false;
    QList<Span> spans;
    spans.reserve(entries.size());
    for (const CommunityZipEntry &entry : entries) {
        const std::optional<EntryHeaders> headers = EntryHeaders::read(data, entry);
        if (!headers)
            return false;
        for (const EntryRule rule : entryRules) {
            if (!rule(*headers))
                return false;
        }
        spans.append({headers->local.at, headers->end()});
    }
    return entriesBackToBack(spans, end->directoryOffset);
}
