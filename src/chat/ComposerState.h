#pragma once

#include "chat/ChatModel.h"
#include "chat/ContextEstimate.h"
#include "client/APIClient.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

class AppSettings;
class BackendManager;

// The composer's screen state, owned by the chat screen for as long as it is
// shown: the text being typed, the message being edited, the focus flag, the
// flag the chat files bar raises while it changes the chat's files, and the
// cache of the context estimate. Also the composer's rules: when a message
// may be sent, sending it (or the edit), and the estimate the context meter
// shows, recomputed when something it depends on changes. Main thread only.
//
// The text and the edit are the active chat's draft, kept by the chat model
// (ChatModel::Draft): the state shows the draft of the chat on view and
// writes every change back, so a draft outlives the screen. An edit
// remembers the chat and the message it was taken from; a change of the
// active chat ends it as "Cancel" does, so an edit never applies to another
// chat. When a turn cannot start, its text comes back into an empty composer.
class ComposerState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(bool preparingFiles READ preparingFiles WRITE setPreparingFiles NOTIFY preparingFilesChanged)
    Q_PROPERTY(bool editing READ isEditing NOTIFY editingChanged)
    Q_PROPERTY(bool sendDisabled READ sendDisabled NOTIFY sendDisabledChanged)
    Q_PROPERTY(qint64 estimatedContextTokens READ estimatedContextTokens NOTIFY estimateChanged)

public:
    // Editor height in layout units.
    static constexpr qreal editorBaseHeight = 22;
    static constexpr qreal editorRowHeight = 18;
    static constexpr qreal editorMinimumHeight = 46;
    static constexpr qreal editorMaximumHeight = 168;
    static constexpr int editorRowCharacters = 80;
    // Least time between two estimates while a message changes (ms).
    static constexpr int estimateInterval = 250;
    // The model chip shows at most this many characters.
    static constexpr int chipCharacters = 30;

    // The chat model and the settings are not owned and must outlive the state.
    ComposerState(ChatModel *chat, AppSettings *settings, QObject *parent = nullptr);
    ~ComposerState() override;

    ChatModel *chat() const { return m_chat; }
    AppSettings *settings() const;

    // The backend client of the moment (BackendManager.client).
    void setClient(const std::optional<APIClient> &client);
    const std::optional<APIClient> &client() const { return m_client; }
    // Keeps the client in step with the backend manager's.
    void bindBackend(BackendManager *backend);

    QString input() const { return m_input; }
    void setInput(const QString &input);
    bool focused() const { return m_focused; }
    void setFocused(bool focused);
    bool preparingFiles() const { return m_preparingFiles; }
    void setPreparingFiles(bool preparing);
    const std::optional<ChatModel::EditTarget> &editing() const { return m_editing; }
    bool isEditing() const { return m_editing.has_value(); }
    ContextEstimateCache &estimateCache() { return m_estimateCache; }

    // ---- actions ----
    // The edit action of a user message: its text into the composer, the edit
    // begun and the editor focused. Nothing for a message that is not a user
    // message of the active chat.
    void beginEdit(const QUuid &messageId);
    // The dock's "Cancel": the edit ends, the composer empties and keeps the focus.
    void cancelEdit();
    // A prompt picked in the prompt picker (or handed over by the prompt
    // library): it replaces the text, ends an edit and focuses the editor.
    void takePrompt(const QString &text);
    // Sends the text, or the edit; refused (nothing changes) while no chat model
    // is configured, no backend runs, a turn runs, the files bar is busy or the
    // text is blank. Starts the turn and returns without waiting for it.
    void send();
    // Asks the backend to stop the running turn.
    void stop();

    // ---- derived ----
    bool sendDisabled() const;
    qint64 estimatedContextTokens() const { return m_estimate; }
    // Times the estimate was computed since the state was made.
    int estimateComputations() const { return m_estimateComputations; }
    qint64 contextLimit() const;
    QString modelName() const; // AppSettings.llmModel as stored
    bool hasModel() const;     // trimmed, not empty

    // ---- rules ----
    // 22 + 18 per visual row (max(1, ceil(n / 80)) rows for a line of n
    // characters, lines split at line feeds), kept within 46 to 168.
    static qreal editorHeight(const QString &input);
    // While busy: stopping. Otherwise blank model or text, files being prepared, or stopping.
    static bool sendDisabled(bool busy, bool stopping, const QString &model, const QString &input,
                             bool preparingFiles);
    // Over 30 characters: the first 15, "…" and the last 14.
    static QString modelChipText(const QString &text);

signals:
    void inputChanged();
    void focusedChanged();
    void preparingFilesChanged();
    void editingChanged();
    void sendDisabledChanged();
    void estimateChanged();
    void clientChanged();
    // A prompt replaced the text (takePrompt): the caret goes after it.
    void promptTaken();
    // Another chat's draft is shown: the caret goes after its text.
    void draftShown();
    // An action handed the user text to go on with (an edit begun or
    // cancelled, a prompt taken): the keyboard goes to the editor, caret at
    // the end, even while the state already counts as focused (the report of
    // a focus lost to the button just pressed may still be on its way).
    void keyboardWanted();

private:
    void setEditing(const std::optional<ChatModel::EditTarget> &target);
    void handKeyboardToEditor();
    void activeChatChanged();
    void draftChanged(const QString &chatKey);
    // Shows the draft of the chat on view, writing nothing back.
    void showDraft(const ChatModel::Draft &draft);
    void storeDraft();
    void promptReturned(const QString &text);
    void refreshSendDisabled();
    void refreshEstimate();
    QCoro::Task<> editAndRefocus(ChatModel::EditTarget target, QString text, APIClient client);

    QPointer<ChatModel> m_chat;
    QPointer<AppSettings> m_settings;
    QPointer<BackendManager> m_backend;
    std::optional<APIClient> m_client;
    QString m_input;
    bool m_focused = false;
    bool m_preparingFiles = false;
    std::optional<ChatModel::EditTarget> m_editing;
    std::optional<QString> m_draftChat; // whose draft is shown
    ContextEstimateCache m_estimateCache;
    qint64 m_estimate = 0;
    int m_estimateComputations = 0;
    QTimer m_estimateTimer;
    bool m_sendDisabled = true;
};
