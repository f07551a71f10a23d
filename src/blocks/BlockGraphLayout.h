#pragma once

#include "blocks/BlockRow.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

// Where the cards of a diagram go: bands of Blocks by level, each wrapped into
// centred rows that fit the width. Positions are card centres, in points, with
// the origin at the top left and y growing downwards.
struct BlockGraphLayout
{
    QHash<QString, QPointF> positions;
    QSizeF size;

    static constexpr double cardWidth = 280;
    static constexpr double cardHeight = 92;
    static constexpr double horizontalGap = 18;
    static constexpr double minimumWidth = 320;
    static constexpr double sideReserve = 40;
    static constexpr double firstTop = 32;
    static constexpr double rowGap = 22;
    static constexpr double levelGap = 48;
    static constexpr double bottomMargin = 32;
    static constexpr double minimumHeight = 156;
    static constexpr double leftClamp = 160;  // half a card and 20
    static constexpr double topClamp = 78;    // half a card and 32

    // The automatic layout of `blocks` (in the order the screen holds them);
    // reads only ids and levels.
    static BlockGraphLayout automatic(const QList<BlockRow> &blocks, double availableWidth);

    // The layout with the manual offsets (Block id → dx, dy) added, each card
    // kept inside the width and below the top; the height grows to hold the
    // lowest card, the width never changes. Offsets of ids without a position
    // are ignored.
    BlockGraphLayout applying(const QHash<QString, QSizeF> &offsets) const;
};

// The last automatic layout of one canvas, made again only when the rounded
// width or the list of (id, level) pairs changes. The layout itself is made
// for the exact width of the call that missed.
class BlockGraphLayoutCache
{
public:
    const BlockGraphLayout &layout(const QList<BlockRow> &blocks, double width);

    // Half away from zero; a width that is not a finite number counts as 0.
    static qint64 roundedWidth(double width);

private:
    bool matches(const QList<BlockRow> &blocks, qint64 width) const;

    struct Entry
    {
        QString id;
        qint64 level = 0;
    };
    std::optional<qint64> m_width;
    QList<Entry> m_entries;
    std::optional<BlockGraphLayout> m_layout;
};
