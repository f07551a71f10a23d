/*
 * Presents items that a view merely paints as children in Qt's accessibility tree. enable()
 * installs a factory that gives each widget implementing PaintedItemsSource a ViewAccessible,
 * which makes an ItemAccessible the first time a child is asked for and remembers its id. Both
 * interfaces pass questions on to the view, so they hold no copy of its data. The event functions
 * at the end reach an item's interface through the same path, item() and then child(), and send
 * Qt's events for it.
 */
#include "ui/PaintedItemsAccessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QAbstractScrollArea>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <mutex>

QStringList PaintedItemsSource::accessibleItemActions(int) const
{
    return {QAccessibleActionInterface::pressAction()};
}

namespace {

// PaintedItemsSource is no QObject, so qobject_cast cannot find it; dynamic_cast crosses from one
// base of the view to the other, and gives nullptr when the object does not implement it.
PaintedItemsSource *sourceOf(QObject *object)
{
    return dynamic_cast<PaintedItemsSource *>(object);
}

// One painted item: what it is comes from the view, asked each time, so it
// never goes stale; only its place is kept.
class ItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    ItemAccessible(QWidget *view, int index) : m_view(view), m_index(index) {}

    QWidget *view() const { return m_view; }
    int index() const { return m_index; }
    PaintedItemsSource *source() const { return m_view ? sourceOf(m_view.data()) : nullptr; }

