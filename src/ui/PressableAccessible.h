#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

class QAbstractButton;

// The accessible side of a painted button: its press action clicks it as the
// mouse would, and does nothing while the button is disabled. Subclasses add
// the button's name and state.
class PressableAccessible : public QAccessibleWidget
{
public:
    explicit PressableAccessible(QAbstractButton *button, QAccessible::Role role = QAccessible::Button);

    QAbstractButton *pressable() const;

    QStringList actionNames() const override;
    void doAction(const QString &action) override;
};
