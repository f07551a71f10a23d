#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Writes ZIP archives in memory for tests, with a knob for every field the
// package reader checks. Defaults make a sound archive that the system's
// unzip accepts; each override writes the field as given, sound or not.
//
//     ZipBuilder zip;
//     zip.file("manifest.json", "{}");
//     zip.file("knowledge/knowledge.jsonl", "{\"a\":1}\n", ZipBuilder::Deflated);
//     QByteArray bytes = zip.build();
class ZipBuilder
{
public:
    enum Compression { Stored, Deflated };

    struct Entry
    {
        QByteArray name; // as stored, UTF-8 or not
        QByteArray data; // the expanded bytes
        Compression compression = Stored;

        quint8 host = 0;                 // high byte of "version made by" (3: Unix)
        quint8 madeBy = 20;              // low byte of "version made by"
        quint16 versionNeeded = 20;      // "version needed to extract", central and local
        std::optional<quint16> localVersionNeeded; // default: versionNeeded
        quint16 internalAttributes = 0;
        quint32 externalAttributes = 0;  // a Unix mode goes in the high 16 bits
        quint16 flags = 0;               // general-purpose flags, central and local
        std::optional<quint16> method;   // recorded method; default from `compression`
        std::optional<quint32> crc;      // default: the data's CRC-32
        std::optional<quint32> compressedSize; // central directory only
        std::optional<quint32> expandedSize;   // central directory only
        std::optional<quint16> startDisk;
        std::optional<quint32> localHeaderOffset; // central: where its local header is said to be
        std::optional<QByteArray> localName;       // name in the local header
        QByteArray extra;      // central extra field
        QByteArray localExtra; // local extra field
        QByteArray comment; // central comment
        std::optional<quint16> commentLength; // central comment-length field
        bool writeLocal = true; // false: only the central header exists
        bool localSizesAsDirectory = false; // the local header states the directory's sizes too
        // The local header's CRC-32 and sizes as given, whatever the other knobs say.
        std::optional<quint32> localCrc;
        std::optional<quint32> localCompressedSize;
        std::optional<quint32> localExpandedSize;
        // A data descriptor after the data: the directory's CRC-32 and both
        // sizes, with or without its signature.
        enum class Descriptor { None, Signed, Unsigned };
        Descriptor descriptor = Descriptor::None;
        QByteArray before; // bytes written just before the local header
    };

    // Adds an entry and returns it for further knobs.
    Entry &add(const Entry &entry);
    Entry &file(const QByteArray &name, const QByteArray &data, Compression compression = Stored);
    Entry &directory(const QByteArray &name); // "name/" unless it already ends in "/"
    // A Unix entry (host 3) with the given mode in its external attributes.
    Entry &unixEntry(const QByteArray &name, const QByteArray &data, quint32 mode);
    QList<Entry> &entries() { return m_entries; }

    // End-of-central-directory knobs.
    QByteArray archiveComment;
    std::optional<quint16> commentLengthField;
    std::optional<quint16> thisDisk;
    std::optional<quint16> directoryDisk;
    std::optional<quint16> entriesOnDisk;
    std::optional<quint16> totalEntries;
    std::optional<quint32> directorySize;
    std::optional<quint32> directoryOffset;
    QByteArray beforeDirectory;        // bytes after the last entry, before the central directory
    QByteArray betweenDirectoryAndEnd; // bytes after the central directory, before the end record
    QByteArray extraCentralBytes;      // written inside the directory, counted in its size

    QByteArray build() const;

    static quint32 crc32(const QByteArray &data);
    // One block of an extra field: its id, the size of its data, the data.
    static QByteArray extraBlock(quint16 id, const QByteArray &data);
    // Little-endian fields, as ZIP headers hold them.
    static QByteArray le16Bytes(quint16 value);
    static QByteArray le32Bytes(quint32 value);
    // The extra blocks the zip tool writes on Unix: the extended timestamp
    // (two times in the local header, the modification time in the
    // directory) and the owner's user and group ids.
    static QByteArray zipToolLocalTimes();
    static QByteArray zipToolCentralTimes();
    static QByteArray zipToolOwner();
    // Raw deflate: qCompress's output without its length prefix, zlib header and trailer.
    static QByteArray rawDeflate(const QByteArray &data);

private:
    QList<Entry> m_entries;
};
