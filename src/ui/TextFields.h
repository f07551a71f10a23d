#pragma once

class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QString;
class QWidget;

// Text fields in the application's look: a white fill inside a
// rounded hairline border, some room around the text, and the border in the
// accent colour while the field has focus.
namespace TextFields {

void applyStyle(QLineEdit *field);
// The same look for a multi-line editor.
void applyStyle(QPlainTextEdit *editor);

// A multi-line editor's text as typed: the editor's paragraph breaks become
// line feeds; everything else stays as it is, no-break spaces and line
// separators (U+2028) included. (QPlainTextEdit::toPlainText turns those into
// spaces and line feeds.)
QString plainText(const QPlainTextEdit *editor);
// The same for any document (a read-only view's, for one).
QString plainText(const QTextDocument *document);

// Shift+Return in the editor breaks the line with a line feed, as Return
// does, rather than with a line separator (U+2028), which plainText keeps.
void typeLineFeeds(QPlainTextEdit *editor);

// Every text field shows where the keyboard is: once installed on the
// application, a field that draws no mark of its own (one without a frame, on
// a surface painted by its holder) gets the kit's focus ring while the
// keyboard is in it, round the surface it sits on: its holder when the holder
// hugs it (a search box, an editor's well), else the field itself. Fields in
// this look (applyStyle) and framed line edits mark themselves.
void installFocusMarks();
// Names `surface` as the outline the ring of a text field inside it follows,
// with the surface's corner radius.
void setRingSurface(QWidget *surface, double radius);

} // namespace TextFields
