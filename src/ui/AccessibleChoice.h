#pragma once

#include <functional>

class QAbstractButton;

// How a painted button reads to assistive technology when its class says too
// little: Qt reads every checkable button as a check box and every other one
// as a plain push button, whatever it draws. A marked button reads as what it
// is, with its drawn state: a choice among several (a radio button, checked
// while chosen), a tab of a tab bar (selected while chosen), or a disclosure
// (a button that expands, expanded while open). Mark a button before it is
// first shown; `on` tells the drawn state (default: the button is checked).
namespace AccessibleChoice {

enum class Kind { radio, tab, disclosure };

void mark(QAbstractButton *button, Kind kind, std::function<bool()> on = {});
// Tells assistive technology that a marked button's drawn state changed
// (done by itself when the state is the button's check).
void stateChanged(QAbstractButton *button);

} // namespace AccessibleChoice
