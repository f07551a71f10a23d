#include "client/APIClient.h"

#include "client/AppError.h"
#include "client/BackendExchange.h"
#include "client/BackendReplyError.h"
#include "client/BoundedText.h"
#include "client/HttpTransport.h"
#include "client/TransportError.h"

#include <QFuture>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cmath>

namespace {

APIClient::Limits g_limits;

QString invalidEndpoint(const QString &path)
{
    return QStringLiteral("Invalid backend endpoint: ") + path;
}

// Writes every character outside `allowed` as the percent-escaped bytes of its
// UTF-8 form. A text with a lone surrogate has no UTF-8 form and stays as it is.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QString percentEncode(const QString &text, bool (*allowed)(char16_t))
{
    if (hasLoneSurrogate(text))
        return text;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80 && allowed(byte)) {
            out.append(QChar(byte));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}

bool isUnreserved(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

bool isPathIDChar(char16_t c)
{
    return isUnreserved(c) || QStringView(u"!$&'()*+,/:=@").contains(QChar(c));
}

bool isSegmentChar(char16_t c)
{
    return c != '/' && isPathIDChar(c);
}

bool isASCIIAlphanumeric(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool hasDotSegment(QStringView path)
{
    for (const QStringView segment : path.split(u'/')) {
        if (segment == u"." || segment == u"..")
            return true;
    }
    return false;
}

JSONValue decodeResponse(int status, const QByteArray &data, JSONValue decoded)
{
    if (status >= 200 && status <= 299)
        return decoded;
    throw BackendReplyError(status, APIClient::httpError(status, data, decoded));
}

// Reads a reply body; a large one on a worker thread, so that the window
// keeps answering while a list of a hundred thousand records is read. The
// value is immutable and its payload implicitly shared with atomic counts, so
// it may be handed over to the main thread as it is.
QCoro::Task<JSONValue> decodeBody(QByteArray data)
{
    if (data.size() < APIClient::backgroundDecodeBytes)
        co_return JSONValue::decode(data).value_or(JSONValue());
    auto promise = std::make_shared<QPromise<JSONValue>>();
    QFuture<JSONValue> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, data] {
        promise->addResult(JSONValue::decode(data).value_or(JSONValue()));
        promise->finish();
    });
    JSONValue decoded = co_await future;
    co_return decoded;
}

// The absolute URL text for `path` on `base`, exactly as it is sent; none
// where endpointURL() makes no URL.
std::optional<QByteArray> endpointText(const QUrl &base, const QString &path);

QCoro::Task<JSONValue> sendRequest(QUrl base, QString token, QString path, QString method,
                                   std::optional<JSONValue> body, double timeoutSeconds)
{
    const std::optional<QByteArray> url = endpointText(base, path);
    if (!url)
        throw AppError(invalidEndpoint(path));
    std::optional<QByteArray> payload;
    if (body)
        payload = body->compact(); // throws before anything is sent
    const APIClient::Limits limits = APIClient::limits();
    const HttpRequest request = BackendExchange::request(*url, token, method.toLatin1(), std::move(payload),
                                                         timeoutSeconds, limits.resourceTimeout, limits.maxReplyBytes);
    const std::unique_ptr<HttpExchange> exchange = APIClient::session()->start(request);
    if (!exchange->isFinished())
        co_await qCoro(exchange.get(), &HttpExchange::finished);

    if (const std::exception_ptr failure = BackendExchange::failure(*exchange, *url))
        std::rethrow_exception(failure);
    const int status = *exchange->status();
    const QByteArray data = exchange->readAll();
    QCoro::Task<JSONValue> decode = decodeBody(data);
    JSONValue decoded = co_await std::move(decode);
    co_return decodeResponse(status, data, std::move(decoded));
}

QCoro::Task<JSONValue> checkToolReply(QCoro::Task<JSONValue> call)
{
    JSONValue reply = co_await call;
    if (const auto object = reply.object()) {
        if (const auto error = object->value(QStringLiteral("error")).string())
            throw BackendReplyError(std::nullopt, *error);
    }
    co_return reply;
}

QCoro::Task<> dropReply(QCoro::Task<JSONValue> call)
{
    co_await call;
}

QCoro::Task<JSONValue> failWith(AppError error)
{
    throw error;
    co_return JSONValue();
}

JSONValue jsonObject(std::initializer_list<std::pair<const char *, JSONValue>> members)
{
    JSONValue::Object object;
    for (const auto &[key, value] : members)
        object.insert(QString::fromLatin1(key), value);
    return JSONValue(std::move(object));
}

} // namespace

APIClient::APIClient(const QUrl &base, const QString &token) : m_base(base), m_token(token) {}

HttpTransport *APIClient::session()
{
    return HttpTransport::shared();
}

APIClient::Limits APIClient::limits()
{
    return g_limits;
}

