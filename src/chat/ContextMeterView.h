#pragma once

#include <QColor>
#include <QWidget>

// How much of the model's context window the conversation uses: a compact
// "used / limit" label over a small bar, orange from 75 % and red from 90 %.
class ContextMeterView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int meterWidth = 102;
    static constexpr int barWidth = 74;
    static constexpr int barHeight = 4;
    static constexpr int gap = 3;

    explicit ContextMeterView(QWidget *parent = nullptr);

    void setUsage(qint64 used, qint64 limit);
    qint64 used() const { return m_used; }
    qint64 limit() const { return m_limit; }

    // 0 when limit ≤ 0, else used / limit kept within 0 and 1.
    static double fraction(qint64 used, qint64 limit);
    // Red from 90 %, orange from 75 %, else the tertiary text colour.
    static QColor labelColor(qint64 used, qint64 limit);
    // The label colour from 75 % (with a limit), else the accent.
    static QColor barTint(qint64 used, qint64 limit);
    // Digits below 10,000 (no grouping), then "%.1fk", from a million "%.1fM".
    static QString compact(qint64 n);

    QString labelText() const;
    // "<used> of <limit> tokens", both without grouping.
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;

    qint64 m_used = 0;
    qint64 m_limit = 0;
};
