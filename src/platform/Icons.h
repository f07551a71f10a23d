#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// The application's symbol images. Screens name icons by the symbol names the
// product uses ("gearshape", "trash", "checkmark.circle.fill"); each name maps
// onto one line-icon SVG shipped in the resources. Icons are drawn in a single
// tint chosen at draw time. Names ending in ".fill" draw their outer shape
// filled, with the inner strokes cut out of it.
class Icons
{
public:
    Icons() = delete;

    // Stroke width of the shipped icons, in units of their 24-unit grid.
    static constexpr qreal defaultStrokeWidth = 2.0;

    // The box a symbol takes when drawn "at a font size": a little more than the size.
    static qreal glyphSize(qreal fontSize);
    // The stroke width that matches a font weight.
    static qreal strokeWidth(QFont::Weight weight);

    // True when `symbol` has an icon of its own (unknown names still draw the fallback).
    static bool hasSymbol(const QString &symbol);
    // Every symbol name with an icon, sorted.
    static QStringList knownSymbols();
    // The resource path of the SVG a symbol draws ("" for unknown names).
    static QString resourcePath(const QString &symbol);
    // The resource path drawn for unknown names.
    static QString fallbackResourcePath();

    // A scalable icon: every size and device pixel ratio is rendered on demand;
    // the disabled mode is drawn at reduced opacity.
    static QIcon icon(const QString &symbol, const QColor &tint, int size = 16,
                      qreal strokeWidth = defaultStrokeWidth);
    // A pixmap of `size` logical pixels at `devicePixelRatio` (0: the application's).
    static QPixmap pixmap(const QString &symbol, const QColor &tint, int size,
                          qreal devicePixelRatio = 0, qreal strokeWidth = defaultStrokeWidth);
    // Draws the symbol centred in `rect` (as a square of the smaller side),
    // sharp on the painter's device.
    static void paint(QPainter &painter, const QRectF &rect, const QString &symbol,
                      const QColor &tint, qreal strokeWidth = defaultStrokeWidth);
};