void APIClient::setLimitsForTesting(const Limits &limits)
{
    g_limits = limits;
}

QCoro::Task<JSONValue> APIClient::send(const QString &path, const QString &method, std::optional<JSONValue> body,
                                       std::optional<double> timeoutSeconds) const
{
    const double timeout = timeoutSeconds && *timeoutSeconds > 0 ? *timeoutSeconds : g_limits.requestTimeout;
    // Everything is copied into the coroutine: the caller's client and strings may be gone when it resumes.
    return sendRequest(m_base, m_token, path, method, std::move(body), timeout);
}

QCoro::Task<JSONValue> APIClient::tool(const QString &name, const JSONValue::Object &arguments) const
{
    const JSONValue body = jsonObject({{"name", name}, {"arguments", arguments}});
    return checkToolReply(send(QStringLiteral("/tool"), QStringLiteral("POST"), body, g_limits.longTimeout));
}

ChatStream APIClient::chat(const QString &text) const
{
    const QString path = QStringLiteral("/chat");
    const std::optional<QByteArray> url = endpointText(m_base, path);
    if (!url)
        return ChatStream::failed(std::make_exception_ptr(AppError(invalidEndpoint(path))));
    const QByteArray body = jsonObject({{"text", text}}).compact();
    // A stream: its events are taken as they arrive, and it bounds what it keeps itself.
    return ChatStream::start(BackendExchange::request(*url, m_token, "POST", body, g_limits.longTimeout,
                                                      g_limits.resourceTimeout, std::nullopt));
}

QCoro::Task<JSONValue> APIClient::tokenUsage(const std::optional<QString> &chatID) const
{
    QString path = QStringLiteral("/token-usage");
    if (chatID)
        path += QStringLiteral("?chat_id=") + encodeQueryValue(*chatID);
    return send(path, QStringLiteral("GET"));
}

QCoro::Task<JSONValue> APIClient::chatSession(const QString &chatID) const
{
    return send(QStringLiteral("/chats/") + encodePathID(chatID), QStringLiteral("GET"));
}

QCoro::Task<JSONValue> APIClient::selectChat(const QString &chatID) const
{
    return send(QStringLiteral("/chats/select"), QStringLiteral("POST"), jsonObject({{"id", chatID}}));
}

QCoro::Task<JSONValue> APIClient::deleteChat(const QString &chatID) const
{
    return send(QStringLiteral("/chats/") + encodePathID(chatID), QStringLiteral("DELETE"));
}

QCoro::Task<JSONValue> APIClient::deleteBlock(const QString &blockID, const QString &group) const
{
    return send(QStringLiteral("/blocks/") + encodePathID(blockID), QStringLiteral("DELETE"),
                jsonObject({{"group_id", group}}));
}

QCoro::Task<> APIClient::saveChatUIState(const QString &chatID, const JSONValue &messages) const
{
    return dropReply(send(QStringLiteral("/chats/ui-state"), QStringLiteral("POST"),
                          jsonObject({{"id", chatID}, {"messages", messages}})));
}

QCoro::Task<JSONValue> APIClient::rewindChat(qint64 messageIndex) const
{
    return send(QStringLiteral("/chats/rewind"), QStringLiteral("POST"), jsonObject({{"message_index", messageIndex}}));
}

QCoro::Task<JSONValue> APIClient::playsPrograms(const QString &group, std::optional<qint64> limit,
                                                std::optional<qint64> offset) const
{
    QString path = QStringLiteral("/plays/programs?group_id=") + encodeQueryValue(group);
    if (limit)
        path += QStringLiteral("&limit=") + QString::number(std::max<qint64>(*limit, 1));
    if (offset)
        path += QStringLiteral("&offset=") + QString::number(std::max<qint64>(*offset, 0));
    return send(path, QStringLiteral("GET"));
}

QCoro::Task<JSONValue> APIClient::createPlayProgram(const QString &name, const QString &source,
                                                    const QString &group) const
{
    return send(QStringLiteral("/plays/programs"), QStringLiteral("POST"),
                jsonObject({{"name", name}, {"source", source}, {"group_id", group}}));
}

QCoro::Task<JSONValue> APIClient::deletePlayProgram(const QString &id, const QString &group) const
{
    return send(QStringLiteral("/plays/programs/") + encodePathID(id), QStringLiteral("DELETE"),
                jsonObject({{"group_id", group}}));
}

QCoro::Task<JSONValue> APIClient::configureToolStates(const QMap<QString, bool> &states) const
{
    JSONValue::Object tools;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        tools.insert(it.key(), JSONValue(it.value()));
    return send(QStringLiteral("/tools/settings"), QStringLiteral("POST"), jsonObject({{"tools", tools}}));
}

