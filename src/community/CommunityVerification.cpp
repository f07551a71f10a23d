/*
 * Carries a browser verification from its start to the token. communityVerification asks the
 * backend to begin, openAndPoll opens the page and keeps asking for the result, and sendCancel
 * drops the verification afterwards, whether it succeeded or not. The helpers turn JSON replies
 * into small values, so the coroutines handle an id, a page address and an outcome. Cancellation
 * is looked at before each poll and on both sides of each pause; a request already under way is
 * left to finish.
 */
#include "community/CommunityVerification.h"

#include "client/AppError.h"
#include "client/Graphemes.h"
#include "client/JSONValue.h"
#include "community/CommunityErrors.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace {

// Texts and bodies are built outside the coroutines: g++ 12 cannot compile
// QStringLiteral inside one.
AppError startFailed()
{
    // Stands for each way a start reply can be unusable: no id, no address, or an address that is
    // not the website's page.
    return AppError(
        QStringLiteral("Could not start browser verification. Update and restart Vantrel Studio, then try again."));
}

AppError browserFailed()
{
    return AppError(QStringLiteral("Could not open your default browser for verification."));
}

AppError expired()
{
    // Serves two cases: the backend reports "expired", or the polls run out first.
    return AppError(QStringLiteral("Browser verification expired. Please try again."));
}

QString startPath()
{
    return QStringLiteral("/community/verification/start");
}

QString resultPath()
{
    return QStringLiteral("/community/verification/result");
}

QString cancelPath()
{
    return QStringLiteral("/community/verification/cancel");
}

QString post()
{
    return QStringLiteral("POST");
}

JSONValue actionBody(const QString &action)
{
    return JSONValue::Object{{QStringLiteral("action"), action}};
}

JSONValue idBody(const QString &id)
{
    return JSONValue::Object{{QStringLiteral("verification_id"), id}};
}

// A reply that is not an object and a missing key both come back as nullopt, so callers have a
// single "no text" case to handle.
std::optional<QString> member(const JSONValue &reply, const char *name)
{
    if (reply.type() != JSONValue::Type::Object)
        return std::nullopt;
    const std::optional<JSONValue> value = reply[QString::fromLatin1(name)];
    return value ? value->string() : std::nullopt;
}

struct Started
{
    QString id;
    QString url; // as written
};

// The address is checked here, before anything can open it, so openAndPoll may rely on a Started
// holding an accepted page.
std::optional<Started> startedFrom(const JSONValue &reply, const QString &host)
{
    const std::optional<QString> id = member(reply, "verification_id"); // an empty id passes
    const std::optional<QString> url = member(reply, "url");
    if (!id || !url || !isAcceptableVerificationURL(*url, host))
        return std::nullopt;
    return Started{*id, *url};
}

// The token of a decided reply; none while the verification is pending.
enum class Outcome { Pending, Complete, Expired };
// `token` is written only for Complete. A "complete" reply whose token is absent, empty or longer
// than 2048 characters counts as Pending, so polling goes on until a usable reply, expiry or the
// poll limit. An unknown or missing status is Pending too.
Outcome outcomeOf(const JSONValue &reply, QString &token)
{
    const std::optional<QString> status = member(reply, "status");
    if (status == u"complete") {
        const std::optional<QString> value = member(reply, "token");
        if (value) {
            const int length = Graphemes::count(*value);
            if (length >= 1 && length <= CommunityVerificationOptions::maximumTokenLength) {
                token = *value;
                return Outcome::Complete;
            }
        }
        return Outcome::Pending;
    }
    return status == u"expired" ? Outcome::Expired : Outcome::Pending;
}

