#pragma once

#include "blocks/BlockDiagramSpace.h"
#include "blocks/BlockGraphLayout.h"
#include "blocks/BlockRow.h"
#include "ui/PaintedItemsAccessible.h"

#include <QGraphicsView>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class BlockGraphEdges;
class BlockGraphLegend;
class BlockGraphNode;
class QMenu;

// The scrolling diagram of one Space: a card per Block at its automatic place
// plus the Space's manual offsets, the edges beneath the cards and the legend
// pinned to the lower left corner. A click selects a Block, a double click
// edits it (without changing the selection), a drag moves its card and a right
// click opens its actions. The canvas owns no Block data: the screen hands it
// the Blocks, the stored offsets, the selection and the run state, and hears of
// every action and of the new offsets at the end of each drag through the
// callbacks. One canvas per Space: a new Space gets a new canvas. With the
// keyboard's focus the canvas rings its visible edge. To assistive technology
// the canvas is a list with one item per card, in the order of the Blocks.
class BlockGraphView : public QGraphicsView, public PaintedItemsSource
{
    Q_OBJECT

public:
    using Offsets = QHash<QString, QSizeF>;                 // Block id → (dx, dy)
    using StoredOffsets = BlockDiagramSpace::Positions;     // Block id → [dx, dy]

    static constexpr qreal sideReserve = 40;     // taken from the measured width
    static constexpr qreal contentPadding = 12;  // around the diagram's content
    static constexpr qreal dragThreshold = 4;    // movement before a press is a drag
    static constexpr int legendInset = 18;

    explicit BlockGraphView(QWidget *parent = nullptr);
    ~BlockGraphView() override;

    // ---- what the screen hands in ----
    void setBlocks(const QList<BlockRow> &blocks);
    const QList<BlockRow> &blocks() const { return m_blocks; }
    // The selection as the screen holds it; the canvas's own changes go out through onSelect.
    void setSelectedID(const std::optional<QString> &id);
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    void setRunningBlockID(const std::optional<QString> &id);
    const std::optional<QString> &runningBlockID() const { return m_runningBlockID; }
    void setRunBusy(bool busy);
    bool runBusy() const { return m_runBusy; }
    // The Space's stored positions. Followed only while no card is dragged.
    void setSavedOffsets(const StoredOffsets &offsets);
    const StoredOffsets &savedOffsets() const { return m_savedOffsets; }

    // ---- what the canvas hands out ----
    std::function<void(const std::optional<QString> &)> onSelect;
    std::function<void(const BlockRow &)> onEdit;
    std::function<void(const BlockRow &)> onReactivate;
    std::function<void(const BlockRow &)> onRun;
    std::function<void()> onStop;
    std::function<void(const BlockRow &)> onDisconnect;
    std::function<void(const BlockRow &)> onDelete;
    // Once per drag, at its end: every offset of the canvas, those of Blocks not
    // on it included.
    std::function<void(const StoredOffsets &)> onOffsetsChanged;

    // ---- state ----
    const Offsets &manualOffsets() const { return m_manualOffsets; }
    const std::optional<QString> &draggingBlockID() const { return m_draggingBlockID; }
    // The automatic layout for a layout width, through the canvas's cache.
    const BlockGraphLayout &layout(double width);
    // The layout the cards are placed by now (offsets applied), in content coordinates.
    const BlockGraphLayout &placedLayout() const { return m_placed; }
    double currentLayoutWidth() const;
    BlockGraphNode *node(const QString &id) const;
    BlockGraphEdges *edgesItem() const { return m_edges; }
    BlockGraphLegend *legend() const { return m_legend; }
    // Where a point of the diagram's content is in the viewport.
    QPoint viewportPoint(const QPointF &contentPoint) const;
    // The actions of a Block's context menu (shown by a right click); nullptr
    // for a record without its own id, which offers none.
    QMenu *contextMenu(const BlockRow &row, QWidget *parent);

    // The cards' Block ids in the order assistive technology reads them.
    const QStringList &cardOrder() const { return m_cardOrder; }

    QAccessible::Role accessibleContainerRole() const override { return QAccessible::List; }
    QAccessible::Role accessibleItemRole() const override { return QAccessible::ListItem; }
    int accessibleItemCount() const override { return int(m_cardOrder.size()); }
    QString accessibleItemText(int index, QAccessible::Text kind) const override;
    QRect accessibleItemRect(int index) const override;
    QAccessible::State accessibleItemState(int index) const override;
    int accessibleCurrentItem() const override;
    int accessibleItemAt(const QPoint &point) const override;
    void doAccessibleItemAction(int index, const QString &action) override;

    // ---- pure rules ----
    static double layoutWidth(double measuredWidth);
    // Entries with at least two numbers, as (first, second); others dropped.
    static Offsets offsets(const StoredOffsets &stored);
    static StoredOffsets storedOffsets(const Offsets &offsets);
    // Per parent id, how many Blocks of `blocks` name it.
    static QHash<QString, int> childCounts(const QList<BlockRow> &blocks);

    struct MenuItem
    {
        enum class Action { Edit, Reactivate, Run, Stop, Disconnect, Separator, Delete };
        Action action;
        QString title; // empty for the separator
        bool enabled = true;
        bool destructive = false;
        friend bool operator==(const MenuItem &, const MenuItem &) = default;
    };
    // The context menu of `row`, in order, only the items shown.
    static QList<MenuItem> menuItems(const BlockRow &row, const std::optional<QString> &runningBlockID, bool runBusy);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Press
    {
        QString blockID;
        QPointF scenePoint;
    };

    void rebuildNodes();
    void relayout();
    // Places the one card `id` by its offset (its edges follow); false when that
    // would need a taller canvas, which only relayout() gives.
    bool moveCard(const QString &id);
    void placeLegend();
    void select(const QString &id);
    void refreshSelection();
    void dragChanged(const QString &id, const QPointF &translation);
    void dragEnded(const QString &id, const QPointF &translation);
    void persistManualOffsets();
    void open(const QString &id);
    void edit(const QString &id);
    std::optional<BlockRow> rowFor(const QString &id) const;
    BlockGraphNode *cardAt(const QPoint &viewportPoint, bool *onOpenButton = nullptr) const;

    QList<BlockRow> m_blocks;
    std::optional<QString> m_selectedID;
    std::optional<QString> m_runningBlockID;
    bool m_runBusy = false;
    StoredOffsets m_savedOffsets;

    BlockGraphLayoutCache m_layoutCache;
    BlockGraphLayout m_placed;
    BlockGraphLayout m_base; // the automatic layout m_placed was made from
    Offsets m_manualOffsets;
    Offsets m_dragOriginOffsets;
    std::optional<QString> m_draggingBlockID;

    std::optional<Press> m_press;
    QTimer m_clickTimer; // a click selects once it is clear that no double click follows
    QString m_clickedID;

    BlockGraphEdges *m_edges;
    QHash<QString, BlockGraphNode *> m_nodes;
    QStringList m_cardOrder; // the ids of m_nodes, in the order of m_blocks
    int m_announcedCard = -1; // the selected card as assistive technology last heard of it
    BlockGraphLegend *m_legend;
};
