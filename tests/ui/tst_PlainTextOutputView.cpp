/*
 * Checks a read-only text view on three sides: how text is cut into rows at a given column width,
 * what selecting and copying yield, and what a screen reader is told. Tests first size a view to
 * an exact number of columns with fit, then set a text and compare rows, offsets or events.
 * Offsets count UTF-16 units from the start of the whole text, and an end offset is exclusive. The
 * accessibility tests go through Qt's interface for the view instead of the view's own methods,
 * and two tests repeat the work on ten million characters.
 */
#include "ui/PlainTextOutputView.h"

#include "support/AccessibilityEvents.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

// The output view: how a text becomes rows at a width, what a selection
// copies, and that megabytes on one line stay workable.
class TestPlainTextOutputView : public QObject
{
    Q_OBJECT

    // A view `columns` characters wide.
    static void fit(PlainTextOutputView &view, int columns)
    {
        // With a fixed-pitch font one character's advance stands for each column, so a width can
        // be worked out from a count.
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
        const int scrollBar = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
        // A first estimate: the columns, a margin on both sides, one pixel against rounding down,
        // and room for the scroll bar.
        view.resize(int(columns * advance + 2 * PlainTextOutputView::textMargin + 1) + scrollBar, 200);
        view.show();
        // Corrects the estimate a pixel at a time, wider or narrower, until the view reports the
        // wanted count. It gives up after 40 steps, so a caller that relies on the count can check
        // it. The view is shown beforehand because a hidden widget gets its resize event only
        // later.
        for (int i = 0; i < 40 && view.columns() != columns; ++i)
            view.resize(view.width() + (view.columns() < columns ? 1 : -1), 200);
    }

    // Shares its name with the test slot below; the argument tells the two apart.
    static QStringList rows(const PlainTextOutputView &view)
    {
        QStringList list;
        for (qsizetype i = 0; i < view.rowCount(); ++i)
            list.append(view.rowText(i));
        return list;
    }

