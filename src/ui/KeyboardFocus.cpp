#include "ui/KeyboardFocus.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

bool reachableByTab(const QWidget *widget, const QWidget *within)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->focusProxy()
           && widget->isVisibleTo(within);
}

// Return or Enter (the keypad's too) with no other modifier.
bool isActivationKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
           && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Buttons that Return activates. Check boxes, radio buttons, switches and
// segments are choices in a form: there Return belongs to the dialog's
// default button, and elsewhere to nobody.
QAbstractButton *activatedButton(QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)
        || KeyboardFocus::isChoice(button))
        return nullptr;
    return button;
}

const char *const typingBoxProperty = "keyboardFocusTypingBox";
const char *const choiceProperty = "keyboardFocusChoice";
const char *const screenProperty = "keyboardFocusScreen";
const char *const firstControlProperty = "keyboardFocusFirstControl";

bool isScreen(const QWidget *widget)
{
    return widget->property(screenProperty).toBool();
}

// The nearest screen holding `widget` (itself included), below its window.
QWidget *screenOf(QWidget *widget)
{
    for (QWidget *holder = widget; holder && !holder->isWindow(); holder = holder->parentWidget()) {
        if (isScreen(holder))
            return holder;
    }
    return nullptr;
}

// Where the keyboard was in a window: the control, the widgets holding it
// (nearest first, up to the window) and the stop after it in the Tab order,
// enough to find the nearest control once the control itself is gone.
struct Place
{
    struct Holder
    {
        QPointer<QWidget> widget;
        bool screen;
    };
    QPointer<QWidget> control;
    QList<Holder> holders;
    QPointer<QWidget> next;
};

// The first stop after `widget` in its window's Tab order that is neither
// in `widget` nor in `gone`.
QWidget *nextStop(QWidget *widget, const QWidget *gone)
{
    QWidget *window = widget->window();
    for (QWidget *stop = widget->nextInFocusChain(); stop && stop != widget; stop = stop->nextInFocusChain()) {
        if (stop == window)
            continue;
        if (widget->isAncestorOf(stop) || (gone && (stop == gone || gone->isAncestorOf(stop))))
            continue;
        if (reachableByTab(stop, window))
            return stop;
    }
    return nullptr;
}

Place placeOf(QWidget *control, const QWidget *gone = nullptr)
{
    Place place;
    place.control = control;
    for (QWidget *holder = control->parentWidget(); holder && !holder->isWindow(); holder = holder->parentWidget())
        place.holders.append({holder, isScreen(holder)});
    place.next = nextStop(control, gone);
    return place;
}

// The control nearest to a place whose control is gone (or, with `gone`,
// inside that hidden widget): the stop that came after it, while it is in
// the same holder; else the first control of the nearest holder that has
// one, up to the screen; else the screen itself. Nothing when the screen
// itself is gone, or the place is in no screen and no holder has a control:
// the window's first control is never the nearest.
QWidget *nearestControl(const Place &place, const QWidget *gone)
{
    const auto outside = [gone](const QWidget *widget) {
        return !gone || (widget != gone && !gone->isAncestorOf(widget));
    };
    for (const Place::Holder &held : place.holders) {
        const QPointer<QWidget> &holder = held.widget;
        if (!holder || !outside(holder) || !holder->isVisible()) {
            if (held.screen)
                return nullptr;
            continue;
        }
        QWidget *window = holder->window();
        // What fills the window is no holder: its first stop is the window's.
        if (holder->parentWidget() == window && !isScreen(holder))
            break;
        if (place.next && outside(place.next) && holder->isAncestorOf(place.next)
            && reachableByTab(place.next, window))
            return place.next;
        if (isScreen(holder))
            return KeyboardFocus::firstControl(holder) ? KeyboardFocus::firstControl(holder) : holder.data();
        for (QWidget *stop = holder->nextInFocusChain(); stop && stop != holder; stop = stop->nextInFocusChain()) {
            if (holder->isAncestorOf(stop) && outside(stop) && reachableByTab(stop, holder))
                return stop;
        }
    }
    return nullptr;
}

