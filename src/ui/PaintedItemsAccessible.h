#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// What a view that paints its own items (tiles, cards) tells assistive
// technology about them: a view implements this beside QWidget and calls
// PaintedItems::enable() in its constructor. To a screen reader the view is
// then a container (a list, say) with one child per item, each with its name,
// description, role, place and states, as if every item were a widget.
//
// The items' interfaces are made only when a reader asks for them: a view of
// ten thousand items costs nothing while none listens.
class PaintedItemsSource
{
public:
    virtual ~PaintedItemsSource() = default;

    virtual QAccessible::Role accessibleContainerRole() const = 0;
    virtual QAccessible::Role accessibleItemRole() const = 0;
    virtual int accessibleItemCount() const = 0;
    // Name and Description; anything else may be empty.
    virtual QString accessibleItemText(int index, QAccessible::Text kind) const = 0;
    // In the view's own coordinates; empty when the item is not laid out.
    virtual QRect accessibleItemRect(int index) const = 0;
    // What the item shows beyond focus and visibility (selected, checked, disabled…).
    virtual QAccessible::State accessibleItemState(int index) const = 0;
    // The item the keyboard is on (-1 for none).
    virtual int accessibleCurrentItem() const = 0;
    // The item at a point of the view's own coordinates (-1 for none).
    virtual int accessibleItemAt(const QPoint &point) const = 0;
    // The actions an item offers besides taking the keyboard (setFocusAction()).
    virtual QStringList accessibleItemActions(int index) const;
    // Carries out an action of accessibleItemActions(), or setFocusAction().
    virtual void doAccessibleItemAction(int index, const QString &action) = 0;
};

namespace PaintedItems {

// Installs the interfaces for views implementing PaintedItemsSource (once per
// process). Call it before anything asks for the view's interface.
void enable();

// The interface of item `index` of `view`, made now if needed (nullptr when
// the view has no such item).
QAccessibleInterface *item(QWidget *view, int index);

// Events a reader follows. Each does nothing while no reader listens.
// The keyboard moved to item `index` (sent only while the view has the keyboard).
void currentChanged(QWidget *view, int index);
// The view took the keyboard: once Qt has told so, the item it is on is told.
void focusEntered(QWidget *view);
// Item `index` became the selected one.
void selectionChanged(QWidget *view, int index);
// The items were replaced: what a reader knew of them is gone.
void itemsReplaced(QWidget *view);

} // namespace PaintedItems
