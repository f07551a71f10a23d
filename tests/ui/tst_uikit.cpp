/*
 * Tests the widgets, fonts and colours of the UI kit by showing them, sending them events and
 * reading back their properties, accessibility interfaces and drawn pixels. The helpers at the top
 * share the pixel work: Host shows a widget, grabImage turns it into an image, and over, near and
 * describe compute, compare and report colours. initTestCase runs before the other slots and sets
 * the locale, pointer, fonts and theme they rely on. Slots ending in _data fill the table for the
 * slot of the same name, which runs once per row.
 */
#include "ui/SegmentedControl.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "client/ErrorDescription.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"
#include "ui/UIComponents.h"

#include "UIKitGallery.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QMenu>
#include <QToolButton>
#include <QMenuBar>
#include <QTextDocument>
#include <QHeaderView>
#include <QKeySequence>
#include <QMessageBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>


namespace {

// Shows `widget` as the only child of a plain host window, at `size`.
struct Host
{
    // Owns the shown widget, since setParent makes that widget its child. Widgets passed in are
    // therefore created with new and not deleted by the tests; they go when the Host goes out of
    // scope.
    QWidget window;
    explicit Host(QWidget *widget, QSize size = {})
    {
        widget->setParent(&window);
        // A default-made QSize is (-1, -1) and so invalid, which selects the widget's own size
        // hint. The window is at least 40 by 40, but the widget keeps its target size: a 32 by 32
        // button stays 32 by 32.
        const QSize target = size.isValid() ? size : widget->sizeHint();
        widget->setGeometry(QRect(QPoint(0, 0), target));
        window.resize(target.expandedTo(QSize(40, 40)));
        // Away from the pointer, so that no widget starts out hovered.
        window.move(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Delivers queued layout requests and similar events now, so that geometry read right
        // after the Host is built is already final.
        QCoreApplication::sendPostedEvents();
        if (widget->layout())
            widget->layout()->activate();
    }
};

QImage grabImage(QWidget *widget)
{
    // The fixed 32-bit format gives pixel reads the same meaning whatever format the platform's
    // pixmap has.
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// `top` at its alpha (times `opacity`) over an opaque `bottom`.
QColor over(const QColor &top, const QColor &bottom, qreal opacity = 1.0)
{
    // Plain alpha blending per channel. With an opaque top and opacity 0.1, a channel of 0 over 1
    // becomes 0 * 0.1 + 1 * 0.9 = 0.9. The result is opaque, because fromRgbF defaults to full
    // alpha.
    const qreal a = top.alphaF() * opacity;
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    // Compares channel by channel and leaves alpha out, so a caller that cares about transparency
    // has to check it separately. With the default tolerance, 100 and 103 match while 100 and 104
    // do not.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor &actual, const QColor &expected)
{
    return QStringLiteral("got %1, expected %2").arg(actual.name(), expected.name()).toUtf8();
}

void hover(QWidget *widget, bool inside)
{
    if (inside) {
        // The events are made by hand and sent straight to the widget, so hovering depends neither
        // on the real pointer nor on the widget being enabled. sendEvent returns after delivery,
        // which is why an event on the stack is enough.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

int darkestGray(const QImage &image)
{
    // Starts at white, so an image without pixels gives 255. qGray weighs red, green and blue and
    // ignores alpha; the result is a measure of how strongly something was drawn, lower meaning
    // darker.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// The expected fallback text, shared by the test of the function and the test of the banner so
// that both demand the same wording.
const QString noMessageText = QStringLiteral("The backend reported an error without a message.");

} // namespace

class TestUIKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void displayErrorMessage_data();
    void displayErrorMessage();
    void errorBannerShowsMessageAsPlainText();
    void plainToolTipKeepsMarkupVisible();

    void displayFaceByWeight_data();
    void displayFaceByWeight();
    void displayFontFallsBackToSystemFont_data();
    void displayFontFallsBackToSystemFont();
    void bundledFacesAreUsedWhenRegistered();

    void hairlineSurfacePaintsFillAndInnerEdge();
    void continuousRoundedRectStaysInsideItsRect();

    void statusPillColours();
    void sectionHeaderSubtitleOnlyWhenPresent();
    void labelsKeepTheirColourInEveryContainer_data();
    void labelsKeepTheirColourInEveryContainer();
    void confirmationsWearTheSheetStyle();
    void mnemonicsAreEscapedForData_data();
    void mnemonicsAreEscapedForData();
    void appBrandCompactAndFull();
    void emptyStateButtonNeedsTitleAndAction_data();
    void emptyStateButtonNeedsTitleAndAction();
    void emptyStateMessageShowsEveryLine_data();
    void emptyStateMessageShowsEveryLine();
    void workspaceHeaderTextsAndHeading();
    void workspaceHeaderMovesActionsUnderNarrowHeading();

    void sidebarStyleBackground_data();
    void sidebarStyleBackground();
    void sidebarRowTrailingText_data();
    void sidebarRowTrailingText();
    void sidebarRowClickTooltipAndAccessibility();
    void sidebarRowDisabledLook();
    void choicesReadAsWhatTheyAre_data();
    void choicesReadAsWhatTheyAre();
    void circleIconButtonHelpHoverAndHitArea();
    void circleIconButtonDisabledIgnoresClicksAndFades();
    void suggestionChipLinesHoverAndAction();
    void activityIndicatorTurnsOnlyWhileShown();
    void menuBarOverflowButtonIsDrawn();
    void rowCapNoteGroupsDigits_data();
    void rowCapNoteGroupsDigits();

    void gallery();
};

void TestUIKit::initTestCase()
{
    // The C locale keeps formatted numbers independent of the machine. The pointer is parked at
    // the screen's corner, away from the windows that Host moves to (100, 100), so real hovering
    // does not disturb the colour checks.
    QLocale::setDefault(QLocale::c());
    QCursor::setPos(0, 0);
    // Has to come before the font tests: they expect the bundled faces to be found, and a failed
    // registration would otherwise show up there as a wrong family.
    QVERIFY(AppFont::registerFonts());
    AppTheme::applyToApplication();
}

void TestUIKit::displayErrorMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << QString() << noMessageText;
    // QString() is null while this one is empty but not null; QCOMPARE treats the two as equal, so
    // both rows are needed to cover both kinds of input.
    QTest::newRow("empty, not null") << QStringLiteral("") << noMessageText;
    QTest::newRow("whitespace only") << QStringLiteral(" \n\t ") << noMessageText;
    QTest::newRow("message") << QStringLiteral("Stack not found") << QStringLiteral("Stack not found");
    // Trimming serves just to decide whether there is a message. Once there is one, its leading,
    // inner and trailing whitespace must come through untouched.
    QTest::newRow("kept verbatim") << QStringLiteral("  spaced  out \n") << QStringLiteral("  spaced  out \n");
}

void TestUIKit::displayErrorMessage()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    // The leading :: is needed: inside the class, the plain name means this test slot, which hides
    // the free function under test.
    QCOMPARE(::displayErrorMessage(message), shown);
}

void TestUIKit::errorBannerShowsMessageAsPlainText()
{
    auto *banner = new ErrorBanner(QString());
    Host host(banner, QSize(420, 40));
    auto *label = banner->findChild<QLabel *>();
    QVERIFY(label);
    QCOMPARE(label->text(), noMessageText);
    QCOMPARE(banner->shownText(), noMessageText);
    // message() gives back what was set, here an empty string, while shownText(), the label and
    // the accessible name carry the fallback text.
    QCOMPARE(banner->message(), QString());
    QCOMPARE(banner->accessibleName(), noMessageText);

    const QString markup = QStringLiteral("<b>502</b> from <a href=\"x\">gateway</a>");
    banner->setMessage(markup);
    QCOMPARE(label->text(), markup);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(label->isVisibleTo(banner));

    // A long message wraps; the banner grows to the wrapped height and no taller.
    banner->setMessage(QStringLiteral("word ").repeated(60));
    // 60 repeats make 300 characters, which need more lines at 420 pixels than at 2000. The next
    // check ties the size hint to the banner's present width, so a layout that goes by the hint
    // alone still gets the wrapped height.
    QVERIFY(banner->heightForWidth(420) > banner->heightForWidth(2000));
    QCOMPARE(banner->sizeHint().height(), banner->heightForWidth(banner->width()));
}

void TestUIKit::plainToolTipKeepsMarkupVisible()
{
    // Text without markup is returned as it is, line break included.
    QCOMPARE(plainToolTip(QStringLiteral("Weekly notes\nMar 3, 10:15")), QStringLiteral("Weekly notes\nMar 3, 10:15"));
    const QString markup = QStringLiteral("<b>Plan</b> & <i>notes</i>");
    const QString tip = plainToolTip(markup);
    QTextDocument document;
    // The tip is rendered the way a rich-text tool tip would be. Getting the original characters
    // back shows that tags and the ampersand were escaped, not interpreted.
    document.setHtml(tip);
    QCOMPARE(document.toPlainText(), markup);

    SidebarRowButton row(markup, QStringLiteral("doc"), false);
    // Both buttons must pass their tool tip through the same function, but the accessible name
    // keeps the raw text, because a screen reader would read the escapes aloud.
    QCOMPARE(row.toolTip(), tip);
    CircleIconButton circle(QStringLiteral("trash"), markup);
    QCOMPARE(circle.toolTip(), tip);
    QCOMPARE(circle.accessibleName(), markup);
}

void TestUIKit::displayFaceByWeight_data()
{
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("faceWeight");
    // There are three faces for nine weights: anything below Medium maps to Regular and anything
    // above DemiBold to SemiBold. Qt Test stores these string literals as QString, which is the
    // type the column was declared with.
    QTest::newRow("thin") << int(QFont::Thin) << "Inter Regular" << int(QFont::Normal);
    QTest::newRow("ultraLight") << int(QFont::ExtraLight) << "Inter Regular" << int(QFont::Normal);
    QTest::newRow("light") << int(QFont::Light) << "Inter Regular" << int(QFont::Normal);
    QTest::newRow("regular") << int(QFont::Normal) << "Inter Regular" << int(QFont::Normal);
    QTest::newRow("medium") << int(QFont::Medium) << "Inter Medium" << int(QFont::Medium);
    QTest::newRow("semibold") << int(QFont::DemiBold) << "Inter SemiBold" << int(QFont::DemiBold);
    QTest::newRow("bold") << int(QFont::Bold) << "Inter SemiBold" << int(QFont::DemiBold);
    QTest::newRow("heavy") << int(QFont::ExtraBold) << "Inter SemiBold" << int(QFont::DemiBold);
    QTest::newRow("black") << int(QFont::Black) << "Inter SemiBold" << int(QFont::DemiBold);
}

void TestUIKit::displayFaceByWeight()
{
    QFETCH(int, weight);
    QFETCH(QString, face);
    QFETCH(int, faceWeight);
    const AppFont::Face chosen = AppFont::displayFace(QFont::Weight(weight));
    QCOMPARE(chosen.name, face);
    // The face's own weight is compared, not the requested one: a request for Bold must yield
    // DemiBold, since no bolder face is mapped.
    QCOMPARE(int(chosen.weight), faceWeight);
}

void TestUIKit::displayFontFallsBackToSystemFont_data()
{
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("weight");
    QTest::newRow("light 32") << qreal(32) << int(QFont::Light);
    QTest::newRow("medium 18") << qreal(18) << int(QFont::Medium);
    QTest::newRow("bold 20") << qreal(20) << int(QFont::Bold);
    QTest::newRow("black 12.5") << qreal(12.5) << int(QFont::Black);
}

void TestUIKit::displayFontFallsBackToSystemFont()
{
    QFETCH(qreal, size);
    QFETCH(int, weight);
    // The lookup is passed in as a function, so the fallback can be tested although initTestCase
    // has registered the fonts.
    const auto missing = [](const AppFont::Face &) { return false; };
    const QFont fallback = AppFont::resolveDisplay(size, QFont::Weight(weight), missing);
    // The system font keeps the requested weight; the display faces would not.
    QCOMPARE(fallback, AppFont::system(size, QFont::Weight(weight)));
    // For the row "bold 20" the fallback stays at Bold, whereas the found face below is DemiBold.
    // Size must survive on both paths, including the fractional 12.5.
    QCOMPARE(int(fallback.weight()), weight);
    QCOMPARE(AppFont::size(fallback), size);

    // A face that is found is used at the face's own weight.
    const QFont found = AppFont::resolveDisplay(size, QFont::Weight(weight), [](const AppFont::Face &) { return true; });
    QCOMPARE(found.family(), AppFont::bundledFamily());
    QCOMPARE(found.weight(), AppFont::displayFace(QFont::Weight(weight)).weight);
    QCOMPARE(AppFont::size(found), size);
}

void TestUIKit::bundledFacesAreUsedWhenRegistered()
{
    QVERIFY(AppFont::bundledFacesAvailable());
    // These five weights reach each of the three faces: Light and Normal give Regular, Medium
    // gives Medium, DemiBold and Black give SemiBold.
    for (auto weight : {QFont::Light, QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Black}) {
        const AppFont::Face face = AppFont::displayFace(weight);
        QVERIFY2(AppFont::isFaceAvailable(face), qPrintable(face.name));
        // QFontInfo describes the font that was really matched, while QFont would merely repeat
        // the request. A silent substitution by another family or a slanted face is caught this
        // way.
        const QFontInfo info(AppFont::display(20, weight));
        QCOMPARE(info.family(), QStringLiteral("Inter"));
        QCOMPARE(info.weight(), int(face.weight));
        QCOMPARE(info.italic(), false);
    }
    // The counter-check: a family that does not exist must be reported as missing, or the checks
    // above would prove nothing.
    QVERIFY(!AppFont::isFaceAvailable({QStringLiteral("No Such Family"), QFont::Normal, QStringLiteral("x")}));
}

void TestUIKit::hairlineSurfacePaintsFillAndInnerEdge()
{
    QImage image(100, 60, QImage::Format_ARGB32);
    // Starting from transparent lets the corner check tell "not painted" from "painted white".
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&image);
        hairlineSurface(painter, QRectF(0, 0, 100, 60), 12, Qt::white);
    }
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);    // outside the rounded corner
    QCOMPARE(image.pixelColor(50, 30), QColor(Qt::white));
    QCOMPARE(image.pixelColor(50, 2), QColor(Qt::white)); // the hairline is one unit, inside the edge
    // The top row in the middle, far from the rounded corners, is where the hairline lies. It must
    // be the border colour blended over the white fill and still opaque, which shows that the line
    // was drawn on top of the fill and not beyond it.
    const QColor edge = image.pixelColor(50, 0);
    QVERIFY2(near(edge, over(AppTheme::border(), Qt::white), 2), describe(edge, over(AppTheme::border(), Qt::white)));
    QCOMPARE(edge.alpha(), 255);
}

