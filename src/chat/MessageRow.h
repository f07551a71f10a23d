#pragma once

#include "chat/ChatMessage.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class CircleIconButton;
class FittedTextView;
class GenerationMetricsView;
class QHBoxLayout;
class ShowAllTextButton;
class QVBoxLayout;
class ToolChipColumn;

// One message of the conversation. A user message is a bubble on the right
// (with a pencil when an edit action is given); an assistant or error
// message has an avatar on the left, its tool chips, its text (or "Thinking…"
// while it is pending and still empty) and the metrics of its turn.
//
// The row is updated in place as its message changes: the chips follow their
// calls by id (so an open chip stays open), and the text is rendered again
// only when it or the pending flag changed, through the shared markdown cache.
// The chips are one drawn column (ToolChipColumn): a reply of thousands of
// calls costs what its part on screen costs.
class MessageRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int userGroupMaximumWidth = 640;
    static constexpr int userLeadingSpace = 60;
    static constexpr int contentMaximumWidth = 740;
    static constexpr int avatarSize = 26;
    static constexpr qreal messageFontSize = 14.5;
    static constexpr qreal assistantLineSpacing = 5;

    MessageRow(const ChatMessage &message, std::function<void()> onEdit = {}, QWidget *parent = nullptr);

    // The same message, changed.
    void setMessage(const ChatMessage &message);
    QUuid messageId() const { return m_id; }
    ChatMessage::Role role() const { return m_role; }

    // Parts, absent when not shown.
    CircleIconButton *editButton() const { return m_editButton; }
    FittedTextView *textView() const;
    QWidget *thinkingPlaceholder() const;
    // The tool calls' chips (absent on the user's side, hidden without calls).
    ToolChipColumn *toolCalls() const { return m_toolCalls; }
    GenerationMetricsView *metricsView() const;
    // "Show all" under a long text cut to its beginning (LongMessageText).
    ShowAllTextButton *showAllButton() const;
    QWidget *avatar() const { return m_avatar; }
    QWidget *bubble() const { return m_bubble; }

signals:
    // A part of the row (`rect`, in the row) that the keyboard moved to
    // should come into view.
    void wantsVisible(const QRect &rect);

private:
    void buildUserRow(const std::function<void()> &onEdit);
    void buildAssistantRow();
    void syncTools(const QList<ToolCall> &tools);
    void syncBody(const ChatMessage &message);
    void syncMetrics(const ChatMessage &message);
    void renderText(const ChatMessage &message);
    void syncShowAll(const QString &text);

    QUuid m_id;
    ChatMessage::Role m_role;
    QString m_shownText;
    bool m_shownPending = false;
    bool m_rendered = false; // the text view shows m_shownText as parsed for m_shownPending
    bool m_styled = false;

    CircleIconButton *m_editButton = nullptr;
    QWidget *m_bubble = nullptr;
    QWidget *m_avatar = nullptr;
    FittedTextView *m_text = nullptr;
    QWidget *m_thinking = nullptr;
    QVBoxLayout *m_content = nullptr;
    ToolChipColumn *m_toolCalls = nullptr;
    GenerationMetricsView *m_metrics = nullptr;
    ShowAllTextButton *m_showAll = nullptr;
};
