/*
 * Shows a list of tool calls as one widget: closed calls are painted straight onto it, and a child
 * ToolChip exists only for a call that is open. The state is m_calls, m_open and m_current;
 * geometryFor() derives a fresh layout from it whenever painting, hit testing, child placement or
 * size hints need one, so no chip position is stored. Mouse, keyboard and accessibility actions
 * end in setCurrentIndex() and setOpen(), which repaint, report the ring's place and tell
 * assistive technology. m_open and m_running must stay in ascending index order, because searches
 * stop early or bisect on it. When m_open changes, the children are placed before the parent
 * layout is told of the new height.
 */
#include "chat/ToolChipColumn.h"

#include "chat/FittedTextView.h"
#include "chat/ToolChip.h"
#include "ui/UIComponents.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <climits>

namespace {

// Either a result or the ended flag stops a call from running; refreshRunning() uses this to pick
// the rows whose spinner must turn.
bool isRunning(const ToolCall &call)
{
    return !call.result && !call.endedWithoutResult;
}

// ---- accessibility -------------------------------------------------------------------------
//
// The column is one widget, but to assistive technology it is what it shows:
// one button per call, named as the chip, open (expanded, checked) or closed,
// with its place among the calls. The chips' interfaces are made when asked
// for, so a column of many calls costs nothing until a reader walks it.

class ChipAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Bound to a position, not to a call: after setCalls() the same interface describes whichever
    // call now sits at that index.
    ChipAccessible(ToolChipColumn *column, qsizetype index) : m_column(column), m_index(index) {}

    const ToolChipColumn *column() const { return m_column; }
    qsizetype index() const { return m_index; }

    // False once the column is destroyed (the QPointer is null) or its list has shrunk to m_index
    // or below. The interface becomes valid again if the list grows back.
    bool isValid() const override { return m_column && m_index < m_column->count(); }
    // A closed chip has no QObject behind it, so events about a chip have to be built from this
    // interface, and it has to be registered by hand to get an id.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_column ? m_column->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_column ? QAccessible::queryAccessibleInterface(m_column.data()) : nullptr;
    }
    // A leaf even while the chip is open: the child ToolChip and its text views are not reachable
    // from here.
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return ToolChip::accessibleNameFor(m_column->calls().at(m_index));
        case QAccessible::Description:
            // Counted from one for the reader: index 0 of 3 calls reads "Tool call 1 of 3".
            return QStringLiteral("Tool call %1 of %2").arg(m_index + 1).arg(m_column->count());
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    // In screen coordinates, as accessibility interfaces expect, and empty while the column is
    // hidden.
    QRect rect() const override
    {
        if (!isValid() || !m_column->isVisible())
            return {};
        const QRect chip = m_column->chipRect(m_index);
        return {m_column->mapToGlobal(chip.topLeft()), chip.size()};
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool open = m_column->isOpen(m_index);
        state.focusable = true;
        state.focused = m_column->hasFocus() && m_column->currentIndex() == m_index;
        state.checkable = true;
        state.checked = open;
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        // A hidden column makes its chips invisible; a chip that is merely scrolled or clipped out
        // of a shown column is offscreen instead.
        if (!m_column->isVisible())
            state.invisible = true;
        else if (!m_column->visibleRegion().intersects(m_column->chipRect(m_index)))
            state.offscreen = true;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part lies at another address than
        // `this`, and a void pointer would lose that difference.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), toggleAction(), setFocusAction()}; }
    void doAction(const QString &name) override
    {
        if (!isValid())
            return;
        // Focus comes first because focusInEvent() may move the ring to a chip in view; setting
        // the index afterwards makes the requested chip win.
        if (name == setFocusAction()) {
            m_column->setFocus(Qt::OtherFocusReason);
            m_column->setCurrentIndex(m_index);
        } else if (name == pressAction() || name == toggleAction()) {
            // Moves the ring to the chip but does not take the keyboard, unlike the focus action.
            m_column->setCurrentIndex(m_index);
            m_column->setOpen(m_index, !m_column->isOpen(m_index));
        }
    }
    // These match keyPressEvent(), where the keys act on the chip that has the ring.
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (name == pressAction() || name == toggleAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return {};
    }

private:
    QPointer<ToolChipColumn> m_column;
    qsizetype m_index;
};

