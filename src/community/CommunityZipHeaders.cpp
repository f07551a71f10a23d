/*
 * Decodes ZIP records from a byte view. Each record's read runs a FieldReader over the fields in
 * their stored order, so the order of the calls is the record layout. The reader's failure sticks,
 * which lets a function read a run of fields and test ok() once before it trusts them.
 * CentralHeader and LocalHeader hand back the signature unchecked for the caller to compare, while
 * EndRecord and DataDescriptor match theirs here. Extra fields and the local name stay views, so
 * the archive bytes must outlive them.
 */
#include "community/CommunityZipHeaders.h"

#include <algorithm>

namespace CommunityZipHeaders {

QByteArrayView FieldReader::bytes(qint64 count)
{
    // Subtracting keeps the test free of overflow, since m_at never exceeds the size while m_ok
    // holds.
    if (!m_ok || count < 0 || count > m_data.size() - m_at) {
        m_ok = false;
        return {};
    }
    const QByteArrayView view = m_data.sliced(m_at, count);
    m_at += count;
    return view;
}

quint64 FieldReader::take(int count)
{
    const QByteArrayView field = bytes(count);
    quint64 value = 0;
    // The last byte is the highest: 50 4B gives 0x4B, then 0x4B50. A failed read has no bytes and
    // yields 0.
    for (qsizetype i = field.size() - 1; i >= 0; --i)
        value = value << 8 | quint8(field[i]);
    return value;
}

std::optional<EndRecord> EndRecord::find(QByteArrayView data)
{
    const qint64 n = data.size();
    const qint64 lowest = std::max<qint64>(0, n - size - maxCommentBytes);
    // With fewer than 22 bytes the start is negative and the loop never runs.
    for (qint64 at = n - size; at >= lowest; --at) {
        FieldReader reader(data, at);
        if (reader.u32() != endRecordSignature)
            continue;
        EndRecord record;
        record.at = at;
        record.thisDisk = reader.u16();
        record.directoryDisk = reader.u16();
        record.entriesOnDisk = reader.u16();
        record.totalEntries = reader.u16();
        record.directorySize = reader.u32();
        record.directoryOffset = reader.u32();
        record.commentLength = reader.u16();
        // In 100 bytes, a record at 73 must state a comment of 5, as 73 + 22 + 5 = 100.
        if (reader.ok() && at + size + record.commentLength == n)
            return record;
    }
    return std::nullopt;
}

std::optional<CentralHeader> CentralHeader::read(QByteArrayView data, qint64 at)
{
    FieldReader reader(data, at);
    CentralHeader header;
    header.at = at;
    header.signature = reader.u32();
    header.madeBy = reader.u8();
    header.host = reader.u8();
    header.versionNeeded = reader.u16();
    header.flags = reader.u16();
    header.method = reader.u16();
    header.modifiedTime = reader.u16();
    header.modifiedDate = reader.u16();
    header.crc32 = reader.u32();
    header.compressedSize = reader.u32();
    header.expandedSize = reader.u32();
    header.nameLength = reader.u16();
    header.extraLength = reader.u16();
    header.commentLength = reader.u16();
    header.startDisk = reader.u16();
    header.internalAttributes = reader.u16();
    header.externalAttributes = reader.u32();
    header.localHeaderOffset = reader.u32();
    // Only the 46 fixed bytes decide between a header and none; a name, extra field or comment
    // that runs past the end just leaves `complete` false.
    if (!reader.ok())
        return std::nullopt;
    const QByteArrayView name = reader.bytes(header.nameLength);
    const QByteArrayView extra = reader.bytes(header.extraLength);
    reader.skip(header.commentLength);
    header.complete = reader.ok();
    if (header.complete) {
        // The name is a copy and outlives the archive bytes; the extra field is not.
        header.name = name.toByteArray();
        header.extra = extra;
    }
    return header;
}

std::optional<LocalHeader> LocalHeader::read(QByteArrayView data, qint64 at)
{
    FieldReader reader(data, at);
    LocalHeader header;
    header.at = at;
    header.signature = reader.u32();
    header.versionNeeded = reader.u16();
    header.flags = reader.u16();
    header.method = reader.u16();
    header.modifiedTime = reader.u16();
    header.modifiedDate = reader.u16();
    header.crc32 = reader.u32();
    header.compressedSize = reader.u32();
    header.expandedSize = reader.u32();
    header.nameLength = reader.u16();
    header.extraLength = reader.u16();
    header.name = reader.bytes(header.nameLength);
    header.extra = reader.bytes(header.extraLength);
    if (!reader.ok())
        return std::nullopt;
    return header;
}

std::optional<DataDescriptor> DataDescriptor::read(QByteArrayView data, qint64 at, bool signedForm)
{
    FieldReader reader(data, at);
    // The unsigned form skips this read, so its CRC is taken from `at` itself.
    if (signedForm && reader.u32() != dataDescriptorSignature)
        return std::nullopt;
    DataDescriptor descriptor;
    descriptor.at = at;
    descriptor.signedForm = signedForm;
    descriptor.crc32 = reader.u32();
    descriptor.compressedSize = reader.u32();
    descriptor.expandedSize = reader.u32();
    if (!reader.ok())
        return std::nullopt;
    return descriptor;
}

std::optional<QList<ExtraBlock>> readExtraField(QByteArrayView field)
{
    QList<ExtraBlock> blocks;
    FieldReader reader(field, 0);
    // Each pass uses at least four bytes or fails the reader, so the loop ends. An empty field
    // gives an empty list, not none.
    while (reader.ok() && reader.position() < field.size()) {
        ExtraBlock block;
        block.id = reader.u16();
        const quint16 size = reader.u16();
        block.data = reader.bytes(size);
        if (reader.ok())
            blocks.append(block);
    }
    if (!reader.ok())
        return std::nullopt;
    return blocks;
}

} // namespace CommunityZipHeaders
