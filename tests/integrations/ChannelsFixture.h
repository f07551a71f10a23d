#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include "support/AsyncTest.h"
#include "support/StandInBackend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// What the channel tests share: the stand-in backend with its test hooks, a
// client for it, and readers of the requests it served.
namespace ChannelsFixture {

inline APIClient clientOf(const StandInBackend &backend)
{
    return APIClient(backend.base(), backend.token());
}

// Both channels disconnected with nothing stored, sending off, no faults, an empty request log.
inline bool resetChannels(StandInBackend &backend)
{
    if (!backend.clearFaults())
        return false;
    for (const char *name : {"whatsapp", "telegram"}) {
        backend.call(QStringLiteral("POST"), QStringLiteral("/channels/%1/disconnect").arg(QLatin1String(name)),
                     QJsonObject{{"forget", true}});
    }
    backend.call(QStringLiteral("POST"), QStringLiteral("/channels/permissions"), QJsonObject{{"send_enabled", false}});
    return backend.clearRequests();
}

// The served requests whose "METHOD path" is `line`, with their bodies.
inline QList<QJsonObject> bodies(StandInBackend &backend, const QString &line)
{
    QList<QJsonObject> found;
    const QJsonArray requests = backend.requests();
    const QStringList lines = StandInBackend::requestLines(requests);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i) == line)
            found.append(requests.at(i).toObject().value(QStringLiteral("body")).toObject());
    }
    return found;
}

inline qsizetype count(StandInBackend &backend, const QString &line)
{
    return bodies(backend, line).size();
}

// A fault that waits `seconds` and then answers `reply` in place of the endpoint.
inline QJsonObject delayedReply(const QString &method, const QString &path, double seconds, const QJsonValue &reply)
{
    QJsonObject fault = StandInBackend::replyFault(method, path, reply);
    fault.insert(QStringLiteral("delay"), seconds);
    return fault;
}

inline QString status(const std::optional<JSONValue> &entry)
{
    const auto member = entry ? (*entry)[QStringLiteral("status")] : std::nullopt;
    return member && member->string() ? *member->string() : QString();
}

} // namespace ChannelsFixture
