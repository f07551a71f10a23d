#include "blocks/BlockGraphEdges.h"

#include "ui/AppTheme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QSet>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr qreal halfWidth = BlockGraphLayout::cardWidth / 2;
constexpr qreal halfHeight = BlockGraphLayout::cardHeight / 2;

bool isEither(const std::optional<QString> &selectedID, const QString &a, const QString &b)
{
    return selectedID && (*selectedID == a || *selectedID == b);
}

} // namespace

QPainterPath BlockGraphEdge::path() const
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    if (kind == Kind::Hierarchy && points.size() == 4) {
        path.cubicTo(points.at(1), points.at(2), points.at(3));
        return path;
    }
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points.at(i));
    return path;
}

BlockGraphEdges::BlockGraphEdges(QGraphicsItem *parent) : QGraphicsObject(parent), m_animation(new QVariantAnimation(this))
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    m_animation->setDuration(selectionAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_previousSelectedID.reset();
        update();
    });
}

void BlockGraphEdges::setContent(const QList<BlockRow> &blocks, const BlockGraphLayout &layout)
{
    if (layout.size != m_layout.size)
        prepareGeometryChange();
    m_blocks = blocks;
    m_layout = layout;
    update();
}

void BlockGraphEdges::setSelectedID(const std::optional<QString> &selectedID)
{
    if (selectedID == m_selectedID)
        return;
    m_previousSelectedID = m_selectedID;
    m_selectedID = selectedID;
    m_animation->stop();
    m_progress = 0;
    m_animation->start();
    update();
}

QList<BlockGraphEdge> BlockGraphEdges::edges(const QList<BlockRow> &blocks, const BlockGraphLayout &layout,
                                             const std::optional<QString> &selectedID)
{
    QList<BlockGraphEdge> result;
    QSet<QString> onCanvas;
    for (const BlockRow &block : blocks)
        onCanvas.insert(block.id);
    for (const BlockRow &block : blocks) {
        const std::optional<QString> parent = block.parentID();
        if (!parent || !onCanvas.contains(*parent))
            continue;
        const auto parentAt = layout.positions.constFind(*parent);
        const auto childAt = layout.positions.constFind(block.id);
        if (parentAt == layout.positions.cend() || childAt == layout.positions.cend())
            continue;
        const QPointF start(parentAt->x(), parentAt->y() + halfHeight);
        const QPointF end(childAt->x(), childAt->y() - halfHeight);
        // At least a small bend: the curve always leaves the parent downwards and
        // enters the child from above, even when the child was dragged higher.
        const qreal bend = std::max(end.y() - start.y(), minimumBend);
        BlockGraphEdge edge;
        edge.kind = BlockGraphEdge::Kind::Hierarchy;
        edge.fromID = *parent;
        edge.toID = block.id;
        edge.points = {start, QPointF(start.x(), start.y() + bend / 2), QPointF(end.x(), end.y() - bend / 2), end};
        edge.highlighted = isEither(selectedID, block.id, *parent);
        result.append(edge);
    }

    for (const BlockRow &block : blocks) {
        const auto blockAt = layout.positions.constFind(block.id);
        for (const QString &dependency : block.dependencyIDs()) {
            const auto dependencyAt = layout.positions.constFind(dependency);
            if (!onCanvas.contains(dependency) || dependencyAt == layout.positions.cend()
                || blockAt == layout.positions.cend())
                continue;
            const QPointF d = *dependencyAt;
            const QPointF b = *blockAt;
            BlockGraphEdge edge;
            edge.kind = BlockGraphEdge::Kind::Dependency;
            edge.fromID = dependency;
            edge.toID = block.id;
            edge.highlighted = isEither(selectedID, block.id, dependency);
            if (std::abs(d.y() - b.y()) < sideBySideTolerance) {
                // Side by side: straight between the facing sides.
                if (b.x() > d.x())
                    edge.points = {QPointF(d.x() + halfWidth, d.y()), QPointF(b.x() - halfWidth, b.y())};
                else
                    edge.points = {QPointF(d.x() - halfWidth, d.y()), QPointF(b.x() + halfWidth, b.y())};
            } else {
                const QPointF start = d.y() < b.y() ? QPointF(d.x(), d.y() + halfHeight) : QPointF(d.x(), d.y() - halfHeight);
                const QPointF end = d.y() < b.y() ? QPointF(b.x(), b.y() - halfHeight) : QPointF(b.x(), b.y() + halfHeight);
                const qreal mid = start.y() + (end.y() - start.y()) / 2;
                edge.points = {start, QPointF(start.x(), mid), QPointF(end.x(), mid), end};
            }
            result.append(edge);
        }
    }
    return result;
}

