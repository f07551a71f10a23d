#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// The records of a ZIP archive as the package reader reads them: each one
// read once, field by field, into a structure with a name for every field.
// A record that would reach past the bytes is not read at all.
namespace CommunityZipHeaders {

constexpr quint32 localHeaderSignature = 0x04034B50;
constexpr quint32 centralHeaderSignature = 0x02014B50;
constexpr quint32 endRecordSignature = 0x06054B50;
constexpr quint32 dataDescriptorSignature = 0x08074B50;
constexpr quint32 zip64EndRecordSignature = 0x06064B50;
constexpr quint32 zip64LocatorSignature = 0x07064B50;

// Little-endian fields read one after another from a starting offset. A read
// past the end of the bytes fails the reader: every later read gives zero
// and ok() stays false.
class FieldReader
{
public:
    FieldReader(QByteArrayView data, qint64 at) : m_data(data), m_at(at), m_ok(at >= 0 && at <= data.size()) {}

    quint8 u8() { return quint8(take(1)); }
    quint16 u16() { return quint16(take(2)); }
    quint32 u32() { return quint32(take(4)); }
    QByteArrayView bytes(qint64 count);
    void skip(qint64 count) { bytes(count); }
    bool ok() const { return m_ok; }
    qint64 position() const { return m_at; }

private:
    quint64 take(int count);

    QByteArrayView m_data;
    qint64 m_at;
    bool m_ok;
};

// The end-of-central-directory record.
struct EndRecord
{
    static constexpr qint64 size = 22;
    static constexpr qint64 maxCommentBytes = 65535;

    qint64 at = 0;
    quint16 thisDisk = 0;
    quint16 directoryDisk = 0;
    quint16 entriesOnDisk = 0;
    quint16 totalEntries = 0;
    quint32 directorySize = 0;
    quint32 directoryOffset = 0;
    quint16 commentLength = 0;

    // The record whose comment reaches exactly the end of the bytes, searched
    // from the end: a signature inside a comment is not taken by mistake.
    static std::optional<EndRecord> find(QByteArrayView data);
};

// One central-directory header. The fixed fields are read whenever they
// fit; the name and the extra field only when the whole header fits
// (`complete`).
struct CentralHeader
{
    static constexpr qint64 fixedSize = 46;

    qint64 at = 0;
    quint32 signature = 0;
    quint8 madeBy = 0; // the version, low byte of "version made by"
    quint8 host = 0;   // its high byte
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 modifiedTime = 0;
    quint16 modifiedDate = 0;
    quint32 crc32 = 0;
    quint32 compressedSize = 0;
    quint32 expandedSize = 0;
    quint16 nameLength = 0;
    quint16 extraLength = 0;
    quint16 commentLength = 0;
    quint16 startDisk = 0;
    quint16 internalAttributes = 0;
    quint32 externalAttributes = 0;
    quint32 localHeaderOffset = 0;
    QByteArray name;
    QByteArrayView extra;
    bool complete = false;

    qint64 end() const { return at + fixedSize + nameLength + extraLength + commentLength; }
    // The Unix mode in the high half of the external attributes.
    quint32 mode() const { return externalAttributes >> 16; }

    static std::optional<CentralHeader> read(QByteArrayView data, qint64 at);
};

// One local header with its name and extra field.
struct LocalHeader
{
    static constexpr qint64 fixedSize = 30;

    qint64 at = 0;
    quint32 signature = 0;
    quint16 versionNeeded = 0;
    quint16 flags = 0;
    quint16 method = 0;
    quint16 modifiedTime = 0;
    quint16 modifiedDate = 0;
    quint32 crc32 = 0;
    quint32 compressedSize = 0;
    quint32 expandedSize = 0;
    quint16 nameLength = 0;
    quint16 extraLength = 0;
    QByteArrayView name;
    QByteArrayView extra;

    // Where the entry's data starts.
    qint64 dataStart() const { return at + fixedSize + nameLength + extraLength; }

    static std::optional<LocalHeader> read(QByteArrayView data, qint64 at);
};

// The data descriptor after an entry's data: with or without its signature.
struct DataDescriptor
{
    qint64 at = 0;
    bool signedForm = false;
    quint32 crc32 = 0;
    quint32 compressedSize = 0;
    quint32 expandedSize = 0;

    qint64 end() const { return at + (signedForm ? 16 : 12); }

    static std::optional<DataDescriptor> read(QByteArrayView data, qint64 at, bool signedForm);
};

// One block of an extra field: its id and its data.
struct ExtraBlock
{
    quint16 id = 0;
    QByteArrayView data;
};

// The blocks of an extra field, in order; none when a block reaches past the
// field or the field ends inside a block's id and size.
std::optional<QList<ExtraBlock>> readExtraField(QByteArrayView field);

} // namespace CommunityZipHeaders
