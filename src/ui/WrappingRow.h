#pragma once

#include <QLayout>
#include <QList>

// A row of controls that wraps onto further lines when the width runs out,
// keeping each control at its size hint (a toolbar in a narrow pane). An item
// wider than the whole row gets the row's width (a wrapping label then takes
// the height it needs there).
class WrappingRow : public QLayout
{
public:
    WrappingRow(int horizontalSpacing, int verticalSpacing, QWidget *parent = nullptr);
    ~WrappingRow() override;

    // Items from `index` on sit at the trailing end while everything fits on
    // one line, as after a flexible space; once the row wraps they follow
    // the others. -1 (the default): none.
    void setTrailingFrom(int index) { m_trailingFrom = index; }

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Lays the items out in `rect` (only measures when `apply` is false); the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_horizontal;
    int m_vertical;
    int m_trailingFrom = -1;
};
