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
    // Not a Tab stop: it would take the focus without showing it; the
    // controls inside take it, and the area scrolls to the one focused.
    area->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget(area);
    paintCanvas(content);
    column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    area->setWidget(content);
    return area;
}
