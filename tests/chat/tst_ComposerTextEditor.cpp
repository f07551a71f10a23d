/*
 * Exercises ComposerTextEditor as a widget by sending it key and wheel events and reading back its
 * text, caret and signals. The editor reports outwards through three signals: submitRequested for
 * Return, textEdited for changes made by the user, and focusReported for focus changes, delivered
 * later through the event loop. Text set by the program goes in through setComposerText() and must
 * not come back as textEdited, or the owner would take its own update for typing. Signal spies are
 * set up after the starting text, so they count what the tested action causes.
 */
#include "chat/ComposerTextEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

// The composer's editor on the offscreen platform: keys, text set from
// outside, sideways wheel events and the queued focus reports.
class TestComposerTextEditor : public QObject
{
    Q_OBJECT

private:
    // Positions are UTF-16 units in the document. With an anchor, the cursor is first put there
    // and then moved with KeepAnchor, so the caret ends at position and may lie before the anchor.
    // textCursor() returns a copy, which takes effect only through setTextCursor().
    static void placeCaret(ComposerTextEditor &editor, int position, int anchor = -1)
    {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0)
            cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }

    // Delivers the event synchronously, so its effect can be checked as soon as this returns.
    // Callers pass the viewport, because that is the widget which receives wheel events in a
    // scroll area.
    static void wheel(QWidget *target, QPoint pixelDelta, QPoint angleDelta)
    {
        const QPointF position(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(position, target->mapToGlobal(position), pixelDelta, angleDelta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

private slots:
    void returnAndKeypadEnterSubmit_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << QStringLiteral("hello");
        // The keypad's Enter arrives with KeypadModifier set, so an editor that accepted only
        // NoModifier would miss it.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QStringLiteral("hello");
        // The editor asks to send even when empty. Refusing blank text is left to ComposerState,
        // which knows the other conditions too.
        QTest::newRow("Return, empty") << int(Qt::Key_Return) << int(Qt::NoModifier) << QString();
        QTest::newRow("keypad Enter, empty") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QString();
    }

    void returnAndKeypadEnterSubmit()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        ComposerTextEditor editor;
        editor.setComposerText(text);
        QSignalSpy submitted(&editor, &ComposerTextEditor::submitRequested);
        QSignalSpy edited(&editor, &ComposerTextEditor::textEdited);
        QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // One request per key press, and the key itself must leave no line feed in the text.
        QCOMPARE(submitted.count(), 1);
        QCOMPARE(editor.composerText(), text);
        QCOMPARE(edited.count(), 0);
    }

    // Shift decides: together with Ctrl, Alt or the keypad modifier it still inserts a line feed.
    // The numbers in each row are first the anchor, then the caret.
    void shiftReturnInsertsLineFeed_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("anchor"); // -1: no selection
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("expected");
        const int shift = int(Qt::ShiftModifier);
        const int shiftAlt = int(Qt::ShiftModifier | Qt::AltModifier);
        QTest::newRow("Shift+Return at the caret") << int(Qt::Key_Return) << shift << -1 << 2 << "ab\ncd";
        QTest::newRow("Shift+Alt+Return") << int(Qt::Key_Return) << shiftAlt << -1 << 2 << "ab\ncd";
        QTest::newRow("Shift+Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier | Qt::ControlModifier) << -1
                                           << 4 << "abcd\n";
        QTest::newRow("Shift+keypad Enter") << int(Qt::Key_Enter) << int(Qt::ShiftModifier | Qt::KeypadModifier) << -1
                                            << 0 << "\nabcd";
        QTest::newRow("Shift+Return over a selection") << int(Qt::Key_Return) << shift << 1 << 3 << "a\nd";
        // The selection made backwards, anchor 3 and caret 1, covers the same "bc" as the row
        // above and must give the same text.
        QTest::newRow("Shift+Alt+Return over a selection") << int(Qt::Key_Return) << shiftAlt << 3 << 1 << "a\nd";
    }

    void shiftReturnInsertsLineFeed()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(QString, expected);
        ComposerTextEditor editor;
        editor.setComposerText(QStringLiteral("abcd"));
        placeCaret(editor, caret, anchor);
        QSignalSpy submitted(&editor, &ComposerTextEditor::submitRequested);
        QSignalSpy edited(&editor, &ComposerTextEditor::textEdited);
        QTest::keyClick(&editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(submitted.count(), 0);
        QCOMPARE(editor.composerText(), expected);
        // Qt's own handling of Shift+Return inserts U+2028 rather than a line feed, and
        // composerText() would hand that on unchanged.
        QVERIFY(!editor.composerText().contains(QChar(0x2028)));
        // At least one report is required, not exactly one, since replacing a selection may change
        // the document in steps. The last report has to carry the final text.
        QVERIFY(!edited.isEmpty());
        QCOMPARE(edited.last().at(0).toString(), expected);
        // Typed text: one undo step takes it back.
        editor.undo();
        QCOMPARE(editor.composerText(), QStringLiteral("abcd"));
    }

    // The text as typed: no-break spaces and line separators stay.
    void textKeptAsTyped()
    {
        const QString text = QStringLiteral("10\u00A0kg\u2028next");
        ComposerTextEditor editor;
        editor.setComposerText(text);
        QCOMPARE(editor.composerText(), text);
        editor.show();
        editor.setFocus();
        QSignalSpy edited(&editor, &ComposerTextEditor::textEdited);
        // Text set from outside leaves the caret at its old place, here 0, so it is moved to the
        // very end before typing.
        QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&editor, QStringLiteral("s"));
        QCOMPARE(edited.last().at(0).toString(), text + QLatin1Char('s'));
        QTest::keyClick(&editor, Qt::Key_Backspace);
        QCOMPARE(edited.last().at(0).toString(), text);
        // Setting the same text again changes nothing, the caret included.
        QTest::keyClick(&editor, Qt::Key_Home);
        const int caret = editor.textCursor().position();
        editor.setComposerText(text);
        QCOMPARE(editor.textCursor().position(), caret);
    }

    void returnWithCtrlAltOrMetaKeepsTheDefault_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl") << int(Qt::ControlModifier);
        QTest::newRow("Alt") << int(Qt::AltModifier);
        QTest::newRow("Meta") << int(Qt::MetaModifier);
        QTest::newRow("Ctrl+Alt") << int(Qt::ControlModifier | Qt::AltModifier);
    }

    // The expectation is not written out but taken from a plain QPlainTextEdit with the same text,
    // caret and key. What Return does with these modifiers is Qt's choice, and the composer must
    // do the same without submitting.
    void returnWithCtrlAltOrMetaKeepsTheDefault()
    {
        QFETCH(int, modifiers);
        ComposerTextEditor editor;
        editor.setComposerText(QStringLiteral("abcd"));
        placeCaret(editor, 2);
        QPlainTextEdit plain;
        plain.setPlainText(QStringLiteral("abcd"));
        QTextCursor cursor = plain.textCursor();
        cursor.setPosition(2);
        plain.setTextCursor(cursor);
        QSignalSpy submitted(&editor, &ComposerTextEditor::submitRequested);
        QTest::keyClick(&editor, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QTest::keyClick(&plain, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(submitted.count(), 0);
        QCOMPARE(editor.composerText(), plain.toPlainText());
        QCOMPARE(editor.textCursor().position(), plain.textCursor().position());
    }

    // The caret keeps its old position, cut to the length of the new text: 11 in "hello world"
    // becomes 2 in "hi", while 3 in "hello" stays 3 in "hello there".
    void textFromOutside_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("expectedCaret");
        QTest::newRow("shorter text: its end") << "hello world" << 11 << "hi" << 2;
        QTest::newRow("longer text: the old caret") << "hello" << 3 << "hello there" << 3;
        QTest::newRow("cleared") << "hello" << 5 << "" << 0;
        QTest::newRow("from empty") << "" << 0 << "a chip's text" << 0;
        QTest::newRow("same length") << "abc" << 1 << "xyz" << 1;
        // UTF-16 units: the emoji is two of them.
        QTest::newRow("UTF-16 units") << "ab" << 2 << QString::fromUtf8("\xF0\x9F\x98\x80x") << 2;
    }

    void textFromOutside()
    {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, after);
        QFETCH(int, expectedCaret);
        ComposerTextEditor editor;
        editor.setComposerText(before);
        placeCaret(editor, caret);
        QSignalSpy edited(&editor, &ComposerTextEditor::textEdited);
        editor.setComposerText(after);
        QCOMPARE(editor.composerText(), after);
        QCOMPARE(editor.textCursor().position(), expectedCaret);
        QVERIFY(!editor.textCursor().hasSelection());
        // A report here would send the program's own text back to it as if the user had typed it.
        QCOMPARE(edited.count(), 0);
        // Typing after it is reported again.
        QTest::keyClicks(&editor, QStringLiteral("!"));
        // Reports are held back just for the duration of the set; the next key press must get
        // through.
        QCOMPARE(edited.count(), 1);
    }

    // A wheel event counts as sideways when its horizontal part is larger than the vertical one
    // and more than a pixel; it then moves the caret and does not scroll. Anything else goes to
    // normal scrolling. The rows that scroll point downwards, as the editor starts at the top.
    void sidewaysWheelJumpsWithinTheParagraph_data()
    {
        QTest::addColumn<QPoint>("pixelDelta");
        QTest::addColumn<QPoint>("angleDelta");
        QTest::addColumn<int>("expectedCaret"); // -1: unchanged
        QTest::addColumn<bool>("scrolls");
        // The caret starts in the middle of "second paragraph" (positions 6 to 22).
        QTest::newRow("left: paragraph start") << QPoint(-10, 0) << QPoint(-80, 0) << 6 << false;
        QTest::newRow("right: paragraph end") << QPoint(10, 0) << QPoint(80, 0) << 22 << false;
        QTest::newRow("mostly left, a little down") << QPoint(-10, 7) << QPoint(-80, 56) << 6 << false;
        // A mouse wheel may give no pixel delta, so the direction has to be taken from the angle
        // delta.
        QTest::newRow("wheel notch left, no pixels") << QPoint() << QPoint(-120, 0) << 6 << false;
        QTest::newRow("diagonal scrolls") << QPoint(10, -12) << QPoint(80, -96) << -1 << true;
        // Too small to move the caret, and with no vertical part there is nothing for the vertical
        // scroll bar to do, hence false in the last column.
        QTest::newRow("|dx| of 1 scrolls") << QPoint(1, 0) << QPoint(8, 0) << -1 << false;
        QTest::newRow("vertical scrolls") << QPoint(0, -20) << QPoint(0, -160) << -1 << true;
    }

    void sidewaysWheelJumpsWithinTheParagraph()
    {
        QFETCH(QPoint, pixelDelta);
        QFETCH(QPoint, angleDelta);
        QFETCH(int, expectedCaret);
        QFETCH(bool, scrolls);
        ComposerTextEditor editor;
        QStringList lines{QStringLiteral("first"), QStringLiteral("second paragraph")};
        // Thirty further lines in an editor 80 pixels high give the scroll bar room to move.
        for (int i = 0; i < 30; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        editor.setComposerText(lines.join(QLatin1Char('\n')));
        editor.resize(300, 80);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Position 12 is six characters into "second paragraph", so both ends of the paragraph are
        // a real move away.
        placeCaret(editor, 12);
        // Comes after placing the caret, because setting the cursor may scroll it into view.
        editor.verticalScrollBar()->setValue(0);
        const int scrollBefore = editor.verticalScrollBar()->value();
        wheel(editor.viewport(), pixelDelta, angleDelta);
        QCOMPARE(editor.textCursor().position(), expectedCaret < 0 ? 12 : expectedCaret);
        if (scrolls)
            QVERIFY(editor.verticalScrollBar()->value() != scrollBefore);
        else
            QCOMPARE(editor.verticalScrollBar()->value(), scrollBefore);
    }

    // The argument true goes to the start of the paragraph, false to its end. The end lies before
    // the line feed, so text typed there stays in the same paragraph.
    void paragraphJumpClampsAndKeepsTheLineBreak()
    {
        ComposerTextEditor editor;
        editor.setComposerText(QStringLiteral("one\ntwo"));
        placeCaret(editor, 1);
        editor.moveCaretToParagraphBoundary(false);
        QCOMPARE(editor.textCursor().position(), 3); // before the line break
        placeCaret(editor, 7);
        editor.moveCaretToParagraphBoundary(true);
        QCOMPARE(editor.textCursor().position(), 4);
        // The selection runs from 1 to 5. Its start lies in "one", so the caret goes to 0; judged
        // by the caret at 5 it would go to 4.
        placeCaret(editor, 5, 1); // a selection: its start counts
        editor.moveCaretToParagraphBoundary(true);
        QCOMPARE(editor.textCursor().position(), 0);
    }

    // The focus changes at once, but its report goes out on a later pass of the event loop, so a
    // listener does not run in the middle of the change.
    void focusIsReportedOneTurnLater()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *editor = new ComposerTextEditor(&window);
        auto *other = new QLineEdit(&window);
        layout->addWidget(editor);
        layout->addWidget(other);
        // Gives the focus to the other field first, so that takeFocus() below is a real change and
        // the spy starts from zero.
        other->setFocus();
        window.show();
        window.activateWindow();
        // hasFocus() is true only in an active window, so the test cannot go on before this.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy reports(editor, &ComposerTextEditor::focusReported);

        editor->takeFocus();
        QVERIFY(editor->hasFocus());
        QCOMPARE(reports.count(), 0); // not inside the change
        QTRY_COMPARE(reports.count(), 1);
        QCOMPARE(reports.at(0).at(0).toBool(), true);

        other->setFocus();
        QCOMPARE(reports.count(), 1);
        QTRY_COMPARE(reports.count(), 2);
        QCOMPARE(reports.at(1).at(0).toBool(), false);

        // Asking again while focused changes nothing.
        editor->takeFocus();
        QTRY_COMPARE(reports.count(), 3);
        editor->takeFocus();
        // Runs the event loop once, so a report queued by the second takeFocus() would have
        // arrived before the count is checked.
        QTest::qWait(0);
        QCOMPARE(reports.count(), 3);
    }

    // Screen readers speak these texts, and the description explains keys that are not visible in
    // the editor. It has to change along with the handling of Return and Shift+Return.
    void accessibility()
    {
        ComposerTextEditor editor;
        QCOMPARE(editor.accessibleName(), QStringLiteral("Message"));
        QCOMPARE(editor.accessibleDescription(),
                 QStringLiteral("Press Return to send. Press Shift-Return to insert a new line."));
    }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(TestComposerTextEditor)
#include "tst_ComposerTextEditor.moc"
