#include "ui/PlainTextOutputView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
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
        view.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
        const int scrollBar = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
        view.resize(int(columns * advance + 2 * PlainTextOutputView::textMargin + 1) + scrollBar, 200);
        view.show();
        for (int i = 0; i < 40 && view.columns() != columns; ++i)
            view.resize(view.width() + (view.columns() < columns ? 1 : -1), 200);
    }

    static QStringList rows(const PlainTextOutputView &view)
    {
        QStringList list;
        for (qsizetype i = 0; i < view.rowCount(); ++i)
            list.append(view.rowText(i));
        return list;
    }

private slots:
    void rows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList({""});
        QTest::newRow("final line feed adds no row") << "a\nb\n" << QStringList({"a", "b"});
        QTest::newRow("blank lines stay") << "a\n\nb" << QStringList({"a", "", "b"});
        QTest::newRow("CR LF") << "a\r\nb" << QStringList({"a", "b"});
        QTest::newRow("long line wraps") << "0123456789abc" << QStringList({"0123456789", "abc"});
        QTest::newRow("exact width") << "0123456789\nx" << QStringList({"0123456789", "x"});
        QTest::newRow("pair kept whole") << QString::fromUtf8("012345678\U0001F600z")
                                         << QStringList({"012345678", QString::fromUtf8("\U0001F600z")});
    }

    void rows()
    {
        QFETCH(QString, text);
        PlainTextOutputView view;
        fit(view, 10);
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
        view.setSelection(6, 19);
        QCOMPARE(view.selectedText(), QStringLiteral("line\r\nsecond\n"));
        view.copy();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line\r\nsecond\n"));
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view.selectedText(), text);

        // Dragging over the first row selects from where the press was.
        const int line = QFontMetrics(view.font()).lineSpacing();
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
        const QPoint start(PlainTextOutputView::textMargin + int(advance * 6 + 1), 4 + line / 2);
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start.x() + advance * 3, start.y()), view.viewport()->mapToGlobal(QPointF(start)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(start.x() + int(advance * 3), start.y()));
        QCOMPARE(view.selectedText(), QStringLiteral("lin"));
    }

    // Ten megabytes on a single line: split into rows once, drawn row by row.
    void hugeSingleLine()
    {
        PlainTextOutputView view;
        fit(view, 80);
        const QString text(10'000'000, QLatin1Char('y'));
        view.setPlainText(text);
        QCOMPARE(view.rowCount(), 10'000'000 / 80);
        QVERIFY(!view.grab().toImage().isNull());
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCOMPARE(view.firstVisibleRow(), view.verticalScrollBar()->maximum());
        QVERIFY(!view.grab().toImage().isNull());
        // A narrower view keeps the row at the top in sight.
        const qsizetype offset = view.firstVisibleRow() * 80;
        fit(view, 40);
        QCOMPARE(view.rowCount(), 10'000'000 / 40);
        QVERIFY(qAbs(view.firstVisibleRow() * 40 - offset) <= 40 * view.verticalScrollBar()->pageStep());
    }
};

QTEST_MAIN(TestPlainTextOutputView)
#include "tst_PlainTextOutputView.moc"
