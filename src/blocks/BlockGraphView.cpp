/*
 * Shows Blocks as movable cards with edges between them and turns pointer, keyboard and
 * accessibility input into selection, edits and stored offsets. New Blocks pass through
 * rebuildNodes(), which keeps one card per id, and then relayout(), which places cards and edges.
 * m_base holds the automatic layout and m_placed the same layout with the manual offsets added.
 * Positions in both are content coordinates, and contentPadding is added on the way to the scene.
 * Results leave through the on… callbacks, which may be unset. While m_draggingBlockID is set,
 * saved offsets, scrolling by wheel and keys are held back.
 */
#include "blocks/BlockGraphView.h"

#include "blocks/BlockGraphEdges.h"
#include "blocks/BlockGraphLegend.h"
#include "blocks/BlockGraphNode.h"
#include "client/BoundedText.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal focusRingRadius = 6;
}

BlockGraphView::BlockGraphView(QWidget *parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(AppTheme::canvas());
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view's own drag modes stay off because the mouse handlers below move the cards.
    setDragMode(QGraphicsView::NoDrag);
    setMouseTracking(true);
    PaintedItems::enable();
    setAccessibleName(QStringLiteral("Blocks diagram"));
    viewport()->setMouseTracking(true);

    m_edges = new BlockGraphEdges;
    // Cards have z values from 0 upwards, so −1 keeps the edges behind them.
    m_edges->setZValue(-1);
    m_edges->setPos(contentPadding, contentPadding);
    scene()->addItem(m_edges);

    // A child of the view and not an item of the scene, so the legend stays in its corner while
    // the diagram scrolls.
    m_legend = new BlockGraphLegend(BlockGraphLegend::canvasStatuses(), this);
    m_legend->raise();

    m_clickTimer.setSingleShot(true);
    // The id is read when the timer fires, so the latest click decides what gets selected.
    connect(&m_clickTimer, &QTimer::timeout, this, [this] { select(m_clickedID); });

    // Comes last, since it needs the scene and the edges item; with no Blocks yet it still gives
    // the scene its size.
    relayout();
}

BlockGraphView::~BlockGraphView() = default;

// ---- inputs -------------------------------------------------------------------------

void BlockGraphView::setBlocks(const QList<BlockRow> &blocks)
{
    // Cards have to exist before relayout(), which places those it finds in m_nodes and creates
    // none.
    m_blocks = blocks;
    rebuildNodes();
    relayout();
}

// Takes a selection made elsewhere, so onSelect is not called. select() is the way for the user's
// own choices.
void BlockGraphView::setSelectedID(const std::optional<QString> &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    refreshSelection();
}

void BlockGraphView::setRunningBlockID(const std::optional<QString> &id)
{
    // Nothing is redrawn: the value is read when a context menu is built.
    m_runningBlockID = id;
}

void BlockGraphView::setRunBusy(bool busy)
{
    m_runBusy = busy;
}

void BlockGraphView::setSavedOffsets(const StoredOffsets &offsets)
{
    if (offsets == m_savedOffsets)
        return;
    // Recorded even during a drag, so the comparison above is made against the last value
    // received.
    m_savedOffsets = offsets;
    // While a card is dragged the canvas's own offsets win; the drag hands them
    // over when it ends.
    if (m_draggingBlockID)
        return;
    m_manualOffsets = BlockGraphView::offsets(offsets);
    relayout();
}

// ---- pure rules -------------------------------------------------------------------------

double BlockGraphView::layoutWidth(double measuredWidth)
{
    // Takes the reserve off the measured width, but gives at least 320, however narrow the view
    // is.
    return std::max(measuredWidth - sideReserve, BlockGraphLayout::minimumWidth);
}

BlockGraphView::Offsets BlockGraphView::offsets(const StoredOffsets &stored)
{
    Offsets result;
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        // The first number is dx and the second dy. Lists with fewer than two are dropped and
        // further numbers ignored: {12, −5, 9} becomes (12, −5), while {12} gives no entry.
        if (it->size() >= 2)
            result.insert(it.key(), QSizeF(it->at(0), it->at(1)));
    }
    return result;
}

// The reverse of offsets(). Entries of (0, 0) are written too.
BlockGraphView::StoredOffsets BlockGraphView::storedOffsets(const Offsets &offsets)
{
    StoredOffsets result;
    for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
        result.insert(it.key(), {it->width(), it->height()});
    return result;
}

