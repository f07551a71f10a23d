/*
 * Answers HTTP requests on the loopback interface from scripted responses, driven by socket
 * signals in the owner's event loop. accept() ties each socket to a Connection, readFrom()
 * collects bytes until one request is complete, records it and chooses its answer, and respond()
 * writes the head and passes the rest to writeParts(), writeEndlessly() or finish(). A request's
 * index is its place in both m_requests and m_closed, which grow together. listen() must succeed
 * before port() and baseUrl() are useful, and nothing is served unless the event loop runs.
 */
#include "HttpResponder.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// Shared by the lambdas and held answers of one socket, so it can outlive that socket. The guarded
// pointer then reads null, which is why each step that writes checks it first.
struct HttpResponder::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    // Stays -1 until a whole request has been read.
    int requestIndex = -1;
    // Set once the request is recorded, which may be well before its reply is sent.
    bool answered = false;
};

namespace {

// A status outside the list gets a filler phrase: 418 is sent as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool HttpResponder::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (sameName(header.first, name))
            return true;
    }
    return false;
}

// Gives the first match. A missing header and one with an empty value both return empty bytes;
// hasHeader() tells them apart.
QByteArray HttpResponder::Request::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (sameName(header.first, name))
            return header.second;
    }
    return {};
}

QByteArray HttpResponder::Request::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

// Splits at the first "?": for "/chats?x=1" the mark is 6, so path() takes the 6 bytes "/chats"
// and this takes "x=1" from byte 7.
QByteArray HttpResponder::Request::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

HttpResponder::Response HttpResponder::Response::json(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body;
    return response;
}

HttpResponder::Response HttpResponder::Response::text(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = body;
    return response;
}

HttpResponder::Response HttpResponder::Response::empty(int status)
{
    Response response;
    response.status = status;
    return response;
}

// With no chunks, respond() sends an ordinary reply with Content-Length 0 instead of a chunked
// one; `end` still decides what happens to the connection.
HttpResponder::Response HttpResponder::Response::stream(int status, const QList<Part> &chunks, End end)
{
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "application/x-ndjson"}};
    response.chunks = chunks;
    response.end = end;
    return response;
}

HttpResponder::Response HttpResponder::Response::holdOpen()
{
    Response response;
    response.sendHead = false;
    response.end = End::Hold;
    return response;
}

HttpResponder::Response HttpResponder::Response::closeWithoutResponse()
{
    Response response;
    response.sendHead = false;
    response.end = End::Drop;
    return response;
}

// Empty `bytes` count as unset, and respond() would then write a normal 200 head with an empty
// body.
HttpResponder::Response HttpResponder::Response::rawBytes(const QByteArray &bytes)
{
    Response response;
    response.raw = bytes;
    response.end = End::Drop;
    return response;
}

HttpResponder::Response HttpResponder::Response::endless(const QByteArray &piece)
{
    Response response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.endlessPiece = piece;
    response.end = End::Hold;
    return response;
}

HttpResponder::Response HttpResponder::Response::slowEndless(const QByteArray &piece, int intervalMs)
{
    Response response = endless(piece);
    response.endlessIntervalMs = intervalMs;
    return response;
}

HttpResponder::HttpResponder(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpResponder::accept);
}

HttpResponder::~HttpResponder()
{
    stop();
}

bool HttpResponder::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 HttpResponder::port() const
{
    return m_server->serverPort();
}

QUrl HttpResponder::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

void HttpResponder::enqueue(const Response &response)
{
    m_queue.append(response);
}

void HttpResponder::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

// `count` is the total since construction, not since this call. The signal is emitted inside
// readFrom(), which runs to its end before the loop here returns, so an answer being held can be
// released as soon as this succeeds.
bool HttpResponder::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (requestCount() < count && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HttpResponder::requestReceived, &loop, &QEventLoop::quit);
        // The deadline may pass between the loop's test and this line, so the interval is kept at
        // 1 ms or more.
        timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    return requestCount() >= count;
}

