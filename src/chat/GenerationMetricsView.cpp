/*
 * Shows a turn's speed, duration and token counts as four items placed by hand rather than by a
 * layout. New metrics go through refresh(), which writes the texts, announces the changed size and
 * calls place(); a resize calls place() alone. arrangementFor() picks one, two or three lines from
 * the items' current size hints, and both heightForWidth() and place() follow it, so the height
 * reported matches the lines placed.
 */
#include "chat/GenerationMetricsView.h"

#include "client/CNumberFormat.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include <cmath>

namespace {

constexpr int iconGap = 4;

const QString speedHelp = QStringLiteral(
    "Output tokens per second across model rounds. Uses provider generation timing when available. ~ indicates "
    "estimated timing or token counts.");
const QString durationHelp = QStringLiteral("Total turn duration, including tools.");
const QString countsHelp = QStringLiteral(
    "Total input and output tokens across all model rounds in this turn. Counts are estimated when the provider "
    "omits usage.");

QFont metricsFont()
{
    return AppFont::style(AppFont::TextStyle::Caption);
}

QLabel *metricLabel(QWidget *parent)
{
    QLabel *label = plainLabel(QString(), metricsFont(), AppTheme::secondaryText(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// A symbol before a selectable text, at its ideal size.
QWidget *iconLabel(const QString &symbol, QLabel **label, const QString &help, QWidget *parent)
{
    // The caller moves and measures this outer widget, while the label inside goes back through
    // `label` so that refresh() can rewrite its text.
    auto *item = new QWidget(parent);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(iconGap);
    // The symbol is a little larger than the text, in whole pixels: a font size of 11 gives 12.65,
    // rounded to 13.
    auto *icon = new SymbolView(symbol, AppTheme::secondaryText(), std::round(AppFont::size(metricsFont()) * 1.15), item);
    *label = metricLabel(item);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(*label, 0, Qt::AlignVCenter);
    item->setToolTip(help);
    return item;
}

QString grouped(qint64 n)
{
    return QLocale().toString(n);
}

} // namespace

GenerationMetricsView::GenerationMetricsView(const MessageMetrics &metrics, QWidget *parent)
    : QWidget(parent), m_metrics(metrics)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // All four items must exist before refresh(), which writes to the labels and then measures and
    // places them.
    m_speed = iconLabel(QStringLiteral("gauge.with.dots.needle.67percent"), &m_speedLabel, speedHelp, this);
    m_duration = iconLabel(QStringLiteral("clock"), &m_durationLabel, durationHelp, this);
    m_total = iconLabel(QStringLiteral("number"), &m_totalLabel, countsHelp, this);
    m_inputOutput = metricLabel(this);
    m_inputOutput->setToolTip(countsHelp);
    refresh();
}

void GenerationMetricsView::setMetrics(const MessageMetrics &metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    refresh();
}

QString GenerationMetricsView::formatDuration(double seconds)
{
    // NaN fails each comparison below, so without this check it would reach the integer
    // conversion, which is undefined for it.
    if (!std::isfinite(seconds))
        return QStringLiteral("—");
    // The limits apply before rounding, so 59.97 stays in the seconds form and reads "60.0s".
    if (seconds < 10)
        return CNumberFormat::fixed(seconds, 2) + QLatin1Char('s');
    if (seconds < 60)
        return CNumberFormat::fixed(seconds, 1) + QLatin1Char('s');
    // 125.5 seconds gives 2 whole minutes, and fmod leaves 5.5: "2m 5.5s".
    const double minutes = std::trunc(seconds / 60);
    // 2^63: minutes from here on do not fit the integer they are shown as.
    if (minutes >= 9223372036854775808.0)
        return QStringLiteral("—");
    return QString::number(static_cast<long long>(minutes)) + QStringLiteral("m ")
           + CNumberFormat::fixed(std::fmod(seconds, 60), 1) + QLatin1Char('s');
}

QString GenerationMetricsView::speedText(const MessageMetrics &metrics)
{
    return (metrics.rateEstimated ? QStringLiteral("~") : QString())
           + CNumberFormat::fixed(metrics.tokensPerSecond, 1) + QStringLiteral(" tok/s");
}

QString GenerationMetricsView::totalText(const MessageMetrics &metrics)
{
    return grouped(metrics.totalTokens) + QStringLiteral(" tokens");
}

QString GenerationMetricsView::inputOutputText(const MessageMetrics &metrics)
{
    return QStringLiteral("in ") + grouped(metrics.inputTokens) + QStringLiteral(" · out ")
           + grouped(metrics.outputTokens);
}

void GenerationMetricsView::refresh()
{
    m_speedLabel->setText(speedText(m_metrics));
    m_durationLabel->setText(formatDuration(m_metrics.elapsedSeconds));
    m_totalLabel->setText(totalText(m_metrics));
    m_inputOutput->setText(inputOutputText(m_metrics));
    for (QWidget *item : {m_speed, m_duration, m_total, static_cast<QWidget *>(m_inputOutput)})
        item->adjustSize();
    // New texts change the size hints, so the parent layout has to ask again. place() is still
    // called directly, because no resize event comes when the view keeps its size.
    updateGeometry();
    place();
}

QStringList GenerationMetricsView::shownTexts() const
{
    return {m_speedLabel->text(), m_durationLabel->text(), m_totalLabel->text(), m_inputOutput->text()};
}

GenerationMetricsView::Arrangement GenerationMetricsView::arrangementFor(int width) const
{
    // Each pair includes its own inner gap. With pairs of 150 and 160, a row needs 150 + 10 + 160
    // = 320; a width of 200 gives Column, and 159 gives Stacked.
    const int speedAndDuration = m_speed->sizeHint().width() + spacing + m_duration->sizeHint().width();
    const int counts = m_total->sizeHint().width() + spacing + m_inputOutput->sizeHint().width();
    if (speedAndDuration + spacing + counts <= width)
        return Arrangement::Row;
    if (counts <= width)
        return Arrangement::Column;
    return Arrangement::Stacked;
}

int GenerationMetricsView::heightForWidth(int width) const
{
    const int line = std::max({m_speed->sizeHint().height(), m_total->sizeHint().height(),
                               m_inputOutput->sizeHint().height()});
    // With a line height of 16 the results are 18, 39 and 60. place() computes the same line
    // height and steps, so a change here has to be made there too.
    switch (arrangementFor(width)) {
    case Arrangement::Row:
        return topPadding + line;
    case Arrangement::Column:
        return topPadding + 2 * line + lineSpacing;
    case Arrangement::Stacked:
        break;
    }
    return topPadding + 3 * line + 2 * lineSpacing;
}

QSize GenerationMetricsView::sizeHint() const
{
    // Four items and three gaps are exactly what arrangementFor() requires for Row, so the
    // preferred height is that of a single line.
    const int width = m_speed->sizeHint().width() + m_duration->sizeHint().width() + m_total->sizeHint().width()
                      + m_inputOutput->sizeHint().width() + 3 * spacing;
    return {width, heightForWidth(width)};
}

QSize GenerationMetricsView::minimumSizeHint() const
{
    const int width = m_speed->sizeHint().width() + spacing + m_duration->sizeHint().width();
    return {width, heightForWidth(width)};
}

void GenerationMetricsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void GenerationMetricsView::place()
{
    const int line = std::max({m_speed->sizeHint().height(), m_total->sizeHint().height(),
                               m_inputOutput->sizeHint().height()});
    int x = 0;
    int y = topPadding;
    // Centres an item in the line, then moves x past it: a 14 high item in an 18 high line sits 2
    // lower. The calls must follow reading order, since each starts where the last one ended.
    const auto put = [&](QWidget *item) {
        const QSize size = item->sizeHint();
        item->setGeometry(x, y + (line - size.height()) / 2, size.width(), size.height());
        x += size.width() + spacing;
    };
    const Arrangement arrangement = arrangementFor(width());
    put(m_speed);
    put(m_duration);
    if (arrangement != Arrangement::Row) {
        x = 0;
        y += line + lineSpacing;
    }
    put(m_total);
    if (arrangement == Arrangement::Stacked) {
        x = 0;
        y += line + lineSpacing;
    }
    put(m_inputOutput);
}