    // Checked on each use, because a reader may hold the interface after the view is deleted
    // (m_view is then null) or after its list has become shorter than m_index.
    bool isValid() const override
    {
        const PaintedItemsSource *items = source();
        return items && m_index < items->accessibleItemCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        return isValid() ? source()->accessibleItemText(m_index, kind) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid() || !m_view->isVisible())
            return {};
        // From the view's coordinates to the screen's: an item at (10, 20) in a view whose corner
        // is at (100, 200) is told as (110, 220).
        const QRect item = source()->accessibleItemRect(m_index);
        return item.isEmpty() ? QRect() : QRect(m_view->mapToGlobal(item.topLeft()), item.size());
    }
    QAccessible::Role role() const override
    {
        const PaintedItemsSource *items = source();
        return items ? items->accessibleItemRole() : QAccessible::NoRole;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state = source()->accessibleItemState(m_index);
        // The focus flags are set here over whatever the source returned: the item has the focus
        // only while the view has it and the item is the current one.
        state.focusable = m_view->focusPolicy() != Qt::NoFocus;
        state.focused = m_view->hasFocus() && source()->accessibleCurrentItem() == m_index;
        state.active = state.focused;
        const QRect item = source()->accessibleItemRect(m_index);
        if (!m_view->isVisible())
            state.invisible = true;
        else if (item.isEmpty() || !shownRegion().intersects(item))
            state.offscreen = true;
        return state;
    }

    // Where the view is seen. A scroll area's viewport covers it, so what is
    // seen there counts too.
    QRegion shownRegion() const
    {
        QRegion shown = m_view->visibleRegion();
        // The viewport's region is in its own coordinates; moving it by the viewport's position
        // puts it in the view's, which the item's rectangle uses.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(m_view.data()))
            shown += area->viewport()->visibleRegion().translated(area->viewport()->pos());
        return shown;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        QStringList names = source()->accessibleItemActions(m_index);
        if (m_view->focusPolicy() != Qt::NoFocus && !names.contains(setFocusAction()))
            names.append(setFocusAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        // An action is passed on only if it is offered at this moment, so a name a reader
        // remembered from an earlier state does nothing.
        if (isValid() && actionNames().contains(name))
            source()->doAccessibleItemAction(m_index, name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Becomes null by itself when the view is deleted, which is why the methods above test it,
    // directly or through isValid(), before using it.
    QPointer<QWidget> m_view;
    int m_index;
};

// The view: its own widget interface, with the painted items as its children
// (made when a reader first asks for each, and dropped with the view).
class ViewAccessible : public QAccessibleWidget
{
public:
    ViewAccessible(QWidget *view, PaintedItemsSource *items)
        : QAccessibleWidget(view, items->accessibleContainerRole()), m_items(items)
    {
    }
    // The item interfaces are registered with Qt, not owned by this object as children, so they
    // have to be deleted here.
    ~ViewAccessible() override { forgetItems(); }

    int childCount() const override { return std::max(0, m_items->accessibleItemCount()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // An id of 0 means that no interface was made for this index yet. Afterwards the same
        // index gives the same interface until forgetItems().
        if (const QAccessible::Id id = m_children.value(index))
            return QAccessible::accessibleInterface(id);
        auto *item = new ItemAccessible(widget(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const ItemAccessible *>(child);
        // An interface of another kind, an item of another view or an index past the present count
        // is no child of this one.
        return item && item->view() == widget() && item->index() < childCount() ? item->index() : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const int index = m_items->accessibleItemAt(widget()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // With no current item the index is -1, for which child() returns nullptr.
        return widget()->hasFocus() ? child(m_items->accessibleCurrentItem()) : nullptr;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The keyboard is on an item, which says so itself.
        if (state.focused && m_items->accessibleCurrentItem() >= 0)
            state.focused = false;
        return state;
    }

    void forgetItems()
    {
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
        // The ids must go together with the interfaces, or child() would look up ids that no
        // longer exist instead of making new items.
        m_children.clear();
    }

private:
    PaintedItemsSource *m_items;
    mutable QHash<int, QAccessible::Id> m_children;
};

// Judges the object itself and ignores the class name. Returning nullptr leaves the object to the
// other factories, so ordinary widgets keep their usual interface.
QAccessibleInterface *paintedItemsFactory(const QString &, QObject *object)
{
    auto *view = qobject_cast<QWidget *>(object);
    PaintedItemsSource *items = view ? sourceOf(view) : nullptr;
    return items ? new ViewAccessible(view, items) : nullptr;
}

} // namespace

namespace PaintedItems {

void enable()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(paintedItemsFactory); });
}

QAccessibleInterface *item(QWidget *view, int index)
{
    QAccessibleInterface *container = view ? QAccessible::queryAccessibleInterface(view) : nullptr;
    return container && index >= 0 && index < container->childCount() ? container->child(index) : nullptr;
}

void currentChanged(QWidget *view, int index)
{
    // Tested before item() is called, since that would make the interface even when nobody is
    // there to read it.
    if (!QAccessible::isActive() || !view->hasFocus())
        return;
    if (QAccessibleInterface *current = item(view, index)) {
        QAccessibleEvent event(current, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void focusEntered(QWidget *view)
{
    if (!QAccessible::isActive())
        return;
    // Qt tells of the view's focus after its focus-in handler: the item comes after that.
    QMetaObject::invokeMethod(
        view,
        [view] {
            // The current item is read when the queued call runs, so a move made meanwhile is
            // respected, and currentChanged() checks the focus again in case the view has lost it.
            // The call is dropped if the view is deleted first.
            if (auto *items = sourceOf(view))
                currentChanged(view, items->accessibleCurrentItem());
        },
        Qt::QueuedConnection);
}

void selectionChanged(QWidget *view, int index)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *selected = item(view, index);
    if (!selected)
        return;
    QAccessibleEvent event(selected, QAccessible::Selection);
    QAccessible::updateAccessibility(&event);
    // The state-change event carries the flags that changed, not their new values; the reader gets
    // the value from the item's state().
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent stateChange(selected, changed);
    QAccessible::updateAccessibility(&stateChange);
}

void itemsReplaced(QWidget *view)
{
    if (!QAccessible::isActive())
        return;
    if (auto *container = dynamic_cast<ViewAccessible *>(QAccessible::queryAccessibleInterface(view))) {
        // Dropped before the event is sent, so that a reader that answers it by asking for the
        // children gets newly made ones.
        container->forgetItems();
        QAccessibleEvent event(container, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace PaintedItems
