/*
 * Builds a scroll area whose body widget grows with the window up to a width limit and keeps to
 * the leading edge.
 */
#include "insight/InsightColumn.h"

#include "ui/ScrollingColumn.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

InsightColumn insightColumn(int maxWidth, QWidget *parent)
{
    InsightColumn made;
    QVBoxLayout *outer = nullptr;
    made.scroll = scrollingColumn(QMargins(22, 22, 22, 22), 0, outer, parent);
    made.body = new QWidget(made.scroll->widget());
    made.body->setMaximumWidth(maxWidth);
    made.column = new QVBoxLayout(made.body);
    made.column->setContentsMargins(0, 0, 0, 0);
    made.column->setSpacing(16);
    auto *capped = new QHBoxLayout;
    capped->setSpacing(0);
    // The body takes the width first; the stretch after it gets only what is left beyond maxWidth.
    capped->addWidget(made.body, 1);
    capped->addStretch(0);
    outer->addLayout(capped);
    // Takes the spare height, so short content stays at the top.
    outer->addStretch(1);
    return made;
}
