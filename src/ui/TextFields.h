#pragma once

class QLineEdit;

// Single-line text fields in the application's look: a white fill inside a
// rounded hairline border, some room around the text, and the border in the
// accent colour while the field has focus.
namespace TextFields {

void applyStyle(QLineEdit *field);

} // namespace TextFields
