#pragma once

#include "client/APIClient.h"

#include "support/StandInBackend.h"
#include "support/StandInSeed.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

// The stand-in backend started with a seed of its own, for the Blocks screens'
// tests; its chat answers without pauses.
struct BlocksStandIn
{
    std::unique_ptr<StandInBackend> backend;
    QTemporaryDir seedDir;

    bool start(const QJsonObject &seed = {}, const QMap<QString, QString> &environment = {})
    {
        StandInBackend::Options options;
        options.environment = environment;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("0"));
        if (!seed.isEmpty()) {
            const QString path = writeStandInSeed(seedDir, seed);
            if (path.isEmpty())
                return false;
            options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), path);
        }
        backend = std::make_unique<StandInBackend>();
        return backend->start(options);
    }

    APIClient client() const { return APIClient(backend->base(), backend->token()); }

    // The requests served since the last clear whose line ("METHOD path", a tool
    // call with its tool's name) equals `line`.
    int count(const QString &line) { return int(backend->requestLines().count(line)); }

    // The arguments of the tool calls of `tool` served so far.
    QList<QJsonObject> toolArguments(const QString &tool)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &request : backend->requests()) {
            const QJsonObject body = request.toObject().value(QStringLiteral("body")).toObject();
            if (request.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/tool")
                && body.value(QStringLiteral("name")).toString() == tool)
                found.append(body.value(QStringLiteral("arguments")).toObject());
        }
        return found;
    }

    static QJsonObject block(const QString &id, const QString &scope, const QJsonObject &more = {})
    {
        QJsonObject record = more;
        record.insert(QStringLiteral("block_id"), id);
        record.insert(QStringLiteral("scope"), scope);
        return record;
    }
};