// An index not yet recorded counts as not closed, so waitForClosed() may be called before the
// request arrives.
bool HttpResponder::isClosed(int index) const
{
    return index >= 0 && index < m_closed.size() && m_closed.at(index);
}

int HttpResponder::openConnections() const
{
    return int(m_closed.count(false));
}

bool HttpResponder::waitForClosed(int index, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!isClosed(index) && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HttpResponder::connectionClosed, &loop, &QEventLoop::quit);
        timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        loop.exec();
    }
    return isClosed(index);
}

// Recorded requests stay readable. Because the signals are cut, m_closed keeps the values it had,
// and connectionClosed is not emitted for these sockets.
void HttpResponder::stop()
{
    m_server->close();
    m_held.clear();
    const auto sockets = m_sockets;
    m_sockets.clear();
    for (const QPointer<QTcpSocket> &socket : sockets) {
        if (socket) {
            // abort() emits disconnected at once; without this the lambda from accept() would run
            // during teardown, even from the destructor.
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
}

void HttpResponder::accept()
{
    // Drains every pending connection, as several may be waiting by the time the signal is
    // handled.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_sockets.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
            // Runs whichever side closed the connection. A client that leaves before completing a
            // request has no entry to mark and is reported as -1.
            if (connection->requestIndex >= 0)
                m_closed[connection->requestIndex] = true;
            emit connectionClosed(connection->requestIndex);
            if (connection->socket)
                connection->socket->deleteLater();
        });
    }
}

// Runs for each arrival of data and returns early, keeping the bytes in the buffer, until the head
// and the declared body are both there. Bytes after the first request are ignored.
void HttpResponder::readFrom(const std::shared_ptr<Connection> &connection)
{
    if (!connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    if (connection->answered)
        return;
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;

    Request request;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
    request.requestLine = lines.value(0).trimmed();
    const QList<QByteArray> words = request.requestLine.split(' ');
    request.method = words.value(0);
    request.target = words.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first colon separates, so "Host: localhost:80" gives the value "localhost:80".
        // Lines with no colon, or nothing before it, are skipped.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing or non-numeric length reads as 0. With the head ending at byte 60 and a length of
    // 5, the request is complete at 60 + 4 + 5 = 69 bytes.
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (connection->buffer.size() < headEnd + 4 + length)
        return;
    request.body = connection->buffer.mid(headEnd + 4, length);

    // Set before the handler and the signal: if either runs an event loop, more data on this
    // socket must not record the request twice.
    connection->answered = true;
    connection->requestIndex = int(m_requests.size());
    m_requests.append(request);
    m_closed.append(false);

    Response response;
    // Queued responses go out in the order requests are completed, not the order in which clients
    // connected.
    if (!m_queue.isEmpty())
        response = m_queue.takeFirst();
    else if (m_handler)
        response = m_handler(request);
    else
        response = Response::text(500, "no scripted response");

    emit requestReceived(connection->requestIndex);
    // Read after the signal, so a slot on requestReceived can still hold this very request. A held
    // answer skips its delayMs, since release() calls respond() directly.
    if (m_holding) {
        m_held.insert(connection->requestIndex, {connection, response});
        return;
    }
    if (response.delayMs > 0) {
        // The socket is the timer's context, so the delayed answer is dropped if the socket is
        // deleted first.
        QTimer::singleShot(response.delayMs, connection->socket.data(),
                           [this, connection, response] { respond(connection, response); });
    } else {
        respond(connection, response);
    }
}

// The entry is taken out before sending, so a second release of the same index returns false. If
// the client has already gone, nothing is written but the result is still true.
bool HttpResponder::release(int index)
{
    if (!m_held.contains(index))
        return false;
    const auto [connection, response] = m_held.take(index);
    respond(connection, response);
    return true;
}

// The first form that is set wins: raw bytes, then no head at all, then an endless piece, then
// chunks, then the plain body.
void HttpResponder::respond(const std::shared_ptr<Connection> &connection, const Response &response)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    if (!response.raw.isEmpty()) {
        socket->write(response.raw);
        finish(connection, response);
        return;
    }
    if (!response.sendHead) {
        finish(connection, response);
        return;
    }
    const QByteArray reason = response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // HTTP allows no body with these statuses, so a plain `body` is dropped and no length is
    // announced: json(204, "{}") sends only the head.
    const bool noBody = response.status == 204 || response.status == 304 || response.status < 200;
    if (!response.chunks.isEmpty() || !response.endlessPiece.isEmpty())
        head += "Transfer-Encoding: chunked\r\n";
    else if (!noBody)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (!response.endlessPiece.isEmpty()) {
        writeEndlessly(connection, response.endlessPiece, response.endlessIntervalMs);
        return;
    }
    if (response.chunks.isEmpty()) {
        if (!noBody)
            socket->write(response.body);
        finish(connection, response);
        return;
    }
    writeParts(connection, response, 0);
}