// Replaces the child widgets QAccessibleWidget would report with one child per call. It owns the
// chip interfaces it has made: they are registered with Qt, their ids are kept in m_chips, and
// they are deleted with it.
class ColumnAccessible : public QAccessibleWidget
{
public:
    explicit ColumnAccessible(ToolChipColumn *column) : QAccessibleWidget(column, QAccessible::Grouping) {}
    ~ColumnAccessible() override
    {
        // Nothing else removes these from Qt's registry, since no QObject's destruction is tied to
        // them.
        for (const QAccessible::Id id : std::as_const(m_chips))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The cast holds because the constructor accepts nothing but a ToolChipColumn.
    ToolChipColumn *column() const { return static_cast<ToolChipColumn *>(widget()); }

    int childCount() const override { return int(std::min<qsizetype>(column()->count(), INT_MAX)); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A missing key yields id 0, which Qt does not hand out, so 0 means the chip was not made
        // yet. Reusing the registered interface gives a reader the same object each time it asks.
        if (const QAccessible::Id id = m_chips.value(index))
            return QAccessible::accessibleInterface(id);
        auto *chip = new ChipAccessible(column(), index);
        // Registering gives the chip its id and lets Qt find it again. An entry whose index later
        // falls past the end stays here unused until the list grows or the column goes.
        m_chips.insert(index, QAccessible::registerAccessibleInterface(chip));
        return chip;
    }
    // A null or foreign interface fails the cast and gives -1, as does a chip of another column or
    // one past the present end.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *chip = dynamic_cast<const ChipAccessible *>(child);
        return chip && chip->column() == column() && chip->index() < childCount() ? int(chip->index()) : -1;
    }
    // A point in the space between two chips belongs to neither and gives null.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const qsizetype index = column()->chipAt(column()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(int(index)) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        // In an empty column the current index is 0, which child() rejects against a count of 0,
        // so the answer is null.
        return column()->hasFocus() ? child(int(column()->currentIndex())) : nullptr;
    }

    // The chips a reader has asked for (the only ones it can know of).
    QList<qsizetype> knownChips() const { return m_chips.keys(); }

private:
    // Keyed by position. Mutable because child() is const by its interface but fills this on
    // demand.
    mutable QHash<qsizetype, QAccessible::Id> m_chips;
};

// Qt offers every kind of object to its factories; returning null for others lets it go on to the
// next one.
QAccessibleInterface *columnAccessibleFactory(const QString &, QObject *object)
{
    if (auto *column = qobject_cast<ToolChipColumn *>(object))
        return new ColumnAccessible(column);
    return nullptr;
}

} // namespace

// ---- geometry ----------------------------------------------------------------------------

int ToolChipGeometry::top(qsizetype index) const
{
    // Starts as if all chips above were closed, then adds what each open one has beyond that. With
    // closed height 30, spacing 10 and chip 1 open at 200, chip 3 lies at 3 * 40 + 170 = 290.
    int y = int(index) * (m_closed + m_spacing);
    for (const Open &open : m_open) {
        // Only chips strictly above count: an open chip's own height does not move its top.
        // Stopping here relies on the index order.
        if (open.index >= index)
            break;
        y += open.height - m_closed;
    }
    return y;
}

int ToolChipGeometry::height(qsizetype index) const
{
    for (const Open &open : m_open) {
        if (open.index == index)
            return open.height;
        if (open.index > index)
            break;
    }
    return m_closed;
}

// The bottom of the last chip, with no space after it: three closed chips of 30 with spacing 10
// give 80 + 30 = 110, not 120.
int ToolChipGeometry::totalHeight() const
{
    return m_count == 0 ? 0 : top(m_count - 1) + height(m_count - 1);
}

