#pragma once

#include "app/SidebarItem.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedLayout;

// The main window's detail pane: the screen of the selected section, built
// when the section is selected and discarded when another is, plus the Plays
// screen, which stays in place (hidden, so without input and out of the
// accessibility tree) while other sections are shown, so its draft and run
// survive. The pane belongs to one stack: changing the stack discards and
// rebuilds every screen, the Plays screen included.
class DetailPane : public QWidget
{
    Q_OBJECT

public:
    // Builds the screen of a section; never called for plays.
    using ScreenFactory = std::function<QWidget *(SidebarItem section, QWidget *parent)>;
    using PlaysFactory = std::function<QWidget *(QWidget *parent)>;

    DetailPane(ScreenFactory screens, PlaysFactory plays, SidebarItem section, const QString &stack,
               QWidget *parent = nullptr);

    SidebarItem section() const { return m_section; }
    QString stack() const { return m_stack; }
    void setSection(SidebarItem section);
    // A different stack rebuilds the whole pane; the same one changes nothing.
    void setStack(const QString &stack);
    // Builds the current section's screen again, as after a change of its inputs.
    void rebuildScreen();

    QWidget *currentScreen() const { return m_screen; }
    QWidget *playsScreen() const { return m_plays; }

private:
    void rebuildAll();
    void showSection();
    void showCurrent();

    ScreenFactory m_screens;
    PlaysFactory m_playsFactory;
    SidebarItem m_section;
    QString m_stack;
    QStackedLayout *m_layout = nullptr;
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_plays;
};
