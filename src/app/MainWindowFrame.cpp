#include "app/MainWindowFrame.h"

#include <algorithm>

namespace MainWindowFrame {

std::optional<QRectF> clampedToVisible(const QRectF &frame, const QRectF &visible, bool fullScreen)
{
    if (fullScreen)
        return std::nullopt;

    qreal width = frame.width();
    qreal height = frame.height();
    qreal x = frame.x();
    qreal y = frame.y();
    if (width > visible.width() || height > visible.height()) {
        width = std::min<qreal>(visible.width(), shrinkLimit.width());
        height = std::min<qreal>(visible.height(), shrinkLimit.height());
        x = visible.center().x() - width * 0.5;
        y = visible.center().y() - height * 0.5;
    }
    // Explicit edges: QRectF::right() is x + width, but spelled out this stays
    // clear of QRect's off-by-one right()/bottom().
    const qreal minX = visible.x();
    const qreal maxX = visible.x() + visible.width();
    const qreal minY = visible.y();
    const qreal maxY = visible.y() + visible.height();
    x = std::min(std::max(x, minX), maxX - width);
    y = std::min(std::max(y, minY), maxY - height);

    const QRectF result(x, y, width, height);
    if (result == frame)
        return std::nullopt;
    return result;
}

} // namespace MainWindowFrame
