/*
 * Holds the Flows list and runs the calls that read or change it. toggle() and deleteFlow() both
 * go through changeThenLoad(), which sends one change and then runs load(), so rows are replaced
 * from a reply and never edited in place. A new "Show disabled" value or Flow revision leads to
 * load() as well. The setters announce changes by signal, and content() derives the page to show
 * from the rows, the loading flag and the error.
 */
#include "memory/FlowsModel.h"

#include "client/ObservableProperty.h"

#include <QPointer>

#include <algorithm>

FlowsModel::FlowsModel(FlowsContext context, QObject *parent) : QObject(parent), m_context(std::move(context)) {}

// Returns a copy, which stays valid when a later load() replaces the list.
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
    // Only a real change loads, so a checkbox that echoes the value back starts no second request.
    if (assignProperty(this, m_showDisabled, show, &FlowsModel::showDisabledChanged))
        load();
}

FlowsModel::Content FlowsModel::content() const
{
    // Applies to a load with nothing to show yet; a reload over existing rows leaves the table in
    // place.
    if (m_loading && m_flows.isEmpty())
        return Content::Loading;
    // A failed load is no empty list: the table stays, under the error.
    if (m_flows.isEmpty() && m_error)
        return Content::Table;
    return m_flows.isEmpty() ? Content::Empty : Content::Table;
}

void FlowsModel::setFlowRevision(int revision)
{
    if (revision == m_flowRevision)
        return;
    // Stored even below 1: going from 3 to 0 loads nothing, and the next 1 counts as a change and
    // loads.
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
    auto call = callFlowTool(*client, QStringLiteral("list_flows"),
                             {{QStringLiteral("group_id"), m_context.currentGroup()},
                              {QStringLiteral("include_disabled"), m_showDisabled},
                              {QStringLiteral("limit"), listLimit}},
                             {{QStringLiteral("flows"), ReplyCheck::Kind::Array}});
    const FlowToolOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (outcome.reply) {
        // The request asks for at most listLimit Flows; a backend that sends
        // more gets the first of them shown, and the count of all.
        const JSONValue::Array flows = FlowFields::array(*outcome.reply, QStringLiteral("flows"));
        // With 620 Flows in the reply this is 620, while m_flows gets the first 500.
        m_listedCount = flows.size();
        QList<FlowRow> rows;
        rows.reserve(std::min<qsizetype>(flows.size(), listLimit));
        for (const JSONValue &flow : flows) {
            if (rows.size() == listLimit)
                break;
            rows.append(FlowRow::from(flow));
        }
        // The count and the rows are both in place before the signal, as its slots read both.
        m_flows = rows;
        emit flowsChanged();
        setError(std::nullopt);
    } else {
        setError(outcome.error);
    }
    // Comes after the error is set. On a failed first load content() then goes from Loading
    // straight to Table; in the other order it would pass through Empty.
    setLoading(false);
}

QCoro::Task<> FlowsModel::toggle(FlowRow row)
{
    // Sends the state wanted, worked out from the row as the caller saw it, and not a request to
    // flip whatever the backend holds.
    auto change = changeThenLoad(row, QStringLiteral("set_flow_enabled"),
                                 {{QStringLiteral("enabled"), row.toggledEnabled()}});
    co_await change;
}

QCoro::Task<> FlowsModel::deleteFlow(FlowRow row)
{
    auto change = changeThenLoad(row, QStringLiteral("delete_flow"), {});
    co_await change;
}

QCoro::Task<> FlowsModel::changeThenLoad(FlowRow row, QString tool, JSONValue::Object arguments)
{
    QPointer<FlowsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client || !row.hasFlowId)
        co_return;
    arguments.insert(QStringLiteral("flow_id"), row.id);
    arguments.insert(QStringLiteral("group_id"), m_context.currentGroup());
    arguments.insert(QStringLiteral("source"), QStringLiteral("human"));
    auto call = callFlowTool(*client, tool, arguments);
    const FlowToolOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.reply) {
        // The loading flag was not raised for the change itself, so there is none to clear here.
        setError(outcome.error);
        co_return;
    }
    // A deleted row takes the selection with it.
    if (tool == QStringLiteral("delete_flow") && m_selectedID == row.id)
        setSelectedID(std::nullopt);
    auto reload = load();
    co_await reload;
}
