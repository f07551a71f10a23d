#pragma once

#include "client/APIClient.h"
#include "client/JSONValue.h"
#include "integrations/TunnelHistoryRecord.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The tunnel call history without its widgets: the records loaded so far,
// page after page, the backend's count and paging cursor, and the record the
// inspector shows. It loads when activated and again on every new client
// token; there is no polling. Main thread only.
//
// Page loads are single-flight (`busy`); a new token supersedes the load in
// flight, whose reply is then dropped. Inspections are independent: the last
// reply to arrive decides what the inspector shows.
class TunnelHistoryModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr int pageSize = 50;

    explicit TunnelHistoryModel(QObject *parent = nullptr);

    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }

    const QList<JSONValue> &entries() const { return m_entries; }
    qint64 total() const { return m_total; }
    const std::optional<qint64> &before() const { return m_before; }
    bool busy() const { return m_busy; }
    const QString &error() const { return m_error; }
    const std::optional<TunnelHistoryRecord> &selected() const { return m_selected; }

    // "N actions", the number without digit grouping.
    QString countText() const;
    // "Loading tunnel actions…" or "No tunnel actions recorded yet." (shown while the list is empty).
    QString emptyText() const;

    // Loads the newest page now and again whenever the token changes.
    void activate();
    bool isActive() const { return m_active; }

    // The newest page (replacing the list) or the next older one (appended).
    QCoro::Task<> load(bool older);
    // Fetches one record's details and opens the inspector with them. A
    // record without a (non-empty) string "id" does nothing.
    QCoro::Task<> inspect(JSONValue entry);
    // Closes the inspector.
    void closeInspector();

    // Request paths; the record id becomes exactly one path segment.
    static QString pagePath(const std::optional<qint64> &before);
    static QString recordPath(const QString &id);

signals:
    void clientChanged();
    void entriesChanged(); // entries, total or cursor
    void busyChanged();
    void errorChanged();
    void selectedChanged();
    void loadFinished();    // a load ended (applied, failed or dropped)
    void inspectFinished(); // an inspection ended (applied, failed or dropped)

private:
    bool isCurrent(const APIClient &sender) const;
    void reload();
    void setBusy(bool busy);
    void setError(const QString &error);

    std::optional<APIClient> m_client;
    QList<JSONValue> m_entries;
    qint64 m_total = 0;
    std::optional<qint64> m_before;
    bool m_busy = false;
    QString m_error;
    std::optional<TunnelHistoryRecord> m_selected;
    bool m_active = false;
    quint64 m_loadGeneration = 0;
};
