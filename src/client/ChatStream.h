#pragma once

#include "client/JSONValue.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class ChatStreamState;
struct HttpRequest;

// The events of one chat turn, taken one at a time by a single consumer.
// Events wait in an unbounded buffer until taken. The request was started when
// the stream was made. Destroying the stream (or cancel()) abandons the
// request at once; the stream then ends normally. Main thread only.
class ChatStream
{
public:
    ChatStream(); // a stream that has already ended
    ~ChatStream();
    ChatStream(ChatStream &&other) noexcept;
    ChatStream &operator=(ChatStream &&other) noexcept; // cancels the stream it replaces
    ChatStream(const ChatStream &) = delete;
    ChatStream &operator=(const ChatStream &) = delete;

    // The next event, or none once the stream has ended normally. When it ended
    // with an error (AppError, TransportError), that error is thrown once, after
    // every event received before it has been taken. One call at a time; a
    // pending call is answered (with none) if the stream is destroyed meanwhile.
    QCoro::Task<std::optional<JSONValue>> next();

    // The consumer leaves: the request is aborted, buffered events are dropped,
    // and the stream ends normally.
    void cancel();

private:
    friend class APIClient;
    static ChatStream start(const HttpRequest &request);
    static ChatStream failed(std::exception_ptr error);

    std::shared_ptr<ChatStreamState> m_state;
};
