/*
 * Table-driven checks of how outside text is shortened for display. A slot ending in _data fills
 * rows, and Qt Test runs the slot of the same name once per row. Text that gets cut ends in an
 * ellipsis that comes on top of the limit, so a result may be one QChar longer than the bound. The
 * later tests feed megabytes of input to show that the bounds and the HTML scan hold whatever the
 * size.
 */
#include "client/BoundedText.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A single QChar, which is why the size checks below expect a limit plus exactly 1.
const QString ellipsis = QStringLiteral("\u2026");

} // namespace

// Outside text reaches a label cut to its bound, whatever its size or shape.
class TestBoundedText : public QObject
{
    Q_OBJECT

private slots:
    void cut_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short text stays") << "hello" << 10 << "hello";
        QTest::newRow("exactly the limit") << "hello" << 5 << "hello";
        // The ellipsis is not counted: five letters stay and it follows them as a sixth character.
        QTest::newRow("one over") << "hello!" << 5 << QString("hello" + ellipsis);
        QTest::newRow("empty") << "" << 5 << "";
        QTest::newRow("line breaks kept") << "a\nb" << 5 << "a\nb";
        // User-perceived characters: an accent stays with its letter, a
        // surrogate pair is never split.
        QTest::newRow("combining accent") << QString("e\u0301e\u0301e\u0301") << 2
                                          << QString("e\u0301e\u0301" + ellipsis);
        // Each emoji takes two QChars. Counting QChars would keep half a pair here; the right
        // answer for a limit of 1 is two QChars and the ellipsis.
        QTest::newRow("emoji") << QString("\U0001F600\U0001F600\U0001F600") << 1
                               << QString("\U0001F600" + ellipsis);
        // One cluster longer than the scanned window is cut inside it.
        QTest::newRow("endless cluster") << QString("e" + QString(200, QChar(0x0301))) << 2
                                         << QString("e" + QString(31, QChar(0x0301)) + ellipsis);
    }

    // The endless cluster is a single cluster of 201 QChars, below its limit of 2, and still comes
    // back as 32 QChars and the ellipsis. Counting clusters is therefore not the only bound.
    void cut()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(BoundedText::cut(text, limit), shown);
    }

    void line_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("breaks become spaces") << "  one\n\ntwo\tthree  " << 40 << "one two three";
        // White space collapses before the count: the text becomes "a b c", and its first three
        // characters are "a b". Counting first would spend the limit on spaces.
        QTest::newRow("cut after collapsing") << "a  b  c" << 3 << QString("a b" + ellipsis);
        QTest::newRow("only white space") << " \n\t " << 10 << "";
        // The control character turns into a space instead of vanishing, so its neighbours do not
        // run together.
        QTest::newRow("control characters") << QString("a\u0007b") << 10 << "a b";
    }

    void line()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(BoundedText::line(text, limit), shown);
    }

    void lines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fits") << "a\nb" << 3 << 100 << "a\nb";
        QTest::newRow("too many lines") << "a\nb\nc\nd" << 2 << 100 << QString("a\nb" + ellipsis);
        // The cut falls before the second CRLF, and the first is kept as written. Counting \r and
        // \n apart would already stop after "a".
        QTest::newRow("CRLF counts once") << "a\r\nb\r\nc" << 2 << 100 << QString("a\r\nb" + ellipsis);
        QTest::newRow("too many characters") << "abcdef" << 3 << 4 << QString("abcd" + ellipsis);
        // A final break opens no third line, so nothing is cut and no ellipsis appears.
        QTest::newRow("trailing break only") << "a\nb\n" << 2 << 100 << "a\nb\n";
    }

    void lines()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(BoundedText::lines(text, lines, limit), shown);
    }

    void kindsHaveTheirBounds()
    {
        const QString huge(10 * 1024 * 1024, QLatin1Char('x'));
        QCOMPARE(BoundedText::banner(huge).size(), BoundedText::bannerLimit + 1);
        QCOMPARE(BoundedText::title(huge).size(), BoundedText::titleLimit + 1);
        QCOMPARE(BoundedText::description(huge).size(), BoundedText::descriptionLimit + 1);
        QVERIFY(BoundedText::title(huge).endsWith(ellipsis));
        // A title is one line, even when the text goes on past what is looked at.
        QString spaced;
        for (int i = 0; i < 100000; ++i)
            spaced += QStringLiteral("w\n");
        QVERIFY(!BoundedText::title(spaced).contains(QLatin1Char('\n')));
        QVERIFY(BoundedText::title(spaced).endsWith(ellipsis));
    }

    void html_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("isHTML");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("error page") << "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head></html>" << true
                                    << "502 Bad Gateway";
        QTest::newRow("upper case") << "<HTML><BODY><H1>Not Found</H1></BODY></HTML>" << true << "Not Found";
        // The "<" inside the script is no tag, and the style text must not show up as the first
        // line.
        QTest::newRow("script and style skipped")
            << "<html><style>p{}</style><script>if (a < b) x();</script><p>Text</p></html>" << true << "Text";
        QTest::newRow("comment skipped") << "<html><!-- hidden --><p>Shown</p>" << true << "Shown";
        // Entities are decoded after tags are dropped: the decoded <b> stays as text. &#65; is
        // decimal for A, &#x42; hexadecimal for B, and an unknown name is left as it was.
        QTest::newRow("entities") << "<html><p>a &lt;b&gt; &#65;&#x42; &bogus; &amp;</p>" << true
                                  << "a <b> AB &bogus; &";
        QTest::newRow("unclosed tag") << "<html><p>Text<b" << true << "Text";
        QTest::newRow("plain text") << "Service unavailable" << false << "Service unavailable";
        // htmlFirstLine strips tags even where looksLikeHTML says no, so a caller that wants such
        // a body untouched has to ask looksLikeHTML first.
        QTest::newRow("text starting with a tag name") << "<b> not allowed" << false << "not allowed";
        QTest::newRow("JSON") << R"({"error":"<html>"})" << false << R"({"error":""})";
    }

    void html()
    {
        QFETCH(QString, body);
        QFETCH(bool, isHTML);
        QFETCH(QString, firstLine);
        QCOMPARE(BoundedText::looksLikeHTML(body), isHTML);
        QCOMPARE(BoundedText::htmlFirstLine(body), firstLine);
    }

    // Pages of any size are read up to a fixed prefix.
    void hugeHTMLPage()
    {
        QString page = QStringLiteral("<html><body>");
        page += QString(10 * 1024 * 1024, QLatin1Char('y'));
        const QString first = BoundedText::htmlFirstLine(page);
        QCOMPARE(first.size(), BoundedText::titleLimit + 1);
        // The script never closes, so nothing after it counts as text and the result is empty.
        // Searching the whole rest again at each "<" would make this input very slow.
        QString unclosed = QStringLiteral("<html><script>") + QString(1024 * 1024, QLatin1Char('<'));
        QCOMPARE(BoundedText::htmlFirstLine(unclosed), QString());
    }
};

QTEST_GUILESS_MAIN(TestBoundedText)
#include "tst_BoundedText.moc"
