#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// Makes `area` no Tab stop of its own (it would take the focus without
// showing it) and keeps whichever widget inside it has the focus in view,
// however the keyboard got it there: Qt scrolls to it only when Tab moves
// from one widget inside the area to another.
void scrollToFocus(QScrollArea *area);

// A screen's scrolling list: a frameless scroll area that scrolls only
// vertically, over a column filled with the canvas colour. Rows go in
// `column` (set on return), laid out with the given margins and spacing.
// The area itself is no Tab stop: the controls in it are, in the order the
// column shows them, however late they are added.
QScrollArea *scrollingColumn(const QMargins &margins, int spacing, QVBoxLayout *&column, QWidget *parent);
