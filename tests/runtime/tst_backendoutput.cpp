/*
 * Checks the two halves of reading a backend's output: bytes become lines, and a log grows while
 * staying bounded. A LineBuffer joins reads into lines, readinessPort() then looks for a port in
 * one such line, and a BoundedLog keeps the tail of the text within a limit in characters and one
 * in bytes. Where BoundedLog's own count is checked on varied text, Graphemes::count() over the
 * whole serves as the reference. Each test builds its own objects, so no state passes between
 * tests.
 */
#include "runtime/BackendOutput.h"
#include "client/Graphemes.h"

#include <QTest>

using namespace BackendOutput;

class BackendOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void lineBufferSplitsAtLineFeeds()
    {
        // One buffer serves all four feeds, because each result depends on what the feed before it
        // left unfinished.
        LineBuffer buffer;
        QCOMPARE(buffer.feed("{\"event\":\"re"), QStringList());
        QCOMPARE(buffer.feed("ady\",\"port\":1}\nnext"), QStringList{QStringLiteral("{\"event\":\"ready\",\"port\":1}")});
        // The first line feed ends the "next" held from the read before, the second ends an empty
        // line, and "last" keeps its carriage return because only the line feed is removed.
        QCOMPARE(buffer.feed("\n\nlast\r\n"), (QStringList{QStringLiteral("next"), QString(), QStringLiteral("last\r")}));
        QCOMPARE(buffer.feed("unfinished"), QStringList()); // stays until a line feed comes
    }

    // A long line comes in many reads; only the line feed ends it.
    void lineBufferTakesALongLine()
    {
        LineBuffer buffer;
        const QByteArray piece(4096, 'x');
        // 8192 pieces of 4096 bytes make 33,554,432 bytes, and none of these reads may return a
        // line.
        for (int i = 0; i < 32 * 256; ++i) // 32 MB
            QVERIFY(buffer.feed(piece).isEmpty());
        const QStringList lines = buffer.feed("y\nz");
        QCOMPARE(lines.size(), 1);
        // The 33,554,432 x's plus the y; the z after the line feed belongs to the next line.
        QCOMPARE(lines.first().size(), 32 * 1024 * 1024 + 1);
        QVERIFY(lines.first().endsWith(QStringLiteral("xxy")));
        QCOMPARE(buffer.feed("\n"), QStringList{QStringLiteral("z")});
    }

    // A byte order mark is text like any other, wherever a read starts.
    void lineBufferKeepsAByteOrderMark_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        // The literal is written in two parts because a hex escape takes every hex digit that
        // follows, and "a" is one.
        QTest::newRow("one read") << QList<QByteArray>{"\xEF\xBB\xBF" "a\n"};
        QTest::newRow("read starts with it") << QList<QByteArray>{"\xEF\xBB\xBF", "a\n"};
        QTest::newRow("mid read") << QList<QByteArray>{"\xEF", "\xBB\xBF", "a\n"};
    }

    void lineBufferKeepsAByteOrderMark()
    {
        QFETCH(QList<QByteArray>, reads);
        LineBuffer buffer;
        QStringList lines;
        for (const QByteArray &read : reads)
            lines << buffer.feed(read);
        // Only the "mid read" row has three reads. Its lone first byte and the two bytes after it
        // each become one U+FFFD.
        if (reads.size() == 3) // a mark cut between reads is replacement characters
            QCOMPARE(lines, QStringList{QStringLiteral("\uFFFD\uFFFD\uFFFDa")});
        else
            QCOMPARE(lines, QStringList{QStringLiteral("\uFEFFa")});
    }

    // A character cut between reads is lost, but the text around it must survive. How many
    // replacement characters appear is left open here.
    void lineBufferReplacesCutCharacters()
    {
        LineBuffer buffer;
        const QByteArray euro = "\xE2\x82\xAC"; // one character, three bytes
        // The first read ends with E2 alone; the next starts with 82 AC, which is not valid by
        // itself.
        QCOMPARE(buffer.feed("a" + euro.left(1)), QStringList());
        const QStringList lines = buffer.feed(euro.mid(1) + "b\n");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QLatin1Char('a')));
        QVERIFY(lines.first().endsWith(QLatin1Char('b')));
        QVERIFY(lines.first().contains(QChar(0xFFFD)));
        QVERIFY(!lines.first().contains(QChar(0x20AC)));
    }

    // The rows fix what counts as ready: a JSON object at the top level, "event" exactly "ready"
    // in lower case, and a "port" that is a number. No row checks a port range: 1e300 is still
    // accepted and becomes the largest qint64.
    void readiness_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<qint64>("port"); // -1: not a readiness line
        QTest::newRow("plain") << QStringLiteral("{\"event\":\"ready\",\"port\":8765}") << qint64(8765);
        QTest::newRow("other members, spaces") << QStringLiteral("  {\"port\": 80, \"event\": \"ready\", \"pid\": 3}  ") << qint64(80);
        QTest::newRow("fraction dropped") << QStringLiteral("{\"event\":\"ready\",\"port\":8765.9}") << qint64(8765);
        QTest::newRow("huge clamped") << QStringLiteral("{\"event\":\"ready\",\"port\":1e300}") << std::numeric_limits<qint64>::max();
        QTest::newRow("capital event") << QStringLiteral("{\"event\":\"Ready\",\"port\":8765}") << qint64(-1);
        QTest::newRow("port as text") << QStringLiteral("{\"event\":\"ready\",\"port\":\"8765\"}") << qint64(-1);
        QTest::newRow("port null") << QStringLiteral("{\"event\":\"ready\",\"port\":null}") << qint64(-1);
        QTest::newRow("port bool") << QStringLiteral("{\"event\":\"ready\",\"port\":true}") << qint64(-1);
        QTest::newRow("no port") << QStringLiteral("{\"event\":\"ready\"}") << qint64(-1);
        QTest::newRow("array") << QStringLiteral("[{\"event\":\"ready\",\"port\":1}]") << qint64(-1);
        QTest::newRow("not JSON") << QStringLiteral("listening on 8765") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
    }

    void readiness()
    {
        QFETCH(QString, line);
        QFETCH(qint64, port);
        const std::optional<qint64> found = readinessPort(line);
        // No port is folded into -1, so a row cannot use -1 as a port that was really found.
        QCOMPARE(found.value_or(-1), port);
    }

    // Up to 60,000 characters stay as they are; one more cuts the log to its last 40,000. Cutting
    // well below the limit means the next appends do not each cut again.
    void logBounds_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString base = QString(59500, QLatin1Char('a')) ;
        const QString added = QString(999, QLatin1Char('b')) + QLatin1Char('c');
        // 59,500 + 1,000 = 60,500 characters, so 39,000 a's, 999 b's and the c remain.
        QTest::newRow("over the limit keeps the tail") << base << added << (base + added).right(40000);
        const QString exact = QString(60000, QLatin1Char('x'));
        QTest::newRow("exactly the limit stays") << exact.left(59990) << exact.left(10) << exact;
        QTest::newRow("one over") << exact << QStringLiteral("y") << (exact + QLatin1Char('y')).right(40000);
        // "e" with a combining accent counts once: 30,001 of them stay below the limit
        // in characters although they are 60,002 UTF-16 units.
        const QString accented = QStringLiteral("e\u0301");
        const QString many = accented.repeated(30001);
        QTest::newRow("combining marks count once") << QString() << many << many;
        // 60,001 flags are 240,004 UTF-16 units. The 40,000 flags kept are 160,000 units, so a cut
        // counted in units would give a different length.
        const QString flags = QStringLiteral("\U0001F1E9\U0001F1EA").repeated(60001); // one flag, four units
        QTest::newRow("cut between whole characters") << QString() << flags
                                                      << QStringLiteral("\U0001F1E9\U0001F1EA").repeated(40000);
        const QString lines = QStringLiteral("\r\n").repeated(60001);
        QTest::newRow("CR LF counts once") << QString() << lines << QStringLiteral("\r\n").repeated(40000);
    }

    void logBounds()
    {
        QFETCH(QString, log);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        BoundedLog bounded;
        bounded.append(log);
        bounded.append(text);
        // The lengths go first so that a wrong cut is reported as two numbers; the long texts are
        // then compared without being printed.
        QCOMPARE(bounded.text().size(), expected.size());
        QVERIFY(bounded.text() == expected);
        // The running totals must match a fresh count after a cut too, not just after plain
        // appends.
        QCOMPARE(bounded.characters(), Graphemes::count(expected));
        QCOMPARE(bounded.bytes(), expected.toUtf8().size());
    }

    // Counting only what is appended gives the count of the whole, however the
    // text is cut into pieces, characters that span two pieces included.
    void logCountsAcrossPieces_data()
    {
        QTest::addColumn<int>("pieceSize");
        for (int size : {1, 2, 3, 5, 8, 64, 100})
            QTest::addRow("pieces of %d", size) << size;
    }

    void logCountsAcrossPieces()
    {
        QFETCH(int, pieceSize);
        // Each part has characters that depend on what came before: CR LF, stacked accents, joined
        // emoji, a skin tone, and five regional indicators that pair up as two flags and one left
        // over. The 300 marks on the "o" are longer than the largest piece, so one character spans
        // several appends at every size.
        const QString text = QStringLiteral("ab\r\ne\u0301\u0302x\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EE"
                                            "\U0001F469\u200D\U0001F4BB! \U0001F44D\U0001F3FD\n")
                                 .repeated(7)
            + QStringLiteral("o") + QString(300, QChar(0x0308)) + QStringLiteral("\U0001F1E9\U0001F1EA.");
        BoundedLog log;
        for (qsizetype at = 0; at < text.size();) {
            qsizetype size = std::min<qsizetype>(pieceSize, text.size() - at);
            // A piece may grow by one unit here, which is why the loop advances by the size really
            // used and not by pieceSize.
            if (text.at(at + size - 1).isHighSurrogate())
                ++size; // pieces decoded from bytes never split a pair
            log.append(text.mid(at, size));
            at += size;
            QVERIFY2(log.characters() == Graphemes::count(log.text()), qPrintable(QStringLiteral("after %1 units: %2 counted, %3 in all").arg(at).arg(log.characters()).arg(Graphemes::count(log.text()))));
        }
        QCOMPARE(log.text(), text);
    }

    // One character that never ends (a letter and millions of combining marks)
    // cannot hold the log open: the byte bound cuts it.
    void logOfOneEndlessCharacter()
    {
        BoundedLog log;
        log.append(QStringLiteral("e"));
        const QString marks(2048, QChar(0x0301)); // 4 KB of UTF-8
        for (int i = 0; i < 2048; ++i) { // 8 MB in all
            // 2048 marks of two bytes each. The bound is checked after every append, so the log
            // may not exceed it even for a moment between calls.
            log.append(marks);
            QVERIFY(log.bytes() <= logByteLimit);
        }
        QVERIFY(log.bytes() >= logByteKeep);
        QCOMPARE(log.bytes(), log.text().toUtf8().size());
        // A run of marks counts as one character whether or not its letter has been cut away.
        QCOMPARE(log.characters(), 1);
        QCOMPARE(log.text().back(), QChar(0x0301));
    }

    // A log cut by bytes keeps whole characters where it can.
    void logCutByBytesKeepsWholeCharacters()
    {
        BoundedLog log;
        // Family emoji of 25 bytes each: the byte bound comes before the character bound.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QCOMPARE(family.toUtf8().size(), 25);
        for (int i = 0; i < 40000; ++i)
            log.append(family);
        QVERIFY(log.bytes() <= logByteLimit);
        // Starting with a whole family shows that the cut fell between two characters and not
        // inside one.
        QVERIFY(log.text().startsWith(family));
        QCOMPARE(log.characters(), log.text().size() / family.size());
    }

    // After clear() the accent must count as a new character. A counter that still remembered the
    // "e" would join the two and report 0.
    void clearEmptiesTheLog()
    {
        BoundedLog log;
        log.append(QStringLiteral("e"));
        log.clear();
        log.append(QStringLiteral("\u0301"));
        QCOMPARE(log.text(), QStringLiteral("\u0301"));
        QCOMPARE(log.characters(), 1);
    }
};

QTEST_GUILESS_MAIN(BackendOutputTest)
#include "tst_backendoutput.moc"
