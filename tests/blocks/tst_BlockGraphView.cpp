/*
 * Drives a real BlockGraphView with synthetic mouse and key events and checks both what it shows
 * and what it reports. Each test builds a Canvas from JSON records, sends events at points worked
 * out from the current layout, then compares positions, edges and the recorded callbacks. The
 * Canvas plays the part of the surrounding screen: a selection the view reports is written
 * straight back to it, while offsets are merely recorded. A click on a card is reported after the
 * double-click interval, so that interval is shortened first and late selections are awaited with
 * the QTRY macros.
 */
#include "blocks/BlockGraphEdges.h"
#include "blocks/BlockGraphLegend.h"
#include "blocks/BlockGraphNode.h"
#include "blocks/BlockGraphView.h"
#include "support/AccessibilityEvents.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

#include <memory>

namespace {

// Builds a row from a record, so fields left out of the JSON take whatever fromRecord gives them.
// The text has to be valid JSON: it comes from the tests' own literals, so a decoding failure is a
// mistake in the test and is asserted.
BlockRow row(const QByteArray &json)
{
    const auto value = JSONValue::decode(json);
    Q_ASSERT(value);
    return BlockRow::fromRecord(*value);
}

constexpr int clickInterval = 120; // the double-click interval the tests run with

// A canvas 840 wide (layout width 800: a lone card of level 0 is centred at
// (400, 78)) with every callback recorded.
struct Canvas
{
    BlockGraphView view;
    QList<std::optional<QString>> selections;
    QStringList edits;
    QStringList runs;
    int stops = 0;
    QList<BlockGraphView::StoredOffsets> handedOver;

    // Sets size, offsets and blocks before hooking up the callbacks, so nothing from the setup
    // lands in the lists. The callbacks capture `this`, so a Canvas must stay where it was built.
    explicit Canvas(const QList<BlockRow> &blocks, const BlockGraphView::StoredOffsets &saved = {})
    {
        view.resize(840, 520);
        view.setSavedOffsets(saved);
        view.setBlocks(blocks);
        // The write-back happens inside the callback, so setSelectedID must not report to onSelect
        // in turn, or the two would call each other without end.
        view.onSelect = [this](const std::optional<QString> &id) {
            selections.append(id);
            view.setSelectedID(id); // the screen's binding writes it back
        };
        view.onEdit = [this](const BlockRow &block) { edits.append(block.id); };
        view.onRun = [this](const BlockRow &block) { runs.append(block.id); };
        view.onStop = [this] { ++stops; };
        view.onOffsetsChanged = [this](const BlockGraphView::StoredOffsets &offsets) { handedOver.append(offsets); };
        view.show();
    }

    QWidget *port() { return view.viewport(); }
    // The shift is measured from the card's centre. The point follows the layout as it stands now,
    // so ask again after a card has moved instead of reusing an old point.
    QPoint at(const QString &id, QPointF shift = {}) { return view.viewportPoint(center(id) + shift); }
    // An unknown id gives (0, 0), the default of value(), and not a failure.
    QPointF center(const QString &id) { return view.placedLayout().positions.value(id); }

    // A scroll area gets its mouse events through the viewport, so that is the receiver. sendEvent
    // delivers at once and bypasses the step where Qt turns two quick presses into a double click,
    // so a double click has to be sent explicitly.
    void send(QEvent::Type type, QPoint point, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(point), QPointF(port()->mapToGlobal(point)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(port(), &event);
    }
    void press(QPoint point) { send(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton); }
    // A move has no button of its own; the held buttons tell a drag from hovering, so pass false
    // to hover.
    void move(QPoint point, bool held = true)
    {
        send(QEvent::MouseMove, point, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
    }
    void release(QPoint point) { send(QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton); }
    // Follows Qt's order for a real double click, where the second press is replaced by the
    // double-click event. The first press and release look just like a single click, which is why
    // the view has to hold its selection back.
    void doubleClick(QPoint point)
    {
        press(point);
        release(point);
        send(QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
        release(point);
    }
    // Presses at `from` and moves by `by` in `steps` equal steps, without releasing.
    void drag(QPoint from, QPoint by, int steps)
    {
        press(from);
        // Multiplying before dividing makes the last step land exactly on from + by; points
        // between are rounded to whole pixels. (-500, 0) in 5 steps gives -100, -200 and so on
        // down to -500.
        for (int i = 1; i <= steps; ++i)
            move(from + by * i / steps);
    }
};

} // namespace

// The diagram canvas on the offscreen platform: layout, dragging with its
// single hand-over, clicks and double clicks, the open button, the stored
// offsets it follows, the legend and the context menu.
class TestBlockGraphView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the tests and holds for the whole application. The waits below are
        // multiples of the same constant, so they follow a change to it.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(clickInterval);
    }

