/*
 * Lays out one chat message and keeps its widgets in step with the message's later states. The
 * constructor builds either the user side or the assistant side, then passes the message to
 * setMessage, which also handles every later change. On the assistant side setMessage restyles on
 * a change of role, then brings chips, body and metrics up to date in turn; on the user side it
 * only renders the text. Widgets that not every message needs, the "Show all" button and the
 * metrics, are created at first need and afterwards hidden or shown again.
 */
#include "chat/MessageRow.h"

#include "chat/ChatMarkdownCache.h"
#include "chat/FittedTextView.h"
#include "chat/GenerationMetricsView.h"
#include "chat/LongMessageText.h"
#include "chat/ToolChipColumn.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int groupSpacing = 6;
constexpr int editButtonSize = 26;
constexpr int bubblePaddingH = 16;
constexpr int bubblePaddingV = 10;
constexpr qreal bubbleRadius = 18;
constexpr qreal userLineSpacing = 4;
constexpr int rowSpacing = 12;
constexpr int contentSpacing = 10;
// Used both for the "Thinking…" line and for the text view, so the first line starts at the same
// height when the text replaces the placeholder.
constexpr int bodyTopPadding = 3;
constexpr int thinkingSpacing = 8;
constexpr qreal avatarSymbolSize = 11;

// Marks the height as depending on the width, as wrapped text needs: a narrower row has to become
// taller.
QSizePolicy widthFirst(QSizePolicy::Policy horizontal = QSizePolicy::Expanding)
{
    QSizePolicy policy(horizontal, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

// The soft bubble behind a user message.
class Bubble : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), bubbleRadius), AppTheme::accentSoft());
    }
};

// The round avatar of an assistant or error message.
class Avatar : public QWidget
{
public:
    explicit Avatar(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(MessageRow::avatarSize, MessageRow::avatarSize);
    }

    // The colours and the symbol are chosen at paint time from m_error, so a new role shows only
    // after the repaint asked for here.
    void setRole(ChatMessage::Role role)
    {
        m_error = role == ChatMessage::Role::error;
        setAccessibleName(m_error ? QStringLiteral("Error") : QStringLiteral("Assistant"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_error ? AppTheme::withOpacity(AppTheme::systemRed(), 0.1) : AppTheme::accentSoft());
        painter.drawEllipse(QRectF(rect()));
        // Rounded to whole units: 11 * 1.15 = 12.65 becomes 13, and in the 26 wide avatar the
        // centred box runs from 6.5 to 19.5.
        const qreal glyph = std::round(avatarSymbolSize * 1.15);
        const QRectF box(width() / 2.0 - glyph / 2, height() / 2.0 - glyph / 2, glyph, glyph);
        Icons::paint(painter, box, m_error ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("brain.head.profile"),
                     m_error ? AppTheme::systemRed() : AppTheme::accent(), 2.2);
    }

private:
    bool m_error = false;
};

} // namespace

// The side is fixed here by the role, since each build method creates only its own side's widgets.
// The build must come before setMessage, which uses m_text and, for an assistant or error message,
// the avatar, the chips and the placeholder without checking for null.
MessageRow::MessageRow(const ChatMessage &message, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent), m_id(message.id), m_role(message.role)
{
    setSizePolicy(widthFirst());
    if (message.role == ChatMessage::Role::user)
        buildUserRow(onEdit);
    else
        buildAssistantRow();
    setMessage(message);
}

