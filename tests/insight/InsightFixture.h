#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "runtime/BackendFixture.h"
#include "runtime/BackendManager.h"

#include "support/AsyncTest.h"

#include <QTest>

#include <memory>

// A backend manager running the real stand-in with its test hooks, for the
// Dashboard and Status screens: started and stopped as the user's backend
// is, so the screens see its state and client come and go.
class ManagedStandIn
{
public:
    static constexpr int wait = 30000;

    ManagedStandIn()
    {
        m_fixture.useStandIn();
        m_fixture.environment.insert(QStringLiteral("VANTREL_STANDIN_SCRIPTING"), QStringLiteral("1"));
        m_fixture.environment.insert(QStringLiteral("VANTREL_STANDIN_CHAT_DELAY"), QStringLiteral("0"));
        m_manager = m_fixture.make();
    }

    ~ManagedStandIn()
    {
        if (m_manager)
            m_manager->stop();
    }

    BackendManager *manager() const { return m_manager.get(); }
    APIClient client() const { return *m_manager->client(); }

    // Launches and waits until it runs.
    bool start()
    {
        m_manager->start();
        return QTest::qWaitFor([this] { return m_manager->state().is(BackendManager::Phase::Running); }, wait);
    }
    void stop() { m_manager->stop(); }

    bool call(const QString &method, const QString &path, const std::optional<JSONValue> &body = std::nullopt)
    {
        const auto outcome = AsyncTest::settle(client().send(path, method, body), wait);
        return outcome.finished && !outcome.error;
    }

    // Replaces the scripted faults ({"method", "path", "query", "delay", "status", "error", "reply", "times"}).
    bool setFaults(const JSONValue::Array &faults)
    {
        return call(QStringLiteral("POST"), QStringLiteral("/_standin/faults"),
                    JSONValue(JSONValue::Object{{QStringLiteral("faults"), JSONValue(faults)}}));
    }
    bool clearRequests() { return call(QStringLiteral("POST"), QStringLiteral("/_standin/requests/clear"), JSONValue(JSONValue::Object{})); }

    // The query of every request to `path` so far, oldest first.
    QStringList queriesOf(const QString &path)
    {
        QStringList queries;
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/_standin/requests"), QStringLiteral("GET")), wait);
        if (!outcome.value)
            return queries;
        const auto list = (*outcome.value)[QStringLiteral("requests")];
        for (const JSONValue &request : list ? list->array().value_or(JSONValue::Array()) : JSONValue::Array()) {
            const auto requestPath = request[QStringLiteral("path")];
            const auto query = request[QStringLiteral("query")];
            if (requestPath && requestPath->string() == path && query && query->string())
                queries.append(*query->string());
        }
        return queries;
    }

    // One chat turn in the active chat (a new chat when none is active), read to its end.
    bool chat(const QString &text)
    {
        auto drain = [](APIClient client, QString prompt) -> QCoro::Task<> {
            ChatStream stream = client.chat(prompt);
            while (co_await stream.next()) {
            }
        };
        const auto outcome = AsyncTest::settle(drain(client(), text), wait);
        return outcome.finished && !outcome.error;
    }

    // The id of the active chat on the backend.
    QString activeChatId()
    {
        const auto outcome = AsyncTest::settle(client().send(QStringLiteral("/chats"), QStringLiteral("GET")), wait);
        const auto id = outcome.value ? (*outcome.value)[QStringLiteral("active_chat_id")] : std::nullopt;
        return id && id->string() ? *id->string() : QString();
    }

private:
    BackendFixture m_fixture;
    std::unique_ptr<BackendManager> m_manager;
};

// A fault entry.
inline JSONValue fault(const QString &path, JSONValue::Object members, const std::optional<QString> &query = std::nullopt)
{
    members.insert(QStringLiteral("method"), JSONValue(QStringLiteral("GET")));
    members.insert(QStringLiteral("path"), JSONValue(path));
    if (query)
        members.insert(QStringLiteral("query"), JSONValue(*query));
    return JSONValue(members);
}
