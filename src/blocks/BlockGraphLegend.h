#pragma once

#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QWidget>

// The key of the diagram: a dot per status colour, then samples of the two kinds
// of edge, on a floating capsule. Not interactive. The widget leaves room for
// the capsule's shadow around it; capsuleRect() is the capsule itself.
class BlockGraphLegend : public QWidget
{
    Q_OBJECT

public:
    using Status = QPair<QString, QString>; // status key, label

    // The list the canvas shows: Active, Ready, Completed, Blocked, Stale.
    static QList<Status> canvasStatuses();

    explicit BlockGraphLegend(const QList<Status> &statuses = canvasStatuses(), QWidget *parent = nullptr);

    const QList<Status> &statuses() const { return m_statuses; }
    QRectF capsuleRect() const;
    QSize sizeHint() const override;

    static constexpr qreal paddingH = 14;
    static constexpr qreal paddingV = 8;
    static constexpr qreal spacing = 12;
    static constexpr qreal labelSpacing = 5;
    static constexpr qreal dotDiameter = 6;
    static constexpr qreal sampleWidth = 16;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSizeF capsuleSize() const;

    QList<Status> m_statuses;
};
