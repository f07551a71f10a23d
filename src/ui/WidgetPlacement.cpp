#include "ui/WidgetPlacement.h"

#include <QBoxLayout>
#include <QWidget>

namespace WidgetPlacement {

void placeInOrder(QBoxLayout *layout, const QList<QWidget *> &widgets)
{
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget *widget = widgets.at(i);
        if (layout->indexOf(widget) == i)
            continue;
        layout->removeWidget(widget);
        layout->insertWidget(i, widget);
    }
}

void discard(QWidget *widget)
{
    // Hidden, it takes no room in its layout, which drops it when it is deleted.
    widget->hide();
    widget->deleteLater();
}

} // namespace WidgetPlacement
