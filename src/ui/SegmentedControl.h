#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;

// A segmented picker: mutually exclusive segments (a title and an optional
// symbol) on one rounded track, the selected one raised. Segments share the
// width equally; a caller caps it with setMaximumWidth. Each segment is a
// button of its own, reachable with Tab and named for accessibility by its title.
class SegmentedControl : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        QString title;
        QString icon; // empty: no symbol
    };

    explicit SegmentedControl(const QList<Segment> &segments, QWidget *parent = nullptr);

    int count() const { return int(m_buttons.size()); }
    int currentIndex() const { return m_current; }
    // Selects a segment (out-of-range indexes select nothing); emits
    // currentIndexChanged when the selection changes.
    void setCurrentIndex(int index);
    QAbstractButton *segmentButton(int index) const { return m_buttons.value(index); }

    // Room for every segment at the width of the widest, so none is cut.
    QSize sizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QAbstractButton *> m_buttons;
    QButtonGroup *m_group = nullptr;
    int m_current = -1;
};
