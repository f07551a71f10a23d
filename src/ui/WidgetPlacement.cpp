#include "ui/WidgetPlacement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QPointer>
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

QPoint insideWindow(const QWidget *anchor, QPoint topLeft, QSize size, int margin)
{
    QRect area = windowRect(anchor);
    if (const QScreen *screen = anchor->screen())
        area = area.intersected(screen->availableGeometry());
    if (area.isEmpty())
        return topLeft;
    // Per axis; std::clamp would need the far bound past the near one: a
    // popup wider than the window keeps to the left edge.
    const auto place = [margin](int wanted, int start, int length, int extent) {
        const int keep = std::clamp((length - extent) / 2, 0, std::max(0, margin));
        return std::max(start + keep, std::min(wanted, start + length - keep - extent));
    };
    return {place(topLeft.x(), area.left(), area.width(), size.width()),
            place(topLeft.y(), area.top(), area.height(), size.height())};
}

QSize sheetBound(const QWidget *window)
{
    return window->size();
}

namespace {

class SheetFit final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                fit(dialog);
        return false;
    }

private:
    static void fit(QDialog *dialog)
    {
        QWidget *parent = dialog->parentWidget();
        QWidget *window = parent ? parent->window() : nullptr;
        if (!window || !window->isVisible())
            return;
        const QSize bound = sheetBound(window);
        const QSize size = dialog->size();
        if (size.width() <= bound.width() && size.height() <= bound.height())
            return;
        const QSize fitted = size.boundedTo(bound);
        dialog->setMinimumSize(dialog->minimumSize().boundedTo(fitted));
        dialog->resize(fitted);
        // Centred over the window, as it was placed at its former size.
        const QRect frame = windowRect(window);
        dialog->move(frame.center() - QPoint(fitted.width() / 2, fitted.height() / 2));
    }
};

} // namespace

void fitSheetsInWindows()
{
    static QPointer<SheetFit> installed;
    if (installed || !qApp)
        return;
    installed = new SheetFit(qApp);
    qApp->installEventFilter(installed);
}

} // namespace WidgetPlacement