// Whether a box marked with keepTypingOnClick() holds both widgets.
bool typingBox(const QWidget *button, const QWidget *field)
{
    for (const QWidget *box = button->parentWidget(); box; box = box->parentWidget()) {
        if (box->property(typingBoxProperty).toBool() && box->isAncestorOf(field))
            return true;
        if (box->isWindow())
            break;
    }
    return false;
}

bool isOrdinaryWindow(const QWidget *widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// Repaints a control and its holder, which may draw the ring for it.
void repaintRing(QWidget *widget)
{
    widget->update();
    if (QWidget *parent = widget->parentWidget())
        parent->update();
}

class FocusRules final : public QObject
{
public:
    explicit FocusRules(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &FocusRules::followFocus);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (event->spontaneous() && watched->isWidgetType())
                pressed(static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event));
            break;
        case QEvent::ShortcutOverride:
            // A focused button takes Return before any shortcut of its window.
            if (activatedButton(watched) && isActivationKey(static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (QAbstractButton *button = activatedButton(watched)) {
                auto *key = static_cast<QKeyEvent *>(event);
                if (!isActivationKey(key))
                    break;
                // Held down, it acts once, as Space does.
                if (!key->isAutoRepeat() && button->isEnabled())
                    button->click();
                return true;
            }
            break;
        case QEvent::Show:
            if (!event->spontaneous() && watched->isWidgetType() && isOrdinaryWindow(static_cast<QWidget *>(watched)))
                opened(static_cast<QWidget *>(watched));
            break;
        case QEvent::Hide:
            if (event->spontaneous() || !watched->isWidgetType())
                break;
            if (isOrdinaryWindow(static_cast<QWidget *>(watched)))
                closed(static_cast<QWidget *>(watched));
            else if (!static_cast<QWidget *>(watched)->isWindow())
                hidden(static_cast<QWidget *>(watched));
            break;
        case QEvent::WindowActivate:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
                activated(static_cast<QWidget *>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void pressed(QWidget *target, QMouseEvent *event)
    {
        // The press travels up to the parents of a widget that ignores it:
        // the first widget it reaches decides.
        if (m_lastPress && m_lastPress->timestamp == event->timestamp()
            && m_lastPress->position == event->globalPosition())
            return;
        m_lastPress = Press{event->timestamp(), event->globalPosition()};

        QWidget *window = target->window();
        if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
            window->setAttribute(Qt::WA_KeyboardFocusChange, false);
            if (QWidget *focus = window->focusWidget())
                repaintRing(focus);
        }
        // Scroll bars and menus keep the keyboard where it is.
        if (qobject_cast<QScrollBar *>(target) || qobject_cast<QMenu *>(target))
            return;
        QWidget *holder = target;
        while (holder && (holder->focusPolicy() == Qt::NoFocus || !holder->isEnabled())) {
            if (holder->isWindow()) {
                pressedOnEmptySpace(target);
                return;
            }
            holder = holder->parentWidget();
        }
        // Qt itself gives the focus to what takes it on a click.
        if (!holder || (holder->focusPolicy() & Qt::ClickFocus) || !(holder->focusPolicy() & Qt::TabFocus))
            return;
        QWidget *focus = QApplication::focusWidget();
        if (focus && (focus == holder || holder->isAncestorOf(focus)))
            return;
        if (qobject_cast<QAbstractButton *>(holder) && focus && KeyboardFocus::isTextField(focus)
            && typingBox(holder, focus))
            return;
        holder->setFocus(Qt::MouseFocusReason);
    }

    // No key may act on a control that shows no mark: a click that lands on
    // no control takes the keyboard to the screen (or window) clicked, where
    // keys act on nothing and Tab goes on to the screen's first control. A
    // text field keeps it: its caret shows where typing goes.
    void pressedOnEmptySpace(QWidget *target)
    {
        QWidget *window = target->window();
        QWidget *focus = window->focusWidget();
        if (!focus || KeyboardFocus::isTextField(focus))
            return;
        QWidget *area = screenOf(target);
        if (!area || !area->isVisible())
            area = window;
        if (focus != area)
            area->setFocus(Qt::MouseFocusReason);
    }

    void opened(QWidget *window)
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() != window) {
            if (!m_returnPoints.contains(window))
                connect(window, &QObject::destroyed, this, [this, window] { m_returnPoints.remove(window); });
            m_returnPoints.insert(window, {focus, focus->window()});
        }
        if (!qobject_cast<QDialog *>(window))
            return;
        QWidget *declared = isScreen(window) ? KeyboardFocus::firstControl(window) : nullptr;
        if (declared && window->focusWidget() != declared)
            declared->setFocus(Qt::OtherFocusReason);
        else if (!declared && !KeyboardFocus::isTextField(window->focusWidget())) {
            if (QWidget *field = KeyboardFocus::firstTextField(window))
                field->setFocus(Qt::OtherFocusReason);
        }
    }

    // The control with the keyboard, or a widget holding it, hides: the
    // keyboard goes to the nearest control before Qt moves it on to the
    // next control of the window (which may be the window's first).
    void hidden(QWidget *widget)
    {
        QWidget *window = widget->window();
        if (!window->isVisible())
            return;
        QWidget *focus = window->focusWidget();
        if (!focus || (focus != widget && !widget->isAncestorOf(focus)))
            return;
        if (QWidget *nearest = nearestControl(placeOf(focus, widget), widget))
            nearest->setFocus(Qt::OtherFocusReason);
    }

    // A window comes back (a dialog over it has closed) while the control
    // that had its keyboard is gone: Qt would give the keyboard to the
    // window's first control; the nearest one to the control takes it.
    void activated(QWidget *window)
    {
        QWidget *focus = window->focusWidget();
        if (focus && focus->isVisible())
            return;
        const auto place = m_places.constFind(window);
        if (place == m_places.cend() || (place->control && place->control->isVisible()))
            return;
        if (QWidget *nearest = nearestControl(*place, place->control))
            nearest->setFocus(Qt::OtherFocusReason);
    }

    // The control with the keyboard was deleted (or hidden) while its window
    // was active.
    void lost(QWidget *window)
    {
        const auto place = m_places.constFind(window);
        if (place == m_places.cend())
            return;
        QTimer::singleShot(0, this, [owner = QPointer<QWidget>(window), place = *place] {
            // Someone has given the keyboard a place since, or the focus was
            // taken from a control still there on purpose.
            if (!owner || !owner->isActiveWindow() || QApplication::focusWidget()
                || (place.control && place.control->isVisible()))
                return;
            if (QWidget *nearest = nearestControl(place, place.control))
                nearest->setFocus(Qt::OtherFocusReason);
        });
    }

    void closed(QWidget *window)
    {
        if (!m_returnPoints.contains(window))
            return;
        const ReturnPoint back = m_returnPoints.value(window);
        m_returnPoints.insert(window, {});
        // With the control gone, its window is still the one to go back to:
        // once active, the keyboard goes to the nearest control.
        const QPointer<QWidget> point = back.control;
        const QPointer<QWidget> home = back.home;
        if (!home)
            return;
        // After the window system has let the window go.
        QTimer::singleShot(0, this, [point, home, gone = QPointer<QWidget>(window)] {
            if (!home || (gone && gone->isVisible()) || !home->isVisible())
                return;
            QWidget *active = QApplication::activeWindow();
            // Another window the user went to keeps the keyboard.
            if (active && active != home && active != gone)
                return;
            if (active != home)
                home->activateWindow();
            if (point && point->isVisible() && point->isEnabled() && QApplication::focusWidget() != point)
                point->setFocus(Qt::OtherFocusReason);
        });
    }

    // Coming back to an open window from another counts as opening it again.
    void followFocus(QWidget *old, QWidget *now)
    {
        if (now)
            remember(now);
        else if (old && !old->isWindow())
            lost(old->window());
        if (!old || !now)
            return;
        QWidget *window = now->window();
        if (old->window() == window || !m_returnPoints.contains(window) || !isOrdinaryWindow(old->window()))
            return;
        m_returnPoints.insert(window, {old, old->window()});
    }

    void remember(QWidget *control)
    {
        QWidget *window = control->window();
        if (control == window)
            return;
        if (!m_places.contains(window))
            connect(window, &QObject::destroyed, this, [this, window] { m_places.remove(window); });
        m_places.insert(window, placeOf(control));
    }

    struct Press
    {
        quint64 timestamp;
        QPointF position;
    };
    std::optional<Press> m_lastPress;
    // The control (and its window) to go back to when a window closes.
    struct ReturnPoint
    {
        QPointer<QWidget> control;
        QPointer<QWidget> home;
    };
    QHash<QWidget *, ReturnPoint> m_returnPoints;
    // Where the keyboard was last in each window.
    QHash<QWidget *, Place> m_places;
};

