#include "support/TabChain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <optional>

namespace TabChain {

QString nameOf(const QWidget *widget)
{
    const QString name = widget->accessibleName().isEmpty() ? widget->objectName() : widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('(') + name.left(40) + QLatin1Char(')');
}

bool keepsTab(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->tabChangesFocus() && !edit->isReadOnly();
    return false;
}

namespace {

// The text a key could type into `widget`; nothing for a widget without text.
std::optional<QString> textOf(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->toPlainText();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->toPlainText();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return std::nullopt;
}

// The widgets of `window` that Tab may stop at: the longest a chain can be,
// and so the most presses a stop may take before the key leaves it.
int chainLength(QWidget *window)
{
    int count = 0;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            ++count;
    }
    return std::max(count, 1);
}

// A few stray pixels (the edge of a ring hidden under something else) are no
// mark a user can see: a mark changes at least this many, as a line two units
// thick and twenty long would. A text field's caret, a thin line that may sit
// anywhere in a long text, is no mark by itself: a field shows one besides it.
constexpr int minimumMark = 40;
constexpr int caretAllowance = 24;

bool takesText(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return !edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return !edit->isReadOnly();
    return false;
}

int changedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    int changed = 0;
    for (int y = 0; y < first.height(); ++y) {
        const auto *one = reinterpret_cast<const QRgb *>(first.constScanLine(y));
        const auto *two = reinterpret_cast<const QRgb *>(second.constScanLine(y));
        for (int x = 0; x < first.width(); ++x)
            changed += one[x] != two[x];
    }
    return changed;
}

// Whether any part of `widget` is on screen: its own unobscured region, or
// that of a child (children that fill a widget, as a table's viewport and
// headers do, leave it no region of its own).
bool showsAnything(const QWidget *widget)
{
    if (!widget->visibleRegion().isEmpty())
        return true;
    const QList<QWidget *> children = widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    return std::any_of(children.cbegin(), children.cend(), [](const QWidget *child) {
        return !child->isWindow() && child->isVisible() && showsAnything(child);
    });
}

// A mark drawn by the stop's parent around it (a card ringing its header) lies
// within a few units of the stop; a text field's may ring the box it sits in
// (a search box with its symbol, an editor's well), a little further out.
constexpr int markReach = 8;
constexpr int fieldMarkReach = 16;

QImage around(QWidget *window, QWidget *widget)
{
    const int reach = takesText(widget) ? fieldMarkReach : markReach;
    const QRect box = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-reach, -reach, reach, reach)
                      & window->rect();
    return window->grab(box).toImage();
}

QString whereIs(QWidget *widget)
{
    QString where;
    for (QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget())
        where += QStringLiteral(" < ") + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                 + QString::number(w->x()) + QLatin1Char(',') + QString::number(w->y()) + QLatin1Char(' ')
                 + QString::number(w->width()) + QLatin1Char('x') + QString::number(w->height());
    return where;
}

struct Step
{
    QWidget *to = nullptr; // where the focus went; nullptr with a fault
    QString fault;
};

// Presses the key that leaves `at` as a user would, again and again while the
// focus stays, at most `budget` times. With one stop in the window's chain the
// key has nowhere else to go: one press, and the focus may stay.
Step leave(QWidget *at, bool forwards, int budget)
{
    const bool onlyStop = budget <= 2;
    const bool ctrl = keepsTab(at);
    const QString keyName = QString::fromLatin1(ctrl ? "Ctrl+" : "") + QString::fromLatin1(forwards ? "Tab" : "Shift+Tab");
    // What the desktop sends: Shift+Tab arrives as Backtab with Shift held.
    const Qt::Key key = forwards ? Qt::Key_Tab : Qt::Key_Backtab;
    Qt::KeyboardModifiers modifiers = forwards ? Qt::NoModifier : Qt::ShiftModifier;
    if (ctrl)
        modifiers |= Qt::ControlModifier;
    const QString name = nameOf(at);
    const std::optional<QString> before = textOf(at);
    for (int press = 1; press <= budget; ++press) {
        QPointer<QWidget> guard(at);
        QTest::keyClick(at, key, modifiers);
        QCoreApplication::processEvents();
        if (!guard)
            return {nullptr, name + QStringLiteral(": went away on ") + keyName};
        if (before && textOf(at) != before)
            return {nullptr, name + QLatin1String(": ") + keyName + QStringLiteral(" changes its text")};
        QWidget *now = QApplication::focusWidget();
        if (onlyStop && now == at)
            return {at, {}};
        if (now != at) {
            if (!now)
                return {nullptr, name + QLatin1String(": ") + keyName + QStringLiteral(" leaves the focus nowhere")};
            return {now, {}};
        }
    }
    return {nullptr, name + QLatin1String(": ") + keyName + QStringLiteral(" does not leave it (")
                         + QString::number(budget) + QStringLiteral(" presses)")};
}

} // namespace

