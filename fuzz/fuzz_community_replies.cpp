// Community service replies: the failure mapping and the strict record
// decoder take any bytes; they either succeed or fail with their own error,
// and a mapped failure message keeps within its cut.

#include "client/AppError.h"
#include "client/Graphemes.h"
#include "community/CommunityErrors.h"
#include "community/CommunityFailureMapping.h"
#include "community/CommunityRecordDecoding.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace CommunityRecordDecoding;

namespace {

// Only DecodingError is an accepted failure; an exception of another type escapes and ends the
// fuzz run.
template <typename T>
void tryDecode(QByteArrayView body)
{
    try {
        decodeBody<T>(body);
    } catch (const DecodingError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Only even statuses occur: byte 50 gives 200 and byte 99 gives 298, so bytes 50 to 99 cover
    // the success range.
    const int status = 100 + data[0] * 2; // 100 to 610
    const QByteArrayView body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        CommunityFailureMapping::validate(status, body);
        // Returning without an exception is accepted for 2xx alone; any other status has to throw.
        if (status < 200 || status > 299) {
            std::fprintf(stderr, "status %d passed\n", status);
            std::abort();
        }
    } catch (const CommunityHTTPError &error) {
        const QString prefix = QStringLiteral("Community request failed (HTTP %1)").arg(status);
        if (!error.message().startsWith(prefix) || error.status() != status) {
            std::fprintf(stderr, "bad message\n");
            std::abort();
        }
        // Counted in graphemes. For status 404 the prefix has 35 characters, so a message without
        // a code may have at most 755; a code adds its own length and 10 more.
        if (Graphemes::count(error.message()) > 700 + prefix.size() + 20 + (error.code() ? Graphemes::count(*error.code()) + 10 : 0)) {
            std::fprintf(stderr, "message not cut\n");
            std::abort();
        }
    } catch (const AppError &) {
    }
    // The decoders get the same body whatever the status was, so they also see bodies that
    // validate refused.
    tryDecode<QList<CommunityAsset>>(body);
    tryDecode<CommunityAuthResponse>(body);
    tryDecode<CommunityValidationResponse>(body);
    tryDecode<CommunityActionResponse>(body);
    tryDecode<QList<CommunityProfile>>(body);
    tryDecode<QList<CommunityIDRecord>>(body);
    try {
        installedPackagesFromJSON(body);
    } catch (const DecodingError &) {
    }
    // Stands outside any try, so it has to cope with a malformed body without throwing.
    sessionFromJSON(body);
    return 0;
}
