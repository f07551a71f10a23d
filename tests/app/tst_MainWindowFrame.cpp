/*
 * Checks how a window's frame is fitted into the visible part of a screen. The table in clamp_data
 * runs the calculation on plain rectangles, and clampWindow then applies it to a real window on
 * the primary screen. A frame larger than the visible area in either direction gets a new size and
 * is centred, one that fits is only moved, and a full-screen one is left alone.
 */
#include "app/MainWindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest>

class TestMainWindowFrame : public QObject
{
    Q_OBJECT

private slots:
    void clamp_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<QRectF>("expected"); // null rect: left as it is

        // Starts at y 25, so the visible area ends at x 1440 and y 825; the expected positions
        // below follow from these edges.
        const QRectF screen(0, 25, 1440, 800);
        // The new size is 1100 by 720, capped by the visible area. Centred, x is (1440 - 1100) / 2
        // = 170 and y is 25 + (800 - 720) / 2 = 65.
        QTest::newRow("too tall: shrinks and centres")
            << QRectF(100, 40, 1100, 900) << screen << false << QRectF(170, 65, 1100, 720);
        // Only the width overflows, yet the height is recomputed too and grows.
        QTest::newRow("too wide: both dimensions recomputed")
            << QRectF(0, 0, 1300, 700) << QRectF(0, 0, 1280, 760) << false << QRectF(90, 20, 1100, 720);
        // Both caps apply: 1024 is less than 1100 and 640 less than 720, so the whole area is
        // taken.
        QTest::newRow("too large on a small screen: takes the screen")
            << QRectF(0, 0, 1300, 900) << QRectF(0, 0, 1024, 640) << false << QRectF(0, 0, 1024, 640);
        QTest::newRow("exactly the visible size stays")
            << QRectF(0, 25, 1440, 800) << screen << false << QRectF();
        // An equal size does not count as too large, so only the position changes.
        QTest::newRow("exactly the visible size, offset: only moved")
            << QRectF(-30, 60, 1440, 800) << screen << false << QRectF(0, 25, 1440, 800);
        QTest::newRow("beyond the left edge")
            << QRectF(-200, 100, 800, 500) << screen << false << QRectF(0, 100, 800, 500);
        QTest::newRow("beyond the top edge")
            << QRectF(100, -50, 800, 500) << screen << false << QRectF(100, 25, 800, 500);
        // The right edge sets x to 1440 - 800 = 640.
        QTest::newRow("beyond the right edge")
            << QRectF(1000, 100, 800, 500) << screen << false << QRectF(640, 100, 800, 500);
        // The bottom edge sets y to 825 - 500 = 325.
        QTest::newRow("beyond the bottom edge")
            << QRectF(100, 600, 800, 500) << screen << false << QRectF(100, 325, 800, 500);
        QTest::newRow("beyond two edges")
            << QRectF(-10, 700, 800, 500) << screen << false << QRectF(0, 325, 800, 500);
        QTest::newRow("inside: unchanged") << QRectF(100, 100, 1100, 720) << screen << false << QRectF();
        // The left edge is 1440 here, not 0, so a clamp that ignored the screen's origin would
        // fail.
        QTest::newRow("screen not at the origin")
            << QRectF(0, 0, 1100, 720) << QRectF(1440, 0, 1920, 1050) << false << QRectF(1440, 0, 1100, 720);
        QTest::newRow("full screen: never touched")
            << QRectF(-100, -100, 3000, 2000) << screen << true << QRectF();
    }

    void clamp()
    {
        QFETCH(QRectF, frame);
        QFETCH(QRectF, visible);
        QFETCH(bool, fullScreen);
        QFETCH(QRectF, expected);

        const auto result = MainWindowFrame::clampedToVisible(frame, visible, fullScreen);
        // A QRectF is null when its width and height are both zero, which no real expected frame
        // has.
        if (expected.isNull()) {
            QVERIFY2(!result, "the frame must not be set again");
        } else {
            QVERIFY(result);
            QCOMPARE(*result, expected);
            // Clamping is stable: the result needs no further change.
            QVERIFY(!MainWindowFrame::clampedToVisible(*result, visible, false));
        }
    }

    // The rule applied to a real window on the (offscreen) primary screen.
    void clampWindow()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        // Only the width is too large, by 200, yet both dimensions are expected to be set anew.
        window.setGeometry(available.x() + 10, available.y() + 10, available.width() + 200, available.height() - 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MainWindowFrame::clampToScreen(&window);
        const QSize size(std::min(available.width(), 1100), std::min(available.height(), 720));
        QCOMPARE(window.frameGeometry().size(), size);
        // Builds the expected centre from a rectangle of the same size, because QRect::center
        // rounds to whole pixels: a width of 800 from 0 gives 399.
        QCOMPARE(window.frameGeometry().center(), QRect(QPoint(), size).translated(
            available.center() - QRect(QPoint(), size).center()).center());

        // A window that fits keeps its size and comes back inside.
        window.setGeometry(available.x() - 50, available.y() + 20, 300, 200);
        const QRect before = window.frameGeometry();
        MainWindowFrame::clampToScreen(&window);
        // The window was 50 pixels beyond the left edge, so only x changes.
        QCOMPARE(window.frameGeometry(), QRect(QPoint(available.x(), before.y()), before.size()));
        QCOMPARE(window.size(), QSize(300, 200));

        // Full screen is left alone.
        window.showFullScreen();
        // Read after the switch to full screen, so the comparison covers the clamp alone.
        const QRect full = window.frameGeometry();
        MainWindowFrame::clampToScreen(&window);
        QCOMPARE(window.frameGeometry(), full);
    }
};

QTEST_MAIN(TestMainWindowFrame)
#include "tst_MainWindowFrame.moc"