// Counts how often an id is named as parent. An id without children has no entry, and reading it
// with value() gives 0; a parent that is not in the list is counted as well.
QHash<QString, int> BlockGraphView::childCounts(const QList<BlockRow> &blocks)
{
    QHash<QString, int> counts;
    for (const BlockRow &block : blocks) {
        if (const auto parent = block.parentID())
            ++counts[*parent];
    }
    return counts;
}

QList<BlockGraphView::MenuItem> BlockGraphView::menuItems(const BlockRow &row,
                                                          const std::optional<QString> &runningBlockID, bool runBusy)
{
    using Action = MenuItem::Action;
    // Starting needs both: no Block running and no request under way. The menu keeps the two
    // entries in view but disabled otherwise.
    const bool runFree = !runningBlockID && !runBusy;
    QList<MenuItem> items;
    // A record without its own "block_id" offers nothing: every action would
    // be sent with an id made up on this side (and saving would make a new Block).
    if (!row.hasBlockID())
        return items;
    items.append({Action::Edit, QStringLiteral("Edit Block"), true, false});
    items.append({Action::Reactivate, QStringLiteral("Reactivate Block"), runFree, false});
    items.append({Action::Run, QStringLiteral("Run Block"), runFree, false});
    // Offered on the running Block alone. With A running and not busy, A's menu has an enabled
    // Stop, and B's has none and a disabled Run.
    if (runningBlockID && *runningBlockID == row.id)
        items.append({Action::Stop, QStringLiteral("Stop Run"), !runBusy, true});
    if (!row.isDisconnected())
        items.append({Action::Disconnect, QStringLiteral("Disconnect Block"), true, false});
    items.append({Action::Separator, QString(), true, false});
    items.append({Action::Delete, QStringLiteral("Delete Block"), true, true});
    return items;
}

// ---- layout -----------------------------------------------------------------------------

const BlockGraphLayout &BlockGraphView::layout(double width)
{
    // The reference points into the cache, and a later call with other Blocks or another width can
    // change what it refers to; relayout() copies it.
    return m_layoutCache.layout(m_blocks, width);
}

// Uses the view's width and not the viewport's, so a scroll bar that appears does not narrow the
// layout and set off another change.
double BlockGraphView::currentLayoutWidth() const
{
    return layoutWidth(width());
}

// Matches the cards to m_blocks: reuses a card whose id is still there, creates missing ones and
// deletes the rest. Reused cards keep their hover and animation state.
void BlockGraphView::rebuildNodes()
{
    const QStringList before = std::exchange(m_cardOrder, {});
    QSet<QString> kept;
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        const BlockRow &block = m_blocks.at(i);
        // The first row of a repeated id makes the card: ids A, B, A give the order A, B.
        if (kept.contains(block.id))
            continue; // one card per id
        kept.insert(block.id);
        m_cardOrder.append(block.id);
        BlockGraphNode *card = m_nodes.value(block.id);
        if (!card) {
            card = new BlockGraphNode(block);
            const QString id = block.id;
            // Captures the id and not the row, so a click looks up the record as it is then, after
            // later setRow() calls.
            card->onOpen = [this, id] { open(id); };
            scene()->addItem(card);
            m_nodes.insert(block.id, card);
        } else {
            card->setRow(block);
        }
        card->setZValue(double(i)); // later cards above earlier ones
    }
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        // Deleting the item also takes it out of the scene. erase() returns the next entry, so the
        // loop must not step on again.
        delete it.value();
        it = m_nodes.erase(it);
    }
    // Done after the cards are settled, because a card's child count depends on other rows and can
    // change while its own row does not.
    const QHash<QString, int> children = childCounts(m_blocks);
    for (const BlockRow &block : std::as_const(m_blocks)) {
        if (BlockGraphNode *card = m_nodes.value(block.id)) {
            card->setChildCount(children.value(block.id));
            card->setDependencyCount(int(block.dependencyIDs().size()));
        }
    }
    // New cards start unselected, and the selected id may have gained or lost its card.
    refreshSelection();
    // Compares ids and their order; new contents in the same cards do not count as a replacement.
    if (m_cardOrder != before)
        PaintedItems::itemsReplaced(this);
}

