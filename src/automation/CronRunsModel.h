#pragma once

#include "automation/CronRunRecord.h"
#include "client/APIClient.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The runs of one job (with a job id) or of the whole stack (without), as the
// two run histories show them. Built with the client and the stack of the
// moment; main thread only.
//
// Every load carries a key and only the newest one applies its runs or its
// error and clears `loading`: a slower, older reply never overwrites a newer
// list, and a superseded load reports nothing. The stack history clears
// `error` when a load or an open starts; the job history keeps it until a
// load succeeds. A reply without a "runs" array is an error; the runs shown
// stay.
class CronRunsModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    static constexpr double requestTimeoutSeconds = 30;
    static constexpr int jobRunLimit = 100;
    static inline const QString invalidHistoryMessage =
        QStringLiteral("The backend returned an invalid run history.");

    CronRunsModel(APIClient client, QString group, std::optional<QString> jobID, QObject *parent = nullptr);

    bool isStackHistory() const { return !m_jobID; }
    const QString &group() const { return m_group; }
    const JSONValue::Array &runs() const { return m_runs; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    // The run whose result sheet is open; clearing it closes the sheet.
    const std::optional<CronRunSheet> &selectedRun() const { return m_selectedRun; }
    void setSelectedRun(const std::optional<CronRunSheet> &sheet);

    // GET the runs of the job, or of the stack.
    QCoro::Task<> load();
    // Stack history: fetches one run and opens its result sheet under `name`.
    // Only the newest open applies; a record without a string "run_id" does nothing.
    QCoro::Task<> open(JSONValue run, QString name);
    // Job history: opens the result sheet of a listed run, without a request.
    void choose(const JSONValue &run, const QString &title);
    // The first load, once (when the history is first shown).
    void start();
    // Stack history: loads again when the revision changes after start().
    void setRevision(int revision);
    int revision() const { return m_revision; }

signals:
    void runsChanged();
    void loadingChanged();
    void errorChanged();
    void selectedRunChanged();

private:
    QString listPath() const;
    void setLoading(bool loading);
    void setError(const std::optional<QString> &error);

    APIClient m_client;
    QString m_group;
    std::optional<QString> m_jobID;
    JSONValue::Array m_runs;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<CronRunSheet> m_selectedRun;
    quint64 m_listRequest = 0;
    quint64 m_detailRequest = 0;
    int m_revision = 0;
    bool m_started = false;
};
