#pragma once

// Small pieces the Scripts screen's sheets share. Every text is shown verbatim.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class QWidget;

// The system's fixed-width font at `size` layout units.
QFont monospacedFont(qreal size);

// A sheet's header row: a symbol in `tint` and a semibold title; the title
// label is handed back through `title` when asked for.
QWidget *sheetHeading(const QString &symbol, const QColor &tint, const QString &text, QWidget *parent,
                      QLabel **title = nullptr);

// A caption above `field`, as one column.
QVBoxLayout *captioned(const QString &caption, const QFont &font, QWidget *field, QWidget *parent);

// The text of a plain-text editor exactly as typed: line breaks as "\n", no
// other character changed.
QString plainTextOf(const QPlainTextEdit *edit);
