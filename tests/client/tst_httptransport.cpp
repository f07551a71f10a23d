/*
 * Drives the client's HTTP stack against a loopback responder and checks what reaches the server,
 * what comes back and how an exchange ends. A test first queues answers or sets a handler on the
 * responder, then starts a call and lets AsyncTest::settle run it until it yields a value or an
 * error. init() and cleanup() give every data row a new responder and client, while APIClient's
 * session and limits are static and outlive them, so tests that measure or change those reset
 * them. The later tests skip APIClient and hold HttpTransport and HttpExchange objects directly,
 * because they check what happens when one of the two goes away first.
 */
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/CurlLibrary.h"
#include "client/HttpTransport.h"
#include "client/TransportError.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <vector>

using Response = HttpResponder::Response;
using Part = HttpResponder::Response::Part;

// Lets a scripted answer be a column type: addColumn and QFETCH carry their values in QVariant,
// which needs the type registered.
Q_DECLARE_METATYPE(HttpResponder::Response)

namespace {

const QString kToken = QStringLiteral("transport-test-bearer");

// Text that does not decode becomes JSON null instead of stopping the test, so a typo in an
// expected value shows up as a comparison with null.
JSONValue json(const char *text)
{
    return JSONValue::decode(QByteArray(text)).value_or(JSONValue());
}

// The exception is stored rather than rethrown, so the events read before a failure stay available
// beside it. The coroutine works on the caller's objects through pointers; all three must outlive
// it.
QCoro::Task<> drain(ChatStream *stream, QList<JSONValue> *events, std::exception_ptr *error)
{
    try {
        while (std::optional<JSONValue> event = co_await stream->next())
            events->append(*event);
    } catch (...) {
        *error = std::current_exception();
    }
}

// The outcome of a chat turn: every event, then how it ended.
struct ChatOutcome
{
    // Filled while the stream runs, so it also holds what arrived before a failure.
    QList<JSONValue> events;
    // Null when the stream came to its normal end.
    std::exception_ptr error;
    // Taken from settle(). Check it first: if the stream has not ended, a null error says nothing.
    bool finished = false;
};

// Turns a stream into one value that a test can inspect. Reading is left to drain(), whose
// pointers refer to locals here, which is sound because settle() runs the task before this
// function returns.
ChatOutcome runChat(const APIClient &client)
{
    ChatOutcome outcome;
    ChatStream stream = client.chat(QStringLiteral("hi"));
    outcome.finished = AsyncTest::settle(drain(&stream, &outcome.events, &outcome.error)).finished;
    return outcome;
}

// Sets an environment variable for the life of the object.
class ScopedVariable
{
public:
    // A null value unsets the variable, while an empty but non-null one sets it to empty text.
    // Whether it was set before is recorded separately from its old content, since a variable can
    // exist and be empty.
    ScopedVariable(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        // The old content has to be read before the lines below replace it.
        m_before = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    // Just the pointer is kept, not the text, so the name must live as long as the object. String
    // literals do.
    const char *m_name;
    bool m_had;
    QByteArray m_before;
};

} // namespace

class TestHttpTransport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpResponder> m_responder;
    // Optional because the client cannot be built before the responder has a base URL to give it.
    std::optional<APIClient> m_client;

    // Valid between init() and cleanup(); outside them the optional is empty and must not be
    // dereferenced.
    const APIClient &client() const { return *m_client; }

private slots:
    // The library loads on a thread of its own while others already ask for it.
    void libraryLoadsOnceForEveryThread()
    {
        CurlLibrary::loadInBackground();
        // Sized in full before any thread starts. Each thread writes its own element and the
        // vector does not grow, so no lock is needed and the references stay valid.
        std::vector<const CurlLibrary *> answers(4, nullptr);
        std::vector<std::thread> askers;
        for (size_t i = 0; i < answers.size(); ++i)
            askers.emplace_back([&answers, i] { answers[i] = CurlLibrary::get(); });
        // Joining makes the threads' writes visible here; the answers must not be read earlier.
        for (std::thread &asker : askers)
            asker.join();
        QVERIFY2(answers.front(), qPrintable(CurlLibrary::loadError()));
        for (const CurlLibrary *answer : answers)
            QCOMPARE(answer, answers.front());
        QCOMPARE(CurlLibrary::get(), answers.front());
        QVERIFY(CurlLibrary::loadError().isEmpty());
    }

