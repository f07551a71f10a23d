/*
 * Shows the Scripts list as a table and turns clicks on rows and switches into requests. The table
 * model keeps no copy of the rows: it reads ScriptsModel live and passes that model's signals on
 * as a reset or a repaint. The delegate paints each cell from the roles in data() and reports
 * switch clicks through a signal, changing nothing itself. The view ties the two together and
 * mirrors the selection both ways between Qt's selection model and ScriptsModel::selectedID(),
 * with a flag that stops its own updates from being written back.
 */
#include "automation/ScriptsTable.h"

#include "automation/ScriptsModel.h"
#include "automation/ScriptsWidgets.h"
#include "chat/PromptLibraryWidgets.h"
#include "client/BoundedText.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using TextStyle = AppFont::TextStyle;

namespace {

// Shared by the cell text, the switch position and the header's style sheet, so that column titles
// line up with the content below them.
constexpr int cellPaddingH = 10;
constexpr int maxCellLines = 2;

// paint() both measures and draws the name with this font; if the two differed, the text would be
// elided at the wrong width.
QFont nameFont()
{
    return AppFont::style(TextStyle::Body, QFont::Medium);
}

QFont detailFont()
{
    return AppFont::style(TextStyle::Callout);
}

QFont commandFont()
{
    return monospacedFont(11);
}

QFont captionFont()
{
    return AppFont::style(TextStyle::Caption);
}

// Up to two lines of `text`, centred in `rect` as a block.
void drawLines(QPainter *painter, const QRect &rect, const QString &text, const QFont &font, const QColor &color)
{
    // The text is wrapped here against the cell's width, which is why the view can keep its own
    // word wrap off.
    const ClampedText clamped = clampText(text, font, rect.width(), maxCellLines);
    const QFontMetrics metrics(font);
    const int height = int(clamped.lines.size()) * metrics.lineSpacing();
    // Centres the lines as a block: in a rect 46 high with a line spacing of 18, two lines take 36
    // and start 5 below the top, while a single line starts 14 below it.
    int y = rect.top() + (rect.height() - height) / 2;
    painter->setFont(font);
    painter->setPen(color);
    for (const QString &line : clamped.lines) {
        // Each line is elided once more, so one that is still wider than the cell ends in an
        // ellipsis instead of being clipped.
        painter->drawText(QRect(rect.left(), y, rect.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(line, Qt::ElideRight, rect.width()));
        y += metrics.lineSpacing();
    }
}

// A disabled switch keeps its on or off look and is only faded. The opacity, like the
// antialiasing, lasts until the restore() at the end, so the cells painted next are not affected.
void drawSwitch(QPainter *painter, const QRectF &rect, bool on, bool enabled)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter->setOpacity(0.45);
    const qreal radius = rect.height() / 2;
    QPainterPath track;
    track.addRoundedRect(rect, radius, radius);
    painter->fillPath(track, on ? AppTheme::accent() : QColor(0, 0, 0, 38));
    const qreal inset = 2;
    const qreal knob = rect.height() - 2 * inset;
    // The knob is inset by 2 on all sides of its end of the track. In a 34 by 20 switch it is 16
    // wide and starts 2 from the left edge when off and 16 from it when on.
    const QRectF knobRect(on ? rect.right() - inset - knob : rect.left() + inset, rect.top() + inset, knob, knob);
    painter->setPen(QPen(QColor(0, 0, 0, 30), 0.5));
    painter->setBrush(Qt::white);
    painter->drawEllipse(knobRect);
    painter->restore();
}

} // namespace

// ---- model --------------------------------------------------------------------

