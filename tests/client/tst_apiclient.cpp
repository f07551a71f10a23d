/*
 * Tests APIClient over real HTTP on the local machine, with an HttpResponder playing the backend.
 * A typical test queues a response or sets a handler, starts a call with send(), tool() or chat(),
 * lets AsyncTest::settle() run it to an outcome, and then checks both the outcome and the request
 * the responder recorded. Chat tests usually read the stream through drain(), which gathers the
 * events and the final error separately. Failures come in two kinds that the tests keep apart:
 * AppError for what the backend answered or the client refused, and TransportError for a broken,
 * refused or timed-out exchange. Time limits belong to the class rather than to a client, so they
 * are set anew around each test.
 */
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/HttpTransport.h"
#include "client/TransportError.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QtTest>

#include <cmath>
#include <limits>

using Response = HttpResponder::Response;
using Part = HttpResponder::Response::Part;

// Qt Test keeps table values in QVariant, so a type used in addColumn() and QFETCH must be known
// to the meta-type system. The toString() overload below serves QCOMPARE, which then prints both
// JSON values when they differ.
Q_DECLARE_METATYPE(HttpResponder::Response)
Q_DECLARE_METATYPE(JSONValue)
Q_DECLARE_METATYPE(std::optional<JSONValue>)

char *toString(const JSONValue &value)
{
    // Qt Test releases the returned text with delete[], so it has to be a copy made by qstrdup()
    // and not a pointer into the temporary byte array.
    return qstrdup(value.compact().constData());
}

namespace {

const QString kToken = QStringLiteral("unit-test-bearer");

JSONValue json(const char *text)
{
    // A literal that does not decode is a mistake in the test itself, so the process stops here
    // instead of comparing against a wrong expected value.
    const auto value = JSONValue::decode(QByteArray(text));
    if (!value)
        qFatal("bad JSON in test: %s", text);
    return *value;
}

QString appErrorMessage(const std::exception_ptr &error)
{
    // The pointer must hold an exception, since rethrowing a null one is undefined. Another
    // exception type gives a marker text instead of escaping, so the caller's QCOMPARE fails with
    // something readable.
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("<not an AppError>");
}

// Takes every event until the stream ends; an error is kept in `error`.
QCoro::Task<> drain(ChatStream *stream, QList<JSONValue> *events, std::exception_ptr *error)
{
    // The three pointers are borrowed and must stay valid until the task finishes. Since the
    // exception is caught here, the task itself ends without an error, and events taken before a
    // failure remain in the list. Callers therefore have to look at the stored error, not at the
    // outcome of this task.
    try {
        while (std::optional<JSONValue> event = co_await stream->next())
            events->append(*event);
    } catch (...) {
        *error = std::current_exception();
    }
}

Response withHeader(Response response, const QByteArray &name, const QByteArray &value)
{
    // The header is appended, so those already in the response stay.
    response.headers.append(qMakePair(name, value));
    return response;
}

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number is read before close(), because a server
    // that no longer listens reports port 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of a
// table-driven one. Every row therefore starts with a new responder, whose request count is zero
// and whose queue is empty, and a new client that points at it.
class TestAPIClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HttpResponder> m_responder;
    // Optional because the client needs the base URL, which is asked for once the responder
    // listens. It also lets cleanup() destroy the client before the responder.
    std::optional<APIClient> m_client;

    const APIClient &client() const { return *m_client; }

    // A request sent after the one under test: when it is the first one the
    // responder saw, the one under test sent nothing.
    void verifyNothingSentBefore()
    {
        // A failed check leaves this helper but not the test that called it, so callers use it as
        // their last step. It also expects an empty response queue, because the response added
        // here is meant for the barrier request.
        m_responder->enqueue(Response::json(200, "{}"));
        const auto barrier = AsyncTest::settle(client().send(QStringLiteral("/barrier"), QStringLiteral("GET")));
        QVERIFY(barrier.finished && !barrier.error);
        QCOMPARE(m_responder->requestCount(), 1);
        QCOMPARE(m_responder->lastRequest().target, QByteArray("/barrier"));
    }

private slots:
    void init()
    {
        // The limits are set through a static call and would outlast the client, so a test that
        // shortens them could break the next one. They are put back here and again in cleanup(),
        // which Qt Test runs even when a check has failed.
        APIClient::setLimitsForTesting({});
        m_responder = std::make_unique<HttpResponder>();
        QVERIFY(m_responder->listen());
        m_client.emplace(m_responder->baseUrl(), kToken);
    }

    void cleanup()
    {
        // The client goes first, while the responder it talks to still exists.
        m_client.reset();
        m_responder.reset();
        APIClient::setLimitsForTesting({});
    }

    void sharedSession()
    {
        // Two calls must give the same object, and that object must live in the application's
        // thread.
        HttpTransport *session = APIClient::session();
        QVERIFY(session);
        QCOMPARE(APIClient::session(), session);
        QCOMPARE(session->thread(), QCoreApplication::instance()->thread());
    }

