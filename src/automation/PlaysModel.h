#pragma once

#include "automation/SavedProgram.h"
#include "automation/BackendRun.h"
#include "client/APIClient.h"
#include "client/JSONValue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class TaskHandle;

// The state of the Plays screen, without widgets: the draft in the editor
// (kept in the user defaults under four keys, read at construction and
// written on every change), the saved Plays of the stack, the one run the
// screen can have with its live steps and final reply, the message line and
// the discard question. Main thread only.
//
// A run keeps its id, stack and client: its step polls and its stop go there
// whatever the screen's stack or client become. The polls start with the run
// request, one at a time, each `pollInterval` after the previous one ended,
// and stop when the run ends or the model goes away. The run's own reply
// always applies, since only one run can be in flight.
class PlaysModel final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{350};
    static constexpr std::chrono::milliseconds listRefreshInterval{2000};
    static constexpr int runTimeoutSeconds = 300;
    static constexpr double runRequestTimeout = 330;

    static inline const QString sourceKey = QStringLiteral("quor_vallent_playground_source");
    static inline const QString programIDKey = QStringLiteral("quor_vallent_playground_program_id");
    static inline const QString programNameKey = QStringLiteral("quor_vallent_playground_program_name");
    static inline const QString starterKey = QStringLiteral("quor_vallent_playground_starter");

    static inline const QString notConnectedMessage = QStringLiteral("Backend is not connected.");
    static inline const QString newDraftMessage = QStringLiteral("New draft. Click Save to create a saved Play.");
    static inline const QString openedMessage = QStringLiteral("Opened saved Play.");
    static inline const QString listUnavailableMessage =
        QStringLiteral("Backend is not connected. Saved programs are unavailable.");
    static inline const QString invalidListMessage = QStringLiteral("The backend returned an invalid saved Plays list.");
    static inline const QString loadFailedPrefix = QStringLiteral("Could not load saved Plays: ");
    static inline const QString unlinkedMessage =
        QStringLiteral("This draft is not linked to a saved program in the current workspace.");
    static inline const QString workspaceChangedMessage =
        QStringLiteral("Workspace changed. Save this draft in the current workspace when ready.");
    static inline const QString saveNotConnectedMessage =
        QStringLiteral("Backend is not connected. Cannot save this Play.");
    static inline const QString nameMissingMessage = QStringLiteral("Enter a name before saving.");
    static inline const QString saveFailedPrefix = QStringLiteral("Could not save Play: ");
    static inline const QString invalidRecordMessage =
        QStringLiteral("The backend returned an invalid saved Play record.");
    static inline const QString deleteUnlinkedMessage = QStringLiteral("Select a saved Play before deleting.");
    static inline const QString deleteFailedPrefix = QStringLiteral("Could not delete Play: ");
    static inline const QString invalidScriptsMessage =
        QStringLiteral("The backend returned an invalid Scripts list.");
    static constexpr int listenerScriptLimit = 500;
    static inline const QString outputTab = QStringLiteral("Output");
    static inline const QString traceTab = QStringLiteral("Trace");

    // The run in flight.
    using ActiveRun = BackendRun;

    // The settings hold the stack and the user defaults; without them the
    // stack is "main" and the draft is not kept.
    explicit PlaysModel(AppSettings *settings, QObject *parent = nullptr);
    ~PlaysModel() override;

    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    QString group() const;

    // Whether the Plays section is the one shown (the screen stays built either way).
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    // What a new screen does when it appears: a draft still holding the former
    // starter text becomes the current starter; an edited one keeps its text.
    void migrateLegacyStarter();
    // The screen has appeared: the former starter is migrated and the saved
    // list follows visibility and connection from now on.
    void appear();
    // For a screen that outlives a change of the active stack (the main
    // window builds a new screen instead): the draft is unlinked and the new
    // stack's list loaded.
    void followWorkspaceChanges();
    void handleWorkspaceChange();

    // The connection's identity: base URL and token; none without a client.
    // Held in memory only (it carries the token).
    std::optional<QString> connectionID() const;
    // "visible:" and the connection while the section is shown, else "hidden".
    QString listTaskKey() const;
    // Loads the saved list and applies it unless a newer load, another stack
    // or connection, a cancelled list task or (in the background) a save,
    // delete or run made the reply stale.
    QCoro::Task<> refreshSavedPrograms(bool background, std::shared_ptr<TaskHandle> task = {});

    // ---- the draft ----
    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    const QString &currentProgramID() const { return m_currentProgramID; }
    void setCurrentProgramID(const QString &id);
    const QString &programName() const { return m_programName; }
    void setProgramName(const QString &name);
    const QString &selectedStarter() const { return m_selectedStarter; }
    void setSelectedStarter(const QString &starter);

    const QList<SavedProgram> &savedPrograms() const { return m_savedPrograms; }
    void setSavedPrograms(const QList<SavedProgram> &programs);
    // The saved Play the draft is linked to, when the list holds it.
    std::optional<SavedProgram> activeSavedProgram() const;
    // No linked record in the list, or its name or text differ (exactly).
    bool hasUnsavedChanges() const;

    // ---- editor changes ----
    void startNewDraft(const QString &name, const QString &code, const QString &starter);
    void loadSavedProgram(const SavedProgram &program);
    // Runs `change` at once when nothing would be lost, else keeps it (only the
    // latest) for the discard question.
    void replaceEditor(std::function<void()> change);
    bool confirmEditorChange() const { return m_confirmEditorChange; }
    bool hasPendingEditorChange() const { return bool(m_pendingEditorChange); }
    // The question's answers: Discard runs the waiting change, Cancel drops it.
    void discardAndApplyPendingChange();
    void cancelPendingChange();
    // The New button and an Open menu item.
    void newDraft();
    void open(const SavedProgram &program);

    // ---- message line ----
    const std::optional<QString> &programMessage() const { return m_programMessage; }
    bool programMessageIsError() const { return m_programMessageIsError; }
    void setProgramMessage(const std::optional<QString> &message, bool isError);

    // ---- run state ----
    bool running() const { return m_running; }
    const std::optional<ActiveRun> &activeRun() const { return m_activeRun; }
    bool stoppingRun() const { return m_stoppingRun; }
    bool savingProgram() const { return m_savingProgram; }
    bool deletingProgram() const { return m_deletingProgram; }
    const std::optional<JSONValue> &response() const { return m_response; }
    const JSONValue::Array &liveTrace() const { return m_liveTrace; }
    const std::optional<QString> &requestError() const { return m_requestError; }
    const QString &selectedOutputTab() const { return m_outputTab; }
    void setOutputTab(const QString &tab);
    // The steps the Trace tab lists.
    JSONValue::Array shownTrace() const;

    // ---- what the toolbar offers ----
    bool busy() const { return m_running || m_savingProgram || m_deletingProgram; }
    bool canStartNew() const { return !busy(); }
    bool canOpen() const { return !m_savedPrograms.isEmpty() && !busy() && m_client.has_value(); }
    bool canSave() const { return !busy() && !m_programName.trimmed().isEmpty(); }
    bool canRun() const { return !busy() && !m_source.trimmed().isEmpty(); }
    bool canStop() const { return m_activeRun.has_value() && !m_stoppingRun; }
    bool canDelete() const { return !busy() && !m_currentProgramID.isEmpty(); }
    bool canInsertTrigger() const { return !busy() && m_client.has_value(); }

    // ---- saving and deleting ----
    // Creates a saved Play from the draft, or updates the linked one.
    QCoro::Task<> saveProgram();
    // Deletes the linked saved Play; the editor keeps unsaved work as an unlinked draft.
    QCoro::Task<> deleteCurrentProgram();
    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    void requestDelete();
    void cancelDelete();
    // Closes the question and deletes (in a task of its own).
    void confirmDelete();
    QString deleteConfirmationMessage() const;

    // ---- trigger picker ----
    bool showListenerPicker() const { return m_showListenerPicker; }
    // The Script records offered, in the backend's order (disabled ones left out).
    const JSONValue::Array &listenerOptions() const { return m_listenerOptions; }
    bool loadingListeners() const { return m_loadingListeners; }
    // Shows the picker and loads the stack's Scripts afresh.
    void openListenerPicker();
    // Hides the picker; the reply of a load still in flight is dropped.
    void closeListenerPicker();
    // Writes the trigger line for `record` at the top of the program and
    // closes the picker; a record without a string "script_id" does nothing.
    void insertListener(const JSONValue &record);

    // ---- operations ----
    // Runs the editor text in the active stack; without a client only says so.
    QCoro::Task<> runProgram();
    // Asks the backend to stop the active run; the run ends with its own reply.
    QCoro::Task<> stopRun();
    // What the end of a run with this reply does: the reply is held, any error
    // goes and the screen is idle again.
    void applyRunReply(const JSONValue &reply);

    static QString runIDText(const QUuid &id) { return BackendRun::idText(id); }
    // The step poll of a run: the stack keeps only ASCII letters and digits.
    static QString pollPath(const QString &runID, const QString &group);
    // A saved Play's path; an id that would make a "." or ".." segment makes
    // a path the client refuses to send.
    static QString programPath(const QString &id);

