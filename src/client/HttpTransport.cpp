/*
 * Runs HTTP exchanges on libcurl from the Qt event loop. A request becomes an easy handle added to
 * the shared multi handle; socket notifiers and one timer then call drive(), inside which libcurl
 * runs the callbacks that fill the exchange. Finished transfers are collected after each such
 * call, detached first and completed second. An exchange reports through flags and one queued
 * notification, so signals reach the receiver outside libcurl. The transport holds plain pointers
 * to its active exchanges, which the caller owns, so detach() must run before either side goes
 * away.
 */
#include "client/HttpTransport.h"

#include "client/CurlLibrary.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace {

// The loaded library; only called once a transport holds it.
const CurlLibrary &curl()
{
    return *CurlLibrary::get();
}

// A NUL counts too: method and URL go to libcurl as C strings, which would end at it.
bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The failure of a transfer, worded as the rest of the application knows it.
TransportError failureOf(CURLcode result, long osErrno, const char *detail)
{
    // libcurl's text for this one transfer is preferred; the buffer starts as an empty string, so
    // when nothing was written the general text for the code is used.
    const QString text = detail && *detail ? QString::fromUtf8(detail) : QString::fromUtf8(curl().easyStrerror(result));
    switch (result) {
    case CURLE_COULDNT_CONNECT:
        // libcurl has one code for every failed connect, so only the system error number tells a
        // refusal from, say, an unreachable network.
        if (osErrno == ECONNREFUSED)
            return TransportError(TransportError::Code::ConnectionRefused, QStringLiteral("Connection refused"));
        return TransportError(TransportError::Code::UnknownNetwork, text);
    case CURLE_COULDNT_RESOLVE_HOST:
        return TransportError(TransportError::Code::HostNotFound, text);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
        return TransportError(TransportError::Code::RemoteHostClosed, QStringLiteral("Connection closed"));
    case CURLE_RECV_ERROR:
        // A reset connection, or a chunked body that does not parse.
        if (osErrno == ECONNRESET || osErrno == EPIPE || osErrno == 0)
            return TransportError(TransportError::Code::RemoteHostClosed, QStringLiteral("Connection closed"));
        return TransportError(TransportError::Code::UnknownNetwork, text);
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError(TransportError::Code::Timeout, TransportError::timeoutDescription());
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: // an answer without a status line (HTTP/0.9) is refused
        return TransportError(TransportError::Code::ProtocolFailure, text);
    default:
        return TransportError(TransportError::Code::UnknownNetwork, text);
    }
}

} // namespace

