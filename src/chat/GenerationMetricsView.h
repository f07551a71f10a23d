#pragma once

#include "chat/MessageMetrics.h"

#include <QWidget>

class QLabel;

// Speed, duration and token counts of an answered turn, in one row when the
// width allows, else the speed and duration over the counts (and the counts
// one under the other when even they do not fit side by side).
class GenerationMetricsView : public QWidget
{
    Q_OBJECT
public:
    enum class Arrangement { Row, Column, Stacked };

    static constexpr int spacing = 10;
    static constexpr int lineSpacing = 5;
    static constexpr int topPadding = 2;

    explicit GenerationMetricsView(const MessageMetrics &metrics, QWidget *parent = nullptr);

    void setMetrics(const MessageMetrics &metrics);
    const MessageMetrics &metrics() const { return m_metrics; }

    // "%.2fs" below 10 s, "%.1fs" below 60 s, else "%dm %.1fs", compared on
    // the unrounded value; "—" for a duration that is not finite or whose
    // minutes do not fit a 64-bit integer.
    static QString formatDuration(double seconds);
    // "~" when the rate is estimated, then "%.1f tok/s".
    static QString speedText(const MessageMetrics &metrics);
    // "1,234 tokens" and "in 1,000 · out 234", grouped for the default locale.
    static QString totalText(const MessageMetrics &metrics);
    static QString inputOutputText(const MessageMetrics &metrics);

    // The arrangement used at `width`.
    Arrangement arrangementFor(int width) const;
    // The texts on screen, in reading order.
    QStringList shownTexts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void place();

    MessageMetrics m_metrics;
    QWidget *m_speed;
    QWidget *m_duration;
    QWidget *m_total;
    QLabel *m_inputOutput;
    QLabel *m_speedLabel;
    QLabel *m_durationLabel;
    QLabel *m_totalLabel;
};
