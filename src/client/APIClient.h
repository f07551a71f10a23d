#pragma once

#include "client/ChatStream.h"
#include "client/JSONValue.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class HttpTransport;

// The way into the local backend: its base address, the bearer token of the
// current backend run and the one shared HTTP transport. Cheap to copy; copies
// share the transport. Every call is made on the main thread.
//
// Failures: AppError for what the client detects (bad endpoint, failure
// status, tool error), JSONEncodingError for a body that cannot be written,
// TransportError for the connection itself (refused, closed, time-out).
class APIClient
{
public:
    APIClient(const QUrl &base, const QString &token);

    const QUrl &base() const { return m_base; }
    const QString &token() const { return m_token; }

    // The process-wide transport: created on first use (main thread, owned by
    // the application object); a fresh connection per request, nothing re-sent,
    // no proxy, no cache, no cookies.
    static HttpTransport *session();

    // How long calls wait, in seconds. `requestTimeout` is the default wait for
    // the next data of an exchange, `longTimeout` the wait of tool calls and the
    // chat stream, `resourceTimeout` the cap on a whole exchange. `maxReplyBytes`
    // caps the body of every reply that is not a stream: the largest lists the
    // backend sends (100,000 records, or records with strings of 10 MB) stay
    // well under it. Tests shorten them.
    struct Limits
    {
        double requestTimeout = 30;
        double longTimeout = 3700;
        double resourceTimeout = 3700;
        qint64 maxReplyBytes = 512 * 1024 * 1024;
    };
    static Limits limits();
    static void setLimitsForTesting(const Limits &limits);

    // One request and its JSON reply. `path` is an absolute, already encoded
    // path that may carry a query. A reply body that is not JSON reads as null.
    // `timeoutSeconds` (none or not positive: limits().requestTimeout) is the
    // longest wait for the next data. Sent once: a connection that closes
    // before the whole answer came fails with TransportError; a body longer
    // than limits().maxReplyBytes fails at once with "The backend sent a reply
    // larger than N MB.".
    QCoro::Task<JSONValue> send(const QString &path, const QString &method, std::optional<JSONValue> body = {},
                                std::optional<double> timeoutSeconds = {}) const;

    // The backend's generic tool call; a string "error" member (even empty) fails.
    QCoro::Task<JSONValue> tool(const QString &name, const JSONValue::Object &arguments) const;

    // One chat turn: the request starts at once; events arrive line by line.
    ChatStream chat(const QString &text) const;

    // Typed endpoint calls.
    QCoro::Task<JSONValue> tokenUsage(const std::optional<QString> &chatID) const;
    QCoro::Task<JSONValue> chatSession(const QString &chatID) const;
    QCoro::Task<JSONValue> selectChat(const QString &chatID) const;
    QCoro::Task<JSONValue> deleteChat(const QString &chatID) const;
    QCoro::Task<JSONValue> deleteBlock(const QString &blockID, const QString &group) const;
    QCoro::Task<> saveChatUIState(const QString &chatID, const JSONValue &messages) const;
    QCoro::Task<JSONValue> rewindChat(qint64 messageIndex) const;
    QCoro::Task<JSONValue> playsPrograms(const QString &group, std::optional<qint64> limit = {},
                                         std::optional<qint64> offset = {}) const;
    QCoro::Task<JSONValue> createPlayProgram(const QString &name, const QString &source, const QString &group) const;
    QCoro::Task<JSONValue> deletePlayProgram(const QString &id, const QString &group) const;
    QCoro::Task<JSONValue> configureToolStates(const QMap<QString, bool> &states) const;
    QCoro::Task<JSONValue> configureMCP(const QString &serversJSON) const;
    QCoro::Task<> setGroup(const QString &group, bool existingOnly) const;

    // Percent-encodings for ids in paths (keeps "/") and values in queries.
    static QString encodePathID(const QString &id);
    static QString encodeQueryValue(const QString &value);
    // An id that must stay one path segment: "/" is encoded too.
    static QString encodePathSegment(const QString &id);
    // A query value of which only letters, marks and numbers stay as they are;
    // "-", ".", "_", "~" and every other character are escaped. Empty when the
    // text has no UTF-8 form (a lone surrogate).
    static QString encodeAlphanumeric(const QString &value);

    // The absolute URL for `path` on `base`; none when the path does not make
    // a URL on that host or has a "." or ".." segment (a server would resolve
    // those, so an id could reach another endpoint).
    static std::optional<QUrl> endpointURL(const QUrl &base, const QString &path);

    // The message of a failed reply: a non-empty string "error" member of the
    // decoded reply, else the trimmed body text, else a text with the status.
    // A text longer than errorTextLimit UTF-16 units keeps its beginning and "…".
    static QString httpError(int status, const QByteArray &data, const std::optional<JSONValue> &decoded);
    static constexpr qsizetype errorTextLimit = 2000;

    // Reply bodies of this many bytes and more are read off the main thread.
    // The caller still resumes on the main thread; a small reply may reach
    // its caller before a large one that came earlier, so callers tell a
    // stale reply by their own generation or key, never by arrival order.
    static constexpr qsizetype backgroundDecodeBytes = 256 * 1024;

private:
    QUrl m_base;
    QString m_token;
};
