/*
 * Draws one Block as a card and animates its hover, its selection and the round button that opens
 * it. The setters store new state; hover and selection also start an animation whose steps write
 * an amount from 0 to 1, and paint() blends colours and line widths by these amounts.
 * refreshState() derives the card's opacity and the button's visibility from the row, hover and
 * selection, so it must run after a change to one of them. The button is a child item that takes
 * its own clicks and reports them through the card's onOpen.
 */
#include "blocks/BlockGraphNode.h"

#include "blocks/BlockStatusChip.h"
#include "blocks/BlockStatusStyle.h"
#include "client/BoundedText.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

// These paddings leave 280 − 28 = 252 points of width and 92 − 24 = 68 of height for the three
// lines of content.
constexpr qreal paddingH = 14;
constexpr qreal paddingV = 12;
constexpr qreal rowSpacing = 7;
constexpr qreal headerSpacing = 8;

QFont relationFont()
{
    return AppFont::system(10.5);
}

QFont titleFont()
{
    return AppFont::display(15.5, QFont::Medium);
}

QFont summaryFont()
{
    return AppFont::system(11.5);
}

// Linear blend of the four channels, alpha included: t = 0 gives a, t = 1 gives b, and an alpha
// going from 0.2 to 1 is 0.6 at t = 0.5.
QColor mixed(const QColor &a, const QColor &b, qreal t)
{
    const auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// Line breaks shown as spaces, as a one-line text shows them; cut first, so
// that eliding a text of megabytes costs no more than a line.
QString oneLine(const QString &whole)
{
    QString text = BoundedText::cut(whole, BoundedText::titleLimit);
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

// The animation belongs to owner and is returned idle; the caller sets the start and end values
// before starting it. The owner is also the connection's context, so apply is not called once the
// owner is gone.
QVariantAnimation *makeAnimation(QObject *owner, int durationMs, std::function<void(qreal)> apply)
{
    auto *animation = new QVariantAnimation(owner);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply](const QVariant &value) { apply(value.toReal()); });
    return animation;
}

} // namespace

// The round "open" button in the card's top right corner; fades in and out.
class BlockGraphOpenButton : public QGraphicsObject
{
public:
    static constexpr qreal diameter = 24;
    static constexpr qreal inset = 8;

    // Starts hidden and fully transparent, which agrees with m_shown being false, so the first
    // setShown(true) fades in from nothing.
    explicit BlockGraphOpenButton(BlockGraphNode *card) : QGraphicsObject(card), m_card(card)
    {
        setToolTip(QStringLiteral("Open block"));
        setAcceptedMouseButtons(Qt::LeftButton);
        setAcceptHoverEvents(true);
        setOpacity(0);
        setVisible(false);
        const QRectF bounds = BlockGraphNode::cardRect();
        // The item's origin is the circle's centre. The card's right edge is 140 and its top −46,
        // so the centre lands at 140 − 8 − 12 = 120 and −46 + 8 + 12 = −26.
        setPos(bounds.right() - inset - diameter / 2, bounds.top() + inset + diameter / 2);
        m_fade = makeAnimation(this, BlockGraphNode::animationMs, [this](qreal value) { setOpacity(value); });
        // A finished fade-in comes here too, hence the test. Hiding waits for the end of the
        // fade-out, as an invisible item would not be seen fading.
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            if (!m_shown)
                setVisible(false);
        });
    }

    bool isShown() const { return m_shown; }
    // Made visible before a fade-in, but hidden only after a fade-out.
    void setShown(bool shown)
    {
        if (shown == m_shown)
            return;
        m_shown = shown;
        if (shown)
            setVisible(true);
        m_fade->stop();
        // Starting from the current opacity keeps a reversal smooth: a fade-in stopped at 0.4 goes
        // back from 0.4 and does not jump to 1 first.
        m_fade->setStartValue(opacity());
        m_fade->setEndValue(shown ? 1.0 : 0.0);
        m_fade->start();
    }

    QRectF boundingRect() const override
    {
        return QRectF(-diameter / 2, -diameter / 2, diameter, diameter);
    }

    // Hits count inside the circle, so the corners of the bounding square still belong to the
    // card.
    QPainterPath shape() const override
    {
        QPainterPath path;
        path.addEllipse(boundingRect());
        return path;
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF circle = boundingRect();
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::surfaceMuted());
        painter->drawEllipse(circle);
        if (m_pressed) {
            painter->setBrush(AppTheme::hover());
            painter->drawEllipse(circle);
        }
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(AppTheme::border(), 1));
        // A pen is centred on its path: moving the path in by half of the 1-point width keeps the
        // line within boundingRect().
        painter->drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const qreal glyph = Icons::glyphSize(11);
        Icons::paint(*painter, QRectF(-glyph / 2, -glyph / 2, glyph, glyph), QStringLiteral("arrow.up.right"),
                     AppTheme::ink(), Icons::strokeWidth(QFont::DemiBold));
        painter->restore();
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override
    {
        m_pressed = true;
        update();
        // Accepting the press makes this item the mouse grabber, so the release arrives here even
        // when the pointer has left the circle.
        event->accept();
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override
    {
        // A click needs both press and release on the circle; dragging off before letting go
        // cancels it.
        const bool inside = m_pressed && shape().contains(event->pos());
        m_pressed = false;
        update();
        // A button that is fading out can still be hit, but m_shown is already false and the click
        // opens nothing.
        if (inside && m_shown && m_card->onOpen)
            m_card->onOpen();
    }

    // Qt sends the second press of a quick pair as a double click. Treated as a press, it lets the
    // following release count as a click.
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override
    {
        mousePressEvent(event);
    }

private:
    BlockGraphNode *m_card;
    QVariantAnimation *m_fade;
    // The state aimed for, not what is on screen: during a fade-out this is false while the item
    // is still visible.
    bool m_shown = false;
    bool m_pressed = false;
};

