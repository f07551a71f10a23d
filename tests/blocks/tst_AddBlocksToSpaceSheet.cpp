/*
 * Tests the sheet that lists candidate Blocks, narrows them by a query and hands the chosen ids to
 * a callback. The search rule and the order of the ids are checked first through static functions
 * with data tables, without a window. The later tests build real sheets and drive most of them
 * with clicks and keys, so that a choice can be followed from a row through the count label to the
 * callback. The static search also serves as the yardstick for what a sheet shows on a long list.
 */
#include "blocks/AddBlocksToSpaceSheet.h"
#include "client/JSONValue.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The literal has to be valid JSON: value() has nothing to unwrap when decoding fails, so a typo
// does not pass as an empty row.
BlockRow row(const char *json)
{
    return BlockRow::fromRecord(JSONValue::decode(QByteArray(json)).value());
}

// Each row stands for one search rule: a scope of two lines, a summary that is a number, a missing
// scope, and a letter outside ASCII. The order matters too, as filter_data() expects the
// unfiltered list in exactly this order, with "b-10" ahead of "b-9".
QList<BlockRow> candidates()
{
    return {
        row(R"({"block_id":"launch","scope":"Plan the Launch\nbudget second line","summary":"Venue BOOKED"})"),
        row(R"({"block_id":"b-10","scope":"Hiring","summary":7})"),
        row(R"({"block_id":"b-9","summary":"nothing here"})"),
        row(R"({"block_id":"istanbul","scope":"Trip to İzmir"})"),
    };
}

// Keeps the order of the rows, so comparing the result checks the sequence as well as the content.
QStringList ids(const QList<BlockRow> &rows)
{
    QStringList found;
    for (const BlockRow &r : rows)
        found.append(r.id);
    return found;
}

} // namespace

