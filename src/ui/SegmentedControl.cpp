/*
 * Puts one checkable button per segment in a row and keeps their checked state in step with a
 * stored index. A click reaches setCurrentIndex through the button group, and a caller's own call
 * takes the same path, so the index changes and currentIndexChanged is emitted in one place. The
 * control paints the track, and each button paints its fill, symbol and title over it.
 */
#include "ui/SegmentedControl.h"

#include "platform/Icons.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"
#include "ui/UIComponentsPrivate.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal trackRadius = 7;
constexpr qreal segmentRadius = 5;
constexpr int trackPadding = 2;
constexpr int segmentPaddingH = 9;
constexpr int segmentHeight = 22;
constexpr int iconGap = 5;

QFont segmentFont()
{
    return AppFont::system(12, QFont::Medium);
}

// One segment: checkable, painted as raised while checked.
class SegmentButton : public QAbstractButton
{
public:
    SegmentButton(const SegmentedControl::Segment &segment, QWidget *parent)
        : QAbstractButton(parent), m_icon(segment.icon)
    {
        // Comes before setShortcut: QAbstractButton::setText derives a shortcut from an "&" in the
        // text, so the other order would bring the mnemonic back.
        setText(segment.title);
        setShortcut(QKeySequence()); // the title is shown verbatim: an "&" in it is no mnemonic
        setAccessibleName(segment.title);
        setCheckable(true);
        // One choice of several, not a check box of its own.
        AccessibleChoice::mark(this, AccessibleChoice::Kind::radio);
        KeyboardFocus::markChoice(this);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setFont(segmentFont());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Two units to spare: eliding measures shaped text, a fraction wider than the advance.
        int width = segmentPaddingH * 2 + metrics.horizontalAdvance(text()) + 2;
        if (!m_icon.isEmpty())
            width += int(std::ceil(UIKit::glyphSizeFor(AppFont::size(font())))) + iconGap;
        return {width, segmentHeight};
    }
    // Padding alone, so a layout may squeeze a segment below the width of its title; paintEvent
    // then elides the text.
    QSize minimumSizeHint() const override { return {segmentPaddingH * 2, segmentHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.45);
        const QRectF bounds(rect());
        if (isChecked()) {
            // The shadow sits one unit lower than the raised surface: at height 22 it covers 1 to
            // 22 and the surface 0 to 21, which leaves a thin darker edge along the bottom.
            painter.fillPath(continuousRoundedRect(bounds.adjusted(0, 1, 0, 0), segmentRadius), QColor(0, 0, 0, 14));
            hairlineSurface(painter, bounds.adjusted(0, 0, 0, -1), segmentRadius, AppTheme::surface());
        } else if (isEnabled() && (underMouse() || isDown())) {
            painter.fillPath(continuousRoundedRect(bounds, segmentRadius), AppTheme::hover());
        }
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
            strokeInside(painter, bounds, segmentRadius, 2, AppTheme::accent());

        const QColor ink = isChecked() ? AppTheme::text() : AppTheme::secondaryText();
        const QFontMetrics metrics(font());
        const qreal glyph = m_icon.isEmpty() ? 0 : UIKit::glyphSizeFor(AppFont::size(font()));
        const qreal gap = glyph > 0 ? iconGap : 0;
        // Clamped at zero because a segment at its minimum width has less than nothing left once a
        // symbol and its gap are taken off.
        const qreal available = std::max<qreal>(0, bounds.width() - segmentPaddingH * 2 - glyph - gap);
        const QString shown = metrics.elidedText(text(), Qt::ElideRight, int(available));
        const qreal textWidth = metrics.horizontalAdvance(shown);
        // Symbol, gap and title are centred as one group: with no symbol, a width of 100 and a
        // title 40 wide, x is 50 - 20 = 30.
        qreal x = bounds.center().x() - (glyph + gap + textWidth) / 2;
        const qreal centreY = bounds.center().y();
        if (glyph > 0) {
            Icons::paint(painter, QRectF(x, centreY - glyph / 2, glyph, glyph), m_icon, ink,
                         UIKit::strokeFor(QFont::Medium));
            x += glyph + gap;
        }
        painter.setFont(font());
        painter.setPen(ink);
        painter.drawText(QRectF(x, 0, textWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

private:
    QString m_icon;
};

} // namespace

SegmentedControl::SegmentedControl(const QList<Segment> &segments, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(trackPadding, trackPadding, trackPadding, trackPadding);
    row->setSpacing(2);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (const Segment &segment : segments) {
        auto *button = new SegmentButton(segment, this);
        // The size is read before the append, so each id equals the button's position in m_buttons
        // and a clicked id can serve as the index.
        m_group->addButton(button, int(m_buttons.size()));
        m_buttons.append(button);
        row->addWidget(button, 1);
    }
    // idClicked follows a click but not setChecked, so the setChecked calls inside setCurrentIndex
    // do not re-enter it.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::setCurrentIndex);
}

// With three segments, an index of 7 becomes -1: all buttons are cleared and -1 is emitted. A
// second call with 7 then finds -1 already current and emits nothing.
void SegmentedControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        index = -1;
    if (index >= 0)
        m_buttons[index]->setChecked(true);
    if (index == m_current)
        return;
    m_current = index;
    if (index < 0) {
        // An exclusive group keeps one button checked; lift that rule to clear it.
        m_group->setExclusive(false);
        for (QAbstractButton *button : std::as_const(m_buttons))
            button->setChecked(false);
        m_group->setExclusive(true);
    }
    // Emitted last, so a slot that reads currentIndex() or the buttons sees the new selection.
    emit currentIndexChanged(index);
}

QSize SegmentedControl::sizeHint() const
{
    int widest = 0;
    int height = segmentHeight;
    for (const QAbstractButton *button : m_buttons) {
        widest = std::max(widest, button->sizeHint().width());
        height = std::max(height, button->sizeHint().height());
    }
    const int spacing = layout() ? layout()->spacing() : 0;
    const int count = int(m_buttons.size());
    // Three segments with a widest hint of 60 give 4 + 180 + 4 = 188 by 26. The max keeps the
    // spacing from going negative when there are no segments.
    return {trackPadding * 2 + widest * count + spacing * std::max(0, count - 1), trackPadding * 2 + height};
}

void SegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), trackRadius), AppTheme::surfaceMuted());
    strokeInside(painter, QRectF(rect()), trackRadius, 1, AppTheme::border());
}
