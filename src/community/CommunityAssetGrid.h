#pragma once

#include "community/CommunityAssetFaces.h"
#include "community/CommunityRecords.h"
#include "ui/PaintedItemsAccessible.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>

// The catalog grid: adaptive columns 280 to 480 wide and 14 apart, rows 14
// apart, one tile per asset in the order given. Tiles are painted only while
// they are on screen (their faces made then, and kept for the list given), so
// ten thousand assets cost no more to show or scroll than a screenful. A click
// anywhere on a tile, or Return on the focused one, activates its asset.
// To assistive technology the grid is a list with one item per asset.
class CommunityAssetGrid final : public QAbstractScrollArea, public PaintedItemsSource
{
    Q_OBJECT

public:
    static constexpr int minimumColumn = 280;
    static constexpr int maximumColumn = 480;
    static constexpr int spacing = 14;
    static constexpr int bottomPadding = 24;

    explicit CommunityAssetGrid(QWidget *parent = nullptr);

    void setAssets(const QList<CommunityAsset> &assets);
    const QList<CommunityAsset> &assets() const { return m_assets; }

    // The column layout for a width: how many columns, and how wide each is.
    struct Columns
    {
        int count = 1;
        int width = minimumColumn;
    };
    static Columns columnsFor(int width);
    Columns columns() const { return columnsFor(viewport()->width()); }
    int rowHeight() const;

    // A tile's rectangle in viewport coordinates (scrolling applied).
    QRect tileRect(int index) const;
    // The tile under a viewport point, or -1.
    int indexAt(const QPoint &point) const;
    // The tiles at least partly on screen, first and last (-1, -1 when none).
    QPair<int, int> visibleRange() const;
    // How many tile faces have been made since the list was set (laziness check).
    int facesMade() const { return int(m_faces.size()); }
    int currentIndex() const { return m_current; }

    void scrollToIndex(int index);

    // What a screen reader reads of a tile: its title, and the rest of its face.
    static QString accessibleName(const CommunityAsset &asset);
    static QString accessibleDescription(const CommunityAsset &asset);

    QAccessible::Role accessibleContainerRole() const override { return QAccessible::List; }
    QAccessible::Role accessibleItemRole() const override { return QAccessible::ListItem; }
    int accessibleItemCount() const override { return int(m_assets.size()); }
    QString accessibleItemText(int index, QAccessible::Text kind) const override;
    QRect accessibleItemRect(int index) const override;
    QAccessible::State accessibleItemState(int index) const override;
    int accessibleCurrentItem() const override { return m_current; }
    int accessibleItemAt(const QPoint &point) const override;
    void doAccessibleItemAction(int index, const QString &action) override;

    QSize sizeHint() const override;

signals:
    void assetActivated(const CommunityAsset &asset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollRange();
    const CommunityAssetCardFace &faceOf(int index) const;
    void setHovered(int index);
    void activate(int index);
    void setCurrent(int index);

    QList<CommunityAsset> m_assets;
    mutable QHash<int, CommunityAssetCardFace> m_faces;
    int m_pressed = -1;
    int m_hovered = -1;
    int m_current = -1;
};
