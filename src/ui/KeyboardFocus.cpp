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

// Buttons that Return activates. Check boxes and radio buttons are choices
// in a form: there Return belongs to the dialog's default button.
QAbstractButton *activatedButton(QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button || qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
        return nullptr;
    return button;
}

const char *const typingBoxProperty = "keyboardFocusTypingBox";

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
            if (!event->spontaneous() && watched->isWidgetType() && isOrdinaryWindow(static_cast<QWidget *>(watched)))
                closed(static_cast<QWidget *>(watched));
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
            if (holder->isWindow())
                return;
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

    void opened(QWidget *window)
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() != window) {
            if (!m_returnPoints.contains(window))
                connect(window, &QObject::destroyed, this, [this, window] { m_returnPoints.remove(window); });
            m_returnPoints.insert(window, focus);
        }
        if (qobject_cast<QDialog *>(window) && !KeyboardFocus::isTextField(window->focusWidget())) {
            if (QWidget *field = KeyboardFocus::firstTextField(window))
                field->setFocus(Qt::OtherFocusReason);
        }
    }

    void closed(QWidget *window)
    {
        if (!m_returnPoints.contains(window))
            return;
        const QPointer<QWidget> point = m_returnPoints.value(window);
        m_returnPoints.insert(window, nullptr);
        if (!point)
            return;
        // After the window system has let the window go.
        QTimer::singleShot(0, this, [point, gone = QPointer<QWidget>(window)] {
            if (!point || (gone && gone->isVisible()) || !point->isVisible() || !point->isEnabled())
                return;
            QWidget *home = point->window();
            QWidget *active = QApplication::activeWindow();
            // Another window the user went to keeps the keyboard.
            if (active && active != home && active != gone)
                return;
            if (active != home)
                home->activateWindow();
            if (QApplication::focusWidget() != point)
                point->setFocus(Qt::OtherFocusReason);
        });
    }

    // Coming back to an open window from another counts as opening it again.
    void followFocus(QWidget *old, QWidget *now)
    {
        if (!old || !now)
            return;
        QWidget *window = now->window();
        if (old->window() == window || !m_returnPoints.contains(window) || !isOrdinaryWindow(old->window()))
            return;
        m_returnPoints.insert(window, old);
    }

    struct Press
    {
        quint64 timestamp;
        QPointF position;
    };
    std::optional<Press> m_lastPress;
    QHash<QWidget *, QPointer<QWidget>> m_returnPoints;
};

QPointer<FocusRules> &rules()
{
    static QPointer<FocusRules> instance;
    return instance;
}

void installFollowingRules(QObject *owner);

} // namespace

namespace KeyboardFocus {

void keepTypingOnClick(QWidget *box)
{
    box->setProperty(typingBoxProperty, true);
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
    QWidget *window = anchor->window();
    QList<QWidget *> chain;
    QWidget *widget = window;
    do {
        chain.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget && widget != window);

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