// The button and both animations are created before refreshState(), which uses the button at once.
// The counts start at 0 and are set later by the canvas.
BlockGraphNode::BlockGraphNode(const BlockRow &row, QGraphicsItem *parent) : QGraphicsObject(parent), m_row(row)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::NoButton); // the canvas handles the card's own clicks and drags
    setToolTip(QStringLiteral("Drag to move \u00B7 Double-click to edit \u00B7 Right-click for actions"));
    // The painted card is kept as a pixmap, so moving it needs no new painting. A change in what
    // paint() shows must call update(), or the old picture stays.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    m_hoverAnimation = makeAnimation(this, animationMs, [this](qreal value) {
        m_hoverAmount = value;
        update();
    });
    m_selectionAnimation = makeAnimation(this, animationMs, [this](qreal value) {
        m_selectionAmount = value;
        update();
    });
    m_openButton = new BlockGraphOpenButton(this);
    refreshState();
}

QGraphicsObject *BlockGraphNode::openButton() const
{
    return m_openButton;
}

// Replaces the record but keeps the counts, hover and selection. The new row can change the
// opacity and whether the button may show, hence refreshState().
void BlockGraphNode::setRow(const BlockRow &row)
{
    m_row = row;
    refreshState();
    update();
}

void BlockGraphNode::setChildCount(int count)
{
    if (count == m_childCount)
        return;
    m_childCount = count;
    update();
}

void BlockGraphNode::setDependencyCount(int count)
{
    if (count == m_dependencyCount)
        return;
    m_dependencyCount = count;
    update();
}

void BlockGraphNode::setSelectedCard(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    // No update() is needed here, since the animation's steps repaint the card.
    animate(m_selectionAnimation, selected ? 1 : 0);
    refreshState();
}

void BlockGraphNode::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    animate(m_hoverAnimation, hovering ? 1 : 0);
    refreshState();
}

void BlockGraphNode::animate(QVariantAnimation *animation, qreal target)
{
    animation->stop();
    animation->setStartValue(animation == m_hoverAnimation ? m_hoverAmount : m_selectionAmount);
    animation->setEndValue(target);
    animation->start();
}

void BlockGraphNode::refreshState()
{
    // Item opacity carries over to children, so on a disconnected card the fully shown button is
    // drawn at 0.6 as well.
    setOpacity(m_row.isDisconnected() ? disconnectedOpacity : 1.0);
    m_openButton->setShown(isOpenButtonShown());
}

