// The package's ZIP directory reader: any bytes either give entries that keep
// to the format's bounds or fail with a message; nothing reads outside them.

#include "client/AppError.h"
#include "community/CommunityPackageInstaller.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QList<CommunityZipEntry> entries = CommunityPackageInstaller::inspectZipDirectory(bytes);
        for (const CommunityZipEntry &entry : entries) {
            if (entry.name.isEmpty() || entry.compressedSize < 0 || entry.compressedSize >= 0xFFFFFFFFLL
                || entry.expandedSize < 0 || entry.expandedSize >= 0xFFFFFFFFLL
                || (entry.compressionMethod != 0 && entry.compressionMethod != 8) || (entry.flags & 0x41)) {
                std::fprintf(stderr, "entry outside the format's bounds\n");
                std::abort();
            }
        }
        CommunityPackageInstaller::localHeadersAreSound(bytes, entries);
    } catch (const AppError &) {
    }
    return 0;
}