void TestUIKit::continuousRoundedRectStaysInsideItsRect()
{
    const QRectF rect(10, 20, 120, 40);
    const QPainterPath path = continuousRoundedRect(rect, 12);
    QVERIFY(qFuzzyCompare(path.boundingRect().left(), rect.left()));
    QVERIFY(qFuzzyCompare(path.boundingRect().bottom(), rect.bottom()));
    QVERIFY(path.contains(rect.center()));
    // (11, 21) lies in the square corner that the curve cuts off, while (70, 20.5), half a unit
    // below the middle of the top edge, belongs to the shape. Together they pin down a rounded
    // corner on a straight edge.
    QVERIFY(!path.contains(rect.topLeft() + QPointF(1, 1)));
    QVERIFY(path.contains(QPointF(rect.center().x(), rect.top() + 0.5)));
    // A radius too large for the rectangle is reduced, never drawn outside it.
    const QPainterPath clamped = continuousRoundedRect(QRectF(0, 0, 40, 20), 1000);
    // The bounds are shrunk by 0.01 on each side before the comparison, so rounding in the curve's
    // coordinates does not fail the test.
    QVERIFY(QRectF(0, 0, 40, 20).contains(clamped.boundingRect().adjusted(0.01, 0.01, -0.01, -0.01)));
    QVERIFY(clamped.contains(QPointF(20, 10)));
    // A null rectangle must give an empty path, not a shape around the origin.
    QVERIFY(continuousRoundedRect(QRectF(), 6).isEmpty());
}