    // The stored offset is the full distance dragged, while the place on screen is clamped. From
    // 400 a drag of -500 aims at -100, but half a card is 140 wide and 20 stay free beside it, so
    // the centre stops at 160.
    void dragPastTheEdgeStoresTheWholeDistance()
    {
        Canvas canvas({row(R"({"block_id":"a"})")});
        QCOMPARE(canvas.center("a"), QPointF(400, 78));
        QCOMPARE(canvas.view.node("a")->pos(), QPointF(412, 90)); // content padded by 12

        const QPoint start = canvas.at("a");
        canvas.drag(start, QPoint(-500, 0), 5);
        QCOMPARE(canvas.view.draggingBlockID(), std::optional<QString>("a"));
        QCOMPARE(canvas.selections, QList<std::optional<QString>>{QString("a")}); // selected as the drag starts
        // Offsets are handed over once, on release, and not at each step.
        QVERIFY(canvas.handedOver.isEmpty());
        canvas.release(start + QPoint(-500, 0));

        QCOMPARE(canvas.center("a"), QPointF(160, 78)); // clamped on screen
        QCOMPARE(canvas.view.node("a")->pos(), QPointF(172, 90));
        QCOMPARE(canvas.handedOver, (QList<BlockGraphView::StoredOffsets>{{{"a", {-500, 0}}}}));
        QVERIFY(!canvas.view.draggingBlockID());

        // Back to the right: the card moves only once the offset is in range again.
        const QPoint from = canvas.at("a");
        // The new drag goes on from the stored -500, not from the clamped place: +250 gives -250
        // and a centre of 150, still below 160; +400 gives -100 and 300; +500 gives 0 and 400.
        canvas.drag(from, QPoint(250, 0), 5);
        QCOMPARE(canvas.center("a"), QPointF(160, 78)); // offset -250
        canvas.move(from + QPoint(400, 0));
        QCOMPARE(canvas.center("a"), QPointF(300, 78));
        canvas.move(from + QPoint(500, 0));
        QCOMPARE(canvas.center("a"), QPointF(400, 78));
        canvas.release(from + QPoint(500, 0));
        QCOMPARE(canvas.handedOver.size(), 2);
        // A card back at its computed place keeps an entry of zeros; the entry is not removed.
        QCOMPARE(canvas.handedOver.last(), (BlockGraphView::StoredOffsets{{"a", {0, 0}}}));
    }