// Rebuilds placement from the automatic layout and the manual offsets, so running it again gives
// the same result. It also drops what moveCard() changed in m_placed.
void BlockGraphView::relayout()
{
    m_base = layout(currentLayoutWidth());
    m_placed = m_base.applying(m_manualOffsets);
    m_edges->setContent(m_blocks, m_placed);
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        const auto position = m_placed.positions.constFind(it.key());
        // A card without a position is hidden rather than deleted, and comes back when a later
        // layout places it.
        it.value()->setVisible(position != m_placed.positions.cend());
        if (position != m_placed.positions.cend())
            it.value()->setPos(*position + QPointF(contentPadding, contentPadding));
    }
    // Set explicitly, since a scene left to itself grows with its items but does not shrink again.
    scene()->setSceneRect(0, 0, m_placed.size.width() + 2 * contentPadding,
                          m_placed.size.height() + 2 * contentPadding);
}

// Puts the capsule, not the widget, legendInset from the left and bottom edges. The widget begins
// further out because of its shadow: with an inset of 16 and a left margin of 10 it would sit at x
// = 6.
void BlockGraphView::placeLegend()
{
    m_legend->resize(m_legend->sizeHint());
    const QRectF capsule = m_legend->capsuleRect();
    m_legend->move(int(std::lround(legendInset - capsule.left())),
                   int(std::lround(height() - legendInset - capsule.bottom())));
    m_legend->raise();
}

void BlockGraphView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    relayout();
    placeLegend();
}

BlockGraphNode *BlockGraphView::node(const QString &id) const
{
    return m_nodes.value(id);
}

// Takes a point in layout coordinates, without the padding, and allows for the current scroll
// position.
QPoint BlockGraphView::viewportPoint(const QPointF &contentPoint) const
{
    return mapFromScene(contentPoint + QPointF(contentPadding, contentPadding));
}

// Returns a copy of the first row with this id, the same row that made the card when ids repeat.
std::optional<BlockRow> BlockGraphView::rowFor(const QString &id) const
{
    for (const BlockRow &block : m_blocks) {
        if (block.id == id)
            return block;
    }
    return std::nullopt;
}

// ---- selection --------------------------------------------------------------------------

void BlockGraphView::select(const QString &id)
{
    // Selecting the same card again calls nothing. Otherwise the state is complete before onSelect
    // runs, so a callback that hands the id back to setSelectedID() changes nothing.
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    refreshSelection();
    if (onSelect)
        onSelect(m_selectedID);
}

void BlockGraphView::refreshSelection()
{
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
        it.value()->setSelectedCard(m_selectedID && *m_selectedID == it.key());
    m_edges->setSelectedID(m_selectedID);
    // The selected card is the one the keyboard is on.
    const int current = accessibleCurrentItem();
    // Announces a card when it becomes current, not on each refresh. With no current card −1 is
    // remembered, so choosing the same card later is announced again.
    if (current >= 0 && current != m_announcedCard) {
        PaintedItems::selectionChanged(this, current);
        PaintedItems::currentChanged(this, current);
    }
    m_announcedCard = current;
}

void BlockGraphView::open(const QString &id)
{
    // A click still waiting would otherwise select its own card after this one was opened.
    m_clickTimer.stop();
    select(id);
    edit(id);
}

// Looks the row up by id, so onEdit gets the present record. A Block that is gone or has no
// "block_id" is passed over.
void BlockGraphView::edit(const QString &id)
{
    const std::optional<BlockRow> row = rowFor(id);
    if (row && row->hasBlockID() && onEdit)
        onEdit(*row);
}

// ---- dragging ---------------------------------------------------------------------------

void BlockGraphView::dragChanged(const QString &id, const QPointF &translation)
{
    // Saved once per drag, because translation is measured from the press and not from the last
    // step. From an offset of 10, moves of 5 and then 8 give 15 and 18; adding to the current
    // offset would give 23.
    if (!m_dragOriginOffsets.contains(id))
        m_dragOriginOffsets.insert(id, m_manualOffsets.value(id, QSizeF(0, 0)));
    m_draggingBlockID = id;
    const QSizeF origin = m_dragOriginOffsets.value(id);
    // Kept as dragged: only the placement clamps, so a card pulled past an edge
    // comes back on screen only once its offset is back in range.
    m_manualOffsets.insert(id, QSizeF(origin.width() + translation.x(), origin.height() + translation.y()));
    select(id);
    // A drag step moves one card: only it and its edges are placed and repainted.
    if (!moveCard(id))
        relayout();
}