void TestUIKit::statusPillColours()
{
    // The pill is heap-made because Host takes it over as a child.
    auto *pill = new StatusPill(QStringLiteral("Ready"), AppTheme::systemGreen(), QStringLiteral("checkmark.circle.fill"));
    Host host(pill);
    QCOMPARE(pill->accessibleName(), QStringLiteral("Ready"));
    QCOMPARE(QAccessible::queryAccessibleInterface(pill)->role(), QAccessible::StaticText);
    QCOMPARE(QAccessible::queryAccessibleInterface(pill)->text(QAccessible::Name), QStringLiteral("Ready"));
    QCOMPARE(pill->foregroundColor(), AppTheme::systemGreen());
    // The background is the tint itself at a tenth of its alpha; the small tolerance allows for
    // the rounding of stored colour channels.
    QVERIFY(std::abs(pill->backgroundColor().alphaF() - 0.1f) < 0.002f);

    const QImage image = grabImage(pill);
    const QColor canvas = AppTheme::canvas();
    // Inside the trailing padding: the tint at 10% over the window.
    const QColor fill = image.pixelColor(pill->width() - 5, pill->height() / 2);
    QVERIFY2(near(fill, over(AppTheme::systemGreen(), canvas, 0.1)), describe(fill, over(AppTheme::systemGreen(), canvas, 0.1)));
    // Outside the capsule's rounded end: the window itself.
    QVERIFY(near(image.pixelColor(0, 0), canvas));
    // Symbol and title are drawn in the tint.
    int tinted = 0;
    // Glyph edges are antialiased and mix with the background, so pixels near the tint are counted
    // instead of testing one fixed spot, which would depend on the font. More than 20 of them
    // cannot come from the pale fill.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            tinted += near(image.pixelColor(x, y), AppTheme::systemGreen(), 12) ? 1 : 0;
    QVERIFY(tinted > 20);

    // A longer title makes a wider pill; the title is never cut at its own size.
    const int before = pill->sizeHint().width();
    // Changing the title must update both the size hint and the accessible name without the pill
    // being made anew.
    pill->setTitle(QStringLiteral("Ready for a much longer title"));
    QVERIFY(pill->sizeHint().width() > before);
    QCOMPARE(pill->accessibleName(), QStringLiteral("Ready for a much longer title"));
}

namespace {
// The ancestor of `widget` whose parent is `container`.
QWidget *topBelow(QWidget *widget, QWidget *container)
{
    // `widget` must be a descendant of `container`, as the loop ends just there. A plain label is
    // its own answer, but a subtitle label sits inside its header, and it is the header that has
    // to go into the container's layout.
    while (widget->parentWidget() != container)
        widget = widget->parentWidget();
    return widget;
}
} // namespace

using LabelFactory = std::function<QLabel *(QWidget *parent)>;
// Lets a std::function travel through the test table, where values are kept as QVariant.
Q_DECLARE_METATYPE(LabelFactory)

void TestUIKit::labelsKeepTheirColourInEveryContainer_data()
{
    QTest::addColumn<LabelFactory>("make");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<QString>("container");

    // Big bold capitals, so that whole pixels inside the strokes take the text colour.
    const QFont font = AppFont::system(40, QFont::Bold);
    const auto plain = [font](const QColor &color) {
        // Returns a recipe instead of a label, because the parent does not exist until the test
        // has built its container. Font and colour are captured by value, since the table outlives
        // this function.
        return LabelFactory([font, color](QWidget *parent) { return plainLabel(QStringLiteral("HMW"), font, color, parent); });
    };
    struct Style
    {
        const char *name;
        LabelFactory make;
        QColor expected;
    };
    // Each entry pairs a factory with the colour its label has to keep. Eight styles in three
    // containers make 24 rows.
    const QList<Style> styles = {
        {"plain secondary", plain(AppTheme::secondaryText()), AppTheme::secondaryText()},
        {"plain tertiary", plain(AppTheme::tertiaryText()), AppTheme::tertiaryText()},
        {"plain green", plain(AppTheme::systemGreen()), AppTheme::systemGreen()},
        {"plain red", plain(AppTheme::systemRed()), AppTheme::systemRed()},
        {"plain orange", plain(AppTheme::systemOrange()), AppTheme::systemOrange()},
        {"plain accent", plain(AppTheme::accent()), AppTheme::accent()},
        {"section subtitle",
         [font](QWidget *parent) {
             auto *header = new SectionHeader(QStringLiteral("T"), QStringLiteral("HMW"), parent);
             // Only the font is changed, for strokes wide enough to measure; the colour under test
             // stays the one the header gave its label.
             header->subtitleLabel()->setFont(font);
             return header->subtitleLabel();
         },
         AppTheme::secondaryText()},
        {"header subtitle",
         [font](QWidget *parent) {
             auto *header = new WorkspaceHeader(QStringLiteral("T"), QStringLiteral("star"), QStringLiteral("HMW"), parent);
             header->subtitleLabel()->setFont(font);
             return header->subtitleLabel();
         },
         AppTheme::secondaryText()},
    };
    for (const QString &container : {QStringLiteral("table cell"), QStringLiteral("button"), QStringLiteral("list row")}) {
        for (const Style &style : styles) {
            // addRow formats its name like printf, so the container has to be handed over as a C
            // string. The row names, such as "plain red in button", identify the failing pair.
            QTest::addRow("%s in %s", style.name, qPrintable(container)) << style.make << style.expected << container;
        }
    }
}

void TestUIKit::labelsKeepTheirColourInEveryContainer()
{
    QFETCH(LabelFactory, make);
    QFETCH(QColor, expected);
    QFETCH(QString, container);

    QWidget window;
    // The window gets the theme's palette explicitly, so that the containers' backgrounds and text
    // roles are the ones the application would use.
    window.setPalette(AppTheme::palette());
    auto *layout = new QVBoxLayout(&window);
    QWidget *host = nullptr;
    QLabel *label = nullptr;
    if (container == QStringLiteral("table cell")) {
        auto *table = new QTableWidget(1, 1, &window);
        // The section sizes leave room for 40-point capitals; a smaller cell would cut off the
        // strokes that are sampled later.
        table->horizontalHeader()->resizeSection(0, 360);
        table->verticalHeader()->setDefaultSectionSize(120);
        auto *cell = new QWidget;
        auto *cellLayout = new QVBoxLayout(cell);
        label = make(cell);
        cellLayout->addWidget(topBelow(label, cell));
        // setCellWidget hands the cell to the table, which deletes it, so the cell was made
        // without a parent.
        table->setCellWidget(0, 0, cell);
        host = table;
    } else if (container == QStringLiteral("list row")) {
        auto *list = new QListWidget(&window);
        auto *item = new QListWidgetItem(list);
        auto *row = new QWidget;
        auto *rowLayout = new QVBoxLayout(row);
        label = make(row);
        rowLayout->addWidget(topBelow(label, row));
        // A list row takes its height from the item and not from the widget in it, so the size
        // hint is what makes the big text fit.
        item->setSizeHint(QSize(360, 120));
        list->setItemWidget(item, row);
        host = list;
    } else {
        auto *button = new QPushButton(&window);
        // The fixed size is needed because the button has no text or icon of its own to claim
        // space for the label placed inside it.
        button->setFixedSize(380, 140);
        auto *buttonLayout = new QVBoxLayout(button);
        label = make(button);
        buttonLayout->addWidget(topBelow(label, button));
        host = button;
    }
    layout->addWidget(host);
    window.resize(420, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::sendPostedEvents();

    // The label as the window shows it, over whatever its container paints.
    const QImage image = window.grab(QRect(label->mapTo(&window, QPoint(0, 0)), label->size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    // Two measures are gathered in one pass: how many pixels match the expected colour, and which
    // pixel is the darkest.
    int matching = 0;
    // Starts from the expected colour at distance 0, so an all-white picture leaves it unchanged.
    // Such a picture passes the check of the darkest pixel and is caught by the count of matching
    // ones.
    QColor farthest = expected;
    int farthestDistance = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y));
            if (near(pixel, expected, 6))
                ++matching;
            // The darkest pixel: text drawn in another role shows up as near black.
            const int distance = 255 * 3 - pixel.red() - pixel.green() - pixel.blue();
            // The distance is measured from white: black gives 765, white 0. Text drawn partly in
            // another, darker colour therefore wins over the expected one.
            if (distance > farthestDistance) {
                farthestDistance = distance;
                farthest = pixel;
            }
        }
    }
    // Both checks are needed. This one proves that the text was drawn in its colour at all, the
    // next that nothing darker was drawn beside it.
    QVERIFY2(matching > 20, describe(farthest, expected).constData());
    QVERIFY2(near(farthest, expected, 12), describe(farthest, expected).constData());
}

