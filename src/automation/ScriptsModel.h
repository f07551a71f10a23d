#pragma once

#include "automation/ScriptRow.h"
#include "automation/ScriptSheets.h"
#include "automation/BackendRun.h"
#include "client/APIClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class AppSettings;
class ChatModel;

// The state of the Scripts screen: the active stack's Scripts as the backend
// lists or finds them, the search text that picks between the two, the
// selection, the sheets (editor, run inputs, run result) and delete
// confirmation it presents, and the one run it can have in flight. Every call
// goes to the backend with the stack of the moment as "group_id"; nothing is
// kept between screens. No widgets; main thread only.
//
// Loads: typing waits queryDelay of unchanged non-empty text, then loads; an
// empty field loads at once. Every load carries a request key and only the
// newest one applies its reply or failure and clears `loading`; an older load
// (also one whose query changed while it ran) ends without a trace. Runs: one
// at a time, with the run id, stack and client kept for its stop; a stop
// answer counts only while that run is still in flight.
class ScriptsModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)

public:
    static constexpr std::chrono::milliseconds queryDelay{220};
    static constexpr int searchLimit = 100;
    static constexpr int listLimit = 500;

    static inline const QString notFoundMessage = QStringLiteral("Script not found. Refresh the list and try again.");
    static inline const QString invalidListMessage = QStringLiteral("The backend returned an invalid Scripts list.");

    // The run in flight.
    using ActiveRun = BackendRun;

    // The settings (the active stack) are not owned and must outlive the model;
    // without them the stack is "main".
    explicit ScriptsModel(AppSettings *settings, QObject *parent = nullptr);
    ~ScriptsModel() override;

    // The backend client of the moment; none while the backend is not running.
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    QString group() const;

    // Loads again whenever the chat's Script revision moves to a value above 0.
    void followChat(ChatModel *chat);
    // What a screen does when it appears: loads for the (empty or given) query,
    // and once more when the chat's Script revision is already above 0.
    void start();

    // ---- observable state ----
    const QList<ScriptRow> &scripts() const { return m_scripts; }
    const ScriptRow *row(const QString &id) const; // the first row with that id
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString> &id);
    bool loading() const { return m_loading; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    // True while typed text waits for its load.
    bool queryPending() const { return m_queryTimer.isActive(); }
    // Loads whose reply has not come back yet, superseded ones included.
    int loadsInFlight() const { return m_loadsInFlight; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);

    const std::optional<ScriptEditor> &editor() const { return m_editor; }
    const std::optional<ScriptRow> &scriptPendingDelete() const { return m_scriptPendingDelete; }
    const std::optional<ScriptRunRequest> &runRequest() const { return m_runRequest; }
    const std::optional<ScriptRunSheet> &runResult() const { return m_runResult; }
    const std::optional<QString> &runningID() const { return m_runningID; }
    const std::optional<ActiveRun> &activeRun() const { return m_activeRun; }
    bool stopping() const { return m_stopping; }

    // ---- what each row offers ----
    bool canEdit(const ScriptRow &row) const;
    bool canRun(const ScriptRow &row) const;    // no run in progress, enabled
    bool canStop(const ScriptRow &row) const;   // this row's run, no stop under way
    bool canSwitch(const ScriptRow &row) const; // not running
    bool canDelete(const ScriptRow &row) const; // not running
    // The text of the delete confirmation.
    QString deleteMessage() const;

    // ---- operations (each does nothing without a client) ----
    QCoro::Task<> load();
    QCoro::Task<> setEnabled(ScriptRow row, bool enabled);
    // Reads the Script afresh and opens the editor on what came back.
    QCoro::Task<> edit(ScriptRow row);
    QCoro::Task<> deleteScript(ScriptRow row);
    // Asks for the inputs the run command needs, or runs at once without any.
    QCoro::Task<> run(ScriptRow row);
    QCoro::Task<> executeRun(ScriptRow row, QStringList args);
    QCoro::Task<> stopRun();

    // ---- sheets and confirmation ----
    void openNewScript();
    void closeEditor();
    void requestDelete(const ScriptRow &row);
    void cancelDelete();
    // Deletes the pending row (in a task of its own) and closes the confirmation at once.
    void confirmDelete();
    // The input sheet's "Run Script": closes it and runs with the values.
    void submitRunRequest(const QStringList &values);
    void closeRunRequest();
    void closeRunResult();

    static QString runIDText(const QUuid &id) { return BackendRun::idText(id); }

signals:
    void scriptsChanged();
    void selectedIDChanged();
    void loadingChanged();
    void queryChanged();
    void errorChanged();
    void editorChanged();
    void scriptPendingDeleteChanged();
    void runRequestChanged();
    void runResultChanged();
    // runningID() and activeRun() change together.
    void runningChanged();
    void stoppingChanged();

private:
    void setLoading(bool loading);
    void setStopping(bool stopping);
    void setEditor(const std::optional<ScriptEditor> &editor);
    void setRunRequest(const std::optional<ScriptRunRequest> &request);
    void setRunResult(const std::optional<ScriptRunSheet> &result);
    void setRunning(const std::optional<QString> &rowID, const std::optional<ActiveRun> &run);
    void applyList(const JSONValue::Array &records);
    // A backend call's reply, or the failure's text.
    struct Outcome
    {
        JSONValue reply;
        std::optional<QString> failure;
    };
    static QCoro::Task<Outcome> outcomeOf(QCoro::Task<JSONValue> call);
    // Sends `tool` with the row's id and the stack. The reply; none when
    // nothing was sent, the model went away, or the call failed (its text then
    // in error()).
    QCoro::Task<std::optional<JSONValue>> callAboutRow(QString tool, ScriptRow row);
    static QCoro::Task<Outcome> callTool(const APIClient &client, const QString &name,
                                         const JSONValue::Object &arguments);

    AppSettings *m_settings;
    std::optional<APIClient> m_client;
    QPointer<ChatModel> m_chat;
    QTimer m_queryTimer;
    quint64 m_loadKey = 0;
    int m_loadsInFlight = 0;

    QList<ScriptRow> m_scripts;
    std::optional<QString> m_selectedID;
    bool m_loading = false;
    QString m_query;
    std::optional<QString> m_error;
    std::optional<ScriptEditor> m_editor;
    std::optional<ScriptRow> m_scriptPendingDelete;
    std::optional<ScriptRunRequest> m_runRequest;
    std::optional<ScriptRunSheet> m_runResult;
    std::optional<QString> m_runningID;
    std::optional<ActiveRun> m_activeRun;
    bool m_stopping = false;
};
