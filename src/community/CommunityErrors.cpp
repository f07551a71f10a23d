/*
 * Recognises an expired session and a cancelled call among community errors, and words failures
 * for display. CommunityHTTPError::invalidRefreshToken judges a reply by status, code and text,
 * isCancellation recognises what cancellation() builds, and sentence() finishes a description with
 * a stop.
 */
#include "community/CommunityErrors.h"

#include "client/TransportError.h"

#include <QStringList>

bool CommunityHTTPError::invalidRefreshToken() const
{
    // No other status ends a session, so a 503 whose text mentions the token keeps it.
    if (m_status != 400 && m_status != 401)
        return false;
    static const QStringList codes{
        QStringLiteral("refresh_token_not_found"), QStringLiteral("refresh_token_already_used"),
        QStringLiteral("invalid_grant"),           QStringLiteral("session_not_found"),
        QStringLiteral("user_not_found"),          QStringLiteral("user_banned"),
    };
    if (m_code && codes.contains(*m_code, Qt::CaseSensitive))
        return true;
    return message().toLower().contains(QLatin1String("invalid refresh token"));
}

// The base class is initialised first, so describe() reads operation before it is moved into
// m_operation.
CommunityKeychainError::CommunityKeychainError(SecretStore::Status status, QString operation)
    : AppError(describe(status, operation)), m_status(status), m_operation(std::move(operation))
{
}

QString CommunityKeychainError::describe(SecretStore::Status status, const QString &operation)
{
    QString text = SecretStore::statusMessage(status);
    if (text.isEmpty())
        text = QStringLiteral("Unknown keyring error.");
    return QStringLiteral("The system keyring could not %1 the community session (status %2: %3).")
        .arg(operation)
        .arg(status)
        .arg(text);
}

namespace CommunityErrors {

std::exception_ptr cancellation()
{
    return std::make_exception_ptr(
        TransportError(TransportError::Code::OperationCanceled, QStringLiteral("Operation canceled")));
}

bool isCancellation(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined, so "no error" is answered here.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError &e) {
        return e.code() == TransportError::Code::OperationCanceled;
    } catch (...) {
        return false;
    }
}

QString sentence(const QString &description)
{
    QString text = description;
    auto chopSpace = [&text] {
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
    };
    chopSpace();
    // "Failed (HTTP 500): " loses its space and colon here, then gains a stop after the bracket:
    // "Failed (HTTP 500)."
    if (text.endsWith(u':')) {
        text.chop(1);
        chopSpace();
    }
    if (text.isEmpty())
        return text;
    static const QString closers = QStringLiteral(")]}\"'\u2019\u201D\u00BB");
    static const QString stops = QStringLiteral(".!?\u2026");
    qsizetype last = text.size() - 1;
    // Steps back over closers, so a text ending in ."  counts as stopped; last > 0 keeps the index
    // valid when the text is all closers.
    while (last > 0 && closers.contains(text.at(last)))
        --last;
    if (!stops.contains(text.at(last)))
        text += u'.';
    return text;
}

} // namespace CommunityErrors