QPointer<FocusRules> &rules()
{
    static QPointer<FocusRules> instance;
    return instance;
}

void installFollowingRules(QObject *owner);

// The window's focus chain, the window first.
QList<QWidget *> focusChain(QWidget *window)
{
    QList<QWidget *> chain;
    QWidget *widget = window;
    do {
        chain.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != window);
    return chain;
}

} // namespace

namespace KeyboardFocus {

void keepTypingOnClick(QWidget *box)
{
    box->setProperty(typingBoxProperty, true);
}

void markScreen(QWidget *screen)
{
    screen->setProperty(screenProperty, true);
}

void setFirstControl(QWidget *screen, QWidget *first)
{
    markScreen(screen);
    screen->setProperty(firstControlProperty, QVariant::fromValue(QPointer<QWidget>(first)));
}

QWidget *firstControl(QWidget *screen)
{
    const QPointer<QWidget> declared = screen->property(firstControlProperty).value<QPointer<QWidget>>();
    if (declared && (declared == screen || screen->isAncestorOf(declared)) && declared->isEnabled()
        && declared->isVisibleTo(screen))
        return declared;
    return firstStop(screen);
}

void handTo(QWidget *target)
{
    if (!target || !target->isEnabled() || !target->isVisible())
        return;
    if (!target->hasFocus())
        target->setFocus(Qt::OtherFocusReason);
    if (auto *line = qobject_cast<QLineEdit *>(target))
        line->end(false);
    else if (auto *text = qobject_cast<QTextEdit *>(target))
        text->moveCursor(QTextCursor::End);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(target))
        plain->moveCursor(QTextCursor::End);
}