qsizetype ToolChipGeometry::slotAt(int y) const
{
    if (m_count == 0)
        return -1;
    if (y < 0)
        return 0;
    int offset = 0; // what the open chips above add
    for (const Open &open : m_open) {
        // Equals top(open.index), but kept as a running sum so that the loop passes over the open
        // chips once.
        const int openTop = int(open.index) * (m_closed + m_spacing) + offset;
        // `y` lies above this open chip, hence among closed ones, and `offset` already holds all
        // that was added above it.
        if (y < openTop)
            break;
        if (y < openTop + open.height + m_spacing)
            return open.index;
        offset += open.height - m_closed;
    }
    // Taking the offset away puts `y` back on an even grid. With heights 30 and 10 and chip 1 open
    // at 200, y = 255 gives (255 - 170) / 40 = 2. Anything below the last chip is clamped to it.
    return std::min<qsizetype>((y - offset) / (m_closed + m_spacing), m_count - 1);
}

qsizetype ToolChipGeometry::chipAt(int y) const
{
    const qsizetype index = slotAt(y);
    if (index < 0 || y < 0)
        return -1;
    // slotAt() counts the space below as part of a slot, so the chip's own extent is tested here.
    // In the same example y = 245 falls in slot 1, but that chip ends at 240, so the result is -1.
    const int chipTop = top(index);
    return y >= chipTop && y < chipTop + height(index) ? index : -1;
}

qsizetype ToolChipGeometry::step(qsizetype current, int key, qsizetype count, qsizetype page)
{
    // Must come before the clamp, whose upper bound would be -1 here, below its lower bound.
    if (count <= 0)
        return current;
    qsizetype next = current;
    switch (key) {
    case Qt::Key_Up:
        next = current - 1;
        break;
    case Qt::Key_Down:
        next = current + 1;
        break;
    case Qt::Key_PageUp:
        // A page is at least one chip, so the key moves even when hardly anything is in view.
        next = current - std::max<qsizetype>(1, page);
        break;
    case Qt::Key_PageDown:
        next = current + std::max<qsizetype>(1, page);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count - 1;
        break;
    default:
        return current;
    }
    // The ends hold rather than wrap: from chip 3, Page Up by 5 gives -2, which becomes 0.
    return std::clamp<qsizetype>(next, 0, count - 1);
}

// ---- column ------------------------------------------------------------------------------

