/*
 * Checks the diagram's rules as plain functions, without showing a canvas or a card. Blocks are
 * written as JSON and decoded into rows, card centres are given by hand, and results with many
 * parts are turned into short strings so that a failed comparison is readable. The edge rows
 * assume cards of 280 × 92, so an edge meets a card 140 to the side of its centre or 46 above or
 * below it. Offsets, child counts, layout width and menu items come from functions of the view
 * that take all their input as arguments, so the tests share no state and can run in any order.
 */
#include "blocks/BlockGraphEdges.h"
#include "blocks/BlockGraphLegend.h"
#include "blocks/BlockGraphNode.h"
#include "blocks/BlockGraphView.h"
#include "platform/Icons.h"
#include "ui/AppTheme.h"

#include <QApplication>
#include <QTest>

using Positions = QHash<QString, QPointF>;

namespace {

// The text must be valid JSON, because the decoded value is dereferenced. Fields of the wrong type
// are allowed, and several tests below depend on that.
BlockRow row(const QByteArray &json)
{
    const auto value = JSONValue::decode(json);
    Q_ASSERT(value);
    return BlockRow::fromRecord(*value);
}

// Skips the automatic layout, so a test can put cards where only dragging would, or place an id
// that has no Block.
BlockGraphLayout placed(const Positions &positions)
{
    BlockGraphLayout layout;
    layout.positions = positions;
    layout.size = QSizeF(800, 400);
    return layout;
}

// "kind from→to: x,y x,y …" for each edge, highlighted ones marked with "*".
QStringList describe(const QList<BlockGraphEdge> &edges)
{
    QStringList lines;
    for (const BlockGraphEdge &edge : edges) {
        QStringList points;
        // arg() writes a double in short general form, so 160.0 becomes "160" and the expected
        // strings can use whole numbers.
        for (const QPointF &p : edge.points)
            points.append(QStringLiteral("%1,%2").arg(p.x()).arg(p.y()));
        // The star stands between the target id and the colon, as in "parent a>c*: …".
        lines.append(QStringLiteral("%1 %2>%3%4: %5")
                         .arg(edge.kind == BlockGraphEdge::Kind::Hierarchy ? "parent" : "dep", edge.fromID, edge.toID,
                              edge.highlighted ? "*" : "", points.join(' ')));
    }
    return lines;
}

// Each shown item as "Title", "Title (off)" when disabled, "!" after a destructive one; "-" a divider.
QStringList describe(const QList<BlockGraphView::MenuItem> &items)
{
    QStringList lines;
    for (const BlockGraphView::MenuItem &item : items) {
        // Handled before the title is read, so a divider gives just "-" whatever its other fields
        // hold.
        if (item.action == BlockGraphView::MenuItem::Action::Separator) {
            lines.append(QStringLiteral("-"));
            continue;
        }
        // The destructive mark goes last, so a disabled Stop Run reads "Stop Run (off)!".
        lines.append(item.title + (item.enabled ? "" : " (off)") + (item.destructive ? "!" : ""));
    }
    return lines;
}

} // namespace

// The pure rules of the diagram: card texts, edge geometry and looks, the
// canvas's offsets, child counts, layout width and context menu.
class TestBlockGraphParts : public QObject
{
    Q_OBJECT

private slots:
    void relationText_data()
    {
        QTest::addColumn<int>("children");
        QTest::addColumn<int>("dependencies");
        QTest::addColumn<QString>("text"); // "-" for none
        // With both counts at zero there is no text at all, and the test's value_or() turns that
        // into "-".
        QTest::newRow("none") << 0 << 0 << "-";
        QTest::newRow("one child") << 1 << 0 << "1 child";
        // A count of zero drops its part and the dot with it; each part picks singular or plural
        // from its own count.
        QTest::newRow("children and a dep") << 2 << 1 << "2 children \u00B7 1 dep";
        QTest::newRow("deps only") << 0 << 3 << "3 deps";
        QTest::newRow("one of each") << 1 << 1 << "1 child \u00B7 1 dep";
    }