    // 30 characters. At 12 columns the rows start at 0, 11 and 23: the first ends at its line
    // feed, the second is cut after "gamma delta ", which is exactly 12 long.
    static inline const QString boundaryText = QStringLiteral("alpha beta\ngamma delta epsilon");

private slots:
    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // No text still makes one empty row, so the row count does not drop to zero.
        QTest::newRow("empty") << QString() << QStringList({""});
        QTest::newRow("final line feed adds no row") << "a\nb\n" << QStringList({"a", "b"});
        QTest::newRow("blank lines stay") << "a\n\nb" << QStringList({"a", "", "b"});
        QTest::newRow("CR LF") << "a\r\nb" << QStringList({"a", "b"});
        QTest::newRow("long line wraps") << "0123456789abc" << QStringList({"0123456789", "abc"});
        // A line that fills the width exactly ends there; the line feed after it must not add an
        // empty row.
        QTest::newRow("exact width") << "0123456789\nx" << QStringList({"0123456789", "x"});
        // The emoji takes two UTF-16 units. After nine digits they would fall on both sides of the
        // limit of 10, so the pair moves to the next row and leaves the first one short.
        QTest::newRow("pair kept whole") << QString::fromUtf8("012345678\U0001F600z")
                                         << QStringList({"012345678", QString::fromUtf8("\U0001F600z")});
    }

    void rows()
    {
        QFETCH(QString, text);
        PlainTextOutputView view;
        fit(view, 10);
        // Stops here if the width could not be reached, as the expected rows hold only for 10
        // columns.
        QCOMPARE(view.columns(), 10);
        view.setPlainText(text);
        QTEST(rows(view), "expected");
    }

    void selectionCopiesTheText()
    {
        PlainTextOutputView view;
        fit(view, 10);
        const QString text = QStringLiteral("first line\r\nsecond\n\tthird");
        view.setPlainText(text);
        // Offset 6 is the "l" of "line" and 19 is the tab, which is left out. The range covers 13
        // characters, with CR LF counted as two and copied as they were, though rows do not show
        // them.
        view.setSelection(6, 19);
        QCOMPARE(view.selectedText(), QStringLiteral("line\r\nsecond\n"));
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line\r\nsecond\n"));
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.selectedText(), text);

        // Dragging over the first row selects from where the press was.
        const int line = QFontMetrics(view.font()).lineSpacing();
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
        // One pixel inside the seventh column, on the "l" of "line", and halfway down the first
        // row.
        const QPoint start(PlainTextOutputView::textMargin + int(advance * 6 + 1), 4 + line / 2);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        // Built by hand to say what a drag says: no button changed with this event, but the left
        // one is held. Events go to the viewport, where a scroll area receives the mouse.
        QMouseEvent move(QEvent::MouseMove, QPointF(start.x() + advance * 3, start.y()), view.viewport()->mapToGlobal(QPointF(start)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(start.x() + int(advance * 3), start.y()));
        // Three columns further is offset 9, so 6 to 9 gives "lin". The press also has to drop the
        // selection of the whole text made above.
        QCOMPARE(view.selectedText(), QStringLiteral("lin"));
    }

    // Ten megabytes on a single line: split into rows once, drawn row by row.
    void hugeSingleLine()
    {
        PlainTextOutputView view;
        fit(view, 80);
        const QString text(10'000'000, QLatin1Char('y'));
        view.setPlainText(text);
        // 125,000 rows. The length divides evenly by 80 and by 40, so each row is full and a row
        // number times the width is its text offset.
        QCOMPARE(view.rowCount(), 10'000'000 / 80);
        QVERIFY(!view.grab().toImage().isNull());
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // The scroll bar counts in rows, so its value at the bottom is the number of the top row.
        QCOMPARE(view.firstVisibleRow(), view.verticalScrollBar()->maximum());
        QVERIFY(!view.grab().toImage().isNull());
        // A narrower view keeps the row at the top in sight.
        const qsizetype offset = view.firstVisibleRow() * 80;
        fit(view, 40);
        QCOMPARE(view.rowCount(), 10'000'000 / 40);
        // The character at the top may shift by at most one page of the new, 40-column rows.
        QVERIFY(qAbs(view.firstVisibleRow() * 40 - offset) <= 40 * view.verticalScrollBar()->pageStep());
    }

    // To a screen reader the view is what Qt's read-only plain text editor
    // is: the same role and states, its name, and all its text.
    void readAsText()
    {
        PlainTextOutputView view;
        fit(view, 12);
        view.setAccessibleName(QStringLiteral("Output"));
        view.setPlainText(boundaryText);
        QAccessibleInterface *output = QAccessible::queryAccessibleInterface(&view);
        // Serves as the yardstick, so the expected role and states come from the Qt in use and not
        // from constants.
        QPlainTextEdit editor;
        editor.setReadOnly(true);
        QAccessibleInterface *reference = QAccessible::queryAccessibleInterface(&editor);
        QCOMPARE(output->role(), reference->role());
        const QAccessible::State state = output->state();
        const QAccessible::State expected = reference->state();
        // Only the states that describe a text are compared. The editor is never shown, so others,
        // such as visibility, may differ.
        QCOMPARE(state.readOnly, expected.readOnly);
        QCOMPARE(state.editable, expected.editable);
        QCOMPARE(state.multiLine, expected.multiLine);
        QCOMPARE(state.selectableText, expected.selectableText);
        QCOMPARE(state.focusable, expected.focusable);
        QCOMPARE(output->text(QAccessible::Name), QStringLiteral("Output"));

        QAccessibleTextInterface *text = output->textInterface();
        // Null if the view offered no text interface; the calls below need one.
        QVERIFY(text);
        QCOMPARE(text->characterCount(), int(boundaryText.size()));
        QCOMPARE(text->text(0, text->characterCount()), boundaryText);
        QCOMPARE(text->text(6, 10), QStringLiteral("beta"));
    }

    // Rows as drawn are the lines; words, characters and paragraphs follow Qt's rules.
    void boundaries_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("boundary");
        QTest::addColumn<int>("side"); // -1 before, 0 at, 1 after
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // Rows at 12 columns: "alpha beta\n", "gamma delta ", "epsilon".
        const int line = QAccessible::LineBoundary;
        QTest::newRow("line at") << 3 << line << 0 << "alpha beta\n" << 0 << 11;
        QTest::newRow("wrapped line at") << 15 << line << 0 << "gamma delta " << 11 << 23;
        QTest::newRow("line after") << 3 << line << 1 << "gamma delta " << 11 << 23;
        QTest::newRow("line before") << 15 << line << -1 << "alpha beta\n" << 0 << 11;
        QTest::newRow("last line at") << 25 << line << 0 << "epsilon" << 23 << 30;
        // Offset 30 is the end of the text, where a caret can stand but no character is. It
        // belongs to the last row.
        QTest::newRow("line at the end") << 30 << line << 0 << "epsilon" << 23 << 30;
        // Where there is no such row the answer is an empty string with -1 for both ends.
        QTest::newRow("no line before the first") << 3 << line << -1 << QString() << -1 << -1;
        QTest::newRow("no line after the last") << 25 << line << 1 << QString() << -1 << -1;
        QTest::newRow("word") << 7 << int(QAccessible::WordBoundary) << 0 << "beta" << 6 << 10;
        QTest::newRow("word of a wrapped line") << 13 << int(QAccessible::WordBoundary) << 0 << "gamma" << 11 << 16;
        QTest::newRow("character") << 4 << int(QAccessible::CharBoundary) << 0 << "a" << 4 << 5;
        QTest::newRow("paragraph") << 3 << int(QAccessible::ParagraphBoundary) << 0 << "alpha beta\n" << 0 << 11;
        // A paragraph runs from line feed to line feed and ignores wrapping, so it joins the
        // second and third rows, 11 to 30.
        QTest::newRow("wrapped paragraph") << 25 << int(QAccessible::ParagraphBoundary) << 0
                                           << "gamma delta epsilon" << 11 << 30;
        QTest::newRow("everything") << 3 << int(QAccessible::NoBoundary) << 0 << QString(boundaryText) << 0 << 30;
    }

    void boundaries()
    {
        QFETCH(int, offset);
        QFETCH(int, boundary);
        QFETCH(int, side);
        PlainTextOutputView view;
        fit(view, 12);
        view.setPlainText(boundaryText);
        QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        QVERIFY(text);
        const auto type = QAccessible::TextBoundaryType(boundary);
        // Starts at -2, neither an offset nor the -1 that means "none", so a call that leaves the
        // outputs unset is caught.
        int start = -2;
        int end = -2;
        const QString found = side < 0   ? text->textBeforeOffset(offset, type, &start, &end)
                              : side > 0 ? text->textAfterOffset(offset, type, &start, &end)
                                         : text->textAtOffset(offset, type, &start, &end);
        QTEST(found, "expected");
        QTEST(start, "start");
        QTEST(end, "end");
    }

    // A reader moves the caret and the selection, and finds characters on screen.
    void caretSelectionAndGeometry()
    {
        PlainTextOutputView view;
        fit(view, 12);
        view.setPlainText(boundaryText);
        QAccessibleInterface *output = QAccessible::queryAccessibleInterface(&view);
        QAccessibleTextInterface *text = output->textInterface();
        QVERIFY(text);
        QCOMPARE(text->selectionCount(), 0);
        // The leading 0 is the index of the selection. Offsets 2 to 7 cover "pha b", and the caret
        // is then expected at the end, 7.
        text->setSelection(0, 2, 7);
        QCOMPARE(view.selectedText(), QStringLiteral("pha b"));
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(QPair(start, end), QPair(2, 7));
        QCOMPARE(text->selectionCount(), 1);
        QCOMPARE(text->cursorPosition(), 7);
        // Moving the caret drops the selection, in the view as well as in what the reader sees.
        text->setCursorPosition(13);
        QCOMPARE(text->selectionCount(), 0);
        QCOMPARE(view.selectedText(), QString());
        QCOMPARE(text->cursorPosition(), 13);

        // "b" of "beta", then "m" of "gamma" one row below.
        for (const int offset : {6, 13}) {
            const QRect character = text->characterRect(offset);
            QVERIFY(!character.isEmpty());
            // Goes there and back: the middle of a character's rectangle must lead to the same
            // offset. Offset 13 is the third column of the second row, 13 - 11 = 2 counted from 0.
            QCOMPARE(text->offsetAtPoint(character.center()), offset);
        }
        QVERIFY(text->characterRect(13).top() > text->characterRect(6).top());
        // The end of the text has no character, hence an empty rectangle.
        QCOMPARE(text->characterRect(30), QRect());
    }

    // What changes is told: output that grows as an insertion of what came,
    // another text as an update, the caret and the selection as they move;
    // output too large to carry only as the caret's move.
    void changesAreTold()
    {
        PlainTextOutputView view;
        fit(view, 12);
        // Made after the view is sized and before the first text, so that text is among the events
        // it hears.
        AccessibilityEvents events(&view);
        view.setPlainText(QStringLiteral("Hello from"));
        view.setPlainText(QStringLiteral("Hello from script one"));
        const QList<AccessibilityEvents::Heard> inserted = events.of(QAccessible::TextInserted);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.first().position, 0);
        QCOMPARE(inserted.first().text, QStringLiteral("Hello from"));
        // The second text begins with the first, so only the addition is told, at the old length
        // of 10.
        QCOMPARE(inserted.last().position, 10);
        QCOMPARE(inserted.last().text, QStringLiteral(" script one"));

        view.setPlainText(QStringLiteral("Bye"));
        const QList<AccessibilityEvents::Heard> updated = events.of(QAccessible::TextUpdated);
        // The list has not been cleared since the start, so a count of 1 also shows that neither
        // insertion was told as an update too.
        QCOMPARE(updated.size(), 1);
        QCOMPARE(updated.first().text, QStringLiteral("Bye"));

        events.clear();
        view.setSelection(1, 3);
        QCOMPARE(events.of(QAccessible::TextCaretMoved).size(), 1);
        // The caret is told at the end of the selection, 3, and the selection itself by its start,
        // 1.
        QCOMPARE(events.of(QAccessible::TextCaretMoved).first().position, 3);
        QCOMPARE(events.of(QAccessible::TextSelectionChanged).size(), 1);
        QCOMPARE(events.of(QAccessible::TextSelectionChanged).first().position, 1);

        events.clear();
        // Begins with the old text and would count as growth, but 200,000 added characters are too
        // many to send. The caret goes from 3 to 0, which is what the reader hears.
        view.setPlainText(QStringLiteral("Bye") + QString(200'000, QLatin1Char('y')));
        QVERIFY(events.of(QAccessible::TextInserted).isEmpty());
        QVERIFY(events.of(QAccessible::TextUpdated).isEmpty());
        QCOMPARE(events.of(QAccessible::TextCaretMoved).size(), 1);
        QCOMPARE(events.of(QAccessible::TextCaretMoved).first().position, 0);
    }

    // Ten megabytes on one line: a word or a line is found without taking the whole text.
    void hugeTextIsReadInPieces()
    {
        PlainTextOutputView view;
        fit(view, 80);
        QString text(10'000'000, QLatin1Char('y'));
        // Replaces six characters with six, so the length stays at ten million and the word itself
        // lies at 5,000,001 to 5,000,005.
        text.replace(5'000'000, 6, QStringLiteral(" word "));
        view.setPlainText(text);
        QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
        QVERIFY(reader);
        QCOMPARE(reader->characterCount(), 10'000'000);
        int start = -1;
        int end = -1;
        QCOMPARE(reader->textAtOffset(5'000'002, QAccessible::WordBoundary, &start, &end), QStringLiteral("word"));
        QCOMPARE(QPair(start, end), QPair(5'000'001, 5'000'005));
        // The last row is full, from 9,999,920 to the end of the text.
        QCOMPARE(reader->textAtOffset(9'999'999, QAccessible::LineBoundary, &start, &end).size(), 80);
        QCOMPARE(end, 10'000'000);
    }
};

// Supplies main() with the application object that widgets need; the .moc included after it holds
// the generated code for the test class.
QTEST_MAIN(TestPlainTextOutputView)
#include "tst_PlainTextOutputView.moc"