    // A drag step moves one card: its edges follow it, and every card, edge
    // and position ends where a whole new layout would put it.
    void aDragStepMovesOnlyTheCardAndItsEdges()
    {
        // "c" is tied to "p" as its child and to "d" as its dependency, so its move affects both
        // links. "e" is tied to neither and must stay put.
        const QList<BlockRow> blocks = {row(R"({"block_id":"p"})"),
                                        row(R"({"block_id":"c","parent_block_id":"p","layout_level":1})"),
                                        row(R"({"block_id":"d","layout_level":1,"dependency_block_ids":["c"]})"),
                                        row(R"({"block_id":"e","layout_level":1})")};
        Canvas canvas(blocks);
        const QPointF untouched = canvas.center("e");
        const QPoint start = canvas.at("c");
        canvas.press(start);
        // Each point is measured from the press and not from the previous step, so the moves do
        // not add up.
        for (const QPoint by : {QPoint(30, 10), QPoint(60, 25), QPoint(-40, 40), QPoint(-80, -30)}) {
            canvas.move(start + by);
            QCOMPARE(canvas.view.draggingBlockID(), std::optional<QString>("c"));
            const BlockGraphLayout &placed = canvas.view.placedLayout();
            QCOMPARE(placed.positions.value("c"), canvas.center("c"));
            QCOMPARE(canvas.view.node("c")->pos(), placed.positions.value("c") + QPointF(12, 12));
            QCOMPARE(placed.positions.value("e"), untouched);
            // Edges worked out afresh from the moved positions are the measure for the ones drawn.
            // "c" is passed as the selected id because the start of the drag selected it, and the
            // highlighting is compared too.
            const QList<BlockGraphEdge> expected = BlockGraphEdges::edges(blocks, placed, QString("c"));
            const QList<BlockGraphEdge> &drawn = canvas.view.edgesItem()->currentEdges();
            QCOMPARE(drawn.size(), expected.size());
            for (qsizetype i = 0; i < drawn.size(); ++i) {
                QCOMPARE(drawn.at(i).points, expected.at(i).points);
                QCOMPARE(drawn.at(i).highlighted, expected.at(i).highlighted);
            }
        }
        canvas.release(start + QPoint(-80, -30));
        QVERIFY(!canvas.view.draggingBlockID());
        QCOMPARE(canvas.handedOver.size(), 1);
    }

    void dragThreshold_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<bool>("drags");
        QTest::newRow("3 px") << QPoint(3, 0) << false;
        // These 2 and 2 px add up to 4 but cover only about 2.8 px in a straight line, so the sum
        // of both axes is not what starts a drag.
        QTest::newRow("2 and 2 px") << QPoint(2, 2) << false;
        QTest::newRow("4 px") << QPoint(0, 4) << true;
        QTest::newRow("5 px, less than Qt's drag distance") << QPoint(-5, 0) << true;
    }

    void dragThreshold()
    {
        QFETCH(QPoint, by);
        QFETCH(bool, drags);
        Canvas canvas({row(R"({"block_id":"a"})")});
        const QPoint start = canvas.at("a");
        canvas.drag(start, by, 1);
        canvas.release(start + by);
        // A drag hands over the whole distance from the press, including the pixels it took to
        // pass the threshold: (-5, 0) is stored as -5. Below the threshold nothing is handed over
        // and the release counts as a click.
        QCOMPARE(canvas.handedOver.size(), drags ? 1 : 0);
        if (drags)
            QCOMPARE(canvas.handedOver.first(), (BlockGraphView::StoredOffsets{{"a", {double(by.x()), double(by.y())}}}));
        else
            QTRY_COMPARE(canvas.selections, QList<std::optional<QString>>{QString("a")}); // a click
    }

    void handOverKeepsOffsetsOfBlocksOffTheCanvas()
    {
        // The saved entries cover three cases: "gone" has no card here, "single" has one number
        // too few and "b" has one too many.
        Canvas canvas({row(R"({"block_id":"a"})"), row(R"({"block_id":"b"})")},
                      {{"gone", {5, 6}}, {"single", {1}}, {"b", {10, 0, 99}}});
        const QPoint start = canvas.at("a");
        canvas.drag(start, QPoint(0, 40), 4);
        canvas.release(start + QPoint(0, 40));
        // The map handed over is complete and not limited to the moved card: "gone" survives
        // though its Block is not shown, "b" is cut to two numbers and "single" is dropped.
        QCOMPARE(canvas.handedOver,
                 (QList<BlockGraphView::StoredOffsets>{{{"a", {0, 40}}, {"b", {10, 0}}, {"gone", {5, 6}}}}));
    }

