#include "support/TabChain.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTest>
#include <QWidget>

namespace TabChain {

QString nameOf(const QWidget *widget)
{
    const QString name = widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('(') + name.left(40) + QLatin1Char(')');
}

namespace {

// Tab out of an editor that takes the Tab key as text, as Tab would go from
// any other widget; false when `editor` is no such editor.
bool tabOutOf(QWidget *editor)
{
    auto press = [editor](auto *edit) {
        if (!edit)
            return false;
        const bool changes = edit->tabChangesFocus();
        edit->setTabChangesFocus(true);
        QTest::keyClick(editor, Qt::Key_Tab);
        edit->setTabChangesFocus(changes);
        return true;
    };
    return press(qobject_cast<QTextEdit *>(editor)) || press(qobject_cast<QPlainTextEdit *>(editor));
}

QImage around(QWidget *window, QWidget *widget)
{
    const QRect box = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-4, -4, 4, 4) & window->rect();
    return window->grab(box).toImage();
}

} // namespace

Walk walk(QWidget *root, int limit, const AtStop &atStop)
{
    Walk result;
    QWidget *window = root->window();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window)) {
        result.faults.append(QStringLiteral("the window never became active"));
        return result;
    }
    root->setFocus(Qt::OtherFocusReason);
    QList<QWidget *> seen;
    QWidget *previous = nullptr;
    for (int i = 0; i < limit; ++i) {
        QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : root;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        if (focused && focused == previous) {
            // An editor that keeps Tab (it inserts a tab character).
            if (tabOutOf(focused))
                focused = QApplication::focusWidget();
        }
        if (!focused || seen.contains(focused))
            break;
        seen.append(focused);
        previous = focused;
        const QString name = nameOf(focused);
        result.stops.append(name);
        // Deferred work first: a scroll area brings the focused widget into view.
        QCoreApplication::processEvents();
        if (!focused->isVisible() || focused->visibleRegion().isEmpty()) {
            QString where;
            for (QWidget *w = focused; w && !w->isWindow(); w = w->parentWidget())
                where += QStringLiteral(" < ") + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                         + QString::number(w->x()) + QLatin1Char(',') + QString::number(w->y()) + QLatin1Char(' ')
                         + QString::number(w->width()) + QLatin1Char('x') + QString::number(w->height());
            result.faults.append(name + QStringLiteral(": hidden") + where);
            continue;
        }
        if (focused->width() <= 0 || focused->height() <= 0) {
            result.faults.append(name + QStringLiteral(": zero-sized"));
            continue;
        }
        if (atStop)
            atStop(focused, name);
        const QImage withFocus = around(window, focused);
        focused->clearFocus();
        QCoreApplication::processEvents();
        const QImage without = around(window, focused);
        focused->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (withFocus == without)
            result.faults.append(name + QStringLiteral(": shows no focus"));
    }
    return result;
}

} // namespace TabChain