// A count below 1 leaves its part out, and two parts are joined by a dot: (2, 1) gives "2 children
// · 1 dep", (0, 1) gives "1 dep", and (0, 0) gives none.
std::optional<QString> BlockGraphNode::relationText(int childCount, int dependencyCount)
{
    QStringList parts;
    if (childCount >= 1)
        parts.append(childCount == 1 ? QStringLiteral("1 child") : QString::number(childCount) + QStringLiteral(" children"));
    if (dependencyCount >= 1)
        parts.append(dependencyCount == 1 ? QStringLiteral("1 dep") : QString::number(dependencyCount) + QStringLiteral(" deps"));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

// A missing member, one that is not a string and an empty string all lead to the placeholder. A
// string of spaces is not empty and is returned as it is.
BlockGraphNode::Summary BlockGraphNode::summary(const BlockRow &row)
{
    const auto member = row.value[QStringLiteral("summary")];
    const auto text = member ? member->string() : std::nullopt;
    if (text && !text->isEmpty())
        return {*text, false};
    return {QStringLiteral("No summary yet"), true};
}

// Joins the parts with commas, leaving the relations out when there are none; the placeholder
// summary is read out like a real one.
QString BlockGraphNode::accessibleDescription(const BlockRow &row, int childCount, int dependencyCount)
{
    QStringList parts{row.statusLabel()};
    if (const auto relations = relationText(childCount, dependencyCount))
        parts.append(*relations);
    parts.append(BoundedText::description(summary(row).text));
    return parts.join(QStringLiteral(", "));
}

// Includes the 4-point halo, so the area is 288 × 100 even when unselected. Painting outside it
// would leave traces, and a size that varied with selection would need prepareGeometryChange().
QRectF BlockGraphNode::boundingRect() const
{
    return cardRect().adjusted(-haloOutset, -haloOutset, haloOutset, haloOutset);
}

// The halo is left out, so hover and clicks begin at the card's own edge.
QPainterPath BlockGraphNode::shape() const
{
    return continuousRoundedRect(cardRect(), cornerRadius);
}

void BlockGraphNode::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QRectF card = cardRect();

    // The halo is painted first because the opaque part of the picture, the card's surface, has to
    // lie over its middle.
    if (m_selectionAmount > 0) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::withOpacity(AppTheme::accent(), 0.10 * m_selectionAmount));
        painter->drawPath(continuousRoundedRect(card.adjusted(-haloOutset, -haloOutset, haloOutset, haloOutset),
                                                cornerRadius));
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppTheme::surface());
    painter->drawPath(continuousRoundedRect(card, cornerRadius));
    // Hover is mixed in first and selection on top, so at full selection the ring is the plain
    // accent colour whether or not the pointer is over it. Its width grows from 1 to 1.5.
    const QColor resting = mixed(AppTheme::border(), QColor::fromRgbF(0, 0, 0, 0.16f), m_hoverAmount);
    const QColor ring = mixed(resting, AppTheme::accent(), m_selectionAmount);
    strokeInside(*painter, card, cornerRadius, 1 + 0.5 * m_selectionAmount, ring);

    const QRectF content = card.adjusted(paddingH, paddingV, -paddingH, -paddingV);
    qreal top = content.top();

    // Header: status chip, then the relations at the trailing edge.
    const QString label = m_row.statusLabel();
    const QColor tint = BlockStatusStyle::tint(m_row.status(), m_row.isEligible());
    const QSizeF chip = BlockStatusChip::chipSize(label);
    const QFontMetricsF relationMetrics(relationFont());
    // The taller of chip and relation text sets the header's height, and both are centred in it.
    const qreal headerHeight = std::max(chip.height(), relationMetrics.height());
    const QRectF chipRect(content.left(), top + (headerHeight - chip.height()) / 2,
                          std::min(chip.width(), content.width()), chip.height());
    BlockStatusChip::paint(*painter, chipRect, label, tint);
    if (const auto relations = relationText()) {
        // Space left beside the chip. Content runs from −126 to 126: a 60-point chip ends at −66
        // and leaves 126 + 66 − 8 = 184. A chip filling the row gives −8, which is why the uses
        // below clamp to 0.
        const qreal space = content.right() - chipRect.right() - headerSpacing;
        painter->setFont(relationFont());
        painter->setPen(AppTheme::tertiaryText());
        painter->drawText(QRectF(chipRect.right() + headerSpacing, top, std::max<qreal>(space, 0), headerHeight),
                          Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          relationMetrics.elidedText(*relations, Qt::ElideRight, std::max<qreal>(space, 0)));
    }
    top += headerHeight + rowSpacing;

    const QFontMetricsF titleMetrics(titleFont());
    painter->setFont(titleFont());
    painter->setPen(AppTheme::text());
    painter->drawText(QRectF(content.left(), top, content.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      titleMetrics.elidedText(oneLine(m_row.title()), Qt::ElideRight, content.width()));
    top += titleMetrics.height() + rowSpacing;

    // Computed from the row at paint time, so setRow() needs to do no more than repaint.
    const Summary line = summary(m_row);
    const QFontMetricsF summaryMetrics(summaryFont());
    painter->setFont(summaryFont());
    painter->setPen(line.placeholder ? AppTheme::tertiaryText() : AppTheme::secondaryText());
    painter->drawText(QRectF(content.left(), top, content.width(), summaryMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      summaryMetrics.elidedText(oneLine(line.text), Qt::ElideRight, content.width()));
    painter->restore();
}

void BlockGraphNode::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    setHovering(true);
    QGraphicsObject::hoverEnterEvent(event);
}

void BlockGraphNode::hoverLeaveEvent(QGraphicsSceneHoverEvent *event)
{
    setHovering(false);
    QGraphicsObject::hoverLeaveEvent(event);
}
