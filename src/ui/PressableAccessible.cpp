/*
 * Offers a press action ahead of those QAccessibleWidget lists and carries it out as a click on
 * the button, passing other action names to the base class.
 */
#include "ui/PressableAccessible.h"

#include <QAbstractButton>

PressableAccessible::PressableAccessible(QAbstractButton *button, QAccessible::Role role)
    : QAccessibleWidget(button, role)
{
}

QAbstractButton *PressableAccessible::pressable() const
{
    // The constructor takes only a QAbstractButton, so this cast needs no check.
    return static_cast<QAbstractButton *>(widget());
}

QStringList PressableAccessible::actionNames() const
{
    return QStringList(QAccessibleActionInterface::pressAction()) + QAccessibleWidget::actionNames();
}

void PressableAccessible::doAction(const QString &action)
{
    if (action == QAccessibleActionInterface::pressAction()) {
        if (widget()->isEnabled())
            pressable()->click();
        return;
    }
    QAccessibleWidget::doAction(action);
}