    // An application-wide proxy (here one that nobody serves) is not used for the backend.
    void backendTrafficBypassesProxies()
    {
        // The application proxy is global state. It is put back before the first check below,
        // because a failing QVERIFY returns at once and would leave the dead proxy in place for
        // later tests.
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closedPort()));
        m_responder->enqueue(Response::json(200, R"({"ok":true})"));
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/chats"), QStringLiteral("GET")));
        // The second half repeats the check for the streaming call, so that both ways of sending a
        // request are covered. A request that did go to the proxy would hit a closed port and
        // fail.
        m_responder->enqueue(Response::stream(200, {{0, "{\"n\":1}\n"}}));
        ChatStream stream = client().chat(QStringLiteral("hi"));
        const auto event = AsyncTest::settle(stream.next());
        QNetworkProxy::setApplicationProxy(before);
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(*outcome.value, json(R"({"ok":true})"));
        QVERIFY(event.finished && !event.error);
        // Two dereferences are needed: the first reaches what next() returned, the second the
        // event inside that optional. An empty inner optional means the stream has ended.
        QCOMPARE(**event.value, json(R"({"n":1})"));
        QCOMPARE(m_responder->requestCount(), 2);
    }

    // No cookie store: a cookie the backend sets never comes back.
    void cookiesAreNotKept()
    {
        // Path=/ makes the cookie apply to /b as well, so a client with a cookie store would send
        // it with the second request.
        m_responder->enqueue(withHeader(Response::json(200, "{}"), "Set-Cookie", "session=abc; Path=/"));
        m_responder->enqueue(Response::json(200, "{}"));
        QVERIFY(!AsyncTest::settle(client().send(QStringLiteral("/a"), QStringLiteral("GET"))).error);
        QVERIFY(!AsyncTest::settle(client().send(QStringLiteral("/b"), QStringLiteral("GET"))).error);
        QCOMPARE(m_responder->requestCount(), 2);
        QVERIFY(!m_responder->lastRequest().hasHeader("Cookie"));
    }

    void requestLineKeepsPathAndQuery_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        // The rows hold text that parsing and rebuilding a URL could alter. If %2F became a plain
        // slash or %2B a plus sign, the target would no longer equal the path that was passed in.
        QTest::newRow("escaped query") << "GET" << "/token-usage?chat_id=a%2Fb%20c%3D%26%25%C3%BC%2B";
        QTest::newRow("delimiters in query") << "GET" << "/x?a=1&b=!$'()*+,;:@/?c=%3F";
        QTest::newRow("empty query value") << "GET" << "/token-usage?chat_id=";
        QTest::newRow("POST without body") << "POST" << "/plays/programs?group_id=main%20stack";
        QTest::newRow("DELETE") << "DELETE" << "/chats/a%20b/c?x=%2F";
        QTest::newRow("escaped path") << "GET" << "/chats/%C3%BC%3B%25";
    }

    void requestLineKeepsPathAndQuery()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        m_responder->enqueue(Response::json(200, "{}"));
        const auto outcome = AsyncTest::settle(client().send(path, method));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QCOMPARE(m_responder->requestCount(), 1);
        const auto request = m_responder->lastRequest();
        QCOMPARE(request.method, method.toLatin1());
        // The raw request target is compared byte for byte, not in decoded form, because two
        // different escapings can decode to the same text.
        QCOMPARE(request.target, path.toUtf8());
    }

    void headersAndBody_data()
    {
        QTest::addColumn<QString>("method");
        // The optional separates "no body" from an empty one. The plain POST row must carry no
        // Content-Type, while the POST with {} must carry one and send the two bytes {}.
        QTest::addColumn<std::optional<JSONValue>>("body");
        QTest::newRow("GET") << "GET" << std::optional<JSONValue>();
        QTest::newRow("POST without body") << "POST" << std::optional<JSONValue>();
        QTest::newRow("DELETE without body") << "DELETE" << std::optional<JSONValue>();
        QTest::newRow("POST with body") << "POST" << std::optional<JSONValue>(json(R"({"a":[1,2.5,"x"],"b":null})"));
        QTest::newRow("DELETE with body") << "DELETE" << std::optional<JSONValue>(json(R"({"group_id":"main"})"));
        QTest::newRow("POST with empty object") << "POST" << std::optional<JSONValue>(json("{}"));
    }

    void headersAndBody()
    {
        QFETCH(QString, method);
        QFETCH(std::optional<JSONValue>, body);
        m_responder->enqueue(Response::json(200, "{}"));
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/thing"), method, body));
        QVERIFY(outcome.finished && !outcome.error);
        const auto request = m_responder->lastRequest();
        QCOMPARE(request.method, method.toLatin1());
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + kToken.toUtf8());
        // The header has to be present exactly when a body was passed, whatever the method: a
        // DELETE with a body has it, a POST without one does not.
        QCOMPARE(request.hasHeader("Content-Type"), body.has_value());
        if (body) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
            QCOMPARE(request.body, body->compact());
        } else {
            QVERIFY(request.body.isEmpty());
        }
        QVERIFY(!request.hasHeader("Cookie"));
    }

    void successReplies_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<JSONValue>("expected");
        QTest::newRow("object") << Response::json(200, R"({"chats":[],"active_chat_id":"c1"})")
                                << json(R"({"chats":[],"active_chat_id":"c1"})");
        QTest::newRow("array, 201") << Response::json(201, "[1, 2]") << json("[1,2]");
        QTest::newRow("top-level string") << Response::json(200, R"("ok")") << JSONValue("ok");
        // From here to the 204 row, a successful status with a body that yields no JSON gives a
        // null value and no error. A caller of send() therefore can't tell an empty reply from an
        // unreadable one or from a literal null.
        QTest::newRow("empty body") << Response::json(200, "") << JSONValue();
        QTest::newRow("plain text") << Response::text(200, "all fine") << JSONValue();
        QTest::newRow("broken JSON") << Response::json(200, R"({"a":)") << JSONValue();
        // 1e400 is beyond the largest double, about 1.8e308, and makes the whole reply null. The
        // chat stream treats such a number differently, as its framing table shows.
        QTest::newRow("number out of range") << Response::json(200, R"({"a":1e400})") << JSONValue();
        QTest::newRow("204") << Response::empty(204) << JSONValue();
        // Bodies this large are read on a worker thread: the same values come back.
        JSONValue::Array records;
        // Thirty bytes is a generous guess for one record. The shortest, {"id":"r0","n":0}, takes
        // 17 bytes and a comma, so even at that size the text would reach 18/30 of twice the
        // threshold, or 1.2 times the threshold. Changing the record's shape or the factor must
        // keep the body above it.
        while (records.size() * 30 < 2 * APIClient::backgroundDecodeBytes)
            records.append(JSONValue::Object{{QStringLiteral("id"), QStringLiteral("r%1").arg(records.size())},
                                             {QStringLiteral("n"), records.size()}});
        const JSONValue large(JSONValue::Object{{QStringLiteral("records"), records}});
        QTest::newRow("large object") << Response::json(200, large.compact()) << large;
        // Dropping just the closing brace puts the fault at the very end, so the decoder has to
        // read the whole text before it can fail.
        QTest::newRow("large broken JSON") << Response::json(200, large.compact().chopped(1)) << JSONValue();
        QTest::newRow("large HTML page")
            << Response::text(200, "<html><body>" + QByteArray(2 * APIClient::backgroundDecodeBytes, 'x') + "</body></html>")
            << JSONValue();
    }

    void successReplies()
    {
        QFETCH(Response, response);
        QFETCH(JSONValue, expected);
        m_responder->enqueue(response);
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        // The dereference relies on the two checks above, since a failed call has no value to
        // compare.
        QCOMPARE(*outcome.value, expected);
    }

    void failureReplies_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("message");
        // A non-empty string in the top-level error member becomes the message exactly as sent,
        // with its outer spaces.
        QTest::newRow("error member, kept untrimmed")
            << Response::json(500, "{\"error\":\" Stack \\\"x\\\" is missing \"}") << " Stack \"x\" is missing ";
        // When the member is empty, not a string, or not at the top level, the message is the
        // whole body with outer whitespace removed. Here the leading space and the final line
        // break go, and the rest stays as sent.
        QTest::newRow("empty error member") << Response::json(500, " {\"error\":\"\",\"code\":7}\n")
                                            << R"({"error":"","code":7})";
        QTest::newRow("number error member") << Response::json(500, R"({"error":5})") << R"({"error":5})";
        QTest::newRow("null error member") << Response::json(409, R"({"error":null})") << R"({"error":null})";
        QTest::newRow("no error member") << Response::json(500, R"({"detail":"x"})") << R"({"detail":"x"})";
        QTest::newRow("error in an array") << Response::json(500, R"([{"error":"x"}])") << R"([{"error":"x"}])";
        QTest::newRow("empty body") << Response::empty(500) << "Backend request failed (HTTP 500).";
        // A body of nothing but whitespace counts as empty, so the message falls back to the
        // status.
        QTest::newRow("whitespace body, 404") << Response::text(404, "  \n\r\n\t ")
                                              << "Backend request failed (HTTP 404).";
        QTest::newRow("plain text") << Response::text(400, "\n  Unknown tool: x  \r\n") << "Unknown tool: x";
        QTest::newRow("401") << Response::json(401, R"({"error":"Unauthorized"})") << "Unauthorized";
        // Qt handles authentication challenges itself; they are still the backend's answer.
        QTest::newRow("401 with a challenge")
            << withHeader(Response::json(401, R"({"error":"Missing or wrong bearer token."})"), "WWW-Authenticate", "Bearer")
            << "Missing or wrong bearer token.";
        QTest::newRow("407") << Response::json(407, R"({"error":"Proxy?"})") << "Proxy?";
        QTest::newRow("418") << Response::text(418, "teapot") << "teapot";
        // The byte FF can't occur in UTF-8. It is replaced by U+FFFD, written here as EF BF BD,
        // and the text around it survives.
        QTest::newRow("invalid UTF-8") << Response::text(503, "bad \xFF byte") << QString::fromUtf8("bad \xEF\xBF\xBD byte");
    }

    void failureReplies()
    {
        QFETCH(Response, response);
        QFETCH(QString, message);
        m_responder->enqueue(response);
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("POST")));
        QVERIFY(outcome.finished);
        // The failure must be an AppError: the backend did answer, so it is not a transport
        // problem.
        const auto error = outcome.errorAs<AppError>();
        QVERIFY(error);
        QCOMPARE(error->message(), message);
    }

    void httpErrorPrecedence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<JSONValue>>("decoded");
        QTest::addColumn<QString>("message");
        // The raw bytes and the decoded value are separate arguments, so each row can combine them
        // freely without any network traffic.
        QTest::newRow("member wins") << 500 << QByteArray(R"({"error":"x"})") << std::optional(json(R"({"error":"x"})"))
                                     << "x";
        // The bytes do contain an error member, but no decoded value is passed, and the function
        // does not parse the bytes itself. The result is the trimmed text. Failed chat requests
        // give messages of this same form.
        QTest::newRow("nothing decoded") << 401 << QByteArray(R"( {"error":"x"} )") << std::optional<JSONValue>()
                                         << R"({"error":"x"})";
        QTest::newRow("fallback") << 418 << QByteArray("\r\n") << std::optional<JSONValue>() << "Backend request failed (HTTP 418).";
        // A body of megabytes is cut to its beginning before anyone shows it.
        const qsizetype limit = APIClient::errorTextLimit;
        // The cut text is the first errorTextLimit characters plus an ellipsis, so it is one
        // character longer than the limit. The next row shows that a body of exactly the limit
        // gets no ellipsis.
        QTest::newRow("long body") << 500 << QByteArray(10 * 1024 * 1024, 'x') << std::optional<JSONValue>()
                                   << QString(limit, QLatin1Char('x')) + QChar(0x2026);
        QTest::newRow("body of the limit") << 500 << QByteArray(limit, 'x') << std::optional<JSONValue>()
                                           << QString(limit, QLatin1Char('x'));
        const QString longError(3 * limit, QLatin1Char('e'));
        // The bytes are a mere {}, so the length can come from nowhere but the decoded member: the
        // limit applies to that as well as to raw text.
        QTest::newRow("long error member") << 500 << QByteArray("{}")
                                           << std::optional(JSONValue(JSONValue::Object{{"error", longError}}))
                                           << longError.left(limit) + QChar(0x2026);
        // Four-byte characters: the one the limit would split goes whole.
        const QString clefs = QStringLiteral("a") + QString(QStringLiteral("\U0001D11E")).repeated(limit);
        QTest::newRow("pairs kept whole") << 500 << clefs.toUtf8() << std::optional<JSONValue>()
                                          << clefs.left(limit - 1) + QChar(0x2026);
        // A proxy's error page: its status and first line of text, no markup.
        QTest::newRow("HTML page") << 502
                                   << QByteArray("<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title>"
                                                 "<style>body{color:red}</style></head><body><h1>Bad Gateway</h1></body></html>")
                                   << std::optional<JSONValue>() << "Backend request failed (HTTP 502): 502 Bad Gateway";
        // Leading spaces don't hide that this is a page. The tag inside the script and the
        // paragraph inside the comment must not be taken for text, and &amp; is turned back into
        // an ampersand.
        QTest::newRow("HTML page, text after a script")
            << 500 << QByteArray("  <html><script>var a = '<b>x</b>';</script><!-- <p>no</p> --><p>Server &amp; error</p>")
            << std::optional<JSONValue>() << "Backend request failed (HTTP 500): Server & error";
        // With no text to quote, the message ends after the status, without a colon.
        QTest::newRow("HTML page without text") << 503 << QByteArray("<html><body></body></html>")
                                                << std::optional<JSONValue>() << "Backend request failed (HTTP 503).";
        // One tag at the start does not make a body HTML. Treating it as a page would lose the
        // part of the message that names the tag.
        QTest::newRow("plain text with a tag stays as it is")
            << 500 << QByteArray("<b> is not allowed") << std::optional<JSONValue>() << "<b> is not allowed";
    }

    void httpErrorPrecedence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, data);
        QFETCH(std::optional<JSONValue>, decoded);
        QFETCH(QString, message);
        QCOMPARE(APIClient::httpError(status, data, decoded), message);
    }

    // A backend that closes without answering ends in the transport's error.
    void closedWithoutResponse()
    {
        // The handler returns the same close for whatever request it is given, so the result does
        // not hinge on how many requests arrive.
        m_responder->setHandler([](const HttpResponder::Request &) { return Response::closeWithoutResponse(); });
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.errorAs<AppError>());
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::Code::RemoteHostClosed);
        QVERIFY(!error->description().isEmpty());
    }

    // A body that stops before its announced length is a transport failure,
    // whatever the status.
    void replyCutShort_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
    }

    void replyCutShort()
    {
        QFETCH(int, status);
        // The body has 12 of the 100 announced bytes. With status 500 it even begins like an error
        // reply, yet the missing bytes decide the outcome: a TransportError, not an AppError built
        // from the fragment.
        m_responder->enqueue(Response::rawBytes("HTTP/1.1 " + QByteArray::number(status)
                                                + " Status\r\nContent-Length: 100\r\n\r\n{\"error\":\"x\""));
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::Code::RemoteHostClosed);
        QCOMPARE(error->description(), QStringLiteral("Connection closed"));
    }

    // No compression is asked for, and an encoding sent anyway is not undone:
    // the body is taken as it came, at the length it announced.
    void compressedReplyIsComplete()
    {
        const QByteArray body = R"({"a":1})";
        // qCompress() puts a four-byte length in front of the zlib data, which is not part of the
        // stream that HTTP calls deflate.
        const QByteArray deflated = qCompress(body).mid(4); // a zlib stream
        // The two lengths must differ for the test to mean anything. If the client inflated the
        // body and compared the result with Content-Length, it would see a mismatch and report a
        // cut reply.
        QVERIFY(deflated.size() > body.size());
        m_responder->enqueue(withHeader(Response::json(200, deflated), "Content-Encoding", "deflate"));
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        // The compressed bytes are not JSON, so the successful reply ends as a null value, like
        // other undecodable bodies.
        QCOMPARE(*outcome.value, JSONValue());
        QVERIFY(!m_responder->lastRequest().hasHeader("Accept-Encoding"));
    }

    // The bearer token must not follow a redirect to another origin.
    void crossOriginRedirectIsNotFollowed()
    {
        // Another port on the same host is already another origin. Nothing listens there, so
        // following the redirect would end in a refused connection and the code check below would
        // fail.
        Response response = Response::text(302, "moved");
        response.headers.append({"Location", QStringLiteral("http://127.0.0.1:%1/elsewhere").arg(closedPort()).toLatin1()});
        m_responder->enqueue(response);
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::Code::InsecureRedirect);
        QCOMPARE(m_responder->requestCount(), 1);
    }

    void connectionRefused()
    {
        // A separate client is built for the dead port, and the responder plays no part in this
        // test.
        const APIClient gone(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), kToken);
        const auto outcome = AsyncTest::settle(gone.send(QStringLiteral("/chats"), QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::Code::ConnectionRefused);
        QCOMPARE(error->description(), QStringLiteral("Connection refused"));
        QCOMPARE(QString::fromUtf8(error->what()), error->description());
    }

    void idleTimeoutRestartsOnData()
    {
        // Sixteen pauses of 100 ms each: 1.6 s in all, longer than the 1.2 s
        // time-out, which leaves a stall of over a second between two pieces.
        QList<Part> parts{{100, "["}};
        // The first number goes without a comma, so the pieces join to [1,2,...,14]: one opening
        // part, fourteen numbers and one closing part.
        for (int i = 1; i <= 14; ++i)
            parts.append({100, (i == 1 ? "" : ",") + QByteArray::number(i)});
        parts.append({100, "]"});
        m_responder->enqueue(Response::stream(200, parts));
        QElapsedTimer clock;
        clock.start();
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/slow"), QStringLiteral("GET"), {}, 1.2));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, json("[1,2,3,4,5,6,7,8,9,10,11,12,13,14]"));
        // The bound lies above the 1.2 s time-out, which proves that the call outlived it, and 0.2
        // s below the planned 1.6 s to allow for timer inaccuracy.
        QVERIFY(clock.elapsed() >= 1400);
    }

    void idleTimeoutExpires_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("useDefault");
        QTest::newRow("no answer, given time-out") << Response::holdOpen() << false;
        QTest::newRow("no answer, default time-out") << Response::holdOpen() << true;
        QTest::newRow("silent after first data") << Response::stream(200, {{0, "[1,"}}, Response::End::Hold) << false;
    }

    void idleTimeoutExpires()
    {
        QFETCH(Response, response);
        QFETCH(bool, useDefault);
        // The two other limits are far out of reach, so a time-out here can come only from the 0.3
        // s idle limit.
        APIClient::setLimitsForTesting({.requestTimeout = 0.3, .longTimeout = 3700, .resourceTimeout = 3700});
        m_responder->enqueue(response);
        QElapsedTimer clock;
        clock.start();
        // Passing nothing makes send() fall back on requestTimeout. Both ways give 0.3 s, so the
        // checks below hold for all rows.
        const std::optional<double> timeout = useDefault ? std::nullopt : std::optional<double>(0.3);
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET"), {}, timeout));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::Code::Timeout);
        QVERIFY(error->isTimeout());
        QCOMPARE(error->description(), TransportError::timeoutDescription());
        // The call must really have waited. The bound is 50 ms under the limit because timers may
        // fire slightly early.
        QVERIFY(clock.elapsed() >= 250);
        // Reporting the time-out is not enough: the request must be dropped too, which the
        // responder sees as a closed connection.
        QVERIFY(m_responder->waitForClosed(0));
    }

    void wholeExchangeCap()
    {
        // A part arrives every 100 ms, so the idle limits of 30 s and 10 s never run out. The
        // complete body would take 80 times 100 ms, or 8 s, and the 0.5 s cap has to end it first.
        APIClient::setLimitsForTesting({.requestTimeout = 30, .longTimeout = 3700, .resourceTimeout = 0.5});
        QList<Part> parts;
        for (int i = 0; i < 80; ++i)
            parts.append({100, " "});
        m_responder->enqueue(Response::stream(200, parts));
        QElapsedTimer clock;
        clock.start();
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("GET"), {}, 10.0));
        QVERIFY(outcome.finished);
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY(error);
        QCOMPARE(error->code(), TransportError::Code::Timeout);
        // Anything under the body's 8 s shows that the cap ended the call. The wide margin over
        // 0.5 s leaves room for a slow machine.
        QVERIFY(clock.elapsed() < 6000);
    }

    void toolWaitsLongerThanDefault()
    {
        // The answer comes after 0.6 s, three times the ordinary limit but well within
        // longTimeout. The call succeeds only if tool() uses the long one.
        APIClient::setLimitsForTesting({.requestTimeout = 0.2, .longTimeout = 5, .resourceTimeout = 3700});
        Response late = Response::json(200, R"({"result":"done"})");
        late.delayMs = 600;
        m_responder->enqueue(late);
        const auto outcome = AsyncTest::settle(client().tool(QStringLiteral("slow_tool"), {}));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, json(R"({"result":"done"})"));
    }

    void bodyThatCannotBeEncoded()
    {
        // JSON has no form for infinity, so encoding fails. The error must come out through the
        // awaited call, and before a request is sent.
        const JSONValue body(JSONValue::Object{{QStringLiteral("x"), JSONValue(std::numeric_limits<double>::infinity())}});
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/x"), QStringLiteral("POST"), body));
        QVERIFY(outcome.finished);
        QVERIFY(outcome.errorAs<JSONEncodingError>());
        verifyNothingSentBefore();
    }

    void endpointPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("dot-dot segment") << "/blocks/../chats/x" << false;
        // %2E is an escaped dot, and URL handling may treat it like a plain one. Refusing just the
        // literal ".." would let this path reach /chats/x although it starts with /blocks.
        QTest::newRow("escaped dot-dot") << "/blocks/%2E%2E/chats/x" << false;
        QTest::newRow("mixed escaped dot-dot") << "/blocks/%2e./chats/x" << false;
        QTest::newRow("final dot-dot before query") << "/chats/x/..?q=1" << false;
        QTest::newRow("dot segment") << "/chats/." << false;
        QTest::newRow("leading dot segment") << "/./chats" << false;
        QTest::newRow("raw space") << "/chats/a b" << false;
        QTest::newRow("raw non-ASCII") << QString::fromUtf8("/chats/\xC3\xBC") << false;
        QTest::newRow("bad escape") << "/chats/%zz" << false;
        // A leading double slash starts a host name when such text is resolved as a URL reference.
        // The request, along with its bearer token, would go to that host.
        QTest::newRow("other host") << "//127.0.0.2/chats" << false;
        QTest::newRow("absolute URL") << "http://127.0.0.2/chats" << false;
        QTest::newRow("three dots") << "/chats/..." << true;
        QTest::newRow("dots inside a segment") << "/chats/a..b/.c" << true;
        // Dots after the question mark are data, not path segments, so they are accepted and sent
        // unchanged.
        QTest::newRow("dot-dot in query") << "/files?path=../x/./y" << true;
        // %25 is an escaped percent sign. One decoding gives the literal text %2E%2E and not two
        // dots, so the check must not decode twice.
        QTest::newRow("escaped percent before dots") << "/chats/%252E%252E" << true;
        QTest::newRow("doubled slash") << "/chats//x" << true;
    }

    void endpointPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        // Refused rows leave the queue empty, because verifyNothingSentBefore() adds its own
        // response for the barrier request.
        if (accepted)
            m_responder->enqueue(Response::json(200, "{}"));
        const auto outcome = AsyncTest::settle(client().send(path, QStringLiteral("GET")));
        QVERIFY(outcome.finished);
        if (accepted) {
            QVERIFY(!outcome.error);
            QCOMPARE(m_responder->lastRequest().target, path.toUtf8());
        } else {
            QVERIFY(outcome.error);
            // The message quotes the path exactly as the caller passed it, before any decoding.
            QCOMPARE(appErrorMessage(outcome.error), QStringLiteral("Invalid backend endpoint: ") + path);
            verifyNothingSentBefore();
        }
    }

    void toolReplies_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("message");
        QTest::newRow("result") << Response::json(200, R"({"ok":true})") << false << "";
        // For a tool call, a string in the error member means failure even under status 200 and
        // even when it is empty. The empty message is kept, whereas a failure status would replace
        // it with the body text.
        QTest::newRow("empty error under 200") << Response::json(200, R"({"error":""})") << true << "";
        QTest::newRow("error under 200") << Response::json(200, R"({"error":" no such flow "})") << true
                                         << " no such flow ";
        // Null, numbers and objects in the error member are ordinary results, and so is an array
        // that merely contains the word. The caller gets the reply as it stands.
        QTest::newRow("null error") << Response::json(200, R"({"error":null,"x":1})") << false << "";
        QTest::newRow("number error") << Response::json(200, R"({"error":3})") << false << "";
        QTest::newRow("object error") << Response::json(200, R"({"error":{"m":"x"}})") << false << "";
        QTest::newRow("array reply") << Response::json(200, R"(["error"])") << false << "";
        QTest::newRow("empty reply") << Response::empty(200) << false << "";
        QTest::newRow("failure status") << Response::json(500, R"({"error":"tool crashed"})") << true << "tool crashed";
    }

    void toolReplies()
    {
        QFETCH(Response, response);
        QFETCH(bool, fails);
        QFETCH(QString, message);
        m_responder->enqueue(response);
        const JSONValue::Object arguments{{QStringLiteral("group_id"), JSONValue("main")},
                                          {QStringLiteral("limit"), JSONValue(5)}};
        const auto outcome = AsyncTest::settle(client().tool(QStringLiteral("list_blocks"), arguments));
        QVERIFY(outcome.finished);
        const auto request = m_responder->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/tool"));
        // The body is decoded before the comparison, so the check covers the names and values and
        // not the spacing.
        QCOMPARE(*JSONValue::decode(request.body), json(R"({"name":"list_blocks","arguments":{"group_id":"main","limit":5}})"));
        if (fails) {
            const auto error = outcome.errorAs<AppError>();
            QVERIFY(error);
            QCOMPARE(error->message(), message);
        } else {
            QVERIFY(!outcome.error);
            // An empty body decodes to nothing, for which the call returns a null value.
            // value_or() gives the expected side the same result.
            QCOMPARE(*outcome.value, JSONValue::decode(response.body).value_or(JSONValue()));
        }
    }

    void callOutlivesClientAndArguments()
    {
        Response late = Response::json(200, R"({"n":1})");
        late.delayMs = 100;
        m_responder->enqueue(late);
        // When the lambda returns, the client, the path, the method string and the body are
        // destroyed, while the reply is still 100 ms away. Whatever the call needs from then on
        // must be held by the task itself, not by reference to its arguments.
        QCoro::Task<JSONValue> task = [&] {
            const APIClient temporary(m_responder->baseUrl(), kToken);
            QString path = QStringLiteral("/chats/") + QStringLiteral("c1");
            std::optional<JSONValue> body = json(R"({"a":"b"})");
            return temporary.send(path, QString::fromLatin1("POST"), body);
        }();
        const auto outcome = AsyncTest::settle(std::move(task));
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(*outcome.value, json(R"({"n":1})"));
        QCOMPARE(m_responder->lastRequest().target, QByteArray("/chats/c1"));
        QCOMPARE(m_responder->lastRequest().header("Authorization"), QByteArray("Bearer ") + kToken.toUtf8());
    }

    void concurrentCallsGetTheirOwnReplies()
    {
        // The reply names the target it belongs to, and the first one is held back for 150 ms. The
        // later requests can thus be answered earlier, and a client that matched replies by order
        // would mix them up.
        m_responder->setHandler([](const HttpResponder::Request &request) {
            Response response = Response::json(200, R"({"path":")" + request.target + R"("})");
            response.delayMs = request.target.endsWith('1') ? 150 : 0;
            return response;
        });
        // QCoro tasks start when they are created, so the three calls are under way together
        // before the first is awaited.
        auto first = client().send(QStringLiteral("/n/1"), QStringLiteral("GET"));
        auto second = client().send(QStringLiteral("/n/2"), QStringLiteral("GET"));
        auto third = client().send(QStringLiteral("/n/3"), QStringLiteral("GET"));
        const auto a = AsyncTest::settle(std::move(first));
        const auto b = AsyncTest::settle(std::move(second));
        const auto c = AsyncTest::settle(std::move(third));
        QVERIFY(a.finished && b.finished && c.finished);
        QCOMPARE(*a.value, json(R"({"path":"/n/1"})"));
        QCOMPARE(*b.value, json(R"({"path":"/n/2"})"));
        QCOMPARE(*c.value, json(R"({"path":"/n/3"})"));
    }

    // Chat stream

    void chatStartsAtOnce()
    {
        m_responder->enqueue(Response::stream(200, {{0, "{\"type\":\"answer\"}\n"}}));
        ChatStream stream = client().chat(QStringLiteral("Hello \"there\"\n"));
        // Nobody has read yet: the request is already out.
        QVERIFY(m_responder->waitForRequests(1));
        const auto request = m_responder->lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QByteArray("/chat"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + kToken.toUtf8());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.body, QByteArray("{\"text\":\"Hello \\\"there\\\"\\n\"}")); // compact

        QList<JSONValue> events;
        std::exception_ptr error;
        AsyncTest::settle(drain(&stream, &events, &error));
        QVERIFY(!error);
        QCOMPARE(events, QList<JSONValue>{json(R"({"type":"answer"})")});
    }

    void chatFraming_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<JSONValue>>("expected");
        // The body mixes plain lines, an empty line, both kinds of line ending and two events. The
        // last event has no line break, but it still counts because the body ended normally.
        const QByteArray mixed = "plain text\n\n{\"a\":1}\r\nnot json\n{\"b\":2}";
        const QList<JSONValue> ab{json(R"({"a":1})"), json(R"({"b":2})")};
        QTest::newRow("mixed body") << QList<QByteArray>{mixed} << ab;
        QList<QByteArray> bytes;
        // One byte per part puts a chunk border at each possible place, including between CR and
        // LF.
        for (const char c : mixed)
            bytes.append(QByteArray(1, c));
        QTest::newRow("mixed body, byte by byte") << bytes << ab;
        QTest::newRow("carriage returns") << QList<QByteArray>{"{\"a\":1}\r{\"b\":2}\r"} << ab;
        // The LF that opens the second chunk completes the CR before it and must not produce an
        // event of its own.
        QTest::newRow("CRLF split between chunks") << QList<QByteArray>{"{\"a\":1}\r", "\n{\"b\":2}\r\n"} << ab;
        // The first chunk ends between the two bytes of one character, C3 and BC. Decoding each
        // chunk separately would damage it, so text may be decoded only once its line is complete.
        QTest::newRow("lines split mid-line and mid-UTF-8")
            << QList<QByteArray>{"{\"t\":\"gr\xC3", "\xBC\xC3\x9F\"}\n{\"n\"", ":2}\n"}
            << QList<JSONValue>{JSONValue(JSONValue::Object{{QStringLiteral("t"), JSONValue(QString::fromUtf8("gr\xC3\xBC\xC3\x9F"))}}),
                                json(R"({"n":2})")};
        // The null line is an event holding a null value. It differs from the empty optional that
        // next() returns at the end, so a reader must test the optional and not the value.
        QTest::newRow("scalars and arrays are events too") << QList<QByteArray>{"1\n[true]\n\"s\"\nnull\n"}
                                                           << QList<JSONValue>{JSONValue(1), json("[true]"),
                                                                               JSONValue("s"), JSONValue()};
        // The line break inside the object splits it into {"a": and 1}, neither of which is JSON.
        // Both are skipped, and the valid line after them still arrives.
        QTest::newRow("whitespace lines and broken JSON") << QList<QByteArray>{"   \n{\"a\":\n1}\n{\"a\":1}\n"}
                                                          << QList<JSONValue>{json(R"({"a":1})")};
        // No body at all under a successful status is a normal end, neither an event nor an error.
        QTest::newRow("empty body") << QList<QByteArray>{} << QList<JSONValue>{};
        // One number beyond double range must not lose the whole answer.
        QTest::newRow("number beyond double range")
            << QList<QByteArray>{"{\"type\":\"answer\",\"text\":\"ok\",\"metrics\":{\"elapsed_seconds\":1e400}}\n"}
            << QList<JSONValue>{json(R"({"type":"answer","text":"ok","metrics":{"elapsed_seconds":null}})")};
    }

    void chatFraming()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<JSONValue>, expected);
        QList<Part> parts;
        // The pauses help the chunks arrive as separate reads. The byte-by-byte row has 37 of
        // them, so it uses 2 ms instead of 30 to stay short.
        for (const QByteArray &chunk : chunks)
            parts.append({chunks.size() > 10 ? 2 : 30, chunk});
        m_responder->enqueue(Response::stream(200, parts));
        ChatStream stream = client().chat(QStringLiteral("hi"));
        QList<JSONValue> events;
        std::exception_ptr error;
        const auto outcome = AsyncTest::settle(drain(&stream, &events, &error));
        QVERIFY(outcome.finished);
        QVERIFY(!error);
        QCOMPARE(events, expected);
        // Ended for good.
        const auto after = AsyncTest::settle(stream.next());
        QVERIFY(after.finished && !after.error);
        QVERIFY(!after.value->has_value());
    }

    void chatDeliversBeforeTheBodyEnds()
    {
        // The body is held open and never finishes, so an event can be returned only if lines are
        // handed over as they come in.
        m_responder->enqueue(Response::stream(200, {{0, "{\"type\":\"delta\",\"text\":\"He\"}\n"}}, Response::End::Hold));
        ChatStream stream = client().chat(QStringLiteral("hi"));
        const auto first = AsyncTest::settle(stream.next());
        QVERIFY(first.finished && !first.error);
        QCOMPARE(**first.value, json(R"({"type":"delta","text":"He"})"));
        QVERIFY(m_responder->waitForRequests(1));
        QVERIFY(!m_responder->isClosed(0));
    }

    void chatFailureStatus_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("message");
        // The message is the whole trimmed body, not the text of the error member as with send().
        // It has the form that httpError() gives when nothing decoded is passed.
        QTest::newRow("401 with error member") << Response::json(401, " {\"error\":\"Unauthorized\"}\n")
                                               << R"({"error":"Unauthorized"})";
        QTest::newRow("401 with a challenge")
            << withHeader(Response::json(401, R"({"error":"Missing token."})"), "WWW-Authenticate", "Bearer")
            << R"({"error":"Missing token."})";
        QTest::newRow("407") << Response::text(407, "proxy?") << "proxy?";
        QTest::newRow("empty body") << Response::empty(500) << "Backend request failed (HTTP 500).";
        QTest::newRow("plain text") << Response::text(503, "  busy, try later \n") << "busy, try later";
        // The error body comes in two parts, and the message must wait for both: the first alone
        // would give just {"error".
        QTest::newRow("streamed error body") << Response::stream(500, {{20, "{\"error\""}, {20, ":\"x\"}\n"}})
                                             << R"({"error":"x"})";
        QTest::newRow("HTML error page") << Response::text(502, "<!DOCTYPE html><html><title>502 Bad Gateway</title></html>")
                                         << "Backend request failed (HTTP 502): 502 Bad Gateway";
        // A successful status with a page of text instead of events.
        QTest::newRow("HTML page with status 200")
            << Response::text(200, "<!DOCTYPE html>\n<html><body>Welcome</body></html>\n")
            << "The backend sent a reply that is not a chat stream.";
        // No line here is an event, so the stream ends in an error instead of looking like an
        // empty answer. Stray text is tolerated once events are present, as in the mixed body of
        // the framing table.
        QTest::newRow("plain text with status 200") << Response::text(200, "hello\n")
                                                    << "The backend sent a reply that is not a chat stream.";
    }

    void chatFailureStatus()
    {
        QFETCH(Response, response);
        QFETCH(QString, message);
        m_responder->enqueue(response);
        ChatStream stream = client().chat(QStringLiteral("hi"));
        QList<JSONValue> events;
        std::exception_ptr error;
        QVERIFY(AsyncTest::settle(drain(&stream, &events, &error)).finished);
        QVERIFY(events.isEmpty());
        QVERIFY(error);
        QCOMPARE(appErrorMessage(error), message);
        // The error is reported once; then the stream has simply ended.
        const auto after = AsyncTest::settle(stream.next());
        QVERIFY(after.finished && !after.error && !after.value->has_value());
    }

    void chatTransportFailures_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<Response>("response");
        QTest::addColumn<QList<JSONValue>>("events");
        QTest::addColumn<int>("code");
        QTest::newRow("refused") << true << Response() << QList<JSONValue>{} << int(TransportError::Code::ConnectionRefused);
        QTest::newRow("closed without response") << false << Response::closeWithoutResponse() << QList<JSONValue>{}
                                                 << int(TransportError::Code::RemoteHostClosed);
        // The events before the cut are delivered; the unfinished last line is not.
        QTest::newRow("cut before the announced length")
            << false
            << Response::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"a\":1}\n{\"b\":2}\n{\"c\":3}")
            << QList<JSONValue>{json(R"({"a":1})"), json(R"({"b":2})")} << int(TransportError::Code::RemoteHostClosed);
    }

    void chatTransportFailures()
    {
        QFETCH(bool, refused);
        QFETCH(Response, response);
        QFETCH(QList<JSONValue>, events);
        QFETCH(int, code);
        // This is a copy, so the row for a refused connection can swap in another client without
        // touching the member.
        std::optional<APIClient> target = m_client;
        if (refused)
            target.emplace(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())), kToken);
        else
            m_responder->setHandler([response](const HttpResponder::Request &) { return response; });
        ChatStream stream = target->chat(QStringLiteral("hi"));
        QList<JSONValue> received;
        std::exception_ptr error;
        QVERIFY(AsyncTest::settle(drain(&stream, &received, &error)).finished);
        // In the cut row {"c":3} would parse, but 23 of 100 bytes arrived and no line break
        // followed it. Nothing shows that the line was complete, so it is left out, unlike the
        // unterminated last line of a body that ended normally.
        QCOMPARE(received, events);
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError &e) {
            if (code >= 0)
                QCOMPARE(int(e.code()), code);
        } catch (...) {
            QFAIL("not a transport error");
        }
    }

    void chatIdleTimeout()
    {
        // Chat is governed by longTimeout: with requestTimeout at 30 s, the stall after the second
        // event can be ended only by the 1.5 s limit.
        APIClient::setLimitsForTesting({.requestTimeout = 30, .longTimeout = 1.5, .resourceTimeout = 3700});
        m_responder->enqueue(Response::stream(200, {{0, "{\"a\":1}\n"}, {100, "{\"b\":2}\n"}}, Response::End::Hold));
        ChatStream stream = client().chat(QStringLiteral("hi"));
        QList<JSONValue> events;
        std::exception_ptr error;
        QVERIFY(AsyncTest::settle(drain(&stream, &events, &error)).finished);
        // Both events came before the stall and must be delivered ahead of the time-out error.
        QCOMPARE(events, (QList<JSONValue>{json(R"({"a":1})"), json(R"({"b":2})")}));
        try {
            std::rethrow_exception(error);
        } catch (const TransportError &e) {
            QCOMPARE(e.code(), TransportError::Code::Timeout);
        } catch (...) {
            QFAIL("not a time-out");
        }
        QVERIFY(m_responder->waitForClosed(0));
    }

    // The cap on a whole exchange also ends a stream that keeps sending.
    void chatWholeExchangeCap()
    {
        // The events come 100 ms apart and would last 7.9 s, so no idle limit applies. Only the
        // 0.5 s cap can stop the stream, which is why fewer than 80 events may arrive.
        APIClient::setLimitsForTesting({.requestTimeout = 30, .longTimeout = 3700, .resourceTimeout = 0.5});
        QList<Part> parts;
        for (int i = 0; i < 80; ++i)
            parts.append({i == 0 ? 0 : 100, "{\"i\":" + QByteArray::number(i) + "}\n"});
        m_responder->enqueue(Response::stream(200, parts));
        ChatStream stream = client().chat(QStringLiteral("hi"));
        QList<JSONValue> events;
        std::exception_ptr error;
        QVERIFY(AsyncTest::settle(drain(&stream, &events, &error)).finished);
        QVERIFY(events.size() < 80);
        try {
            std::rethrow_exception(error);
        } catch (const TransportError &e) {
            QCOMPARE(e.code(), TransportError::Code::Timeout);
        } catch (...) {
            QFAIL("not a time-out");
        }
        QVERIFY(m_responder->waitForClosed(0));
    }

    void chatInvalidBase()
    {
        // An empty base URL gives no usable address. chat() still returns a stream, and the error
        // appears when that stream is read.
        const APIClient broken(QUrl(), kToken);
        ChatStream stream = broken.chat(QStringLiteral("hi"));
        QList<JSONValue> events;
        std::exception_ptr error;
        QVERIFY(AsyncTest::settle(drain(&stream, &events, &error)).finished);
        QCOMPARE(appErrorMessage(error), QStringLiteral("Invalid backend endpoint: /chat"));
    }

    void chatBuffersEveryEvent()
    {
        QByteArray body;
        for (int i = 0; i < 3000; ++i)
            body += "{\"i\":" + QByteArray::number(i) + "}\n";
        m_responder->enqueue(Response::stream(200, {{0, body.left(20000)}, {0, body.mid(20000)}}));
        ChatStream stream = client().chat(QStringLiteral("hi"));
        // The whole body arrives before anybody reads.
        QVERIFY(m_responder->waitForRequests(1));
        // The connection has closed before the first read, so the 3000 events can come only from
        // what the stream kept.
        QVERIFY(m_responder->waitForClosed(0));
        QList<JSONValue> events;
        std::exception_ptr error;
        QVERIFY(AsyncTest::settle(drain(&stream, &events, &error)).finished);
        QVERIFY(!error);
        QCOMPARE(events.size(), 3000);
        QCOMPARE(events.last(), json(R"({"i":2999})"));
    }

    void chatConsumerLeaves_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("destroy") << "destroy";
        QTest::newRow("destroy while a call waits") << "destroy-waiting";
        QTest::newRow("move another stream over it") << "replace";
    }

    void chatConsumerLeaves()
    {
        QFETCH(QString, how);
        m_responder->enqueue(Response::stream(200, {{0, "{\"n\":1}\n"}, {0, "{\"n\":2}\n"}}, Response::End::Hold));
        // Held by pointer so that a row can destroy the stream in the middle of the test.
        auto stream = std::make_unique<ChatStream>(client().chat(QStringLiteral("hi")));
        const auto first = AsyncTest::settle(stream->next());
        QVERIFY(first.finished && !first.error);
        QCOMPARE(**first.value, json(R"({"n":1})"));
        // Let the second event reach the buffer; leaving drops it.
        QVERIFY(m_responder->waitForRequests(1));

        if (how == QLatin1String("cancel")) {
            // The object stays usable after cancel(): next() reports the end, without an error and
            // without the buffered second event.
            stream->cancel();
            const auto after = AsyncTest::settle(stream->next());
            QVERIFY(after.finished && !after.error);
            QVERIFY(!after.value->has_value());
        } else if (how == QLatin1String("destroy")) {
            stream.reset();
        } else if (how == QLatin1String("destroy-waiting")) {
            (void)AsyncTest::settle(stream->next()); // the buffered second event
            // The buffer is now empty and the body is held open, so this call has to wait.
            // Destroying the stream must finish it with an empty optional; otherwise the coroutine
            // would hang or resume on an object that no longer exists.
            QCoro::Task<std::optional<JSONValue>> pending = stream->next();
            stream.reset();
            const auto after = AsyncTest::settle(std::move(pending));
            QVERIFY(after.finished && !after.error);
            QVERIFY(!after.value->has_value());
        } else {
            *stream = ChatStream();
            // The stream moved in was built without a request, so it ends at once. The assignment
            // also has to abandon the old request, which the last check confirms.
            const auto after = AsyncTest::settle(stream->next());
            QVERIFY(after.finished && !after.error && !after.value->has_value());
        }
        // The request is abandoned: the backend sees the connection close.
        QVERIFY(m_responder->waitForClosed(0));
    }

    // The consumer drops the stream from its own continuation while the reply
    // is still delivering a burst of lines.
    void chatDestroyedByConsumerMidDelivery()
    {
        // Fifty bursts of twenty lines make 1000 events. Several lines in one part make it likely
        // that more are waiting to be handed over when the consumer drops the stream.
        QList<Part> parts;
        for (int i = 0; i < 50; ++i) {
            QByteArray burst;
            for (int j = 0; j < 20; ++j)
                burst += "{\"i\":" + QByteArray::number(i * 20 + j) + "}\n";
            parts.append({i == 0 ? 0 : 5, burst});
        }
        m_responder->enqueue(Response::stream(200, parts, Response::End::Hold));
        // The pointer to the stream sits in shared storage, so the coroutine can destroy the
        // stream and then see from the same pointer that it is gone.
        auto owner = std::make_shared<std::unique_ptr<ChatStream>>(
            std::make_unique<ChatStream>(client().chat(QStringLiteral("hi"))));
        // The holder is a parameter because parameters are copied into the coroutine's frame and
        // live as long as it does. Captures would stay in the lambda object instead.
        auto consume = [](std::shared_ptr<std::unique_ptr<ChatStream>> holder) -> QCoro::Task<int> {
            int taken = 0;
            while (*holder) {
                const std::optional<JSONValue> event = co_await (*holder)->next();
                if (!event)
                    break;
                // Event 25 is the fifth line of the second burst, so fifteen lines of that burst
                // are still to come. The event is a local copy and survives the reset, and the
                // loop condition then finds a null pointer and ends.
                if (++taken == 25)
                    holder->reset();
            }
            co_return taken;
        };
        const auto outcome = AsyncTest::settle(consume(owner));
        QVERIFY(outcome.finished && !outcome.error);
        // Exactly 25 means that no further event was taken after the stream was destroyed.
        QCOMPARE(*outcome.value, 25);
        QVERIFY(m_responder->waitForClosed(0));
    }
};

// A core application without a GUI is enough, since the tests need just an event loop and the
// application's thread.
QTEST_GUILESS_MAIN(TestAPIClient)
#include "tst_apiclient.moc"