ScriptsTableModel::ScriptsTableModel(ScriptsModel *scripts, QObject *parent)
    : QAbstractTableModel(parent), m_scripts(scripts)
{
    // The list has already been replaced when this signal arrives, so both reset calls run back to
    // back. A reset empties the view's selection, which refreshSelection() then restores from the
    // selected id.
    connect(scripts, &ScriptsModel::scriptsChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // Run state changes how rows look but not which rows exist, so a data change is enough and
    // keeps selection and scroll position. Without rows there would be no valid index to name,
    // hence the check.
    const auto refreshAll = [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    };
    connect(scripts, &ScriptsModel::runningChanged, this, refreshAll);
    connect(scripts, &ScriptsModel::stoppingChanged, this, refreshAll);
}

int ScriptsTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children because the table is flat. The count also drops to 0 once the
    // ScriptsModel has been destroyed, as the guarded pointer is then null.
    return parent.isValid() || !m_scripts ? 0 : int(m_scripts->scripts().size());
}

int ScriptsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ScriptsTableModel::switchToolTip(bool enabled)
{
    return enabled ? QStringLiteral("Disable this script") : QStringLiteral("Enable this script");
}

QVariant ScriptsTableModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the live list, since an index may have been made when the list
    // was longer.
    if (!index.isValid() || !m_scripts || index.row() >= m_scripts->scripts().size())
        return {};
    const ScriptRow &row = m_scripts->scripts().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        // Cells are one line: outside text is cut before any layout.
        case NameColumn:
            return BoundedText::cut(row.name(), BoundedText::titleLimit);
        case DescriptionColumn:
            return BoundedText::cut(row.description(), BoundedText::descriptionLimit);
        case RunCommandColumn:
            return BoundedText::cut(row.runCommand(), BoundedText::descriptionLimit);
        case TimeoutColumn:
            return row.timeoutText();
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == EnabledColumn)
            return switchToolTip(row.isEnabled());
        if (index.column() == DescriptionColumn)
            return plainToolTip(BoundedText::description(row.description()));
        if (index.column() == RunCommandColumn)
            return plainToolTip(BoundedText::description(row.runCommand()));
        return {};
    case Qt::AccessibleTextRole:
        if (index.column() == EnabledColumn)
            return QStringLiteral("Enable ") + BoundedText::cut(row.name(), BoundedText::titleLimit);
        // Other columns are read out as they are displayed, so the text limits above hold here
        // too.
        return data(index, Qt::DisplayRole);
    case Qt::CheckStateRole:
        // The drawn switch's state, for assistive technology (the delegate draws no check box).
        if (index.column() == EnabledColumn)
            return row.isEnabled() ? Qt::Checked : Qt::Unchecked;
        return {};
    case RunningRole:
        // The comparison is false for every row while no run is in flight, because an empty
        // optional never equals a string.
        return m_scripts->runningID() == row.id;
    case EnabledRole:
        return row.isEnabled();
    case SwitchableRole:
        return m_scripts->canSwitch(row);
    case IDRole:
        return row.id;
    default:
        return {};
    }
}

Qt::ItemFlags ScriptsTableModel::flags(const QModelIndex &index) const
{
    // The flag only announces a check box. The class does not override setData(), so the base
    // delegate's own check handling cannot change a row.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Checkable for assistive technology; the switch itself is flipped by the delegate.
    if (index.isValid() && index.column() == EnabledColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ScriptsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case DescriptionColumn:
        return QStringLiteral("Description");
    case RunCommandColumn:
        return QStringLiteral("Run Command");
    case EnabledColumn:
        return QStringLiteral("Enabled");
    case TimeoutColumn:
        return QStringLiteral("Timeout");
    default:
        return {};
    }
}

// ---- delegate -----------------------------------------------------------------------

QRect ScriptsTableDelegate::switchRect(const QRect &cell)
{
    const QSize size(34, 20);
    return QRect(QPoint(cell.left() + cellPaddingH, cell.center().y() - size.height() / 2 + 1), size);
}

void ScriptsTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background(option);
    initStyleOption(&background, index);
    // Only the item's background panel, with its selection colour, is left to the style. Text and
    // icon are emptied because everything else is drawn below.
    background.text.clear();
    background.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    // The view uses one painter for all cells, so the font and pen set here have to be undone
    // before the next one.
    painter->save();
    const QRect content = option.rect.adjusted(cellPaddingH, 4, -cellPaddingH, -4);
    const QString text = index.data(Qt::DisplayRole).toString();
    switch (index.column()) {
    case ScriptsTableModel::NameColumn: {
        const QFontMetrics metrics(nameFont());
        const bool running = index.data(ScriptsTableModel::RunningRole).toBool();
        const QFontMetrics small(captionFont());
        // A running row gets a second line, and both are centred together. With line spacings of
        // 18 and 14 the block is 34 high, so in a content height of 46 the name starts 6 below the
        // top and "Running" 20 below the name.
        const int height = metrics.lineSpacing() + (running ? small.lineSpacing() + 2 : 0);
        int y = content.top() + (content.height() - height) / 2;
        painter->setFont(nameFont());
        painter->setPen(AppTheme::text());
        painter->drawText(QRect(content.left(), y, content.width(), metrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, content.width()));
        if (running) {
            y += metrics.lineSpacing() + 2;
            const int glyph = small.height();
            Icons::paint(*painter, QRectF(content.left(), y, glyph, small.lineSpacing()), QStringLiteral("hourglass"),
                         AppTheme::secondaryText());
            painter->setFont(captionFont());
            painter->setPen(AppTheme::secondaryText());
            painter->drawText(QRect(content.left() + glyph + 4, y, content.width() - glyph - 4, small.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Running"));
        }
        break;
    }
    case ScriptsTableModel::DescriptionColumn:
        drawLines(painter, content, text, detailFont(), AppTheme::secondaryText());
        break;
    case ScriptsTableModel::RunCommandColumn:
        drawLines(painter, content, text, commandFont(), AppTheme::text());
        break;
    case ScriptsTableModel::EnabledColumn:
        drawSwitch(painter, switchRect(option.rect), index.data(ScriptsTableModel::EnabledRole).toBool(),
                   index.data(ScriptsTableModel::SwitchableRole).toBool());
        break;
    case ScriptsTableModel::TimeoutColumn:
        painter->setFont(detailFont());
        painter->setPen(AppTheme::secondaryText());
        painter->drawText(content, Qt::AlignLeft | Qt::AlignVCenter, text);
        break;
    default:
        break;
    }
    painter->restore();
}

QSize ScriptsTableDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The height is the same for all content, which is what lets the text be limited to two lines
    // and the switch be placed by the cell alone.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), rowHeight);
}

