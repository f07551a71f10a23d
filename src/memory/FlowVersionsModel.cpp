/*
 * Fetches the kept versions of one Flow and asks the backend to restore one of them, as coroutines
 * that resume when the reply arrives. A reply updates the rows or the error, and the signals tell
 * a view what to read again. A successful restore ends in load(), so the rows come from the
 * backend and are never edited here.
 */
#include "memory/FlowVersionsModel.h"

#include "client/ObservableProperty.h"

#include <QPointer>

FlowVersionsModel::FlowVersionsModel(FlowsContext context, QString flowID, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_flowID(std::move(flowID))
{
}

bool FlowVersionsModel::isCurrent(const JSONValue &version)
{
    return FlowFields::boolean(version, QStringLiteral("current")) == true;
}

void FlowVersionsModel::setLoading(bool loading)
{
    assignProperty(this, m_loading, loading, &FlowVersionsModel::loadingChanged);
}

void FlowVersionsModel::setError(const std::optional<QString> &error)
{
    assignProperty(this, m_error, error, &FlowVersionsModel::errorChanged);
}

QCoro::Task<> FlowVersionsModel::load()
{
    // The model may be destroyed while the reply is awaited; after each resume this guard is
    // tested before a member is touched.
    QPointer<FlowVersionsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client)
        co_return;
    setLoading(true);
    auto call = callFlowTool(*client, QStringLiteral("list_flow_versions"),
                             {{QStringLiteral("flow_id"), m_flowID},
                              {QStringLiteral("group_id"), m_context.currentGroup()}},
                             {{QStringLiteral("versions"), ReplyCheck::Kind::Array}});
    const FlowToolOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (outcome.reply) {
        m_versions = FlowFields::array(*outcome.reply, QStringLiteral("versions"));
        emit versionsChanged();
        setError(std::nullopt);
    } else {
        setError(outcome.error);
    }
    setLoading(false);
}

QCoro::Task<> FlowVersionsModel::restore(JSONValue version)
{
    QPointer<FlowVersionsModel> self(this);
    const auto client = m_context.currentClient();
    if (!client)
        co_return;
    // Read before setLoading(true), so that leaving early has no flag to take back.
    const auto number = FlowFields::version(version);
    if (!number)
        co_return;
    setLoading(true);
    auto call = callFlowTool(*client, QStringLiteral("restore_flow_version"),
                             {{QStringLiteral("flow_id"), m_flowID},
                              {QStringLiteral("version"), *number},
                              {QStringLiteral("group_id"), m_context.currentGroup()},
                              {QStringLiteral("source"), QStringLiteral("human_restore")}});
    const FlowToolOutcome outcome = co_await call;
    if (!self)
        co_return;
    if (!outcome.reply) {
        setError(outcome.error);
        setLoading(false);
        co_return;
    }
    // A slot on restored() may delete the model, hence the second test of the guard below.
    emit restored();
    if (!self)
        co_return;
    auto reload = load();
    co_await reload;
    // load() returns without touching the flag when the client has gone in the meantime, so
    // restore() clears what it set itself.
    if (self)
        setLoading(false);
}
