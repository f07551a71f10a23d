/*
 * Shows the widget gallery in a real window, puts chosen widgets into their hover and focus states
 * with synthetic input, then renders the page to a pixmap. Locale, fonts and theme are set before
 * the page is built, and the picture is saved when an environment variable names a path.
 */
#include "app/AppFont.h"
#include "app/AppTheme.h"
#include "app/UIComponents.h"

#include "UIKitGallery.h"

#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

class TestUIKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void gallery();
};

void TestUIKit::initTestCase()
{
    QLocale::setDefault(QLocale::c());
    QVERIFY(AppFont::registerFonts());
    AppTheme::applyToApplication();
}

void TestUIKit::gallery()
{
    std::unique_ptr<QWidget> page(UIKitGallery::build());
    page->resize(1180, 940);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    for (const char *name : {"hoveredRow", "hoveredCircle", "hoveredChip"}) {
        auto *widget = page->findChild<QWidget *>(QLatin1String(name));
        QVERIFY(widget);
        // The event goes straight to the widget, so its hover look does not depend on where the
        // real pointer is.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
        QApplication::sendEvent(widget, &enter);
    }
    auto *focused = page->findChild<QWidget *>(QStringLiteral("focusedRow"));
    focused->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(focused->hasFocus());

    const QPixmap shot = page->grab();
    QVERIFY(!shot.isNull());
    const QString path = qEnvironmentVariable("VANTREL_UIKIT_GALLERY");
    if (!path.isEmpty())
        QVERIFY(shot.save(path));
}

QTEST_MAIN(TestUIKit)
#include "tst_uikit.moc"
