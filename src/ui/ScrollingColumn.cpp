#include "ui/ScrollingColumn.h"

#include "ui/UIComponents.h"

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

void scrollToFocus(QScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus);
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget *, QWidget *now) {
        // A click shows what it hits; only the keyboard's focus needs finding.
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        QWidget *content = area->widget();
        if (now && content && content->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
}

QScrollArea *scrollingColumn(const QMargins &margins, int spacing, QVBoxLayout *&column, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollToFocus(area);
    auto *content = new QWidget(area);
    paintCanvas(content);
    column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    area->setWidget(content);
    return area;
}
