#include "chat/ChatHistoryView.h"

#include "chat/ChatModel.h"
#include "chat/FittedTextView.h"
#include "chat/LongMessageText.h"
#include "chat/MessageRow.h"
#include "chat/ToolChipColumn.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

constexpr int maximumPasses = 8;
constexpr int wheelStep = 48;
// Rows this far beyond the made range stay, so that scrolling back and forth
// over an edge does not make and drop the same row.
constexpr int keepBeyond = 2 * ChatHistoryView::overscan;

// Rough sizes for a message not measured yet; only the scroll bar and the
// first placement of a row far from the viewport depend on them.
constexpr int userChrome = 20;       // the bubble's padding
constexpr int assistantChrome = 3;   // the text's top padding
constexpr int chipHeight = 40;       // a closed tool chip and its spacing
constexpr int metricsHeight = 26;    // the metrics line and its spacing
constexpr int userTextWidth = 640 - 32 - 32;
constexpr int assistantIndent = 38;  // avatar and its spacing

// A user's message is a bubble; assistant and error messages share a layout.
bool sameKind(const MessageRow *row, ChatMessage::Role role)
{
    return (row->role() == ChatMessage::Role::user) == (role == ChatMessage::Role::user);
}

// A row's parts keep the sizes they were last asked for until posted events
// bring their changes up: asked right after a change, the row would answer
// with its old height, and be measured and painted again a moment later.
void forgetSizes(MessageRow *row)
{
    const QList<QWidget *> parts = row->findChildren<QWidget *>();
    for (QWidget *part : parts) {
        if (part->layout())
            part->updateGeometry();
    }
}

// The canvas colour fading to clear, over the rows; takes no clicks.
class TopFade : public QWidget
{
public:
    explicit TopFade(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, AppTheme::withOpacity(AppTheme::canvas(), m_opacity));
        gradient.setColorAt(1, AppTheme::withOpacity(AppTheme::canvas(), 0));
        painter.fillRect(rect(), gradient);
    }

private:
    qreal m_opacity = 1;
};

} // namespace

ChatHistoryView::ChatHistoryView(ChatModel *chat, RowFactory factory, QWidget *parent)
    : QAbstractScrollArea(parent), m_chat(chat), m_factory(std::move(factory))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on the free space leaves the keyboard where it is (the composer).
    setFocusPolicy(Qt::NoFocus);
    // Opaque, so that scrolling moves what is drawn instead of drawing it again.
    paintCanvas(viewport());
    viewport()->setBackgroundRole(QPalette::Window); // a scroll area's viewport fills with Base otherwise
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(wheelStep);
    m_fade = new TopFade(viewport());
    rebuildIndex();
    // A control of a row that Tab reaches is scrolled into view, clear of the fade.
    KeyboardFocus::scrollsToKeyboard(this, [this](QWidget *focus) {
        QWidget *row = focus;
        while (row && row->parentWidget() != viewport())
            row = row->parentWidget();
        if (auto *message = qobject_cast<MessageRow *>(row))
            bringIntoView(message, QRect(focus->mapTo(message, QPoint(0, 0)), focus->size()));
    });
}

ChatHistoryView::~ChatHistoryView() = default;

void ChatHistoryView::setInsets(int top, int bottom)
{
    if (top == m_topInset && bottom == m_bottomInset)
        return;
    m_topInset = top;
    m_bottomInset = bottom;
    m_topsDirty = true;
    relayout();
}

void ChatHistoryView::setTopFade(int height, qreal opacity)
{
    static_cast<TopFade *>(m_fade)->setOpacity(opacity);
    m_fade->setGeometry(0, 0, viewport()->width(), std::max(0, height));
    m_fade->setVisible(height > 0);
}

// ---- the model ---------------------------------------------------------------------------------

void ChatHistoryView::rebuildIndex()
{
    m_ids.clear();
    m_index.clear();
    if (m_chat) {
        const QList<ChatMessage> &messages = m_chat->messages();
        m_ids.reserve(messages.size());
        for (const ChatMessage &message : messages) {
            m_index.insert(message.id, m_ids.size());
            m_ids.append(message.id);
        }
    }
    m_topsDirty = true;
}

void ChatHistoryView::reload()
{
    for (const QUuid &id : m_live.keys())
        dropRow(id);
    // The same ids may come back with other texts (an edit's cut).
    m_heights.clear();
    m_estimates.clear();
    m_openCalls.clear();
    rebuildIndex();
    relayout();
}

void ChatHistoryView::messageAppended(const QUuid &id)
{
    if (m_index.contains(id))
        return;
    rebuildIndex();
    relayout();
}

