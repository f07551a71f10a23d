/*
 * Serialises a list of entries into a ZIP byte array in one pass over the output. build() first
 * writes a local header and payload per entry, noting each offset and payload, then writes the
 * central directory from those notes, and last the end record. Values are worked out from the data
 * unless an override holds one, so a header can disagree with the bytes around it. Nothing is
 * checked on the way, and build() leaves the entries as they were.
 */
#include "support/ZipBuilder.h"

namespace {

void put16(QByteArray &out, quint32 value)
{
    // Low byte first, and bits above 16 are dropped: put32 of 0x04034B50 comes out as 50 4B 03 04.
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

// The reference points into m_entries, so finish setting knobs on it before the next add, which
// may move the list's storage.
ZipBuilder::Entry &ZipBuilder::add(const Entry &entry)
{
    m_entries.append(entry);
    return m_entries.last();
}

ZipBuilder::Entry &ZipBuilder::file(const QByteArray &name, const QByteArray &data, Compression compression)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    entry.compression = compression;
    return add(entry);
}

ZipBuilder::Entry &ZipBuilder::directory(const QByteArray &name)
{
    Entry entry;
    entry.name = name.endsWith('/') ? name : name + '/';
    return add(entry);
}

// The mode lands in the high half: octal 100644 is 0x81A4, stored as 0x81A40000.
ZipBuilder::Entry &ZipBuilder::unixEntry(const QByteArray &name, const QByteArray &data, quint32 mode)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    entry.host = 3;
    entry.externalAttributes = mode << 16;
    return add(entry);
}