// libcurl's callbacks. They only record what arrived and post a notification;
// nothing here may call back into libcurl or into a receiver.
struct HttpCallbacks
{
    static size_t header(char *data, size_t size, size_t count, void *user)
    {
        auto *exchange = static_cast<HttpExchange *>(user);
        // libcurl hands over one header line per call and takes any return value other than this
        // length as an order to abort.
        const size_t length = size * count;
        exchange->touch();
        QByteArrayView line(data, qsizetype(length));
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith("HTTP/")) {
            exchange->m_headers.clear(); // a new head (after an interim 1xx one)
        } else if (line.isEmpty()) {
            long code = 0;
            curl().easyGetinfo(static_cast<CURL *>(exchange->m_easy), CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) { // an interim 1xx head is not the answer
                exchange->m_status = int(code);
                // Flagged before the size check, so even an answer refused for its announced
                // length gives headReceived() ahead of finished(). The status must be set by then
                // as well, because announcesTooMuch() reads it.
                exchange->m_headPending = true;
                exchange->post();
                if (exchange->announcesTooMuch()) {
                    exchange->refuseBody();
                    return 0; // ends the transfer and closes its connection
                }
            }
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            // A line without a colon, or with nothing before it, is dropped. "Content-Length: 12"
            // splits at 14 into "Content-Length" and, after trimming, "12".
            exchange->m_headers.append({line.first(colon).trimmed().toByteArray(),
                                        line.sliced(colon + 1).trimmed().toByteArray()});
        }
        return length;
    }

    static size_t body(char *data, size_t size, size_t count, void *user)
    {
        auto *exchange = static_cast<HttpExchange *>(user);
        const size_t length = size * count;
        exchange->touch();
        if (exchange->m_maxBodyBytes) {
            // The running total is compared, not the size of m_body, which readAll() may have
            // emptied in between. With a cap of 10, two chunks of 6 make 12 and are refused even
            // if the first was already read; exactly 10 passes.
            exchange->m_bodyReceived += qint64(length);
            if (exchange->m_bodyReceived > *exchange->m_maxBodyBytes) {
                exchange->refuseBody();
                return 0; // (never called with no data) ends the transfer and closes its connection
            }
            exchange->reserveBody(qsizetype(length));
        }
        exchange->m_body.append(data, qsizetype(length));
        if (exchange->m_transport) {
            qint64 &peak = exchange->m_transport->m_peakBodyBytes;
            peak = std::max({peak, qint64(exchange->m_body.size()), qint64(exchange->m_body.capacity())});
        }
        exchange->m_dataPending = true;
        exchange->post();
        return length;
    }

    static int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        auto *exchange = static_cast<HttpExchange *>(user);
        // libcurl calls this repeatedly even when nothing moves, so only a grown upload count
        // restarts the idle time-out; otherwise a stalled transfer would never expire. Downloads
        // restart it from header() and body().
        if (uploaded > exchange->m_uploaded) {
            exchange->m_uploaded = uploaded;
            exchange->touch();
        }
        return 0;
    }

    static int socket(CURL *, curl_socket_t socket, int what, void *user, void *)
    {
        static_cast<HttpTransport *>(user)->watchSocket(socket, what);
        return 0;
    }

    static int timer(CURLM *, long milliseconds, void *user)
    {
        static_cast<HttpTransport *>(user)->scheduleTimer(milliseconds);
        return 0;
    }
};

// ---- exchange -------------------------------------------------------------------

HttpExchange::HttpExchange(HttpTransport *transport) : m_transport(transport), m_owner(transport)
{
    m_idle.setSingleShot(true);
    m_total.setSingleShot(true);
    // Shared by both timers. Detaching comes first, so the connection is closed and libcurl can no
    // longer write into the exchange once it has failed.
    const auto expire = [this] {
        if (m_finished)
            return;
        if (m_transport)
            m_transport->detach(this);
        fail(TransportError(TransportError::Code::Timeout, TransportError::timeoutDescription()));
    };
    connect(&m_idle, &QTimer::timeout, this, expire);
    connect(&m_total, &QTimer::timeout, this, expire);
}

HttpExchange::~HttpExchange()
{
    // libcurl holds raw pointers to this object, its error buffer and its request body, so the
    // handle must go before the members do.
    if (m_transport)
        m_transport->detach(this);
}

QByteArray HttpExchange::header(QByteArrayView name) const
{
    // Searched from the back so that the last of several equal names wins. A missing header and an
    // empty one both give an empty array.
    for (auto it = m_headers.crbegin(); it != m_headers.crend(); ++it) {
        if (sameName(it->first, name))
            return it->second;
    }
    return {};
}

QByteArray HttpExchange::readAll()
{
    // Leaves an empty buffer behind but does not touch m_bodyReceived, so reading does not win the
    // answer more room under its cap.
    return std::exchange(m_body, QByteArray());
}

void HttpExchange::abandon()
{
    if (m_transport)
        m_transport->detach(this);
    m_body = QByteArray();
    const TransportError cancelled(TransportError::Code::OperationCanceled, QStringLiteral("Operation canceled"));
    // An exchange still running fails and posts finished(). One already answered only gets the
    // error, and one that had failed keeps its first error.
    if (!m_finished)
        fail(cancelled);
    else if (!m_error)
        m_error = cancelled; // answered, but not read yet: no one is to take it for an answer
}

void HttpExchange::touch()
{
    // Data may still be reported while a refused transfer winds down; a finished exchange must not
    // arm its timer again.
    if (!m_finished)
        m_idle.start();
}

