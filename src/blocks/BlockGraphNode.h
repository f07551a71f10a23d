#pragma once

#include "blocks/BlockGraphLayout.h"
#include "blocks/BlockRow.h"

#include <QGraphicsObject>
#include <QString>

#include <functional>
#include <optional>

class QVariantAnimation;
class BlockGraphOpenButton;

// The card of one Block on the diagram: its status chip and relations, title
// and summary on a 280 × 92 rounded surface centred on the item's position.
// Selected cards get an accent ring and halo; the open button shows while the
// pointer is over the card or the card is selected, and only for a record that
// names its Block ("block_id"), so that opening never edits an invented id.
// Disconnected Blocks are drawn at 60 %. Drags, clicks and the context menu
// belong to the canvas.
class BlockGraphNode : public QGraphicsObject
{
    Q_OBJECT

public:
    static constexpr qreal width = BlockGraphLayout::cardWidth;
    static constexpr qreal height = BlockGraphLayout::cardHeight;
    static constexpr qreal cornerRadius = 12;
    static constexpr qreal haloOutset = 4;
    static constexpr qreal disconnectedOpacity = 0.6;
    static constexpr int animationMs = 140;

    explicit BlockGraphNode(const BlockRow &row, QGraphicsItem *parent = nullptr);

    const BlockRow &row() const { return m_row; }
    void setRow(const BlockRow &row);
    int childCount() const { return m_childCount; }
    void setChildCount(int count);
    int dependencyCount() const { return m_dependencyCount; }
    void setDependencyCount(int count);
    bool isSelectedCard() const { return m_selected; }
    void setSelectedCard(bool selected);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);

    // Called when the open button is clicked.
    std::function<void()> onOpen;
    bool isOpenButtonShown() const { return showsOpenButton(m_hovering, m_selected, m_row.hasBlockID()); }
    QGraphicsObject *openButton() const;

    std::optional<QString> relationText() const { return relationText(m_childCount, m_dependencyCount); }

    // "2 children · 1 dep"; none without children or prerequisites.
    static std::optional<QString> relationText(int childCount, int dependencyCount);
    // The summary line: the record's non-empty string "summary" as it is, else
    // "No summary yet" in the lighter colour.
    struct Summary
    {
        QString text;
        bool placeholder = false;
    };
    static Summary summary(const BlockRow &row);
    // What a screen reader reads of a card besides its title: the status,
    // the relations and the summary, as drawn.
    static QString accessibleDescription(const BlockRow &row, int childCount, int dependencyCount);
    static bool showsOpenButton(bool hovering, bool selected, bool canEdit)
    {
        return canEdit && (hovering || selected);
    }
    // The card's rectangle in item coordinates (centred on the origin).
    static QRectF cardRect() { return QRectF(-width / 2, -height / 2, width, height); }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    void refreshState();
    void animate(QVariantAnimation *animation, qreal target);

    BlockRow m_row;
    int m_childCount = 0;
    int m_dependencyCount = 0;
    bool m_selected = false;
    bool m_hovering = false;
    qreal m_hoverAmount = 0;     // 0 to 1, follows m_hovering
    qreal m_selectionAmount = 0; // 0 to 1, follows m_selected
    QVariantAnimation *m_hoverAnimation;
    QVariantAnimation *m_selectionAnimation;
    BlockGraphOpenButton *m_openButton;
};
