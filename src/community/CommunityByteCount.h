#pragma once

#include <QString>
#include <QtGlobal>

// Sizes of packages and files as every community screen shows them: the
// file-size style with decimal units (1 KB = 1,000 bytes), whole kilobytes,
// megabytes to one decimal and larger units to two, trailing zeros dropped,
// "Zero KB" for nothing and "bytes" below one kilobyte.
//   0 → "Zero KB", 1 → "1 byte", 12 → "12 bytes", 204,800 → "205 KB",
//   1,234,567 → "1.2 MB"
namespace CommunityByteCount {
QString fileStyle(qint64 bytes);
}
