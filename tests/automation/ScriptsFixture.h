#pragma once

#include "automation/ScriptsModel.h"
#include "client/AppSettings.h"
#include "client/JSONValue.h"

#include "client/SettingsTestStore.h"
#include "support/AsyncTest.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// What the Scripts tests share: the settings of one installation, the stand-in
// backend started with seeded Scripts, a scripted responder, and readers of
// the requests each received.
namespace ScriptsFixture {

inline void finish(QCoro::Task<> task)
{
    const auto outcome = AsyncTest::settle(std::move(task));
    QVERIFY2(outcome.finished, "the operation did not finish in time");
    QVERIFY2(!outcome.error, "the operation threw to its caller");
}

// A Script record as the backend keeps it.
inline QJsonObject script(const QString &id, const QString &name, const QJsonObject &members = {})
{
    QJsonObject record = members;
    record.insert(QStringLiteral("script_id"), id);
    record.insert(QStringLiteral("name"), name);
    if (!record.contains(QStringLiteral("code")))
        record.insert(QStringLiteral("code"), QStringLiteral("print('hi')\n"));
    return record;
}

// The stand-in with the stack "main" seeded (no example Script).
class StandIn
{
public:
    std::unique_ptr<StandInBackend> backend;

    bool start(const QJsonArray &scripts = {})
    {
        if (!m_dir.isValid())
            return false;
        QFile file(m_dir.filePath(QStringLiteral("seed.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(QJsonObject{{"scripts", QJsonObject{{"main", scripts}}}}).toJson());
        file.close();
        StandInBackend::Options options;
        options.environment.insert(QStringLiteral("VANTREL_STANDIN_SEED"), file.fileName());
        backend = std::make_unique<StandInBackend>();
        return backend->start(options);
    }

    APIClient client() const { return APIClient(backend->base(), backend->token()); }

    // "METHOD path" of the requests served since the last clear, tool calls with the tool's name.
    QStringList requestLines() const { return backend->requestLines(); }

    // The bodies of the requests served since the last clear whose line is `line`.
    QList<QJsonObject> bodies(const QString &line) const
    {
        QList<QJsonObject> found;
        const QJsonArray requests = backend->requests();
        const QStringList lines = StandInBackend::requestLines(requests);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines.at(i) == line)
                found.append(requests.at(i).toObject().value("body").toObject());
        }
        return found;
    }

    QJsonObject tool(const QString &name, const QJsonObject &arguments)
    {
        return backend->call(QStringLiteral("POST"), QStringLiteral("/tool"),
                             QJsonObject{{"name", name}, {"arguments", arguments}});
    }

private:
    QTemporaryDir m_dir;
};

// A scripted backend on which every reply waits until the test releases it.
class HeldBackend
{
public:
    HttpResponder responder;

    HeldBackend() { responder.setHolding(true); }
    bool listen() { return responder.listen(); }
    APIClient client() const { return APIClient(responder.baseUrl(), QStringLiteral("token")); }

    static HttpResponder::Response json(const JSONValue &value, int status = 200)
    {
        return HttpResponder::Response::json(status, value.compact());
    }
    static JSONValue bodyOf(int index, const HttpResponder &responder)
    {
        return JSONValue::decode(responder.requests().value(index).body).value_or(JSONValue());
    }
    JSONValue body(int index) const { return bodyOf(index, responder); }
    // The tool named by request `index`, or its path for other requests.
    QString nameOf(int index) const
    {
        const auto name = body(index)[QStringLiteral("name")];
        return name && name->string() ? *name->string()
                                       : QString::fromUtf8(responder.requests().value(index).path());
    }
    JSONValue arguments(int index) const { return body(index)[QStringLiteral("arguments")].value_or(JSONValue()); }
};

// A list reply holding Script records with these ids and names.
inline JSONValue scriptsReply(const QStringList &names)
{
    JSONValue::Array records;
    for (const QString &name : names)
        records.append(JSONValue::Object{{QStringLiteral("script_id"), QStringLiteral("id-") + name},
                                         {QStringLiteral("name"), name}});
    return JSONValue::Object{{QStringLiteral("scripts"), records}};
}

// One installation of the application: its own settings and Scripts model.
struct Installation
{
    SettingsTestStore store;
    AppSettings settings{store.settings()};
    ScriptsModel model{&settings};

    explicit Installation(const std::optional<APIClient> &client) { model.setClient(client); }

    QStringList names() const
    {
        QStringList list;
        for (const ScriptRow &row : model.scripts())
            list.append(row.name());
        return list;
    }

    const ScriptRow *named(const QString &name) const
    {
        for (const ScriptRow &row : model.scripts()) {
            if (row.name() == name)
                return &row;
        }
        return nullptr;
    }
};

} // namespace ScriptsFixture