void TestUIKit::confirmationsWearTheSheetStyle()
{
    QWidget parent;
    parent.resize(500, 400);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    bool answered = false;
    // The call returns while the box is still open, so the test can inspect it; the answer arrives
    // through the callback. The callback ignores its argument and merely records that it was run.
    QMessageBox *box = openConfirmation(&parent, QStringLiteral("Delete R&D?"), QStringLiteral("It goes for good."),
                                        QStringLiteral("Delete"), [&answered](bool) { answered = true; });
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->palette().color(QPalette::Window), AppTheme::canvas());
    QAbstractButton *destructive = nullptr;
    // The button is searched for by its text, because the order of a message box's buttons depends
    // on the platform's style.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Delete"))
            destructive = button;
    }
    QVERIFY(destructive);
    // The destructive action's text in the kit's red; the default (Cancel) filled with the accent.
    const QImage face = grabImage(destructive);
    // The tolerance is wide and a single hit is enough, because thin antialiased letters at normal
    // size may hold few pixels of the pure red.
    int red = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            red += near(QColor::fromRgb(face.pixel(x, y)), AppTheme::systemRed(), 40) ? 1 : 0;
    QVERIFY(red > 0);
    QPushButton *cancel = box->defaultButton();
    QVERIFY(cancel && cancel->text() == QStringLiteral("Cancel"));
    const QImage cancelFace = grabImage(cancel);
    // Three pixels below the top edge in the middle is inside the button but above its text, so
    // the fill alone is sampled.
    QVERIFY(near(QColor::fromRgb(cancelFace.pixel(cancelFace.width() / 2, 3)), AppTheme::accent(), 8));
    box->reject();
    // Checked right after reject() without running the event loop, so the callback has to be
    // called during the rejection, also when the box is dismissed and not answered by a button.
    QVERIFY(answered);
}

void TestUIKit::mnemonicsAreEscapedForData_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QStringLiteral("R&D notes");
    // Data may hold "&&" already. Both characters have to be doubled to "&&&&", or one of them
    // would be lost on display.
    QTest::newRow("doubled already") << QStringLiteral("A && B");
    QTest::newRow("at the end") << QStringLiteral("Tom &");
    QTest::newRow("none") << QStringLiteral("Plain");
}

void TestUIKit::mnemonicsAreEscapedForData()
{
    QFETCH(QString, text);
    // "R&D notes" becomes "R&&D notes", which Qt draws with one ampersand. A single one would
    // vanish and turn the D into an Alt shortcut.
    const QString escaped = escapeMnemonics(text);
    QVERIFY(QKeySequence::mnemonic(escaped).isEmpty());
    // What a menu shows: every "&&" one "&".
    QCOMPARE(QString(escaped).replace(QStringLiteral("&&"), QStringLiteral("&")), text);
    // The kit's button draws the text as written, and no Alt shortcut comes of it.
    AppButton button(escaped);
    QVERIFY(QKeySequence::mnemonic(button.text()).isEmpty());
    // The row gets the raw text, unlike the button above, so escaping is its own job: title()
    // still returns what was passed in.
    SidebarRowButton row(text, QStringLiteral("star"), false);
    QCOMPARE(row.title(), text);
    QVERIFY(row.shortcut().isEmpty());
    // A segment shows its title as written too: no Alt shortcut selects it.
    SegmentedControl segments({{QStringLiteral("Other"), {}}, {text, {}}});
    // QAbstractButton derives an Alt shortcut from a lone ampersand when the text is set. Here
    // text() holds the raw title, so the shortcut has to be gone for the next check to pass.
    QCOMPARE(segments.segmentButton(1)->text(), text);
    QVERIFY(segments.segmentButton(1)->shortcut().isEmpty());
}

void TestUIKit::sectionHeaderSubtitleOnlyWhenPresent()
{
    SectionHeader bare(QStringLiteral("Recent"));
    QCOMPARE(bare.titleLabel()->text(), QStringLiteral("Recent"));
    // isVisibleTo asks whether the label would show if its header did, so the header itself need
    // not be shown.
    QVERIFY(!bare.subtitleLabel()->isVisibleTo(&bare));

    SectionHeader full(QStringLiteral("Recent"), QStringLiteral("<i>last</i> hour"));
    QVERIFY(full.subtitleLabel()->isVisibleTo(&full));
    QCOMPARE(full.subtitleLabel()->text(), QStringLiteral("<i>last</i> hour"));
    QCOMPARE(full.subtitleLabel()->textFormat(), Qt::PlainText);
    // nullopt means no subtitle and hides the label, whereas an empty string counts as a subtitle
    // and keeps the label's place.
    full.setSubtitle(std::nullopt);
    QVERIFY(!full.subtitleLabel()->isVisibleTo(&full));
    // An empty subtitle is still present.
    full.setSubtitle(QString());
    QVERIFY(full.subtitleLabel()->isVisibleTo(&full));
}

void TestUIKit::appBrandCompactAndFull()
{
    AppBrand full(false);
    QCOMPARE(full.nameLabel()->text(), QStringLiteral("Vantrel Studio"));
    // The full brand has a tagline label and the compact one returns null, so callers must test
    // the pointer before using it.
    QVERIFY(full.taglineLabel());
    QCOMPARE(full.taglineLabel()->text(), QStringLiteral("Local memory workspace"));
    QCOMPARE(AppFont::size(full.nameLabel()->font()), qreal(20));

    AppBrand compact(true);
    QCOMPARE(compact.nameLabel()->text(), QStringLiteral("Vantrel Studio"));
    QVERIFY(!compact.taglineLabel());
    QVERIFY(!compact.findChildren<QLabel *>().contains(nullptr));
    // Goes through the children as well, so a tagline that was made but is not handed out by the
    // getter would be noticed.
    for (auto *label : compact.findChildren<QLabel *>())
        QVERIFY(label->text() != QStringLiteral("Local memory workspace"));
    QCOMPARE(AppFont::size(compact.nameLabel()->font()), qreal(17));
    QVERIFY(compact.sizeHint().height() < full.sizeHint().height());
    QCOMPARE(compact.accessibleName(), QStringLiteral("Vantrel Studio"));
}