BlockGraphEdgeStyle BlockGraphEdges::style(const BlockGraphEdge &edge, bool anySelected)
{
    const qreal dim = anySelected ? dimmed : 1.0;
    const qreal strength = edge.highlighted ? 1.0 : dim;
    const qreal extra = edge.highlighted ? 0.2 : 0.0;
    BlockGraphEdgeStyle style;
    if (edge.kind == BlockGraphEdge::Kind::Hierarchy) {
        style.color = edge.highlighted ? AppTheme::accent() : AppTheme::tertiaryText();
        style.width = edge.highlighted ? 1.8 : 1.4;
        style.strokeOpacity = strength * 0.55 + extra;
        style.dotOpacity = strength * 0.8;
        style.dashed = false;
    } else {
        style.color = edge.highlighted ? AppTheme::accent() : AppTheme::secondaryText();
        style.width = 1.2;
        style.strokeOpacity = strength * 0.6 + extra;
        style.dotOpacity = strength * 0.85;
        style.dashed = true;
    }
    return style;
}

QList<qreal> BlockGraphEdges::dashPattern(qreal on, qreal off, qreal penWidth)
{
    return {on / penWidth, off / penWidth};
}

BlockGraphEdgeStyle BlockGraphEdges::blend(const BlockGraphEdgeStyle &from, const BlockGraphEdgeStyle &to, qreal t)
{
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    BlockGraphEdgeStyle style = to;
    style.color = QColor::fromRgbF(float(mix(from.color.redF(), to.color.redF())),
                                   float(mix(from.color.greenF(), to.color.greenF())),
                                   float(mix(from.color.blueF(), to.color.blueF())),
                                   float(mix(from.color.alphaF(), to.color.alphaF())));
    style.strokeOpacity = mix(from.strokeOpacity, to.strokeOpacity);
    style.width = mix(from.width, to.width);
    style.dotOpacity = mix(from.dotOpacity, to.dotOpacity);
    return style;
}

void BlockGraphEdges::paintEdge(QPainter &painter, const BlockGraphEdge &edge, const BlockGraphEdgeStyle &look)
{
    QPen pen(AppTheme::withOpacity(look.color, look.strokeOpacity), look.width);
    pen.setCapStyle(Qt::RoundCap);
    if (look.dashed) {
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setDashPattern(dashPattern(5, 4, look.width));
    } else {
        pen.setJoinStyle(Qt::MiterJoin);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge.path());
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(look.color, look.dotOpacity));
    painter.drawEllipse(edge.end(), dotDiameter / 2, dotDiameter / 2);
}

QRectF BlockGraphEdges::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_layout.size);
}

void BlockGraphEdges::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QList<BlockGraphEdge> current = edges(m_blocks, m_layout, m_selectedID);
    // While the selection changes, each edge moves from its former look to its new
    // one; the same Blocks and layout give the same edges in the same order.
    const QList<BlockGraphEdge> former =
        m_progress < 1 ? edges(m_blocks, m_layout, m_previousSelectedID) : QList<BlockGraphEdge>();
    for (qsizetype i = 0; i < current.size(); ++i) {
        BlockGraphEdgeStyle look = style(current.at(i), m_selectedID.has_value());
        if (i < former.size())
            look = blend(style(former.at(i), m_previousSelectedID.has_value()), look, m_progress);
        paintEdge(*painter, current.at(i), look);
    }
    painter->restore();
}