QCoro::Task<JSONValue> APIClient::configureMCP(const QString &serversJSON) const
{
    const std::optional<JSONValue> servers = JSONValue::decode(serversJSON.toUtf8());
    if (!servers)
        return failWith(AppError(QStringLiteral("Invalid MCP configuration payload")));
    return send(QStringLiteral("/mcp/config"), QStringLiteral("POST"), jsonObject({{"servers", *servers}}), 120.0);
}

QCoro::Task<> APIClient::setGroup(const QString &group, bool existingOnly) const
{
    return dropReply(send(QStringLiteral("/group"), QStringLiteral("POST"),
                          jsonObject({{"group", group}, {"existing_only", existingOnly}}), 15.0));
}

QString APIClient::encodePathID(const QString &id)
{
    return percentEncode(id, isPathIDChar);
}

QString APIClient::encodeQueryValue(const QString &value)
{
    return percentEncode(value, isUnreserved);
}

QString APIClient::encodePathSegment(const QString &id)
{
    return percentEncode(id, isSegmentChar);
}

QString APIClient::encodeAlphanumeric(const QString &value)
{
    if (hasLoneSurrogate(value))
        return {};
    // Letters, marks and numbers outside ASCII stay too, but a request line
    // holds ASCII only: they go out as the escapes of their UTF-8 bytes, which
    // is what a URL makes of them when it is sent.
    return percentEncode(value, isASCIIAlphanumeric);
}

namespace {

std::optional<QByteArray> endpointText(const QUrl &base, const QString &path)
{
    // Only a path (and query) on the backend's own host: a reference that names
    // a scheme or an authority of its own is refused.
    static const QRegularExpression schemePrefix(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (path.startsWith(QLatin1String("//")) || schemePrefix.match(path).hasMatch())
        return std::nullopt;
    // The caller encodes: a space, a control or a non-ASCII character makes no URL.
    for (const QChar c : path) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return std::nullopt;
    }
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty())
        return std::nullopt;

    QByteArray text = base.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!path.startsWith(QLatin1Char('/')))
        text += '/';
    text += path.toUtf8();
    const QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() || url.port() != base.port())
        return std::nullopt;

    // A server would resolve dot segments (and "%2E"), so an id could reach another endpoint.
    qsizetype end = path.indexOf(QLatin1Char('?'));
    const qsizetype hash = path.indexOf(QLatin1Char('#'));
    if (end < 0 || (hash >= 0 && hash < end))
        end = hash;
    QString rawPath = end < 0 ? path : path.left(end);
    rawPath.replace(QLatin1String("%2E"), QLatin1String("."), Qt::CaseInsensitive);
    if (hasDotSegment(rawPath) || hasDotSegment(url.path(QUrl::FullyEncoded)))
        return std::nullopt;
    // A fragment is never sent.
    const qsizetype fragment = text.indexOf('#');
    return fragment < 0 ? text : text.left(fragment);
}

} // namespace

std::optional<QUrl> APIClient::endpointURL(const QUrl &base, const QString &path)
{
    const std::optional<QByteArray> text = endpointText(base, path);
    if (!text)
        return std::nullopt;
    return QUrl::fromEncoded(*text, QUrl::StrictMode);
}

namespace {

// The first part of an error text: a reply of megabytes is no message to
// show whole (the chat would have to lay it all out).
QString errorBeginning(QString text)
{
    if (text.size() <= APIClient::errorTextLimit)
        return text;
    qsizetype cut = APIClient::errorTextLimit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text + QChar(0x2026);
}

} // namespace

// For an HTML page (a proxy's or a server's error page), its markup means
// nothing to a reader: the status and the page's first line of text stand in
// for the trimmed body.
QString APIClient::httpError(int status, const QByteArray &data, const std::optional<JSONValue> &decoded)
{
    if (decoded && decoded->type() == JSONValue::Type::Object) {
        const auto error = (*decoded)[QStringLiteral("error")];
        const auto text = error ? error->string() : std::nullopt;
        if (text && !text->isEmpty())
            return errorBeginning(*text);
    }
    // Only the beginning is decoded: the rest would be cut anyway (a UTF-8
    // character is at most 4 bytes; trimming may eat some of the margin).
    const QByteArrayView head = QByteArrayView(data).first(std::min<qsizetype>(data.size(), 4 * errorTextLimit + 4096));
    QString text = QString::fromUtf8(head).trimmed();
    if (BoundedText::looksLikeHTML(text)) {
        const QString line = BoundedText::htmlFirstLine(text);
        if (!line.isEmpty())
            return QStringLiteral("Backend request failed (HTTP %1): %2").arg(status).arg(errorBeginning(line));
    } else if (!text.isEmpty()) {
        return errorBeginning(std::move(text));
    }
    return QStringLiteral("Backend request failed (HTTP %1).").arg(status);
}
