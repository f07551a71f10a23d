#pragma once

#include "automation/CronJobRow.h"
#include "client/APIClient.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AppSettings;
class BackendManager;
class QTimer;

// Where the cron screens find the backend client (absent while the backend is
// not running) and the active stack.
struct CronContext
{
    std::function<std::optional<APIClient>()> client;
    std::function<QString()> group;

    std::optional<APIClient> currentClient() const { return client ? client() : std::nullopt; }
    QString currentGroup() const { return group ? group() : QStringLiteral("main"); }

    static CronContext of(BackendManager *backend, AppSettings *settings);
};

// The state of the Cron jobs screen without its widgets: the stack's jobs as
// the newest load gave them, the selection, the loading flag, the banner text,
// the history revision and the polling rhythm. Main thread only.
//
// Every load carries a key: only the newest load's reply or failure is
// applied (and clears `loading`); an older one is dropped without a word.
class CronJobsModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int historyRevision READ historyRevision NOTIFY historyRevisionChanged)

public:
    // Pauses between loads, in milliseconds: quick while any job is enabled,
    // running or waiting on a Script event, else slow.
    static constexpr int quickPollInterval = 2000;
    static constexpr int slowPollInterval = 15000;
    static constexpr double listTimeoutSeconds = 30;
    static inline const QString invalidListMessage = QStringLiteral("The backend returned an invalid cron job list.");

    enum class Content { Loading, Table, Empty };

    explicit CronJobsModel(CronContext context, QObject *parent = nullptr);

    const CronContext &context() const { return m_context; }
    const QList<CronJobRow> &jobs() const { return m_jobs; }
    std::optional<CronJobRow> row(const QString &id) const;
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    int historyRevision() const { return m_historyRevision; }
    Content content() const;

    // GET "/cron/jobs"; a failure keeps rows, selection and revision.
    QCoro::Task<> load();

    // The pause before the next poll, from the rows held now.
    int nextPollInterval() const;
    void setPollIntervalsForTesting(int quickMs, int slowMs);
    // Polling: a load now, then one after each pause, until stopPolling().
    void startPolling();
    void stopPolling();
    bool isPolling() const { return m_polling; }
    // The pending pause (for tests); inactive between a load's start and end.
    QTimer *pollTimer() const { return m_pollTimer; }

signals:
    void jobsChanged();
    void selectedIDChanged();
    void loadingChanged();
    void errorChanged();
    void historyRevisionChanged();
    // A load ended (applied, failed or superseded): the poll takes its next pause.
    void loadFinished();

private:
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void apply(const JSONValue::Array &elements);
    QCoro::Task<> poll();

    CronContext m_context;
    QList<CronJobRow> m_jobs;
    std::optional<QString> m_selectedID;
    bool m_loading = false;
    std::optional<QString> m_error;
    int m_historyRevision = 0;
    quint64 m_loadKey = 0;
    int m_quickInterval = quickPollInterval;
    int m_slowInterval = slowPollInterval;
    bool m_polling = false;
    quint64 m_pollGeneration = 0;
    QTimer *m_pollTimer = nullptr;
};
