/*
 * Offers the Flows to a table view and draws their cells. The table model keeps its own copy of
 * FlowsModel's rows and swaps it inside a model reset when flowsChanged arrives. data() gives
 * text, font, colour and line limit by role, and FlowCellDelegate reads them both to measure a
 * cell and to paint it. The two have to agree on text, padding and limit, or rows would come out
 * too short or too tall. columnWidths() is a plain calculation that uses no model state.
 */
#include "memory/FlowsTableModel.h"

#include "client/BoundedText.h"
#include "memory/FlowClampedText.h"
#include "memory/FlowsModel.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QPainter>

#include <numeric>

std::array<int, FlowsTableModel::ColumnCount> FlowsTableModel::columnWidths(int available)
{
    // The minimums add up to 800 and the ideal widths to 1110.
    const int minimum = std::accumulate(minimumWidths.begin(), minimumWidths.end(), 0);
    const int ideal = std::accumulate(idealWidths.begin(), idealWidths.end(), 0);
    std::array<int, ColumnCount> widths{};
    if (available <= minimum)
        return minimumWidths;
    int given = 0;
    for (int i = 0; i < ColumnCount; ++i) {
        if (available <= ideal) {
            // At 955 the share is 155 / 310 = 0.5, which gives 170, 260, 305 and 220. The early
            // return above keeps the share over 0.
            const double share = double(available - minimum) / double(ideal - minimum);
            widths[i] = minimumWidths[i] + int((idealWidths[i] - minimumWidths[i]) * share);
        } else {
            // At 1210 there are 100 pixels to spare, and the columns get 207, 327, 392 and 283.
            widths[i] = idealWidths[i] + int(double(available - ideal) * idealWidths[i] / ideal);
        }
        given += widths[i];
    }
    // int() drops fractions, so the sum can fall a few pixels short. In the example for 1210 it is
    // 1209, and the last column grows from 283 to 284 to fill the table exactly.
    widths[ColumnCount - 1] += available - given; // what rounding left over
    return widths;
}

FlowsTableModel::FlowsTableModel(FlowsModel *flows, QObject *parent) : QAbstractTableModel(parent)
{
    // Takes over rows loaded before this model was built, as no signal will come for those.
    m_rows = flows->flows();
    connect(flows, &FlowsModel::flowsChanged, this, [this, flows] {
        // The rows may only change between these two calls, or a view would hold indexes to rows
        // that are gone. A reset also drops the view's selection, which FlowsView puts back on
        // modelReset.
        beginResetModel();
        m_rows = flows->flows();
        endResetModel();
    });
}

int FlowsTableModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id)
            return int(i);
    }
    return -1;
}

int FlowsTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FlowsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FlowsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const FlowRow &row = m_rows[index.row()];
    const int column = index.column();
    switch (role) {
    // The name is cut before the suffix is added, so a long name can't push ", disabled" out.
    case Qt::AccessibleTextRole:
        // A disabled Flow's name is drawn greyed; a screen reader says it.
        if (column == NameColumn && row.isDisabled())
            return BoundedText::cut(row.name(), BoundedText::descriptionLimit) + QStringLiteral(", disabled");
        // Other cells are read out just as they are displayed.
        [[fallthrough]];
    case Qt::DisplayRole:
        // A cell shows a few lines: laying out a whole megabyte to clamp it
        // would freeze the table. The editor has the whole text.
        switch (column) {
        case NameColumn:
            return BoundedText::cut(row.name(), BoundedText::descriptionLimit);
        case PurposeColumn:
            return BoundedText::cut(row.purpose(), BoundedText::descriptionLimit);
        case ProcedureColumn:
            return BoundedText::cut(row.procedure(), BoundedText::descriptionLimit);
        case NoteColumn:
            return BoundedText::cut(row.noteText(), BoundedText::descriptionLimit);
        }
        return {};
    case Qt::FontRole:
        if (column == NameColumn)
            return AppFont::style(AppFont::TextStyle::Callout, QFont::Medium);
        return AppFont::style(AppFont::TextStyle::Body);
    case Qt::ForegroundRole:
        // The procedure keeps the main text colour even in a disabled row; purpose and note are
        // always secondary.
        if (column == ProcedureColumn || (column == NameColumn && !row.isDisabled()))
            return AppTheme::text();
        return AppTheme::secondaryText();
    case MaxLinesRole:
        switch (column) {
        case PurposeColumn:
        case NoteColumn:
            return 2;
        default:
            return 3; // the name wraps no further than the procedure
        }
    case RowIDRole:
        return row.id;
    }
    return {};
}

QVariant FlowsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Qt centres the titles of a horizontal header unless told otherwise.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case PurposeColumn:
        return QStringLiteral("Purpose");
    case ProcedureColumn:
        return QStringLiteral("Procedure");
    case NoteColumn:
        return QStringLiteral("Note");
    }
    return {};
}

void FlowCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The option is const, so a copy is filled with the index's text, font and features.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The row's fill edge to edge, so a selected row reads as one band.
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorRole fill = selected ? QPalette::Highlight
                                     : item.features & QStyleOptionViewItem::Alternate ? QPalette::AlternateBase
                                                                                       : QPalette::Base;
    painter->fillRect(option.rect, option.palette.color(fill));
    const QString text = item.text;

    // The view uses one painter for many cells; font and pen must not leak into the next one.
    painter->save();
    painter->setFont(item.font);
    // A selected cell ignores its own colour, which is chosen for the normal background and not
    // for the highlight.
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : index.data(Qt::ForegroundRole).value<QColor>());
    const QRect area = option.rect.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    FlowClampedText::paint(*painter, area, text, index.data(FlowsTableModel::MaxLinesRole).toInt());
    painter->restore();
}

QSize FlowCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Must match the width paint() leaves after padding. The height depends on it, so rows need
    // measuring again after a column is resized.
    const int width = option.rect.width() - 2 * horizontalPadding;
    // An empty text still counts as one line, so its row keeps a normal height.
    const int lines = std::max<int>(
        1, int(FlowClampedText::lines(item.text, item.font, width, index.data(FlowsTableModel::MaxLinesRole).toInt())
                   .size()));
    // Three lines at a spacing of 18 make 54, plus 6 above and below: 66.
    return {option.rect.width(), lines * QFontMetrics(item.font).lineSpacing() + 2 * verticalPadding};
}
