#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>
#include <QtTest>

// The keyboard and the mouse as the user has them: keys go to the window that
// has the keyboard, clicks to a point of a window.
namespace UserInput {

// More Tab presses than any window of the application has stops.
inline constexpr int chainLimit = 400;

inline void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow *window = QGuiApplication::focusWindow();
    QVERIFY(window);
    QTest::keyClick(window, Qt::Key(key), modifiers);
}

inline void type(const QString &text)
{
    for (const QChar c : text) {
        QWindow *window = QGuiApplication::focusWindow();
        QVERIFY(window);
        QTest::keyClick(window, c.toLatin1());
    }
}

inline void clickAt(QWidget *widget, QPoint point)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, point));
}

// Scrolls a widget into view as the user would, then clicks its middle.
inline void click(QWidget *widget)
{
    QVERIFY(widget && widget->isVisible());
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            area->ensureWidgetVisible(widget, 0, 0);
    }
    const QRect shown = widget->visibleRegion().boundingRect();
    QVERIFY2(!shown.isEmpty(), widget->metaObject()->className());
    clickAt(widget, shown.center());
}

// Presses Tab until `target` has the keyboard; false when it never does.
inline bool tabTo(QWidget *target)
{
    for (int i = 0; i < chainLimit && QApplication::focusWidget() != target; ++i) {
        QWindow *window = QGuiApplication::focusWindow();
        if (!window)
            return false;
        QTest::keyClick(window, Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
}

// A widget as a failure message names it: its class, and a button's text.
inline QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        name += QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return name;
}

} // namespace UserInput