void ChatHistoryView::messagesChanged(const QSet<QUuid> &ids)
{
    if (!m_chat)
        return;
    const QList<ChatMessage> &messages = m_chat->messages();
    for (const QUuid &id : ids) {
        const qsizetype index = m_index.value(id, -1);
        if (index < 0 || index >= messages.size() || messages.at(index).id != id)
            continue;
        m_estimates.remove(id);
        if (MessageRow *row = m_live.value(id)) {
            // Measured again at once; other widths forget it.
            for (auto it = m_heights.begin(); it != m_heights.end(); ++it) {
                if (it.key() != m_width)
                    it->remove(id);
            }
            row->setMessage(messages.at(index));
            forgetSizes(row);
            if (m_width > 0)
                setMeasured(index, std::max(0, row->heightForWidth(m_width)));
        } else {
            for (auto &byWidth : m_heights)
                byWidth.remove(id);
            m_topsDirty = true;
        }
    }
    relayout();
}

// ---- geometry ----------------------------------------------------------------------------------

int ChatHistoryView::columnWidth() const
{
    return std::min(maximumColumnWidth, std::max(0, viewport()->width() - 2 * sideInset));
}

int ChatHistoryView::estimateHeight(const ChatMessage &message) const
{
    static const QFontMetrics metrics(AppFont::system(MessageRow::messageFontSize));
    const bool user = message.role == ChatMessage::Role::user;
    const int lineHeight = metrics.lineSpacing() + (user ? 4 : 5);
    const int textWidth = std::max(1, user ? std::min(userTextWidth, m_width) : m_width - assistantIndent);
    const int perLine = std::max(1, textWidth / std::max(1, metrics.averageCharWidth()));
    int lines = 0;
    qsizetype start = 0;
    // A long text shows only its beginning (and "Show all").
    const QString text = LongMessageText::beginning(message.text);
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        lines += std::max<qsizetype>(1, (end - start + perLine - 1) / perLine);
        start = end + 1;
    }
    if (user)
        return lines * lineHeight + userChrome;
    int height = text.isEmpty() ? MessageRow::avatarSize : lines * lineHeight + assistantChrome;
    if (!user) {
        height += int(message.tools.size()) * chipHeight;
        if (message.metrics)
            height += metricsHeight;
    }
    return std::max(height, int(MessageRow::avatarSize));
}

int ChatHistoryView::heightOf(qsizetype index) const
{
    const QUuid &id = m_ids.at(index);
    const auto byWidth = m_heights.constFind(m_width);
    if (byWidth != m_heights.constEnd()) {
        const auto found = byWidth->constFind(id);
        if (found != byWidth->constEnd())
            return *found;
    }
    if (!m_chat || index >= m_chat->messages().size())
        return 0;
    const auto estimated = m_estimates.constFind(id);
    if (estimated != m_estimates.constEnd())
        return *estimated;
    const int height = estimateHeight(m_chat->messages().at(index));
    const_cast<ChatHistoryView *>(this)->m_estimates.insert(id, height);
    return height;
}

void ChatHistoryView::setMeasured(qsizetype index, int height)
{
    const int before = heightOf(index);
    m_heights[m_width].insert(m_ids.at(index), height);
    if (before == height)
        return;
    if (m_topsDirty || m_tops.size() != m_ids.size() + 1) {
        m_topsDirty = true;
        return;
    }
    // A streaming reply is the last row: nothing, or little, moves.
    for (qsizetype i = index + 1; i < m_tops.size(); ++i)
        m_tops[i] += height - before;
}

void ChatHistoryView::ensureTops()
{
    if (!m_topsDirty && m_tops.size() == m_ids.size() + 1)
        return;
    m_tops.resize(m_ids.size() + 1);
    int y = m_topInset;
    for (qsizetype i = 0; i < m_ids.size(); ++i) {
        m_tops[i] = y;
        y += heightOf(i) + (i + 1 < m_ids.size() ? rowSpacing : 0);
    }
    m_tops[m_ids.size()] = y;
    m_topsDirty = false;
}

int ChatHistoryView::contentHeight()
{
    ensureTops();
    return m_tops.last() + m_bottomInset;
}

int ChatHistoryView::rowTop(const QUuid &id)
{
    ensureTops();
    const qsizetype index = m_index.value(id, -1);
    return index < 0 ? -1 : m_tops.at(index);
}

