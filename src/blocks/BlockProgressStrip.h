#pragma once

#include "blocks/BlockRow.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;

// How far the Blocks of a diagram are: a bar, the share completed and
// "n of m completed". Disconnected Blocks are left out of the total.
class BlockProgressStrip : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barWidth = 240;
    static constexpr int barHeight = 6;

    struct Progress
    {
        int completed = 0;
        int total = 0;
        double fraction = 0;
        QString percentText; // "%.0f%%" of the fraction, as the C library prints it
        friend bool operator==(const Progress &, const Progress &) = default;
    };
    // None when no Block counts (the strip is not shown).
    static std::optional<Progress> of(const QList<BlockRow> &blocks);
    static Progress of(int completed, int total);
    // The filled part of the bar: at least the bar's height above 0.
    static double filledWidth(double fraction);
    static QString countText(int completed, int total);

    explicit BlockProgressStrip(QWidget *parent = nullptr);

    void setProgress(const Progress &progress);
    const Progress &progress() const { return m_progress; }
    // The bar's filled width as drawn now (follows the fraction with a short ease-out).
    double shownFilledWidth() const;

    QLabel *percentLabel() const { return m_percent; }
    QLabel *countLabel() const { return m_count; }
    QWidget *bar() const { return m_bar; }

private:
    Progress m_progress;
    double m_shownFraction = 0;
    QVariantAnimation *m_animation;
    QWidget *m_bar;
    QLabel *m_percent;
    QLabel *m_count;
};
