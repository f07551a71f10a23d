/*
 * Checks the icon table, the SVG resources behind it and the pixels drawn from them. The tests
 * take pixmaps, images or icons from Icons and reduce them to numbers with coverageOf() or
 * alphaAt(), so they judge coverage, opacity and colour without stored reference images. Slots
 * ending in _data fill the rows for the slot of the same name, which Qt Test then runs once per
 * row. The test class holds no state, so the slots do not depend on their order.
 */
#include "platform/Icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

namespace {

// The defaults describe a fully transparent image. tintOnly therefore stays true when nothing was
// drawn; covered and maxAlpha tell whether something was.
struct Coverage
{
    int covered = 0;     // pixels with any alpha
    int maxAlpha = 0;
    bool tintOnly = true; // every clearly visible pixel carries the tint's colour
};

// Counts device pixels, ignoring the image's device pixel ratio.
Coverage coverageOf(const QImage &source, const QColor &tint)
{
    // ARGB32 is not premultiplied, so the colour of a translucent pixel can be compared with the
    // tint directly.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Coverage c;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() == 0)
                continue;
            ++c.covered;
            c.maxAlpha = std::max(c.maxAlpha, px.alpha());
            // Faint edge pixels are left out because premultiplied storage rounds their colour:
            // red 200 at alpha 10 is stored as 8 and comes back as 204. Above alpha 200 that error
            // is at most about one step, well inside the tolerance of 3.
            if (px.alpha() > 200
                && (std::abs(px.red() - tint.red()) > 3 || std::abs(px.green() - tint.green()) > 3
                    || std::abs(px.blue() - tint.blue()) > 3))
                c.tintOnly = false;
        }
    }
    return c;
}

// x and y are device pixels; the callers render at ratio 1.0, where these equal logical ones.
int alphaAt(const QPixmap &pixmap, int x, int y)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32).pixelColor(x, y).alpha();
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT

private slots:
    void tableIsSortedAndUnique();
    void everySymbolRendersFromARealSvg();
    void symbolsTheScreensName_data();
    void symbolsTheScreensName();
    void unknownSymbolFallsBack_data();
    void unknownSymbolFallsBack();
    void filledSymbolsCutInnerStrokes();
    void tintAndAlphaAreApplied();
    void hiDpiPixmapsAndPainting();
    void iconEngineSizesAndDisabledMode();
};

void TestIcons::tableIsSortedAndUnique()
{
    const QStringList names = Icons::knownSymbols();
    QVERIFY(names.size() > 100);
    // A strict comparison of the UTF-8 bytes proves order and uniqueness together: a duplicate
    // would compare equal and fail. A name sorts before its own extensions, as "gearshape" does
    // before "gearshape.2".
    for (int i = 1; i < names.size(); ++i)
        QVERIFY2(names.at(i - 1).toUtf8() < names.at(i).toUtf8(), qPrintable(names.at(i)));
    // Looking up each listed name also covers the first and last entries, where a search is most
    // easily off by one.
    for (const QString &name : names)
        QVERIFY2(Icons::hasSymbol(name), qPrintable(name));
}

void TestIcons::everySymbolRendersFromARealSvg()
{
    const QColor tint(20, 110, 163);
    for (const QString &name : Icons::knownSymbols()) {
        const QString path = Icons::resourcePath(name);
        QVERIFY2(QFile::exists(path), qPrintable(name + QStringLiteral(" -> ") + path));
        QSvgRenderer renderer(path);
        QVERIFY2(renderer.isValid(), qPrintable(path));
        // With this shared view box, rendering at 24 pixels maps one SVG unit to one pixel.
        QCOMPARE(renderer.viewBox(), QRect(0, 0, 24, 24));

        const QPixmap pixmap = Icons::pixmap(name, tint, 24, 1.0);
        QCOMPARE(pixmap.size(), QSize(24, 24));
        const Coverage c = coverageOf(pixmap.toImage(), tint);
        // Something visible, but not a solid block: a real glyph was drawn.
        QVERIFY2(c.covered > 12, qPrintable(name));
        QVERIFY2(c.covered < 24 * 24, qPrintable(name));
        // Requiring a fully opaque pixel also gives the tint check below at least one pixel above
        // its alpha threshold.
        QVERIFY2(c.maxAlpha == 255, qPrintable(name));
        QVERIFY2(c.tintOnly, qPrintable(name));
    }
    QVERIFY(QFile::exists(Icons::fallbackResourcePath()));
    // The macro has to expand to a string literal, since it is joined to the path at compile time.
    // The licence is looked up in the source tree, not among the compiled resources.
    QVERIFY(QFile::exists(QStringLiteral(VANTREL_SOURCE_DIR "/resources/icons/LICENSE")));
}