    // Runs before every data row, so request counts start at zero and connection indices start
    // again. The client comes last because it takes the responder's URL; if listen() fails,
    // QVERIFY leaves early and the test function is not run.
    void init()
    {
        APIClient::setLimitsForTesting({});
        m_responder = std::make_unique<HttpResponder>();
        QVERIFY(m_responder->listen());
        m_client.emplace(m_responder->baseUrl(), kToken);
    }

    // Tears down in reverse order, the client before the server it talks to. The limits are reset
    // here as well because they are static: a 1 MB cap or a short deadline would otherwise reach
    // the tests that follow.
    void cleanup()
    {
        m_client.reset();
        m_responder.reset();
        APIClient::setLimitsForTesting({});
    }

    // A backend that reads a request and closes without answering sees that
    // request once: the transport never sends it again, whatever the method.
    void closedAfterTheRequestIsNotResent_data()
    {
        // Besides the two plain methods, "tool" and "chat" select the client's other entry points.
        // Both reach the server as POST.
        QTest::addColumn<QString>("call");
        QTest::newRow("GET") << "GET";
        QTest::newRow("POST with body") << "POST";
        QTest::newRow("tool") << "tool";
        QTest::newRow("chat") << "chat";
    }

    void closedAfterTheRequestIsNotResent()
    {
        QFETCH(QString, call);
        // Only "/barrier" is answered. Any other request is taken in and its connection closed, so
        // a repeat of the call would show up in the request count.
        m_responder->setHandler([](const HttpResponder::Request &request) {
            return request.path() == "/barrier" ? Response::json(200, "{}") : Response::closeWithoutResponse();
        });
        std::exception_ptr error;
        if (call == QLatin1String("chat")) {
            const ChatOutcome outcome = runChat(client());
            QVERIFY(outcome.finished);
            QVERIFY(outcome.events.isEmpty());
            error = outcome.error;
        } else {
            // Tasks of the two entry points have the same type and are settled alike. A body goes
            // with the POST row; GET passes none.
            QCoro::Task<JSONValue> task = call == QLatin1String("tool")
                ? client().tool(QStringLiteral("delete_memory"), {{QStringLiteral("id"), JSONValue("m1")}})
                : client().send(QStringLiteral("/chats"), call,
                                call == QLatin1String("POST") ? std::optional(json(R"({"a":1})")) : std::nullopt);
            const auto outcome = AsyncTest::settle(std::move(task));
            QVERIFY(outcome.finished);
            error = outcome.error;
        }
        // Empty both when there was no error and when it was of another type, so it is checked
        // before the code is read.
        const std::optional<TransportError> failure = AsyncTest::errorAs<TransportError>(error);
        QVERIFY2(failure, "not a transport error");
        QCOMPARE(failure->code(), TransportError::Code::RemoteHostClosed);

        // Whatever the transport would send again comes before this one.
        const auto barrier = AsyncTest::settle(client().send(QStringLiteral("/barrier"), QStringLiteral("GET")));
        QVERIFY(barrier.finished && !barrier.error);
        // One closed call plus the barrier make two. A single resend would already make three.
        QCOMPARE(m_responder->requestCount(), 2);
        QCOMPARE(m_responder->requests().first().method, call == QLatin1String("GET") ? QByteArray("GET") : QByteArray("POST"));
    }

