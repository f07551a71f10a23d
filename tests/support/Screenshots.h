#pragma once

#include <QString>

class QImage;
class QWidget;

// Screenshots that tests take for a person to look at. They are written only
// when VANTREL_SCREENSHOT_DIR names a folder (created on first use) and are
// skipped otherwise, so a test run never writes outside its own folders.
namespace Screenshots {
// The folder named by VANTREL_SCREENSHOT_DIR, or empty when screenshots are off.
QString folder();
bool enabled();
// Saves <folder>/<name>.png. True when saved, or when screenshots are off.
bool save(const QImage &image, const QString &name);
// Lays out the widget's pending layouts first, then grabs and saves it.
bool save(QWidget *widget, const QString &name);
// Lets deferred work run first (queued repaints, zero timers that build rows
// as they come into view), then saves as above.
bool saveSettled(QWidget *widget, const QString &name);
} // namespace Screenshots