ToolChipColumn::ToolChipColumn(QWidget *parent) : QWidget(parent)
{
    // Open chips may grow taller as the column narrows, so a layout has to ask for the height at a
    // given width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The keyboard comes by Tab only: a click on a chip leaves it where it is.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Before anything asks for the column's interface (naming it does).
    static const bool accessible = [] {
        // Inside a static's initialiser, so it runs once for all columns.
        QAccessible::installFactory(columnAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(QStringLiteral("Tool calls"));
}

ToolChipColumn::~ToolChipColumn() = default;

void ToolChipColumn::setCalls(const QList<ToolCall> &calls)
{
    // The old list is kept until the end because announceCalls() compares names between the two.
    const QList<ToolCall> before = std::exchange(m_calls, calls);
    if (!m_open.isEmpty()) {
        // Open chips follow their calls by id; one whose call left goes.
        QHash<QUuid, ToolChip *> byId;
        // Collected before any index changes. An entry whose chip was destroyed elsewhere is
        // dropped by not being collected.
        for (const OpenChip &open : std::as_const(m_open)) {
            if (open.chip)
                byId.insert(open.chip->call().id, open.chip);
        }
        QList<OpenChip> kept;
        // Walking the new list in order leaves `kept` ascending, and the walk ends as soon as
        // every open chip has found its call. take() removes the match, so of two calls with the
        // same id only the first gets the chip.
        for (qsizetype i = 0; i < m_calls.size() && !byId.isEmpty(); ++i) {
            if (ToolChip *chip = byId.take(m_calls.at(i).id)) {
                chip->setCall(m_calls.at(i));
                kept.append({i, chip});
            }
        }
        // What is left has no call any more. closeChip() still works on the old m_open, so the new
        // list may replace it only after this loop.
        for (ToolChip *gone : std::as_const(byId))
            closeChip(gone);
        m_open = kept;
    }
    // The ring keeps its position rather than following its call, and falls back to the last chip
    // when the list got shorter, or to 0 when it is empty.
    m_current = std::clamp<qsizetype>(m_current, 0, std::max<qsizetype>(0, m_calls.size() - 1));
    refreshRunning();
    placeOpenChips();
    const int total = geometryFor(width()).totalHeight();
    // Calls may be set again and again while a reply streams in; the parent layout is disturbed
    // only when the height differs.
    if (total != m_lastHeight) {
        m_lastHeight = total;
        updateGeometry();
    }
    refreshFocusMark();
    announceCalls(before);
    update();
}

ToolChip *ToolChipColumn::openChip(qsizetype index) const
{
    for (const OpenChip &open : m_open) {
        // A QPointer whose chip has been destroyed yields null, so isOpen() then reports the call
        // as closed.
        if (open.index == index)
            return open.chip;
        if (open.index > index)
            break;
    }
    return nullptr;
}

void ToolChipColumn::setOpen(qsizetype index, bool open)
{
    // Ignoring a request for the present state also keeps a call from getting a second chip.
    if (index < 0 || index >= m_calls.size() || open == isOpen(index))
        return;
    if (!open) {
        // closeChip() returns the index and has already removed the entry, so a reader asking for
        // the state finds it closed.
        announceOpen(closeChip(openChip(index)));
        return;
    }
    auto *chip = new ToolChip(m_calls.at(index), this);
    // The column keeps the keyboard and marks the chip it is on.
    chip->header()->setFocusPolicy(Qt::NoFocus);
    // Undoes the pointing hand the chip would inherit from the column.
    chip->setCursor(Qt::ArrowCursor);
    // Opened before the connection below is made, so this first openChanged does not come back to
    // the column.
    chip->setOpen(true);
    // Clicking the chip's own label closes it from inside; the column then drops the widget and
    // paints the closed row instead.
    connect(chip, &ToolChip::openChanged, this, [this, chip](bool isOpen) {
        if (!isOpen)
            announceOpen(closeChip(chip));
    });
    // The index is looked up at the time of the press, since setCalls() may have moved the chip
    // since it was opened.
    connect(chip->header(), &QAbstractButton::pressed, this, [this, chip] {
        for (const OpenChip &entry : std::as_const(m_open)) {
            if (entry.chip == chip)
                setCurrentIndex(entry.index);
        }
    });
    // Finds the place that keeps m_open sorted: with 1 and 4 open, opening 3 inserts before 4.
    const auto at = std::lower_bound(m_open.begin(), m_open.end(), index,
                                     [](const OpenChip &entry, qsizetype value) { return entry.index < value; });
    m_open.insert(at, {index, chip});
    // Placed before it is shown, so that it does not appear first at a default position.
    placeOpenChips();
    chip->show();
    m_lastHeight = geometryFor(width()).totalHeight();
    updateGeometry();
    refreshFocusMark();
    update();
    announceOpen(index);
}

// The one way an open chip leaves, whether by setOpen(), by its own label or because its call is
// gone. A null chip gives -1, which announceOpen() ignores.
qsizetype ToolChipColumn::closeChip(ToolChip *chip)
{
    if (!chip)
        return -1;
    qsizetype index = -1;
    for (const OpenChip &entry : std::as_const(m_open)) {
        if (entry.chip == chip)
            index = entry.index;
    }
    // Removed before the focus moves below, because focusInEvent() computes the layout and must
    // see this row as closed.
    m_open.removeIf([chip](const OpenChip &entry) { return entry.chip == chip; });
    // The chip lives on until the event loop deletes it; a late signal from it must not reach the
    // column again.
    disconnect(chip, nullptr, this, nullptr);
    disconnect(chip->header(), nullptr, this, nullptr);
    // The keyboard stays in the column rather than wandering off with the chip.
    if (chip->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    chip->hide();
    // Later: the chip may be in the middle of its own click.
    chip->deleteLater();
    placeOpenChips();
    m_lastHeight = geometryFor(width()).totalHeight();
    updateGeometry();
    update();
    return index;
}

// Ids rather than indexes, so the set can be given to openCalls() on a column where the calls sit
// at other positions.
QSet<QUuid> ToolChipColumn::openCallIds() const
{
    QSet<QUuid> ids;
    for (const OpenChip &open : m_open) {
        if (open.chip)
            ids.insert(open.chip->call().id);
    }
    return ids;
}

void ToolChipColumn::openCalls(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    for (qsizetype i = 0; i < m_calls.size(); ++i) {
        // Ids without a call here have no effect, and calls already open are left alone by
        // setOpen().
        if (ids.contains(m_calls.at(i).id))
            setOpen(i, true);
    }
}

void ToolChipColumn::setCurrentIndex(qsizetype index)
{
    if (m_calls.isEmpty())
        return;
    index = std::clamp<qsizetype>(index, 0, m_calls.size() - 1);
    if (index != m_current) {
        // Both the old and the new place are repainted, as the ring leaves one and enters the
        // other.
        update(chipRect(m_current));
        m_current = index;
        update(chipRect(m_current));
        refreshFocusMark();
        announceCurrent();
    }
    // Sent even when the index did not change, so pressing Up on the first chip still brings it
    // back into view.
    emit currentMoved(chipRect(m_current));
}

// Takes the width as an argument because a layout asks about widths the column does not have yet.
// Each call measures the open chips again, so loops should make one geometry and reuse it.
ToolChipGeometry ToolChipColumn::geometryFor(int width) const
{
    ToolChipGeometry geometry(ToolChip::closedHeight(), spacing);
    geometry.setCount(m_calls.size());
    QList<ToolChipGeometry::Open> open;
    open.reserve(m_open.size());
    for (const OpenChip &entry : m_open) {
        if (!entry.chip)
            continue;
        const int height = entry.chip->heightForWidth(width);
        // heightForWidth() gives -1 for a widget whose height does not depend on its width; the
        // size hint then stands in.
        open.append({entry.index, height > 0 ? height : entry.chip->sizeHint().height()});
    }
    geometry.setOpen(std::move(open));
    return geometry;
}

QRect ToolChipColumn::chipRect(qsizetype index) const
{
    // The empty rectangle makes update(chipRect(m_current)) harmless when there are no calls.
    if (index < 0 || index >= m_calls.size())
        return {};
    const ToolChipGeometry geometry = geometryFor(width());
    return {0, geometry.top(index), width(), geometry.height(index)};
}

qsizetype ToolChipColumn::chipAt(const QPoint &point) const
{
    // The geometry knows heights only, so points beside the column have to be ruled out here.
    if (point.x() < 0 || point.x() >= width())
        return -1;
    return geometryFor(width()).chipAt(point.y());
}

void ToolChipColumn::placeOpenChips()
{
    if (m_open.isEmpty())
        return;
    const ToolChipGeometry geometry = geometryFor(width());
    for (const OpenChip &open : std::as_const(m_open)) {
        if (!open.chip)
            continue;
        const QRect place(0, geometry.top(open.index), width(), geometry.height(open.index));
        if (open.chip->geometry() != place)
            open.chip->setGeometry(place);
    }
}

int ToolChipColumn::heightForWidth(int width) const
{
    return geometryFor(width).totalHeight();
}

QSize ToolChipColumn::sizeHint() const
{
    return {ToolChip::paddingH * 2 + 120, heightForWidth(width())};
}

QSize ToolChipColumn::minimumSizeHint() const
{
    return {ToolChip::paddingH * 2 + 40, heightForWidth(width())};
}

// In the column's coordinates and clipped by its ancestors, such as a scroll area's viewport;
// empty when hidden.
QRect ToolChipColumn::visibleRect() const
{
    return isVisible() ? visibleRegion().boundingRect() : QRect();
}

qsizetype ToolChipColumn::pageSize() const
{
    QRect visible = visibleRect();
    if (visible.isEmpty())
        visible = rect();
    // One chip less than fits, so a page keeps a chip in common with the last. Closed chips of 30
    // with spacing 10 in a view of 400 give 400 / 40 - 1 = 9. Open chips are not taken into
    // account.
    return std::max<qsizetype>(1, visible.height() / (ToolChip::closedHeight() + spacing) - 1);
}

// ---- running calls -------------------------------------------------------------------------

void ToolChipColumn::refreshRunning()
{
    m_running.clear();
    for (qsizetype i = 0; i < m_calls.size(); ++i) {
        if (isRunning(m_calls.at(i)))
            m_running.append(i);
    }
    // The timer runs only while it has something to show. A running timer is not started again,
    // since frequent setCalls() would otherwise keep restarting its interval and stall the
    // spinner.
    if (m_running.isEmpty() || !isVisible())
        m_spinnerTimer.stop();
    else if (!m_spinnerTimer.isActive())
        m_spinnerTimer.start(ActivityIndicator::stepInterval, this);
}

void ToolChipColumn::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_spinnerTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    m_spinnerStep = (m_spinnerStep + 1) % ActivityIndicator::spokes;
    // Only the spinners on screen are drawn again.
    const QRect visible = visibleRect();
    if (visible.isEmpty())
        return;
    const ToolChipGeometry geometry = geometryFor(width());
    const qsizetype first = geometry.slotAt(visible.top());
    const qsizetype last = geometry.slotAt(visible.bottom());
    // Jumps to the first running call in view and stops past the last: with calls 2, 7 and 40
    // running and slots 5 to 12 in view, only 7 is visited.
    for (auto it = std::lower_bound(m_running.cbegin(), m_running.cend(), first);
         it != m_running.cend() && *it <= last; ++it) {
        // An open chip draws its own label row, so its slot needs no repaint from here.
        if (!isOpen(*it))
            update(QRect(0, geometry.top(*it), width(), geometry.height(*it)));
    }
}

void ToolChipColumn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // refreshRunning() starts no timer while the column is hidden, so the spinner has to be picked
    // up here.
    refreshRunning();
}

void ToolChipColumn::hideEvent(QHideEvent *event)
{
    m_spinnerTimer.stop();
    QWidget::hideEvent(event);
}

// ---- painting ------------------------------------------------------------------------------

void ToolChipColumn::paintEvent(QPaintEvent *event)
{
    const QRect area = event->rect();
    const ToolChipGeometry geometry = geometryFor(width());
    // Starts at the first slot the exposed area touches and stops below its last, so the rows
    // outside are not visited.
    qsizetype index = geometry.slotAt(area.top());
    if (index < 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = hasFocus();
    for (; index < m_calls.size(); ++index) {
        const int top = geometry.top(index);
        if (top > area.bottom())
            break;
        if (isOpen(index))
            continue; // the chip draws itself
        const ToolCall &call = m_calls.at(index);
        ToolChip::paintClosedChip(painter, QRect(0, top, width(), geometry.height(index)),
                                  {call.name, ToolChip::statusFor(call), false, focused && index == m_current,
                                   m_spinnerStep});
        ++m_paintedChips;
    }
}

// ---- input ---------------------------------------------------------------------------------

bool ToolChipColumn::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // An open chip changed its size (its result came, say).
        placeOpenChips();
        // Recorded so that the next setCalls() compares with the height the parent was last told
        // of.
        m_lastHeight = geometryFor(width()).totalHeight();
        updateGeometry();
        update();
        return true;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype index = chipAt(help->pos());
        if (index >= 0 && !isOpen(index))
            QToolTip::showText(help->globalPos(), ToolChip::toolTipFor(m_calls.at(index)), this, chipRect(index));
        else
            QToolTip::hideText();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void ToolChipColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can change the height of an open chip, and with it the place of those below.
    placeOpenChips();
}

void ToolChipColumn::mousePressEvent(QMouseEvent *event)
{
    // The chip is only remembered; it opens on release. Other buttons and presses in a gap are
    // ignored, so they pass on to the parent.
    m_pressed = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
    if (m_pressed < 0)
        event->ignore();
}

void ToolChipColumn::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before any return, so an old press cannot pair with a later release.
    const qsizetype pressed = std::exchange(m_pressed, -1);
    // Letting go over another chip or a gap cancels the click.
    if (event->button() != Qt::LeftButton || pressed < 0 || chipAt(event->position().toPoint()) != pressed) {
        event->ignore();
        return;
    }
    // A click on an open chip's padding leaves it open: its label closes it.
    if (!isOpen(pressed)) {
        // The ring moves first, so that setOpen() marks the new chip's header as the current one.
        setCurrentIndex(pressed);
        setOpen(pressed, true);
    }
}

