#pragma once

#include "chat/ChatHistoryView.h"
#include "chat/ChatMessage.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class AppButton;
class AppSettings;
class BackendManager;
class ChatModel;
class CircleIconButton;
class ComposerBox;
class ComposerState;
class ContextMeterView;
class ErrorBanner;
class FadeBand;
class MessageRow;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class SuggestionChip;
class SuggestionGrid;
class TitlePill;

// The chat screen: the active chat of the window's chat model under a
// floating top bar (title, context meter, new chat), with the composer
// centred in a welcome panel while the chat has no messages and docked under
// the history once it has. It owns the composer's screen state for as long as
// it is shown, takes over a prompt handed on from the prompt library, and
// turns a user message's edit action into an edit in the composer. It stores
// nothing itself: every chat action goes through the chat model.
//
// Rows exist only near the viewport (ChatHistoryView), updated in place by
// message id; a streamed change re-renders only its own row, coalesced to at
// most about 30 updates a second, and is laid out and scrolled in the same
// pass. A new message (or another conversation) brings the end into view,
// even when the user scrolled up, and so does the screen's first appearance
// with messages; while a reply streams the history follows its end unless
// the user has scrolled up. The composer's text is the active chat's draft,
// kept by the chat model, so it outlives the screen.
class ChatView : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        // Opens the application's Settings window ("Open Settings").
        std::function<void()> openSettings;
        // Takes the main window's pending prompt: returns it and clears it.
        std::function<std::optional<QString>()> takePendingPrompt;
    };

    static constexpr int updateInterval = 33; // ms between coalesced row updates
    static constexpr int historyTopInset = 64;
    static constexpr int historyBottomInset = 16;
    static constexpr int dockMaximumWidth = 760;
    static constexpr int welcomeMaximumWidth = 720;
    static inline const QString fallbackTitle = QStringLiteral("New chat");

    // The chat model and the settings must outlive the screen; the backend
    // manager may be null (the composer's client is then set directly).
    ChatView(ChatModel *chat, AppSettings *settings, BackendManager *backend, QStringList prompts,
             Options options = {}, QWidget *parent = nullptr);
    ~ChatView() override;

    ComposerState *composer() const { return m_composer; }
    ComposerBox *composerBox() const { return m_composerBox; }

    // The active chat's title, "New chat" when there is none or it is not listed.
    QString currentTitle() const;
    static QString titleOf(const ChatModel &chat);

    // ---- parts ----
    bool showsWelcome() const { return m_showingWelcome; }
    QWidget *welcomePanel() const { return m_welcome; }
    QWidget *modelWarning() const { return m_modelWarning; }
    AppButton *openSettingsButton() const { return m_openSettings; }
    QList<SuggestionChip *> suggestionChips() const;
    ChatHistoryView *history() const { return m_history; }
    QWidget *dock() const { return m_dock; }
    QList<MessageRow *> rows() const;
    MessageRow *row(const QUuid &messageId) const;
    QWidget *editingBanner() const { return m_editingBanner; }
    QAbstractButton *cancelEditButton() const { return m_cancelEdit; }
    TitlePill *titlePill() const { return m_title; }
    ContextMeterView *contextMeter() const { return m_meter; }
    CircleIconButton *newChatButton() const { return m_newChat; }
    ErrorBanner *errorBanner() const { return m_errorBanner; }

public slots:
    // Takes the pending prompt, when there is one and the screen is on view
    // (it also does so each time it is shown): the prompt replaces the typed
    // text, ends an edit and focuses the composer. Nothing is sent.
    void takePendingPrompt();
    // The keyboard focus to the composer's editor (a new chat is started).
    void focusComposer();

signals:
    // Rows were brought up to date with the model (after each coalesced update).
    void rowsUpdated();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildWelcome();
    QWidget *buildConversation();
    void buildTopBar();
    MessageRow *makeRow(const ChatMessage &message, QWidget *parent);
    void markChanged(const QUuid &id);
    void flushChanges();
    void refreshBody();
    void refreshTitle();
    void refreshMeter();
    void refreshNewChat();
    void refreshModelWarning();
    void refreshEditing();
    void refreshError();
    void placeOverlays();
    void followEndIfMoved();

    QPointer<ChatModel> m_chat;
    QPointer<AppSettings> m_settings;
    Options m_options;
    QStringList m_prompts;
    ComposerState *m_composer = nullptr;
    ComposerBox *m_composerBox = nullptr;

    bool m_showingWelcome = false;
    bool m_shownOnce = false;
    QWidget *m_welcome = nullptr;
    QVBoxLayout *m_welcomeComposerSlot = nullptr;
    QWidget *m_modelWarning = nullptr;
    AppButton *m_openSettings = nullptr;
    SuggestionGrid *m_suggestions = nullptr;

    QWidget *m_conversation = nullptr;
    ChatHistoryView *m_history = nullptr;
    QWidget *m_dock = nullptr;
    QVBoxLayout *m_dockColumn = nullptr;
    QWidget *m_editingBanner = nullptr;
    QAbstractButton *m_cancelEdit = nullptr;

    FadeBand *m_fade = nullptr;
    int m_topBarBottom = 0; // where the history's viewport starts
    TitlePill *m_title = nullptr;
    ContextMeterView *m_meter = nullptr;
    CircleIconButton *m_newChat = nullptr;
    ErrorBanner *m_errorBanner = nullptr;

    QSet<QUuid> m_changed;
    QTimer m_updateTimer;

    // What the history follows: the last message's text and tool count and
    // the number of messages, as last seen; and whether the last message has
    // its metrics, which arrive with the end of a turn under the text.
    struct EndMark
    {
        std::optional<QString> lastText;
        std::optional<qsizetype> lastTools;
        qsizetype count = 0;
        bool lastHasMetrics = false;
        friend bool operator==(const EndMark &, const EndMark &) = default;
    };
    EndMark endMark() const;
    EndMark m_endMark;
};
