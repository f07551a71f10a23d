#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the connection itself (refused, closed, timed out, cancelled),
// raised as the transport reports it. Never wrapped in AppError: callers show
// its description as it stands.
class TransportError : public std::exception
{
public:
    // What went wrong, as far as the transport can tell.
    enum class Code {
        ConnectionRefused, // nothing listens there
        HostNotFound,      // the name does not resolve
        RemoteHostClosed,  // closed before the whole answer came, or cut short
        Timeout,           // no data for too long, or the whole exchange took too long
        OperationCanceled, // the exchange was abandoned by us
        ProtocolFailure,   // the answer is not HTTP
        InsecureRedirect,  // a redirect was offered; none is followed
        InvalidRequest,    // the request cannot be sent as given
        BodyTooLarge,      // the answer's body passed the cap its request named
        UnknownNetwork,    // any other failure of the connection
    };

    TransportError(Code code, QString description)
        : m_code(code), m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }

    Code code() const noexcept { return m_code; }
    const QString &description() const noexcept { return m_description; }
    QString localizedDescription() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    bool isTimeout() const noexcept { return m_code == Code::Timeout; }

    // The description used when a time-out of ours ends an exchange.
    static QString timeoutDescription() { return QStringLiteral("The request timed out."); }

private:
    Code m_code;
    QString m_description;
    QByteArray m_utf8;
};
