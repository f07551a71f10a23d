#pragma once

#include "automation/CronJobRow.h"
#include "automation/CronRunRecord.h"
#include "client/APIClient.h"

#include <QList>
#include <QObject>
#include <QSet>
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
// the history revision, the polling rhythm, and the job actions (Run Now,
// Stop, enable or disable, delete) with their in-flight markers and the
// sheets they open. Main thread only.
//
// Every load carries a key: only the newest load's reply or failure is
// applied (and clears `loading`); an older one is dropped without a word.
//
// Actions never act on a row without its own "job_id", so nothing is sent
// with an id made up here. A failed action only sets the banner: its markers
// are cleared and nothing is reloaded.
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
    // A manual run's request stays open while the run lasts.
    static constexpr double runTimeoutSeconds = 3700;

    // The Run Now request in flight: the job, the run id made here, the stack.
    struct ManualRun
    {
        QString job;
        QString id;
        QString group;
        bool operator==(const ManualRun &) const = default;
    };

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

    // The job actions. Each does nothing without a client. (Coroutines: the
    // job is taken by value, as the caller's copy may be gone when it resumes.)
    QCoro::Task<> runNow(CronJobRow job);
    QCoro::Task<> stopRun(CronJobRow job);
    QCoro::Task<> setEnabled(CronJobRow job, bool enabled);
    QCoro::Task<> deleteJob(CronJobRow job);

    // The run a stop would name: this screen's own run id while that job's
    // Run Now waits in the current stack, else the record's "active_run_id".
    std::optional<QString> activeRunID(const CronJobRow &job) const;
    bool canStop(const CronJobRow &job) const;
    // Run Now is offered only for an enabled, timed, idle job while no Run
    // Now or enable/disable request is in flight.
    bool canRunNow(const CronJobRow &job) const;
    // The Enabled switch and the menu's enable item.
    bool canSwitch(const CronJobRow &job) const;
    bool canAct(const CronJobRow &job) const { return job.hasJobID; }

    const std::optional<ManualRun> &manualRun() const { return m_manualRun; }
    const std::optional<QString> &actionJobID() const { return m_actionJobID; }
    const QSet<QString> &stoppingJobs() const { return m_stoppingJobs; }

    // Sheets: setting one opens it, clearing it closes it.
    const std::optional<CronRunSheet> &runSheet() const { return m_runSheet; }
    void setRunSheet(const std::optional<CronRunSheet> &sheet);
    const std::optional<CronHistoryRequest> &historyRequest() const { return m_historyRequest; }
    void setHistoryRequest(const std::optional<CronHistoryRequest> &request);
    void showHistory(const CronJobRow &job);
    const std::optional<CronJobRow> &pendingDelete() const { return m_pendingDelete; }
    void setPendingDelete(const std::optional<CronJobRow> &job);
    // The delete confirmation's message for the pending job.
    QString deleteMessage() const;
    // The confirmation's "Delete": deletes the pending job and clears it at once.
    void confirmDelete();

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
    // manualRun, actionJobID or stoppingJobs changed.
    void actionsChanged();
    void runSheetChanged();
    void historyRequestChanged();
    void pendingDeleteChanged();

private:
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);
    void apply(const JSONValue::Array &elements);
    void raiseHistoryRevision();
    void setActionJobID(const std::optional<QString> &id);
    void setManualRun(const std::optional<ManualRun> &run);
    void setStopping(const QString &id, bool stopping);
    QString jobPath(const CronJobRow &job, const QString &action = {}) const;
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
    std::optional<ManualRun> m_manualRun;
    std::optional<QString> m_actionJobID;
    QSet<QString> m_stoppingJobs;
    std::optional<CronRunSheet> m_runSheet;
    std::optional<CronHistoryRequest> m_historyRequest;
    std::optional<CronJobRow> m_pendingDelete;
};
