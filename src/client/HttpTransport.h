#pragma once

#include "client/TransportError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

class HttpTransport;
class QSocketNotifier;
struct curl_slist;
struct HttpCallbacks;

// One request for the transport.
struct HttpRequest
{
    QByteArray method = "GET";
    QByteArray url; // absolute and already encoded: sent as it stands, dot segments included
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body; // none: the request carries no body and no Content-Length
    double idleSeconds = 30;        // longest wait for the next data; restarts whenever data moves
    double totalSeconds = 3700;     // cap on the whole exchange
    // The longest body the answer may have. One byte more (or a Content-Length
    // announcing more) fails the exchange at once with BodyTooLarge and closes
    // its connection, so an exchange never holds more than this. None: no cap,
    // for streams that are read as they arrive and bound themselves.
    std::optional<qint64> maxBodyBytes = defaultMaxBodyBytes;

    static constexpr qint64 defaultMaxBodyBytes = 16 * 1024 * 1024;
};

// One exchange of the transport, from the request to the end of its answer.
// Events are posted through the event loop, never sent from inside libcurl,
// so a receiver may destroy the exchange from any of its signals. Destroying
// an unfinished exchange abandons it: its connection is closed at once.
// Main thread only.
class HttpExchange : public QObject
{
    Q_OBJECT

public:
    ~HttpExchange() override;

    // True once the answer is complete or the exchange failed; finished() follows.
    bool isFinished() const { return m_finished; }
    // The status of the answer, once its head has arrived (interim 1xx heads are skipped).
    std::optional<int> status() const { return m_status; }
    // The last value of a header of the answer; names compare case-insensitively.
    QByteArray header(QByteArrayView name) const;
    // The body bytes received and not read yet.
    QByteArray readAll();
    // Gives the exchange up now, for an answer nobody will read: an unfinished
    // transfer's connection is closed at once, the body held is freed, and it
    // ends as cancelled (finished() follows, from the event loop).
    void abandon();
    // The cap its request named on the body, if any.
    std::optional<qint64> maxBodyBytes() const { return m_maxBodyBytes; }
    // Set when the exchange failed: no connection, a closed or cut answer (short
    // of its Content-Length, or chunked without its last chunk), an answer that
    // is not HTTP (ProtocolFailure), a time-out.
    const std::optional<TransportError> &error() const { return m_error; }

signals:
    void headReceived();
    void readyRead();
    void finished();

private:
    friend class HttpTransport;
    friend struct HttpCallbacks;

    explicit HttpExchange(HttpTransport *transport);
    void touch(); // data moved: the idle time-out starts again
    void complete(int curlResult, long osErrno);
    void fail(TransportError error);
    // The body passed the cap: drops what was held and fails the exchange.
    void refuseBody();
    // The head announces a Content-Length past the cap.
    bool announcesTooMuch() const;
    // Makes room for `length` more body bytes without growing past the cap.
    void reserveBody(qsizetype length);
    void post();
    void notify();

    HttpTransport *m_transport = nullptr; // none once the transfer is over
    QPointer<HttpTransport> m_owner;      // the transport that ran it
    void *m_easy = nullptr;
    curl_slist *m_headerList = nullptr;
    QByteArray m_requestBody;
    QTimer m_idle;
    QTimer m_total;

    std::optional<int> m_status;
    QList<QPair<QByteArray, QByteArray>> m_headers; // of the head being read
    QByteArray m_body;
    std::optional<qint64> m_maxBodyBytes;
    qint64 m_bodyReceived = 0;
    std::optional<TransportError> m_error;
    bool m_finished = false;
    bool m_headPending = false;
    bool m_dataPending = false;
    bool m_finishPending = false;
    bool m_notifyPosted = false;
    qint64 m_uploaded = 0;
    std::unique_ptr<char[]> m_errorText;
};

// The HTTP/1.1 client of the process, on libcurl's multi socket interface,
// driven from the Qt event loop (a socket notifier per socket, one timer for
// libcurl's timer). Every request gets a fresh connection, closed when its
// exchange ends, and is sent exactly once: nothing is retried, no redirect is
// followed, no proxy is used, nothing is decompressed, no cookie is kept, and
// there is no limit on connections per host, so held requests never keep a
// short one waiting.
class HttpTransport : public QObject
{
    Q_OBJECT

public:
    // The process-wide transport: created on first use on the main thread,
    // owned by the application object.
    static HttpTransport *shared();

    explicit HttpTransport(QObject *parent = nullptr);
    ~HttpTransport() override; // unfinished exchanges fail as cancelled

    // Starts the request at once.
    std::unique_ptr<HttpExchange> start(const HttpRequest &request);

    // Exchanges whose transfer is still under way.
    int activeCount() const { return int(m_active.size()); }

    static int milliseconds(double seconds);

    // The most body bytes libcurl hands over at once: an exchange holds at
    // most its cap, and one such transfer chunk is all it reads past it.
    static constexpr qint64 transferChunkBytes = 16 * 1024;

    // A size in megabytes (of 1,048,576 bytes) as the error texts give it:
    // "64", "0.5".
    static QString megabytes(qint64 bytes);

    // The most memory any exchange of this transport has set aside for a body
    // so far (the larger of its length and its capacity); resettable, so a
    // test can see that a reply never held more than its cap.
    qint64 peakBodyBytes() const { return m_peakBodyBytes; }
    // The memory set aside for bodies by all the exchanges under way now.
    qint64 bodyBytesHeld() const;
    void resetPeakBodyBytes() { m_peakBodyBytes = 0; }

signals:
    // An exchange has ended (answered, failed or timed out; not abandoned) and
    // what its finished() set going has had its turn on the event loop.
    void transferEnded();

private:
    friend class HttpExchange;
    friend struct HttpCallbacks;

    struct SocketWatch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    void drive(qintptr socket, int events);
    void collectDone();
    void detach(HttpExchange *exchange);
    void watchSocket(qintptr socket, int what);
    void scheduleTimer(long milliseconds);

    void *m_multi = nullptr;
    QTimer m_timer;
    QHash<qintptr, SocketWatch> m_sockets;
    QSet<HttpExchange *> m_active;
    qint64 m_peakBodyBytes = 0;
};
