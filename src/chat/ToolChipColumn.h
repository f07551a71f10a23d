#pragma once

#include "chat/ChatMessage.h"

#include <QBasicTimer>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

class QAccessibleInterface;
class ToolChip;

// Where the chips of a column lie: every closed chip is as tall as any
// other, an open one as tall as its content makes it, with a fixed space
// between chips. Only the open chips are kept, so finding a chip's place, or
// the chip at a height, costs as much as there are open chips, whatever the
// number of calls.
class ToolChipGeometry
{
public:
    struct Open
    {
        qsizetype index = 0;
        int height = 0;
        friend bool operator==(const Open &, const Open &) = default;
    };

    ToolChipGeometry(int closedHeight, int spacing) : m_closed(closedHeight), m_spacing(spacing) {}

    void setCount(qsizetype count) { m_count = count; }
    qsizetype count() const { return m_count; }
    // The open chips with their heights, in index order.
    void setOpen(QList<Open> open) { m_open = std::move(open); }
    const QList<Open> &open() const { return m_open; }

    int top(qsizetype index) const;
    int height(qsizetype index) const;
    // Of all chips (0 when there are none).
    int totalHeight() const;
    // The chip whose place (with the space under it) holds `y`, clamped to
    // the chips there are; -1 when there are none.
    qsizetype slotAt(int y) const;
    // The chip at `y` itself; -1 in a space between chips or beyond them.
    qsizetype chipAt(int y) const;

    // The chip the keyboard moves to from `current` on `key` (arrows, Home,
    // End, Page Up and Down by `page` chips), or `current` when the key
    // does not move it.
    static qsizetype step(qsizetype current, int key, qsizetype count, qsizetype page);

private:
    int m_closed;
    int m_spacing;
    qsizetype m_count = 0;
    QList<Open> m_open;
};

// The tool calls of an assistant message as a column of chips, drawn as one
// widget: a closed chip is painted, not built, so a message of ten thousand
// calls costs what the part of it on screen costs, to show and to drop. An
// open chip is a ToolChip placed over its slot, with its code boxes, for as
// long as it stays open. Chips open and close with a click; the column is one
// Tab stop whose arrows, Home, End and Page keys move a focus ring from chip
// to chip, and Space or Return opens or closes the chip with the ring, open or
// closed alike. To assistive technology the column is a group of buttons, one
// per call, each open or closed, told of as the ring moves.
class ToolChipColumn : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 10;

    explicit ToolChipColumn(QWidget *parent = nullptr);
    ~ToolChipColumn() override;

    // The message's calls, in order. Chips that stay open follow their call
    // by id; an open chip whose call is gone goes with it.
    void setCalls(const QList<ToolCall> &calls);
    const QList<ToolCall> &calls() const { return m_calls; }
    qsizetype count() const { return m_calls.size(); }

    bool isOpen(qsizetype index) const { return openChip(index) != nullptr; }
    void setOpen(qsizetype index, bool open);
    // The chip widget of an open call (none while it is closed).
    ToolChip *openChip(qsizetype index) const;
    // Ids of the open calls, and opening the calls of `ids` that are here.
    QSet<QUuid> openCallIds() const;
    void openCalls(const QSet<QUuid> &ids);

    // The chip with the focus ring while the column has the keyboard.
    qsizetype currentIndex() const { return m_current; }
    void setCurrentIndex(qsizetype index);

    // Where a chip lies in the column, and the chip at a point (-1: none).
    QRect chipRect(qsizetype index) const;
    qsizetype chipAt(const QPoint &point) const;
    // Chips painted since the column was made (for tests of the laziness).
    int paintedChips() const { return m_paintedChips; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The chip with the ring moved: `rect` (in the column) should come into view.
    void currentMoved(const QRect &rect);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct OpenChip
    {
        qsizetype index;
        QPointer<ToolChip> chip;
    };

    ToolChipGeometry geometryFor(int width) const;
    void placeOpenChips();
    // The index the chip was open at (-1: none).
    qsizetype closeChip(ToolChip *chip);
    void refreshRunning();
    void refreshFocusMark();
    // Tells assistive technology of the chip with the ring, of a chip
    // opened or closed, and of calls that came or changed.
    QAccessibleInterface *accessibleChip(qsizetype index);
    void announceCurrent();
    void announceOpen(qsizetype index);
    void announceCalls(const QList<ToolCall> &before);
    QRect visibleRect() const;
    qsizetype pageSize() const;

    QList<ToolCall> m_calls;
    QList<OpenChip> m_open;          // in index order
    QList<qsizetype> m_running;      // indexes of calls still running, ascending
    qsizetype m_current = 0;
    qsizetype m_pressed = -1;
    int m_spinnerStep = 0;
    QBasicTimer m_spinnerTimer;
    int m_paintedChips = 0;
    int m_lastHeight = 0;
};
