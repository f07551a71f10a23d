// The verification page check: whatever the text, an accepted URL starts with
// "https://" and the host, carries no user-info, and its path is the page's.

#include "community/CommunityVerificationURL.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString host = QStringLiteral("vantrel.studio");
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!isAcceptableVerificationURL(text, host))
        return 0;
    const QString rest = text.mid(QStringLiteral("https://").size() + host.size());
    check(text.startsWith(QStringLiteral("https://") + host));
    check(rest.startsWith(QStringLiteral("/auth-verify.html")) || rest.startsWith(QStringLiteral(":443/auth-verify.html")));
    const qsizetype end = rest.indexOf(QStringLiteral("auth-verify.html")) + 16;
    check(end == rest.size() || rest.at(end) == u'?' || rest.at(end) == u'#');
    return 0;
}
