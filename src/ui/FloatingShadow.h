#pragma once

#include <QMarginsF>
#include <QRectF>

class QPainter;

// The soft shadow under surfaces that float over a screen (legends, search
// boxes): black at 4.5 % blurred by 22 and moved 8 down, then black at 3.5 %
// blurred by 2 and moved 1 down, both around a continuous rounded rectangle.
class FloatingShadow
{
public:
    FloatingShadow() = delete;

    // Paints both layers for the shape `rect` with corner `radius`; the shape
    // itself is left for the caller to fill.
    static void paint(QPainter &painter, const QRectF &rect, qreal radius);
    // The room the shadow takes outside the shape on each side.
    static QMarginsF margins();
};
