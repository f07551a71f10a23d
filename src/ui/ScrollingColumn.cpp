#include "ui/ScrollingColumn.h"

#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"

#include <QApplication>
#include <QScrollArea>
#include <QVBoxLayout>

void scrollToFocus(QScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus);
    QObject *object = area;
    QObject::connect(qApp, &QApplication::focusChanged, area, [object](QWidget *, QWidget *now) {
        // A click shows what it hits; only the keyboard's focus needs finding.
        if (!now || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        // The focus also moves while the area is being destroyed, when it is
        // no scroll area any more: the cast then finds none.
        auto *scrolled = qobject_cast<QScrollArea *>(object);
        QWidget *content = scrolled ? scrolled->widget() : nullptr;
        if (content && content->isAncestorOf(now))
            scrolled->ensureWidgetVisible(now);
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
    // Rows come and go with the list: each takes its place in the Tab order.
    KeyboardFocus::keepReadingOrder(content);
    return area;
}
