#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QBoxLayout;
class QWidget;

// Helpers for screens that keep one widget per record and follow a changing list.
namespace WidgetPlacement {

// Puts `widgets` at the first positions of `layout`, in this order, moving
// only those out of place (a widget keeps its state and focus). New widgets
// of a shown parent are shown at once; hidden ones stay hidden.
void placeInOrder(QBoxLayout *layout, const QList<QWidget *> &widgets);

// Takes a widget off the screen at once and deletes it once control is back
// in the event loop: it may be the sender of the signal being handled.
void discard(QWidget *widget);

// Where a popup of `size` wanted at the global point `topLeft` goes so that
// it stays inside the window of `anchor` (and on its screen), as far as it
// fits: moved left or up, never past the window's left or top edge. It keeps
// `margin` from the window's edges where there is room for that.
QPoint insideWindow(const QWidget *anchor, QPoint topLeft, QSize size, int margin = 0);
// The window of `anchor` in global coordinates.
QRect windowRect(const QWidget *anchor);

// The largest size a sheet over `window` may have: the window's own.
QSize sheetBound(const QWidget *window);
// Keeps every sheet (a dialog over a window) within its window, from the
// moment it is shown: one made larger shrinks to the window's size, centred
// on it, and what it holds scrolls. Installed on the application once.
void fitSheetsInWindows();

} // namespace WidgetPlacement
