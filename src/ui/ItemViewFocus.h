#pragma once

#include <QAbstractItemView>
#include <QRect>

// A list or table with the keyboard's focus marks its current row. When that
// row is out of view (scrolled away, or there is none) the view marks its own
// visible edge instead, so the keyboard's place never goes unmarked.

// The ring's rectangle in viewport coordinates: `viewport` shrunk by `inset`
// when no part of `current` (an invalid rectangle for no current row) lies
// in it; empty while the current row shows, whose own mark then tells.
QRect awayFocusRect(const QRect &viewport, const QRect &current, int inset = 1);

// Paints that ring on the view's viewport while the view has the keyboard's
// focus. Called from the view's paintEvent after the base class; a view that
// scrolls by moving its pixels repaints its whole viewport while it has the
// focus (repaintAwayFocus from scrollContentsBy), so the ring stays put.
void paintAwayFocus(QAbstractItemView *view, qreal radius);
void repaintAwayFocus(QAbstractItemView *view);

// A view that marks the keyboard's place as above: `Base` is a list, table
// or tree view class; the ring's corner radius is given at construction.
template<typename Base>
class AwayFocusMarked : public Base
{
public:
    explicit AwayFocusMarked(qreal radius, QWidget *parent = nullptr) : Base(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Base::paintEvent(event);
        paintAwayFocus(this, m_radius);
    }
    void scrollContentsBy(int dx, int dy) override
    {
        Base::scrollContentsBy(dx, dy);
        repaintAwayFocus(this);
    }
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        Base::currentChanged(current, previous);
        this->viewport()->update();
    }
    void focusInEvent(QFocusEvent *event) override
    {
        Base::focusInEvent(event);
        this->viewport()->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        Base::focusOutEvent(event);
        this->viewport()->update();
    }

private:
    qreal m_radius;
};
