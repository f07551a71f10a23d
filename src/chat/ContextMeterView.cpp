/*
 * Paints a right-aligned usage label with a small rounded bar beneath it. setUsage is the way in
 * for new figures: it stores the pair, renews the accessible text and asks for a repaint, and
 * paintEvent then derives text, colours and bar length from the stored pair. Label and bar both
 * take their level from fraction, so they change colour at the same thresholds.
 */
#include "chat/ContextMeterView.h"

#include "client/CNumberFormat.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr double warningFraction = 0.75;
constexpr double criticalFraction = 0.9;
const QString helpText = QStringLiteral(
    "Estimated chat context usage. Provider-reported prompt tokens replace the estimate after a turn.");
} // namespace

ContextMeterView::ContextMeterView(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(meterWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(helpText);
    setAccessibleName(QStringLiteral("Chat context usage"));
    setAccessibleDescription(accessibleValue());
}

void ContextMeterView::setUsage(qint64 used, qint64 limit)
{
    // Unchanged figures cost no repaint.
    if (used == m_used && limit == m_limit)
        return;
    m_used = used;
    m_limit = limit;
    setAccessibleDescription(accessibleValue());
    update();
}

double ContextMeterView::fraction(qint64 used, qint64 limit)
{
    if (limit <= 0)
        return 0;
    // Divides as doubles, since whole numbers would give 0 for anything under the limit. Usage
    // past the limit stays at 1, so the bar cannot outgrow its track.
    return std::clamp(double(used) / double(limit), 0.0, 1.0);
}

QColor ContextMeterView::labelColor(qint64 used, qint64 limit)
{
    const double value = fraction(used, limit);
    // The higher threshold is tested first because it also passes the lower one: 461 of 512 is
    // just over 0.9 and red, 460 is orange.
    if (value >= criticalFraction)
        return AppTheme::systemRed();
    if (value >= warningFraction)
        return AppTheme::systemOrange();
    return AppTheme::tertiaryText();
}

QColor ContextMeterView::barTint(qint64 used, qint64 limit)
{
    if (limit > 0 && fraction(used, limit) >= warningFraction)
        return labelColor(used, limit);
    return AppTheme::accent();
}

QString ContextMeterView::compact(qint64 n)
{
    if (n < 10000)
        return QString::number(n);
    // 12345 becomes 12.345 and is shown as "12.3k".
    if (n < 1000000)
        return CNumberFormat::fixed(double(n) / 1000, 1) + QLatin1Char('k');
    return CNumberFormat::fixed(double(n) / 1000000, 1) + QLatin1Char('M');
}

QString ContextMeterView::labelText() const
{
    return compact(m_used) + QStringLiteral(" / ") + compact(m_limit);
}

QString ContextMeterView::accessibleValue() const
{
    return QString::number(m_used) + QStringLiteral(" of ") + QString::number(m_limit) + QStringLiteral(" tokens");
}

QFont ContextMeterView::labelFont() const
{
    return AppFont::style(AppFont::TextStyle::Caption2);
}

QSize ContextMeterView::sizeHint() const
{
    return {meterWidth, QFontMetrics(labelFont()).height() + gap + barHeight};
}

void ContextMeterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    // Centres label and bar in spare height: 30 pixels for a hint of 20 leave 5 above. A view that
    // is too short starts at 0.
    const int top = std::max(0, (height() - sizeHint().height()) / 2);
    painter.setFont(font);
    painter.setPen(labelColor(m_used, m_limit));
    painter.drawText(QRect(0, top, width(), metrics.height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     labelText());

    // The track ends at the right edge like the label, so at the fixed width it starts at 102 - 74
    // = 28.
    const QRectF track(width() - barWidth, top + metrics.height() + gap, barWidth, barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(QColor(Qt::black), 0.08));
    painter.drawRoundedRect(track, barHeight / 2.0, barHeight / 2.0);
    const double value = fraction(m_used, m_limit);
    if (value > 0) {
        QRectF filled = track;
        // Never shorter than the bar is high, which leaves room for both round ends: 1 % would be
        // 0.74 pixels and is drawn as 4.
        filled.setWidth(std::max(track.width() * value, qreal(barHeight)));
        painter.setBrush(barTint(m_used, m_limit));
        painter.drawRoundedRect(filled, barHeight / 2.0, barHeight / 2.0);
    }
}
