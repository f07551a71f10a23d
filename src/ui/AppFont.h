#pragma once

#include <QFont>
#include <QString>

#include <functional>

// The application's typefaces. The display face is the bundled Inter family
// (registered at start with registerFonts()); everything else uses the
// application's UI font. Sizes are given in layout units (the same units as
// widget geometry), not typographic points.
class AppFont
{
public:
    AppFont() = delete;

    // The desktop text styles the screens name ("caption", "callout", "title2").
    enum class TextStyle { LargeTitle, Title1, Title2, Title3, Headline, Body, Callout, Subheadline, Footnote, Caption, Caption2 };

    // One face of the display family.
    struct Face
    {
        QString family;
        QFont::Weight weight;
        QString name; // "Inter Regular", "Inter Medium", "Inter SemiBold"
        bool operator==(const Face &) const = default;
    };

    // Registers the bundled faces with the font database. Call once at start;
    // later calls do nothing. Returns whether all bundled faces are available.
    static bool registerFonts();
    // True when every bundled face can be used (registered or installed).
    static bool bundledFacesAvailable();
    // The family name of the bundled faces ("Inter").
    static QString bundledFamily();

    // The display face for a weight: regular and lighter give the Regular face,
    // medium the Medium face, every heavier weight the SemiBold face.
    static Face displayFace(QFont::Weight weight);
    // The display font: that face at `size` when it is available, otherwise
    // the system font of the same size and weight.
    static QFont display(qreal size, QFont::Weight weight);
    // The same rule with the availability test supplied by the caller.
    static QFont resolveDisplay(qreal size, QFont::Weight weight, const std::function<bool(const Face &)> &isAvailable);
    // True when `face` is in the font database.
    static bool isFaceAvailable(const Face &face);

    // The application's UI font at `size` and `weight`.
    static QFont system(qreal size, QFont::Weight weight = QFont::Normal);
    // A text style of the UI font; `weight` overrides the style's own weight.
    static QFont style(TextStyle textStyle);
    static QFont style(TextStyle textStyle, QFont::Weight weight);
    static qreal textStyleSize(TextStyle textStyle);

    // Sets a size in layout units on `font`.
    static void setSize(QFont &font, qreal size);
    // The size of `font` in layout units.
    static qreal size(const QFont &font);
};
