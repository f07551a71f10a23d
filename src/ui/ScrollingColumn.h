#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// A screen's scrolling list: a frameless scroll area that scrolls only
// vertically, over a column filled with the canvas colour. Rows go in
// `column` (set on return), laid out with the given margins and spacing.
// The area itself is no Tab stop: the controls in it are.
QScrollArea *scrollingColumn(const QMargins &margins, int spacing, QVBoxLayout *&column, QWidget *parent);
