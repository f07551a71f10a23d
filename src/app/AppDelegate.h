#pragma once

#include <QObject>
#include <QPointer>

class QScreen;
class QWidget;
class QWindow;

// Keeps the application's windows in their look and the main window on its
// screen: every window that becomes active gets the canvas background and
// the light palette, and the main window is clamped onto the visible area of
// its screen whenever a window becomes active, a window changes screen or the
// screen configuration changes, and once right after launch.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);

    // Registers the observers and schedules the first styling and clamping for
    // the next turn of the event loop.
    void applicationDidFinishLaunching();
    // The application quits when its last window closes.
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // The first top-level widget titled exactly "Vantrel Studio", or none.
    static QWidget *mainWindow();
    // Styles `window`, else the main window found by title; nothing when there is none.
    static void styleMainWindow(QWidget *window = nullptr);
    static void clampMainWindowToVisibleFrame();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchScreen(QScreen *screen);
    void watchWindow(QWindow *window);
    void windowBecameActive(QWindow *window);
    void windowChangedScreen();

    bool m_launched = false;
};