    void storedOffsetsAreFollowedOnlyWhileIdle()
    {
        Canvas canvas({row(R"({"block_id":"a"})")}, {{"a", {0, 50}}});
        // A saved offset is added to the computed place: 78 + 50 = 128.
        QCOMPARE(canvas.center("a"), QPointF(400, 128));
        const QPoint start = canvas.at("a");
        canvas.drag(start, QPoint(-100, 0), 2);
        canvas.view.setSavedOffsets({{"a", {10, 10}}}); // arrives during the drag
        // The drag adds to the offset it began with, so (0, 50) and (-100, 0) make (-100, 50). The
        // (10, 10) that came in meanwhile is not applied and does not show up in the hand-over
        // either.
        QCOMPARE(canvas.view.manualOffsets().value("a"), QSizeF(-100, 50));
        canvas.release(start + QPoint(-100, 0));
        QCOMPARE(canvas.handedOver, (QList<BlockGraphView::StoredOffsets>{{{"a", {-100, 50}}}}));

        canvas.view.setSavedOffsets({}); // the Space arranged afresh
        // With no drag running, an empty map clears the offsets and the card returns to its
        // computed place.
        QCOMPARE(canvas.center("a"), QPointF(400, 78));
        QVERIFY(canvas.view.manualOffsets().isEmpty());
    }

    void doubleClickEditsAndKeepsTheSelection()
    {
        Canvas canvas({row(R"({"block_id":"a"})"), row(R"({"block_id":"b"})")});
        // Selecting from outside is not reported to onSelect, so `selections` stays empty here.
        canvas.view.setSelectedID(QString("b"));
        canvas.doubleClick(canvas.at("a"));
        QCOMPARE(canvas.edits, QStringList{"a"});
        // Twice the interval is long enough for a held-back selection to fire if the double click
        // had failed to cancel it.
        QTest::qWait(clickInterval * 2); // no late selection from the first click
        QVERIFY(canvas.selections.isEmpty());
        QCOMPARE(canvas.view.selectedID(), std::optional<QString>("b"));
        QVERIFY(canvas.view.node("b")->isSelectedCard());

        // A single click selects once no double click can follow.
        canvas.press(canvas.at("a"));
        canvas.release(canvas.at("a"));
        QVERIFY(canvas.selections.isEmpty());
        QTRY_COMPARE(canvas.selections, QList<std::optional<QString>>{QString("a")});
        QCOMPARE(canvas.view.edgesItem()->selectedID(), std::optional<QString>("a"));
        QVERIFY(canvas.view.node("a")->isSelectedCard() && !canvas.view.node("b")->isSelectedCard());
    }

