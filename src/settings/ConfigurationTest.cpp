/*
 * Turns a stage and its variables into a request, sends it and reduces the outcome to one string.
 * run calls body before the request and resultMessage after it, while a failure takes the path
 * through describeError.
 */
#include "settings/ConfigurationTest.h"

#include "client/ErrorDescription.h"

namespace ConfigurationTest {

// An empty map still yields an "environment" object, just without entries.
JSONValue body(const QString &stage, const QMap<QString, QString> &environment)
{
    JSONValue::Object variables;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.insert(it.key(), JSONValue(it.value()));
    return JSONValue(JSONValue::Object{
        {QStringLiteral("stage"), JSONValue(stage)},
        {QStringLiteral("environment"), JSONValue(std::move(variables))},
    });
}

QString resultMessage(const JSONValue &reply)
{
    if (const std::optional<JSONValue> message = reply[QStringLiteral("message")]) {
        if (const std::optional<QString> text = message->string())
            return *text;
    }
    return noResultMessage;
}

// The parameters are taken by value because a coroutine may outlive its caller's variables while
// it is suspended.
QCoro::Task<QString> run(APIClient client, QString stage, QMap<QString, QString> environment)
{
    try {
        QCoro::Task<JSONValue> request =
            client.send(path, QStringLiteral("POST"), body(stage, environment), timeoutSeconds);
        // The environment holds the provider keys: no copy outlives the request.
        environment.clear();
        // Awaiting inside the try block sends a failure of the request to the same handler as one
        // raised while building it.
        const JSONValue reply = co_await request;
        co_return resultMessage(reply);
    } catch (...) {
        co_return describeError(std::current_exception());
    }
}

} // namespace ConfigurationTest