// The cheap path of a drag step. Returns false, with nothing changed, when the card cannot be
// placed alone, and the caller then lays out everything.
bool BlockGraphView::moveCard(const QString &id)
{
    const auto base = m_base.positions.constFind(id);
    BlockGraphNode *card = m_nodes.value(id);
    if (base == m_base.positions.cend() || !card || !m_placed.positions.contains(id))
        return false;
    // The same clamping as the whole layout's, for this card alone.
    BlockGraphLayout one;
    // Starts from the automatic size, so the card is clamped to the same width as in the full
    // layout, and the height grows if this card needs it.
    one.size = m_base.size;
    one.positions.insert(id, *base);
    const BlockGraphLayout moved = one.applying({{id, m_manualOffsets.value(id)}});
    // The scene must grow, which is relayout()'s work: if 400 is placed and this card needs 430,
    // the step is handed back. A card moved up leaves the height as it is until the next full
    // layout.
    if (moved.size.height() > m_placed.size.height())
        return false;
    const QPointF position = moved.positions.value(id);
    // m_placed, the edges and the card have to agree, so the three are updated together.
    m_placed.positions.insert(id, position);
    m_edges->moveBlock(id, position);
    card->setPos(position + QPointF(contentPadding, contentPadding));
    return true;
}

void BlockGraphView::dragEnded(const QString &id, const QPointF &translation)
{
    // take() also forgets the origin, so the next drag of this card starts from its new offset.
    if (m_dragOriginOffsets.contains(id)) {
        const QSizeF origin = m_dragOriginOffsets.take(id);
        m_manualOffsets.insert(id, QSizeF(origin.width() + translation.x(), origin.height() + translation.y()));
    }
    // Cleared before the callback, so that offsets sent back through setSavedOffsets() during it
    // are applied and not held back.
    m_draggingBlockID.reset();
    relayout();
    persistManualOffsets();
}

void BlockGraphView::persistManualOffsets()
{
    // Hands over the whole map, including offsets of Blocks that are not on the diagram at
    // present.
    if (onOffsetsChanged)
        onOffsetsChanged(storedOffsets(m_manualOffsets));
}

// ---- pointer ----------------------------------------------------------------------------

BlockGraphNode *BlockGraphView::cardAt(const QPoint &viewportPoint, bool *onOpenButton) const
{
    if (onOpenButton)
        *onOpenButton = false;
    // Edges and other items can be among the hits; they match no card, and the search goes on
    // below them.
    const QList<QGraphicsItem *> hits = items(viewportPoint); // topmost first
    for (QGraphicsItem *item : hits) {
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
            BlockGraphNode *card = it.value();
            // The button is a child drawn over its card, so it comes first in the hits and is told
            // apart from the card here.
            if (item == card->openButton() && card->openButton()->isVisible()) {
                if (onOpenButton)
                    *onOpenButton = true;
                return card;
            }
            if (item == card)
                return card;
        }
    }
    return nullptr;
}

void BlockGraphView::mousePressEvent(QMouseEvent *event)
{
    m_press.reset();
    // Other buttons start no press and are not passed to the scene; the menu has its own event.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    bool onOpenButton = false;
    BlockGraphNode *card = cardAt(event->position().toPoint(), &onOpenButton);
    if (onOpenButton) {
        // m_press stays empty, which is how the move and release handlers know that the button has
        // this click.
        QGraphicsView::mousePressEvent(event); // the button takes it
        return;
    }
    // A new press ends the wait of an earlier click: what it does comes first.
    m_clickTimer.stop();
    // Keeps the id and not the card, as the card may be deleted before the release. The point is
    // in scene coordinates, so scrolling in between is allowed for.
    if (card)
        m_press = Press{card->row().id, mapToScene(event->position().toPoint())};
    event->accept();
}

void BlockGraphView::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event); // hover
    if (!m_press || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF translation = mapToScene(event->position().toPoint()) - m_press->scenePoint;
    // The threshold holds back the start alone. Once dragging, a card follows even when brought
    // back close to where it was pressed. A move of (3, 4) counts as 5.
    if (!m_draggingBlockID && std::hypot(translation.x(), translation.y()) < dragThreshold)
        return;
    dragChanged(m_press->blockID, translation);
}

