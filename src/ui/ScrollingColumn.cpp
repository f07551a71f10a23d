#include "ui/ScrollingColumn.h"

#include "ui/UIComponents.h"

#include <QScrollArea>
#include <QVBoxLayout>

QScrollArea *scrollingColumn(const QMargins &margins, int spacing, QVBoxLayout *&column, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(area);
    paintCanvas(content);
    column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    area->setWidget(content);
    return area;
}
