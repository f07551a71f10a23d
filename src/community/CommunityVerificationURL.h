#pragma once

#include <QString>

// Whether the backend's verification page is the product website's: scheme
// "https", host `host` and path "/auth-verify.html", compared on the text as
// written (case-sensitive, so a URL class, which lower-cases, is not used);
// no user-info and no port but 443. The rest of the URL (its query) is not
// examined. Linear in the text's length.
bool isAcceptableVerificationURL(const QString &text, const QString &host);