void BlockGraphView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_press) {
        QGraphicsView::mouseReleaseEvent(event); // the open button's own click
        return;
    }
    const Press press = *m_press;
    m_press.reset();
    // A press that became a drag ends here and does not select through the timer; dragChanged()
    // has already selected the card.
    if (m_draggingBlockID) {
        dragEnded(press.blockID, mapToScene(event->position().toPoint()) - press.scenePoint);
        return;
    }
    // Qt delivers the first press of a double click as a click of its own: the
    // selection waits until no double click can follow, so a double click
    // leaves it as it was.
    m_clickedID = press.blockID;
    m_clickTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void BlockGraphView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Without a press, the release that follows a double click starts no new click timer.
    m_press.reset();
    if (event->button() != Qt::LeftButton)
        return;
    bool onOpenButton = false;
    BlockGraphNode *card = cardAt(event->position().toPoint(), &onOpenButton);
    if (onOpenButton) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    if (!card || !card->row().hasBlockID())
        return; // nothing to edit: a pending click still selects
    // Cancels the selection left waiting by the first click, then edits without selecting.
    m_clickTimer.stop();
    edit(card->row().id);
}

// Returns null when the row offers no actions. Otherwise the menu belongs to parent, and the
// caller shows it and arranges its deletion.
QMenu *BlockGraphView::contextMenu(const BlockRow &row, QWidget *parent)
{
    const QList<MenuItem> items = menuItems(row, m_runningBlockID, m_runBusy);
    if (items.isEmpty())
        return nullptr;
    auto *menu = new QMenu(parent);
    for (const MenuItem &item : items) {
        if (item.action == MenuItem::Action::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        action->setData(int(item.action));
        action->setProperty("destructive", item.destructive);
        const MenuItem::Action what = item.action;
        // The row is copied, so the callbacks get the record as it was when the menu was built,
        // even if setBlocks() runs while it is open. Edit goes by the id and gets the current one.
        connect(action, &QAction::triggered, this, [this, what, row] {
            switch (what) {
            case MenuItem::Action::Edit:
                edit(row.id);
                break;
            case MenuItem::Action::Reactivate:
                if (onReactivate)
                    onReactivate(row);
                break;
            case MenuItem::Action::Run:
                if (onRun)
                    onRun(row);
                break;
            case MenuItem::Action::Stop:
                if (onStop)
                    onStop();
                break;
            case MenuItem::Action::Disconnect:
                if (onDisconnect)
                    onDisconnect(row);
                break;
            case MenuItem::Action::Delete:
                if (onDelete)
                    onDelete(row);
                break;
            case MenuItem::Action::Separator:
                break;
            }
        });
    }
    return menu;
}

void BlockGraphView::contextMenuEvent(QContextMenuEvent *event)
{
    BlockGraphNode *card = cardAt(event->pos());
    // No menu opens over empty ground or in the middle of a drag.
    if (!card || m_draggingBlockID)
        return;
    QMenu *menu = contextMenu(card->row(), this);
    if (!menu)
        return;
    // popup() returns at once, so the menu cannot be deleted here and deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void BlockGraphView::wheelEvent(QWheelEvent *event)
{
    if (m_draggingBlockID) {
        event->accept(); // no scrolling while a card is dragged
        return;
    }
    QGraphicsView::wheelEvent(event);
}

void BlockGraphView::keyPressEvent(QKeyEvent *event)
{
    if (m_draggingBlockID) {
        // Swallows keys during a drag, so the selection and scroll position do not move under the
        // pointer.
        event->accept();
        return;
    }
    // Return and Enter edit the selected card, as a double click does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_selectedID) {
        edit(*m_selectedID);
        event->accept();
        return;
    }
    // The arrows, Home and End move the selection from card to card, in the
    // order of the Blocks, and bring the card into view.
    const int count = int(m_cardOrder.size());
    const int current = accessibleCurrentItem();
    int next = -1;
    if (event->modifiers() == Qt::NoModifier && count > 0) {
        switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            // With nothing selected the first arrow press goes to card 0. Otherwise the ends hold
            // without wrapping: among five cards, Down on index 4 stays at 4.
            next = current < 0 ? 0 : std::min(current + 1, count - 1);
            break;
        case Qt::Key_Up:
        case Qt::Key_Left:
            next = current < 0 ? 0 : std::max(current - 1, 0);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = count - 1;
            break;
        default:
            break;
        }
    }
    if (next >= 0) {
        // A click waiting on its timer would otherwise take the selection back from the keyboard.
        m_clickTimer.stop();
        select(m_cardOrder.at(next));
        // A hidden card has no place in the layout, so it can be selected but is not scrolled to.
        if (BlockGraphNode *card = m_nodes.value(m_cardOrder.at(next)); card && card->isVisible())
            ensureVisible(card, int(contentPadding), int(contentPadding));
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

// ---- the focus ring ------------------------------------------------------------------

void BlockGraphView::paintEvent(QPaintEvent *event)
{
    QGraphicsView::paintEvent(event);
    if (!hasKeyboardFocus(this))
        return;
    // Painted on the viewport after the scene, so the ring lies over the cards; it is moved in by
    // 1 so the edge does not cut it off.
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), focusRingRadius);
}

