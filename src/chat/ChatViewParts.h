#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QPainter;
class SuggestionChip;

// The chat screen's title: one line, elided in the middle, on a floating
// capsule with a faint shadow; the full title is its tooltip.
class TitlePill : public QWidget
{
    Q_OBJECT
public:
    static constexpr int paddingH = 13;
    static constexpr int paddingV = 7;
    // Room around the capsule for its shadow.
    static QMargins shadowMargins() { return {4, 2, 4, 6}; }

    explicit TitlePill(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    // The title as drawn at the current width.
    QString shownTitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintPill(QPainter &painter, const QString &shown) const;

    QString m_title;
    QPixmap m_cache;
    QString m_cachedTitle;
};

// The band behind the top bar: the canvas colour fading to clear, so rows
// scrolled under the bar fade out. Takes no clicks.
class FadeBand : public QWidget
{
    Q_OBJECT
public:
    static constexpr int bandHeight = 76;
    explicit FadeBand(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Suggestion chips in as many equal columns of at least 180 as fit, 8 apart.
class SuggestionGrid : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumColumnWidth = 180;
    static constexpr int spacing = 8;

    explicit SuggestionGrid(QWidget *parent = nullptr);

    void addChip(SuggestionChip *chip);
    QList<SuggestionChip *> chips() const { return m_chips; }
    static int columnsFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<SuggestionChip *> m_chips;
};
