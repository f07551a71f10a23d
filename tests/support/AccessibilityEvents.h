#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// What assistive technology is told about a window, heard as a screen reader
// would hear it: while one of these lives, the platform's accessibility is on
// (Qt tells nothing otherwise, and the offscreen platform has no reader to
// turn it on) and every event about `root` or a widget inside it is kept, with
// the name and role its target had when it was sent. One at a time.
class AccessibilityEvents
{
public:
    struct Heard
    {
        QAccessible::Event type;
        QString name;
        QAccessible::Role role;
        QString parentName;  // the target's parent, for a painted item
        int index = -1;      // the target's place in its parent
        QAccessible::State changed; // for StateChanged
        int position = -1;   // for text events: where the text was inserted, the caret, the selection's start
        QString text;        // for text events: the inserted or new text
    };

    explicit AccessibilityEvents(QWidget *root);
    ~AccessibilityEvents();
    AccessibilityEvents(const AccessibilityEvents &) = delete;
    AccessibilityEvents &operator=(const AccessibilityEvents &) = delete;

    const QList<Heard> &heard() const { return m_heard; }
    void clear() { m_heard.clear(); }
    QList<Heard> of(QAccessible::Event type) const;
    // The target names of the events of one type, in order.
    QStringList namesOf(QAccessible::Event type) const;
    // What a reader was asked to speak: the names of notifications shown.
    QStringList spoken() const;

private:
    static void listen(QAccessibleEvent *event);

    QPointer<QWidget> m_root;
    QAccessible::UpdateHandler m_previous;
    QList<Heard> m_heard;
    static inline AccessibilityEvents *s_current = nullptr;
};