void HttpExchange::complete(int curlResult, long osErrno)
{
    if (m_finished)
        return;
    if (curlResult == CURLE_OK && !m_status) {
        // libcurl takes a connection closed inside the head for an answer.
        fail(TransportError(TransportError::Code::RemoteHostClosed, QStringLiteral("Connection closed")));
        return;
    }
    if (curlResult == CURLE_OK) {
        m_finished = true;
        m_idle.stop();
        m_total.stop();
        m_finishPending = true;
        post();
        return;
    }
    // The handle is already freed here, but the error buffer belongs to the exchange and is still
    // readable.
    fail(failureOf(CURLcode(curlResult), osErrno, m_errorText.get()));
}

void HttpExchange::fail(TransportError error)
{
    // The first failure stands. After refuseBody() libcurl also reports an aborted write, which
    // must not replace BodyTooLarge.
    if (m_finished)
        return;
    m_finished = true;
    m_error = std::move(error);
    m_idle.stop();
    m_total.stop();
    m_finishPending = true;
    post();
}

bool HttpExchange::announcesTooMuch() const
{
    // Answers with status 204 or 304 have no body, yet a 304 may state the length of the full
    // resource, so their Content-Length is not held against the cap.
    if (!m_maxBodyBytes || !m_status || *m_status == 204 || *m_status == 304)
        return false;
    bool ok = false;
    const qint64 announced = header("Content-Length").toLongLong(&ok);
    // A missing or unreadable length is not refused here; the count in body() still enforces the
    // cap.
    return ok && announced > *m_maxBodyBytes;
}

void HttpExchange::refuseBody()
{
    // Runs inside a libcurl callback, so it must not detach the exchange. The callback's return of
    // 0 ends the transfer, and collectDone() does the detaching. Needs a cap to be set.
    m_body = QByteArray();
    fail(TransportError(TransportError::Code::BodyTooLarge,
                        QStringLiteral("The reply is larger than %1 MB.").arg(HttpTransport::megabytes(*m_maxBodyBytes))));
}

void HttpExchange::reserveBody(qsizetype length)
{
    // Grown as a QByteArray would (doubling), but never past the cap: the
    // memory of a reply is bounded by its cap, not by twice that.
    const qint64 needed = qint64(m_body.size()) + length;
    if (needed <= m_body.capacity())
        return;
    // body() has already checked the total, so `needed` cannot pass the cap. With a cap of 100 and
    // a capacity of 48, needing 60 reserves 96; needing 98 later would double to 192 and is cut to
    // 100.
    const qint64 grown = std::max(needed, 2 * qint64(m_body.capacity()));
    m_body.reserve(qsizetype(std::min(grown, *m_maxBodyBytes)));
}

void HttpExchange::post()
{
    // Events that arrive before the event loop turns share one notification, and the pending flags
    // tell notify() which signals to send.
    if (m_notifyPosted)
        return;
    m_notifyPosted = true;
    QMetaObject::invokeMethod(this, &HttpExchange::notify, Qt::QueuedConnection);
}

void HttpExchange::notify()
{
    // Cleared before any signal, so that something a receiver sets off, such as abandon(), can
    // post a new notification.
    m_notifyPosted = false;
    QPointer<HttpExchange> self(this);
    // Signals go out in the order head, data, end, whatever has piled up. Each flag is cleared
    // before its signal, and the guarded pointer is checked after it because the receiver may have
    // destroyed the exchange.
    if (std::exchange(m_headPending, false)) {
        emit headReceived();
        if (!self)
            return;
    }
    if (std::exchange(m_dataPending, false)) {
        emit readyRead();
        if (!self)
            return;
    }
    if (std::exchange(m_finishPending, false)) {
        // Taken from m_owner because detach() has set m_transport to null by now, and copied
        // because the exchange may not survive the signal.
        const QPointer<HttpTransport> owner = m_owner;
        emit finished(); // the receiver may destroy the exchange: nothing of it after this
        // After what finished() set going, awaiting coroutines included, which resume from the event loop.
        if (owner)
            QMetaObject::invokeMethod(owner, [owner] { emit owner->transferEnded(); }, Qt::QueuedConnection);
    }
}

// ---- transport ------------------------------------------------------------------