void ToolChipColumn::keyPressEvent(QKeyEvent *event)
{
    if (m_calls.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        setOpen(m_current, !isOpen(m_current));
        // The row has just changed its height, so its new extent is reported for scrolling.
        emit currentMoved(chipRect(m_current));
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        setCurrentIndex(ToolChipGeometry::step(m_current, event->key(), m_calls.size(), pageSize()));
        return;
    default:
        // Keys not used here go to the base class, which lets them reach the parent.
        QWidget::keyPressEvent(event);
    }
}

void ToolChipColumn::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Coming by Tab, the ring starts on a chip in view when the last one is not.
    const QRect visible = visibleRect();
    if (!m_calls.isEmpty() && !visible.isEmpty() && !visible.intersects(chipRect(m_current))) {
        const ToolChipGeometry geometry = geometryFor(width());
        qsizetype first = geometry.slotAt(visible.top());
        // The first slot may be cut off at the top; the next chip is taken if it fits whole. In a
        // view from 20 to 200 with heights 30 and 10, chip 0 starts at 0, so the ring goes to chip
        // 1 at 40.
        if (geometry.top(first) < visible.top() && first + 1 < m_calls.size()
            && geometry.top(first + 1) + geometry.height(first + 1) <= visible.bottom())
            ++first;
        // Set directly rather than by setCurrentIndex(), which would announce the chip at once
        // instead of after Qt's own focus report.
        m_current = first;
    }
    update(chipRect(m_current));
    refreshFocusMark();
    if (!m_calls.isEmpty())
        emit currentMoved(chipRect(m_current));
    // After the focus report Qt makes for the column itself, which follows
    // this event: a reader then hears the chip rather than the column.
    QMetaObject::invokeMethod(this, &ToolChipColumn::announceCurrent, Qt::QueuedConnection);
}

