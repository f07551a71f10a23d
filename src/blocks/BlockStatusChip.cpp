/*
 * Draws a status as a tinted capsule with a dot and a label. The measuring and painting are static
 * functions, so the same chip can be drawn with or without a widget, and the widget itself only
 * stores label and tint and calls them. Both use the same font and spacing constants, which keeps
 * the measured size fitting what is painted.
 */
#include "blocks/BlockStatusChip.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

BlockStatusChip::BlockStatusChip(const QString &label, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_label(label), m_tint(tint)
{
    // Layouts keep the chip at its size hint, so a new label has to announce a new size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void BlockStatusChip::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    setAccessibleName(label);
    // The hint depends on the label, so the layout must ask again. A new tint leaves the size
    // alone and needs only a repaint.
    updateGeometry();
    update();
}

void BlockStatusChip::setTint(const QColor &tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

QColor BlockStatusChip::backgroundColor() const
{
    // paint fills the capsule with the same opacity written out; change both together so that this
    // keeps reporting the drawn colour.
    return AppTheme::withOpacity(m_tint, 0.11);
}

QFont BlockStatusChip::labelFont() const
{
    return chipFont();
}

QFont BlockStatusChip::chipFont()
{
    return AppFont::system(10.5, QFont::Medium);
}

QSizeF BlockStatusChip::chipSize(const QString &label)
{
    const QFontMetricsF metrics(chipFont());
    // A unit to spare: shaped text can come out a fraction wider than its advance.
    const qreal width = paddingH * 2 + dotSize + spacing + std::ceil(metrics.horizontalAdvance(label)) + 1;
    // The taller of text line and dot decides, so neither is cut.
    const qreal height = paddingV * 2 + std::max(std::ceil(metrics.height()), qreal(dotSize));
    return {width, height};
}

QSize BlockStatusChip::sizeHint() const
{
    return chipSize(m_label).toSize();
}

QSize BlockStatusChip::minimumSizeHint() const
{
    return sizeHint();
}

void BlockStatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_label, m_tint);
}

void BlockStatusChip::paint(QPainter &painter, const QRectF &bounds, const QString &label, const QColor &tint)
{
    // Paired with the restore at the end, so a caller's painter keeps its own pen, brush, font and
    // hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height makes the ends semicircles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, AppTheme::withOpacity(tint, 0.11));

    const QRectF content = bounds.adjusted(paddingH, paddingV, -paddingH, -paddingV);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(QRectF(content.left(), content.center().y() - dotSize / 2.0, dotSize, dotSize));

    const QFont textFont = chipFont();
    const QFontMetrics metrics(textFont);
    const QRectF textRect = content.adjusted(dotSize + spacing, 0, 0, 0);
    painter.setFont(textFont);
    painter.setPen(tint);
    // Shortens the label only when the bounds are too narrow for it; at the width chipSize gives,
    // the spare unit keeps it whole.
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(label, Qt::ElideRight, int(std::ceil(textRect.width()))));
    painter.restore();
}
