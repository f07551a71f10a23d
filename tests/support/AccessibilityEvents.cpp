/*
 * Records the accessibility events of one widget tree, so a test can ask what a screen reader
 * would have been told. While a recorder lives, its static listen() is Qt's update handler; it
 * drops events of other types or from outside the tree and copies the rest into a list, which the
 * query methods read. The handler is a plain function and finds its object through the static
 * s_current, so one recorder is served at a time.
 */
#include "AccessibilityEvents.h"

#include <QWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

QPlatformAccessibility *platform()
{
    return QGuiApplicationPrivate::platformIntegration()->accessibility();
}

// Only what a reader follows: events sent while widgets are torn down are
// left alone (their targets may be half gone).
bool followed(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::Focus:
    case QAccessible::Selection:
    case QAccessible::StateChanged:
    case QAccessible::ObjectShow:
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
    case QAccessible::ObjectReorder:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        return true;
    default:
        return false;
    }
}

} // namespace

// Keeps the handler that was installed before, so the destructor can put it back.
AccessibilityEvents::AccessibilityEvents(QWidget *root) : m_root(root), m_previous(QAccessible::installUpdateHandler(&listen))
{
    s_current = this;
    // Many Qt widgets send these events only while accessibility is active, and without a screen
    // reader it may be off.
    platform()->setActive(true);
}

AccessibilityEvents::~AccessibilityEvents()
{
    platform()->setActive(false);
    QAccessible::installUpdateHandler(m_previous);
    s_current = nullptr;
}

void AccessibilityEvents::listen(QAccessibleEvent *event)
{
    AccessibilityEvents *self = s_current;
    // The type is tested before the interface is asked for, so an event of a type not followed
    // never reaches its target, which may be half gone.
    if (!self || !self->m_root || !followed(event->type()))
        return;
    QAccessibleInterface *target = event->accessibleInterface();
    if (!target)
        return;
    // The widget the event is about: its own, or that of the painted item's parent.
    QAccessibleInterface *parent = target->parent();
    QObject *object = target->object() ? target->object() : (parent ? parent->object() : nullptr);
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || (widget != self->m_root && !self->m_root->isAncestorOf(widget)))
        return;
    // Names and role are copied now, as the target may change or vanish before the test looks. The
    // two -1 values stand for an unknown index and position.
    Heard heard{event->type(), target->text(QAccessible::Name), target->role(), {}, -1, {}, -1, {}};
    if (parent) {
        heard.parentName = parent->text(QAccessible::Name);
        heard.index = parent->indexOfChild(target);
    }
    // The event type decides which subclass the cast may use. TextRemoved has no case, so it is
    // recorded with position -1 and no text.
    switch (event->type()) {
    case QAccessible::StateChanged:
        heard.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        break;
    case QAccessible::TextInserted:
        heard.position = static_cast<QAccessibleTextInsertEvent *>(event)->changePosition();
        heard.text = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        break;
    // An update both removes and inserts text; the inserted part is kept.
    case QAccessible::TextUpdated:
        heard.position = static_cast<QAccessibleTextUpdateEvent *>(event)->changePosition();
        heard.text = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
        break;
    case QAccessible::TextCaretMoved:
        heard.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged:
        // Keeps the start of the selection, not its end.
        heard.position = static_cast<QAccessibleTextSelectionEvent *>(event)->selectionStart();
        break;
    default:
        break;
    }
    self->m_heard.append(heard);
}

// Returns copies in the order heard; with no match the list is empty.
QList<AccessibilityEvents::Heard> AccessibilityEvents::of(QAccessible::Event type) const
{
    QList<Heard> found;
    for (const Heard &heard : m_heard) {
        if (heard.type == type)
            found.append(heard);
    }
    return found;
}

QStringList AccessibilityEvents::namesOf(QAccessible::Event type) const
{
    QStringList names;
    for (const Heard &heard : of(type))
        names.append(heard.name);
    return names;
}

QStringList AccessibilityEvents::spoken() const
{
    QStringList names;
    for (const Heard &heard : of(QAccessible::ObjectShow)) {
        // Other shown objects are left out: a notification's name is the message to be read aloud.
        if (heard.role == QAccessible::Notification)
            names.append(heard.name);
    }
    return names;
}
