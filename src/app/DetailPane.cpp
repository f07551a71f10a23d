#include "app/DetailPane.h"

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
    discard(m_layout, m_plays);
    m_plays = m_playsFactory ? m_playsFactory(this) : new QWidget(this);
    m_layout->addWidget(m_plays);
    showSection();
}

void DetailPane::showSection()
{
    discard(m_layout, m_screen);
    m_screen = nullptr;
    if (m_section == SidebarItem::plays) {
        m_layout->setCurrentWidget(m_plays);
        return;
    }
    m_screen = m_screens ? m_screens(m_section, this) : new QWidget(this);
    m_layout->addWidget(m_screen);
    m_layout->setCurrentWidget(m_screen);
}
