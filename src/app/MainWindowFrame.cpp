#include "app/MainWindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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

void clampToScreen(QWidget *window)
{
    if (!window || window->isFullScreen())
        return;
    QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The rule works on the whole frame, title bar included; the window's own
    // geometry is its content, inside the frame's margins.
    const QRect frame = window->frameGeometry();
    const auto target = clampedToVisible(QRectF(frame), QRectF(screen->availableGeometry()), false);
    if (!target)
        return;
    const QRect newFrame = target->toRect();
    if (newFrame == frame)
        return;
    const QSize margins = frame.size() - window->geometry().size();
    window->resize(newFrame.size() - margins);
    window->move(newFrame.topLeft());
}

} // namespace MainWindowFrame