void MessageRow::buildUserRow(const std::function<void()> &onEdit)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(groupSpacing);
    row->addSpacerItem(new QSpacerItem(userLeadingSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The maximum applies to pencil and bubble together. With a pencil the bubble gets 640 - (26 +
    // 6) = 608, and its text 608 - 2 * 16 = 576; without one, 640 and 608. An empty `onEdit` makes
    // no pencil, and editButton() stays null.
    int bubbleWidth = userGroupMaximumWidth;
    if (onEdit) {
        m_editButton = new CircleIconButton(QStringLiteral("pencil"), QStringLiteral("Edit and regenerate from here"),
                                            false, onEdit, this);
        m_editButton->setFixedSize(editButtonSize, editButtonSize);
        m_editButton->setAccessibleName(QStringLiteral("Edit message and regenerate"));
        row->addWidget(m_editButton, 0, Qt::AlignVCenter);
        bubbleWidth -= editButtonSize + groupSpacing;
    }
    m_bubble = new Bubble(this);
    m_bubble->setSizePolicy(widthFirst(QSizePolicy::Preferred));
    m_bubble->setMaximumWidth(bubbleWidth);
    auto *inside = new QVBoxLayout(m_bubble);
    inside->setContentsMargins(bubblePaddingH, bubblePaddingV, bubblePaddingH, bubblePaddingV);
    m_text = new FittedTextView(m_bubble);
    m_text->setTextStyle(AppFont::system(messageFontSize), AppTheme::text(), userLineSpacing);
    m_text->setBackdrop(AppTheme::accentSoft());
    m_text->setPreferredMaximumWidth(bubbleWidth - 2 * bubblePaddingH);
    inside->addWidget(m_text);
    row->addWidget(m_bubble, 0, Qt::AlignVCenter);
}

void MessageRow::buildAssistantRow()
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    auto *avatar = new Avatar(this);
    m_avatar = avatar;
    row->addWidget(avatar, 0, Qt::AlignTop);

    auto *column = new QWidget(this);
    column->setSizePolicy(widthFirst());
    column->setMaximumWidth(contentMaximumWidth);
    m_content = new QVBoxLayout(column);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(contentSpacing);
    m_toolCalls = new ToolChipColumn(column);
    m_toolCalls->hide();
    // The chip column reports a rect in its own coordinates, while wantsVisible speaks in those of
    // the row. The column starts right of the avatar and the spacing, at 26 + 12 = 38 in a
    // left-to-right layout, so x = 0 there becomes 38 here.
    connect(m_toolCalls, &ToolChipColumn::currentMoved, this, [this](const QRect &rect) {
        emit wantsVisible(rect.translated(m_toolCalls->mapTo(this, QPoint(0, 0))));
    });
    m_content->addWidget(m_toolCalls);

    m_thinking = new QWidget(column);
    auto *thinking = new QHBoxLayout(m_thinking);
    thinking->setContentsMargins(0, bodyTopPadding, 0, 0);
    thinking->setSpacing(thinkingSpacing);
    thinking->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_thinking), 0, Qt::AlignVCenter);
    thinking->addWidget(plainLabel(QStringLiteral("Thinking…"), AppFont::system(messageFontSize), AppTheme::secondaryText(),
                                   m_thinking),
                        0, Qt::AlignVCenter);
    thinking->addStretch(1);
    m_content->addWidget(m_thinking);

    m_text = new FittedTextView(column);
    m_text->setTopPadding(bodyTopPadding);
    // The column is at its widest in most windows.
    m_text->setExpectedWidth(contentMaximumWidth);
    m_text->setBackdrop(AppTheme::canvas());
    m_content->addWidget(m_text);

    // The column takes the width first, by its stretch of 1; the trailing stretch gets what is
    // left once the column has reached its maximum, which keeps it next to the avatar in a wide
    // window.
    row->addWidget(column, 1);
    row->addStretch(0);
}

// isHidden reads the view's own state. isVisible would also be false while a parent is hidden, and
// the part would then seem absent from a row that is not on screen yet. The other part accessors
// follow the same rule.
FittedTextView *MessageRow::textView() const
{
    return m_text && !m_text->isHidden() ? m_text : nullptr;
}

QWidget *MessageRow::thinkingPlaceholder() const
{
    return m_thinking && !m_thinking->isHidden() ? m_thinking : nullptr;
}

GenerationMetricsView *MessageRow::metricsView() const
{
    return m_metrics && !m_metrics->isHidden() ? m_metrics : nullptr;
}

