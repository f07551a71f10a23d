/*
 * Lays out provider cards by hand in equal columns, without a QLayout. The column count and cell
 * width follow from the grid's width, and rowHeights() asks each card for its height at that cell
 * width. Both heightForWidth() and place() build on these results, so the height reported matches
 * the height used. Cards are placed again after one is added, after a resize and on a layout
 * request.
 */
#include "settings/ProviderCardGrid.h"

#include "settings/ProviderCard.h"
#include "settings/RoleTabRules.h"

#include <QResizeEvent>

#include <algorithm>

using RoleTabRules::gridMinimumColumnWidth;
using RoleTabRules::gridSpacing;

ProviderCardGrid::ProviderCardGrid(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ProviderCardGrid::addCard(ProviderCard *card)
{
    card->setParent(this);
    m_cards.append(card);
    // Changing a widget's parent hides it, so the card has to be shown again.
    card->show();
    updateGeometry();
    place();
}

ProviderCard *ProviderCardGrid::card(const QString &providerID) const
{
    for (ProviderCard *card : m_cards) {
        if (card->providerID() == providerID)
            return card;
    }
    return nullptr;
}

int ProviderCardGrid::columnCount() const
{
    return RoleTabRules::gridColumns(width());
}

int ProviderCardGrid::columnWidth(int width, int columns) const
{
    // Whole pixels: three columns in 700 give (700 - 20) / 3 = 226, and the two pixels left over
    // stay free at the right.
    return std::max(1, (width - gridSpacing * (columns - 1)) / columns);
}

QList<int> ProviderCardGrid::rowHeights(int width) const
{
    const int columns = RoleTabRules::gridColumns(width);
    const int cellWidth = columnWidth(width, columns);
    QList<int> heights;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int h = m_cards.at(i)->heightForWidth(cellWidth);
        // The first card of a row opens its entry and later ones can only raise it: heights 50,
        // 64, 50 and 50 in three columns give 64 and 50.
        if (i % columns == 0)
            heights.append(h);
        else
            heights.last() = std::max(heights.last(), h);
    }
    return heights;
}

int ProviderCardGrid::heightForWidth(int width) const
{
    const QList<int> heights = rowHeights(width);
    int total = 0;
    for (int h : heights)
        total += h;
    // Gaps lie between rows only, as in 64 + 50 + 10 = 124. An empty grid would count -1 gaps, so
    // the count stops at 0.
    return total + gridSpacing * std::max<int>(0, int(heights.size()) - 1);
}

QSize ProviderCardGrid::sizeHint() const
{
    const int width = 3 * gridMinimumColumnWidth + 2 * gridSpacing;
    return {width, heightForWidth(width)};
}

QSize ProviderCardGrid::minimumSizeHint() const
{
    return {gridMinimumColumnWidth, heightForWidth(gridMinimumColumnWidth)};
}

void ProviderCardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// A card asks again for room when its height for the width changes (a check
// mark that makes its text wrap): the grid asks its own layout for the new
// height and places its rows again.
bool ProviderCardGrid::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void ProviderCardGrid::place()
{
    const int columns = columnCount();
    const int cellWidth = columnWidth(width(), columns);
    const QList<int> heights = rowHeights(width());
    int y = 0;
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // The top moves down once per row, at its first card: after a first row 64 high the second
        // starts at 74.
        if (column == 0 && row > 0)
            y += heights.at(row - 1) + gridSpacing;
        m_cards.at(i)->setGeometry(column * (cellWidth + gridSpacing), y, cellWidth, heights.at(row));
    }
}
