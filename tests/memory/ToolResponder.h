#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "support/HttpResponder.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// A backend that answers POST "/tool" per tool name, for the memory tests: each
// call is recorded with its arguments, and answered by the tool's handler
// (an empty {} reply when it has none). A handler may delay its answer.
class ToolResponder
{
public:
    struct Call
    {
        QString name;
        JSONValue arguments;
        QByteArray body; // as sent
    };
    struct Answer
    {
        JSONValue reply = JSONValue::Object{};
        int delayMs = 0;
        int status = 200;
    };
    using Handler = std::function<Answer(const JSONValue &arguments)>;

    ToolResponder()
    {
        m_responder.listen();
        m_responder.setHandler([this](const HttpResponder::Request &request) {
            const JSONValue body = JSONValue::decode(request.body).value_or(JSONValue());
            Call call{body[QStringLiteral("name")].value_or(JSONValue()).string().value_or(QString()),
                      body[QStringLiteral("arguments")].value_or(JSONValue()), request.body};
            m_calls.append(call);
            const Handler handler = m_handlers.value(call.name);
            const Answer answer = handler ? handler(call.arguments) : Answer{};
            HttpResponder::Response response = HttpResponder::Response::json(answer.status, answer.reply.compact());
            response.delayMs = answer.delayMs;
            return response;
        });
    }

    void on(const QString &tool, Handler handler) { m_handlers.insert(tool, std::move(handler)); }
    void reply(const QString &tool, const JSONValue &reply, int delayMs = 0)
    {
        on(tool, [reply, delayMs](const JSONValue &) { return Answer{reply, delayMs}; });
    }

    APIClient client(const QString &token = QStringLiteral("token")) const
    {
        return APIClient(m_responder.baseUrl(), token);
    }
    HttpResponder &http() { return m_responder; }

    const QList<Call> &calls() const { return m_calls; }
    QList<Call> calls(const QString &tool) const
    {
        QList<Call> found;
        for (const Call &call : m_calls) {
            if (call.name == tool)
                found.append(call);
        }
        return found;
    }
    bool waitForCalls(int count, int timeoutMs = 5000) { return m_responder.waitForRequests(count, timeoutMs); }

private:
    HttpResponder m_responder;
    QHash<QString, Handler> m_handlers;
    QList<Call> m_calls;
};

// A JSON value written compactly, for readable comparisons.
inline QByteArray compactJSON(const JSONValue &value)
{
    return value.compact();
}

// A value from JSON text (null when it does not parse).
inline JSONValue json(const char *text)
{
    return JSONValue::decode(QByteArray(text)).value_or(JSONValue());
}
