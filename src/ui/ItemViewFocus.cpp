/*
 * Marks a focused view's visible edge while its current row is out of sight: `awayFocusRect`
 * decides whether and where, `paintAwayFocus` draws.
 */
#include "ui/ItemViewFocus.h"

#include "ui/UIComponents.h"

#include <QAbstractItemView>
#include <QPainter>

QRect awayFocusRect(const QRect &viewport, const QRect &current, int inset)
{
    // A row showing only partly still counts as visible. Otherwise a 100 by 50 viewport with inset
    // 1 gives 98 by 48.
    if (current.isValid() && viewport.intersects(current))
        return {};
    return viewport.adjusted(inset, inset, -inset, -inset);
}

void paintAwayFocus(QAbstractItemView *view, qreal radius)
{
    if (!hasKeyboardFocus(view))
        return;
    const QModelIndex current = view->currentIndex();
    const QRect ring = awayFocusRect(view->viewport()->rect(), current.isValid() ? view->visualRect(current) : QRect());
    if (ring.isEmpty())
        return;
    QPainter painter(view->viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(ring), radius);
}

void repaintAwayFocus(QAbstractItemView *view)
{
    if (hasKeyboardFocus(view))
        view->viewport()->update();
}