void TestUIKit::emptyStateButtonNeedsTitleAndAction_data()
{
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<bool>("withAction");
    QTest::newRow("both") << true << true;
    QTest::newRow("title only") << true << false;
    QTest::newRow("action only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestUIKit::emptyStateButtonNeedsTitleAndAction()
{
    QFETCH(bool, withTitle);
    QFETCH(bool, withAction);
    int runs = 0;
    // Left empty unless the row asks for an action; the card must treat an empty function as no
    // action and not offer a button that cannot run.
    std::function<void()> action;
    if (withAction)
        action = [&runs] { ++runs; };
    const std::optional<QString> title = withTitle ? std::optional<QString>(QStringLiteral("Add Memory")) : std::nullopt;
    auto *card = new EmptyStateCard(QStringLiteral("tray"), QStringLiteral("No memories"),
                                    QStringLiteral("<b>Nothing</b> here yet."), title, action);
    Host host(card, QSize(600, 400));
    QCOMPARE(card->titleLabel()->text(), QStringLiteral("No memories"));
    QCOMPARE(card->messageLabel()->text(), QStringLiteral("<b>Nothing</b> here yet."));
    QCOMPARE(card->messageLabel()->textFormat(), Qt::PlainText);
    // The card is 600 wide here, so this limit comes from the message's own maximum width and not
    // from a lack of room.
    QVERIFY(card->messageLabel()->width() <= 480);
    const bool expectButton = withTitle && withAction;
    QCOMPARE(card->actionButton() != nullptr, expectButton);
    // Counts the children as well as asking the getter, so a button that exists but is hidden
    // would fail the rows without a title or an action.
    QCOMPARE(card->findChildren<QAbstractButton *>().size(), expectButton ? 1 : 0);
    if (expectButton) {
        QCOMPARE(card->actionButton()->text(), QStringLiteral("Add Memory"));
        QTest::mouseClick(card->actionButton(), Qt::LeftButton);
        QCOMPARE(runs, 1);
    }
}

void TestUIKit::emptyStateMessageShowsEveryLine_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QSize>("size");
    const QString placeholder = QStringLiteral("This screen is not part of this build yet.");
    const QString longer = QStringLiteral("Memories appear here once the agent has saved something from a chat, "
                                          "or once you add one yourself with the button above. Each has a title, "
                                          "entities and facts.");
    const QString title = QStringLiteral("Memories");
    const QString longTitle = QStringLiteral("Nothing has been saved in this stack so far");
    // The widths cover the two limits on the text: at 850 the message's maximum width of 480
    // applies, at 420 and 200 the pane itself is narrower than that.
    QTest::newRow("short, wide pane") << title << placeholder << QSize(850, 600);
    QTest::newRow("short, narrow pane") << title << placeholder << QSize(200, 600);
    QTest::newRow("long, wide pane") << title << longer << QSize(850, 600);
    QTest::newRow("long, medium pane") << longTitle << longer << QSize(420, 600);
}

namespace {

// The height `label` needs for its whole text at the width it was given.
int neededHeight(const QLabel *label)
{
    // Measures the text with the label's own font, wrapped at the width it was given. The height
    // of 10000 is just a bound too large to matter, so the result is the height of all lines.
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, label->contentsRect().width(), 10000), Qt::AlignHCenter | Qt::TextWordWrap,
                      label->text())
        .height();
}

} // namespace

// Wrapped texts get the height of all their lines at the width they get, and
// wrap only where the card is too narrow for one line.
void TestUIKit::emptyStateMessageShowsEveryLine()
{
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QSize, size);
    auto *card = new EmptyStateCard(QStringLiteral("tray"), title, message);
    Host host(card, size);
    for (const QLabel *label : {card->titleLabel(), card->messageLabel()}) {
        // Measured after layout, since the needed height depends on the final width: a label laid
        // out for one line and then narrowed would cut off its text.
        const int needed = neededHeight(label);
        const int shown = label->contentsRect().height();
        QVERIFY2(needed <= shown, qPrintable(QStringLiteral("\"%1\": %2 px of text in %3 px")
                                                 .arg(label->text()).arg(needed).arg(shown)));
    }
    const QLabel *label = card->messageLabel();
    const QFontMetrics metrics(label->font());
    // Guards against wrapping without need: a message that fits on one line must be given one
    // line. For a pane of 850 the limit is min(480, 786) = 480, for one of 200 it is 136.
    if (metrics.horizontalAdvance(message) <= std::min(480, size.width() - 64))
        QCOMPARE(neededHeight(label), metrics.boundingRect(message).height());
    QVERIFY(label->width() <= 480);
}

