#pragma once

class QPainter;
class QRectF;

// The spokes of an ActivityIndicator drawn in `rect`, spoke `step` brightest
// (0 to ActivityIndicator::spokes - 1): for views that draw many indicators
// themselves instead of holding one widget each.
void paintActivitySpokes(QPainter &painter, const QRectF &rect, int step);