void handOff(QAbstractButton *action, QWidget *target)
{
    QObject::connect(action, &QAbstractButton::clicked, target, [target] { handTo(target); });
}

void markChoice(QAbstractButton *button)
{
    button->setProperty(choiceProperty, true);
}

bool isChoice(const QAbstractButton *button)
{
    return button->property(choiceProperty).toBool();
}

void install()
{
    if (rules() || !qApp)
        return;
    rules() = new FocusRules(qApp);
    qApp->installEventFilter(rules());
    installFollowingRules(rules());
}

bool installed()
{
    return !rules().isNull();
}

bool isTextField(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return false;
}

QWidget *firstTextField(QWidget *container)
{
    for (QWidget *widget = container->nextInFocusChain(); widget && widget != container;
         widget = widget->nextInFocusChain()) {
        if (container->isAncestorOf(widget) && isTextField(widget) && reachableByTab(widget, container))
            return widget;
    }
    return nullptr;
}

QWidget *firstStop(QWidget *container)
{
    for (QWidget *widget = container->nextInFocusChain(); widget && widget != container;
         widget = widget->nextInFocusChain()) {
        if (container->isAncestorOf(widget) && reachableByTab(widget, container))
            return widget;
    }
    return nullptr;
}

void placeAfterInTabOrder(QWidget *anchor, QWidget *block)
{
    if (!anchor || !block || anchor->window() != block->window() || anchor == block || block->isAncestorOf(anchor)
        || anchor->isAncestorOf(block))
        return;
    // Qt orders only widgets that take the focus in some way.
    const auto orderable = [](const QWidget *widget) {
        return widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy();
    };
    const QList<QWidget *> chain = focusChain(anchor->window());

    qsizetype end = -1;
    QList<QWidget *> moved;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        QWidget *item = chain.at(i);
        if (item == block || block->isAncestorOf(item)) {
            if (orderable(item))
                moved.append(item);
        } else if (item == anchor || anchor->isAncestorOf(item)) {
            end = i;
        }
    }
    // The block goes after the anchor's last control, or the last one before
    // the anchor when it has none.
    QWidget *last = nullptr;
    for (qsizetype i = end; i >= 0 && !last; --i) {
        QWidget *item = chain.at(i);
        if (orderable(item) && item != block && !block->isAncestorOf(item))
            last = item;
    }
    if (!last)
        return;
    // One by one from the end, each right after `last`, so that each comes
    // before those already placed.
    for (auto it = moved.crbegin(); it != moved.crend(); ++it)
        QWidget::setTabOrder(last, *it);
}

} // namespace KeyboardFocus

