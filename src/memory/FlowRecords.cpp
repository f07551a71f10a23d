/*
 * Connects the Flow screens to the backend and reads what it returns. A context looks up the
 * client and the group anew at each call, and a tool call hands back either a reply or an error
 * text. The field readers pick typed members out of the JSON and treat a wrong type like a missing
 * member. Table rows keep the received object and read their texts from it through the same
 * readers.
 */
#include "memory/FlowRecords.h"

#include "client/AppSettings.h"
#include "client/CallOutcome.h"
#include "runtime/BackendManager.h"

#include <QPointer>
#include <QUuid>

QString FlowsContext::currentGroup() const
{
    // A context whose group function was never set still yields a group.
    return group ? group() : QStringLiteral("main");
}

FlowsContext FlowsContext::of(BackendManager *backend, AppSettings *settings)
{
    FlowsContext context;
    // The QPointer lets a context outlive the manager: once that is deleted, the lookup gives no
    // client instead of using a dangling pointer. The settings below fall back to "main" in the
    // same way.
    context.client = [backend = QPointer<BackendManager>(backend)]() -> std::optional<APIClient> {
        return backend ? backend->client() : std::nullopt;
    };
    context.group = [settings = QPointer<AppSettings>(settings)] {
        return settings ? settings->group() : QStringLiteral("main");
    };
    return context;
}

// The parameters are taken by value because the coroutine still uses them after suspending, when a
// caller's temporaries may be gone.
QCoro::Task<FlowToolOutcome> callFlowTool(APIClient client, QString name, JSONValue::Object arguments,
                                          QList<ReplyCheck::Member> needs)
{
    QCoro::Task<CallOutcome> call = outcomeOf(client.tool(name, arguments));
    CallOutcome outcome = co_await std::move(call);
    // Runs before the outcome is copied out, so a reply lacking a needed member is returned as a
    // failure.
    ReplyCheck::check(outcome, needs);
    co_return FlowToolOutcome{outcome.reply, outcome.failure};
}

namespace FlowFields {

std::optional<QString> string(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->string() : std::nullopt;
}

QString text(const JSONValue &value, const QString &key)
{
    return string(value, key).value_or(QString());
}

std::optional<bool> boolean(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->boolean() : std::nullopt;
}

JSONValue::Array array(const JSONValue &value, const QString &key)
{
    const auto member = value[key];
    return member ? member->array().value_or(JSONValue::Array()) : JSONValue::Array();
}

std::optional<qint64> version(const JSONValue &value)
{
    const auto member = value[QStringLiteral("version")];
    return member ? member->toInt() : std::nullopt;
}

qint64 versionNumber(const JSONValue &value)
{
    // A real version 0 and an unreadable one look alike here; use version() where the difference
    // matters, as saving does.
    return version(value).value_or(0);
}

} // namespace FlowFields

FlowRow FlowRow::from(const JSONValue &value)
{
    FlowRow row;
    row.value = value;
    if (const auto id = FlowFields::string(value, QStringLiteral("flow_id"))) {
        row.id = *id;
        row.hasFlowId = true;
    } else {
        // Keeps rows without an id of their own distinct. The id is new at each load, so it cannot
        // be used to find the row again after a reload.
        row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    return row;
}

QString FlowRow::name() const
{
    // An empty string is still a string, so an empty name stays empty here, whereas an empty note
    // is replaced by the dash.
    return FlowFields::string(value, QStringLiteral("name")).value_or(FlowFields::untitledName);
}

QString FlowRow::purpose() const
{
    return FlowFields::text(value, QStringLiteral("purpose"));
}

QString FlowRow::procedure() const
{
    return FlowFields::text(value, QStringLiteral("procedure"));
}

QString FlowRow::noteText() const
{
    const QString note = FlowFields::text(value, QStringLiteral("note"));
    return note.isEmpty() ? FlowFields::emptyNote : note;
}

bool FlowRow::isDisabled() const
{
    // An absent value does not equal false, so a Flow without a boolean "enabled" counts as
    // enabled.
    return FlowFields::boolean(value, QStringLiteral("enabled")) == false;
}

bool FlowRow::toggledEnabled() const
{
    const auto enabled = FlowFields::boolean(value, QStringLiteral("enabled"));
    // True gives false and false gives true; an absent value counts as enabled, so the toggle
    // turns it off.
    return enabled ? !*enabled : false;
}
