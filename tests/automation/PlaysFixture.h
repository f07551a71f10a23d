#pragma once

#include "automation/PlaysModel.h"
#include "client/AppSettings.h"
#include "client/HttpTransport.h"
#include "client/JSONValue.h"

#include "client/SettingsTestStore.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include <QElapsedTimer>
#include <QList>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// What the Plays tests share: one installation's settings and model, and a
// scripted peer for runs whose replies the test releases.
namespace PlaysFixture {

struct Installation
{
    SettingsTestStore store;
    AppSettings settings{store.settings()};
    PlaysModel model{&settings};

    explicit Installation(const std::optional<APIClient> &client = std::nullopt) { model.setClient(client); }
};

inline HttpResponder::Response json(const JSONValue &value, int status = 200, int delayMs = 0)
{
    HttpResponder::Response response = HttpResponder::Response::json(status, value.compact());
    response.delayMs = delayMs;
    return response;
}

inline JSONValue steps(int count)
{
    JSONValue::Array list;
    for (int i = 1; i <= count; ++i)
        list.append(JSONValue::Object{{QStringLiteral("tool"), QStringLiteral("agent.run")},
                                      {QStringLiteral("status"), QStringLiteral("completed")},
                                      {QStringLiteral("elapsed_seconds"), 0.25 * i}});
    return list;
}

inline JSONValue traceReply(int count)
{
    return JSONValue::Object{{QStringLiteral("trace"), steps(count)}};
}

// A backend for Play runs: the run and stop requests wait until the test
// releases them; each poll is answered at once with the next scripted answer
// (then a 404, as for a run not known yet), sent `pollDelayMs` after it came;
// the saved list is always empty.
class RunPeer : public QObject
{
public:
    HttpResponder responder;
    QList<HttpResponder::Response> pollAnswers;
    int pollDelayMs = 0;
    bool holdPolls = false;
    QElapsedTimer clock;
    QList<qint64> pollArrivals;  // ms since start
    QList<int> pollIndexes;
    QList<int> runIndexes;
    QList<int> stopIndexes;
    HttpResponder::Response runAnswer = json(JSONValue::Object{{QStringLiteral("ok"), true}});
    HttpResponder::Response stopAnswer = json(JSONValue::Object{{QStringLiteral("stopping"), true}});

    RunPeer()
    {
        clock.start();
        responder.setHolding(true);
        responder.setHandler([this](const HttpResponder::Request &request) {
            const QByteArray path = request.path();
            if (path.startsWith("/plays/runs/")) {
                HttpResponder::Response answer =
                    pollAnswers.isEmpty() ? json(JSONValue::Object{{QStringLiteral("error"), QStringLiteral("Unknown run")}}, 404)
                                          : pollAnswers.takeFirst();
                return answer;
            }
            if (path == "/plays/stop")
                return stopAnswer;
            if (path == "/plays/run")
                return runAnswer;
            return json(JSONValue::Object{{QStringLiteral("programs"), JSONValue::Array()}});
        });
        connect(&responder, &HttpResponder::requestReceived, this, [this](int index) {
            const QByteArray path = responder.requests().value(index).path();
            if (path.startsWith("/plays/runs/")) {
                pollArrivals.append(clock.elapsed());
                pollIndexes.append(index);
            } else if (path == "/plays/stop") {
                stopIndexes.append(index);
            } else if (path == "/plays/run") {
                runIndexes.append(index);
            }
        });
        // Polls go back at once (after their delay); the answer is held only
        // once the signal above has been handled.
        connect(
            &responder, &HttpResponder::requestReceived, this,
            [this](int index) {
                const QByteArray path = responder.requests().value(index).path();
                if (!holdPolls && path.startsWith("/plays/runs/"))
                    QTimer::singleShot(pollDelayMs, this, [this, index] { responder.release(index); });
                else if (path == "/plays/programs")
                    responder.release(index); // the saved list: always empty

            },
            Qt::QueuedConnection);
    }

    bool listen() { return responder.listen(); }
    APIClient client() const { return APIClient(responder.baseUrl(), QStringLiteral("token")); }
    JSONValue body(int index) const
    {
        return JSONValue::decode(responder.requests().value(index).body).value_or(JSONValue());
    }
    bool releaseRun() { return !runIndexes.isEmpty() && responder.release(runIndexes.last()); }
    bool releaseStop() { return !stopIndexes.isEmpty() && responder.release(stopIndexes.last()); }
};

// Waits until a backend exchange has ended and its reply was handled.
inline bool waitForTransferEnd(int timeoutMs = 5000)
{
    QSignalSpy ended(APIClient::session(), &HttpTransport::transferEnded);
    return ended.wait(timeoutMs);
}

} // namespace PlaysFixture