    // An answer that stops short is a failure, never a complete answer.
    void cutAnswersFail_data()
    {
        QTest::addColumn<Response>("response");
        // The seven bytes that arrive, {"a":1}, are valid JSON by themselves. The missing 43 of
        // the promised 50 are the sole sign that the answer was cut.
        QTest::newRow("short of its Content-Length")
            << Response::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":1}");
        // With an error status the broken transfer still takes precedence: the caller gets the
        // transport's error, not the backend's text "x".
        QTest::newRow("short of its Content-Length, error status")
            << Response::rawBytes("HTTP/1.1 500 Oops\r\nContent-Length: 50\r\n\r\n{\"error\":\"x\"}");
        // Both chunks together form complete JSON again, so the missing final chunk has to be
        // noticed. The second chunk comes 30 ms after the first.
        QTest::newRow("chunked without its last chunk")
            << Response::stream(200, {{0, "{\"a\":"}, {30, "1}"}}, Response::End::Drop);
        // The blank line that ends the head is missing, so no status or body may be reported from
        // it.
        QTest::newRow("head only") << Response::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
    }

    void cutAnswersFail()
    {
        QFETCH(Response, response);
        m_responder->enqueue(response);
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY2(error, "not a transport error");
        QCOMPARE(error->code(), TransportError::Code::RemoteHostClosed);
        QCOMPARE(error->description(), QStringLiteral("Connection closed"));
        // A failed GET is not retried either, although repeating it would do no harm.
        QCOMPARE(m_responder->requestCount(), 1);
    }

    // A stream cut after two events delivers those two, then fails.
    void chatCutAfterTwoEvents_data()
    {
        QTest::addColumn<Response>("response");
        // The third chunk holds half a line. It must not be delivered as an event, nor replace the
        // connection error with a parse error.
        QTest::newRow("chunked, no last chunk")
            << Response::stream(200, {{0, "{\"n\":1}\n"}, {30, "{\"n\":2}\n"}, {30, "{\"n\":"}}, Response::End::Drop);
        // Here the cut falls right after a line feed: every line is whole and just the end of the
        // chunked body is missing.
        QTest::newRow("chunked, cut between chunks")
            << Response::stream(200, {{0, "{\"n\":1}\n{\"n\":2}\n"}}, Response::End::Drop);
        // Two lines of 8 bytes make 16 of the promised 100.
        QTest::newRow("short of its Content-Length")
            << Response::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"n\":1}\n{\"n\":2}\n");
    }

    void chatCutAfterTwoEvents()
    {
        QFETCH(Response, response);
        m_responder->enqueue(response);
        const ChatOutcome outcome = runChat(client());
        QVERIFY(outcome.finished);
        // Events are compared before the error is looked at: both must survive, in order, since a
        // reader has already acted on them when the cut comes.
        QCOMPARE(outcome.events, (QList<JSONValue>{json(R"({"n":1})"), json(R"({"n":2})")}));
        const std::optional<TransportError> failure = AsyncTest::errorAs<TransportError>(outcome.error);
        QVERIFY2(failure, "not a transport error");
        QCOMPARE(failure->code(), TransportError::Code::RemoteHostClosed);
    }

    // An answer without a status line is not HTTP.
    void notHTTP_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain text") << QByteArray("hello there\r\n\r\n");
        // Looks like HTTP up to the status, which is not a number.
        QTest::newRow("broken status line") << QByteArray("HTTP/1.1 abc\r\nContent-Length: 2\r\n\r\n{}");
    }

    void notHTTP()
    {
        QFETCH(QByteArray, bytes);
        m_responder->enqueue(Response::rawBytes(bytes));
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        // Bytes that are not HTTP reach the caller as an AppError with a readable message, unlike
        // a closed connection, which stays a TransportError.
        const auto error = outcome.errorAs<AppError>();
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("The backend returned an invalid HTTP response."));
    }

    // Long-held calls never keep a short one waiting: there is no limit of
    // connections per host.
    void heldCallsDoNotHoldBackAShortOne()
    {
        // Three behaviours in one handler: "/quick" is answered in full, "/chat" sends one event
        // and stays open, and everything else is held without an answer.
        m_responder->setHandler([](const HttpResponder::Request &request) {
            if (request.path() == "/quick")
                return Response::json(200, R"({"quick":true})");
            if (request.path() == "/chat")
                return Response::stream(200, {{0, "{\"type\":\"delta\"}\n"}}, Response::End::Hold);
            return Response::holdOpen();
        });
        // QCoro tasks start running when they are created, so these calls are under way as soon as
        // they are stored. The vector keeps them alive until they are settled below.
        std::vector<QCoro::Task<JSONValue>> held;
        for (int i = 0; i < 4; ++i)
            held.push_back(client().tool(QStringLiteral("slow_tool"), {}));
        for (int i = 0; i < 2; ++i)
            held.push_back(client().send(QStringLiteral("/runs/%1").arg(i), QStringLiteral("POST"), json("{}"), 3700.0));
        ChatStream first = client().chat(QStringLiteral("one"));
        ChatStream second = client().chat(QStringLiteral("two"));
        // Four tool calls, two runs and two chats. Waiting for all eight makes sure they really
        // occupy their connections before the short call is timed.
        QVERIFY(m_responder->waitForRequests(8));

        QElapsedTimer clock;
        clock.start();
        const auto quick = AsyncTest::settle(client().send(QStringLiteral("/quick"), QStringLiteral("GET")), 5000);
        QVERIFY(quick.finished);
        QVERIFY(!quick.error);
        QCOMPARE(*quick.value, json(R"({"quick":true})"));
        // settle() above would wait longer; this tighter bound is what shows that the quick call
        // did not queue behind a held one.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_responder->requestCount(), 9);
        // Connections 0 to 7 belong to the held calls. They must still be open, so the quick call
        // did not get through at the cost of one of them.
        for (int i = 0; i < 8; ++i)
            QVERIFY(!m_responder->isClosed(i));

        // The backend goes away: every held call ends with the transport's error.
        m_responder->stop();
        for (QCoro::Task<JSONValue> &task : held) {
            const auto outcome = AsyncTest::settle(std::move(task));
            QVERIFY(outcome.finished);
            QVERIFY(outcome.errorAs<TransportError>());
        }
    }

    // Proxies named in the environment are not used for the backend either.
    void environmentProxiesAreIgnored()
    {
        // Listening and closing again yields a port on which nothing answers. A client that used
        // it as its proxy would be refused, and the call below would fail.
        QTcpServer nobody;
        QVERIFY(nobody.listen(QHostAddress::LocalHost, 0));
        const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(nobody.serverPort());
        nobody.close();
        // The last two entries are null and so unset the variables: an inherited exception list
        // that covers the loopback address would let the test pass without proving anything.
        const ScopedVariable variables[] = {{"http_proxy", proxy}, {"HTTP_PROXY", proxy}, {"all_proxy", proxy},
                                            {"ALL_PROXY", proxy},  {"no_proxy", {}},      {"NO_PROXY", {}}};
        // The array is needed just for its destructors, which restore the environment when the
        // test returns, also after a failed check.
        Q_UNUSED(variables);
        m_responder->enqueue(Response::json(200, R"({"ok":true})"));
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/chats"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, json(R"({"ok":true})"));
    }

    // The request carries what the client wrote and nothing of the library's
    // own making: no "Expect: 100-continue" (whatever the body's size), no
    // "Accept", no compression asked for.
    void requestHeaders_data()
    {
        QTest::addColumn<int>("bodySize"); // -1: no body
        QTest::newRow("GET") << -1;
        QTest::newRow("small body") << 10;
        // libcurl adds "Expect: 100-continue" to large bodies on its own, so one row has to be
        // well past any such threshold.
        QTest::newRow("two megabytes") << 2 * 1024 * 1024;
    }

    void requestHeaders()
    {
        QFETCH(int, bodySize);
        std::optional<JSONValue> body;
        // The body is a JSON string, so its encoded form is two quotes longer: a size of 10 sends
        // 12 bytes.
        if (bodySize >= 0)
            body = JSONValue(QString(bodySize, QLatin1Char('x')));
        m_responder->enqueue(Response::json(200, "{}"));
        const auto outcome = AsyncTest::settle(
            client().send(QStringLiteral("/x?y=1"), body ? QStringLiteral("POST") : QStringLiteral("GET"), body));
        QVERIFY(outcome.finished && !outcome.error);
        const HttpResponder::Request request = m_responder->lastRequest();
        QCOMPARE(request.requestLine, (body ? QByteArray("POST") : QByteArray("GET")) + " /x?y=1 HTTP/1.1");
        QList<QByteArray> names;
        for (const auto &header : request.headers)
            names << header.first.toLower();
        QList<QByteArray> expected{"host", "authorization"};
        if (body)
            expected << "content-type" << "content-length";
        // Sorting takes the order of the headers out of the comparison but keeps duplicates and
        // extras, so any header beyond the expected ones fails the test.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(names, expected);
        QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_responder->port()));
        if (body)
            QCOMPARE(request.body, body->compact());
    }

    // A redirect on the backend's own origin is not followed either: it is the answer.
    void sameOriginRedirectIsNotFollowed()
    {
        Response response = Response::text(302, "moved");
        // A relative target stays on the responder's own host and port. Following it would produce
        // a second request, which the count below rules out.
        response.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/elsewhere")});
        m_responder->enqueue(response);
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<AppError>();
        QVERIFY(error);
        // The 302 is treated like an error status: its body text becomes the message.
        QCOMPARE(error->message(), QStringLiteral("moved"));
        QCOMPARE(m_responder->requestCount(), 1);
    }

    // The transport reports a transfer's end once the caller has had its turn.
    // The request leaves when it is made, before control returns to the
    // event loop: a caller that then works for a while (builds a window)
    // does not hold it back.
    void requestLeavesAtOnce()
    {
        // The server side is made of plain sockets polled in this same thread, because the test
        // must not enter an event loop between start() and the arrival of the request.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        // Zeroed, so the port is 0 and the kernel picks a free one; getsockname() below reads back
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 1) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/chats";

        HttpTransport transport;
        HttpRequest request;
        request.url = url;
        std::unique_ptr<HttpExchange> exchange = transport.start(request);
        // No event loop from here on: the server sees the request anyway.
        pollfd waiting{listener, POLLIN, 0};
        // The kernel completes the TCP handshake for a listening socket, so a result of 1 means
        // the connection is queued although nothing has accepted it yet.
        QCOMPARE(::poll(&waiting, 1, 5000), 1);
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(connection >= 0);
        QByteArray received;
        pollfd reading{connection, POLLIN, 0};
        // The request may arrive in several pieces. Reading goes on until the blank line that ends
        // the head, or until five seconds pass without data.
        while (!received.contains("\r\n\r\n") && ::poll(&reading, 1, 5000) == 1) {
            char buffer[1024];
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            // Zero means the peer closed, a negative count an error; neither will bring more
            // bytes.
            if (got <= 0)
                break;
            received.append(buffer, got);
        }
        QVERIFY2(received.startsWith("GET /chats HTTP/1.1\r\n"), received.constData());
        ::close(connection);
        ::close(listener);
        // No answer was sent, so the exchange is still running. It is dropped here while its
        // transport exists.
        exchange.reset();
    }

    void transferEndedFollowsTheCaller()
    {
        m_responder->enqueue(Response::json(200, R"({"ok":true})"));
        // The client is a parameter taken by value, so it lives in the coroutine's frame across
        // the suspension. The lambda captures nothing, since captures would belong to the lambda
        // object instead.
        const auto call = [](APIClient client, bool *handled) -> QCoro::Task<> {
            QCoro::Task<JSONValue> reply = client.send(QStringLiteral("/x"), QStringLiteral("GET"));
            co_await reply;
            *handled = true;
        };
        bool handled = false;
        // Attached before the call starts, so the signal cannot slip past.
        QSignalSpy ended(APIClient::session(), &HttpTransport::transferEnded);
        QCoro::Task<> task = call(client(), &handled);
        QVERIFY(ended.wait(5000));
        // Set when co_await resumes with the reply. It must already be true once transferEnded has
        // been seen, before the task is settled.
        QVERIFY(handled);
        QVERIFY(AsyncTest::settle(std::move(task)).finished);
    }

    // Abandoning an exchange closes its connection at once; a transport that
    // goes away fails what it still carries.
    void abandonedExchanges()
    {
        m_responder->setHandler([](const HttpResponder::Request &) { return Response::holdOpen(); });
        HttpRequest request;
        request.url = m_responder->baseUrl().toEncoded() + "/held";
        // Held by pointer so that it can be destroyed while an exchange of its own is still in the
        // caller's hands.
        auto transport = std::make_unique<HttpTransport>();
        std::unique_ptr<HttpExchange> dropped = transport->start(request);
        std::unique_ptr<HttpExchange> kept = transport->start(request);
        QVERIFY(m_responder->waitForRequests(2));
        QCOMPARE(transport->activeCount(), 2);

        dropped.reset();
        QCOMPARE(transport->activeCount(), 1);
        // The two requests may have reached the server in either order, so the dropped one can be
        // connection 0 or 1.
        QTRY_VERIFY(m_responder->isClosed(0) || m_responder->isClosed(1));

        QSignalSpy finished(kept.get(), &HttpExchange::finished);
        transport.reset();
        // The state changes while the transport is being destroyed, but the signal follows from
        // the event loop: wait() counts just what arrives after it begins.
        QVERIFY(kept->isFinished());
        QVERIFY(finished.wait(2000));
        QCOMPARE(kept->error()->code(), TransportError::Code::OperationCanceled);
        QTRY_VERIFY(m_responder->isClosed(0) && m_responder->isClosed(1));
    }

    // An exchange given up while its body arrives, or answered but not read
    // yet, ends as cancelled: its connection is closed at once, the body it
    // held is freed, and finished() still comes for whoever awaits it.
    void abandonWhileTheBodyArrives()
    {
        // Answers are used in the order queued: the first exchange gets the body without an end,
        // the second the short "[1]".
        m_responder->enqueue(Response::endless(QByteArray(64 * 1024, 'x')));
        m_responder->enqueue(Response::json(200, "[1]"));
        HttpTransport transport;
        HttpRequest request;
        request.url = m_responder->baseUrl().toEncoded() + "/slow";
        std::unique_ptr<HttpExchange> running = transport.start(request);
        // Nobody reads, so the body piles up in the exchange. More than four pieces of 64 KB prove
        // there is something to free.
        QTRY_VERIFY(transport.bodyBytesHeld() > 256 * 1024);
        QSignalSpy finished(running.get(), &HttpExchange::finished);
        running->abandon();
        // These checks run without returning to the event loop: abandon() has to settle the state,
        // count, memory and error by itself.
        QVERIFY(running->isFinished());
        QCOMPARE(transport.activeCount(), 0);
        QCOMPARE(transport.bodyBytesHeld(), 0);
        QCOMPARE(running->readAll(), QByteArray());
        QCOMPARE(running->error()->code(), TransportError::Code::OperationCanceled);
        QVERIFY(m_responder->waitForClosed(0));
        // The signal comes later, and once.
        QTRY_COMPARE(finished.size(), 1);

        std::unique_ptr<HttpExchange> answered = transport.start(request);
        QSignalSpy answeredFinished(answered.get(), &HttpExchange::finished);
        QVERIFY(answeredFinished.wait(2000));
        QVERIFY(!answered->error());
        // This exchange had already succeeded with an unread body. Giving it up changes the result
        // to cancelled and discards the three bytes.
        answered->abandon();
        QCOMPARE(answered->error()->code(), TransportError::Code::OperationCanceled);
        QCOMPARE(answered->readAll(), QByteArray());
    }

    // A backend reply past the client's cap ends at once with the backend's
    // text and its connection closed; no exchange ever held more than the cap
    // and one transfer chunk. A reply of exactly the cap is read whole.
    void backendRepliesAreCapped_data()
    {
        // Must match the cap set in backendRepliesAreCapped(), since the rows are built around it.
        constexpr qint64 cap = 1024 * 1024;
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("fits");
        // A JSON string of exactly 1048576 bytes: 1048574 letters and two quotes.
        const QByteArray exact = '"' + QByteArray(cap - 2, 'x') + '"';
        QList<Part> pastByOne;
        // Splits cap + 1 bytes into ten pieces of 100000 and a last one of 48577. Being chunked,
        // the body announces no length, so the excess shows up only while counting.
        for (qint64 sent = 0; sent < cap + 1; sent += 100000)
            pastByOne.append({0, QByteArray(int(std::min<qint64>(100000, cap + 1 - sent)), ' ')});
        QTest::newRow("endless body") << Response::endless(QByteArray(64 * 1024, ' ')) << false;
        QTest::newRow("one byte past, chunked") << Response::stream(200, pastByOne) << false;
        QTest::newRow("one byte past, with its length") << Response::json(200, exact + ' ') << false;
        // One byte of body is sent and the connection then held, so the announced length alone has
        // to end the exchange; waiting for the bytes would run into the time limit.
        Response announced = Response::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(cap + 1)
                                                + "\r\n\r\n[");
        announced.end = Response::End::Hold;
        QTest::newRow("a length past the cap, announced") << announced << false;
        QTest::newRow("error status, one byte past") << Response::text(502, QByteArray(cap + 1, 'e')) << false;
        QTest::newRow("exactly the cap") << Response::json(200, exact) << true;
    }

    void backendRepliesAreCapped()
    {
        QFETCH(Response, response);
        QFETCH(bool, fits);
        constexpr qint64 cap = 1024 * 1024;
        APIClient::Limits limits;
        limits.maxReplyBytes = cap;
        APIClient::setLimitsForTesting(limits);
        m_responder->enqueue(response);
        // The session is shared by all tests in the process, so its peak still includes what
        // earlier ones received.
        APIClient::session()->resetPeakBodyBytes();
        QElapsedTimer clock;
        clock.start();
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/records"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        // The piece that crosses the cap has already arrived when the excess is noticed, hence the
        // allowance of one transfer chunk.
        QVERIFY(APIClient::session()->peakBodyBytes() <= cap + HttpTransport::transferChunkBytes);
        if (fits) {
            QVERIFY(!outcome.error);
            // Decoding removed the two quotes.
            QCOMPARE(outcome.value->string()->size(), cap - 2);
            return;
        }
        const auto error = outcome.errorAs<AppError>();
        QVERIFY2(error, "not an AppError");
        QCOMPARE(error->message(), QStringLiteral("The backend sent a reply larger than 1 MB."));
        QVERIFY(m_responder->waitForClosed(0));
    }

    // A backend reply that trickles in, a byte now and then, ends at the
    // deadline of the whole exchange although data keeps moving.
    void backendTrickleEndsAtTheDeadline()
    {
        APIClient::Limits limits;
        limits.resourceTimeout = 1;
        APIClient::setLimitsForTesting(limits);
        QList<Part> trickle;
        // One hundred bytes at intervals of 100 ms last ten seconds. A timeout that restarted with
        // each byte would let them all through.
        for (int i = 0; i < 100; ++i)
            trickle.append({100, QByteArray(" ")});
        m_responder->enqueue(Response::stream(200, trickle));
        QElapsedTimer clock;
        clock.start();
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/records"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        QVERIFY2(clock.elapsed() < 9000, qPrintable(QString::number(clock.elapsed()))); // before the trickle would have ended
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY2(error, "not a transport error");
        QCOMPARE(error->code(), TransportError::Code::Timeout);
        QCOMPARE(error->description(), QStringLiteral("The request timed out."));
        QVERIFY(m_responder->waitForClosed(0));
    }

    // A stream names no cap: a body far past the default is read as it comes,
    // and what it holds stays as small as its reader keeps it.
    void streamsHaveNoCap()
    {
        m_responder->enqueue(Response::endless(QByteArray(64 * 1024, 'x')));
        HttpTransport transport;
        HttpRequest request;
        request.url = m_responder->baseUrl().toEncoded() + "/stream";
        // An empty optional switches the cap off; the other tests that build a request keep its
        // default.
        request.maxBodyBytes = std::nullopt;
        std::unique_ptr<HttpExchange> exchange = transport.start(request);
        qint64 read = 0;
        // Reading at each signal keeps the held amount small. The lambda refers to locals, so the
        // exchange, and with it the connection, is destroyed before they go.
        connect(exchange.get(), &HttpExchange::readyRead, this, [&] { read += exchange->readAll().size(); });
        // Stops early if the exchange ends, so that the next check reports its error instead of a
        // timeout.
        QTRY_VERIFY_WITH_TIMEOUT(read > HttpRequest::defaultMaxBodyBytes + 1 || exchange->isFinished(), 20000);
        QVERIFY(!exchange->error());
        QVERIFY(transport.peakBodyBytes() < HttpRequest::defaultMaxBodyBytes / 4);
        exchange.reset();
        QVERIFY(m_responder->waitForClosed(0));
    }

    void megabytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << qint64(64) * 1024 * 1024 << "64";
        QTest::newRow("half") << qint64(512) * 1024 << "0.5";
        // 1355776 / 1048576 is 1.2929..., given with two decimals. The rows above show that
        // trailing zeros and a bare point are dropped.
        QTest::newRow("a quarter and a bit") << qint64(1024) * 1024 + 300 * 1024 << "1.29";
    }

    void megabytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(HttpTransport::megabytes(bytes), text);
    }
};

// The transport and its signals need an event loop but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestHttpTransport)
#include "tst_httptransport.moc"
