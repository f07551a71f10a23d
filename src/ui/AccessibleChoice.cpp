/*
 * Keeps one process-wide table from button to kind and state test, and answers Qt's accessibility
 * look-ups from it. Marking a button fills the table and installs the factory once; when Qt later
 * asks for an interface, the factory finds the entry and wraps the button. For an object not in
 * the table it returns null, which leaves the object to Qt's other factories. The table has no
 * lock, so marking and look-ups belong on the GUI thread.
 */
#include "ui/AccessibleChoice.h"
#include "ui/PressableAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include <mutex>

namespace {

struct Entry
{
    AccessibleChoice::Kind kind;
    std::function<bool()> on;
};

QHash<const QObject *, Entry> &entries()
{
    static QHash<const QObject *, Entry> marked;
    return marked;
}

QAccessible::Role roleOf(AccessibleChoice::Kind kind)
{
    switch (kind) {
    case AccessibleChoice::Kind::radio:
        return QAccessible::RadioButton;
    case AccessibleChoice::Kind::tab:
        return QAccessible::PageTab;
    case AccessibleChoice::Kind::disclosure:
        break;
    }
    return QAccessible::Button;
}

// Holds its own copy of the entry, since a reference into the hash could dangle after a later
// insert.
class ChoiceAccessible : public PressableAccessible
{
public:
    ChoiceAccessible(QAbstractButton *button, Entry entry)
        : PressableAccessible(button, roleOf(entry.kind)), m_entry(std::move(entry))
    {
    }

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
    bool isOn() const { return m_entry.on ? m_entry.on() : button()->isChecked(); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            if (!name.isEmpty())
                return name;
            // Without an accessible name the label is read, minus its mnemonic mark: "&Open" is
            // spoken as "Open".
            QString shown = button()->text();
            shown.remove(QLatin1Char('&'));
            return shown;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        // The base state is kept and only the kind's own flags are added. A disclosure sets two
        // opposite flags, so a closed one reports collapsed rather than merely not expanded.
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        switch (m_entry.kind) {
        case AccessibleChoice::Kind::radio:
            s.checkable = true;
            s.checked = isOn();
            break;
        case AccessibleChoice::Kind::tab:
            s.selectable = true;
            s.selected = isOn();
            break;
        case AccessibleChoice::Kind::disclosure:
            s.expandable = true;
            s.expanded = isOn();
            s.collapsed = !isOn();
            break;
        }
        return s;
    }

private:
    Entry m_entry;
};

QAccessibleInterface *choiceFactory(const QString &, QObject *object)
{
    const auto it = entries().constFind(object);
    if (it == entries().cend())
        return nullptr;
    // Asked again while the button is being destroyed, when it is a bare widget.
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button)
        return nullptr;
    return new ChoiceAccessible(button, *it);
}

} // namespace

namespace AccessibleChoice {

void mark(QAbstractButton *button, Kind kind, std::function<bool()> on)
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(choiceFactory); });
    entries().insert(button, Entry{kind, std::move(on)});
    // A name set before this may already have made Qt's own interface for the
    // button: drop it, so that the next look-up makes this one.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(button);
        made && !dynamic_cast<ChoiceAccessible *>(made)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
    // By the time this signal comes the button is only a QObject, so its address serves as a key
    // and nothing more. A leftover entry would make a new object at the same address look marked.
    QObject::connect(button, &QObject::destroyed, [button] { entries().remove(button); });
    // Asks the table because `on` has been moved from and no longer tells whether a test was
    // given.
    if (!entries().value(button).on)
        QObject::connect(button, &QAbstractButton::toggled, button, [button] { stateChanged(button); });
}

void stateChanged(QAbstractButton *button)
{
    const auto it = entries().constFind(button);
    if (it == entries().cend() || !QAccessible::isActive())
        return;
    // The bits name which states changed, not their new values: opening and closing a disclosure
    // send the same event, and the reader then asks state() for the result.
    QAccessible::State changed;
    switch (it->kind) {
    case Kind::disclosure:
        changed.expanded = true;
        changed.collapsed = true;
        break;
    case Kind::tab:
        changed.selected = true;
        break;
    case Kind::radio:
        changed.checked = true;
        break;
    }
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace AccessibleChoice
