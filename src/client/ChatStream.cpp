#include "client/ChatStream.h"

#include "client/APIClient.h"
#include "client/AppError.h"
#include "client/BackendExchange.h"
#include "client/HttpTransport.h"
#include "client/StreamLineFramer.h"

#include <algorithm>
#include <coroutine>
#include <deque>

// JSONValue::decode, except that a number beyond double range reads as null:
// one such member (in an answer's metrics, say) must not lose the whole event.
std::optional<JSONValue> decodeKeepingOutOfRange(QByteArrayView utf8);

// The producing side of a stream. It never calls into the consumer from the
// exchange's signals: it only fills the buffer and posts a wake-up, so the
// consumer may drop the stream at any moment. It is released with deleteLater,
// since the last owner may let go while one of its own slots runs.
class ChatStreamState : public QObject
{
public:
    static constexpr qsizetype errorBodyLimit = 1024 * 1024;

    ChatStreamState() = default;

    void start(const HttpRequest &request)
    {
        m_url = request.url;
        m_exchange = APIClient::session()->start(request);
        connect(m_exchange.get(), &HttpExchange::readyRead, this, &ChatStreamState::receive);
        connect(m_exchange.get(), &HttpExchange::finished, this, &ChatStreamState::complete);
    }

    void end(std::exception_ptr error)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_error = std::move(error);
        release();
        wakeLater();
    }

    void cancel()
    {
        m_events.clear();
        m_error = nullptr;
        if (!m_ended) {
            m_ended = true;
            release();
        }
        wakeLater();
    }

    bool hasNews() const { return !m_events.empty() || m_ended; }

    std::optional<JSONValue> take()
    {
        if (!m_events.empty()) {
            JSONValue event = std::move(m_events.front());
            m_events.pop_front();
            return event;
        }
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
        return std::nullopt;
    }

    void setWaiter(std::coroutine_handle<> waiter)
    {
        Q_ASSERT_X(!m_waiter, "ChatStream::next", "one call at a time");
        m_waiter = waiter;
    }

private:
    // Abandons the exchange: its connection closes at once.
    void release()
    {
        if (!m_exchange)
            return;
        m_exchange->disconnect(this);
        if (m_exchange->isFinished())
            m_exchange.release()->deleteLater(); // may be inside its own finished()
        else
            m_exchange.reset();
    }

    void wakeLater()
    {
        if (!m_waiter || m_wakePosted)
            return;
        m_wakePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_wakePosted = false;
                if (auto waiter = std::exchange(m_waiter, nullptr))
                    waiter.resume(); // `this` may be released by now: touch nothing after
            },
            Qt::QueuedConnection);
    }

    bool failedStatus() const
    {
        const std::optional<int> status = m_exchange->status();
        return status && (*status < 200 || *status > 299);
    }

    void receive()
    {
        if (!m_exchange || m_ended)
            return;
        const QByteArray bytes = m_exchange->readAll();
        if (failedStatus()) {
            // An error text longer than this is no more useful and only costs memory.
            m_errorBody += bytes.left(std::max<qsizetype>(0, errorBodyLimit - m_errorBody.size()));
            return;
        }
        const std::size_t before = m_events.size();
        m_framer.feed(bytes, [this](QByteArrayView line) { deliverLine(line); });
        if (m_events.size() != before)
            wakeLater();
    }

    // A line that is not JSON is skipped.
    void deliverLine(QByteArrayView line)
    {
        if (std::optional<JSONValue> event = decodeKeepingOutOfRange(line)) {
            ++m_jsonLines;
            m_events.push_back(std::move(*event));
        } else if (!line.trimmed().isEmpty()) {
            ++m_otherLines;
        }
    }

    void complete()
    {
        if (!m_exchange || m_ended)
            return;
        // Lines that came before a failure are delivered; an unfinished last one is not.
        receive();
        if (const std::exception_ptr failure = BackendExchange::failure(*m_exchange, m_url)) {
            end(failure);
            return;
        }
        if (failedStatus()) {
            end(std::make_exception_ptr(AppError(APIClient::httpError(*m_exchange->status(), m_errorBody, std::nullopt))));
            return;
        }
        if (m_framer.hasTail())
            deliverLine(m_framer.takeTail());
        // Text without a single event (an HTML page, a plain message) is no
        // chat stream: ending quietly would look like an empty answer.
        if (m_jsonLines == 0 && m_otherLines > 0) {
            end(std::make_exception_ptr(AppError(QStringLiteral("The backend sent a reply that is not a chat stream."))));
            return;
        }
        end(nullptr);
    }

    QByteArray m_url;
    std::unique_ptr<HttpExchange> m_exchange;
    StreamLineFramer m_framer;
    QByteArray m_errorBody;
    qsizetype m_jsonLines = 0;
    qsizetype m_otherLines = 0;
    std::deque<JSONValue> m_events;
    bool m_ended = false;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
    bool m_wakePosted = false;
};

namespace {

std::shared_ptr<ChatStreamState> makeState()
{
    return std::shared_ptr<ChatStreamState>(new ChatStreamState, [](ChatStreamState *state) { state->deleteLater(); });
}

struct NewsAwaiter
{
    ChatStreamState *state;
    bool await_ready() const noexcept { return state->hasNews(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->setWaiter(waiter); }
    void await_resume() const noexcept {}
};

// Holds its own reference to the state, so the stream object may go away meanwhile.
QCoro::Task<std::optional<JSONValue>> nextEvent(std::shared_ptr<ChatStreamState> state)
{
    if (!state)
        co_return std::nullopt;
    while (!state->hasNews())
        co_await NewsAwaiter{state.get()};
    co_return state->take();
}

} // namespace

ChatStream::ChatStream() = default;

ChatStream::~ChatStream()
{
    cancel();
}

ChatStream::ChatStream(ChatStream &&other) noexcept : m_state(std::move(other.m_state)) {}

ChatStream &ChatStream::operator=(ChatStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

QCoro::Task<std::optional<JSONValue>> ChatStream::next()
{
    return nextEvent(m_state);
}

void ChatStream::cancel()
{
    if (m_state)
        m_state->cancel();
}

ChatStream ChatStream::start(const HttpRequest &request)
{
    ChatStream stream;
    stream.m_state = makeState();
    stream.m_state->start(request);
    return stream;
}

ChatStream ChatStream::failed(std::exception_ptr error)
{
    ChatStream stream;
    stream.m_state = makeState();
    stream.m_state->end(std::move(error));
    return stream;
}