// Scrolling moves the viewport's pixels, the ring with them: drawn again in place.
void BlockGraphView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    if (hasKeyboardFocus(this))
        viewport()->update();
}

void BlockGraphView::focusInEvent(QFocusEvent *event)
{
    QGraphicsView::focusInEvent(event);
    // The whole viewport is repainted so that the ring appears; losing focus does the same to
    // remove it.
    viewport()->update();
    PaintedItems::focusEntered(this);
}

void BlockGraphView::focusOutEvent(QFocusEvent *event)
{
    QGraphicsView::focusOutEvent(event);
    viewport()->update();
}

// ---- accessibility ------------------------------------------------------------------

QString BlockGraphView::accessibleItemText(int index, QAccessible::Text kind) const
{
    // The index counts in m_cardOrder. One out of range gives no card and so an empty text.
    const BlockGraphNode *card = index >= 0 && index < m_cardOrder.size() ? m_nodes.value(m_cardOrder.at(index)) : nullptr;
    if (!card)
        return {};
    switch (kind) {
    case QAccessible::Name:
        return BoundedText::title(card->row().title());
    case QAccessible::Description:
        return BlockGraphNode::accessibleDescription(card->row(), card->childCount(), card->dependencyCount());
    default:
        return {};
    }
}

QRect BlockGraphView::accessibleItemRect(int index) const
{
    const BlockGraphNode *card = index >= 0 && index < m_cardOrder.size() ? m_nodes.value(m_cardOrder.at(index)) : nullptr;
    if (!card || !card->isVisible())
        return {};
    // Goes from item to scene to viewport, then to the view's own coordinates below, and leaves
    // out the halo.
    const QRect inViewport = mapFromScene(card->mapToScene(BlockGraphNode::cardRect())).boundingRect();
    return inViewport.translated(viewport()->pos());
}

QAccessible::State BlockGraphView::accessibleItemState(int index) const
{
    QAccessible::State state;
    state.selectable = true;
    // An index out of range is reported as not selected.
    state.selected = index >= 0 && index < m_cardOrder.size() && m_selectedID && *m_selectedID == m_cardOrder.at(index);
    return state;
}

int BlockGraphView::accessibleCurrentItem() const
{
    // Gives −1 both when nothing is selected and when the selected id has no card.
    return m_selectedID ? int(m_cardOrder.indexOf(*m_selectedID)) : -1;
}

int BlockGraphView::accessibleItemAt(const QPoint &point) const
{
    // The point arrives in the view's coordinates, while cardAt() expects the viewport's.
    const BlockGraphNode *card = cardAt(viewport()->mapFrom(this, point));
    return card ? int(m_cardOrder.indexOf(card->row().id)) : -1;
}

void BlockGraphView::doAccessibleItemAction(int index, const QString &action)
{
    if (index < 0 || index >= m_cardOrder.size())
        return;
    const QString id = m_cardOrder.at(index);
    // Focusing selects the card and brings the keyboard here; pressing selects it and opens it for
    // editing, like the card's open button.
    if (action == QAccessibleActionInterface::setFocusAction()) {
        setFocus(Qt::OtherFocusReason);
        select(id);
    } else if (action == QAccessibleActionInterface::pressAction()) {
        open(id);
    }
}