HttpTransport *HttpTransport::shared()
{
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // The guarded pointer turns null when the application object deletes the transport, so a later
    // application object gets a new one.
    static QPointer<HttpTransport> transport;
    if (!transport)
        transport = new HttpTransport(QCoreApplication::instance());
    return transport.data();
}

HttpTransport::HttpTransport(QObject *parent) : QObject(parent)
{
    if (!CurlLibrary::get())
        return; // every request fails with the reason
    CURLM *multi = curl().multiInit();
    m_multi = multi;
    curl().multiSetopt(multi, CURLMOPT_SOCKETFUNCTION, &HttpCallbacks::socket);
    curl().multiSetopt(multi, CURLMOPT_SOCKETDATA, this);
    curl().multiSetopt(multi, CURLMOPT_TIMERFUNCTION, &HttpCallbacks::timer);
    curl().multiSetopt(multi, CURLMOPT_TIMERDATA, this);
    curl().multiSetopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    curl().multiSetopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
    curl().multiSetopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));
    m_timer.setSingleShot(true);
    // Tells libcurl that its requested time has passed, so it can deal with its own time-outs and
    // pending steps.
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
}

HttpTransport::~HttpTransport()
{
    // A copy, because abandon() detaches each exchange and so removes it from m_active during the
    // loop. The exchange objects belong to their callers and may outlive the transport.
    const QSet<HttpExchange *> active = m_active;
    for (HttpExchange *exchange : active)
        exchange->abandon();
    // Notifiers go while their sockets are still open. With the table empty, a socket removal
    // reported during the cleanup below finds no entry and does nothing.
    for (const SocketWatch &watch : std::as_const(m_sockets)) {
        delete watch.read;
        delete watch.write;
    }
    m_sockets.clear();
    if (m_multi)
        curl().multiCleanup(static_cast<CURLM *>(m_multi));
}

int HttpTransport::milliseconds(double seconds)
{
    // Written as a negation so that not-a-number also gives 0, as zero and negative values do.
    if (!(seconds > 0))
        return 0;
    // Rounded up so that a tiny positive wait does not become 0: 0.0001 s gives 1 ms. The cap
    // keeps the conversion to int in range.
    const double ms = std::ceil(seconds * 1000.0);
    return static_cast<int>(std::min(ms, static_cast<double>(std::numeric_limits<int>::max())));
}