void TestUIKit::workspaceHeaderTextsAndHeading()
{
    auto *header = new WorkspaceHeader(QStringLiteral("Scripts"), QStringLiteral("terminal"),
                                       QStringLiteral("Save, edit, search, and run <scripts>."));
    Host host(header, QSize(800, 120));
    QCOMPARE(header->titleLabel()->text(), QStringLiteral("Scripts"));
    QCOMPARE(header->subtitleLabel()->text(), QStringLiteral("Save, edit, search, and run <scripts>."));
    QCOMPARE(header->subtitleLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(header->titleLabel()->textFormat(), Qt::PlainText);

    QAccessibleInterface *title = QAccessible::queryAccessibleInterface(header->titleLabel());
    QVERIFY(title);
    // The title must be announced as a heading, so that assistive technology can jump to it; as a
    // plain label it would read as static text.
    QCOMPARE(title->role(), QAccessible::Heading);
    QCOMPARE(title->text(QAccessible::Name), QStringLiteral("Scripts"));
    // The header symbol is decoration only.
    auto *symbol = header->findChild<SymbolView *>();
    QVERIFY(symbol);
    QCOMPARE(symbol->symbol(), QStringLiteral("terminal"));
    QCOMPARE(symbol->tint(), AppTheme::accent());
    // The symbol stays on screen but its accessibility interface reports it as invisible, so a
    // reader passes over it.
    QVERIFY(QAccessible::queryAccessibleInterface(symbol)->state().invisible);

    // Empty action and footer areas take no room.
    QVERIFY(!header->actionsBelowHeading());
    // The height before the footer is kept as the baseline. An empty footer area that already took
    // up space would leave too small a difference to pass the check below.
    const int bare = header->heightForWidth(800);
    header->setFooter(new StatusPill(QStringLiteral("3 enabled"), AppTheme::systemGreen(), QStringLiteral("network")));
    QVERIFY(header->heightForWidth(800) > bare + 14);

    // Actions put straight into the action row show up too.
    auto *actions = header->actionsLayout()->parentWidget();
    QVERIFY(!actions->isVisibleTo(header));
    auto *reload = new CircleIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload"));
    // Goes around addAction, so the header must notice by itself that the row has gained or lost a
    // widget. That may happen in a later event, hence the checks that retry.
    header->actionsLayout()->addWidget(reload);
    QTRY_VERIFY(actions->isVisibleTo(header));
    QTRY_VERIFY(reload->isVisible());
    // Deleting the widget takes it out of the layout, and the action area has to hide again once
    // it is empty.
    delete reload;
    QTRY_VERIFY(!actions->isVisibleTo(header));
}

void TestUIKit::workspaceHeaderMovesActionsUnderNarrowHeading()
{
    auto *header = new WorkspaceHeader(QStringLiteral("Memories"), QStringLiteral("tray.full"),
                                       QStringLiteral("Browse and edit memories."));
    auto *add = new AppButton(QStringLiteral("New Memory"), AppButton::Kind::Prominent);
    header->addAction(new CircleIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload")));
    header->addAction(add);
    Host host(header, QSize(900, 120));

    // Taken from the laid-out actions because it depends on the font; the width at which the
    // layout switches is then computed instead of fixed.
    const int actionsWidth = header->actionsLayout()->parentWidget()->sizeHint().width();
    // 20 + 20 of padding, a 280-wide heading, 20 + 12 + 20 between heading and actions.
    const int fitting = 40 + 280 + 52 + actionsWidth;
    // Gives the header the height it asks for at this width, then forces the layout through at
    // once, so the positions read afterwards belong to the new width.
    auto place = [&](int width) {
        header->setGeometry(0, 0, width, header->heightForWidth(width));
        header->layout()->activate();
        QCoreApplication::sendPostedEvents();
    };

    place(fitting);
    QVERIFY(!header->actionsBelowHeading());
    const QRect beside = QRect(add->mapTo(header, QPoint(0, 0)), add->size());
    const QRect title = QRect(header->titleLabel()->mapTo(header, QPoint(0, 0)), header->titleLabel()->size());
    // QRect::right() is the last pixel inside, one less than left + width. With 20 of padding the
    // last pixel is therefore fitting - 20 - 1.
    QCOMPARE(beside.right(), fitting - 20 - 1);
    QVERIFY(beside.left() >= 20 + 280 + 52);
    QVERIFY(beside.top() < title.bottom() + header->subtitleLabel()->height());

    // One pixel less than the exact fit must flip the arrangement, so the threshold is tested from
    // both sides.
    place(fitting - 1);
    QVERIFY(header->actionsBelowHeading());
    const QRect below = QRect(add->mapTo(header, QPoint(0, 0)), add->size());
    const QRect subtitle = QRect(header->subtitleLabel()->mapTo(header, QPoint(0, 0)), header->subtitleLabel()->size());
    // bottom() is the subtitle's last row, so + 1 gives the first row below it and + 12 the least
    // gap to the actions.
    QVERIFY2(below.top() >= subtitle.bottom() + 1 + 12, qPrintable(QStringLiteral("%1 vs %2").arg(below.top()).arg(subtitle.bottom())));
    QVERIFY(header->actionsLayout()->parentWidget()->geometry().left() == 0);
    QVERIFY(header->heightForWidth(fitting - 1) > header->heightForWidth(fitting));
}

void TestUIKit::sidebarStyleBackground_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QColor>("expected");
    const QColor soft = AppTheme::accentSoft(), hover = AppTheme::hover(), clear = Qt::transparent;
    QTest::newRow("selected") << true << true << false << false << soft;
    QTest::newRow("selected, hovered") << true << true << true << false << soft;
    QTest::newRow("selected, pressed") << true << true << false << true << soft;
    // Selection wins over the other states, disabled included: the colour stays the same, and the
    // fading comes separately from opacity().
    QTest::newRow("selected, disabled") << true << false << true << true << soft;
    QTest::newRow("resting") << false << true << false << false << clear;
    QTest::newRow("hovered") << false << true << true << false << hover;
    QTest::newRow("pressed") << false << true << false << true << hover;
    // Without selection, being disabled beats both hovering and pressing, so a dead row does not
    // light up.
    QTest::newRow("disabled, hovered") << false << false << true << true << clear;
}

void TestUIKit::sidebarStyleBackground()
{
    QFETCH(bool, selected);
    QFETCH(bool, enabled);
    QFETCH(bool, hovering);
    QFETCH(bool, pressed);
    QFETCH(QColor, expected);
    SidebarNavigationButtonStyle style(selected);
    style.setHovering(hovering);
    QCOMPARE(style.background(enabled, pressed), expected);
    // Opacity depends on the enabled state alone and applies to the row as a whole, which is why
    // background() returns unfaded colours.
    QCOMPARE(style.opacity(enabled), enabled ? 1.0 : 0.45);
    QCOMPARE(style.focusRing(true), AppTheme::accent());
    QCOMPARE(style.focusRing(false).alpha(), 0);
}

void TestUIKit::sidebarRowTrailingText_data()
{
    QTest::addColumn<std::optional<QString>>("badge");
    QTest::addColumn<std::optional<QString>>("shortcut");
    QTest::addColumn<QString>("shown");
    // There is room for one trailing text, and the badge takes it when both are given.
    QTest::newRow("badge and shortcut") << std::optional<QString>("12") << std::optional<QString>("Ctrl+K") << "12";
    QTest::newRow("shortcut only") << std::optional<QString>() << std::optional<QString>("Ctrl+K") << "Ctrl+K";
    QTest::newRow("badge only") << std::optional<QString>("3") << std::optional<QString>() << "3";
    QTest::newRow("neither") << std::optional<QString>() << std::optional<QString>() << "";
}

void TestUIKit::sidebarRowTrailingText()
{
    QFETCH(std::optional<QString>, badge);
    QFETCH(std::optional<QString>, shortcut);
    QFETCH(QString, shown);
    SidebarRowButton row(QStringLiteral("Logs"), QStringLiteral("clock.arrow.circlepath"), false, badge, shortcut);
    QCOMPARE(row.trailingText(), shown);
    // The badge is announced; the shortcut hint is not.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&row);
    // The badge is exposed as the value and kept out of the name; a row without one has an empty
    // value even when a shortcut is drawn.
    QCOMPARE(iface->text(QAccessible::Value), badge.value_or(QString()));
    QVERIFY(!iface->text(QAccessible::Name).contains(QStringLiteral("Ctrl")));
}

void TestUIKit::sidebarRowClickTooltipAndAccessibility()
{
    int runs = 0;
    auto *row = new SidebarRowButton(QStringLiteral("Search"), QStringLiteral("magnifyingglass"), false, std::nullopt,
                                     QStringLiteral("Ctrl+K"), false, [&runs] { ++runs; });
    Host host(row, QSize(234, 30));
    QSignalSpy clicked(row, &QAbstractButton::clicked);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(200, 15)); // the whole padded row reacts
    // Both ways of listening are checked: the function given to the constructor and the button's
    // clicked signal must each fire once per click.
    QCOMPARE(runs, 1);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(row->toolTip(), QStringLiteral("Search"));
    // Selection is a property of its own and not Qt's checked state, so the row reads as a button
    // and a click does not toggle it.
    QVERIFY(!row->isCheckable());

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::Button);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Search"));
    QVERIFY(!iface->state().selected);
    row->setSelected(true);
    // The interface was fetched before the change and still shows it, so the state is read live
    // from the row.
    QVERIFY(iface->state().selected);
    QVERIFY(iface->actionInterface());
    // Pressing through the accessibility interface must take the same path as the mouse, so the
    // counter goes from 1 to 2.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(runs, 2);

    // Regular rows are taller than compact ones; the title turns semibold when selected.
    SidebarRowButton compact(QStringLiteral("Search"), QStringLiteral("magnifyingglass"), false, std::nullopt,
                             std::nullopt, true);
    QVERIFY(compact.sizeHint().height() < row->sizeHint().height());
}

// Checkable buttons that are choices or disclosures read as such, with the
// state they draw: Qt alone reads them all as check boxes. The button is named
// before it is marked, as the screens do, so Qt has made an interface already.
void TestUIKit::choicesReadAsWhatTheyAre_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("role");
    // Kind and role are stored as int, so neither enum has to be known to the test table.
    QTest::newRow("radio") << int(AccessibleChoice::Kind::radio) << int(QAccessible::RadioButton);
    QTest::newRow("tab") << int(AccessibleChoice::Kind::tab) << int(QAccessible::PageTab);
    QTest::newRow("disclosure") << int(AccessibleChoice::Kind::disclosure) << int(QAccessible::Button);
}

