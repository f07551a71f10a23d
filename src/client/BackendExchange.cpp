/*
 * Builds the backend's HTTP requests and judges how an exchange ended. request() only fills in the
 * structure, sending nothing. failure() checks a finished exchange for a transport error first,
 * then for a redirect that leaves the origin, and hands the error back as an exception pointer
 * instead of throwing.
 */
#include "client/BackendExchange.h"

#include "client/AppError.h"

#include <QUrl>

namespace BackendExchange {

HttpRequest request(const QByteArray &url, const QString &token, const QByteArray &method,
                    std::optional<QByteArray> body, double idleSeconds, double totalSeconds,
                    std::optional<qint64> maxBodyBytes)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    // What counts is that a body was given, not its length: an empty one still gets the header.
    if (body)
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = std::move(body);
    request.idleSeconds = idleSeconds;
    request.totalSeconds = totalSeconds;
    request.maxBodyBytes = maxBodyBytes;
    return request;
}

QString tooLargeMessage(qint64 bytes)
{
    return QStringLiteral("The backend sent a reply larger than %1 MB.").arg(HttpTransport::megabytes(bytes));
}

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(80) == b.port(80);
}

} // namespace

std::exception_ptr failure(const HttpExchange &exchange, const QByteArray &url)
{
    if (const std::optional<TransportError> &error = exchange.error()) {
        // With a status already received, the protocol failure is passed on below as the plain
        // transport error.
        if (error->code() == TransportError::Code::ProtocolFailure && !exchange.status())
            return std::make_exception_ptr(AppError(QStringLiteral("The backend returned an invalid HTTP response.")));
        if (error->code() == TransportError::Code::BodyTooLarge && exchange.maxBodyBytes())
            return std::make_exception_ptr(AppError(tooLargeMessage(*exchange.maxBodyBytes())));
        return std::make_exception_ptr(*error);
    }
    // A missing status becomes 0, which lies outside the redirect range.
    const int status = exchange.status().value_or(0);
    const QByteArray location = exchange.header("Location");
    if (status >= 300 && status <= 399 && !location.isEmpty()) {
        const QUrl from = QUrl::fromEncoded(url);
        // Location may be relative: "/login" resolves against the request's own URL and so keeps
        // its origin.
        const QUrl to = from.resolved(QUrl::fromEncoded(location));
        if (!sameOrigin(from, to))
            return std::make_exception_ptr(TransportError(TransportError::Code::InsecureRedirect, QStringLiteral("Insecure redirect")));
    }
    // Null also covers error statuses and redirects within the origin; judging those is left to
    // the caller.
    return nullptr;
}

} // namespace BackendExchange
