/*
 * Turns a widget into an image and writes it as a PNG, reading the environment variable afresh on
 * each call. saveSettled() waits, then calls the widget save(), which settles the layout and calls
 * the image save().
 */
#include "support/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace Screenshots {

QString folder() { return qEnvironmentVariable("VANTREL_SCREENSHOT_DIR"); }

bool enabled() { return !folder().isEmpty(); }

bool save(const QImage &image, const QString &name)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return true;
    if (!QDir().mkpath(dir))
        return false;
    return image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

bool save(QWidget *widget, const QString &name)
{
    // A null widget gives true as well, so true does not prove that a file was written.
    if (!enabled() || !widget)
        return true;
    // Posted layout requests would otherwise land after the grab.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *layout = widget->layout())
        layout->activate();
    return save(widget->grab().toImage(), name);
}

bool saveSettled(QWidget *widget, const QString &name)
{
    if (!enabled() || !widget)
        return true;
    QTest::qWait(50);
    return save(widget, name);
}

} // namespace Screenshots
