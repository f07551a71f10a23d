#pragma once

#include "memory/FlowRecords.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The state of the Flows screen: the active stack's Flows as the last
// successful "list_flows" reply gave them, the selection, the "Show disabled"
// switch, the loading flag and the last failure. Main thread only.
//
// Replies are applied as they arrive, with no request key: of overlapping
// loads the last reply to arrive wins. Every operation reads the client when
// it starts and does nothing without one.
class FlowsModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool showDisabled READ showDisabled WRITE setShowDisabled NOTIFY showDisabledChanged)

public:
    static constexpr int listLimit = 500;

    // What the content area shows.
    enum class Content { Loading, Table, Empty };

    explicit FlowsModel(FlowsContext context, QObject *parent = nullptr);

    const FlowsContext &context() const { return m_context; }
    const QList<FlowRow> &flows() const { return m_flows; }
    // How many Flows the last list reply held (flows() has at most listLimit of them).
    qsizetype listedCount() const { return m_listedCount; }
    std::optional<FlowRow> row(const QString &id) const;
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool loading() const { return m_loading; }
    bool showDisabled() const { return m_showDisabled; }
    // A change starts a load.
    void setShowDisabled(bool show);
    const std::optional<QString> &error() const { return m_error; }
    Content content() const;

    // The chat's Flow revision: a change to a value of 1 or more starts a load.
    int flowRevision() const { return m_flowRevision; }
    void setFlowRevision(int revision);
    // The revision when the screen is built: taken without a load (appear() acts on it).
    void startFromFlowRevision(int revision) { m_flowRevision = revision; }
    // The screen came into view: one load for the list, and one more when the
    // revision already says a Flow was updated.
    void appear();

    // "list_flows"; a failure keeps the rows and sets the error.
    QCoro::Task<> load();
    // "set_flow_enabled" with the toggled flag, then a load. Nothing is sent
    // for a row without its own "flow_id".
    QCoro::Task<> toggle(FlowRow row);
    // "delete_flow", then the selection is cleared when it was this row, then
    // a load. Nothing is sent for a row without its own "flow_id".
    QCoro::Task<> deleteFlow(FlowRow row);

signals:
    void flowsChanged();
    void selectedIDChanged();
    void loadingChanged();
    void showDisabledChanged();
    void errorChanged();

private:
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    // One change of a row's Flow, then a load; a failure only sets the error.
    QCoro::Task<> changeThenLoad(FlowRow row, QString tool, JSONValue::Object arguments);

    FlowsContext m_context;
    QList<FlowRow> m_flows;
    qsizetype m_listedCount = 0;
    std::optional<QString> m_selectedID;
    bool m_loading = false;
    bool m_showDisabled = true;
    std::optional<QString> m_error;
    int m_flowRevision = 0;
};
