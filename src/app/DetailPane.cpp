#include "app/DetailPane.h"

#include "ui/KeyboardFocus.h"

#include <QApplication>
#include <QPointer>
#include <QStackedLayout>

namespace {

// A screen may be discarded from inside one of its own handlers (the prompt
// library's "Use in Chat", the Stacks screen switching the stack), so it is
// taken out at once and deleted once control is back in the event loop.
void discard(QStackedLayout *layout, QWidget *screen)
{
    if (!screen)
        return;
    layout->removeWidget(screen);
    screen->hide();
    screen->deleteLater();
}

// While the pane changes what it shows, the keyboard must not drift to the
// next control of the window (Qt moves it there from a control that hides):
// when it was in the pane, it goes to the first control of what the pane
// shows afterwards (as the screen declares it), unless the new screen takes
// it itself.
class FocusInPane
{
public:
    explicit FocusInPane(QWidget *pane)
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && pane->isAncestorOf(focus)) {
            m_window = focus->window();
            focus->clearFocus();
        }
    }

    void settle(QWidget *shown) const
    {
        if (!m_window || !shown || m_window->focusWidget())
            return;
        if (QWidget *first = KeyboardFocus::firstControl(shown))
            first->setFocus(Qt::OtherFocusReason);
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

DetailPane::DetailPane(ScreenFactory screens, PlaysFactory plays, SidebarItem section, const QString &stack,
                       QWidget *parent)
    : QWidget(parent), m_screens(std::move(screens)), m_playsFactory(std::move(plays)), m_section(section),
      m_stack(stack)
{
    m_layout = new QStackedLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuildAll();
}

void DetailPane::setSection(SidebarItem section)
{
    if (m_section == section)
        return;
    m_section = section;
    showSection();
}

void DetailPane::setStack(const QString &stack)
{
    if (m_stack == stack)
        return;
    m_stack = stack;
    rebuildAll();
}

void DetailPane::rebuildScreen()
{
    showSection();
}

void DetailPane::rebuildAll()
{
    const FocusInPane focus(this);
    discard(m_layout, m_plays);
    m_plays = m_playsFactory ? m_playsFactory(this) : new QWidget(this);
    KeyboardFocus::markScreen(m_plays);
    m_layout->addWidget(m_plays);
    showCurrent();
    focus.settle(m_layout->currentWidget());
}

void DetailPane::showSection()
{
    const FocusInPane focus(this);
    showCurrent();
    focus.settle(m_layout->currentWidget());
}

void DetailPane::showCurrent()
{
    discard(m_layout, m_screen);
    m_screen = nullptr;
    if (m_section == SidebarItem::plays) {
        m_layout->setCurrentWidget(m_plays);
        return;
    }
    m_screen = m_screens ? m_screens(m_section, this) : new QWidget(this);
    // Each screen is an area of its own: the keyboard that loses its control
    // stays in it, and a click on its empty space takes the keyboard there.
    KeyboardFocus::markScreen(m_screen);
    m_layout->addWidget(m_screen);
    m_layout->setCurrentWidget(m_screen);
}
