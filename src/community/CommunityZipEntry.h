#pragma once

#include <QByteArray>
#include <QString>

// One central-directory entry of a package archive.
struct CommunityZipEntry
{
    QString name; // decoded from UTF-8, as stored (a directory keeps its "/")
    qint64 compressedSize = 0;
    qint64 expandedSize = 0;
    int compressionMethod = 0; // 0 stored, 8 deflated
    bool isDirectory = false;
    quint32 crc32 = 0; // CRC-32 of the expanded bytes
    // For the local-header check and for reading the entry's data.
    qint64 localHeaderOffset = 0;
    qint64 centralHeaderOffset = 0;
    QByteArray rawName;
    int flags = 0; // the general-purpose flags
};
