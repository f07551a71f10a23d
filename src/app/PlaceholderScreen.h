#pragma once

#include "app/SidebarItem.h"

#include <QWidget>

class EmptyStateCard;
class WorkspaceHeader;

// Stands in for a section's screen until its subsystem is built: the section's
// header and an empty state.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderScreen(SidebarItem section, QWidget *parent = nullptr);

    SidebarItem section() const { return m_section; }
    WorkspaceHeader *header() const { return m_header; }
    EmptyStateCard *emptyState() const { return m_emptyState; }
    // The empty state's title (the settings pane names its chosen section here).
    void setEmptyStateTitle(const QString &title);

    static QString subtitle(SidebarItem section);
    static inline const QString emptyMessage = QStringLiteral("This screen is not part of this build yet.");

private:
    SidebarItem m_section;
    WorkspaceHeader *m_header = nullptr;
    EmptyStateCard *m_emptyState = nullptr;
};
