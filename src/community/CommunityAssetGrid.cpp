/*
 * Draws a scrolling grid of asset cards straight onto one viewport, with no child widget per card.
 * Tiles are known by their index in the asset list: tileRect turns an index into a viewport
 * rectangle and indexAt goes the other way, and painting, mouse, keyboard and accessibility calls
 * all rest on that pair. The current, hovered and pressed indexes are shared by these paths and
 * mean something only for the present list, so setAssets resets or clamps them. Clicks, keys and
 * the accessible press action end in activate, which emits assetActivated.
 */
#include "community/CommunityAssetGrid.h"

#include "community/CommunityAssetCard.h"
#include "client/BoundedText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

CommunityAssetGrid::CommunityAssetGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events would come only while a button is held, and hover would not
    // work.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    PaintedItems::enable();
    setAccessibleName(QStringLiteral("Community assets"));
    verticalScrollBar()->setSingleStep(40);
    // Scrolling moves the tiles under a resting pointer, so the hovered index no longer fits until
    // the next mouse move.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { setHovered(-1); });
}

void CommunityAssetGrid::setAssets(const QList<CommunityAsset> &assets)
{
    // The same list again (the hub redrawn for another reason): faces stay.
    if (m_assets.isSharedWith(assets) && m_assets.size() == assets.size())
        return;
    m_assets = assets;
    // Faces are cached by index, so they would show the old assets' texts under the new list.
    m_faces.clear();
    // A press begun on the old list must not complete as a click on whichever asset now has that
    // index.
    m_pressed = -1;
    m_hovered = -1;
    // Keeps the keyboard position where it can: index 5 becomes 2 when three assets remain, and -1
    // becomes 0 once there is something to select. The empty case is split off because clamp needs
    // an upper bound no lower than its lower one.
    m_current = m_assets.isEmpty() ? -1 : std::clamp(m_current, 0, int(m_assets.size()) - 1);
    updateScrollRange();
    viewport()->update();
    PaintedItems::itemsReplaced(this);
}

// Adding one spacing to the width makes up for the last column having no gap after it. If the
// minimum were 200 and the spacing 10, a width of 640 would give 650 / 210 = 3 columns, and the
// 620 pixels left after two gaps would make each 206 wide, unless the maximum is smaller. A very
// narrow width still yields one column.
CommunityAssetGrid::Columns CommunityAssetGrid::columnsFor(int width)
{
    Columns columns;
    columns.count = std::max(1, (width + spacing) / (minimumColumn + spacing));
    const int available = width - spacing * (columns.count - 1);
    columns.width = std::clamp(available / columns.count, 1, maximumColumn);
    return columns;
}

int CommunityAssetGrid::rowHeight() const
{
    return int(CommunityAssetCard::height());
}

// The result is in viewport coordinates with the scroll offset already taken off, so a tile above
// the visible part has a negative top. An index out of range gives a null rectangle, which callers
// test for.
QRect CommunityAssetGrid::tileRect(int index) const
{
    if (index < 0 || index >= m_assets.size())
        return {};
    const Columns c = columns();
    const int row = index / c.count;
    const int column = index % c.count;
    return {column * (c.width + spacing), row * (rowHeight() + spacing) - verticalScrollBar()->value(), c.width,
            rowHeight()};
}

int CommunityAssetGrid::indexAt(const QPoint &point) const
{
    const Columns c = columns();
    const int y = point.y() + verticalScrollBar()->value();
    // Integer division rounds towards zero, so a slightly negative coordinate would otherwise land
    // in row or column 0.
    if (point.x() < 0 || y < 0)
        return -1;
    const int row = y / (rowHeight() + spacing);
    const int column = point.x() / (c.width + spacing);
    // Space to the right of the last column would otherwise be counted as a tile of the next row.
    if (column >= c.count)
        return -1;
    const int index = row * c.count + column;
    if (index >= m_assets.size())
        return -1;
    // Points in the gaps belong to no tile.
    return tileRect(index).contains(point) ? index : -1;
}