void ToolChipColumn::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update(chipRect(m_current));
    refreshFocusMark();
}

// Closed chips get their ring in paintEvent(); an open one paints its own label and has to be
// told.
void ToolChipColumn::refreshFocusMark()
{
    const bool focused = hasFocus();
    for (const OpenChip &open : std::as_const(m_open)) {
        if (open.chip)
            open.chip->header()->setFocusMarked(focused && open.index == m_current);
    }
}

// Asking makes the chip's interface if there is none yet, so callers check first that a reader is
// active.
QAccessibleInterface *ToolChipColumn::accessibleChip(qsizetype index)
{
    QAccessibleInterface *column = QAccessible::queryAccessibleInterface(this);
    return column && index >= 0 && index < m_calls.size() ? column->child(int(index)) : nullptr;
}

// Qt passes these on only while a reader listens: without one, no chip's
// interface is made for them.
void ToolChipColumn::announceCurrent()
{
    // The call queued by focusInEvent() may arrive after the focus has left again; it is then
    // dropped.
    if (!QAccessible::isActive() || !hasFocus())
        return;
    if (QAccessibleInterface *chip = accessibleChip(m_current)) {
        QAccessibleEvent event(chip, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void ToolChipColumn::announceOpen(qsizetype index)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *chip = accessibleChip(index);
    if (!chip)
        return;
    // These flags say which states changed, not their new values. A reader fetches those from
    // state(), so m_open must be up to date before this is called.
    QAccessible::State changed;
    changed.checked = true;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(chip, changed);
    QAccessible::updateAccessibility(&event);
}

void ToolChipColumn::announceCalls(const QList<ToolCall> &before)
{
    // Names change only on the chips a reader has met: a reply of many calls
    // is not walked on every event of its stream.
    if (!QAccessible::isActive())
        return;
    auto *column = dynamic_cast<ColumnAccessible *>(QAccessible::queryAccessibleInterface(this));
    if (!column)
        return;
    if (before.size() != m_calls.size()) {
        QAccessibleEvent event(column, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
    // child() finds these chips already made, so the loop creates no new interfaces.
    for (const qsizetype index : column->knownChips()) {
        if (index >= m_calls.size())
            continue;
        // An index past the old list's end can still be known from an earlier, longer list; there
        // is no old name to compare, so it is announced regardless.
        if (index < before.size()
            && ToolChip::accessibleNameFor(before.at(index)) == ToolChip::accessibleNameFor(m_calls.at(index)))
            continue;
        QAccessibleEvent event(column->child(int(index)), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}
