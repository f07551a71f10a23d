#pragma once

#include "client/AppError.h"
#include "platform/SecretStore.h"

#include <QString>

#include <exception>
#include <optional>

// A service reply with a status outside 200 to 299. Its message is the whole
// user-facing text, which is also its description.
class CommunityHTTPError : public AppError
{
public:
    CommunityHTTPError(int status, std::optional<QString> code, QString message)
        : AppError(std::move(message)), m_status(status), m_code(std::move(code))
    {
    }

    int status() const noexcept { return m_status; }
    const std::optional<QString> &code() const noexcept { return m_code; }

    // The refresh token is no longer accepted: the saved session is given up.
    bool invalidRefreshToken() const;

private:
    int m_status;
    std::optional<QString> m_code;
};

// The session could not be kept in the system keyring.
class CommunityKeychainError : public AppError
{
public:
    CommunityKeychainError(SecretStore::Status status, QString operation);

    SecretStore::Status status() const noexcept { return m_status; }
    const QString &operation() const noexcept { return m_operation; }

    static QString describe(SecretStore::Status status, const QString &operation);

private:
    SecretStore::Status m_status;
    QString m_operation;
};

namespace CommunityErrors {

// The error an operation ends in when the account changed while it waited:
// the transport's own cancellation, as every other cancelled call reports it.
std::exception_ptr cancellation();
bool isCancellation(const std::exception_ptr &error);

// A failure description as the end of a sentence the application writes
// ("Could not import package: " + …): it ends with a full stop, unless it
// already ends with one, a question or exclamation mark or an ellipsis
// (before any closing quote or bracket). Trailing white space and a colon
// left dangling by an empty message ("… (HTTP 500): ") go first; an empty
// text stays empty. The transport's own descriptions ("Connection refused")
// have none of their own.
QString sentence(const QString &description);


} // namespace CommunityErrors