void TestIcons::symbolsTheScreensName_data()
{
    QTest::addColumn<QString>("symbol");
    // Sidebar, settings sections, setup screen, stack picker and the kit.
    const char *names[] = {
        "gearshape", "gearshape.2", "cpu", "square.stack.3d.up", "arrow.triangle.branch", "text.bubble",
        "scissors", "text.alignleft", "point.3.connected.trianglepath.dotted", "arrow.up.arrow.down.circle",
        "puzzlepiece.extension", "network", "bubble.left.and.bubble.right", "text.quote", "person.2",
        "clock.arrow.circlepath", "square.grid.2x2", "rectangle.stack", "terminal", "calendar.badge.clock",
        "chevron.left.forwardslash.chevron.right", "tray.full", "magnifyingglass", "waveform.path.ecg",
        "chart.bar.xaxis", "square.and.pencil", "exclamationmark.triangle.fill",
        "externaldrive.connected.to.line.below", "chevron.up.chevron.down", "checkmark", "ellipsis",
        // Symbols named by the other screens.
        "trash", "plus", "xmark", "xmark.circle.fill", "checkmark.circle.fill", "checkmark.circle", "clock",
        "folder", "doc", "doc.text", "pencil", "paperplane", "paperclip", "link", "number", "hourglass",
        "desktopcomputer", "square", "checkmark.square.fill", "play.fill", "stop.fill", "arrow.clockwise",
        "slider.horizontal.3", "info.circle", "exclamationmark.triangle", "wrench.and.screwdriver",
        "square.and.arrow.down", "square.and.arrow.up", "books.vertical", "key.fill", "tray", "circle.fill",
        "network.slash", "bolt.slash", "person.crop.circle", "lock.shield", "list.number", "brain.head.profile",
        "gauge.with.dots.needle.67percent", "arrow.turn.down.left", "arrow.up.circle.fill", "terminal.fill",
        "curlybraces.square", "rectangle.righthalf.inset.filled", "plus.square.on.square", "note.text",
    };
    // The name doubles as the row's tag, so a failure shows which symbol the table lacks.
    for (const char *name : names)
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Looking the name up is enough here, as everySymbolRendersFromARealSvg() draws every entry of the
// table.
void TestIcons::symbolsTheScreensName()
{
    QFETCH(QString, symbol);
    QVERIFY(Icons::hasSymbol(symbol));
    QVERIFY(!Icons::resourcePath(symbol).isEmpty());
}

void TestIcons::unknownSymbolFallsBack_data()
{
    QTest::addColumn<QString>("symbol");
    QTest::newRow("unknown") << QStringLiteral("no.such.symbol");
    QTest::newRow("empty") << QString();
    // Lookup is case-sensitive: "gearshape" exists, this spelling does not.
    QTest::newRow("case differs") << QStringLiteral("Gearshape");
    // Many names start with "arrow", so a search that stops at the nearest entry without testing
    // for equality would wrongly accept it.
    QTest::newRow("prefix of a name") << QStringLiteral("arrow");
    QTest::newRow("path-like") << QStringLiteral("../fonts/Inter-Regular");
}

void TestIcons::unknownSymbolFallsBack()
{
    QFETCH(QString, symbol);
    QVERIFY(!Icons::hasSymbol(symbol));
    // The path stays empty for an unknown name instead of pointing to the fallback; only drawing
    // substitutes the placeholder.
    QVERIFY(Icons::resourcePath(symbol).isEmpty());
    const QColor tint(Qt::black);
    const QImage drawn = Icons::pixmap(symbol, tint, 20, 1.0).toImage();
    QCOMPARE(drawn.size(), QSize(20, 20));
    QVERIFY(coverageOf(drawn, tint).covered > 12);
    // The fallback is the same placeholder for every unknown name.
    QCOMPARE(drawn, Icons::pixmap(QStringLiteral("another.unknown"), tint, 20, 1.0).toImage());
}

// At 48 pixels one unit of the 24-unit view box is two pixels, so the sample point (24, 24) is the
// glyph's centre at unit (12, 12).
void TestIcons::filledSymbolsCutInnerStrokes()
{
    const QColor tint(Qt::black);
    // The centre of a filled circle is covered; of the outline it is not.
    QCOMPARE(alphaAt(Icons::pixmap(QStringLiteral("circle.fill"), tint, 48, 1.0), 24, 24), 255);
    QCOMPARE(alphaAt(Icons::pixmap(QStringLiteral("circle"), tint, 48, 1.0), 24, 24), 0);
    // Where the two strokes of the cross meet, both cut the fill: the centre stays clear.
    const QPixmap xmark = Icons::pixmap(QStringLiteral("xmark.circle.fill"), tint, 48, 1.0);
    QCOMPARE(alphaAt(xmark, 24, 24), 0);
    // Unit (12, 5), above the cross but still inside the disc, shows that the fill itself is
    // there.
    QCOMPARE(alphaAt(xmark, 24, 10), 255);
    // A filled glyph covers much more than its outline form.
    const int filled = coverageOf(Icons::pixmap(QStringLiteral("checkmark.circle.fill"), tint, 48, 1.0).toImage(), tint).covered;
    const int outline = coverageOf(Icons::pixmap(QStringLiteral("checkmark.circle"), tint, 48, 1.0).toImage(), tint).covered;
    QVERIFY2(filled > 2 * outline, qPrintable(QStringLiteral("%1 vs %2").arg(filled).arg(outline)));
    // The exclamation mark of the warning triangle is cut out of its fill.
    const QPixmap warning = Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), tint, 48, 1.0);
    QCOMPARE(alphaAt(warning, 24, 24), 0);
    // Unit (7, 19), in the lower left of the triangle and away from the mark, must still be
    // filled.
    QCOMPARE(alphaAt(warning, 14, 38), 255);
}

