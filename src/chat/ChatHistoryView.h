#pragma once

#include "chat/ChatMessage.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>

class ChatModel;
class MessageRow;

// The message history of the chat screen: a column of message rows, at most
// `maximumColumnWidth` wide and centred, that exists only near the viewport.
// Rows are made when they come within `overscan` of the viewport and
// dropped once well beyond it; the height of every message measured is kept
// per column width (an estimate stands in for the others), so opening,
// scrolling and streaming cost the same in a chat of ten or five thousand
// messages. A tool chip left open stays open when its row is made again.
// Rows that leave are kept aside, a few of them, and show the next messages
// that come into view: a row already at the column's width lays its new text
// out once, and scrolling through a long chat makes few widgets.
//
// The viewport is opaque and scrolls by moving what it shows: only the
// strip that comes into view is painted.
//
// The history can follow its end: it then stays scrolled to the bottom as
// rows grow or come. Scrolling up stops the following; scrolling back to the
// bottom, or scrollToEnd(), starts it again.
class ChatHistoryView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using RowFactory = std::function<MessageRow *(const ChatMessage &message, QWidget *parent)>;

    static constexpr int maximumColumnWidth = 820;
    static constexpr int sideInset = 28;
    static constexpr int rowSpacing = 26;
    static constexpr int overscan = 320; // points beyond the viewport with rows ready
    static constexpr int spareRows = 4;  // rows kept aside for reuse, of each kind

    // The chat model must outlive the view.
    ChatHistoryView(ChatModel *chat, RowFactory factory, QWidget *parent = nullptr);
    ~ChatHistoryView() override;

    // Free space above the first and below the last row.
    void setInsets(int top, int bottom);
    // A band at the top of the viewport over the rows: the canvas colour at
    // `opacity` fading to clear over `height` (none when 0).
    void setTopFade(int height, qreal opacity);
    int topInset() const { return m_topInset; }

    // The model's whole list changed.
    void reload();
    // A message came (anywhere in the list).
    void messageAppended(const QUuid &id);
    // Messages changed: rows on screen are brought up to date; the others
    // forget their measured heights. Laid out and scrolled in one pass.
    void messagesChanged(const QSet<QUuid> &ids);

    // Scrolls to the end and follows it from now on.
    void scrollToEnd();
    bool followsEnd() const { return m_following; }

    // The rows that exist, in message order.
    QList<MessageRow *> rows() const;
    MessageRow *row(const QUuid &id) const { return m_live.value(id); }
    // Total height of the column (estimates included) and where a message's
    // row starts in it.
    int contentHeight();
    int rowTop(const QUuid &id);
    // Rows measured since the view was made (for tests of the laziness).
    int measuredCount() const { return m_measureCount; }

    // Lays out the rows near the viewport now (normally done on its own;
    // nothing while the view is hidden).
    void relayout();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int columnWidth() const;
    int heightOf(qsizetype index) const;
    int estimateHeight(const ChatMessage &message) const;
    void ensureTops();
    // Records a row's measured height; the rows under it move with it.
    void setMeasured(qsizetype index, int height);
    qsizetype indexAt(int y);
    MessageRow *makeRow(qsizetype index);
    void dropRow(const QUuid &id);
    // Drops the rows well out of range of the viewport at `value`.
    void dropRowsAway(int value, int viewHeight);
    void setBar(int maximum, int value);
    // Scrolls the least that brings `rect` of a row into view.
    void bringIntoView(MessageRow *row, const QRect &rect);
    void rebuildIndex();

    QPointer<ChatModel> m_chat;
    QWidget *m_fade = nullptr;
    RowFactory m_factory;
    int m_topInset = 0;
    int m_bottomInset = 0;

    QList<QUuid> m_ids;
    QHash<QUuid, qsizetype> m_index;
    QHash<QUuid, MessageRow *> m_live;
    QList<MessageRow *> m_spares; // hidden, for the next rows of their kind
    // Measured heights per column width, by message id.
    QHash<int, QHash<QUuid, int>> m_heights;
    QHash<QUuid, int> m_estimates; // at the current width
    QList<int> m_tops; // start of each row, then the end of the last
    bool m_topsDirty = true;
    int m_width = -1;
    // The open tool chips of rows dropped, by message id.
    QHash<QUuid, QSet<QUuid>> m_openCalls;

    bool m_following = false;
    bool m_inLayout = false;
    bool m_settingBar = false;
    bool m_layoutQueued = false;
    int m_measureCount = 0;
};