// The add-Blocks sheet: its search, its selection and what it hands back.
class TestAddBlocksToSpaceSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << "" << QStringList{"launch", "b-10", "b-9", "istanbul"};
        QTest::newRow("only spaces and a line feed") << "  \n " << QStringList{"launch", "b-10", "b-9", "istanbul"};
        QTest::newRow("title in capitals") << "LAUNCH" << QStringList{"launch"};
        QTest::newRow("summary in small letters") << "venue booked" << QStringList{"launch"};
        QTest::newRow("surrounding spaces") << "  hiring " << QStringList{"b-10"};
        // Matching ignores case and needs only a part of the id: "B-1" is found in "b-10" but not
        // in "b-9".
        QTest::newRow("id") << "B-1" << QStringList{"b-10"};
        QTest::newRow("a scope's second line is not searched") << "budget" << QStringList{};
        QTest::newRow("a summary that is not a string is not searched") << "7" << QStringList{};
        QTest::newRow("a Block without a scope is found as Untitled Block") << "untitled" << QStringList{"b-9"};
        // No candidate carries a status, so a hit here could only come from a default filled in
        // for the missing one.
        QTest::newRow("status is not searched") << "planned" << QStringList{};
        // "Plan the Launch" holds both words, but "the" stands between them, so the query is not
        // split into words.
        QTest::newRow("a contiguous substring only") << "plan launch" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QCOMPARE(ids(AddBlocksToSpaceSheet::filtered(candidates(), query)), shown);
    }

    void selectionIsSortedByCodePoint_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("b, a, c") << QStringList{"b", "a", "c"} << QStringList{"a", "b", "c"};
        // Compared character by character, not as numbers: after "b-" comes '1' against '9', and
        // '1' is the smaller.
        QTest::newRow("10 before 9") << QStringList{"b-9", "b-10"} << QStringList{"b-10", "b-9"};
        // 'B' is U+0042 and 'a' is U+0061, so the capital sorts first; a locale-aware order would
        // give the reverse.
        QTest::newRow("capitals first") << QStringList{"a", "B"} << QStringList{"B", "a"};
    }

    void selectionIsSortedByCodePoint()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, sorted);
        // Passing through a QSet loses the order of the table, so the order of the result has to
        // come from sortedSelection().
        QCOMPARE(AddBlocksToSpaceSheet::sortedSelection(QSet<QString>(chosen.cbegin(), chosen.cend())), sorted);
    }

    void chooseSearchAwayAndAdd()
    {
        QList<QStringList> added;
        // The rows go in as b, a, c. The list must keep that order, while the callback at the end
        // must receive a, b, c.
        AddBlocksToSpaceSheet sheet(QStringLiteral("Ideas"),
                                    {row(R"({"block_id":"b","scope":"Bravo"})"),
                                     row(R"({"block_id":"a","scope":"Alpha","summary":"first"})"),
                                     row(R"({"block_id":"c","scope":"Charlie"})")},
                                    [&added](const QStringList &chosen) { added.append(chosen); });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QCOMPARE(sheet.size(), QSize(660, 560));
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Add Blocks to Ideas"));
        QCOMPARE(sheet.shownIDs(), (QStringList{"b", "a", "c"}));
        // The row with a summary is the taller one.
        QVERIFY(sheet.rowRect(1).height() > sheet.rowRect(0).height());
        QVERIFY(!sheet.addButton()->isEnabled());
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("0 selected"));

        // An item view takes mouse events on its viewport, so the clicks go there, at the
        // positions rowRect() gives.
        QWidget *rows = sheet.listView()->viewport();
        // Plain clicks without a modifier add up to three chosen rows; a click does not replace
        // the earlier choice.
        for (int i : {0, 1, 2})
            QTest::mouseClick(rows, Qt::LeftButton, {}, sheet.rowRect(i).center());
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 selected"));
        // Clicking a chosen row again lets it go.
        QTest::mouseClick(rows, Qt::LeftButton, {}, sheet.rowRect(2).center());
        QVERIFY(!sheet.rowChosen(2));
        QVERIFY(sheet.rowChosen(0));
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("2 selected"));
        // Space on the current row works it as a click does.
        sheet.listView()->setFocus();
        // Row 2 was let go just above, so Space has to choose it again.
        sheet.listView()->setCurrentIndex(sheet.listView()->model()->index(2, 0));
        QTest::keyClick(sheet.listView(), Qt::Key_Space);
        QVERIFY(sheet.rowChosen(2));

        // Searched away, still chosen and counted; the list keeps its one view.
        QListView *list = sheet.listView();
        QTest::keyClicks(sheet.searchField(), QStringLiteral("charl"));
        QCOMPARE(sheet.listView(), list);
        QCOMPARE(sheet.shownIDs(), QStringList{"c"});
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 selected"));
        // The keys are appended to what the field holds, so the query is now "charlzzz" and
        // matches no row.
        QTest::keyClicks(sheet.searchField(), QStringLiteral("zzz"));
        QVERIFY(sheet.emptyState());
        QVERIFY(sheet.emptyState()->isVisible());
        QCOMPARE(sheet.emptyState()->titleLabel()->text(), QStringLiteral("No Matching Blocks"));
        QCOMPARE(sheet.emptyState()->messageLabel()->text(), QStringLiteral("Try another search term."));

        // The spy must exist before the click, because the sheet finishes during it; the count
        // below is read without waiting.
        QSignalSpy finished(&sheet, &QDialog::finished);
        QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
        // One call with all three ids, although the search shows no row at this moment: adding
        // works from the selection, not from the visible list.
        QCOMPARE(added, (QList<QStringList>{{"a", "b", "c"}}));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    }

    // The search finds what filtered() finds, on a list of many.
    void searchingManyMatchesTheRule()
    {
        QList<BlockRow> many;
        // Every seventh row, from row 0, has the number 3 as its summary; the others have text
        // ending in i % 10. Row 13 therefore reads "About Ünit 3" and matches "ünit 3", while row
        // 63 does not.
        for (int i = 0; i < 300; ++i)
            many.append(BlockRow::fromRecord(JSONValue::Object{
                {QStringLiteral("block_id"), QStringLiteral("id-%1").arg(i)},
                {QStringLiteral("scope"), QStringLiteral("Block %1").arg(i)},
                {QStringLiteral("summary"), i % 7 ? JSONValue(QStringLiteral("About Ünit %1").arg(i % 10)) : JSONValue(3)}}));
        AddBlocksToSpaceSheet sheet(QStringLiteral("Ideas"), many, {});
        for (const QString &query : {QStringLiteral("ünit 3"), QStringLiteral("ID-1"), QStringLiteral("block 29"),
                                    QStringLiteral(" "), QStringLiteral("3")}) {
            // The same sheet takes one query after another, so each must replace the last: the
            // blank one has to bring back all 300 rows after "block 29" left eleven.
            sheet.setQuery(query);
            QStringList expected;
            for (const BlockRow &row : AddBlocksToSpaceSheet::filtered(many, query))
                expected.append(row.id);
            QCOMPARE(sheet.shownIDs(), expected);
        }
    }

    void nothingToAdd()
    {
        bool called = false;
        AddBlocksToSpaceSheet sheet(QStringLiteral("Main"), {}, [&called](const QStringList &) { called = true; });
        sheet.show();
        QCOMPARE(sheet.emptyState()->titleLabel()->text(), QStringLiteral("No Blocks to Add"));
        QCOMPARE(sheet.emptyState()->messageLabel()->text(), QStringLiteral("Create a Block in this Space first."));
        // A blank query does not count as a search, so the message stays the one for an empty list
        // instead of "No Matching Blocks".
        QTest::keyClicks(sheet.searchField(), QStringLiteral("   "));
        QCOMPARE(sheet.emptyState()->titleLabel()->text(), QStringLiteral("No Blocks to Add"));
        // Return presses nothing while nothing is chosen; Escape closes without a word.
        QTest::keyClick(sheet.searchField(), Qt::Key_Return);
        QVERIFY(sheet.isVisible());
        QSignalSpy finished(&sheet, &QDialog::finished);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!called);
    }

    void screenshot()
    {
        AddBlocksToSpaceSheet sheet(QStringLiteral("Ideas"), candidates(), {});
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // One row is chosen so that the picture shows both a chosen row and unchosen ones.
        QTest::mouseClick(sheet.listView()->viewport(), Qt::LeftButton, {}, sheet.rowRect(0).center());
        QVERIFY(sheet.rowChosen(0));
        QVERIFY(Screenshots::save(&sheet, QStringLiteral("add-blocks-sheet")));
    }
};

QTEST_MAIN(TestAddBlocksToSpaceSheet)
#include "tst_AddBlocksToSpaceSheet.moc"