    void returnEditsTheSelectedCard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    }

    // Return and Enter edit the selected card as a double click does; with
    // nothing selected, or a card without its id, nothing opens.
    void returnEditsTheSelectedCard()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        const BlockRow unnamed = row(R"({"scope":"Imported"})");
        Canvas canvas({row(R"({"block_id":"a"})"), row(R"({"block_id":"b"})"), unnamed});
        canvas.view.setFocus();
        // Keys go to the view itself, unlike the mouse events, which go to its viewport.
        QTest::keyClick(&canvas.view, Qt::Key(key), modifiers);
        QVERIFY(canvas.edits.isEmpty());
        canvas.view.setSelectedID(QString("b"));
        QTest::keyClick(&canvas.view, Qt::Key(key), modifiers);
        QCOMPARE(canvas.edits, QStringList{"b"});
        // The row still has an id under which its card can be selected, although its record had
        // none. The list of edits has to stay at the earlier "b".
        canvas.view.setSelectedID(unnamed.id);
        QTest::keyClick(&canvas.view, Qt::Key(key), modifiers);
        QCOMPARE(canvas.edits, QStringList{"b"});
    }

    void openButtonFollowsHoverAndSelection()
    {
        Canvas canvas({row(R"({"block_id":"a"})"), row(R"({"block_id":"b","status":"disconnected"})")});
        BlockGraphNode *card = canvas.view.node("a");
        QVERIFY(!card->isOpenButtonShown());
        // No button is held, so this is hovering; the move to the empty corner at (2, 2) ends it
        // again.
        canvas.move(canvas.at("a"), false);
        QVERIFY(card->isHovering());
        QVERIFY(card->isOpenButtonShown());
        canvas.move(QPoint(2, 2), false);
        QVERIFY(!card->isHovering());
        QVERIFY(!card->isOpenButtonShown());

        // Selection alone brings the button up, without the pointer over the card.
        canvas.view.setSelectedID(QString("a"));
        QVERIFY(card->isOpenButtonShown());
        QVERIFY(card->openButton()->isVisible());
        // The button sits 8 in from the top right corner: it selects, then edits.
        canvas.view.setSelectedID(QString("b"));
        canvas.move(canvas.at("a"), false);
        QTRY_COMPARE(card->openButton()->opacity(), 1.0); // faded in
        // Measured from the card's centre: half the card is 140 by 46 and half the button is 12,
        // so the button's centre lies at (120, -26).
        const QPoint button = canvas.at("a", QPointF(140 - 8 - 12, -46 + 8 + 12));
        canvas.press(button);
        canvas.release(button);
        // Nothing is awaited here: the button selects at once, unlike a click on the card, which
        // waits out the double-click interval.
        QCOMPARE(canvas.selections, QList<std::optional<QString>>{QString("a")});
        QCOMPARE(canvas.edits, QStringList{"a"});
        QVERIFY(canvas.handedOver.isEmpty());

        // Disconnected cards are drawn at 60 % and still answer the pointer.
        QCOMPARE(canvas.view.node("b")->opacity(), 0.6);
        QCOMPARE(card->opacity(), 1.0);
        canvas.move(canvas.at("b"), false);
        QVERIFY(canvas.view.node("b")->isOpenButtonShown());
    }

    void aRecordWithoutItsIdOffersNoEdit()
    {
        const BlockRow unnamed = row(R"({"scope":"Imported"})");
        Canvas canvas({unnamed});
        canvas.view.setSelectedID(unnamed.id);
        // The card is now both selected and hovered, the two states that bring the button up on
        // other cards.
        canvas.move(canvas.at(unnamed.id), false);
        QVERIFY(!canvas.view.node(unnamed.id)->isOpenButtonShown());
        canvas.doubleClick(canvas.at(unnamed.id));
        QVERIFY(canvas.edits.isEmpty());

        // Every action needs the Block's id: no menu at all.
        QVERIFY(!canvas.view.contextMenu(unnamed, nullptr));
    }

    void contextMenuCallsTheScreen()
    {
        const BlockRow a = row(R"({"block_id":"a"})");
        Canvas canvas({a});
        canvas.view.setRunningBlockID(QString("a"));
        // Built without a parent, so the caller owns the menu and has to delete it.
        std::unique_ptr<QMenu> menu(canvas.view.contextMenu(a, nullptr));
        QStringList titles;
        for (QAction *action : menu->actions())
            titles.append(action->isSeparator() ? "-" : action->text());
        // The actions are triggered by position below, so this order matters: 0 edits, 2 runs and
        // 3 stops. The separator takes an index as well.
        QCOMPARE(titles, (QStringList{"Edit Block", "Reactivate Block", "Run Block", "Stop Run", "Disconnect Block", "-",
                                      "Delete Block"}));
        menu->actions().at(3)->trigger();
        QCOMPARE(canvas.stops, 1);
        menu->actions().at(0)->trigger();
        QCOMPARE(canvas.edits, QStringList{"a"});

        // Run is triggered on a menu built after the running id is cleared; the first menu was
        // built while "a" was running.
        canvas.view.setRunningBlockID(std::nullopt);
        menu.reset(canvas.view.contextMenu(a, nullptr));
        menu->actions().at(2)->trigger();
        QCOMPARE(canvas.runs, QStringList{"a"});
    }

    // The layout is 40 narrower than the view but not below 320: a width of 640 gives 600 with the
    // centre at 300, and 200 gives 320 with the centre at 160.
    void layoutFollowsTheWidth()
    {
        Canvas canvas({row(R"({"block_id":"a"})")});
        QCOMPARE(canvas.view.placedLayout().size.width(), 800.0);
        canvas.view.resize(640, 520);
        QCOMPARE(canvas.center("a"), QPointF(300, 78));
        canvas.view.resize(200, 520);
        QCOMPARE(canvas.view.placedLayout().size.width(), 320.0);
        QCOMPARE(canvas.center("a"), QPointF(160, 78));
        QVERIFY(canvas.view.horizontalScrollBar()->maximum() > 0); // scrolls sideways
    }

    void legendStaysInTheLowerLeftCorner()
    {
        QList<BlockRow> blocks;
        // One Block on each of 12 levels makes the content taller than the view, so there is
        // something to scroll. arg() fills both places at once, from b0 on level 0 to b11 on level
        // 11.
        for (int i = 0; i < 12; ++i)
            blocks.append(row(QStringLiteral(R"({"block_id":"b%1","layout_level":%1})").arg(i).toUtf8()));
        Canvas canvas(blocks);
        BlockGraphLegend *legend = canvas.view.legend();
        QCOMPARE(legend->parentWidget(), &canvas.view); // over the canvas, not in the scrolled content
        // Maps the corner anew on each call, so the same check serves after scrolling and
        // resizing. It takes the corner of capsuleRect(), not that of the legend widget.
        const auto corner = [&] { return legend->mapTo(&canvas.view, legend->capsuleRect().bottomLeft().toPoint()); };
        QCOMPARE(corner(), QPoint(18, 520 - 18));
        QVERIFY(canvas.view.verticalScrollBar()->maximum() > 0);
        canvas.view.verticalScrollBar()->setValue(canvas.view.verticalScrollBar()->maximum());
        QCOMPARE(corner(), QPoint(18, 520 - 18));
        canvas.view.resize(700, 400);
        QCOMPARE(corner(), QPoint(18, 400 - 18));
        // Mouse events pass through the legend to the canvas below it, so it does not block the
        // cards it covers.
        QVERIFY(legend->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // To a screen reader the canvas is a list of its cards, each named by its
    // Block's title and described by its status; the selected card is the
    // focused one, and the arrows move it from card to card.
    void cardsAreReadAsAList()
    {
        // The second "p" covers a repeated id: one card is made for it, and the title of the first
        // record wins.
        Canvas canvas({row(R"({"block_id":"p","scope":"Plan the launch","status":"active","summary":"Dates"})"),
                       row(R"({"block_id":"c","scope":"Write the notes","parent_block_id":"p"})"),
                       row(R"({"block_id":"p","scope":"Duplicate id"})"),
                       row(R"({"block_id":"d","scope":"Ship","status":"completed"})")});
        // Qt's accessibility cache owns the interface, so it is not deleted here.
        QAccessibleInterface *list = QAccessible::queryAccessibleInterface(&canvas.view);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Blocks diagram"));
        QCOMPARE(list->childCount(), 3); // one card per id
        const QStringList titles{QStringLiteral("Plan the launch"), QStringLiteral("Write the notes"), QStringLiteral("Ship")};
        const QStringList ids{QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("d")};
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *card = list->child(i);
            QCOMPARE(card->role(), QAccessible::ListItem);
            QCOMPARE(card->text(QAccessible::Name), titles.at(i));
            QVERIFY(card->text(QAccessible::Description).startsWith(canvas.view.node(ids.at(i))->row().statusLabel()));
            QVERIFY(!card->state().selected);
            // Accessible rectangles are in screen coordinates, so the card's centre is mapped to
            // global first. childAt must return the same interface object as child(i), not a
            // second one for the same card.
            const QPoint middle = canvas.port()->mapToGlobal(canvas.at(ids.at(i)));
            QVERIFY2(card->rect().contains(middle), qPrintable(ids.at(i)));
            QCOMPARE(list->childAt(middle.x(), middle.y()), card);
        }
        // Status, relation and summary are joined by commas. The relation is left out for "c",
        // which has no children or dependencies, while a missing status reads as Planned and a
        // missing summary gets words of its own.
        QCOMPARE(list->child(0)->text(QAccessible::Description), QStringLiteral("Active, 1 child, Dates"));
        QCOMPARE(list->child(1)->text(QAccessible::Description), QStringLiteral("Planned, No summary yet"));

        AccessibilityEvents events(&canvas.view);
        canvas.view.activateWindow();
        // A widget gets keyboard focus only in an active window, so activation is awaited before
        // the focus is checked.
        QVERIFY(QTest::qWaitForWindowActive(&canvas.view));
        canvas.view.setFocus();
        QTRY_VERIFY(canvas.view.hasFocus());
        events.clear(); // the canvas's own focus
        // With nothing selected, Down takes the first card, and keys select at once. Down, Down,
        // End and Up visit p, c, d and c.
        QTest::keyClick(&canvas.view, Qt::Key_Down);
        QCOMPARE(canvas.selections, QList<std::optional<QString>>{QString("p")});
        QTest::keyClick(&canvas.view, Qt::Key_Down);
        QTest::keyClick(&canvas.view, Qt::Key_End);
        QTest::keyClick(&canvas.view, Qt::Key_Up);
        QCOMPARE(canvas.view.selectedID(), std::optional<QString>("c"));
        QCOMPARE(events.namesOf(QAccessible::Focus),
                 QStringList({titles.at(0), titles.at(1), titles.at(2), titles.at(1)}));
        QCOMPARE(events.of(QAccessible::Focus).last().index, 1);
        // Each move sends both a focus and a selection event, for the same cards in the same
        // order.
        QCOMPARE(events.namesOf(QAccessible::Selection), events.namesOf(QAccessible::Focus));
        QVERIFY(list->child(1)->state().selected);
        QVERIFY(list->child(1)->state().focused);
        QVERIFY(!list->child(2)->state().selected);
        QCOMPARE(list->focusChild(), list->child(1));

        // A click selects as well, and is told.
        events.clear();
        canvas.press(canvas.at("d"));
        canvas.release(canvas.at("d"));
        // The click's selection comes after the double-click interval, so its event has to be
        // awaited.
        QTRY_COMPARE(events.namesOf(QAccessible::Selection), QStringList{titles.at(2)});
        QVERIFY(list->child(2)->state().selected);

        // A reader's press edits the card, as a double click does.
        list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The pressed card is edited whether or not it is selected: the selection is still on "d".
        QCOMPARE(canvas.edits, QStringList{"p"});

        // Children are asked for again after the change because their places shift: "d" was child
        // 2 and is now child 0.
        canvas.view.setBlocks({row(R"({"block_id":"d","scope":"Ship"})")});
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Ship"));
    }

    void childCountsOnlyCountTheCanvas()
    {
        // Children are counted among the rows shown, dependencies from the Block's own list:
        // "elsewhere" is not on the canvas and still makes 2 deps. Depending on "p" does not make
        // "d" its child.
        Canvas canvas({row(R"({"block_id":"p"})"), row(R"({"block_id":"c","parent_block_id":"p"})"),
                       row(R"({"block_id":"d","dependency_block_ids":["p","elsewhere"]})")});
        QCOMPARE(canvas.view.node("p")->relationText(), std::optional<QString>("1 child"));
        QCOMPARE(canvas.view.node("d")->relationText(), std::optional<QString>("2 deps"));
        // Without "c" among the rows, "p" has no relation text at all instead of a zero count, and
        // the card of "c" is gone.
        canvas.view.setBlocks({row(R"({"block_id":"p"})")});
        QCOMPARE(canvas.view.node("p")->relationText(), std::nullopt);
        QVERIFY(!canvas.view.node("c"));
    }
};

QTEST_MAIN(TestBlockGraphView)
#include "tst_BlockGraphView.moc"
