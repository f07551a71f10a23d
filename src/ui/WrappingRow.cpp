/*
 * Places layout items left to right at their size hints and starts a new line when the next one
 * would pass the right edge. Measuring and placing share one routine, arrange(), so the height
 * that heightForWidth() reports for a width is the height setGeometry() then fills. When a
 * trailing index is set, arrange() first tries a single line with two running positions, and falls
 * back to wrapping if that is too wide. Empty items, such as hidden widgets, take neither room nor
 * spacing there.
 */
#include "ui/WrappingRow.h"

#include <QWidget>

#include <algorithm>

WrappingRow::WrappingRow(int horizontalSpacing, int verticalSpacing, QWidget *parent)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrappingRow::~WrappingRow()
{
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void WrappingRow::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *WrappingRow::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int WrappingRow::heightForWidth(int width) const
{
    // The zero height is harmless: arrange() reads only the position and width of the rectangle.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrappingRow::minimumSize() const
{
    // The widest and the tallest minimum, not a sum, since each item can have a line to itself.
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrappingRow::sizeHint() const
{
    // One line holding everything.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_horizontal : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void WrappingRow::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrappingRow::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int available = std::max(1, area.width());
    // An item's size on a line `available` wide.
    auto sizeOf = [available](QLayoutItem *item) {
        QSize size = item->sizeHint();
        if (size.width() > available) {
            // The item's own minimum wins over the line: with 100 available, a hint of 250 and a
            // minimum of 120, it gets 120 and overhangs.
            size.setWidth(std::max(available, item->minimumSize().width()));
            if (item->hasHeightForWidth())
                size.setHeight(item->heightForWidth(size.width()));
        }
        return size;
    };

    // Everything on one line: the trailing items at the trailing end.
    if (m_trailingFrom >= 0) {
        int width = 0;
        int height = 0;
        int trailingWidth = 0;
        bool fits = true;
        // Stops at the first overflow; the sums are then incomplete, but they are used only when
        // everything fits.
        for (int i = 0; i < m_items.size() && fits; ++i) {
            QLayoutItem *item = m_items.at(i);
            if (item->isEmpty())
                continue;
            const QSize size = item->sizeHint();
            width += (width > 0 ? m_horizontal : 0) + size.width();
            if (i >= m_trailingFrom)
                trailingWidth += (trailingWidth > 0 ? m_horizontal : 0) + size.width();
            height = std::max(height, size.height());
            fits = width <= available;
        }
        if (fits) {
            if (apply) {
                int x = area.x();
                // In an area 300 wide at x 0, trailing items of 40 and 50 with spacing 8 take 98
                // and start at 202.
                int trailingX = area.x() + area.width() - trailingWidth;
                for (int i = 0; i < m_items.size(); ++i) {
                    QLayoutItem *item = m_items.at(i);
                    if (item->isEmpty())
                        continue;
                    const QSize size = item->sizeHint();
                    int &at = i >= m_trailingFrom ? trailingX : x;
                    // Centred on the line, as a row's controls are.
                    item->setGeometry(QRect(QPoint(at, area.y() + (height - size.height()) / 2), size));
                    at += size.width() + m_horizontal;
                }
            }
            const QMargins margins = contentsMargins();
            return area.y() + height - rect.y() + margins.bottom();
        }
    }

    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = sizeOf(item);
        // The first item on a line never wraps, so an overwide one leaves no blank line above it.
        // QRect::right() is the last pixel inside, hence the + 1: an item ending exactly at the
        // edge stays.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + m_vertical;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + m_horizontal;
        lineHeight = std::max(lineHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    return y + lineHeight - rect.y() + margins.bottom();
}
