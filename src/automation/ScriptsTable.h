#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

class ScriptsModel;

// The Scripts screen's table: one row per ScriptRow of the model, in the
// order of the last reply, with the columns Name, Description, Run Command,
// Enabled and Timeout. The Enabled column draws a switch; clicking it asks
// for the opposite of the state the row holds (the row itself never flips).
class ScriptsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, DescriptionColumn, RunCommandColumn, EnabledColumn, TimeoutColumn, ColumnCount };
    enum Role {
        RunningRole = Qt::UserRole + 1, // bool: the row's Script is running
        EnabledRole,                    // bool: the switch's state
        SwitchableRole,                 // bool: the switch takes clicks
        IDRole,                         // QString: the row's id
    };

    explicit ScriptsTableModel(ScriptsModel *scripts, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString switchToolTip(bool enabled);

private:
    QPointer<ScriptsModel> m_scripts;
};

// Draws the cells and turns a click on a switch into switchToggled().
class ScriptsTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the switch sits in an Enabled cell.
    static QRect switchRect(const QRect &cell);
    static constexpr int rowHeight = 54;

signals:
    void switchToggled(const QString &id, bool enabled);
};

class ScriptsTableView : public QTableView
{
    Q_OBJECT

public:
    explicit ScriptsTableView(ScriptsModel *scripts, QWidget *parent = nullptr);

    ScriptsTableModel *tableModel() const { return m_model; }
    ScriptsTableDelegate *delegate() const { return m_delegate; }
    // The visual rectangle of a row's cell in `column`.
    QRect cellRect(int row, int column) const;

private:
    void refreshSelection();

    QPointer<ScriptsModel> m_scripts;
    ScriptsTableModel *m_model;
    ScriptsTableDelegate *m_delegate;
    bool m_syncingSelection = false;
};
