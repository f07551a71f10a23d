#pragma once

#include "client/HttpTransport.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// What the backend client adds to a bare HTTP exchange: the request with the
// bearer token, and the failures it reads from how an exchange ended.
namespace BackendExchange {

// A request to `url` (absolute, already encoded) with the bearer token; with
// a body, "Content-Type: application/json" too. `maxBodyBytes` caps the
// answer's body (none: a stream, read as it arrives).
HttpRequest request(const QByteArray &url, const QString &token, const QByteArray &method,
                    std::optional<QByteArray> body, double idleSeconds, double totalSeconds,
                    std::optional<qint64> maxBodyBytes);

// "The backend sent a reply larger than N MB.", for a cap of `bytes`.
QString tooLargeMessage(qint64 bytes);

// The error a finished exchange ends in before its status is looked at, or
// none: the transport's own failure (an answer that is not HTTP, or one whose
// body passed the cap, becomes the client's AppError), or a redirect to another origin, which is never
// followed and never taken for the answer.
std::exception_ptr failure(const HttpExchange &exchange, const QByteArray &url);

} // namespace BackendExchange
