/*
 * Arranges Block cards in centred rows, one group of rows per level from the lowest level down,
 * and yields each card's centre plus the overall size. applying() adds per-card offsets to a copy
 * and keeps cards within limits, leaving the automatic layout intact. The cache holds one layout
 * and recomputes it only when the rounded width or the sequence of ids and levels differs.
 */
#include "blocks/BlockGraphLayout.h"

#include "blocks/NaturalOrder.h"

#include <algorithm>
#include <cmath>
#include <map>

BlockGraphLayout BlockGraphLayout::automatic(const QList<BlockRow> &blocks, double availableWidth)
{
    const double width = std::isfinite(availableWidth) ? std::max(availableWidth, minimumWidth) : minimumWidth;
    // A row of n cards takes n pitches less one gap, hence the gap added back before the division
    // below.
    const double pitch = cardWidth + horizontalGap;
    // Whole cards that fit, at least one; never more than there are Blocks, which
    // also keeps a huge width from overflowing the count.
    const double fitting = std::floor((std::max(width - sideReserve, cardWidth) + horizontalGap) / pitch);
    // At least 1 even without Blocks, since std::clamp needs an upper bound no smaller than its
    // lower one.
    const double limit = std::max<double>(blocks.size(), 1);
    const qsizetype perRow = qsizetype(std::clamp(fitting, 1.0, limit));

    // The map iterates in ascending level order. Its pointers refer into `blocks`, which must stay
    // unchanged meanwhile.
    std::map<qint64, QList<const BlockRow *>> levels;
    for (const BlockRow &block : blocks)
        levels[block.level()].append(&block);

    BlockGraphLayout layout;
    layout.positions.reserve(blocks.size());
    const NaturalOrder order;
    double top = firstTop;
    for (auto level = levels.begin(); level != levels.end(); ++level) {
        QList<const BlockRow *> &members = level->second;
        std::stable_sort(members.begin(), members.end(),
                         [&order](const BlockRow *a, const BlockRow *b) { return order.less(a->id, b->id); });
        const qsizetype count = members.size();
        // Rounds up: 7 cards at 3 per row give (7 + 2) / 3 = 3 rows, the last holding one card.
        const qsizetype rows = std::max<qsizetype>(1, (count + perRow - 1) / perRow);
        for (qsizetype row = 0; row < rows; ++row) {
            const qsizetype first = row * perRow;
            const qsizetype end = std::min(first + perRow, count);
            const qsizetype n = end - first;
            const double rowWidth = double(n) * cardWidth + double(std::max<qsizetype>(n - 1, 0)) * horizontalGap;
            // The centre of the row's first card; a partly filled row is centred by its own width.
            const double left = (width - rowWidth) * 0.5 + cardWidth / 2;
            for (qsizetype j = 0; j < n; ++j)
                layout.positions.insert(members.at(first + j)->id, QPointF(left + double(j) * pitch, top + cardHeight / 2));
            top += cardHeight;
            if (row + 1 < rows)
                top += rowGap;
            else if (std::next(level) != levels.end())
                top += levelGap;
        }
    }
    layout.size = QSizeF(width, std::max(top + bottomMargin, minimumHeight));
    return layout;
}

BlockGraphLayout BlockGraphLayout::applying(const QHash<QString, QSizeF> &offsets) const
{
    const double width = size.width();
    // The outer max keeps the upper limit from falling below leftClamp in a narrow layout.
    const double maxX = std::max(width - 20 - cardWidth / 2, leftClamp);
    BlockGraphLayout moved;
    moved.positions.reserve(positions.size());
    double height = size.height();
    for (auto it = positions.cbegin(); it != positions.cend(); ++it) {
        const QSizeF offset = offsets.value(it.key(), QSizeF(0, 0));
        const double x = std::min(std::max(it->x() + offset.width(), leftClamp), maxX);
        const double y = std::max(it->y() + offset.height(), topClamp);
        moved.positions.insert(it.key(), QPointF(x, y));
        // The height only grows, so moving cards up never shrinks the content.
        height = std::max(height, y + cardHeight / 2 + bottomMargin);
    }
    moved.size = QSizeF(width, height);
    return moved;
}

// Widths of 799.6 and 800.4 both become 800, so tiny resizes reuse the layout.
qint64 BlockGraphLayoutCache::roundedWidth(double width)
{
    if (!std::isfinite(width))
        return 0;
    // Beyond any screen: clamped before the conversion so it stays defined.
    return std::llround(std::clamp(width, -1e15, 1e15));
}

bool BlockGraphLayoutCache::matches(const QList<BlockRow> &blocks, qint64 width) const
{
    if (!m_layout || m_width != width || m_entries.size() != blocks.size())
        return false;
    // Compared position by position: the same Blocks in another order count as a change.
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        if (entry.id != blocks.at(i).id || entry.level != blocks.at(i).level())
            return false;
    }
    return true;
}

const BlockGraphLayout &BlockGraphLayoutCache::layout(const QList<BlockRow> &blocks, double width)
{
    const qint64 rounded = roundedWidth(width);
    if (matches(blocks, rounded))
        return *m_layout;
    m_width = rounded;
    m_entries.clear();
    m_entries.reserve(blocks.size());
    for (const BlockRow &block : blocks)
        m_entries.append({block.id, block.level()});
    // The returned reference points into the cache, so a later call with different input replaces
    // what it shows.
    m_layout = BlockGraphLayout::automatic(blocks, width);
    return *m_layout;
}
