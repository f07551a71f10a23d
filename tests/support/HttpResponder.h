#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A scriptable HTTP/1.1 peer on 127.0.0.1 for tests. Each request takes the
// next queued response (or, when the queue is empty, the handler's answer, or
// a 500 "no scripted response"), is recorded exactly as it arrived, and gets a
// connection of its own: every response ends by closing the connection.
class HttpResponder : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray requestLine; // e.g. "GET /chats?x=1 HTTP/1.1", as received
        QByteArray method;
        QByteArray target; // path and query, byte for byte
        QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
        QByteArray body;

        bool hasHeader(const QByteArray &name) const; // names compare case-insensitively
        QByteArray header(const QByteArray &name) const;
        QByteArray path() const;  // target before "?"
        QByteArray query() const; // target after "?", empty when none
    };

    struct Response
    {
        // What happens after the parts have been written.
        enum class End {
            Complete, // end the body and close
            Hold,     // keep the connection open until the client leaves or the responder stops
            Drop,     // close at once, leaving the body unfinished
        };
        struct Part
        {
            int delayMs = 0; // pause before this part is written
            QByteArray bytes;
        };

        int status = 200;
        QByteArray reason; // empty: a standard phrase for the status
        QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Length/Transfer-Encoding/Connection
        QByteArray body; // sent whole, with Content-Length, when `chunks` is empty
        QList<Part> chunks; // when set: Transfer-Encoding chunked, one chunk per part
        int delayMs = 0; // pause before the status line
        bool sendHead = true; // false: nothing at all is written (see `end`)
        End end = End::Complete;
        QByteArray raw; // when set: written as it is instead of a response, then `end` applies
        // When set: after the head, this piece is written as one chunk after
        // another for as long as the client reads, never ending the body.
        QByteArray endlessPiece;
        // With an endless body: one piece every this many milliseconds (0: as fast as the client reads).
        int endlessIntervalMs = 0;

        static Response json(int status, const QByteArray &body);
        static Response text(int status, const QByteArray &body);
        static Response empty(int status);
        static Response stream(int status, const QList<Part> &chunks, End end = End::Complete);
        static Response holdOpen();            // read the request, never answer
        static Response closeWithoutResponse(); // read the request, close the connection
        static Response rawBytes(const QByteArray &bytes);
        // A 200 body that never ends (chunked), made of `piece` again and again.
        static Response endless(const QByteArray &piece);
        // The same, slowly: one piece every `intervalMs`, like a service that is slow to answer.
        static Response slowEndless(const QByteArray &piece, int intervalMs);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit HttpResponder(QObject *parent = nullptr);
    ~HttpResponder() override;

    bool listen(); // 127.0.0.1, a free port
    quint16 port() const;
    QUrl baseUrl() const; // "http://127.0.0.1:<port>"

    void enqueue(const Response &response);
    void setHandler(Handler handler);

    // While holding, each answer is chosen when its request arrives but sent only
    // by release(), so a test decides the order in which replies come back.
    void setHolding(bool holding) { m_holding = holding; }
    // Sends the held answer of request `index`; false when there is none.
    bool release(int index);
    QList<int> heldRequests() const { return m_held.keys(); }

    QList<Request> requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    Request lastRequest() const { return m_requests.value(m_requests.size() - 1); }

    // Waits (running the event loop) until `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000);
    // The body bytes written for endless responses so far (chunk framing not counted).
    qint64 endlessBytesWritten() const { return m_endlessBytes; }

    // Waits until the client has closed the connection of request `index`.
    bool waitForClosed(int index, int timeoutMs = 5000);
    bool isClosed(int index) const;
    // The connections of requests received that the client has not closed yet.
    int openConnections() const;

    void stop(); // closes the listener and every connection

signals:
    void requestReceived(int index);
    void connectionClosed(int index); // index of the request on it, -1 before any

private:
    struct Connection;

    void accept();
    void readFrom(const std::shared_ptr<Connection> &connection);
    void respond(const std::shared_ptr<Connection> &connection, const Response &response);
    void writeParts(const std::shared_ptr<Connection> &connection, const Response &response, int next);
    void finish(const std::shared_ptr<Connection> &connection, const Response &response);
    void writeEndlessly(const std::shared_ptr<Connection> &connection, const QByteArray &piece, int intervalMs);

    QTcpServer *m_server = nullptr;
    QList<Response> m_queue;
    Handler m_handler;
    QList<Request> m_requests;
    QList<bool> m_closed;
    QList<QPointer<QTcpSocket>> m_sockets;
    bool m_holding = false;
    QMap<int, QPair<std::shared_ptr<Connection>, Response>> m_held;
    qint64 m_endlessBytes = 0;
};
