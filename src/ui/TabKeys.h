#pragma once

#include <QString>

class QAbstractItemView;
class QPlainTextEdit;

// What Tab does in the application's multi-line editors and tables, so that
// the keyboard always has a way on to the next control and back.
namespace TabKeys {

// A prose editor (a prompt, a message, a description, a note): Tab and
// Shift+Tab move the keyboard to the next and previous control, and so do
// Ctrl+Tab and Ctrl+Shift+Tab; no tab character is ever typed. Every other
// key is the editor's.
void movesFocus(QPlainTextEdit *editor);

// A code editor: Tab types a tab character; Ctrl+Tab and Ctrl+Shift+Tab move
// the keyboard to the next and previous control (the desktop's way out of a
// text area that keeps Tab). The editor says so in its tooltip, its
// accessible description and, while empty, its placeholder.
void typesTabs(QPlainTextEdit *editor);
inline const QString codeEditorHint = QStringLiteral("Tab inserts a tab; Ctrl+Tab moves to the next control");

// A table of rows: the arrow keys move the current row, Tab and Shift+Tab
// leave the table in one press, Shift+F10 opens the current row's menu (as
// the Menu key does where the desktop sends it), and while the keyboard is
// in the table a ring goes round the current row, all of it.
void rowTable(QAbstractItemView *view);

} // namespace TabKeys