void TestUIKit::choicesReadAsWhatTheyAre()
{
    QFETCH(int, kind);
    QFETCH(int, role);
    QPushButton button(QStringLiteral("Memory 1"));
    button.setCheckable(true);
    button.setAccessibleName(QStringLiteral("Memory 1"));
    // This query also makes Qt build and cache its standard interface, which mark() must then
    // replace. Marking a button that had not been queried yet would not test that.
    QCOMPARE(QAccessible::queryAccessibleInterface(&button)->role(), QAccessible::CheckBox);
    AccessibleChoice::mark(&button, AccessibleChoice::Kind(kind));
    // Queried again after marking; a pointer from before belongs to the replaced interface and
    // must not be used.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&button);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Memory 1"));
    // Translates "on" into the state flag that fits the role. A disclosure must report expanded
    // and expandable and must not also report collapsed or checked, or a reader would announce two
    // states.
    const auto on = [&](const QAccessible::State &state) -> bool {
        switch (AccessibleChoice::Kind(kind)) {
        case AccessibleChoice::Kind::radio:
            return state.checked;
        case AccessibleChoice::Kind::tab:
            return bool(state.selected);
        case AccessibleChoice::Kind::disclosure:
            return state.expanded && !state.collapsed && state.expandable && !state.checked;
        }
        return false;
    };
    QVERIFY(!on(iface->state()));
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(button.isChecked());
    QVERIFY(on(iface->state()));
    // The button was switched on by the click, so this press switches it off again; the same
    // interface has to follow both changes.
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!on(iface->state()));

    // A segmented control's segments are one choice of several.
    SegmentedControl segments({{QStringLiteral("Session"), {}}, {QStringLiteral("All time"), {}}});
    // The second segment is chosen, so that a control still at its initial index would not pass by
    // chance.
    segments.setCurrentIndex(1);
    QAccessibleInterface *first = QAccessible::queryAccessibleInterface(segments.segmentButton(0));
    QAccessibleInterface *second = QAccessible::queryAccessibleInterface(segments.segmentButton(1));
    QCOMPARE(first->role(), QAccessible::RadioButton);
    QCOMPARE(second->text(QAccessible::Name), QStringLiteral("All time"));
    QVERIFY(!first->state().checked);
    QVERIFY(second->state().checked);
}

void TestUIKit::sidebarRowDisabledLook()
{
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    auto *selected = new SidebarRowButton(QStringLiteral("Chat"), QStringLiteral("bubble.left"), true);
    auto *selectedOff = new SidebarRowButton(QStringLiteral("Chat"), QStringLiteral("bubble.left"), true);
    auto *hovered = new SidebarRowButton(QStringLiteral("Flows"), QStringLiteral("arrow.triangle.branch"), false);
    auto *hoveredOff = new SidebarRowButton(QStringLiteral("Flows"), QStringLiteral("arrow.triangle.branch"), false);
    for (auto *row : {selected, selectedOff, hovered, hoveredOff})
        layout->addWidget(row);
    // Each disabled row has an enabled twin with the same text and symbol, so a difference between
    // their images comes from the state alone.
    selectedOff->setEnabled(false);
    hoveredOff->setEnabled(false);
    Host shown(host, QSize(250, 200));
    for (auto *row : {hovered, hoveredOff, selectedOff}) {
        // Disabled rows take part too: they must record the hover, and the colour checks below
        // then show that they do not paint it.
        hover(row, true);
        QVERIFY(row->isHovering());
    }

    const QColor canvas = AppTheme::canvas();
    // Four pixels in from the left at half height is inside the row's background but before its
    // symbol, so the fill alone is read.
    auto backgroundOf = [](SidebarRowButton *row) { return grabImage(row).pixelColor(4, row->height() / 2); };
    QVERIFY2(near(backgroundOf(selected), AppTheme::accentSoft()), describe(backgroundOf(selected), AppTheme::accentSoft()));
    // The disabled row fades its background too, so the soft accent is expected at 0.45 over the
    // canvas.
    const QColor faded = over(AppTheme::accentSoft(), canvas, 0.45);
    QVERIFY2(near(backgroundOf(selectedOff), faded), describe(backgroundOf(selectedOff), faded));
    const QColor hoverFill = over(AppTheme::hover(), canvas);
    QVERIFY2(near(backgroundOf(hovered), hoverFill), describe(backgroundOf(hovered), hoverFill));
    QVERIFY2(near(backgroundOf(hoveredOff), canvas), describe(backgroundOf(hoveredOff), canvas));
    hover(hovered, false);
    QVERIFY(!hovered->isHovering());
    QVERIFY(near(backgroundOf(hovered), canvas));

    // The whole row, symbol and title too, is drawn faded.
    QVERIFY(darkestGray(grabImage(hoveredOff)) > darkestGray(grabImage(hovered)) + 60);

    int runs = 0;
    connect(hoveredOff, &QAbstractButton::clicked, this, [&runs] { ++runs; });
    QTest::mouseClick(hoveredOff, Qt::LeftButton);
    // QTest::mouseClick does deliver events to a disabled widget; it is the button that must
    // ignore them.
    QCOMPARE(runs, 0);

    // Focus alone draws no ring; keyboard focus draws the accent ring along the edge.
    hovered->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(hovered->hasFocus());
    QVERIFY(!near(grabImage(hovered).pixelColor(hovered->width() / 2, 0), AppTheme::accent(), 40));
    // Tab and then Shift+Tab bring the focus back to the same row, but now by keyboard. That makes
    // Qt set WA_KeyboardFocusChange on the window, which tells this focus from the one set by
    // code.
    QTest::keyClick(hovered->window(), Qt::Key_Tab);
    QTest::keyClick(hovered->window(), Qt::Key_Backtab);
    QTRY_VERIFY(hovered->hasFocus());
    QVERIFY(hovered->window()->testAttribute(Qt::WA_KeyboardFocusChange));
    const QColor ring = grabImage(hovered).pixelColor(hovered->width() / 2, 0);
    QVERIFY2(near(ring, AppTheme::accent(), 10), describe(ring, AppTheme::accent()));
}

void TestUIKit::circleIconButtonHelpHoverAndHitArea()
{
    int runs = 0;
    auto *button = new CircleIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload"), false,
                                        [&runs] { ++runs; });
    Host host(button);
    QCOMPARE(button->size(), QSize(32, 32));
    QCOMPARE(button->toolTip(), QStringLiteral("Reload"));
    QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), QStringLiteral("Reload"));
    QCOMPARE(button->drawOpacity(), 1.0);

    QVERIFY(!button->isHovering());
    // (16, 3) is near the top of the circle, above the symbol, so it shows the background by
    // itself. The same spot is read again while hovered.
    const QColor resting = grabImage(button).pixelColor(16, 3);
    hover(button, true);
    QVERIFY(button->isHovering());
    const QColor hovered = grabImage(button).pixelColor(16, 3);
    QVERIFY2(near(resting, AppTheme::canvas()), describe(resting, AppTheme::canvas()));
    QVERIFY2(near(hovered, over(AppTheme::hover(), AppTheme::canvas())), describe(hovered, over(AppTheme::hover(), AppTheme::canvas())));
    hover(button, false);
    QVERIFY(!button->isHovering());

    // Only the circle reacts: a click in the square's corner does nothing.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(1, 1));
    // (1, 1) is 15 pixels from the centre (16, 16) on both axes, about 21 in a straight line, and
    // so outside a circle of radius 16 although inside the widget.
    QCOMPARE(runs, 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    QCOMPARE(runs, 1);
}

void TestUIKit::circleIconButtonDisabledIgnoresClicksAndFades()
{
    int runs = 0;
    auto *host = new QWidget;
    auto *layout = new QHBoxLayout(host);
    auto *enabled = new CircleIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), false, [&runs] { ++runs; });
    auto *disabled = new CircleIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), true, [&runs] { ++runs; });
    layout->addWidget(enabled);
    layout->addWidget(disabled);
    Host shown(host, QSize(100, 50));
    QVERIFY(!disabled->isEnabled());
    // The fade is higher than a sidebar row's: circle buttons use 0.4 where rows use 0.45.
    QCOMPARE(disabled->drawOpacity(), 0.4);
    QSignalSpy clicked(disabled, &QAbstractButton::clicked);
    QTest::mouseClick(disabled, Qt::LeftButton, {}, QPoint(16, 16));
    QCOMPARE(runs, 0);
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(disabled->toolTip(), QStringLiteral("Delete"));

    const int darkEnabled = darkestGray(grabImage(enabled));
    const int darkDisabled = darkestGray(grabImage(disabled));
    // Makes sure that the enabled symbol was drawn at all, before the faded one is judged.
    QVERIFY2(darkEnabled < 140, QByteArray::number(darkEnabled));
    // Secondary text at 40% over the canvas.
    const int expected = qGray(over(AppTheme::secondaryText(), AppTheme::canvas(), 0.4).rgb());
    // The darkest pixel of the disabled button must match the calculated fade within 8 gray
    // levels, so a symbol drawn at full strength or left out fails.
    QVERIFY2(std::abs(darkDisabled - expected) <= 8, QByteArray::number(darkDisabled) + " vs " + QByteArray::number(expected));
}

