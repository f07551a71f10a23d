#pragma once

#include <QWidget>

class EmptyStateCard;
class WorkspaceHeader;

// Stands in for a screen that is not built yet: the screen's header and an
// empty state saying so.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT

public:
    PlaceholderScreen(const QString &title, const QString &icon, const QString &subtitle, QWidget *parent = nullptr);

    WorkspaceHeader *header() const { return m_header; }
    EmptyStateCard *emptyState() const { return m_emptyState; }
    // The empty state's title (the settings pane names its chosen section here).
    void setEmptyStateTitle(const QString &title);
    // Without its header, for a page shown under a screen's own header.
    void setHeaderShown(bool shown);

    static inline const QString emptyMessage = QStringLiteral("This screen is not part of this build yet.");

private:
    WorkspaceHeader *m_header = nullptr;
    QWidget *m_divider = nullptr;
    EmptyStateCard *m_emptyState = nullptr;
};
