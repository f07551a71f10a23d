#pragma once

#include "blocks/BlockGraphLayout.h"
#include "blocks/BlockRow.h"

#include <QColor>
#include <QGraphicsObject>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>

class QVariantAnimation;

// One line of the diagram, from a parent or a prerequisite to the Block that
// names it; its dot sits at that Block's card.
struct BlockGraphEdge
{
    enum class Kind { Hierarchy, Dependency };

    Kind kind = Kind::Hierarchy;
    QString fromID; // the parent or the prerequisite
    QString toID;   // the child or the dependent Block
    // Hierarchy: start, the two control points, end (one cubic curve).
    // Dependency: the corners of the line from start to end.
    QList<QPointF> points;
    bool highlighted = false;

    QPointF start() const { return points.first(); }
    QPointF end() const { return points.last(); }
    QPainterPath path() const;
};

// How one edge is drawn.
struct BlockGraphEdgeStyle
{
    QColor color;
    qreal strokeOpacity = 1;
    qreal width = 1;
    qreal dotOpacity = 1;
    bool dashed = false;
};

// The drawing beneath the cards: hierarchy edges (parent to child) first, then
// dependency edges (prerequisite to dependent Block). With a Block selected,
// its own edges turn to the accent and every other one dims to 35 %. Takes no
// clicks. Placed at the top left of the diagram's content.
class BlockGraphEdges : public QGraphicsObject
{
    Q_OBJECT

public:
    static constexpr qreal minimumBend = 24;
    static constexpr qreal sideBySideTolerance = 4; // |Δy| below this: cards side by side
    static constexpr qreal dotDiameter = 6;
    static constexpr qreal dimmed = 0.35;
    static constexpr int selectionAnimationMs = 150;

    explicit BlockGraphEdges(QGraphicsItem *parent = nullptr);

    // The canvas's Blocks and the layout with offsets applied.
    void setContent(const QList<BlockRow> &blocks, const BlockGraphLayout &layout);
    // One card moved (its centre now `position`, in content coordinates): its
    // edges follow, and only the area they leave and enter is repainted.
    void moveBlock(const QString &id, const QPointF &position);
    void setSelectedID(const std::optional<QString> &selectedID);
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    // The edges as drawn now, in drawing order.
    const QList<BlockGraphEdge> &currentEdges() const { return m_edges; }

    // The edges in drawing order. A parent or prerequisite without a position
    // in `layout`, or not among `blocks`, draws nothing; a prerequisite listed
    // twice is drawn twice.
    static QList<BlockGraphEdge> edges(const QList<BlockRow> &blocks, const BlockGraphLayout &layout,
                                       const std::optional<QString> &selectedID);
    // `anySelected`: some Block is selected (the others' edges dim).
    static BlockGraphEdgeStyle style(const BlockGraphEdge &edge, bool anySelected);
    // Qt counts dash lengths in pen widths.
    static QList<qreal> dashPattern(qreal on, qreal off, qreal penWidth);
    // The look `t` of the way from one style to another (0: `from`, 1: `to`).
    static BlockGraphEdgeStyle blend(const BlockGraphEdgeStyle &from, const BlockGraphEdgeStyle &to, qreal t);
    static void paintEdge(QPainter &painter, const BlockGraphEdge &edge, const BlockGraphEdgeStyle &look);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QList<BlockRow> m_blocks;
    BlockGraphLayout m_layout;
    // The edges as drawn (highlighted for m_selectedID), where each can paint,
    // and the edges at each card.
    QList<BlockGraphEdge> m_edges;
    QList<QRectF> m_bounds;
    QHash<QString, QList<qsizetype>> m_edgesOfBlock;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_previousSelectedID; // the selection an animation starts from
    qreal m_progress = 1;
    QVariantAnimation *m_animation;
};
