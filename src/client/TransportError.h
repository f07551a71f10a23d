#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

// A failure of the connection itself (refused, closed, timed out, cancelled),
// raised as the transport reports it. Never wrapped in AppError: callers show
// its description as it stands.
class TransportError : public std::exception
{
public:
    TransportError(QNetworkReply::NetworkError code, QString description)
        : m_code(code), m_description(std::move(description)), m_utf8(m_description.toUtf8())
    {
    }

    QNetworkReply::NetworkError code() const noexcept { return m_code; }
    const QString &description() const noexcept { return m_description; }
    QString localizedDescription() const { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    bool isTimeout() const noexcept { return m_code == QNetworkReply::TimeoutError; }

    // The description used when a time-out of ours ends an exchange.
    static QString timeoutDescription() { return QStringLiteral("The request timed out."); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_description;
    QByteArray m_utf8;
};
