#pragma once

// Shared by the Flow screen tests: a context over a backend address, Flows
// made through the stand-in itself, the tool calls a backend received, and a
// responder that answers each tool with a scripted reply (for rows the
// stand-in never produces: no "flow_id", odd types).

#include "memory/FlowRecords.h"

#include "support/Screenshots.h"
#include "support/HttpResponder.h"
#include "support/StandInBackend.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTest>

#include <memory>

namespace FlowTest {

// Reads the client and the stack at each call, and counts the reads (one per
// operation started).
struct Context
{
    std::optional<APIClient> client;
    QString group = QStringLiteral("main");
    std::shared_ptr<int> reads = std::make_shared<int>(0);

    FlowsContext make()
    {
        FlowsContext context;
        context.client = [client = client, reads = reads] {
            ++*reads;
            return client;
        };
        context.group = [group = group] { return group; };
        return context;
    }
};

// What each Flow test holds: the stand-in when it needs one, and the context
// the screens under test read.
struct Fixture
{
    std::unique_ptr<StandInBackend> backend;
    Context context;

    // Starts a fresh stand-in (an empty data folder) and points the context at it.
    bool startBackend()
    {
        backend = std::make_unique<StandInBackend>();
        if (!backend->start()) {
            qWarning().noquote() << backend->errorString();
            return false;
        }
        context.client = APIClient(backend->base(), backend->token());
        return true;
    }

    void resetFixture()
    {
        backend.reset();
        context = Context();
    }
};

inline void prepareApplication()
{
    QLocale::setDefault(QLocale::c());
    AppFont::registerFonts();
    AppTheme::applyToApplication();
}

// A tool call as the backend received it.
struct ToolCall
{
    QString name;
    QJsonObject arguments;
};

inline QList<ToolCall> toolCalls(const QJsonArray &requests, const QString &name = {})
{
    QList<ToolCall> calls;
    for (const QJsonValue &request : requests) {
        const QJsonObject object = request.toObject();
        if (object.value(QStringLiteral("path")).toString() != QStringLiteral("/tool"))
            continue;
        const QJsonObject body = object.value(QStringLiteral("body")).toObject();
        const QString tool = body.value(QStringLiteral("name")).toString();
        if (name.isEmpty() || tool == name)
            calls.append({tool, body.value(QStringLiteral("arguments")).toObject()});
    }
    return calls;
}

inline QList<ToolCall> toolCalls(StandInBackend &backend, const QString &name = {})
{
    return toolCalls(backend.requests(), name);
}

inline QJsonObject tool(StandInBackend &backend, const QString &name, const QJsonObject &arguments)
{
    return backend.call(QStringLiteral("POST"), QStringLiteral("/tool"),
                        QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

// Saves a Flow (a new one, or a new version of `flowId`) and returns its id.
inline QString saveFlow(StandInBackend &backend, const QString &name, bool enabled = true,
                        const QString &flowId = {}, const QString &procedure = QStringLiteral("1. Build\n2. Ship"))
{
    QJsonObject arguments{{QStringLiteral("name"), name},
                          {QStringLiteral("purpose"), QStringLiteral("When ") + name + QStringLiteral(" is needed")},
                          {QStringLiteral("procedure"), procedure},
                          {QStringLiteral("note"), QString()},
                          {QStringLiteral("group_id"), QStringLiteral("main")},
                          {QStringLiteral("source"), QStringLiteral("human")},
                          {QStringLiteral("enabled"), enabled}};
    if (!flowId.isEmpty())
        arguments.insert(QStringLiteral("flow_id"), flowId);
    return tool(backend, QStringLiteral("save_flow"), arguments).value(QStringLiteral("flow_id")).toString();
}

// The stand-in's current object of a Flow.
inline QJsonObject flowObject(StandInBackend &backend, const QString &flowId)
{
    const QJsonArray flows = tool(backend, QStringLiteral("list_flows"), {{QStringLiteral("group_id"), QStringLiteral("main")}})
                                 .value(QStringLiteral("flows"))
                                 .toArray();
    for (const QJsonValue &flow : flows) {
        if (flow.toObject().value(QStringLiteral("flow_id")).toString() == flowId)
            return flow.toObject();
    }
    return {};
}

inline JSONValue toJSONValue(const QJsonObject &object)
{
    return JSONValue::decode(QJsonDocument(object).toJson(QJsonDocument::Compact)).value_or(JSONValue());
}

// Answers POST /tool with the reply scripted for the tool's name ({"ok": true}
// when none is) and keeps every request.
class ToolResponder
{
public:
    bool listen()
    {
        m_responder.setHandler([this](const HttpResponder::Request &request) {
            const QString name = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("name")).toString();
            return HttpResponder::Response::json(200, m_replies.value(name, QByteArrayLiteral(R"({"ok":true})")));
        });
        return m_responder.listen();
    }
    void reply(const QString &tool, const QByteArray &json) { m_replies.insert(tool, json); }
    APIClient client() const { return APIClient(m_responder.baseUrl(), QStringLiteral("token")); }

    QList<ToolCall> calls(const QString &name = {}) const
    {
        QJsonArray requests;
        for (const HttpResponder::Request &request : m_responder.requests())
            requests.append(QJsonObject{{QStringLiteral("path"), QString::fromUtf8(request.path())},
                                        {QStringLiteral("body"), QJsonDocument::fromJson(request.body).object()}});
        return toolCalls(requests, name);
    }
    HttpResponder &responder() { return m_responder; }

private:
    HttpResponder m_responder;
    QMap<QString, QByteArray> m_replies;
};

// Grabs a window and checks that it paints more than a flat fill; saves the
// picture in VANTREL_SCREENSHOT_DIR when that is set.
inline bool capture(QWidget *window, const QString &name)
{
    QCoreApplication::processEvents();
    const QImage image = window->grab().toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() <= 8; y += 3) {
        for (int x = 0; x < image.width() && colours.size() <= 8; x += 3)
            colours.insert(image.pixel(x, y));
    }
    if (colours.size() <= 8)
        return false;
    return Screenshots::save(image, name);
}

} // namespace FlowTest
