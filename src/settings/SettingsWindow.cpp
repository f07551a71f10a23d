/*
 * Shows a SettingsView beside a list of its sections in a window of its own. Choosing a row calls
 * selectSection, which passes the section to the view and then marks the matching row. The view
 * alone holds the current section; the rows mirror it.
 */
#include "settings/SettingsWindow.h"

#include "settings/SettingsView.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

#include <mutex>

namespace {

// A top-level QWidget reads as a filler; this one is a window of its own.
QAccessibleInterface *settingsWindowAccessible(const QString &className, QObject *object)
{
    // The type check makes the static_cast valid. Returning null leaves the object to Qt's other
    // accessibility factories.
    if (className == QLatin1String("SettingsWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

SettingsWindow::SettingsWindow(AppSettings *settings, BackendManager *backend, AppUpdater *updater, QWidget *parent)
    : QWidget(parent)
{
    // The factory is installed for the whole process, so a second settings window must not add it
    // again.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(settingsWindowAccessible); });
    setWindowTitle(title);
    setObjectName(identifier);
    paintCanvas(this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *list = new SidebarSurface(this);
    list->setFixedWidth(listWidth);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(8, 14, 8, 14);
    rows->setSpacing(1);
    for (SettingsSection section : SettingsSections::all()) {
        // The callback uses m_view, which is created after the rows; it can only run once the
        // constructor has finished.
        auto *button = new SidebarRowButton(SettingsSections::title(section), SettingsSections::icon(section),
                                            false, std::nullopt, std::nullopt, true,
                                            [this, section] { selectSection(section); }, list);
        m_rows.insert(section, button);
        rows->addWidget(button);
    }
    rows->addStretch(1);
    row->addWidget(list);

    const SettingsSection first = SettingsSections::all().first();
    m_view = new SettingsView(settings, backend, first, updater, this);
    row->addWidget(m_view, 1);
    // The view already shows this section and ignores the call, but the row still needs its mark.
    selectSection(first);

    // Closed from the keyboard as any auxiliary window: Escape, or Ctrl+W.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto *shortcut = new QShortcut(keys, this);
        // Works wherever the focus is inside this window.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

SettingsSection SettingsWindow::section() const
{
    return m_view->section();
}

void SettingsWindow::selectSection(SettingsSection section)
{
    m_view->setSection(section);
    // Goes through all rows, so the previous one loses its mark as the new one gains it.
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it)
        it.value()->setSelected(it.key() == section);
}
