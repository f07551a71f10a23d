#pragma once

#include "memory/FlowRecords.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The state of one Flow's history: its kept versions in the backend's order,
// the loading flag (a load or a restore running) and the last failure.
// Replies are applied as they arrive. Main thread only.
class FlowVersionsModel final : public QObject
{
    Q_OBJECT

public:
    FlowVersionsModel(FlowsContext context, QString flowID, QObject *parent = nullptr);

    const QString &flowID() const { return m_flowID; }
    const QList<JSONValue> &versions() const { return m_versions; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }

    static bool isCurrent(const JSONValue &version);

    // "list_flow_versions"; a failure keeps the rows and sets the error.
    QCoro::Task<> load();
    // "restore_flow_version" for a version that reads as an integer (nothing is
    // sent otherwise), then emits restored() and loads the list again.
    QCoro::Task<> restore(JSONValue version);

signals:
    void versionsChanged();
    void loadingChanged();
    void errorChanged();
    void restored();

private:
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);

    FlowsContext m_context;
    QString m_flowID;
    QList<JSONValue> m_versions;
    bool m_loading = false;
    std::optional<QString> m_error;
};
