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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

void BlockStatusChip::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    setAccessibleName(label);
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
    return AppTheme::withOpacity(m_tint, 0.11);
}

QFont BlockStatusChip::labelFont() const
{
    return AppFont::system(10.5, QFont::Medium);
}

QSize BlockStatusChip::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // A unit to spare: shaped text can come out a fraction wider than its advance.
    const int width = paddingH * 2 + dotSize + spacing + int(std::ceil(metrics.horizontalAdvance(m_label))) + 1;
    const int height = paddingV * 2 + std::max(int(std::ceil(metrics.height())), dotSize);
    return {width, height};
}

QSize BlockStatusChip::minimumSizeHint() const
{
    return sizeHint();
}

void BlockStatusChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, backgroundColor());

    const QRectF content = bounds.adjusted(paddingH, paddingV, -paddingH, -paddingV);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tint);
    painter.drawEllipse(QRectF(content.left(), content.center().y() - dotSize / 2.0, dotSize, dotSize));

    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    const QRectF textRect = content.adjusted(dotSize + spacing, 0, 0, 0);
    painter.setFont(font);
    painter.setPen(m_tint);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(m_label, Qt::ElideRight, int(std::ceil(textRect.width()))));
}
