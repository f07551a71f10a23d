/*
 * Measures and paints the floating key of the diagram. One list of (key, label) pairs sets the
 * dots, and two fixed labels name the edge samples. capsuleSize() adds up the widths,
 * capsuleRect() shifts that size by the shadow margins, and sizeHint() adds the margins on the far
 * sides. paintEvent() then walks the same items from left to right with the same constants and
 * rounding. A change to an item's width or to their number must therefore be made in both
 * capsuleSize() and paintEvent().
 */
#include "blocks/BlockGraphLegend.h"

#include "blocks/BlockGraphEdges.h"
#include "blocks/BlockStatusStyle.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/FloatingShadow.h"
#include "ui/UIComponents.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

QFont legendFont()
{
    return AppFont::system(11);
}

QString hierarchyLabel()
{
    return QStringLiteral("Hierarchy");
}

QString dependencyLabel()
{
    return QStringLiteral("Dependency");
}

} // namespace

QList<BlockGraphLegend::Status> BlockGraphLegend::canvasStatuses()
{
    return {{QStringLiteral("active"), QStringLiteral("Active")},
            {QStringLiteral("planned"), QStringLiteral("Ready")},
            {QStringLiteral("completed"), QStringLiteral("Completed")},
            {QStringLiteral("blocked"), QStringLiteral("Blocked")},
            {QStringLiteral("stale"), QStringLiteral("Stale")}};
}

BlockGraphLegend::BlockGraphLegend(const QList<Status> &statuses, QWidget *parent)
    : QWidget(parent), m_statuses(statuses)
{
    // Mouse events go to the widget underneath, so a card below the legend can still be clicked
    // and dragged.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    QStringList labels;
    for (const Status &status : m_statuses)
        labels.append(status.second);
    // The dots and edge samples are painted by hand, so a screen reader learns their meanings from
    // this one name.
    setAccessibleName(QStringLiteral("Legend: ") + labels.join(QStringLiteral(", ")) + QStringLiteral(", ")
                      + hierarchyLabel() + QStringLiteral(", ") + dependencyLabel());
    resize(sizeHint());
}

// Adds the dots, separator, edge samples and labels, then one gap between neighbours. With five
// statuses there are 5 + 3 = 8 items and 7 gaps, which is 7 × 12 = 84 points of spacing.
QSizeF BlockGraphLegend::capsuleSize() const
{
    const QFontMetricsF metrics(legendFont());
    qreal width = 0;
    int items = 0;
    for (const Status &status : m_statuses) {
        // The label is rounded up here exactly as label() does when painting, so the painted row
        // ends where the measured one does.
        width += dotDiameter + labelSpacing + std::ceil(metrics.horizontalAdvance(status.second));
        ++items;
    }
    width += 1; // separator
    width += sampleWidth + labelSpacing + std::ceil(metrics.horizontalAdvance(hierarchyLabel()));
    width += sampleWidth + labelSpacing + std::ceil(metrics.horizontalAdvance(dependencyLabel()));
    // The separator and the two edge samples count as items too, since a gap lies beside them.
    items += 3;
    width += spacing * (items - 1);
    const qreal height = std::max<qreal>(std::ceil(metrics.height()), 12);
    return {width + 2 * paddingH, height + 2 * paddingV};
}

QRectF BlockGraphLegend::capsuleRect() const
{
    const QMarginsF margins = FloatingShadow::margins();
    return QRectF(QPointF(margins.left(), margins.top()), capsuleSize());
}

QSize BlockGraphLegend::sizeHint() const
{
    const QRectF capsule = capsuleRect();
    const QMarginsF margins = FloatingShadow::margins();
    return QSize(int(std::ceil(capsule.right() + margins.right())), int(std::ceil(capsule.bottom() + margins.bottom())));
}

void BlockGraphLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    const qreal radius = capsule.height() / 2;
    FloatingShadow::paint(painter, capsule, radius);
    hairlineSurface(painter, capsule, radius, AppTheme::surface());

    const QFont font = legendFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const qreal midY = capsule.center().y();
    qreal x = capsule.left() + paddingH;
    // Draws the text at x and moves x on to the next item, gap included; the calling code advances
    // x past the dot or sample first.
    const auto label = [&](const QString &text) {
        const qreal width = std::ceil(metrics.horizontalAdvance(text));
        painter.setPen(AppTheme::secondaryText());
        painter.drawText(QRectF(x, capsule.top(), width + 1, capsule.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += width + spacing;
    };

    for (const Status &status : m_statuses) {
        painter.setPen(Qt::NoPen);
        // The planned key is tinted as an eligible Block, matching its label "Ready".
        painter.setBrush(BlockStatusStyle::tint(status.first, status.first == QLatin1String("planned")));
        painter.drawEllipse(QRectF(x, midY - dotDiameter / 2, dotDiameter, dotDiameter));
        x += dotDiameter + labelSpacing;
        label(status.second);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::border());
    painter.drawRect(QRectF(x, midY - 6, 1, 12));
    x += 1 + spacing;

    painter.setBrush(AppTheme::withOpacity(AppTheme::tertiaryText(), 0.7));
    painter.drawPath(continuousRoundedRect(QRectF(x, midY - 0.75, sampleWidth, 1.5), 0.75));
    x += sampleWidth + labelSpacing;
    label(hierarchyLabel());

    QPen dashed(AppTheme::withOpacity(AppTheme::secondaryText(), 0.8), 1.4);
    dashed.setCapStyle(Qt::RoundCap);
    // Qt counts dash lengths in pen widths, so the pen's 1.4 is passed along with the dash and
    // gap.
    dashed.setDashPattern(BlockGraphEdges::dashPattern(4, 3, 1.4));
    painter.setPen(dashed);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(QPointF(x, midY), QPointF(x + sampleWidth, midY));
    x += sampleWidth + labelSpacing;
    label(dependencyLabel());
}
