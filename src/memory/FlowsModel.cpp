#include "memory/FlowsModel.h"

#include "client/ErrorDescription.h"
#include "client/ObservableProperty.h"

#include <QPointer>

FlowsModel::FlowsModel(FlowsContext context, QObject *parent) : QObject(parent), m_context(std::move(context)) {}

std::optional<FlowRow> FlowsModel::row(const QString &id) const
{
    for (const FlowRow &row : m_flows) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

void FlowsModel::setSelectedID(const std::optional<QString> &id)
{
    assignProperty(this, m_selectedID, id, &FlowsModel::selectedIDChanged);
}

void FlowsModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &FlowsModel::loadingChanged);
}

void FlowsModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &FlowsModel::errorChanged);
}

void FlowsModel::setShowDisabled(bool show)
{
    if (assignProperty(this, m_showDisabled, show, &FlowsModel::showDisabledChanged))
        load();
}

FlowsModel::Content FlowsModel::content() const
{
    if (m_loading && m_flows.isEmpty())
        return Content::Loading;
    return m_flows.isEmpty() ? Content::Empty : Content::Table;
}

void FlowsModel::setFlowRevision(int revision)
{
    if (revision == m_flowRevision)
        return;
    m_flowRevision = revision;
    if (revision >= 1)
        load();
}

void FlowsModel::appear()
{
    load();
    if (m_flowRevision >= 1)
        load();
}

// Each operation copies what it needs into its frame and checks after every
// reply that the model still exists. Every co_await is on a named task.

QCoro::Task<> FlowsModel::load()
{
    QPointer<FlowsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client)
        co_return;
    setLoading(true);
    const JSONValue::Object arguments{
        {QStringLiteral("group_id"), m_context.currentGroup()},
        {QStringLiteral("include_disabled"), m_showDisabled},
        {QStringLiteral("limit"), listLimit},
    };
    try {
        auto call = client->tool(QStringLiteral("list_flows"), arguments);
        const JSONValue reply = co_await call;
        if (!self)
            co_return;
        QList<FlowRow> rows;
        const auto flows = reply[QStringLiteral("flows")];
        for (const JSONValue &flow : flows ? flows->array().value_or(JSONValue::Array()) : JSONValue::Array())
            rows.append(FlowRow::from(flow));
        m_flows = rows;
        emit flowsChanged();
        setError(std::nullopt);
    } catch (...) {
        if (!self)
            co_return;
        setError(describeError(std::current_exception()));
    }
    setLoading(false);
}

QCoro::Task<> FlowsModel::toggle(FlowRow row)
{
    QPointer<FlowsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client || !row.hasFlowId)
        co_return;
    const JSONValue::Object arguments{
        {QStringLiteral("flow_id"), row.id},
        {QStringLiteral("enabled"), row.toggledEnabled()},
        {QStringLiteral("group_id"), m_context.currentGroup()},
        {QStringLiteral("source"), QStringLiteral("human")},
    };
    try {
        auto call = client->tool(QStringLiteral("set_flow_enabled"), arguments);
        co_await call;
    } catch (...) {
        if (self)
            setError(describeError(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
}

QCoro::Task<> FlowsModel::deleteFlow(FlowRow row)
{
    QPointer<FlowsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client || !row.hasFlowId)
        co_return;
    const JSONValue::Object arguments{
        {QStringLiteral("flow_id"), row.id},
        {QStringLiteral("group_id"), m_context.currentGroup()},
        {QStringLiteral("source"), QStringLiteral("human")},
    };
    try {
        auto call = client->tool(QStringLiteral("delete_flow"), arguments);
        co_await call;
    } catch (...) {
        if (self)
            setError(describeError(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    if (m_selectedID == row.id)
        setSelectedID(std::nullopt);
    auto reload = load();
    co_await reload;
}
