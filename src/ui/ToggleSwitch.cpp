/*
 * Paints a checkable button as an optional label on the left and a sliding-knob track at the right
 * edge. The checked state lives in QAbstractButton; painting only reads it to pick the track
 * colour and the knob's side. sizeHint and paintEvent share the same track and gap measures, so a
 * change to the layout must be made in both.
 */
#include "ui/ToggleSwitch.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

ToggleSwitch::ToggleSwitch(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setAccessibleName(text);
    setCheckable(true);
    KeyboardFocus::markChoice(this);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(AppFont::style(AppFont::TextStyle::Body));
}

QSize ToggleSwitch::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Without a label the gap is dropped too, leaving just the track and one unit on either side.
    const int label = text().isEmpty() ? 0 : metrics.horizontalAdvance(text()) + labelGap;
    return {label + trackWidth + 2, std::max(metrics.height(), trackHeight) + 2};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal opacity = isEnabled() ? 1.0 : 0.45;
    // Applies to everything painted below, so a disabled switch fades as a whole.
    painter.setOpacity(opacity);

    const QRectF track(width() - trackWidth - 1, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    if (!text().isEmpty()) {
        painter.setPen(AppTheme::text());
        painter.drawText(QRectF(0, 0, track.left() - labelGap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

    const qreal radius = trackHeight / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? AppTheme::accent() : AppTheme::withOpacity(Qt::black, 0.14));
    painter.drawRoundedRect(track, radius, radius);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppTheme::withOpacity(AppTheme::accent(), 0.5), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }

    const qreal knob = trackHeight - 4;
    // The knob is 4 shorter than the track, leaving 2 units above, below and at its resting end.
    // With a track 20 high, the knob would be 16 across.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(AppTheme::withOpacity(Qt::black, 0.08), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