bool defaultOpen(const QString &url)
{
    // Parsed with the same call and mode that isAcceptableVerificationURL uses, so text accepted
    // there is valid here as well.
    return QDesktopServices::openUrl(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
}

// Without a handle the caller has no way to cancel, and this does nothing.
void throwIfCancelled(const std::shared_ptr<TaskHandle> &cancellation)
{
    if (cancellation && cancellation->isCancelled())
        std::rethrow_exception(CommunityErrors::cancellation());
}

// Waits `interval`, or less when the caller cancels meanwhile.
QCoro::Task<> pause(std::chrono::milliseconds interval, std::shared_ptr<TaskHandle> cancellation)
{
    // Cancelled while the last request ran: its signal is gone, so look first.
    throwIfCancelled(cancellation);
    // A one-shot signal that the timer or the caller's cancellation finishes, whichever comes
    // first. The timer lives in the coroutine frame, so it survives the wait.
    const auto wake = std::make_shared<TaskHandle>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, wake.get(), [wake] { wake->finish(); });
    if (cancellation)
        QObject::connect(cancellation.get(), &TaskHandle::cancelled, wake.get(), [wake] { wake->finish(); });
    timer.start(interval);
    co_await wake->waitUntilFinished();
    // Waking does not tell which of the two fired, so look again.
    throwIfCancelled(cancellation);
}

// Its own task, never awaited: it outlives the verification that started it,
// and its outcome reaches no one.
QCoro::Task<> sendCancel(APIClient client, QString id)
{
    // Client and id are by-value parameters and live in this coroutine's frame, so they stay valid
    // after the caller has returned. A failure is swallowed because nobody awaits the task.
    try {
        co_await client.send(cancelPath(), post(), idBody(id));
    } catch (...) {
    }
}

QCoro::Task<QString> openAndPoll(APIClient client, Started started, CommunityVerificationOptions options)
{
    const auto open = options.openBrowser ? options.openBrowser : std::function<bool(const QString &)>(&defaultOpen);
    const bool opened = open(started.url);
    // Without pageReady nobody could show the address to the user, so polling would wait for a
    // page that was never opened.
    if (!opened && !options.pageReady)
        throw browserFailed();
    if (options.pageReady)
        options.pageReady(started.url, opened);

    // The count goes up after the pause, so the defaults give 360 requests and 360 pauses of 500
    // ms: at least 180 seconds, plus the time the requests take. A limit of 0 or 1 still sends one
    // request.
    for (int polls = 0;;) {
        throwIfCancelled(options.cancellation);
        const JSONValue reply = co_await client.send(resultPath(), post(), idBody(started.id));
        QString token;
        switch (outcomeOf(reply, token)) {
        case Outcome::Complete:
            co_return token;
        case Outcome::Expired:
            throw expired();
        case Outcome::Pending:
            // Leaves the switch, not the loop.
            break;
        }
        co_await pause(options.pollInterval, options.cancellation);
        if (++polls >= options.maximumPolls)
            throw expired();
    }
}

} // namespace

CommunityVerificationOptions CommunityVerificationOptions::forWebsite(const CommunityBackendConfiguration &configuration)
{
    CommunityVerificationOptions options;
    // QUrl lower-cases the host, and the page check is case-sensitive, so a page address with
    // capitals in its host is refused. An invalid website address gives an empty host, with which
    // each page is refused.
    options.websiteHost = QUrl(configuration.websiteURL, QUrl::StrictMode).host();
    return options;
}

QCoro::Task<QString> communityVerification(APIClient client, QString action, CommunityVerificationOptions options)
{
    const JSONValue reply = co_await client.send(startPath(), post(), actionBody(action));
    const std::optional<Started> started = startedFrom(reply, options.websiteHost);
    if (!started)
        throw startFailed(); // nothing exists to cancel

    std::optional<QString> token;
    std::exception_ptr failure;
    // The failure is kept instead of passing straight through, so that the single sendCancel below
    // serves success and failure alike.
    try {
        token = co_await openAndPoll(client, *started, options);
    } catch (...) {
        failure = std::current_exception();
    }
    // A QCoro task starts running at once and carries on when the returned object is dropped, so
    // this delays neither the token nor the error.
    sendCancel(client, started->id);
    if (failure)
        std::rethrow_exception(failure);
    // Set whenever no failure was caught, since openAndPoll either returns a token or throws.
    co_return *token;
}
