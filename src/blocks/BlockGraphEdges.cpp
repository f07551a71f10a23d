/*
 * Works out the connector lines between Block cards, keeps them, and paints them with a short fade
 * whenever the selection changes. setContent() rebuilds the edge list together with a padded
 * rectangle per edge and an index from Block id to edge positions; these three must stay in step.
 * moveBlock() uses that index to re-place only the lines touching one card, while setSelectedID()
 * changes highlight flags and restarts the animation. paint() then skips edges outside the exposed
 * area and mixes the former and the new look until the progress reaches 1.
 */
#include "blocks/BlockGraphEdges.h"

#include "ui/AppTheme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QSet>
#include <QStyleOptionGraphicsItem>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Layout positions are card centres, so half a card leads from a position to the card's border.
constexpr qreal halfWidth = BlockGraphLayout::cardWidth / 2;
constexpr qreal halfHeight = BlockGraphLayout::cardHeight / 2;

// Without a selection this is false for both ends, so no edge counts as highlighted.
bool isEither(const std::optional<QString> &selectedID, const QString &a, const QString &b)
{
    return selectedID && (*selectedID == a || *selectedID == b);
}

// The corners (or curve points) of `edge` between the cards centred at `from`
// (parent, prerequisite) and `to` (child, dependent Block).
void placeEdge(BlockGraphEdge &edge, const QPointF &from, const QPointF &to)
{
    // A hierarchy edge runs from the middle of the parent's bottom side to the middle of the
    // child's top side.
    if (edge.kind == BlockGraphEdge::Kind::Hierarchy) {
        const QPointF start(from.x(), from.y() + halfHeight);
        const QPointF end(to.x(), to.y() - halfHeight);
        // At least a small bend: the curve always leaves the parent downwards and
        // enters the child from above, even when the child was dragged higher.
        const qreal bend = std::max(end.y() - start.y(), BlockGraphEdges::minimumBend);
        // With start y 200 and end y 180 the difference is -20, so the bend becomes 24 and the
        // control points lie at y 212 and 168: below the start and above the end.
        edge.points = {start, QPointF(start.x(), start.y() + bend / 2), QPointF(end.x(), end.y() - bend / 2), end};
        return;
    }
    const QPointF &d = from;
    const QPointF &b = to;
    // Each end keeps its own card's y, so the line may slope by just under the tolerance.
    if (std::abs(d.y() - b.y()) < BlockGraphEdges::sideBySideTolerance) {
        // Side by side: straight between the facing sides.
        if (b.x() > d.x())
            edge.points = {QPointF(d.x() + halfWidth, d.y()), QPointF(b.x() - halfWidth, b.y())};
        else
            edge.points = {QPointF(d.x() - halfWidth, d.y()), QPointF(b.x() + halfWidth, b.y())};
    } else {
        // The line leaves and enters through the top or bottom sides that face each other, chosen
        // by which card's centre is higher.
        const QPointF start = d.y() < b.y() ? QPointF(d.x(), d.y() + halfHeight) : QPointF(d.x(), d.y() - halfHeight);
        const QPointF end = d.y() < b.y() ? QPointF(b.x(), b.y() - halfHeight) : QPointF(b.x(), b.y() + halfHeight);
        // Both corners share the halfway height: from y 100 to y 160 the line drops to 130,
        // crosses to the other card's x there, and drops on.
        const qreal mid = start.y() + (end.y() - start.y()) / 2;
        edge.points = {start, QPointF(start.x(), mid), QPointF(end.x(), mid), end};
    }
}

// What painting `edge` can touch: its points (a cubic stays inside its
// control points) with room for the widest pen, the dot and antialiasing.
QRectF edgeBounds(const BlockGraphEdge &edge)
{
    // first() needs a non-empty list, so an edge without points gets an empty rectangle.
    if (edge.points.isEmpty())
        return {};
    qreal left = edge.points.first().x(), right = left, top = edge.points.first().y(), bottom = top;
    for (const QPointF &point : edge.points) {
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    // This is 6 / 2 + 3 = 6 units on each side. The padding also gives a perfectly vertical or
    // horizontal line an area; QRectF::intersects() is false for a rectangle without width or
    // height, and paint() would skip the edge.
    const qreal room = BlockGraphEdges::dotDiameter / 2 + 3;
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-room, -room, room, room);
}

} // namespace

QPainterPath BlockGraphEdge::path() const
{
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    // The curve needs exactly four points; with another number the edge is drawn as straight
    // segments below.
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
    // Without this flag Qt reports the whole bounding rectangle as exposed, and a small repaint
    // would draw every edge.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption); // paint() learns which part is exposed
    m_animation->setDuration(selectionAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Start and end are reals on purpose: integer values would be interpolated as integers and the
    // fade would jump instead of passing through fractions.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    // finished comes only when the animation reaches its end, not from stop(). A restart in
    // setSelectedID() therefore doesn't clear the former selection it has just stored.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_previousSelectedID.reset();
        update();
    });
}

void BlockGraphEdges::setContent(const QList<BlockRow> &blocks, const BlockGraphLayout &layout)
{
    // boundingRect() is derived from the layout's size, and Qt must be told before that changes or
    // the scene's index keeps the old rectangle.
    if (layout.size != m_layout.size)
        prepareGeometryChange();
    m_blocks = blocks;
    m_layout = layout;
    // Building with the current selection keeps the highlights across a reload of the content.
    m_edges = edges(m_blocks, m_layout, m_selectedID);
    m_bounds.clear();
    m_bounds.reserve(m_edges.size());
    m_edgesOfBlock.clear();
    for (qsizetype i = 0; i < m_edges.size(); ++i) {
        m_bounds.append(edgeBounds(m_edges.at(i)));
        m_edgesOfBlock[m_edges.at(i).fromID].append(i);
        // An edge from a Block to itself is indexed once, so moving that card handles it once.
        if (m_edges.at(i).toID != m_edges.at(i).fromID)
            m_edgesOfBlock[m_edges.at(i).toID].append(i);
    }
    update();
}