// ---- Reading order, scrolling to the keyboard, and the keyboard kept across a disabled spell ----

namespace {

// Qt orders only widgets that take the focus in some way.
bool orderable(const QWidget *widget)
{
    return widget->focusPolicy() != Qt::NoFocus && !widget->focusProxy() && !widget->isWindow();
}

void layoutWidgets(QLayout *layout, QWidget *owner, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget()) {
            if (widget->parentWidget() == owner && !out.contains(widget))
                out.append(widget);
        } else if (QLayout *inner = item->layout()) {
            layoutWidgets(inner, owner, out);
        }
    }
}

// The direct children of `widget` in the order they are read: as its layout
// shows them; the cell widgets of a table's viewport by row and column; the
// rest in the order they have in the window's chain.
QList<QWidget *> childrenInReadingOrder(QWidget *widget, const QHash<QWidget *, qsizetype> &chainIndex)
{
    QList<QWidget *> ordered;
    if (QLayout *layout = widget->layout())
        layoutWidgets(layout, widget, ordered);
    auto *view = widget->parentWidget() ? qobject_cast<QAbstractItemView *>(widget->parentWidget()) : nullptr;
    if (view && view->viewport() == widget && view->model()) {
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                if (QWidget *cell = view->indexWidget(model->index(row, column)); cell && cell->parentWidget() == widget)
                    ordered.append(cell);
    }
    QList<QWidget *> rest;
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && !ordered.contains(child))
            rest.append(child);
    }
    std::stable_sort(rest.begin(), rest.end(), [&chainIndex](QWidget *a, QWidget *b) {
        return chainIndex.value(a, -1) < chainIndex.value(b, -1);
    });
    return ordered + rest;
}

void collectInReadingOrder(QWidget *widget, const QHash<QWidget *, qsizetype> &chainIndex, QList<QWidget *> &out)
{
    if (orderable(widget))
        out.append(widget);
    for (QWidget *child : childrenInReadingOrder(widget, chainIndex))
        collectInReadingOrder(child, chainIndex, out);
}

// Puts the controls of `container` right after the last control before the
// container's own place in its window's chain, in reading order.
void putInReadingOrder(QWidget *container)
{
    QWidget *window = container->window();
    if (window == container)
        return;
    const QList<QWidget *> chain = focusChain(window);
    QHash<QWidget *, qsizetype> chainIndex;
    chainIndex.reserve(chain.size());
    for (qsizetype i = 0; i < chain.size(); ++i)
        chainIndex.insert(chain.at(i), i);
    QList<QWidget *> wanted;
    collectInReadingOrder(container, chainIndex, wanted);
    if (wanted.isEmpty())
        return;
    const auto inside = [container](const QWidget *widget) {
        return widget == container || container->isAncestorOf(widget);
    };
    QWidget *before = nullptr;
    for (qsizetype i = chainIndex.value(container, 0) - 1; i > 0 && !before; --i) {
        QWidget *item = chain.at(i);
        if (orderable(item) && !inside(item))
            before = item;
    }
    if (!before)
        return;
    // Nothing to do when the chain already reads so.
    qsizetype at = chainIndex.value(before);
    bool inOrder = true;
    for (QWidget *widget : std::as_const(wanted)) {
        do
            ++at;
        while (at < chain.size() && !orderable(chain.at(at)));
        if (at >= chain.size() || chain.at(at) != widget) {
            inOrder = false;
            break;
        }
    }
    if (inOrder)
        return;
    // One by one from the end, each right after `before`, so that each comes
    // before those already placed.
    for (auto it = wanted.crbegin(); it != wanted.crend(); ++it)
        QWidget::setTabOrder(before, *it);
}

