#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

// Owns one reply of the shared transport and its two time-outs: an idle one
// that restarts whenever data moves, and a cap on the whole exchange. Either
// aborts the reply and marks it timed out. Destroying the watch abandons an
// unfinished reply; the reply object itself is released later, so this is safe
// from within the reply's own signals.
class ReplyWatch : public QObject
{
public:
    ReplyWatch(QNetworkReply *reply, double idleSeconds, double totalSeconds);
    ~ReplyWatch() override;

    QNetworkReply *reply() const { return m_reply.data(); }
    bool timedOut() const { return m_timedOut; }

    static int milliseconds(double seconds);

    // Whether a finished reply failed in the connection itself. Qt also reports
    // a failure status (4xx, 5xx) as an error; a reply that carries a status
    // with such an error is an answer of the backend, not a transport failure.
    static bool failedInTransport(const QNetworkReply *reply);

    // Whether a reply that finished without error holds fewer body bytes than
    // its Content-Length announced: Qt 6.4 at times takes a connection closed
    // in the middle of a body for its end. `received` counts the bytes read.
    static bool bodyCutShort(const QNetworkReply *reply, qint64 received);

    // The error for a body cut short, as Qt words a closed connection.
    static QString connectionClosedDescription() { return QStringLiteral("Connection closed"); }

private:
    void expire();

    QPointer<QNetworkReply> m_reply;
    QTimer m_idle;
    QTimer m_total;
    bool m_timedOut = false;
};
