/*
 * Checks that StreamLineFramer cuts a byte stream into the same lines whatever pieces the bytes
 * arrive in. The helper frame() runs a new framer over one stream, copies each reported line into
 * a list and then takes what is left as the tail. The table-driven test compares both with the
 * expected values, and two further tests cover a tail that was already taken and lines far longer
 * than a chunk.
 */
#include "client/StreamLineFramer.h"

#include <QTest>

namespace {

struct Framed
{
    QList<QByteArray> lines;
    QByteArray tail;
};

// Feeds the stream in chunks of the given size (the last may be shorter).
Framed frame(const QByteArray &stream, qsizetype chunkSize)
{
    StreamLineFramer framer;
    Framed result;
    for (qsizetype at = 0; at < stream.size(); at += chunkSize) {
        // The callback copies each line, because a view owns no bytes and the list is read after
        // the framer is gone.
        framer.feed(QByteArrayView(stream).sliced(at, std::min(chunkSize, stream.size() - at)),
                    [&](QByteArrayView line) { result.lines.append(line.toByteArray()); });
    }
    result.tail = framer.takeTail();
    return result;
}

} // namespace

class TestStreamLineFramer : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void tailIsTakenOnce();
    void longLinesAcrossManyChunks();
};

void TestStreamLineFramer::lines_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("tail");

    using Lines = QList<QByteArray>;
    QTest::newRow("nothing") << QByteArray() << Lines{} << QByteArray();
    QTest::newRow("one terminated line") << QByteArray("{\"a\":1}\n") << Lines{"{\"a\":1}"} << QByteArray();
    QTest::newRow("unterminated tail") << QByteArray("a\nbc") << Lines{"a"} << QByteArray("bc");
    QTest::newRow("only a tail") << QByteArray("abc") << Lines{} << QByteArray("abc");
    QTest::newRow("CR LF ends one line") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"} << QByteArray();
    QTest::newRow("lone CR ends a line") << QByteArray("a\rb\n") << Lines{"a", "b"} << QByteArray();
    QTest::newRow("empty lines skipped") << QByteArray("\n\n\r\na\n\n\nb") << Lines{"a"} << QByteArray("b");
    // The length 5 is given because a constructor that reads a C string would stop at the NUL.
    QTest::newRow("NUL bytes kept") << QByteArray("a\0b\nc", 5) << Lines{QByteArray("a\0b", 3)} << QByteArray("c");
    // The lines hold 15, 16 and 17 bytes, so the breaks fall at offsets 15, 32 and 50: the last
    // byte of a 16-byte block, the first byte of one, and inside one.
    QTest::newRow("breaks at every vector boundary")
        << QByteArray("0123456789abcde\n0123456789abcdef\n0123456789abcdef0\r")
        << Lines{"0123456789abcde", "0123456789abcdef", "0123456789abcdef0"} << QByteArray();
    QTest::newRow("UTF-8 untouched") << QByteArray("\xC3\xA9\xF0\x9F\x98\x80\n") << Lines{"\xC3\xA9\xF0\x9F\x98\x80"}
                                     << QByteArray();
}

// Whatever the chunking, the same lines and the same tail.
void TestStreamLineFramer::lines()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, tail);

    // The upper bound is at least 1, so the empty stream still gets one round, in which nothing is
    // fed.
    for (qsizetype chunk = 1; chunk <= std::max<qsizetype>(stream.size(), 1); ++chunk) {
        const Framed framed = frame(stream, chunk);
        QCOMPARE(framed.lines, lines);
        QCOMPARE(framed.tail, tail);
    }
}

void TestStreamLineFramer::tailIsTakenOnce()
{
    StreamLineFramer framer;
    QList<QByteArray> lines;
    const auto collect = [&](QByteArrayView line) { lines.append(line.toByteArray()); };
    framer.feed("ab", collect);
    QVERIFY(framer.hasTail());
    QCOMPARE(framer.takeTail(), QByteArray("ab"));
    QVERIFY(!framer.hasTail());
    QCOMPARE(framer.takeTail(), QByteArray());
    // The taken tail does not come back in front of later bytes.
    framer.feed("c\n", collect);
    QCOMPARE(lines, QList<QByteArray>{"c"});
}

void TestStreamLineFramer::longLinesAcrossManyChunks()
{
    const QByteArray line(100000, 'x');
    const QByteArray stream = line + "\n" + line + "\r\n";
    // The stream has 200003 bytes, so it takes 49 chunks, and each line spans more than 24 of
    // them.
    const Framed framed = frame(stream, 4096);
    QCOMPARE(framed.lines, (QList<QByteArray>{line, line}));
    QVERIFY(framed.tail.isEmpty());
}

QTEST_GUILESS_MAIN(TestStreamLineFramer)
#include "tst_StreamLineFramer.moc"
