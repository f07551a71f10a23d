#pragma once

class QLineEdit;
class QPlainTextEdit;
class QString;

// Single-line text fields in the application's look: a white fill inside a
// rounded hairline border, some room around the text, and the border in the
// accent colour while the field has focus.
namespace TextFields {

void applyStyle(QLineEdit *field);

// A multi-line editor's text as typed: the editor's own paragraph and line
// separators become line feeds; everything else (no-break spaces included)
// stays as it is.
QString plainText(const QPlainTextEdit *editor);

} // namespace TextFields
