/*
 * Works out how many Blocks are completed and shows the share as a bar with a percentage and a
 * count. The static functions do the arithmetic and the texts; setProgress() stores a result and
 * changes the labels at once, while the drawn fraction moves there through the animation. The bar
 * keeps no value of its own: at each paint it asks the strip for the current width.
 */
#include "blocks/BlockProgressStrip.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int animationMs = 250;

// The capsule track and its filled part.
class ProgressBar : public QWidget
{
public:
    explicit ProgressBar(const BlockProgressStrip *strip, QWidget *parent) : QWidget(parent), m_strip(strip)
    {
        setFixedSize(BlockProgressStrip::barWidth, BlockProgressStrip::barHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Half the height, 3 for a bar 6 high, turns both ends into half circles.
        const qreal radius = height() / 2.0;
        painter.setBrush(AppTheme::surfaceMuted());
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        const double filled = m_strip->shownFilledWidth();
        // With nothing completed only the track is drawn.
        if (filled <= 0)
            return;
        painter.setBrush(AppTheme::accent());
        painter.drawRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
    }

private:
    const BlockProgressStrip *m_strip;
};

} // namespace

std::optional<BlockProgressStrip::Progress> BlockProgressStrip::of(const QList<BlockRow> &blocks)
{
    int total = 0;
    int completed = 0;
    for (const BlockRow &block : blocks) {
        const QString status = block.status();
        // One completed, one active and one disconnected Block give a total of 2 with 1 completed,
        // so 50%.
        if (status != BlockRow::disconnectedStatus())
            ++total;
        if (status == BlockRow::completedStatus())
            ++completed;
    }
    if (total == 0)
        return std::nullopt;
    return of(completed, total);
}

BlockProgressStrip::Progress BlockProgressStrip::of(int completed, int total)
{
    Progress progress;
    progress.completed = completed;
    progress.total = total;
    // Converted before dividing, since whole numbers would give 0 for every unfinished diagram; 1
    // of 3 becomes 0.333 and "33%". A total of 0 gives 0 instead of a division by zero.
    progress.fraction = total > 0 ? double(completed) / double(total) : 0;
    // The C library's rounding of an exact half (12.5 gives 12), not Qt's.
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", progress.fraction * 100);
    progress.percentText = QString::fromLatin1(text);
    return progress;
}

double BlockProgressStrip::filledWidth(double fraction)
{
    // A fraction of 0.5 fills 120 of 240. One of 0.01 would fill 2.4, less than the rounded ends
    // need, so it is raised to 6.
    return std::max(barWidth * fraction, fraction > 0 ? double(barHeight) : 0.0);
}

QString BlockProgressStrip::countText(int completed, int total)
{
    return QString::number(completed) + QStringLiteral(" of ") + QString::number(total) + QStringLiteral(" completed");
}

BlockProgressStrip::BlockProgressStrip(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_bar = new ProgressBar(this, this);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);
    m_percent = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Caption, QFont::DemiBold), AppTheme::text(),
                           this);
    // Digits of one width, so the text does not shift as the share changes.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    row->addWidget(m_percent);
    m_count = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), this);
    row->addWidget(m_count);
    row->addStretch(1);

    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the fraction to draw and asks for a repaint; m_progress holds the
    // target all along.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownFraction = value.toDouble();
        m_bar->update();
    });
    // Passes the strip's own default value, so nothing has moved and no animation starts. It fills
    // the count with "0 of 0 completed" and leaves the percentage empty.
    setProgress(m_progress);
}

void BlockProgressStrip::setProgress(const Progress &progress)
{
    // Must be compared before the next line overwrites the old value.
    const bool moved = progress.fraction != m_progress.fraction;
    m_progress = progress;
    m_percent->setText(progress.percentText);
    m_count->setText(countText(progress.completed, progress.total));
    if (moved && isVisible()) {
        // start() does nothing on an animation that is already running, so it is stopped first.
        // The new run begins at the drawn fraction, not the previous target: if 0.75 arrives while
        // 0.4 is shown on the way to 0.5, the bar goes on from 0.4 without a jump.
        m_animation->stop();
        m_animation->setStartValue(m_shownFraction);
        m_animation->setEndValue(progress.fraction);
        m_animation->start();
    } else if (m_animation->state() != QAbstractAnimation::Running) {
        // With no run under way, a hidden strip takes the value directly. An update with the same
        // share during a run does not cut that run short.
        m_shownFraction = progress.fraction;
        m_bar->update();
    }
}

double BlockProgressStrip::shownFilledWidth() const
{
    return filledWidth(m_shownFraction);
}
