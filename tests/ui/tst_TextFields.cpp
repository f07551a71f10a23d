/*
 * Checks three helpers for text editors and popups: reading an editor's text back unchanged,
 * turning Return with or without Shift into one line feed, and moving a popup until it fits its
 * window. The tests are table-driven: a slot ending in _data fills the rows, and Qt Test runs the
 * slot of the same name once per row. QFETCH looks columns up by name, so names and types must
 * agree between the two slots of a pair.
 */
#include "ui/TextFields.h"
#include "ui/WidgetPlacement.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

// Reading a multi-line editor's text as typed, typing line breaks, and where
// popups go.
class TestTextFields : public QObject
{
    Q_OBJECT

private slots:
    // QPlainTextEdit::toPlainText turns no-break spaces into spaces and line
    // separators into line feeds; the text as typed keeps both.
    void plainTextKeepsWhatWasSet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no-break space") << QStringLiteral("10\u00A0kg");
        QTest::newRow("line separator") << QStringLiteral("a\u2028b");
        QTest::newRow("line feeds") << QStringLiteral("a\nb\n\nc\n");
        QTest::newRow("narrow no-break space and tab") << QStringLiteral("x\u202Fy\tz");
        QTest::newRow("empty") << QString();
    }

    void plainTextKeepsWhatWasSet()
    {
        QFETCH(QString, text);
        QPlainTextEdit editor;
        editor.setPlainText(text);
        QCOMPARE(TextFields::plainText(&editor), text);
        // Typing a letter and taking it back changes nothing.
        editor.show();
        editor.setFocus();
        // Ctrl+End puts the caret behind the last character, so the letter lands after a trailing
        // line feed too and Backspace takes out just that letter.
        QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&editor, QStringLiteral("q"));
        QTest::keyClick(&editor, Qt::Key_Backspace);
        QCOMPARE(TextFields::plainText(&editor), text);
    }

    void shiftReturnTypesALineFeed_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << QStringLiteral("a\nb");
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QStringLiteral("a\nb");
        // Key_Enter is the keypad's key and arrives with KeypadModifier, so the helper has to
        // accept that flag beside Shift.
        QTest::newRow("Shift+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier)
                                            << QStringLiteral("a\nb");
    }

    void shiftReturnTypesALineFeed()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        QPlainTextEdit editor;
        TextFields::typeLineFeeds(&editor);
        editor.show();
        editor.setFocus();
        QTest::keyClicks(&editor, QStringLiteral("a"));
        QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClicks(&editor, QStringLiteral("b"));
        QCOMPARE(TextFields::plainText(&editor), expected);
        // One undo takes the letter, the next the break.
        editor.undo();
        // The break must be an undo step of its own: the first undo leaves "a" and the line feed,
        // this one leaves "a".
        editor.undo();
        QCOMPARE(TextFields::plainText(&editor), QStringLiteral("a"));
    }

    // A popup wanted past the window's edge is moved back inside it.
    void popupsStayInsideTheWindow_data()
    {
        QTest::addColumn<QPoint>("wanted"); // relative to the window
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("inside") << QPoint(10, 10) << QSize(100, 50) << 0 << QPoint(10, 10);
        QTest::newRow("past the right edge") << QPoint(550, 10) << QSize(100, 50) << 0 << QPoint(500, 10);
        QTest::newRow("past the bottom") << QPoint(10, 380) << QSize(100, 50) << 0 << QPoint(10, 350);
        QTest::newRow("past the left and top") << QPoint(-30, -5) << QSize(100, 50) << 0 << QPoint(0, 0);
        QTest::newRow("wider than the window") << QPoint(40, 10) << QSize(700, 50) << 0 << QPoint(0, 10);
        QTest::newRow("inside, clear of the edges") << QPoint(10, 10) << QSize(100, 50) << 8 << QPoint(10, 10);
        // The largest x that keeps the margin is 600 - 100 - 8 = 492; without a margin it is 600 -
        // 100 = 500.
        QTest::newRow("past the right edge, margin") << QPoint(550, 10) << QSize(100, 50) << 8 << QPoint(492, 10);
        QTest::newRow("past the bottom, margin") << QPoint(10, 380) << QSize(100, 50) << 8 << QPoint(10, 342);
        QTest::newRow("past the left and top, margin") << QPoint(-30, -5) << QSize(100, 50) << 8 << QPoint(8, 8);
        // 600 - 596 leaves 4 pixels, too few for 8 on both sides, so they are shared out: x = 4 /
        // 2 = 2.
        QTest::newRow("no room for the margin") << QPoint(40, 10) << QSize(596, 50) << 8 << QPoint(2, 10);
        QTest::newRow("wider than the window, margin") << QPoint(40, 10) << QSize(700, 50) << 8 << QPoint(0, 10);
    }

    void popupsStayInsideTheWindow()
    {
        QFETCH(QPoint, wanted);
        QFETCH(QSize, size);
        QFETCH(int, margin);
        QFETCH(QPoint, placed);
        QWidget window;
        window.resize(600, 400);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(500, 300, 40, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint origin = window.mapToGlobal(QPoint(0, 0));
        // The helper takes and returns screen coordinates. Adding the window's origin before the
        // call and subtracting it after keeps the result independent of where the window system
        // put the window.
        QCOMPARE(WidgetPlacement::insideWindow(anchor, origin + wanted, size, margin) - origin, placed);
    }
};

QTEST_MAIN(TestTextFields)
#include "tst_TextFields.moc"
