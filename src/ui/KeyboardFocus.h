#pragma once

#include <functional>

class QAbstractButton;
class QWidget;

// Where the keyboard goes, the same in every window of the application. Once
// installed on the application, these rules hold; screens and sheets only
// declare what is theirs (their first control, the control an action hands
// the keyboard to, their switches) and never move the focus themselves.
//
// | event                                   | where the keyboard goes                                      |
// |-----------------------------------------|--------------------------------------------------------------|
// | click on a control, or in a row or card | to it (or the nearest holder that Tab reaches); the ring     |
// |                                         | hides until a key moves the keyboard again                   |
// | click on a button beside its text field | stays in the field (a box marked with keepTypingOnClick)     |
// | click on empty space                    | to the screen (or window) clicked, where no key acts; a text |
// |                                         | field keeps it, its caret shows where typing goes            |
// | an action that hands over text or a     | to that field, caret at the end (handTo, handOff)            |
// | field to fill (edit, note, picked text) |                                                              |
// | the control with it hides or is deleted | to the next control of the same list, else the list's or     |
// |                                         | screen's first control, else the screen; never the first     |
// |                                         | control of the window                                        |
// | a screen is shown in the window         | to its declared first control, else its first stop           |
// | a dialog or sheet opens                 | to its declared first control, else its first text field     |
// | a window or dialog closes               | back to the control that had it before (or, gone, the        |
// |                                         | nearest control to it, as above)                             |
// | Return or Enter on a focused button     | presses it, as Space does                                    |
// | Return on a switch, segment, check box  | not theirs (Space flips them): in a dialog the default       |
// | or radio button                         | button's, elsewhere nothing                                  |
// | Return anywhere else in a dialog        | the dialog's default button (a multi-line editor keeps it    |
// |                                         | for a new line)                                              |
// | Tab or Shift+Tab to a control           | to it, scrolled into view in every scrolling area around it  |
// | the control with it is disabled         | Qt moves it on; it comes back when the control is enabled    |
// | (a refresh while it loads)              | again, unless the user moved it meanwhile                    |
namespace KeyboardFocus {

// ---- what a screen or sheet declares ----

// Marks a box holding a text field and buttons that work on it (send, clear,
// a picker): clicking one of those buttons leaves the keyboard in the field.
void keepTypingOnClick(QWidget *box);

// Marks `screen` (a section's screen, a sheet) as an area of its own: a click
// on its empty space takes the keyboard to it, and a keyboard whose control
// is gone stays in it. A first control declared before is kept.
void markScreen(QWidget *screen);
// Marks `screen` as above and names the control the keyboard starts on when
// the screen is shown or the sheet opens.
void setFirstControl(QWidget *screen, QWidget *first);
// Where the keyboard starts in `screen`: the declared first control when Tab
// can reach it, else the first stop; nullptr when there is none.
QWidget *firstControl(QWidget *screen);

// Hands the keyboard to `target` now, as an action that gives the user
// something to continue does (text to edit, a note to write): a text field
// gets the caret at the end of its text. Nothing happens when `target`
// cannot take the keyboard (hidden, disabled).
void handTo(QWidget *target);
// Declares that pressing `action` hands the keyboard to `target`, once the
// action's own handlers have run.
void handOff(QAbstractButton *action, QWidget *target);

// Marks a switch or a segment of a segmented choice: like a check box, it
// answers Space; Return is not its (in a dialog it presses the default button).
void markChoice(QAbstractButton *button);
bool isChoice(const QAbstractButton *button);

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
