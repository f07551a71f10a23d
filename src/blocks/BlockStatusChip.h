#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

// The small status label of a Block: a dot and the label in the status colour
// on a capsule of that colour at 11 %.
class BlockStatusChip : public QWidget
{
    Q_OBJECT

public:
    BlockStatusChip(const QString &label, const QColor &tint, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);

    QColor backgroundColor() const;
    QFont labelFont() const;

    // The chip's look without a widget (diagram cards draw it themselves).
    static QFont chipFont();
    static QSizeF chipSize(const QString &label);
    static void paint(QPainter &painter, const QRectF &bounds, const QString &label, const QColor &tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int dotSize = 6;
    static constexpr int spacing = 5;
    static constexpr int paddingH = 8;
    static constexpr int paddingV = 3;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QColor m_tint;
};
