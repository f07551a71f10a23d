#pragma once

#include <QString>

// Numbers written as C's printf writes them with "%.Nf" in the C locale:
// a point, no grouping, and the rounding printf does on the binary value
// (a tie goes to the even digit: 12.25 gives "12.2", 0.125 as a percentage
// "12"). QString::asprintf and QString::number round ties away from zero, so
// every fixed-point number the screens show goes through here.
namespace CNumberFormat {

// "%.<decimals>f" of `value`; "inf", "-inf" and "nan" as printf writes them.
QString fixed(double value, int decimals);

// "%.0f%%" of `fraction` × 100: 0.8 gives "80%".
QString percent(double fraction);

} // namespace CNumberFormat