class ReadingOrder final : public QObject
{
public:
    explicit ReadingOrder(QWidget *container) : QObject(container), m_container(container)
    {
        m_pending.setSingleShot(true);
        m_pending.setInterval(0);
        connect(&m_pending, &QTimer::timeout, this, [this] {
            if (m_container)
                putInReadingOrder(m_container);
        });
        watch(container);
        m_pending.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType()) {
                watch(static_cast<QWidget *>(child));
                m_pending.start();
            }
            break;
        // A layout's rows moved, or a widget came into one.
        case QEvent::LayoutRequest:
        case QEvent::ParentChange:
            m_pending.start();
            break;
        default:
            break;
        }
        Q_UNUSED(watched);
        return false;
    }

private:
    void watch(QWidget *widget)
    {
        if (widget->isWindow() && widget != m_container)
            return;
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
        for (QObject *object : widget->children())
            if (object->isWidgetType())
                watch(static_cast<QWidget *>(object));
    }

    QPointer<QWidget> m_container;
    QTimer m_pending;
};

// The scrolling views that are no QScrollArea, with how each brings a widget into view.
QHash<QObject *, std::function<void(QWidget *)>> &customScrollers()
{
    static QHash<QObject *, std::function<void(QWidget *)>> scrollers;
    return scrollers;
}

// Brings `focus` into view in every scrolling area it lies in, the innermost first.
void bringIntoView(QWidget *focus)
{
    for (QWidget *area = focus->parentWidget(); area && !area->isWindow(); area = area->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(area)) {
            if (scroll->widget() && scroll->widget()->isAncestorOf(focus))
                scroll->ensureWidgetVisible(focus);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(area)) {
            // A widget in a cell: the view shows its row.
            if (view->viewport()->isAncestorOf(focus)) {
                const QModelIndex index = view->indexAt(focus->mapTo(view->viewport(), focus->rect().center()));
                if (index.isValid())
                    view->scrollTo(index);
            }
        } else if (const auto it = customScrollers().constFind(area); it != customScrollers().cend()) {
            it.value()(focus);
        }
    }
}

class FollowingRules final : public QObject
{
public:
    explicit FollowingRules(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &FollowingRules::focusMoved);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && watched->isWidgetType())
                bringIntoView(static_cast<QWidget *>(watched));
            break;
        }
        case QEvent::EnabledChange:
            if (watched == m_disabled && m_disabled->isEnabled())
                giveBack();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void focusMoved(QWidget *old, QWidget *now)
    {
        // Qt moves the keyboard on from a control that is disabled.
        if (old && !old->isEnabled() && (!now || now->window() == old->window())) {
            m_disabled = old;
            m_movedTo = now;
            return;
        }
        // Moved on by the user (or anything else): the control has lost its claim.
        if (m_disabled && now != m_disabled)
            m_disabled = nullptr;
    }

    void giveBack()
    {
        const QPointer<QWidget> control = m_disabled;
        m_disabled = nullptr;
        if (!control || !control->isVisible() || QApplication::focusWidget() != m_movedTo)
            return;
        if (!m_movedTo && QApplication::activeWindow() != control->window())
            return;
        control->setFocus(Qt::OtherFocusReason);
    }

    QPointer<QWidget> m_disabled;
    QPointer<QWidget> m_movedTo;
};

void installFollowingRules(QObject *owner)
{
    new FollowingRules(owner);
}

} // namespace

namespace KeyboardFocus {

void keepReadingOrder(QWidget *container)
{
    static const char *const kept = "keyboardFocusReadingOrder";
    if (!container || container->property(kept).toBool())
        return;
    container->setProperty(kept, true);
    new ReadingOrder(container);
}

void scrollsToKeyboard(QWidget *area, std::function<void(QWidget *focus)> bringIntoView)
{
    if (!area)
        return;
    customScrollers().insert(area, std::move(bringIntoView));
    QObject::connect(area, &QObject::destroyed, [area] { customScrollers().remove(area); });
}

} // namespace KeyboardFocus
