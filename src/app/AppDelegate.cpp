#include "app/AppDelegate.h"

#include "ui/AppTheme.h"
#include "app/MainWindowFrame.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent) {}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());

    // A window that becomes active: style it, then clamp the main window.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::windowBecameActive);
    // A window that moves to another screen, or a change of the screens: clamp.
    // Windows are watched as they are shown, since their native windows come and go.
    qApp->installEventFilter(this);
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (QWindow *window = widget->windowHandle())
            watchWindow(window);
    }
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        clampMainWindowToVisibleFrame();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [] { clampMainWindowToVisibleFrame(); });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, [] { clampMainWindowToVisibleFrame(); });

    QTimer::singleShot(0, this, [] {
        styleMainWindow();
        clampMainWindowToVisibleFrame();
    });
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow() && widget->windowHandle())
            watchWindow(widget->windowHandle());
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::watchWindow(QWindow *window)
{
    connect(window, &QWindow::screenChanged, this, &AppDelegate::windowChangedScreen, Qt::UniqueConnection);
}

void AppDelegate::windowChangedScreen()
{
    clampMainWindowToVisibleFrame();
}

void AppDelegate::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, [] { clampMainWindowToVisibleFrame(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [] { clampMainWindowToVisibleFrame(); });
}

void AppDelegate::windowBecameActive(QWindow *window)
{
    QWidget *widget = nullptr;
    if (window) {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (candidate->windowHandle() == window) {
                widget = candidate;
                break;
            }
        }
    }
    // Menus and tooltips keep their own look; a window that is not one of our
    // widgets (or no window) styles the main window.
    const bool transient = widget && (widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip);
    if (!transient)
        styleMainWindow(widget);
    clampMainWindowToVisibleFrame();
}

QWidget *AppDelegate::mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowTitle() == MainWindowFrame::title)
            return widget;
    }
    return nullptr;
}

void AppDelegate::styleMainWindow(QWidget *window)
{
    QWidget *target = window ? window : mainWindow();
    if (!target)
        return;
    // The light look on the canvas colour. A transparent title bar, a hidden
    // title and dragging by the background are not offered by the window
    // systems this runs on, so the title bar stays the system's.
    target->setAutoFillBackground(true);
    QPalette palette = target->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    target->setPalette(palette);
}

void AppDelegate::clampMainWindowToVisibleFrame()
{
    QWidget *window = mainWindow();
    if (!window || !window->isVisible())
        return;
    MainWindowFrame::clampToScreen(window);
}
