#pragma once

#include <QList>

class QBoxLayout;
class QWidget;

// Helpers for screens that keep one widget per record and follow a changing list.
namespace WidgetPlacement {

// Puts `widgets` at the first positions of `layout`, in this order, moving
// only those out of place (a widget keeps its state and focus).
void placeInOrder(QBoxLayout *layout, const QList<QWidget *> &widgets);

// Takes a widget off the screen at once and deletes it once control is back
// in the event loop: it may be the sender of the signal being handled.
void discard(QWidget *widget);

} // namespace WidgetPlacement