// Bitwise CRC-32 without a table, lowest bit first. Empty data gives 0, and "123456789" gives
// 0xCBF43926.
quint32 ZipBuilder::crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : data) {
        // Without the cast a negative char would be sign-extended and disturb the upper 24 bits.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

QByteArray ZipBuilder::extraBlock(quint16 id, const QByteArray &data)
{
    QByteArray out;
    put16(out, id);
    put16(out, quint32(data.size()));
    return out + data;
}

QByteArray ZipBuilder::le16Bytes(quint16 value)
{
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

QByteArray ZipBuilder::le32Bytes(quint32 value)
{
    return le16Bytes(quint16(value & 0xFFFF)) + le16Bytes(quint16(value >> 16));
}

QByteArray ZipBuilder::zipToolLocalTimes()
{
    return extraBlock(0x5455, "\x03" + le32Bytes(1760000000) + le32Bytes(1760000100));
}

QByteArray ZipBuilder::zipToolCentralTimes()
{
    // The flag byte still announces two times although one follows: the directory's copy repeats
    // the local flags, making 5 bytes of data against 9.
    return extraBlock(0x5455, "\x03" + le32Bytes(1760000000));
}

QByteArray ZipBuilder::zipToolOwner()
{
    return extraBlock(0x7875, "\x01\x04" + le32Bytes(1000) + "\x04" + le32Bytes(1000));
}

QByteArray ZipBuilder::rawDeflate(const QByteArray &data)
{
    // A 30-byte result loses 6 bytes in front and 4 behind, leaving 20.
    const QByteArray compressed = qCompress(data, 9);
    // 4 bytes of length, 2 of zlib header, 4 of Adler-32 at the end.
    return compressed.mid(6, compressed.size() - 10);
}

QByteArray ZipBuilder::build() const
{
    QByteArray out;
    QList<quint32> offsets;
    QList<QByteArray> payloads;
    for (const Entry &entry : m_entries) {
        const QByteArray payload = entry.compression == Deflated ? rawDeflate(entry.data) : entry.data;
        payloads.append(payload);
        if (entry.writeLocal)
            out.append(entry.before);
        // Taken after `before`, so it points at the header itself. Entries without a local header
        // record one too, which keeps offsets and payloads in step with m_entries.
        offsets.append(quint32(out.size()));
        if (!entry.writeLocal)
            continue;
        const QByteArray localName = entry.localName.value_or(entry.name);
        put32(out, 0x04034B50);
        put16(out, entry.localVersionNeeded.value_or(entry.versionNeeded));
        put16(out, entry.flags);
        put16(out, entry.method.value_or(entry.compression == Deflated ? 8 : 0));
        put16(out, 0);  // time
        put16(out, 33); // 1980-01-01
        put32(out, entry.localCrc.value_or(entry.crc.value_or(crc32(entry.data))));
        // `compressedSize` alone changes only the directory. With a 20-byte payload and
        // compressedSize 5, this field says 20, or 5 with localSizesAsDirectory;
        // localCompressedSize beats both.
        put32(out, entry.localCompressedSize.value_or(entry.localSizesAsDirectory
                                                          ? entry.compressedSize.value_or(quint32(payload.size()))
                                                          : quint32(payload.size())));
        put32(out, entry.localExpandedSize.value_or(entry.localSizesAsDirectory
                                                        ? entry.expandedSize.value_or(quint32(entry.data.size()))
                                                        : quint32(entry.data.size())));
        put16(out, quint32(localName.size()));
        put16(out, quint32(entry.localExtra.size()));
        out.append(localName);
        out.append(entry.localExtra);
        out.append(payload);
        // The descriptor follows the directory's values, not the local overrides. It does not
        // touch `flags`: bit 3, which announces a descriptor, is the caller's to set.
        if (entry.descriptor != Entry::Descriptor::None) {
            if (entry.descriptor == Entry::Descriptor::Signed)
                put32(out, 0x08074B50);
            put32(out, entry.crc.value_or(crc32(entry.data)));
            put32(out, entry.compressedSize.value_or(quint32(payload.size())));
            put32(out, entry.expandedSize.value_or(quint32(entry.data.size())));
        }
    }
    out.append(beforeDirectory);

    const quint32 centralStart = quint32(out.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        put32(out, 0x02014B50);
        // Shift binds tighter than or: host 3 with madeBy 20 gives 0x0314.
        put16(out, quint32(entry.host) << 8 | entry.madeBy);
        put16(out, entry.versionNeeded);
        put16(out, entry.flags);
        put16(out, entry.method.value_or(entry.compression == Deflated ? 8 : 0));
        put16(out, 0);
        put16(out, 33);
        put32(out, entry.crc.value_or(crc32(entry.data)));
        put32(out, entry.compressedSize.value_or(quint32(payloads[i].size())));
        put32(out, entry.expandedSize.value_or(quint32(entry.data.size())));
        put16(out, quint32(entry.name.size()));
        put16(out, quint32(entry.extra.size()));
        put16(out, entry.commentLength.value_or(quint16(entry.comment.size())));
        put16(out, entry.startDisk.value_or(0));
        put16(out, entry.internalAttributes);
        put32(out, entry.externalAttributes);
        put32(out, entry.localHeaderOffset.value_or(offsets[i]));
        out.append(entry.name);
        out.append(entry.extra);
        out.append(entry.comment);
    }
    out.append(extraCentralBytes);
    // Measured before betweenDirectoryAndEnd is added, so those bytes stay outside the stated
    // size.
    const quint32 centralSize = quint32(out.size()) - centralStart;
    out.append(betweenDirectoryAndEnd);

    const quint16 count = quint16(m_entries.size());
    put32(out, 0x06054B50);
    put16(out, thisDisk.value_or(0));
    put16(out, directoryDisk.value_or(0));
    put16(out, entriesOnDisk.value_or(count));
    // Falls back to entriesOnDisk before the real count: setting only that to 5 makes both fields
    // 5.
    put16(out, totalEntries.value_or(entriesOnDisk.value_or(count)));
    put32(out, directorySize.value_or(centralSize));
    put32(out, directoryOffset.value_or(centralStart));
    put16(out, commentLengthField.value_or(quint16(archiveComment.size())));
    out.append(archiveComment);
    return out;
}
