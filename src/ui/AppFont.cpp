/*
 * Loads the font files into Qt's font database and builds fonts from sizes in layout units. A
 * display font goes from weight to face, then to a database check, and ends as that face or as the
 * application's own font. Availability is looked up anew on each call, so faces installed on the
 * system count as well as registered ones. The database needs a running QGuiApplication.
 */
#include "ui/AppFont.h"

#include "platform/BundledResources.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

#include <mutex>

namespace {

// Layout units are 1/96 inch; Qt point sizes are 1/72 inch. Using point sizes
// keeps text following the desktop's font DPI setting.
constexpr qreal pointsPerUnit = 72.0 / 96.0;

// The first file that loads and reports a family supplies the family name for all three faces.
const char *const bundledFiles[] = {":/fonts/Inter-Regular.otf", ":/fonts/Inter-Medium.otf", ":/fonts/Inter-SemiBold.otf"};

struct Registration
{
    bool allLoaded = false;
    QString family;
};

Registration &registration()
{
    static Registration r;
    return r;
}

} // namespace

bool AppFont::registerFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        initBundledResources();
        bool all = true;
        for (const char *file : bundledFiles) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            // A file that fails is skipped, so the remaining faces still get registered.
            if (id < 0) {
                all = false;
                continue;
            }
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (registration().family.isEmpty() && !families.isEmpty())
                registration().family = families.first();
        }
        registration().allLoaded = all;
    });
    // The answer comes from the database, not from the loading above: a file that failed still
    // gives true if the same face is installed.
    return bundledFacesAvailable();
}

QString AppFont::bundledFamily()
{
    // The fixed name lets an installed copy be found when nothing has been registered.
    return registration().family.isEmpty() ? QStringLiteral("Inter") : registration().family;
}

bool AppFont::bundledFacesAvailable()
{
    for (auto weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        if (!isFaceAvailable(displayFace(weight)))
            return false;
    }
    return true;
}

AppFont::Face AppFont::displayFace(QFont::Weight weight)
{
    // Weights are rounded to three faces: Light (300) gives Regular, 500 gives Medium, and Bold
    // (700) gives SemiBold.
    const QString family = bundledFamily();
    if (weight <= QFont::Normal)
        return {family, QFont::Normal, family + QStringLiteral(" Regular")};
    if (weight <= QFont::Medium)
        return {family, QFont::Medium, family + QStringLiteral(" Medium")};
    return {family, QFont::DemiBold, family + QStringLiteral(" SemiBold")};
}

bool AppFont::isFaceAvailable(const Face &face)
{
    if (!QFontDatabase::families().contains(face.family))
        return false;
    const QStringList styles = QFontDatabase::styles(face.family);
    for (const QString &style : styles) {
        // Needs an upright style of exactly this weight; an italic or a neighbouring weight
        // doesn't count, since Qt would then substitute or synthesize the face.
        if (!QFontDatabase::italic(face.family, style) && QFontDatabase::weight(face.family, style) == face.weight)
            return true;
    }
    return false;
}

QFont AppFont::resolveDisplay(qreal size, QFont::Weight weight, const std::function<bool(const Face &)> &isAvailable)
{
    const Face face = displayFace(weight);
    // An empty test counts as unavailable. The fallback gets the requested weight, not the face's,
    // so Bold stays 700 there.
    if (!isAvailable || !isAvailable(face))
        return system(size, weight);
    QFont font(face.family);
    font.setWeight(face.weight);
    font.setStyle(QFont::StyleNormal);
    setSize(font, size);
    return font;
}

QFont AppFont::display(qreal size, QFont::Weight weight)
{
    return resolveDisplay(size, weight, &AppFont::isFaceAvailable);
}

QFont AppFont::system(qreal size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    setSize(font, size);
    return font;
}

qreal AppFont::textStyleSize(TextStyle textStyle)
{
    switch (textStyle) {
    case TextStyle::LargeTitle: return 26;
    case TextStyle::Title1: return 22;
    case TextStyle::Title2: return 17;
    case TextStyle::Title3: return 15;
    case TextStyle::Headline: return 13;
    case TextStyle::Body: return 13;
    case TextStyle::Callout: return 12;
    case TextStyle::Subheadline: return 11;
    case TextStyle::Footnote: return 10.5;
    case TextStyle::Caption: return 11;
    case TextStyle::Caption2: return 10.5;
    }
    return 13;
}

QFont AppFont::style(TextStyle textStyle)
{
    return style(textStyle, textStyle == TextStyle::Headline ? QFont::DemiBold : QFont::Normal);
}

QFont AppFont::style(TextStyle textStyle, QFont::Weight weight)
{
    return system(textStyleSize(textStyle), weight);
}

void AppFont::setSize(QFont &font, qreal size)
{
    // Size 13 becomes 9.75 points. Zero and negative sizes are raised to 1 unit (0.75 points),
    // because Qt refuses point sizes that aren't positive.
    font.setPointSizeF(std::max<qreal>(size, 1) * pointsPerUnit);
}

qreal AppFont::size(const QFont &font)
{
    // Qt gives -1 as the pixel size of a font set in points. A font set in pixels is returned
    // unconverted, one pixel counting as one unit; 9.75 points give back 13.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() / pointsPerUnit;
}