// Gives the inclusive index range of the rows in view, or -1 twice when there is none. With a
// pitch of 110, a scroll value of 250, a viewport 200 high and three columns, rows 2 to 4 are
// touched, so the range is 6 to 14, cut at the last asset. A row may count though only its gap is
// in view; paintEvent checks each tile's rectangle itself.
QPair<int, int> CommunityAssetGrid::visibleRange() const
{
    if (m_assets.isEmpty())
        return {-1, -1};
    const Columns c = columns();
    const int pitch = rowHeight() + spacing;
    const int top = verticalScrollBar()->value();
    const int firstRow = top / pitch;
    const int lastRow = (top + viewport()->height()) / pitch;
    const int first = firstRow * c.count;
    if (first >= m_assets.size())
        return {-1, -1};
    const int last = std::min(int(m_assets.size()) - 1, (lastRow + 1) * c.count - 1);
    return {first, last};
}

void CommunityAssetGrid::scrollToIndex(int index)
{
    const QRect rect = tileRect(index);
    if (rect.isNull())
        return;
    QScrollBar *bar = verticalScrollBar();
    // A negative top is exactly the distance to scroll back. In the other branch the 1 is added
    // because QRect::bottom is the last row inside the rectangle: a bottom of 520 in a viewport
    // 400 high scrolls by 121 and ends on row 399.
    if (rect.top() < 0)
        bar->setValue(bar->value() + rect.top());
    else if (rect.bottom() > viewport()->height())
        bar->setValue(bar->value() + rect.bottom() - viewport()->height() + 1);
}

QSize CommunityAssetGrid::sizeHint() const
{
    return {minimumColumn * 2 + spacing, rowHeight() * 2 + spacing};
}

// Builds a face on first use, so assets that are never painted cost nothing. The index must be
// valid, and the reference points into the cache, so it must not be kept across setAssets.
const CommunityAssetCardFace &CommunityAssetGrid::faceOf(int index) const
{
    auto found = m_faces.constFind(index);
    if (found == m_faces.constEnd())
        found = m_faces.insert(index, CommunityAssetCardFace::of(m_assets.at(index)));
    return *found;
}

void CommunityAssetGrid::updateScrollRange()
{
    const Columns c = columns();
    // Rounds up so that a part-filled last row counts: 7 assets in 3 columns make 9 / 3 = 3 rows.
    const int rows = (int(m_assets.size()) + c.count - 1) / c.count;
    const int content = rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * spacing + bottomPadding;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
}

void CommunityAssetGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const auto [first, last] = visibleRange();
    if (first < 0)
        return;
    for (int index = first; index <= last; ++index) {
        const QRect rect = tileRect(index);
        if (!rect.intersects(event->rect()))
            continue;
        CommunityAssetCard::paint(painter, QRectF(rect), faceOf(index), hasFocus() && index == m_current,
                                  index == m_hovered);
    }
}

void CommunityAssetGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size can change the column count, and with it the number of rows and the content
    // height.
    updateScrollRange();
}

void CommunityAssetGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_pressed = indexAt(event->position().toPoint());
    if (m_pressed >= 0)
        setCurrent(m_pressed);
}

void CommunityAssetGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    // A click counts only when press and release hit the same tile. The check for 0 or more
    // matters because two misses are both -1 and would compare equal. The pressed index is cleared
    // before activate, whose receiver may replace the list.
    const int index = indexAt(event->position().toPoint());
    const int pressed = m_pressed;
    m_pressed = -1;
    if (index >= 0 && index == pressed)
        activate(index);
}

void CommunityAssetGrid::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(indexAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CommunityAssetGrid::leaveEvent(QEvent *event)
{
    setHovered(-1);
    QAbstractScrollArea::leaveEvent(event);
}

bool CommunityAssetGrid::viewportEvent(QEvent *event)
{
    // Leaving the viewport is reported here through the scroll area's event filter; leaveEvent
    // covers the scroll area widget itself.
    if (event->type() == QEvent::Leave)
        setHovered(-1);
    return QAbstractScrollArea::viewportEvent(event);
}

void CommunityAssetGrid::keyPressEvent(QKeyEvent *event)
{
    // Nothing to move to, and the clamp below needs at least one asset.
    if (m_assets.isEmpty())
        return QAbstractScrollArea::keyPressEvent(event);
    const int count = int(m_assets.size());
    const int perRow = columns().count;
    int next = std::max(0, m_current);
    switch (event->key()) {
    case Qt::Key_Left: next -= 1; break;
    case Qt::Key_Right: next += 1; break;
    case Qt::Key_Up: next -= perRow; break;
    case Qt::Key_Down: next += perRow; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = count - 1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0)
            activate(m_current);
        return;
    default:
        return QAbstractScrollArea::keyPressEvent(event);
    }
    // Steps past either end stop at the first or last asset. With 7 assets in 3 columns, Down from
    // index 5 aims at 8 and lands on 6.
    setCurrent(std::clamp(next, 0, count - 1));
    scrollToIndex(m_current);
}

