#pragma once

#include "memory/FlowRecords.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStyledItemDelegate>

#include <array>

class FlowsModel;

// The Flows table: one row per Flow in list order, four columns.
class FlowsTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, PurposeColumn, ProcedureColumn, NoteColumn, ColumnCount };
    // The most lines a cell shows (0: no limit).
    static constexpr int MaxLinesRole = Qt::UserRole + 1;
    static constexpr int RowIDRole = Qt::UserRole + 2;

    static constexpr std::array<int, ColumnCount> minimumWidths{150, 220, 250, 180};
    static constexpr std::array<int, ColumnCount> idealWidths{190, 300, 360, 260};
    // Widths for a table `available` wide: the minimums when there is no more
    // room (the table then scrolls), the ideal widths when there is, and in
    // between each column's share of the room above its minimum. Room beyond
    // the ideal widths goes to the columns in proportion to them.
    static std::array<int, ColumnCount> columnWidths(int available);

    explicit FlowsTableModel(FlowsModel *flows, QObject *parent = nullptr);

    const QList<FlowRow> &rows() const { return m_rows; }
    int rowOf(const QString &id) const; // -1 when no row has it

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<FlowRow> m_rows;
};

// Draws a cell's text wrapped to the column and cut after the cell's line
// limit; a row is as tall as its tallest cell.
class FlowCellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 6;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
