#pragma once

class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QString;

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

} // namespace TextFields