signals:
    void visibleChanged();
    void sourceChanged();
    void currentProgramIDChanged();
    void programNameChanged();
    void selectedStarterChanged();
    void savedProgramsChanged();
    void confirmEditorChangeChanged();
    void programMessageChanged();
    // running, activeRun, stoppingRun, savingProgram and deletingProgram.
    void runStateChanged();
    void responseChanged();
    void liveTraceChanged();
    void requestErrorChanged();
    void outputTabChanged();
    void showDeleteConfirmationChanged();
    // showListenerPicker, listenerOptions and loadingListeners.
    void listenerPickerChanged();

private:
    void store(const QString &key, const QString &value);
    void setRunState(bool running, const std::optional<ActiveRun> &run, bool stopping);
    void setStopping(bool stopping);
    void setResponse(const std::optional<JSONValue> &response);
    void setLiveTrace(const JSONValue::Array &trace);
    void setRequestError(const std::optional<QString> &error);
    void setConfirmEditorChange(bool confirm);
    void setSaving(bool saving);
    void setDeleting(bool deleting);
    void updateListTask();
    QCoro::Task<> loadListenerScripts(std::shared_ptr<bool> cancelled);
    void setLoadingListeners(bool loading);
    static QCoro::Task<> listLoop(QPointer<PlaysModel> self, std::shared_ptr<TaskHandle> handle);
    void applyList(const QList<SavedProgram> &programs, bool background);
    // The step poll of the active run, restarted whenever the run changes.
    void followActiveRun();
    static QCoro::Task<> pollTrace(QPointer<PlaysModel> self, std::shared_ptr<TaskHandle> handle, ActiveRun run);

    AppSettings *m_settings;
    std::optional<APIClient> m_client;
    bool m_visible = false;

    QString m_source;
    QString m_currentProgramID;
    QString m_programName;
    QString m_selectedStarter;
    QList<SavedProgram> m_savedPrograms;

    bool m_running = false;
    std::optional<ActiveRun> m_activeRun;
    bool m_stoppingRun = false;
    bool m_savingProgram = false;
    bool m_deletingProgram = false;
    std::optional<JSONValue> m_response;
    JSONValue::Array m_liveTrace;
    std::optional<QString> m_requestError;
    std::optional<QString> m_programMessage;
    bool m_programMessageIsError = false;
    std::function<void()> m_pendingEditorChange;
    bool m_confirmEditorChange = false;
    QString m_outputTab = outputTab;
    std::shared_ptr<TaskHandle> m_pollTask;
    bool m_showDeleteConfirmation = false;
    bool m_appeared = false;
    bool m_listApplied = false; // a new screen's first list always applies
    quint64 m_listRequest = 0;
    QString m_listKey;
    std::shared_ptr<TaskHandle> m_listTask;
    bool m_showListenerPicker = false;
    JSONValue::Array m_listenerOptions;
    bool m_loadingListeners = false;
    std::shared_ptr<bool> m_listenerLoadCancelled; // of the newest picker load
};