// The view offers mouse events to the delegate before it looks at edit triggers, so this works
// although editing is turned off.
bool ScriptsTableDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                       const QModelIndex &index)
{
    if (index.column() == ScriptsTableModel::EnabledColumn && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && switchRect(option.rect).contains(mouse->position().toPoint())) {
            // Sends the state being asked for: a row that is enabled emits its id with false.
            // Nothing is repainted as flipped here; the switch moves only when the list reports
            // the new state.
            if (index.data(ScriptsTableModel::SwitchableRole).toBool())
                emit switchToggled(index.data(ScriptsTableModel::IDRole).toString(),
                                   !index.data(ScriptsTableModel::EnabledRole).toBool());
            // A click on a locked switch is consumed as well, so it does not go on to the base
            // class.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- view ---------------------------------------------------------------------------

ScriptsTableView::ScriptsTableView(ScriptsModel *scripts, QWidget *parent)
    : QTableView(parent), m_scripts(scripts), m_model(new ScriptsTableModel(scripts, this)),
      m_delegate(new ScriptsTableDelegate(this))
{
    // Must come before the header and selection code below: the sections exist only with a model
    // set, and setModel() installs a new selection model, which would leave earlier connections on
    // the old one.
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    TabKeys::rowTable(this);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Same height as the delegate's size hint; with the Fixed mode above, rows cannot be resized
    // away from it.
    verticalHeader()->setDefaultSectionSize(ScriptsTableDelegate::rowHeight);

    QHeaderView *columns = horizontalHeader();
    columns->setHighlightSections(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sets the mode of all sections, so the three exceptions have to follow it. Description takes
    // whatever width the others leave.
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setSectionResizeMode(ScriptsTableModel::DescriptionColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(ScriptsTableModel::EnabledColumn, QHeaderView::Fixed);
    columns->setSectionResizeMode(ScriptsTableModel::TimeoutColumn, QHeaderView::Fixed);
    columns->resizeSection(ScriptsTableModel::NameColumn, 200);
    columns->resizeSection(ScriptsTableModel::RunCommandColumn, 240);
    columns->resizeSection(ScriptsTableModel::EnabledColumn, 80);
    columns->resizeSection(ScriptsTableModel::TimeoutColumn, 84);
    columns->setFont(AppFont::style(TextStyle::Caption, QFont::Medium));
    // The first arg() fills %1 with the padding in pixels; the second fills %2 with the text
    // colour and %3 with the background.
    columns->setStyleSheet(QStringLiteral("QHeaderView { background: %3; border: none; }"
                                          " QHeaderView::section { background: transparent; border: none;"
                                          " border-bottom: 1px solid rgba(0, 0, 0, 20); padding: 6px %1px;"
                                          " color: %2; }")
                               .arg(cellPaddingH)
                               .arg(AppTheme::secondaryText().name(), AppTheme::surface().name()));

    QPalette colours = palette();
    colours.setColor(QPalette::Base, AppTheme::surface());
    // The delegate draws its text in the same colours whether or not a row is selected, so the
    // highlight has to stay readable beneath them.
    colours.setColor(QPalette::Highlight, AppTheme::accentSoft());
    colours.setColor(QPalette::HighlightedText, AppTheme::text());
    setPalette(colours);

    // User selection goes to the ScriptsModel as an id rather than a row number, so it still means
    // the same Script after a reload reorders the list. An empty selection is passed on as no id.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncingSelection || !m_scripts)
            return;
        const QModelIndexList rows = selectionModel()->selectedRows();
        m_scripts->setSelectedID(rows.isEmpty()
                                     ? std::nullopt
                                     : std::optional<QString>(rows.first().data(ScriptsTableModel::IDRole).toString()));
    });
    connect(scripts, &ScriptsModel::selectedIDChanged, this, &ScriptsTableView::refreshSelection);
    // Connected after setModel(), so it runs after the view's own handling of the reset; the other
    // way round, that handling would wipe the restored selection.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ScriptsTableView::refreshSelection);
}

// Brings the table in line with selectedID(), both when that id changes and after each reset. If
// several rows share the id, the first one is taken.
void ScriptsTableView::refreshSelection()
{
    if (!m_scripts)
        return;
    // Keeps the selection handler quiet during the changes below. Otherwise clearing the table
    // because the selected Script is absent from the current list, for example during a search,
    // would also erase the id in the ScriptsModel, and it could not be selected again when it
    // returns.
    m_syncingSelection = true;
    int found = -1;
    if (const auto &id = m_scripts->selectedID()) {
        for (int i = 0; i < m_model->rowCount(); ++i) {
            if (m_scripts->scripts().at(i).id == *id) {
                found = i;
                break;
            }
        }
    }
    if (found < 0)
        selectionModel()->clearSelection();
    else
        // The selected Script's row, wherever a reload put it, is also the
        // current row: the keys act on it.
        selectionModel()->setCurrentIndex(m_model->index(found, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = false;
}

QRect ScriptsTableView::cellRect(int row, int column) const
{
    // In viewport coordinates, so it moves with scrolling. A row or column out of range gives an
    // invalid index and with it an empty rectangle.
    return visualRect(m_model->index(row, column));
}