void BlockGraphEdges::moveBlock(const QString &id, const QPointF &position)
{
    // The stored position is changed in place while the layout's size stays, so no geometry change
    // is announced. An id without a position is ignored.
    const auto at = m_layout.positions.find(id);
    if (at == m_layout.positions.end())
        return;
    *at = position;
    // Only the edges at the moved card change, and only where they were and are now is painted again.
    for (const qsizetype i : m_edgesOfBlock.value(id)) {
        BlockGraphEdge &edge = m_edges[i];
        placeEdge(edge, m_layout.positions.value(edge.fromID), m_layout.positions.value(edge.toID));
        // The old rectangle must be queued before the next line overwrites it, or the line's
        // former trace could stay on screen.
        update(m_bounds.at(i));
        m_bounds[i] = edgeBounds(edge);
        update(m_bounds.at(i));
    }
}

void BlockGraphEdges::setSelectedID(const std::optional<QString> &selectedID)
{
    // Selecting the same Block again must not restart the fade.
    if (selectedID == m_selectedID)
        return;
    m_previousSelectedID = m_selectedID;
    m_selectedID = selectedID;
    // Selection affects only the look, so points and bounds stay valid and nothing is placed
    // again.
    for (BlockGraphEdge &edge : m_edges)
        edge.highlighted = isEither(m_selectedID, edge.toID, edge.fromID);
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
    // List order is painting order: this pass comes first, so dependency lines later lie over the
    // hierarchy curves.
    for (const BlockRow &block : blocks) {
        const std::optional<QString> parent = block.parentID();
        if (!parent || !onCanvas.contains(*parent))
            continue;
        const auto parentAt = layout.positions.constFind(*parent);
        const auto childAt = layout.positions.constFind(block.id);
        if (parentAt == layout.positions.cend() || childAt == layout.positions.cend())
            continue;
        BlockGraphEdge edge;
        edge.kind = BlockGraphEdge::Kind::Hierarchy;
        edge.fromID = *parent;
        edge.toID = block.id;
        placeEdge(edge, *parentAt, *childAt);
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
            BlockGraphEdge edge;
            edge.kind = BlockGraphEdge::Kind::Dependency;
            edge.fromID = dependency;
            edge.toID = block.id;
            edge.highlighted = isEither(selectedID, block.id, dependency);
            placeEdge(edge, *dependencyAt, *blockAt);
            result.append(edge);
        }
    }
    return result;
}

BlockGraphEdgeStyle BlockGraphEdges::style(const BlockGraphEdge &edge, bool anySelected)
{
    const qreal dim = anySelected ? dimmed : 1.0;
    // A highlighted edge ignores the dimming. For hierarchy strokes this gives 0.55 with nothing
    // selected, 0.35 * 0.55 = 0.1925 when another Block is selected, and 0.55 + 0.2 = 0.75 when
    // highlighted; dependency strokes get 0.6, 0.21 and 0.8.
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
    // For 5 on and 4 off with a pen of 1.2 this is about 4.17 and 3.33, which Qt multiplies back
    // to 5 and 4. The pen width must not be zero.
    return {on / penWidth, off / penWidth};
}

BlockGraphEdgeStyle BlockGraphEdges::blend(const BlockGraphEdgeStyle &from, const BlockGraphEdgeStyle &to, qreal t)
{
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    // Starting from the target carries over `dashed`, which can't be mixed; paint() blends two
    // looks of one edge, whose kind and so whose dashing are the same.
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
    // Round caps also extend every dash by half the pen width at each end, so at width 1.2 a dash
    // looks 6.2 long and a gap 2.8.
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
    // The dot is filled without an outline and after the line, so it covers the line's end. end()
    // requires the edge to have points.
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(look.color, look.dotOpacity));
    painter.drawEllipse(edge.end(), dotDiameter / 2, dotDiameter / 2);
}

QRectF BlockGraphEdges::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_layout.size);
}

void BlockGraphEdges::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    // Saving and restoring keeps the pen, brush and antialiasing from leaking into whatever is
    // painted next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Only the edges that reach into the part being painted are drawn.
    const QRectF exposed = option ? option->exposedRect : boundingRect();
    for (qsizetype i = 0; i < m_edges.size(); ++i) {
        if (!m_bounds.at(i).intersects(exposed))
            continue;
        const BlockGraphEdge &edge = m_edges.at(i);
        BlockGraphEdgeStyle look = style(edge, m_selectedID.has_value());
        // While the selection changes, each edge moves from its former look to its new one.
        if (m_progress < 1) {
            // Only the flag differs in this copy. If nothing was selected before, the former look
            // is the undimmed one, so an unrelated hierarchy stroke fades from 0.55 to 0.1925.
            BlockGraphEdge former = edge;
            former.highlighted = isEither(m_previousSelectedID, edge.toID, edge.fromID);
            look = blend(style(former, m_previousSelectedID.has_value()), look, m_progress);
        }
        paintEdge(*painter, edge, look);
    }
    painter->restore();
}