// The first row whose bottom is below `y` (the row count when none is).
qsizetype ChatHistoryView::indexAt(int y)
{
    ensureTops();
    const qsizetype count = m_ids.size();
    qsizetype low = 0;
    qsizetype high = count;
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (m_tops.at(middle) + heightOf(middle) <= y)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// ---- rows --------------------------------------------------------------------------------------

MessageRow *ChatHistoryView::makeRow(qsizetype index)
{
    const ChatMessage &message = m_chat->messages().at(index);
    MessageRow *row = nullptr;
    for (qsizetype i = 0; i < m_spares.size(); ++i) {
        if (sameKind(m_spares.at(i), message.role)) {
            row = m_spares.takeAt(i);
            break;
        }
    }
    if (row) {
        row->setMessage(message);
        forgetSizes(row);
    } else {
        row = m_factory(message, viewport());
        connect(row, &MessageRow::wantsVisible, this,
                [this, row](const QRect &rect) { bringIntoView(row, rect); });
    }
    if (ToolChipColumn *calls = row->toolCalls())
        calls->openCalls(m_openCalls.value(message.id));
    m_live.insert(message.id, row);
    return row;
}

void ChatHistoryView::dropRow(const QUuid &id)
{
    MessageRow *row = m_live.take(id);
    if (!row)
        return;
    if (const ToolChipColumn *calls = row->toolCalls()) {
        const QSet<QUuid> open = calls->openCallIds();
        if (open.isEmpty())
            m_openCalls.remove(id);
        else
            m_openCalls.insert(id, open);
    }
    // Kept for the next message of its kind, unless it holds the keyboard
    // or a selection the user may come back to.
    const FittedTextView *text = row->textView();
    const bool busy = row->isAncestorOf(QApplication::focusWidget())
                      || (text && text->textCursor().hasSelection());
    row->hide();
    const qsizetype kept = std::count_if(m_spares.cbegin(), m_spares.cend(),
                                         [&](const MessageRow *spare) { return sameKind(spare, row->role()); });
    if (!busy && kept < spareRows) {
        m_spares.append(row);
        return;
    }
    // Later: the row may be in the middle of handling an event of its own.
    row->deleteLater();
}

void ChatHistoryView::dropRowsAway(int value, int viewHeight)
{
    ensureTops();
    const int keepTop = value - overscan - keepBeyond;
    const int keepBottom = value + viewHeight + overscan + keepBeyond;
    for (const QUuid &id : m_live.keys()) {
        const qsizetype index = m_index.value(id, -1);
        if (index < 0 || m_tops.at(index) + heightOf(index) < keepTop || m_tops.at(index) > keepBottom)
            dropRow(id);
    }
}

QList<MessageRow *> ChatHistoryView::rows() const
{
    QList<std::pair<qsizetype, MessageRow *>> ordered;
    for (auto it = m_live.constBegin(); it != m_live.constEnd(); ++it)
        ordered.append({m_index.value(it.key(), -1), it.value()});
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MessageRow *> list;
    list.reserve(ordered.size());
    for (const auto &entry : ordered)
        list.append(entry.second);
    return list;
}

void ChatHistoryView::scrollToEnd()
{
    m_following = true;
    relayout();
}

void ChatHistoryView::setBar(int maximum, int value)
{
    QScrollBar *bar = verticalScrollBar();
    m_settingBar = true;
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setRange(0, maximum);
    bar->setValue(value);
    m_settingBar = false;
}

void ChatHistoryView::bringIntoView(MessageRow *row, const QRect &rect)
{
    const qsizetype index = m_index.value(row->messageId(), -1);
    if (index < 0 || m_live.value(row->messageId()) != row || m_width <= 0)
        return;
    // The row may just have grown (a chip opened): measured first, so that
    // the range reaches its new end.
    forgetSizes(row);
    setMeasured(index, std::max(0, row->heightForWidth(m_width)));
    relayout();
    ensureTops();
    // Clear of the fade at the top, which covers what lies under it.
    const int clear = m_fade->isVisible() ? m_fade->height() : 0;
    const int top = m_tops.at(index) + rect.top() - clear;
    const int bottom = m_tops.at(index) + rect.bottom() + 1;
    QScrollBar *bar = verticalScrollBar();
    const int view = viewport()->height();
    int value = bar->value();
    if (top < value)
        value = top;
    else if (bottom > value + view)
        value = std::min(top, bottom - view);
    else
        return;
    bar->setValue(std::clamp(value, 0, bar->maximum()));
}

void ChatHistoryView::relayout()
{
    // Hidden, the viewport keeps whatever size it had (a new widget's, at
    // first): rows are made and measured once it is shown at its own size.
    if (m_inLayout || !isVisible())
        return;
    m_inLayout = true;
    const int width = columnWidth();
    if (width != m_width) {
        m_width = width;
        m_estimates.clear();
        m_topsDirty = true;
    }
    const int viewHeight = viewport()->height();
    const int left = (viewport()->width() - width) / 2;
    QScrollBar *bar = verticalScrollBar();

    // The row at the top of the viewport stays where it is while rows above
    // it are measured (unless the view follows the end).
    ensureTops();
    QUuid anchor;
    int anchorOffset = 0;
    if (!m_ids.isEmpty()) {
        const qsizetype first = std::min(indexAt(bar->value()), m_ids.size() - 1);
        anchor = m_ids.at(first);
        anchorOffset = bar->value() - m_tops.at(first);
    }

    // Rows far from where the view goes are put aside first, so that a jump
    // shows the rows it reaches in them.
    {
        const int end = std::max(0, contentHeight() - viewHeight);
        dropRowsAway(m_following ? end : std::clamp(bar->value(), 0, end), viewHeight);
    }

    int value = 0;
    int maximum = 0;
    qsizetype first = 0;
    qsizetype last = -1;
    for (int pass = 0; pass < maximumPasses; ++pass) {
        ensureTops();
        maximum = std::max(0, contentHeight() - viewHeight);
        if (m_following || anchor.isNull())
            value = m_following ? maximum : std::clamp(bar->value(), 0, maximum);
        else
            value = std::clamp(m_tops.at(m_index.value(anchor)) + anchorOffset, 0, maximum);
        first = indexAt(value - overscan);
        last = std::min(indexAt(value + viewHeight + overscan), m_ids.size() - 1);
        bool changed = false;
        for (qsizetype i = first; i <= last && m_chat && width > 0; ++i) {
            MessageRow *row = m_live.value(m_ids.at(i));
            if (!row)
                row = makeRow(i);
            const int height = std::max(0, row->heightForWidth(width));
            const QHash<QUuid, int> &measured = m_heights[width];
            const auto known = measured.constFind(m_ids.at(i));
            if (known == measured.constEnd() || *known != height) {
                if (known == measured.constEnd())
                    ++m_measureCount;
                if (heightOf(i) != height)
                    changed = true;
                setMeasured(i, height);
            }
        }
        if (!changed)
            break;
    }

    // Rows well out of range go; the ones in range take their places.
    dropRowsAway(value, viewHeight);
    // What is on screen moves as one (the end followed, the view scrolled):
    // moving what is drawn leaves the rows where they belong, and only what
    // changed or came into view is painted.
    const QRect visible = viewport()->rect();
    for (auto it = m_live.constBegin(); it != m_live.constEnd(); ++it) {
        const MessageRow *row = it.value();
        if (row->isHidden() || !row->geometry().intersects(visible))
            continue;
        const int shift = m_tops.at(m_index.value(it.key())) - value - row->y();
        if (shift != 0)
            viewport()->scroll(0, shift);
        break;
    }
    bool shown = false;
    for (auto it = m_live.constBegin(); it != m_live.constEnd(); ++it) {
        const qsizetype index = m_index.value(it.key());
        MessageRow *row = it.value();
        const QRect place(left, m_tops.at(index) - value, width, heightOf(index));
        if (row->geometry() != place)
            row->setGeometry(place);
        if (QLayout *layout = row->layout())
            layout->activate();
        if (row->isHidden()) {
            row->show();
            shown = true;
        }
    }
    // The fade stays in place over the rows (scrolling moved it with them).
    const QRect fade(0, 0, viewport()->width(), m_fade->height());
    if (m_fade->geometry() != fade)
        m_fade->setGeometry(fade);
    if (shown && m_fade->isVisible())
        m_fade->raise();
    setBar(maximum, value);
    m_inLayout = false;
}

// ---- events ------------------------------------------------------------------------------------

void ChatHistoryView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    relayout();
}

void ChatHistoryView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

bool ChatHistoryView::viewportEvent(QEvent *event)
{
    // A row asks for another size (a chip opened, metrics came): measured again.
    if (event->type() == QEvent::LayoutRequest) {
        if (m_width > 0) {
            ensureTops();
            for (auto it = m_live.constBegin(); it != m_live.constEnd(); ++it) {
                const qsizetype index = m_index.value(it.key(), -1);
                if (index >= 0)
                    setMeasured(index, std::max(0, it.value()->heightForWidth(m_width)));
            }
        }
        relayout();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ChatHistoryView::scrollContentsBy(int, int dy)
{
    if (m_settingBar)
        return;
    // The user moved: follow the end only from the bottom.
    QScrollBar *bar = verticalScrollBar();
    m_following = bar->value() >= bar->maximum();
    // The rows move with what is drawn of them; relayout then finds them in
    // place and only the strip that came into view is painted.
    if (dy != 0)
        viewport()->scroll(0, dy);
    relayout();
}