QString HttpTransport::megabytes(qint64 bytes)
{
    constexpr qint64 megabyte = 1024 * 1024;
    if (bytes % megabyte == 0)
        return QString::number(bytes / megabyte);
    QString text = QString::number(double(bytes) / double(megabyte), 'f', 2);
    // Zeros go first, then a point left bare: 524288 bytes give "0.50" and then "0.5", while one
    // byte over a megabyte gives "1.00", "1." and then "1".
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

std::unique_ptr<HttpExchange> HttpTransport::start(const HttpRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    std::unique_ptr<HttpExchange> exchange(new HttpExchange(this));
    HttpExchange *x = exchange.get();
    // A negative cap counts as 0, which refuses any body at all.
    if (request.maxBodyBytes)
        x->m_maxBodyBytes = std::max<qint64>(0, *request.maxBodyBytes);

    // A line break in the request line or a header would let a value write headers of its own.
    bool wellFormed = !hasLineBreak(request.method) && !request.method.contains(' ') && !request.method.isEmpty()
                      && !hasLineBreak(request.url);
    for (const auto &[name, value] : request.headers)
        wellFormed = wellFormed && !hasLineBreak(name) && !hasLineBreak(value) && !name.contains(':');
    if (!wellFormed) {
        // The exchange never joined m_active, so it must not look attached. Its failure is posted,
        // which leaves the caller time to connect to finished().
        x->m_transport = nullptr;
        x->fail(TransportError(TransportError::Code::InvalidRequest, QStringLiteral("Invalid request")));
        return exchange;
    }
    if (!m_multi) {
        x->m_transport = nullptr;
        x->fail(TransportError(TransportError::Code::UnknownNetwork, CurlLibrary::loadError()));
        return exchange;
    }

    CURL *easy = curl().easyInit();
    x->m_easy = easy;
    x->m_errorText = std::make_unique<char[]>(CURL_ERROR_SIZE);
    x->m_errorText[0] = '\0';
    // collectDone() gets from a finished handle back to its exchange through this pointer.
    curl().easySetopt(easy, CURLOPT_PRIVATE, x);
    curl().easySetopt(easy, CURLOPT_ERRORBUFFER, x->m_errorText.get());
    curl().easySetopt(easy, CURLOPT_URL, request.url.constData());
    // HTTPS for the hosted community service: the system's certificate
    // authorities, peer and host verified (libcurl's defaults, set anyway).
    curl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl().easySetopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl().easySetopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // This replaces only the method word; whether a body is sent depends on the POSTFIELDS options
    // below.
    curl().easySetopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
    // One connection per request, closed after it: a request is never sent twice.
    curl().easySetopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl().easySetopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // A redirect therefore reaches the caller as an ordinary answer with its 3xx status.
    curl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easySetopt(easy, CURLOPT_PROXY, ""); // not even one named by the environment
    curl().easySetopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Keeps libcurl from using signals, which would affect the whole process.
    curl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &HttpCallbacks::header);
    curl().easySetopt(easy, CURLOPT_HEADERDATA, x);
    curl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &HttpCallbacks::body);
    curl().easySetopt(easy, CURLOPT_WRITEDATA, x);
    curl().easySetopt(easy, CURLOPT_BUFFERSIZE, long(transferChunkBytes));
    // Progress reports are off by default, and without them a long upload would not restart the
    // idle time-out.
    curl().easySetopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl().easySetopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpCallbacks::progress);
    curl().easySetopt(easy, CURLOPT_XFERINFODATA, x);

    bool hasContentType = false;
    curl_slist *list = nullptr;
    for (const auto &[name, value] : request.headers) {
        hasContentType = hasContentType || sameName(name, "Content-Type");
        // libcurl copies the string, so the temporary may end here.
        list = curl().slistAppend(list, (name + ": " + value).constData());
    }
    // Headers libcurl would add on its own.
    list = curl().slistAppend(list, "Expect:");
    // A name with nothing after the colon makes libcurl leave out its own header of that name.
    // Without the Expect entry it could hold back a larger body while waiting for an interim
    // answer.
    list = curl().slistAppend(list, "Accept:");
    if (request.body) {
        // With no type given, libcurl would label the body as form data.
        if (!hasContentType)
            list = curl().slistAppend(list, "Content-Type:");
        // libcurl does not copy POSTFIELDS data, so the exchange keeps the bytes alive for the
        // whole transfer. The explicit size lets them contain NUL bytes.
        x->m_requestBody = *request.body;
        curl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(x->m_requestBody.size()));
        curl().easySetopt(easy, CURLOPT_POSTFIELDS, x->m_requestBody.constData());
    }
    // The handle refers to this list until it is freed, so detach() releases it.
    x->m_headerList = list;
    curl().easySetopt(easy, CURLOPT_HTTPHEADER, list);

    x->m_idle.setInterval(milliseconds(request.idleSeconds));
    x->m_total.setInterval(milliseconds(request.totalSeconds));
    x->m_idle.start();
    x->m_total.start();

    // Must come before the first drive(): a transfer that ends at once is ignored by collectDone()
    // unless it is listed here.
    m_active.insert(x);
    if (curl().multiAddHandle(static_cast<CURLM *>(m_multi), easy) != CURLM_OK) {
        detach(x);
        x->fail(TransportError(TransportError::Code::UnknownNetwork, QStringLiteral("Could not start the request")));
        return exchange;
    }
    // The transfer starts now (connect, send what fits), not on the next turn
    // of the event loop: a request made before a long piece of work travels
    // while that work runs. Everything libcurl reports is posted, so nothing
    // reaches the caller from in here.
    drive(CURL_SOCKET_TIMEOUT, 0);
    // A connection made at once (on this machine it is) takes the request now.
    QList<qintptr> writable;
    // The zero time-out makes each poll return at once. Sockets are gathered first and driven
    // afterwards, because drive() can add or remove entries in m_sockets through watchSocket().
    for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
        pollfd ready{int(it.key()), POLLOUT, 0};
        if (it->write && it->write->isEnabled() && ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT))
            writable.append(it.key());
    }
    for (const qintptr socket : std::as_const(writable))
        drive(socket, CURL_CSELECT_OUT);
    return exchange;
}