void TestUIKit::suggestionChipLinesHoverAndAction()
{
    int runs = 0;
    const QString longText = QStringLiteral("Summarise every note I saved about the planning meeting ").repeated(4);
    auto *chip = new SuggestionChip(longText, [&runs] { ++runs; });
    Host host(chip, QSize(260, 60));
    const QStringList lines = chip->visibleLines(260);
    // A chip shows two lines at most; longer text ends in an ellipsis on the second, while text()
    // keeps the whole of it for whoever sends it on.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(1).endsWith(QChar(0x2026)));
    // Two lines of text plus 16 pixels of vertical padding in total. The height is calculated from
    // the chip's font, so it holds on systems with other metrics.
    QCOMPARE(chip->heightForWidth(260), 2 * QFontMetrics(chip->font()).lineSpacing() + 16);
    QCOMPARE(chip->text(), longText);

    SuggestionChip shortChip(QStringLiteral("<b>Draft</b> a reply"));
    QCOMPARE(shortChip.visibleLines(400), QStringList{QStringLiteral("<b>Draft</b> a reply")});
    QCOMPARE(shortChip.heightForWidth(400), 32);
    QCOMPARE(QAccessible::queryAccessibleInterface(&shortChip)->text(QAccessible::Name), QStringLiteral("<b>Draft</b> a reply"));
    SuggestionChip twoLines(QStringLiteral("first\nsecond"));
    // A line feed in the text starts a new line even where the width would hold both parts.
    QCOMPARE(twoLines.visibleLines(400), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    QCOMPARE(chip->currentBackground(), AppTheme::surfaceMuted());
    hover(chip, true);
    QCOMPARE(chip->currentBackground(), AppTheme::hover());
    hover(chip, false);
    QCOMPARE(chip->currentBackground(), AppTheme::surfaceMuted());

    QTest::mouseClick(chip, Qt::LeftButton, {}, QPoint(130, 20));
    QCOMPARE(runs, 1);
}

void TestUIKit::activityIndicatorTurnsOnlyWhileShown()
{
    ActivityIndicator small(ActivityIndicator::ControlSize::Small);
    QCOMPARE(small.sizeHint(), QSize(16, 16));
    QVERIFY(!small.isAnimating());

    auto *indicator = new ActivityIndicator;
    QCOMPARE(indicator->sizeHint(), QSize(32, 32));
    // A new indicator does not turn before it is shown, so one that sits on a hidden screen costs
    // no timer ticks.
    QVERIFY(!indicator->isAnimating());
    Host host(indicator, QSize(60, 60));
    QVERIFY(indicator->isAnimating());
    const int first = indicator->step();
    // Waits for the timer to move on by at least one step; isAnimating() alone would not show that
    // the picture changes.
    QTRY_VERIFY(indicator->step() != first);
    // Something is drawn: the bright spoke and the faded ones.
    QVERIFY(darkestGray(grabImage(indicator)) < 160);

    indicator->hide();
    // Checked without waiting, so stopping must happen as part of hide() and starting again as
    // part of show().
    QVERIFY(!indicator->isAnimating());
    indicator->show();
    QVERIFY(indicator->isAnimating());
}

// A menu bar too narrow for its menus shows its overflow button with the
// theme's drawn chevron; the style's other icons are still Fusion's.
void TestUIKit::menuBarOverflowButtonIsDrawn()
{
    QWidget window;
    auto *bar = new QMenuBar(&window);
    for (const QString &title : {QStringLiteral("File"), QStringLiteral("Edit"), QStringLiteral("View"),
                                 QStringLiteral("Window"), QStringLiteral("Help")})
        bar->addMenu(title)->addAction(QStringLiteral("Item"));
    // Five menus cannot fit into 90 pixels, which forces the bar to bring out its overflow button.
    bar->setGeometry(0, 0, 90, bar->sizeHint().height());
    window.resize(90, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The object name is the one Qt itself gives the button inside a menu bar, as there is no
    // public getter for it.
    auto *overflow = bar->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
    QVERIFY(overflow);
    QTRY_VERIFY(overflow->isVisible());
    const QImage face = overflow->icon().pixmap(16, 16).toImage();
    QVERIFY(!face.isNull());
    bool tinted = false;
    for (int y = 0; y < face.height() && !tinted; ++y) {
        for (int x = 0; x < face.width() && !tinted; ++x) {
            const QColor pixel = face.pixelColor(x, y);
            // Nearly transparent pixels are edges whose colour says little, so they are skipped.
            // The colour is rebuilt from rgb() to compare it as opaque.
            tinted = pixel.alpha() > 200 && near(QColor(pixel.rgb()), AppTheme::secondaryText(), 24);
        }
    }
    QVERIFY(tinted);
    // The theme replaces single icons, so asking for an unrelated one shows that other requests
    // still reach the base style.
    QVERIFY(!QApplication::style()->standardIcon(QStyle::SP_DialogOkButton).isNull());
}

void TestUIKit::rowCapNoteGroupsDigits_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qsizetype>("total");
    QTest::addColumn<QString>("note");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("English, 100000") << english << qsizetype(100000) << "Showing the first 200 of 100,000.";
    QTest::newRow("German, 100000") << german << qsizetype(100000) << "Showing the first 200 of 100.000.";
    QTest::newRow("English, 1234567") << english << qsizetype(1234567) << "Showing the first 200 of 1,234,567.";
    // With a total equal to the cap of 200 nothing is left out, so the note is empty.
    QTest::newRow("every row shown") << english << qsizetype(200) << "";
}

void TestUIKit::rowCapNoteGroupsDigits()
{
    QFETCH(QLocale, locale);
    QFETCH(qsizetype, total);
    QFETCH(QString, note);
    // note() takes no locale and goes by the default one. The guard puts the C locale back even
    // when the comparison fails and returns early; otherwise later tests would inherit German or
    // English formatting.
    QLocale::setDefault(locale);
    const auto restore = qScopeGuard([] { QLocale::setDefault(QLocale::c()); });
    QCOMPARE(RowCap::note(total), note);
}

void TestUIKit::gallery()
{
    std::unique_ptr<QWidget> page(UIKitGallery::build());
    page->resize(1180, 940);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // A widget gets the keyboard focus only in an active window, so activation has to come before
    // the focus is set.
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    // The gallery marks the widgets to be hovered by object name. The events are sent by hand,
    // since one pointer could not hover three widgets at once.
    for (const char *name : {"hoveredRow", "hoveredCircle", "hoveredChip"}) {
        auto *widget = page->findChild<QWidget *>(QLatin1String(name));
        QVERIFY(widget);
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(widget, &enter);
    }
    auto *focused = page->findChild<QWidget *>(QStringLiteral("focusedRow"));
    focused->setFocus(Qt::TabFocusReason);
    page->setAttribute(Qt::WA_KeyboardFocusChange); // as after a Tab press
    QTRY_VERIFY(focused->hasFocus());

    const QPixmap shot = page->grab();
    QVERIFY(!shot.isNull());
    // The picture is written only when this variable holds a path. Without it the test still
    // builds, shows and grabs the whole gallery, so a failure there is noticed in ordinary runs.
    const QString path = qEnvironmentVariable("VANTREL_UIKIT_GALLERY");
    if (!path.isEmpty())
        QVERIFY(shot.save(path));
}

// Supplies main() with a QApplication, which widgets need before they can be created, and runs the
// slots in the order of their declaration.
QTEST_MAIN(TestUIKit)
#include "tst_uikit.moc"