void CommunityAssetGrid::focusInEvent(QFocusEvent *event)
{
    if (m_current < 0 && !m_assets.isEmpty())
        m_current = visibleRange().first;
    // The current tile is marked only while the grid has focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
    PaintedItems::focusEntered(this);
}

void CommunityAssetGrid::focusOutEvent(QFocusEvent *event)
{
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// Does nothing when the index is unchanged, so a repeated click or a key held at the end sends no
// further notifications. The member is set before PaintedItems is told, so the new value is
// already in place by then.
void CommunityAssetGrid::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    viewport()->update();
    PaintedItems::selectionChanged(this, index);
    PaintedItems::currentChanged(this, index);
}

void CommunityAssetGrid::setHovered(int index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    viewport()->update();
}

void CommunityAssetGrid::activate(int index)
{
    if (index < 0 || index >= m_assets.size())
        return;
    // A copy: the receiver may replace the list.
    const CommunityAsset asset = m_assets.at(index);
    emit assetActivated(asset);
}

// ---- accessibility ------------------------------------------------------------------------

QString CommunityAssetGrid::accessibleName(const CommunityAsset &asset)
{
    return BoundedText::title(asset.title);
}

QString CommunityAssetGrid::accessibleDescription(const CommunityAsset &asset)
{
    // The face's lines in the order they are drawn, the title aside.
    const CommunityAssetCardFace face = CommunityAssetCardFace::of(asset);
    QStringList parts{face.category, BoundedText::description(face.description), BoundedText::title(face.uploader)};
    for (const QString &tag : face.tags)
        parts.append(BoundedText::title(tag));
    parts.append(BoundedText::title(face.version));
    if (face.size)
        parts.append(*face.size);
    parts.append(BoundedText::title(face.license));
    // Drops empty parts, such as a blank category, which would otherwise leave stray commas in the
    // joined text.
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

QString CommunityAssetGrid::accessibleItemText(int index, QAccessible::Text kind) const
{
    if (index < 0 || index >= m_assets.size())
        return {};
    switch (kind) {
    case QAccessible::Name:
        return accessibleName(m_assets.at(index));
    case QAccessible::Description:
        return accessibleDescription(m_assets.at(index));
    default:
        return {};
    }
}

// Moves the tile from viewport to widget coordinates; accessibleItemAt makes the opposite
// conversion before its lookup.
QRect CommunityAssetGrid::accessibleItemRect(int index) const
{
    const QRect tile = tileRect(index);
    return tile.isNull() ? QRect() : tile.translated(viewport()->pos());
}

QAccessible::State CommunityAssetGrid::accessibleItemState(int index) const
{
    QAccessible::State state;
    state.selectable = true;
    // Only the tile the keyboard is on is marked, and only while the grid has it.
    state.selected = hasFocus() && index == m_current;
    return state;
}

int CommunityAssetGrid::accessibleItemAt(const QPoint &point) const
{
    return indexAt(viewport()->mapFrom(this, point));
}

void CommunityAssetGrid::doAccessibleItemAction(int index, const QString &action)
{
    if (action == QAccessibleActionInterface::setFocusAction()) {
        // The keyboard first: the tile is marked only while the grid has it.
        setFocus(Qt::OtherFocusReason);
        setCurrent(index);
        scrollToIndex(index);
    } else if (action == QAccessibleActionInterface::pressAction()) {
        // Selects before activating, as a mouse click does, since the receiver of the signal may
        // replace the list and leave this index meaningless.
        setCurrent(index);
        activate(index);
    }
}
