/*
 * Feeds PlayTrigger::insertListener() a Play's source and a Script record, and compares the text
 * it gives back with the text expected. A usable record yields the source with a line such as
 * trigger = listen("s1") at the top, in place of an old trigger line when the source begins with
 * one. An unusable record yields no value. Each test takes its rows from the function of the same
 * name ending in _data, and the rows share no state, so a new case needs one new row and no other
 * change.
 */
#include "automation/PlayTrigger.h"
#include "client/JSONValue.h"

#include <QTest>

namespace {

// The record carries a name beside the id, and "Watcher" stands in none of the expected texts, so
// a row fails if the name is written where the id belongs.
JSONValue scriptRecord(const QString &id)
{
    return JSONValue(JSONValue::Object{{QStringLiteral("script_id"), JSONValue(id)},
                                       {QStringLiteral("name"), JSONValue(QStringLiteral("Watcher"))}});
}

} // namespace

// The trigger line written at the top of a Play: which leading line it
// replaces, what it leaves byte for byte, and how the Script id is written.
class TestPlaysTrigger : public QObject
{
    Q_OBJECT

private slots:
    // The first rows show which opening line is replaced, the middle ones which near misses stay
    // in place under the new line, and the last ones how the id is escaped.
    void insertListener_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("scriptID");
        QTest::addColumn<QString>("expected");

