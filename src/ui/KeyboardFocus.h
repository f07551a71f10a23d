#pragma once

#include <functional>

class QWidget;

// Where the keyboard goes, the same in every window of the application.
//
// Once installed on the application:
// - A click moves the keyboard to what was clicked: the control itself, or the
//   nearest control holding it (a row, a card) that Tab can reach. In a box
//   marked with keepTypingOnClick(), a button clicked while the keyboard is
//   in the box's text field leaves it there. A click also
//   hides the focus ring until the keyboard moves the focus again, so no ring
//   stays on a control the user left.
// - A focused button answers Return and Enter as it answers Space (check
//   boxes and radio buttons excepted: in a dialog those keys belong to the
//   default button).
// - A dialog opens with the keyboard in its first text field, when it has one.
// - When a window or dialog closes, the keyboard goes back to the control that
//   had it before the window opened (or was last entered), in its own window.
// - A control that Tab or Shift+Tab moves to is scrolled into view in every
//   scrolling area it lies in.
// - A control disabled while the keyboard is on it (a refresh button while it
//   loads) gets the keyboard back when it is enabled again, unless the user
//   moved it meanwhile; Qt moves it on to the next control meanwhile.
namespace KeyboardFocus {

// Marks a box holding a text field and buttons that work on it (send, clear,
// a picker): clicking one of those buttons leaves the keyboard in the field.
void keepTypingOnClick(QWidget *box);

// Installs the rules on the application; once is enough, more does nothing.
void install();
bool installed();

// Whether `widget` is a field the user types text into (not read-only).
bool isTextField(const QWidget *widget);
// The first text field in `container`'s Tab order that is on screen and
// enabled; nullptr when there is none.
QWidget *firstTextField(QWidget *container);
// The first control in `container`'s Tab order that Tab can reach; nullptr when none.
QWidget *firstStop(QWidget *container);

// Moves `block` and everything in it right after `anchor` and everything in
// `anchor` in the Tab order of their window. Widgets made later come last in
// that order; this puts a part rebuilt in the middle of a screen back in place.
void placeAfterInTabOrder(QWidget *anchor, QWidget *block);

// Keeps the controls in `container` at the container's own place in the Tab
// order of its window, in the order its layouts show them (a table's cell
// widgets in the order of their rows), whenever they are made or moved: a row
// added to a list long after the window was built, or a card's buttons made
// when it opens, come right after what precedes them on screen.
void keepReadingOrder(QWidget *container);

// A scrolling view that is no QScrollArea (one that lays out its own rows)
// brings a widget inside it into view with `bringIntoView`, which the rules
// below call when the keyboard moves into it.
void scrollsToKeyboard(QWidget *area, std::function<void(QWidget *focus)> bringIntoView);

} // namespace KeyboardFocus
