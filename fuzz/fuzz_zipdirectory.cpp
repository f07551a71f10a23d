// The package's ZIP directory reader and the reading of each entry's data:
// any bytes either give entries that keep to the format's bounds or fail with
// a message; an entry's data expands to no more than one byte past the size
// its directory promises, and bytes of the promised size carry its CRC-32.
// Nothing reads outside the input.

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <zlib.h>

namespace {

[[noreturn]] void fault(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<CommunityZipEntry> entries;
    try {
        entries = CommunityPackageInstaller::inspectZipDirectory(bytes);
    } catch (const AppError &) {
        return 0;
    }
    for (const CommunityZipEntry &entry : entries) {
        if (entry.name.isEmpty() || entry.compressedSize < 0 || entry.compressedSize >= 0xFFFFFFFFLL
            || entry.expandedSize < 0 || entry.expandedSize >= 0xFFFFFFFFLL
            || (entry.compressionMethod != 0 && entry.compressionMethod != 8) || (entry.flags & 0x41))
            fault("entry outside the format's bounds");
    }
    CommunityPackageInstaller::readsOneWay(bytes, entries);
    for (const CommunityZipEntry &entry : entries) {
        // Only sizes a package may claim, so that a claim of 4 GiB does not
        // make the harness itself allocate it.
        if (entry.expandedSize > CommunityPackageInstaller::maxFileBytes)
            continue;
        const std::optional<QByteArray> expanded = CommunityPackageInstaller::expandEntry(bytes, entry);
        if (!expanded)
            continue;
        if (expanded->size() > entry.expandedSize + 1)
            fault("more bytes expanded than the directory promised");
        if (expanded->size() == entry.expandedSize
            && quint32(::crc32(0L, reinterpret_cast<const Bytef *>(expanded->constData()), uInt(expanded->size()))) != entry.crc32)
            fault("bytes of the promised size without the directory's CRC-32");
    }
    return 0;
}
