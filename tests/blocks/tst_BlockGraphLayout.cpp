/*
 * Checks the automatic layout by building small lists of Blocks, laying them out at a given canvas
 * width and comparing exact centres and canvas sizes. The expected numbers fit cards of 280 × 92
 * with 20 of margin at the sides, 32 above and below, 18 between cards in a row, 22 between rows
 * and 48 between level bands. Table-driven tests pair a slot with its _data slot, which Qt Test
 * runs first to supply the rows. Offsets are then applied to a finished layout, and the cache test
 * reads the reported width to tell a reused layout from a new one.
 */
#include "blocks/BlockGraphLayout.h"
#include "blocks/NaturalOrder.h"

#include <QTest>

namespace {

// Goes through BlockRow::fromRecord, so the record keys for the id and the level are exercised
// along with the layout.
BlockRow block(const QString &id, double level = 0)
{
    return BlockRow::fromRecord(JSONValue::Object{{QStringLiteral("block_id"), id},
                                                  {QStringLiteral("layout_level"), level}});
}

QList<BlockRow> blocks(const QStringList &ids, double level = 0)
{
    QList<BlockRow> list;
    for (const QString &id : ids)
        list.append(block(id, level));
    return list;
}

// Ids ordered by centre: top to bottom, then left to right.
QStringList placementOrder(const BlockGraphLayout &layout)
{
    // The hash returns its keys in no fixed order, so they must be sorted before a test can
    // compare them.
    QStringList ids = layout.positions.keys();
    std::sort(ids.begin(), ids.end(), [&layout](const QString &a, const QString &b) {
        const QPointF pa = layout.positions.value(a);
        const QPointF pb = layout.positions.value(b);
        // Comparing y exactly is enough because cards in one row share the same centre height; x
        // decides only within a row.
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return ids;
}

} // namespace

// The automatic diagram layout, the offsets over it and the layout cache.
class TestBlockGraphLayout : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots, so whatever reads the default locale sees US
    // English on every machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void automatic_data()
    {
        QTest::addColumn<QList<BlockRow>>("input");
        QTest::addColumn<double>("width");
        QTest::addColumn<QList<QPointF>>("centres"); // in placement order
        QTest::addColumn<QSizeF>("size");

        // An empty list still gets a canvas for one card: 20 + 280 + 20 = 320 wide and 32 + 92 +
        // 32 = 156 high.
        QTest::newRow("no Blocks") << QList<BlockRow>() << 100.0 << QList<QPointF>() << QSizeF(320, 156);
        QTest::newRow("narrow: one per row") << blocks({"a", "b"}) << 100.0
                                             << QList<QPointF>{{160, 78}, {160, 192}} << QSizeF(320, 270);
        QTest::newRow("one Block at 800") << blocks({"a"}) << 800.0 << QList<QPointF>{{400, 78}} << QSizeF(800, 156);
        // Two cards need 20 + 280 + 18 + 280 + 20 = 618, so 616 wraps the second one to y = 78 +
        // 92 + 22 = 192.
        QTest::newRow("616 still holds one") << blocks({"a", "b"}) << 616.0
                                             << QList<QPointF>{{308, 78}, {308, 192}} << QSizeF(616, 270);
        QTest::newRow("618 holds two") << blocks({"a", "b"}) << 618.0 << QList<QPointF>{{160, 78}, {458, 78}}
                                       << QSizeF(618, 156);
        // The lone fifth card sits at 618 / 2 = 309 rather than under the first column, and two
        // more rows add 2 × 114 to 156, giving 384.
        QTest::newRow("rows of 2, 2 and 1, the last centred")
            << blocks({"a", "b", "c", "d", "e"}) << 618.0
            << QList<QPointF>{{160, 78}, {458, 78}, {160, 192}, {458, 192}, {309, 306}} << QSizeF(618, 384);
        // Bands lie 92 + 48 = 140 apart however far apart the level numbers are, so unused levels
        // 1 to 6 leave no gap.
        QTest::newRow("levels 0 and 7 are adjacent bands")
            << QList<BlockRow>{block("late", 7), block("early", 0)} << 800.0
            << QList<QPointF>{{400, 78}, {400, 218}} << QSizeF(800, 296);
        QTest::newRow("negative levels first") << QList<BlockRow>{block("a", 1), block("b", -3)} << 800.0
                                               << QList<QPointF>{{400, 78}, {400, 218}} << QSizeF(800, 296);
    }

    void automatic()
    {
        QFETCH(QList<BlockRow>, input);
        QFETCH(double, width);
        const BlockGraphLayout layout = BlockGraphLayout::automatic(input, width);
        QList<QPointF> centres;
        for (const QString &id : placementOrder(layout))
            centres.append(layout.positions.value(id));
        QTEST(centres, "centres");
        QTEST(layout.size, "size");
    }

    void levelsOrderBands()
    {
        // The later level comes first in the input, so this passes only if bands follow the level
        // and not the list order.
        const BlockGraphLayout layout =
            BlockGraphLayout::automatic({block("late", 7), block("early", 0)}, 800);
        QCOMPARE(placementOrder(layout), (QStringList{"early", "late"}));
    }

    void idsInALevelInNaturalOrder_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("placed");
        QTest::newRow("numbers by value, case ignored") << QStringList{"block-10", "Block-3", "block-2"}
                                                        << QStringList{"block-2", "Block-3", "block-10"};
        // With case ignored, b-1 and B-1 tie, and the tie puts the lower-case one first; a-2
        // precedes both by its letter.
        QTest::newRow("case decides only equal names") << QStringList{"B-1", "b-1", "a-2"}
                                                       << QStringList{"a-2", "b-1", "B-1"};
    }

