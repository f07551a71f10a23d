#pragma once

#include <QList>
#include <QWidget>

class ProviderCard;

// The grid a section shows the cards of one preset table in, in table order:
// as many columns as fit at a width of at least 220 each (the columns share
// the width), 10 between columns and between rows.
class ProviderCardGrid : public QWidget
{
    Q_OBJECT

public:
    explicit ProviderCardGrid(QWidget *parent = nullptr);

    void addCard(ProviderCard *card);
    const QList<ProviderCard *> &cards() const { return m_cards; }
    ProviderCard *card(const QString &providerID) const;
    // The columns at the current width.
    int columnCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();
    QList<int> rowHeights(int width) const;
    int columnWidth(int width, int columns) const;

    QList<ProviderCard *> m_cards;
};