qint64 HttpTransport::bodyBytesHeld() const
{
    qint64 held = 0;
    for (const HttpExchange *exchange : m_active)
        held += std::max(exchange->m_body.size(), exchange->m_body.capacity());
    return held;
}

void HttpTransport::detach(HttpExchange *exchange)
{
    // Makes a second call harmless: the first one clears m_transport, so the handle and the list
    // are freed once.
    if (!exchange || exchange->m_transport != this)
        return;
    exchange->m_transport = nullptr;
    m_active.remove(exchange);
    if (auto *easy = static_cast<CURL *>(exchange->m_easy)) {
        // Removing an unfinished transfer closes its connection.
        curl().multiRemoveHandle(static_cast<CURLM *>(m_multi), easy);
        // Follows the removal, since a handle must leave the multi handle before it is freed. The
        // header list goes last because the handle still points to it.
        curl().easyCleanup(easy);
        exchange->m_easy = nullptr;
    }
    if (exchange->m_headerList)
        curl().slistFreeAll(exchange->m_headerList);
    exchange->m_headerList = nullptr;
}

void HttpTransport::drive(qintptr socket, int events)
{
    int running = 0;
    // Callbacks run inside this call and may change notifiers, the timer and any active exchange.
    // Results are collected only after it returns, when handles may be removed again.
    curl().multiSocketAction(static_cast<CURLM *>(m_multi), curl_socket_t(socket), events, &running);
    collectDone();
}

void HttpTransport::collectDone()
{
    int queued = 0;
    while (CURLMsg *message = curl().multiInfoRead(static_cast<CURLM *>(m_multi), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        // Result and error number are copied out first, because detach() frees the handle they are
        // read from.
        const CURLcode result = message->data.result;
        char *owner = nullptr;
        curl().easyGetinfo(easy, CURLINFO_PRIVATE, &owner);
        long osErrno = 0;
        curl().easyGetinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        auto *exchange = reinterpret_cast<HttpExchange *>(owner);
        if (!exchange || !m_active.contains(exchange))
            continue;
        detach(exchange); // `message` is gone from here on
        exchange->complete(int(result), osErrno);
    }
}

void HttpTransport::watchSocket(qintptr socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto it = m_sockets.find(socket);
        if (it == m_sockets.end())
            return;
        // This may run inside one of these notifiers' own signal.
        for (QSocketNotifier *notifier : {it->read, it->write}) {
            // Disabling and disconnecting stop further events for a descriptor libcurl is about to
            // give up; its number may soon belong to a new connection.
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
        m_sockets.erase(it);
        return;
    }
    // Creates an empty entry for a socket not seen before. Its two notifiers are made once and
    // then only switched on and off.
    SocketWatch &watch = m_sockets[socket];
    if (!watch.read) {
        watch.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        watch.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        // Qt creates notifiers enabled, so they are switched off until libcurl's wishes are
        // applied below.
        watch.read->setEnabled(false);
        watch.write->setEnabled(false);
        connect(watch.read, &QSocketNotifier::activated, this, [this, socket] { drive(socket, CURL_CSELECT_IN); });
        connect(watch.write, &QSocketNotifier::activated, this, [this, socket] { drive(socket, CURL_CSELECT_OUT); });
    }
    // The wishes are bits: CURL_POLL_INOUT has both set and enables both notifiers.
    watch.read->setEnabled(what & CURL_POLL_IN);
    watch.write->setEnabled(what & CURL_POLL_OUT);
}

void HttpTransport::scheduleTimer(long milliseconds)
{
    // libcurl passes -1 to cancel its timer. A wait of 0 still goes through the event loop,
    // because libcurl must not be entered again from its own callback.
    if (milliseconds < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::min<long>(milliseconds, std::numeric_limits<int>::max())));
}
