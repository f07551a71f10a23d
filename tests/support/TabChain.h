#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Walks a window's Tab chain with the keys a user has, one press at a time:
// Tab, and Ctrl+Tab out of an editor where a tab is content (a text editor
// that keeps the Tab key); then back with Shift+Tab (Ctrl+Shift+Tab). Every
// stop is checked as the user would see it: on screen, of some size, and
// drawing something that tells it has the focus. The last is checked by
// grabbing the window around the stop with the focus there and again with the
// focus taken away (nothing else changes between the two pictures): equal
// pictures mean the stop draws no focus mark at all.
//
// A walk never ends silently: a stop that the key cannot leave, a key that
// types into the stop, a loop that never comes back to the start, focus lost
// to nothing or to another window, and a chain longer than the limit are
// faults.
namespace TabChain {

struct Walk
{
    QStringList stops;  // every stop, in order: forwards, then those only reached backwards
    QStringList faults; // "<stop>: hidden" / "zero-sized" / "shows no focus" / "Tab does not leave it" / ...
};

// The name a stop is reported by: "ClassName(accessible or object name)".
QString nameOf(const QWidget *widget);

// Whether `widget` keeps the Tab key as content: an editable text editor
// whose Tab does not move the focus. The user leaves it with Ctrl+Tab.
bool keepsTab(const QWidget *widget);

// What is wrong with how `stop`, which has the focus, shows it: empty when it
// is on screen, of some size and draws a mark; else "hidden ...",
// "zero-sized" or "shows no focus". The focus is on `stop` again afterwards.
QString markFault(QWidget *stop);

// Called at each stop while it has the focus, after its own checks: may press
// keys on it (to open it, for example) and returns further faults, each
// already named. The focus must be back on the stop when it returns.
using AtStop = std::function<QStringList(QWidget *stop, const QString &name)>;

// Once round the chain of `root`'s window forwards and once backwards,
// starting after `root` (which is given the focus first). At most `limit`
// stops each way.
Walk walk(QWidget *root, int limit = 160, const AtStop &atStop = {});

} // namespace TabChain
