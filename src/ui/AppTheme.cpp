/*
 * Defines the shared colours, derives the widget palette from them and puts the whole look on the
 * application. The colours are handed out as references to function-local statics, so callers can
 * keep them without copying. applyToApplication() needs an existing QApplication and sets style,
 * palette, focus marks and font in that order. The font step depends on the bundled faces being
 * available, so fonts should be registered before it runs.
 */
#include "ui/AppTheme.h"

#include "ui/AppFont.h"
#include "ui/TextFields.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {
// Components run from 0 to 1 in these helpers; black() takes an alpha, while white() takes a grey
// level and is opaque.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }
QColor white(double w) { return QColor::fromRgbF(float(w), float(w), float(w)); }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, float(opacity)); }
} // namespace

// Function-local statics: built once, thread-safe on first use.
const QColor &AppTheme::canvas() { static const QColor c = rgb(0.988, 0.99, 0.993); return c; }
const QColor &AppTheme::surface() { static const QColor c(Qt::white); return c; }
const QColor &AppTheme::surfaceMuted() { static const QColor c = rgb(0.957, 0.964, 0.972); return c; }
// A translucent black darkens whatever lies under it, so one value works on white cards and on the
// muted fill alike.
const QColor &AppTheme::hover() { static const QColor c = black(0.05); return c; }
const QColor &AppTheme::border() { static const QColor c = black(0.08); return c; }
const QColor &AppTheme::ink() { static const QColor c = white(0.13); return c; }
const QColor &AppTheme::text() { static const QColor c = white(0.14); return c; }
const QColor &AppTheme::secondaryText() { static const QColor c = white(0.40); return c; }
const QColor &AppTheme::tertiaryText() { static const QColor c = white(0.44); return c; }
const QColor &AppTheme::accent() { static const QColor c = rgb(0.08, 0.43, 0.64); return c; }
const QColor &AppTheme::accentSoft() { static const QColor c = rgb(0.896, 0.953, 0.984); return c; }

const QColor &AppTheme::systemRed() { static const QColor c(255, 59, 48); return c; }
const QColor &AppTheme::systemOrange() { static const QColor c(255, 149, 0); return c; }
const QColor &AppTheme::systemYellow() { static const QColor c(255, 204, 0); return c; }
const QColor &AppTheme::systemGreen() { static const QColor c(40, 205, 65); return c; }
const QColor &AppTheme::systemBlue() { static const QColor c(0, 122, 255); return c; }
const QColor &AppTheme::systemPurple() { static const QColor c(175, 82, 222); return c; }
const QColor &AppTheme::systemPink() { static const QColor c(255, 45, 85); return c; }
const QColor &AppTheme::systemTeal() { static const QColor c(89, 173, 196); return c; }
const QColor &AppTheme::systemGray() { static const QColor c(142, 142, 147); return c; }

QColor AppTheme::withOpacity(const QColor &color, qreal opacity)
{
    QColor result = color;
    // Multiplying keeps a colour's own translucency: border() at 0.5 goes from 0.08 to 0.04 alpha,
    // not to 0.5. Keep `opacity` within 0 to 1 so that the product stays a valid alpha.
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QPalette AppTheme::palette()
{
    QPalette p;
    const QColor disabledText = withOpacity(text(), 0.35);
    // Without a group argument, setColor() writes the active, inactive and disabled groups
    // together.
    p.setColor(QPalette::Window, canvas());
    p.setColor(QPalette::WindowText, text());
    p.setColor(QPalette::Base, surface());
    p.setColor(QPalette::AlternateBase, surfaceMuted());
    p.setColor(QPalette::Text, text());
    p.setColor(QPalette::PlaceholderText, tertiaryText());
    p.setColor(QPalette::Button, surface());
    p.setColor(QPalette::ButtonText, text());
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent());
    p.setColor(QPalette::LinkVisited, accent());
    p.setColor(QPalette::ToolTipBase, surface());
    p.setColor(QPalette::ToolTipText, text());
    p.setColor(QPalette::Light, Qt::white);
    // With Light above and Shadow below, these are the bevel shades that styles draw frames from,
    // running from lightest to darkest.
    p.setColor(QPalette::Midlight, rgb(0.94, 0.945, 0.95));
    p.setColor(QPalette::Mid, rgb(0.80, 0.81, 0.82));
    p.setColor(QPalette::Dark, rgb(0.62, 0.63, 0.64));
    p.setColor(QPalette::Shadow, black(0.25));
    // The disabled colours have to come after the calls above, which would otherwise overwrite
    // them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, withOpacity(accent(), 0.45));
    return p;
}

namespace {

// Fusion, except for the icon of a bar's overflow button: Fusion makes it from
// a set of bitmap files for every menu bar made, a few milliseconds of the
// window's first build; a drawn chevron costs nothing until it is shown.
class AppStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        // A horizontal bar overflows to the right and a vertical one downwards, hence the two
        // chevrons. Every other icon still comes from the base style.
        if (icon == SP_ToolBarHorizontalExtensionButton)
            return Icons::icon(QStringLiteral("chevron.right"), AppTheme::secondaryText());
        if (icon == SP_ToolBarVerticalExtensionButton)
            return Icons::icon(QStringLiteral("chevron.down"), AppTheme::secondaryText());
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

} // namespace

void AppTheme::applyToApplication()
{
    // If Qt can't make Fusion, the current style stays and the remaining steps still apply. The
    // proxy takes ownership of the Fusion object, and the application takes ownership of the
    // proxy.
    if (auto *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new AppStyle(fusion));
    // Set after the style, because switching styles can reset the application's palette.
    QApplication::setPalette(palette());
    // Text fields with no mark of their own get the kit's ring.
    TextFields::installFocusMarks();
    // Without the bundled faces the desktop's own font and size are left alone. With them, the
    // default becomes Body size, 13 units or 9.75 points, and AppFont::system() picks up the new
    // family too, since it starts from the application font.
    if (AppFont::bundledFacesAvailable()) {
        QFont font = QApplication::font();
        font.setFamilies({AppFont::bundledFamily()});
        AppFont::setSize(font, AppFont::textStyleSize(AppFont::TextStyle::Body));
        QApplication::setFont(font);
    }
}
