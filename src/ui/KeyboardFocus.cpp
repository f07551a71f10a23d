#include "ui/KeyboardFocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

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