    void idsInALevelInNaturalOrder()
    {
        QFETCH(QStringList, ids);
        // Wide enough for one row: placement order is the sorted order.
        const BlockGraphLayout layout = BlockGraphLayout::automatic(blocks(ids), 2000);
        QTEST(placementOrder(layout), "placed");
    }

    void naturalOrderInTheCLocaleToo()
    {
        // The C locale's collation knows no numbers: it is read as English.
        const NaturalOrder order{QLocale::c()};
        QVERIFY(order.less(QStringLiteral("Block 2"), QStringLiteral("Block 10")));
        QVERIFY(order.less(QStringLiteral("block 2"), QStringLiteral("Block 3")));
        QCOMPARE(order.compare(QStringLiteral("Block 7"), QStringLiteral("Block 7")), 0);
        const NaturalOrder english;
        QVERIFY(english.less(QStringLiteral("Block 2"), QStringLiteral("Block 10")));
    }

    void offsets_data()
    {
        QTest::addColumn<QSizeF>("offset");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QSizeF>("size");
        // One Block at (400, 78) on 800 × 156.
        QTest::newRow("none") << QSizeF(0, 0) << QPointF(400, 78) << QSizeF(800, 156);
        QTest::newRow("far up-left clamps") << QSizeF(-1000, -1000) << QPointF(160, 78) << QSizeF(800, 156);
        // The centre stops at 800 - 160 = 640, which keeps the 20 margin to the right of the card.
        QTest::newRow("far right clamps, width stays") << QSizeF(5000, 0) << QPointF(640, 78) << QSizeF(800, 156);
        // Only the bottom is open: the centre moves to 78 + 500 = 578 and the height becomes 578 +
        // 46 + 32 = 656.
        QTest::newRow("down grows the height") << QSizeF(0, 500) << QPointF(400, 578) << QSizeF(800, 656);
    }

    void offsets()
    {
        QFETCH(QSizeF, offset);
        const BlockGraphLayout base = BlockGraphLayout::automatic(blocks({"a"}), 800);
        // The second id is not in the layout. It must add no position and must not stretch the
        // canvas, which the size and count checks below would show.
        const QHash<QString, QSizeF> offsets{{"a", offset}, {"elsewhere", QSizeF(3000, 3000)}};
        const BlockGraphLayout moved = base.applying(offsets);
        QTEST(moved.positions.value("a"), "centre");
        QTEST(moved.size, "size");
        QCOMPARE(moved.positions.size(), 1);
        QCOMPARE(base.positions.value("a"), QPointF(400, 78)); // the receiver is unchanged
    }

    void narrowCanvasClampsToTheLeftEdge()
    {
        // A width of 100 is raised to 320, where the leftmost and rightmost allowed centres are
        // both 160, so no sideways move is left.
        const BlockGraphLayout moved =
            BlockGraphLayout::automatic(blocks({"a"}), 100).applying({{"a", QSizeF(500, 0)}});
        QCOMPARE(moved.positions.value("a"), QPointF(160, 78));
    }

    void cacheKeysOnRoundedWidthAndIDsWithLevels()
    {
        BlockGraphLayoutCache cache;
        const QList<BlockRow> two = blocks({"a", "b"});
        // 800.2 and 800.4 round alike: the layout made for 800.2 is reused.
        const BlockGraphLayout first = cache.layout(two, 800.2);
        // The layout keeps the unrounded width it was built with, which is how the checks below
        // recognise a reused one.
        QCOMPARE(first.size.width(), 800.2);
        QCOMPARE(cache.layout(two, 800.4).size.width(), 800.2);
        // 800.4 and 800.6 do not (800 against 801).
        QCOMPARE(cache.layout(two, 800.6).size.width(), 800.6);
        QCOMPARE(BlockGraphLayoutCache::roundedWidth(800.5), 801);
        // Halves round away from zero on both sides.
        QCOMPARE(BlockGraphLayoutCache::roundedWidth(-800.5), -801);

        // A new title or status keeps the layout; a level, a Block or the order makes a new one.
        QList<BlockRow> retitled = two;
        retitled[0] = BlockRow::fromRecord(JSONValue::Object{{"block_id", "a"}, {"layout_level", 0}, {"scope", "New"},
                                                             {"status", "completed"}});
        QCOMPARE(cache.layout(retitled, 900.2).size.width(), 900.2);
        QCOMPARE(cache.layout(retitled, 900.4).size.width(), 900.2);
        // This width rounds to 900 like the one before, so only the changed level can force the
        // new layout.
        QCOMPARE(cache.layout({block("a", 1), block("b")}, 900.4).size.width(), 900.4);
        // Same ids and levels as the call above, only swapped, so the key depends on list order.
        QCOMPARE(cache.layout({block("b"), block("a", 1)}, 900.3).size.width(), 900.3);
        QCOMPARE(cache.layout({block("b")}, 900.1).size.width(), 900.1);
    }
};

// Supplies main(). The moc output included after it needs the full class definition, so it has to
// stay below the class.
QTEST_MAIN(TestBlockGraphLayout)
#include "tst_BlockGraphLayout.moc"