// Writes one part and calls itself for the next, going through a timer when the part has a delay.
// It stops quietly once the client has disconnected.
void HttpResponder::writeParts(const std::shared_ptr<Connection> &connection, const Response &response, int next)
{
    QTcpSocket *socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (next >= response.chunks.size()) {
        // The zero-size chunk marks the end of the body. Leaving it out is what makes Drop look
        // like a reply cut short to the client.
        if (response.end == Response::End::Complete)
            socket->write("0\r\n\r\n");
        finish(connection, response);
        return;
    }
    const Response::Part &part = response.chunks.at(next);
    // The response is captured by value because the caller's reference may be gone when the timer
    // fires.
    const auto write = [this, connection, response, next] {
        QTcpSocket *socket = connection->socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        const Response::Part &part = response.chunks.at(next);
        // Sizes are in hexadecimal, so 26 bytes are announced as "1a". An empty part writes
        // nothing, as a zero size would end the body; it serves as a pure pause.
        if (!part.bytes.isEmpty())
            socket->write(QByteArray::number(part.bytes.size(), 16) + "\r\n" + part.bytes + "\r\n");
        socket->flush();
        writeParts(connection, response, next + 1);
    };
    if (part.delayMs > 0)
        QTimer::singleShot(part.delayMs, socket, write);
    else
        write();
}

// Never reaches finish(): the writing lasts until the client disconnects or the responder stops.
void HttpResponder::writeEndlessly(const std::shared_ptr<Connection> &connection, const QByteArray &piece,
                                   int intervalMs)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    if (intervalMs > 0) {
        // Owned by the socket, so the ticking ends when the socket is deleted.
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, connection, chunk, size = piece.size()] {
            QTcpSocket *socket = connection->socket;
            if (!socket || socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->write(chunk);
            m_endlessBytes += size;
        });
        timer->start(intervalMs);
        return;
    }
    // Topped up whenever the client has taken some: what waits to be written stays small.
    const auto topUp = [this, connection, chunk, size = piece.size()] {
        QTcpSocket *socket = connection->socket;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return;
        // A 1024-byte piece makes a chunk of 5 + 1024 + 2 = 1031 bytes, so filling an empty buffer
        // to 262144 takes 255 of them. Bytes are counted when queued, whether or not the client
        // reads them.
        while (socket->bytesToWrite() < 256 * 1024) {
            socket->write(chunk);
            m_endlessBytes += size;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

// Complete and Drop close in the same way here; writeParts() has already made the difference
// between them.
void HttpResponder::finish(const std::shared_ptr<Connection> &connection, const Response &response)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    if (response.end == Response::End::Hold)
        return;
    socket->flush();
    // Closes only after the waiting bytes have been sent, where abort() would throw them away.
    socket->disconnectFromHost();
}