    void relationText()
    {
        QFETCH(int, children);
        QFETCH(int, dependencies);
        QFETCH(QString, text);
        QCOMPARE(BlockGraphNode::relationText(children, dependencies).value_or("-"), text);
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("missing") << QByteArray(R"({"block_id":"a"})") << "No summary yet" << true;
        // A summary that is not a string counts as missing and is not converted to the text "4".
        QTest::newRow("a number") << QByteArray(R"({"block_id":"a","summary":4})") << "No summary yet" << true;
        QTest::newRow("empty") << QByteArray(R"({"block_id":"a","summary":""})") << "No summary yet" << true;
        // Only an empty string falls back to the placeholder. Blanks are neither trimmed nor
        // treated as empty, so the card shows them as written.
        QTest::newRow("blanks kept") << QByteArray(R"({"block_id":"a","summary":"   "})") << "   " << false;
        QTest::newRow("text as it is") << QByteArray(R"({"block_id":"a","summary":" Done. "})") << " Done. " << false;
    }

    void summary()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(bool, placeholder);
        const BlockGraphNode::Summary line = BlockGraphNode::summary(row(json));
        QCOMPARE(line.text, text);
        QCOMPARE(line.placeholder, placeholder);
    }

    void openButton_data()
    {
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("canEdit");
        QTest::addColumn<bool>("shown");
        QTest::newRow("resting") << false << false << true << false;
        QTest::newRow("hovered") << true << false << true << true;
        QTest::newRow("selected, pointer gone") << false << true << true << true;
        // Hovering or selection is enough to show the button, but neither counts when the Block
        // can't be edited.
        QTest::newRow("no block_id, hovered and selected") << true << true << false << false;
    }

    void openButton()
    {
        QFETCH(bool, hovering);
        QFETCH(bool, selected);
        QFETCH(bool, canEdit);
        QFETCH(bool, shown);
        QCOMPARE(BlockGraphNode::showsOpenButton(hovering, selected, canEdit), shown);
    }

    void edges_data()
    {
        QTest::addColumn<QList<BlockRow>>("blocks");
        QTest::addColumn<Positions>("positions");
        QTest::addColumn<QString>("selected"); // empty: none
        QTest::addColumn<QStringList>("edges");

        const BlockRow a = row(R"({"block_id":"a"})");
        const BlockRow bOnA = row(R"({"block_id":"b","dependency_block_ids":["a"]})");
        // Cards in one row are joined by a straight line between facing sides: 160 + 140 = 300 to
        // 458 - 140 = 318.
        QTest::newRow("side by side, dependent right")
            << QList<BlockRow>{a, bOnA} << Positions{{"a", {160, 78}}, {"b", {458, 78}}} << ""
            << QStringList{"dep a>b: 300,78 318,78"};
        // The line still starts at the prerequisite, now from its left side, and each end keeps
        // its own card's height, 78 and 80.
        QTest::newRow("side by side, dependent left")
            << QList<BlockRow>{a, bOnA} << Positions{{"a", {458, 78}}, {"b", {160, 80}}} << ""
            << QStringList{"dep a>b: 318,78 300,80"};
        QTest::newRow("three apart is still side by side")
            << QList<BlockRow>{a, bOnA} << Positions{{"a", {160, 78}}, {"b", {458, 81}}} << ""
            << QStringList{"dep a>b: 300,78 318,81"};
        // Cards in different rows get four points: from the bottom edge, 78 + 46 = 124, to the top
        // edge, 218 - 46 = 172, turning halfway at 148.
        QTest::newRow("prerequisite above")
            << QList<BlockRow>{a, bOnA} << Positions{{"a", {400, 78}}, {"b", {160, 218}}} << ""
            << QStringList{"dep a>b: 400,124 400,148 160,148 160,172"};
        // A height difference of 3 still counts as one row and 4 does not. The path then runs from
        // 78 + 46 = 124 to 82 - 46 = 36 and turns at their middle, 80.
        QTest::newRow("four apart goes around")
            << QList<BlockRow>{a, bOnA} << Positions{{"a", {160, 78}}, {"b", {458, 82}}} << ""
            << QStringList{"dep a>b: 160,124 160,80 458,80 458,36"};
        // A dependency swaps sides when the order is reversed: it leaves the prerequisite's top at
        // 172 and enters the dependent's bottom at 124.
        QTest::newRow("dependent dragged above its prerequisite")
            << QList<BlockRow>{a, bOnA} << Positions{{"a", {400, 218}}, {"b", {160, 78}}} << ""
            << QStringList{"dep a>b: 400,172 400,148 160,148 160,124"};

        const BlockRow child = row(R"({"block_id":"c","parent_block_id":"a"})");
        // The gap is 172 - 124 = 48, and each bend takes half of it, so both middle points land on
        // 148.
        QTest::newRow("child below its parent")
            << QList<BlockRow>{a, child} << Positions{{"a", {400, 78}}, {"c", {400, 218}}} << ""
            << QStringList{"parent a>c: 400,124 400,148 400,148 400,172"};
        // Unlike a dependency, a hierarchy edge keeps leaving the parent's bottom and entering the
        // child's top. The gap of 32 - 264 is negative, so 24 is used instead, and half of it
        // gives 264 + 12 = 276 and 32 - 12 = 20.
        QTest::newRow("child dragged above: the bend stays 24")
            << QList<BlockRow>{a, child} << Positions{{"a", {400, 218}}, {"c", {160, 78}}} << ""
            << QStringList{"parent a>c: 400,264 400,276 160,20 160,32"};
        // A position alone is not enough: both ends must also be in the list of Blocks, or the
        // edge is left out.
        QTest::newRow("parent off the canvas")
            << QList<BlockRow>{child} << Positions{{"c", {400, 78}}, {"a", {400, 218}}} << ""
            << QStringList();
        QTest::newRow("prerequisite off the canvas, though placed")
            << QList<BlockRow>{bOnA} << Positions{{"a", {160, 78}}, {"b", {458, 78}}} << ""
            << QStringList();
        // The number in the list is skipped, but repeated ids are kept, so the same edge appears
        // twice.
        QTest::newRow("prerequisite listed twice")
            << QList<BlockRow>{a, row(R"({"block_id":"b","dependency_block_ids":["a",1,"a"]})")}
            << Positions{{"a", {160, 78}}, {"b", {458, 78}}} << ""
            << QStringList{"dep a>b: 300,78 318,78", "dep a>b: 300,78 318,78"};
        // The Block with the dependency is listed first, yet the hierarchy edge comes out ahead of
        // it. Selecting c marks a>c, which ends there, and leaves a>x plain.
        QTest::newRow("hierarchy first, selection marks both ends")
            << QList<BlockRow>{row(R"({"block_id":"x","dependency_block_ids":["a"]})"), a, child}
            << Positions{{"a", {400, 78}}, {"c", {400, 218}}, {"x", {698, 218}}} << "c"
            << QStringList{"parent a>c*: 400,124 400,148 400,148 400,172", "dep a>x: 400,124 400,148 698,148 698,172"};
    }

    void edges()
    {
        QFETCH(QList<BlockRow>, blocks);
        QFETCH(Positions, positions);
        QFETCH(QString, selected);
        QFETCH(QStringList, edges);
        const std::optional<QString> selection = selected.isEmpty() ? std::nullopt : std::optional(selected);
        // The comparison covers the order of the edges as well as their points, so a change in how
        // they are collected shows up here.
        QCOMPARE(describe(BlockGraphEdges::edges(blocks, placed(positions), selection)), edges);
    }

    void edgeStyles_data()
    {
        QTest::addColumn<bool>("hierarchy");
        QTest::addColumn<bool>("anySelected");
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<qreal>("stroke");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("dot");
        QTest::newRow("hierarchy, nothing selected")
            << true << false << false << AppTheme::tertiaryText() << 0.55 << 1.4 << 0.8;
        // With a selection elsewhere, line and dot opacity are both multiplied by 0.35, here 0.55
        // to 0.1925 and 0.8 to 0.28, while colour and width stay.
        QTest::newRow("hierarchy, dimmed") << true << true << false << AppTheme::tertiaryText() << 0.35 * 0.55 << 1.4
                                           << 0.35 * 0.8;
        // A selected hierarchy edge takes the accent colour, a stronger stroke and a wider line,
        // 1.8 against 1.4. The dot opacity stays as it is with nothing selected.
        QTest::newRow("hierarchy, selected") << true << true << true << AppTheme::accent() << 0.75 << 1.8 << 0.8;
        QTest::newRow("dependency, nothing selected")
            << false << false << false << AppTheme::secondaryText() << 0.6 << 1.2 << 0.85;
        QTest::newRow("dependency, dimmed") << false << true << false << AppTheme::secondaryText() << 0.35 * 0.6 << 1.2
                                            << 0.35 * 0.85;
        // A selected dependency changes its colour and stroke opacity only; its width stays at
        // 1.2, unlike a hierarchy edge.
        QTest::newRow("dependency, selected") << false << true << true << AppTheme::accent() << 0.8 << 1.2 << 0.85;
    }

    void edgeStyles()
    {
        QFETCH(bool, hierarchy);
        QFETCH(bool, anySelected);
        QFETCH(bool, highlighted);
        QFETCH(QColor, color);
        QFETCH(qreal, stroke);
        QFETCH(qreal, width);
        QFETCH(qreal, dot);
        BlockGraphEdge edge;
        edge.kind = hierarchy ? BlockGraphEdge::Kind::Hierarchy : BlockGraphEdge::Kind::Dependency;
        edge.highlighted = highlighted;
        const BlockGraphEdgeStyle look = BlockGraphEdges::style(edge, anySelected);
        QCOMPARE(look.color, color);
        // Dimmed opacities are products of two fractions, so they are compared with a tolerance
        // and not bit by bit.
        QVERIFY(qFuzzyCompare(look.strokeOpacity, stroke));
        QCOMPARE(look.width, width);
        QVERIFY(qFuzzyCompare(look.dotOpacity, dot));
        // Dashes depend on the kind alone: dependencies have them and hierarchy edges don't,
        // whatever is selected.
        QCOMPARE(look.dashed, !hierarchy);
    }

    void dashesCountInPenWidths()
    {
        // Qt measures a pen's dashes in multiples of its width, so the wanted lengths are divided
        // by it: 5 / 1.2 is about 4.17. Multiplying back must give 5 and 4 again.
        const QList<qreal> edge = BlockGraphEdges::dashPattern(5, 4, 1.2);
        QVERIFY(qFuzzyCompare(edge.at(0) * 1.2, 5.0) && qFuzzyCompare(edge.at(1) * 1.2, 4.0));
        const QList<qreal> legend = BlockGraphEdges::dashPattern(4, 3, 1.4);
        QVERIFY(qFuzzyCompare(legend.at(0) * 1.4, 4.0) && qFuzzyCompare(legend.at(1) * 1.4, 3.0));
    }

    void offsetsFromStoredForm()
    {
        // Stored offsets are lists of numbers of any length. Fewer than two numbers can't form an
        // offset and the entry is dropped; with more than two, the first two are used.
        const BlockGraphView::StoredOffsets stored{
            {"a", {1, -2}}, {"single", {3}}, {"extra", {4, 5, 6}}, {"none", {}}, {"gone", {-500, 0}}};
        const BlockGraphView::Offsets working = BlockGraphView::offsets(stored);
        // No Blocks are passed in, so an offset can't be dropped for lacking one: every entry with
        // a usable pair comes through, negative values included.
        QCOMPARE(working, (BlockGraphView::Offsets{{"a", {1, -2}}, {"extra", {4, 5}}, {"gone", {-500, 0}}}));
        // Handed back as pairs; entries that were dropped stay dropped.
        QCOMPARE(BlockGraphView::storedOffsets(working),
                 (BlockGraphView::StoredOffsets{{"a", {1, -2}}, {"extra", {4, 5}}, {"gone", {-500, 0}}}));
    }

    void childCountsAndLayoutWidth()
    {
        const QList<BlockRow> blocks{row(R"({"block_id":"p"})"), row(R"({"block_id":"c1","parent_block_id":"p"})"),
                                    row(R"({"block_id":"c2","parent_block_id":"p"})"),
                                    row(R"({"block_id":"o","parent_block_id":"elsewhere"})")};
        const QHash<QString, int> counts = BlockGraphView::childCounts(blocks);
        // Each row adds one to the parent it names, so p gets 2 from c1 and c2.
        QCOMPARE(counts.value("p"), 2);
        // value() gives 0 for an absent key too, so callers need no entry for a Block without
        // children.
        QCOMPARE(counts.value("c1"), 0);
        QCOMPARE(BlockGraphView::layoutWidth(200), 320.0);
        // The layout gets the given width less 40, but at least 320, the room one card needs. At
        // 360 both rules give 320, and 840 leaves 800.
        QCOMPARE(BlockGraphView::layoutWidth(360), 320.0);
        QCOMPARE(BlockGraphView::layoutWidth(840), 800.0);
    }

    void menu_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("running"); // empty: no run in progress
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QStringList>("items");
        const QByteArray plain = R"({"block_id":"a","status":"planned"})";
        // The baseline: nothing runs and nothing is busy, so each item is enabled. The rows below
        // change one or two conditions against it.
        QTest::newRow("idle") << plain << "" << false
                              << QStringList{"Edit Block", "Reactivate Block", "Run Block", "Disconnect Block", "-",
                                             "Delete Block!"};
        // Stop Run appears only when the running id is this Block's own. Reactivate and Run are
        // turned off rather than removed.
        QTest::newRow("this Block runs")
            << plain << "a" << false
            << QStringList{"Edit Block", "Reactivate Block (off)", "Run Block (off)", "Stop Run!", "Disconnect Block",
                           "-", "Delete Block!"};
        // A run of another Block turns off the same two items, but offers no Stop Run here.
        QTest::newRow("another Block runs")
            << plain << "b" << false
            << QStringList{"Edit Block", "Reactivate Block (off)", "Run Block (off)", "Disconnect Block", "-",
                           "Delete Block!"};
        QTest::newRow("busy, nothing running")
            << plain << "" << true
            << QStringList{"Edit Block", "Reactivate Block (off)", "Run Block (off)", "Disconnect Block", "-",
                           "Delete Block!"};
        // Busy also turns off Stop Run, which stays visible. Edit, Disconnect and Delete are not
        // affected by a run or by busy.
        QTest::newRow("this Block runs, busy")
            << plain << "a" << true
            << QStringList{"Edit Block", "Reactivate Block (off)", "Run Block (off)", "Stop Run (off)!",
                           "Disconnect Block", "-", "Delete Block!"};
        // Disconnect is left out altogether for a Block that is already disconnected, not shown as
        // disabled.
        QTest::newRow("disconnected") << QByteArray(R"({"block_id":"a","status":"disconnected"})") << "" << false
                                      << QStringList{"Edit Block", "Reactivate Block", "Run Block", "-", "Delete Block!"};
        // Without a block_id there is nothing for the actions to refer to, and the menu comes back
        // empty, without even the divider.
        QTest::newRow("no block_id") << QByteArray(R"({"scope":"Imported"})") << "" << false << QStringList{};
    }

    void menu()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, running);
        QFETCH(bool, busy);
        QFETCH(QStringList, items);
        const std::optional<QString> runningID = running.isEmpty() ? std::nullopt : std::optional(running);
        // Items are compared in order, so moving one in the menu fails each row that shows it.
        QCOMPARE(describe(BlockGraphView::menuItems(row(json), runningID, busy)), items);
    }

    void legendAndSymbols()
    {
        QStringList labels;
        for (const BlockGraphLegend::Status &status : BlockGraphLegend::canvasStatuses())
            labels.append(status.first + '=' + status.second);
        // Pins the legend's order and its wording, where the status "planned" is labelled "Ready".
        QCOMPARE(labels, (QStringList{"active=Active", "planned=Ready", "completed=Completed", "blocked=Blocked",
                                      "stale=Stale"}));
        // The second argument of QVERIFY2 is the failure message, so a missing symbol is reported
        // by name.
        for (const char *symbol : {"arrow.up.right", "chevron.right", "chevron.down"})
            QVERIFY2(Icons::hasSymbol(QString::fromLatin1(symbol)), symbol);
    }
};

// Defines main() for these tests, so this source must be linked into a program of its own, apart
// from other test sources that do the same.
QTEST_MAIN(TestBlockGraphParts)
#include "tst_BlockGraphParts.moc"
