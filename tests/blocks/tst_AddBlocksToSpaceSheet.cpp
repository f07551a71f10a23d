#include "blocks/AddBlocksToSpaceSheet.h"
#include "client/JSONValue.h"
#include "ui/UIComponents.h"

#include "support/Screenshots.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

BlockRow row(const char *json)
{
    return BlockRow::fromRecord(JSONValue::decode(QByteArray(json)).value());
}

QList<BlockRow> candidates()
{
    return {
        row(R"({"block_id":"launch","scope":"Plan the Launch\nbudget second line","summary":"Venue BOOKED"})"),
        row(R"({"block_id":"b-10","scope":"Hiring","summary":7})"),
        row(R"({"block_id":"b-9","summary":"nothing here"})"),
        row(R"({"block_id":"istanbul","scope":"Trip to İzmir"})"),
    };
}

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
        QTest::newRow("id") << "B-1" << QStringList{"b-10"};
        QTest::newRow("a scope's second line is not searched") << "budget" << QStringList{};
        QTest::newRow("a summary that is not a string is not searched") << "7" << QStringList{};
        QTest::newRow("a Block without a scope is found as Untitled Block") << "untitled" << QStringList{"b-9"};
        QTest::newRow("status is not searched") << "planned" << QStringList{};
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
        QTest::newRow("10 before 9") << QStringList{"b-9", "b-10"} << QStringList{"b-10", "b-9"};
        QTest::newRow("capitals first") << QStringList{"a", "B"} << QStringList{"B", "a"};
    }

    void selectionIsSortedByCodePoint()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, sorted);
        QCOMPARE(AddBlocksToSpaceSheet::sortedSelection(QSet<QString>(chosen.cbegin(), chosen.cend())), sorted);
    }

    void chooseSearchAwayAndAdd()
    {
        QList<QStringList> added;
        AddBlocksToSpaceSheet sheet(QStringLiteral("Ideas"),
                                    {row(R"({"block_id":"b","scope":"Bravo"})"),
                                     row(R"({"block_id":"a","scope":"Alpha","summary":"first"})"),
                                     row(R"({"block_id":"c","scope":"Charlie"})")},
                                    [&added](const QStringList &chosen) { added.append(chosen); });
        sheet.show();
        QCOMPARE(sheet.size(), QSize(660, 560));
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Add Blocks to Ideas"));
        QCOMPARE(sheet.rowButtons().size(), 3);
        QCOMPARE(sheet.rowDividers().size(), 2); // none below the last row
        QVERIFY(!sheet.addButton()->isEnabled());
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("0 selected"));

        for (int i : {0, 1, 2})
            QTest::mouseClick(sheet.rowButtons().at(i), Qt::LeftButton);
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 selected"));
        // Clicking a chosen row again lets it go.
        QTest::mouseClick(sheet.rowButtons().at(2), Qt::LeftButton);
        QCOMPARE(sheet.rowButtons().at(2)->accessibleDescription(), QString());
        QCOMPARE(sheet.rowButtons().at(0)->accessibleDescription(), QStringLiteral("Selected"));
        QTest::mouseClick(sheet.rowButtons().at(2), Qt::LeftButton);

        // Searched away, still chosen and counted.
        QTest::keyClicks(sheet.searchField(), QStringLiteral("charl"));
        QCOMPARE(sheet.rowButtons().size(), 1);
        QCOMPARE(sheet.rowDividers().size(), 0);
        QCOMPARE(sheet.countLabel()->text(), QStringLiteral("3 selected"));
        QTest::keyClicks(sheet.searchField(), QStringLiteral("zzz"));
        QVERIFY(sheet.emptyState());
        QCOMPARE(sheet.emptyState()->titleLabel()->text(), QStringLiteral("No Matching Blocks"));
        QCOMPARE(sheet.emptyState()->messageLabel()->text(), QStringLiteral("Try another search term."));

        QSignalSpy finished(&sheet, &QDialog::finished);
        QTest::mouseClick(sheet.addButton(), Qt::LeftButton);
        QCOMPARE(added, (QList<QStringList>{{"a", "b", "c"}}));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    }

    void nothingToAdd()
    {
        bool called = false;
        AddBlocksToSpaceSheet sheet(QStringLiteral("Main"), {}, [&called](const QStringList &) { called = true; });
        sheet.show();
        QCOMPARE(sheet.emptyState()->titleLabel()->text(), QStringLiteral("No Blocks to Add"));
        QCOMPARE(sheet.emptyState()->messageLabel()->text(), QStringLiteral("Create a Block in this Space first."));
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
        QTest::mouseClick(sheet.rowButtons().at(0), Qt::LeftButton);
        QVERIFY(Screenshots::save(&sheet, QStringLiteral("vantrel-add-blocks")));
    }
};

QTEST_MAIN(TestAddBlocksToSpaceSheet)
#include "tst_AddBlocksToSpaceSheet.moc"
