#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Walks a window's Tab chain with the keyboard, one Tab at a time, and checks
// every stop as the user would see it: on screen, of some size, and drawing
// something that tells it has the focus. The last is checked by grabbing the
// window around the stop with the focus there and again with the focus taken
// away (nothing else changes between the two pictures): equal pictures mean
// the stop draws no focus mark at all.
namespace TabChain {

struct Walk
{
    QStringList stops;  // every stop, in order: "ClassName(accessible or object name)"
    QStringList faults; // "<stop>: hidden" / "zero-sized" / "shows no focus"
};

// The name a stop is reported by.
QString nameOf(const QWidget *widget);

// Once round the chain of `root`'s window, starting after `root` (which is
// given the focus first). A text editor that keeps the Tab key is left for the
// next widget of the chain as Tab leaves any other. At most `limit` stops.
// `atStop`, when given, is called at each stop while it has the focus (to
// take a picture of it, for example).
using AtStop = std::function<void(QWidget *stop, const QString &name)>;
Walk walk(QWidget *root, int limit = 160, const AtStop &atStop = {});

} // namespace TabChain