QString markFault(QWidget *stop)
{
    // Deferred work first: a scroll area brings the focused widget into view.
    QCoreApplication::processEvents();
    const QString name = nameOf(stop);
    if (!stop->isVisible() || !showsAnything(stop))
        return name + QStringLiteral(": hidden") + whereIs(stop);
    if (stop->width() <= 0 || stop->height() <= 0)
        return name + QStringLiteral(": zero-sized");
    QWidget *window = stop->window();
    const QImage withFocus = around(window, stop);
    stop->clearFocus();
    QCoreApplication::processEvents();
    const QImage without = around(window, stop);
    stop->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    if (changedPixels(withFocus, without) < minimumMark + (takesText(stop) ? caretAllowance : 0))
        return name + QStringLiteral(": shows no focus");
    return {};
}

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
    QCoreApplication::processEvents();
    QWidget *start = QApplication::focusWidget();
    if (!start || start->window() != window) {
        result.faults.append(nameOf(root) + QStringLiteral(": cannot take the focus"));
        return result;
    }
    const int budget = chainLength(window) + 1;
    // A steady caret: a blinking one may be off when the stop is looked at.
    QStyleHints *hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto restoreFlash = qScopeGuard([hints, flashTime] { hints->setCursorFlashTime(flashTime); });
    QList<QPointer<QWidget>> checked;

    const auto check = [&](QWidget *stop) {
        const QString name = nameOf(stop);
        result.stops.append(name);
        checked.append(stop);
        const QString fault = markFault(stop);
        if (!fault.isEmpty())
            result.faults.append(fault);
        if (atStop && fault.isEmpty())
            result.faults.append(atStop(stop, name));
    };

    // Round the chain one way; false when it did not come round.
    const auto round = [&](bool forwards) {
        QList<QWidget *> met;
        start->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        QWidget *at = start;
        for (int i = 0; i < limit; ++i) {
            const Step step = leave(at, forwards, budget);
            if (!step.to) {
                result.faults.append(step.fault);
                return;
            }
            QWidget *to = step.to;
            if (to == start || (!met.isEmpty() && to == met.first()))
                return;
            if (to->window() != window) {
                result.faults.append(nameOf(at) + QStringLiteral(": the focus goes to another window, to ") + nameOf(to));
                return;
            }
            if (met.contains(to)) {
                QStringList loop;
                for (qsizetype j = met.indexOf(to); j < met.size(); ++j)
                    loop.append(nameOf(met.at(j)));
                result.faults.append(nameOf(to) + QStringLiteral(": ") + QString::fromLatin1(forwards ? "Tab" : "Shift+Tab")
                                     + QStringLiteral(" loops without coming back to the start (")
                                     + loop.join(QStringLiteral(", ")) + QLatin1Char(')'));
                return;
            }
            met.append(to);
            if (!checked.contains(to))
                check(to);
            if (QApplication::focusWidget() != to) {
                result.faults.append(nameOf(to) + QStringLiteral(": loses the focus while it is looked at"));
                return;
            }
            at = to;
        }
        result.faults.append(QStringLiteral("the chain does not come round within ") + QString::number(limit)
                             + QStringLiteral(" stops ") + QString::fromLatin1(forwards ? "forwards" : "backwards"));
    };

    round(true);
    round(false);
    return result;
}

} // namespace TabChain
