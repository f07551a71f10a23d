#include "ui/WidgetPlacement.h"

#include <QBoxLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WidgetPlacement {

void placeInOrder(QBoxLayout *layout, const QList<QWidget *> &widgets)
{
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget *widget = widgets.at(i);
        if (layout->indexOf(widget) != i) {
            layout->removeWidget(widget);
            layout->insertWidget(i, widget);
        }
        // A new widget in a shown parent would be shown by the layout on the
        // next turn of the event loop: shown now, what is placed is on screen
        // as soon as the list is, whatever comes first on that turn.
        if (widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)
            && widget->parentWidget() && widget->parentWidget()->isVisible())
            widget->show();
    }
}

void discard(QWidget *widget)
{
    // Hidden, it takes no room in its layout, which drops it when it is deleted.
    widget->hide();
    widget->deleteLater();
}

QRect windowRect(const QWidget *anchor)
{
    const QWidget *window = anchor->window();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

QPoint insideWindow(const QWidget *anchor, QPoint topLeft, QSize size)
{
    QRect area = windowRect(anchor);
    if (const QScreen *screen = anchor->screen())
        area = area.intersected(screen->availableGeometry());
    if (area.isEmpty())
        return topLeft;
    // std::clamp would need right - width >= left: a popup wider than the
    // window keeps to the left edge.
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.left() + area.width() - size.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.top() + area.height() - size.height())));
    return topLeft;
}

} // namespace WidgetPlacement
