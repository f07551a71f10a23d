#pragma once

#include <QByteArrayView>
#include <QString>

// The one check every community service reply passes: a status from 200 to
// 299 is a success whatever the body; anything else (redirects included)
// throws CommunityHTTPError built from the reply's error body, or the fixed
// AppError advice when confirmation e-mails are rate-limited.
namespace CommunityFailureMapping {

void validate(int status, QByteArrayView body);

// The advice shown when the service rate-limits confirmation e-mails.
QString rateLimitAdvice();

// The longest service message kept, in user-perceived characters.
constexpr int messageLimit = 700;

} // namespace CommunityFailureMapping