void TestIcons::tintAndAlphaAreApplied()
{
    const QColor red(200, 30, 40);
    QVERIFY(coverageOf(Icons::pixmap(QStringLiteral("gearshape"), red, 32, 1.0).toImage(), red).tintOnly);
    QColor halfBlue(0, 0, 255, 128);
    const Coverage half = coverageOf(Icons::pixmap(QStringLiteral("stop.fill"), halfBlue, 32, 1.0).toImage(), halfBlue);
    // The tint's alpha of 128 must reach the pixels, give or take rounding. It lies below the
    // threshold of tintOnly, so only maxAlpha is checked.
    QVERIFY(half.maxAlpha >= 126 && half.maxAlpha <= 129);
    // Different tints are cached apart.
    const QColor green(0, 160, 0);
    // Same symbol and size as the red pixmap above: a cache key without the colour would return
    // red pixels here and fail the check.
    QVERIFY(coverageOf(Icons::pixmap(QStringLiteral("gearshape"), green, 32, 1.0).toImage(), green).tintOnly);
}

void TestIcons::hiDpiPixmapsAndPainting()
{
    const QPixmap sharp = Icons::pixmap(QStringLiteral("trash"), Qt::black, 16, 2.0);
    // 16 logical pixels at ratio 2.0 give 32 device pixels a side, while the logical size stays
    // 16.
    QCOMPARE(sharp.size(), QSize(32, 32));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.deviceIndependentSize(), QSizeF(16, 16));

    // Painting onto a 2x device renders at device resolution: the result
    // equals the 2x pixmap, not an upscaled 1x one.
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the 16 by 16 rectangle below covers all 32 by 32
    // device pixels.
    canvas.setDevicePixelRatio(2.0);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is read.
        QPainter painter(&canvas);
        Icons::paint(painter, QRectF(0, 0, 16, 16), QStringLiteral("trash"), Qt::black);
    }
    // Format and ratio are matched to the canvas, so the comparison comes down to the pixels.
    QImage expected = sharp.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    expected.setDevicePixelRatio(2.0);
    QCOMPARE(canvas, expected);

    // A non-square rectangle centres a square glyph of the smaller side.
    QImage wide(40, 20, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::transparent);
    {
        QPainter painter(&wide);
        Icons::paint(painter, QRectF(0, 0, 40, 20), QStringLiteral("stop.fill"), Qt::black);
    }
    // The glyph's side is 20, so it starts at (40 - 20) / 2 = 10 and ends at 30: x = 2 falls in
    // the empty margin, x = 20 in the middle of the glyph.
    QCOMPARE(wide.pixelColor(2, 10).alpha(), 0);
    QCOMPARE(wide.pixelColor(20, 10).alpha(), 255);
}

void TestIcons::iconEngineSizesAndDisabledMode()
{
    const QIcon icon = Icons::icon(QStringLiteral("gearshape"), Qt::black, 16);
    QVERIFY(!icon.isNull());
    // The icon was made with size 16, yet it offers the requested 22, so that size is no upper
    // limit.
    QCOMPARE(icon.actualSize(QSize(22, 22)), QSize(22, 22));
    const QPixmap normal = icon.pixmap(QSize(22, 22), 1.0);
    QCOMPARE(normal.size(), QSize(22, 22));
    const QPixmap retina = icon.pixmap(QSize(22, 22), 2.0);
    QCOMPARE(retina.size(), QSize(44, 44));
    QCOMPARE(retina.devicePixelRatio(), 2.0);

    const int normalAlpha = coverageOf(normal.toImage(), Qt::black).maxAlpha;
    const int disabledAlpha = coverageOf(icon.pixmap(QSize(22, 22), 1.0, QIcon::Disabled).toImage(), Qt::black).maxAlpha;
    QCOMPARE(normalAlpha, 255);
    // Disabled icons keep the shape but fade to roughly 36 to 45 percent of full opacity.
    QVERIFY(disabledAlpha > 90 && disabledAlpha < 115);
}

// QPixmap needs a GUI application object, which this macro creates before the slots run.
QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