        // Holds trailing blanks, an empty line, an indented trigger line, a CR LF and a last line
        // without a line feed. If anything below the first line were trimmed, normalised or
        // replaced, the comparison would fail.
        const QString rest = QStringLiteral("x = agent.run(\"hi\")  \n\n  trigger = listen(\"z\")\r\nend\t");
        QTest::newRow("empty program") << QString() << QStringLiteral("s1")
                                       << QStringLiteral("trigger = listen(\"s1\")\n");
        // With nothing to replace, the new line brings its own line feed and the old text follows
        // as it was, still without one at its end.
        QTest::newRow("plain program") << QStringLiteral("agent.run()") << QStringLiteral("s1")
                                       << QStringLiteral("trigger = listen(\"s1\")\nagent.run()");
        QTest::newRow("trigger line replaced, rest kept")
            << QStringLiteral("trigger = listen(\"old\")\n") + rest << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\n") + rest;
        QTest::newRow("without blanks") << QStringLiteral("trigger=listen(\"old\")\nnext") << QStringLiteral("new")
                                        << QStringLiteral("trigger = listen(\"new\")\nnext");
        QTest::newRow("blanks before the line feed")
            << QStringLiteral("trigger = listen(\"old\") \t\nnext") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\nnext");
        // The CR LF after the replaced line goes with it and the new line ends in a plain line
        // feed, while the CR LF after "next" stays. A file can therefore end up with both kinds.
        QTest::newRow("CR LF") << QStringLiteral("trigger = listen(\"old\")\r\nnext\r\n") << QStringLiteral("new")
                               << QStringLiteral("trigger = listen(\"new\")\nnext\r\n");
        QTest::newRow("only one line break taken")
            << QStringLiteral("trigger = listen(\"old\")\n\nnext") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\n\nnext");
        QTest::newRow("trigger line alone, no line feed") << QStringLiteral("trigger = listen(\"old\")")
                                                          << QStringLiteral("new")
                                                          << QStringLiteral("trigger = listen(\"new\")\n");
        // White space around the equals sign may include line breaks, so an assignment spread over
        // three lines is replaced as a whole.
        QTest::newRow("white space across line breaks")
            << QStringLiteral("trigger\n=\r\n listen(\"old\")\nnext") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\nnext");
        // The replaced part reaches to the last closing parenthesis on the line, not the first, so
        // " or (b)" disappears with it.
        QTest::newRow("last parenthesis of the line")
            << QStringLiteral("trigger = listen(\"a\") or (b)\nnext") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\nnext");
        // Only the very start of the source is looked at. A comment there hides the trigger line
        // below it, and the result has two trigger lines.
        QTest::newRow("comment first keeps the old line second")
            << QStringLiteral("# watch\ntrigger = listen(\"old\")\nnext") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\n# watch\ntrigger = listen(\"old\")\nnext");
        // After the last parenthesis nothing but blanks may stand before the line break; " # main"
        // breaks that rule, so the old line is kept.
        QTest::newRow("trailing comment not removed")
            << QStringLiteral("trigger = listen(\"old\") # main\nnext") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\ntrigger = listen(\"old\") # main\nnext");
        QTest::newRow("indented line not removed")
            << QStringLiteral(" trigger = listen(\"old\")\n") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\n trigger = listen(\"old\")\n");
        QTest::newRow("blank line first not removed")
            << QStringLiteral("\ntrigger = listen(\"old\")\n") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\n\ntrigger = listen(\"old\")\n");
        QTest::newRow("other case not removed")
            << QStringLiteral("Trigger = listen(\"old\")\n") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\nTrigger = listen(\"old\")\n");
        // Unlike the white space around the equals sign, the part between the parentheses may not
        // cross a line break.
        QTest::newRow("no closing parenthesis on the line not removed")
            << QStringLiteral("trigger = listen(\"old\"\n)\n") << QStringLiteral("new")
            << QStringLiteral("trigger = listen(\"new\")\ntrigger = listen(\"old\"\n)\n");
        // The id is written as a JSON string: a quotation mark and a reverse solidus each get a
        // reverse solidus before them, and a solidus becomes \/.
        QTest::newRow("id with a quotation mark") << QString() << QStringLiteral("a\"b")
                                                  << QStringLiteral("trigger = listen(\"a\\\"b\")\n");
        QTest::newRow("id with a reverse solidus") << QString() << QStringLiteral("a\\b")
                                                   << QStringLiteral("trigger = listen(\"a\\\\b\")\n");
        QTest::newRow("id with a solidus") << QString() << QStringLiteral("team/a/b")
                                           << QStringLiteral("trigger = listen(\"team\\/a\\/b\")\n");
        // The line feed is written as the two characters \n, so the id cannot split the trigger
        // line, while the accented letter stays unescaped.
        QTest::newRow("id with a line feed and non-ASCII")
            << QString() << QStringLiteral("\u00e9\n") << QStringLiteral("trigger = listen(\"\u00e9\\n\")\n");
    }

    void insertListener()
    {
        QFETCH(QString, source);
        QFETCH(QString, scriptID);
        QFETCH(QString, expected);
        // The result is optional. QVERIFY leaves the test when there is none, so the dereference
        // below is reached only with a value.
        const std::optional<QString> result = PlayTrigger::insertListener(source, scriptRecord(scriptID));
        QVERIFY(result.has_value());
        QCOMPARE(result->toUtf8(), expected.toUtf8());
    }

    void unusableRecordsChangeNothing_data()
    {
        QTest::addColumn<JSONValue>("record");
        QTest::newRow("not an object") << JSONValue(QStringLiteral("s1"));
        QTest::newRow("no id") << JSONValue(JSONValue::Object{{QStringLiteral("name"), JSONValue(QStringLiteral("A"))}});
        // The id must be a string: the number 7 is refused, not turned into "7".
        QTest::newRow("numeric id") << JSONValue(JSONValue::Object{{QStringLiteral("script_id"), JSONValue(7)}});
        QTest::newRow("null id") << JSONValue(JSONValue::Object{{QStringLiteral("script_id"), JSONValue()}});
    }

    void unusableRecordsChangeNothing()
    {
        QFETCH(JSONValue, record);
        // The source begins with a trigger line that a usable record would replace, so the missing
        // value can only come from the record.
        QVERIFY(!PlayTrigger::insertListener(QStringLiteral("trigger = listen(\"old\")\n"), record).has_value());
    }
};

QTEST_GUILESS_MAIN(TestPlaysTrigger)
#include "tst_PlaysTrigger.moc"