void MessageRow::setMessage(const ChatMessage &message)
{
    m_id = message.id;
    if (m_role == ChatMessage::Role::user) {
        // Tools and metrics are never shown on the user's side.
        renderText(message);
        return;
    }
    // The constructor has already stored the role, so on the first call the comparison alone would
    // find no change and leave avatar and text unstyled; m_styled forces that first pass. Later
    // only a change of role, such as an assistant reply that turns into an error, comes through
    // here.
    if (message.role != m_role || !m_styled) {
        m_role = message.role;
        m_styled = true;
        // m_avatar is a plain QWidget pointer because Avatar is local to this file;
        // buildAssistantRow, the one place that sets it, stores an Avatar.
        static_cast<Avatar *>(m_avatar)->setRole(m_role);
        m_text->setTextStyle(AppFont::system(messageFontSize),
                             m_role == ChatMessage::Role::error ? AppTheme::systemRed() : AppTheme::text(),
                             assistantLineSpacing);
        // Makes renderText show the text again under the new style, even when the text and the
        // pending flag are unchanged.
        m_rendered = false;
    }
    syncTools(message.tools);
    syncBody(message);
    syncMetrics(message);
}

// The early return spares the parsing when nothing that affects the text has changed. m_rendered
// is part of the test because a first message that is empty and not pending would match the
// initial values of the other two fields.
void MessageRow::renderText(const ChatMessage &message)
{
    if (m_rendered && message.text == m_shownText && message.pending == m_shownPending)
        return;
    // Only a reply still growing is drawn through kept strips.
    m_text->setKeepsStrips(message.pending);
    // A text of any size is shown in bounded time: past the limit, its
    // beginning and "Show all".
    m_text->showRich(markdownCache().value(LongMessageText::beginning(message.text), message.id, message.pending));
    // Gets the full text, because the view itself may have been given only the beginning.
    syncShowAll(message.text);
    m_shownText = message.text;
    m_shownPending = message.pending;
    m_rendered = true;
}

void MessageRow::syncShowAll(const QString &text)
{
    if (!LongMessageText::isLong(text)) {
        if (m_showAll)
            m_showAll->hide();
        return;
    }
    // Created at the first long text and inserted right after the text view. In the assistant
    // column the chips, the placeholder and the text are at 0, 1 and 2, so the button goes to 3
    // and metrics already there move down to 4; in a bubble it goes to 1.
    if (!m_showAll) {
        m_showAll = new ShowAllTextButton(m_text->parentWidget());
        auto *layout = qobject_cast<QBoxLayout *>(m_text->parentWidget()->layout());
        layout->insertWidget(layout->indexOf(m_text) + 1, m_showAll);
    }
    m_showAll->setFullText(text);
    m_showAll->show();
}

ShowAllTextButton *MessageRow::showAllButton() const
{
    return m_showAll && !m_showAll->isHidden() ? m_showAll : nullptr;
}

void MessageRow::syncTools(const QList<ToolCall> &tools)
{
    m_toolCalls->setCalls(tools);
    // No calls, no chips: nor a Tab stop.
    if (m_toolCalls->isHidden() != tools.isEmpty())
        m_toolCalls->setVisible(!tools.isEmpty());
}

// Three states come out of this: pending without text shows the placeholder, any text shows the
// text view, and a finished message without text shows neither.
void MessageRow::syncBody(const ChatMessage &message)
{
    const bool thinking = message.pending && message.text.isEmpty();
    const bool text = !message.text.isEmpty();
    m_thinking->setVisible(thinking);
    m_text->setVisible(text);
    if (text)
        renderText(message);
    else if (m_showAll)
        m_showAll->hide();
}

// The view is made when the first metrics arrive and appended, which puts it below the text and
// its button. Afterwards it is reused, and hidden if the metrics go away.
void MessageRow::syncMetrics(const ChatMessage &message)
{
    if (!message.metrics) {
        if (m_metrics)
            m_metrics->hide();
        return;
    }
    if (!m_metrics) {
        m_metrics = new GenerationMetricsView(*message.metrics, m_content->parentWidget());
        m_content->addWidget(m_metrics);
    } else {
        m_metrics->setMetrics(*message.metrics);
    }
    m_metrics->show();
}
