#include "runtime/BackendOutput.h"

#include <QTest>

using namespace BackendOutput;

class BackendOutputTest : public QObject
{
    Q_OBJECT

private slots:
    void lineBufferSplitsAtLineFeeds()
    {
        LineBuffer buffer;
        QCOMPARE(buffer.feed("{\"event\":\"re"), QStringList());
        QCOMPARE(buffer.feed("ady\",\"port\":1}\nnext"), QStringList{QStringLiteral("{\"event\":\"ready\",\"port\":1}")});
        QCOMPARE(buffer.feed("\n\nlast\r\n"), (QStringList{QStringLiteral("next"), QString(), QStringLiteral("last\r")}));
        QCOMPARE(buffer.feed("unfinished"), QStringList()); // stays until a line feed comes
    }

    void lineBufferReplacesCutCharacters()
    {
        LineBuffer buffer;
        const QByteArray euro = "\xE2\x82\xAC"; // one character, three bytes
        QCOMPARE(buffer.feed("a" + euro.left(1)), QStringList());
        const QStringList lines = buffer.feed(euro.mid(1) + "b\n");
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith(QLatin1Char('a')));
        QVERIFY(lines.first().endsWith(QLatin1Char('b')));
        QVERIFY(lines.first().contains(QChar(0xFFFD)));
        QVERIFY(!lines.first().contains(QChar(0x20AC)));
    }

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
        QCOMPARE(found.value_or(-1), port);
    }

    void logBounds_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString base = QString(59500, QLatin1Char('a')) ;
        const QString added = QString(999, QLatin1Char('b')) + QLatin1Char('c');
        QTest::newRow("over the limit keeps the tail") << base << added << (base + added).right(40000);
        const QString exact = QString(60000, QLatin1Char('x'));
        QTest::newRow("exactly the limit stays") << exact.left(59990) << exact.left(10) << exact;
        QTest::newRow("one over") << exact << QStringLiteral("y") << (exact + QLatin1Char('y')).right(40000);
        // "e" with a combining accent counts once: 30,001 of them stay below the limit
        // in characters although they are 60,002 UTF-16 units.
        const QString accented = QStringLiteral("e\u0301");
        const QString many = accented.repeated(30001);
        QTest::newRow("combining marks count once") << QString() << many << many;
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
        appendBounded(log, text);
        QCOMPARE(log.size(), expected.size());
        QVERIFY(log == expected);
    }
};

QTEST_GUILESS_MAIN(BackendOutputTest)
#include "tst_backendoutput.moc"
