#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"

#include "support/HttpResponder.h"

#include <QStringList>

#include <functional>

// A scripted backend for the Blocks model: "list_blocks" pages through
// `blocks`, "/spaces/state" answers `spacesReply` (by default the Spaces it was
// sent), every other call succeeds. With holding on, the test releases each
// reply itself, in the order it chooses.
class BlocksFakeBackend
{
public:
    HttpResponder responder;
    JSONValue::Array blocks;
    bool ignoreOffset = false;
    // The reply to a POST "/spaces/state" with body `request`.
    std::function<HttpResponder::Response(const JSONValue &request)> spacesReply;
    // The reply to a tool call other than "list_blocks"; default {"ok": true}.
    std::function<HttpResponder::Response(const QString &tool, const JSONValue &arguments)> toolReply;

    BlocksFakeBackend()
    {
        responder.setHandler([this](const HttpResponder::Request &request) { return answer(request); });
    }

    bool listen() { return responder.listen(); }
    APIClient client() const { return APIClient(responder.baseUrl(), QStringLiteral("token")); }

    static HttpResponder::Response json(const JSONValue &value, int status = 200)
    {
        return HttpResponder::Response::json(status, value.compact());
    }

    static JSONValue bodyOf(const HttpResponder::Request &request)
    {
        return JSONValue::decode(request.body).value_or(JSONValue());
    }

    // Indexes of the requests that match, in arrival order.
    QList<int> indexes(const std::function<bool(const HttpResponder::Request &, const JSONValue &)> &match) const
    {
        QList<int> found;
        const auto requests = responder.requests();
        for (int i = 0; i < requests.size(); ++i) {
            if (match(requests.at(i), bodyOf(requests.at(i))))
                found.append(i);
        }
        return found;
    }
    QList<int> spacesPushes() const // "/spaces/state" without a base
    {
        return indexes([](const HttpResponder::Request &r, const JSONValue &body) {
            return r.path() == "/spaces/state" && !body[QStringLiteral("base_spaces")];
        });
    }
    QList<int> spacesSaves() const // "/spaces/state" with a base
    {
        return indexes([](const HttpResponder::Request &r, const JSONValue &body) {
            return r.path() == "/spaces/state" && body[QStringLiteral("base_spaces")].has_value();
        });
    }
    QList<int> toolCalls(const QString &name) const
    {
        return indexes([&name](const HttpResponder::Request &r, const JSONValue &body) {
            return r.path() == "/tool" && body[QStringLiteral("name")] == std::optional<JSONValue>(name);
        });
    }
    JSONValue body(int index) const { return bodyOf(responder.requests().value(index)); }

    static JSONValue spacesOf(const JSONValue &request, const char *key = "spaces")
    {
        return request[QString::fromLatin1(key)].value_or(JSONValue());
    }

private:
    HttpResponder::Response answer(const HttpResponder::Request &request)
    {
        const JSONValue body = bodyOf(request);
        if (request.path() == "/spaces/state") {
            if (spacesReply)
                return spacesReply(body);
            return json(JSONValue::Object{{QStringLiteral("spaces"), spacesOf(body)}});
        }
        if (request.path() == "/tool") {
            const QString name = body[QStringLiteral("name")].value_or(JSONValue()).string().value_or(QString());
            const JSONValue arguments = body[QStringLiteral("arguments")].value_or(JSONValue());
            if (name == QLatin1String("list_blocks"))
                return json(JSONValue::Object{{QStringLiteral("blocks"), page(arguments)}});
            if (toolReply)
                return toolReply(name, arguments);
        }
        return json(JSONValue::Object{{QStringLiteral("ok"), true}});
    }

    JSONValue page(const JSONValue &arguments) const
    {
        const qint64 offset = ignoreOffset ? 0
                                           : arguments[QStringLiteral("offset")].value_or(JSONValue()).toInt().value_or(0);
        const qint64 limit = arguments[QStringLiteral("limit")].value_or(JSONValue()).toInt().value_or(blocks.size());
        return JSONValue(blocks.mid(offset, limit));
    }
};
