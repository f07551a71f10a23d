#pragma once

#include <QString>

// Value forms of the backend's environment variables.
namespace EnvironmentValues {

// Shortest text that reads back as the same double, as Python's repr(float)
// writes it: "30.0", "0.7", "5e-05", "1.5e-05", "1e+16".
QString pythonFloatRepr(double value);

// The upper bound first, then the lower, so that not-a-number gives the upper bound.
double clampReal(double value, double lower, double upper);
qint64 clampWhole(qint64 value, qint64 lower, qint64 upper);

// Trims spaces, tabs and other horizontal white space (Unicode Zs), never line breaks.
QString trimHorizontalWhitespace(const QString &text);

} // namespace EnvironmentValues
