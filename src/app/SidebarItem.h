#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sections of the main window. Declaration order is not the order in
// which the sidebar shows them: see SidebarItems::workspaceRows and topRows.
enum class SidebarItem {
    chat,
    prompts,
    community,
    logs,
    flows,
    spaces,
    blocks,
    scripts,
    cronJobs,
    plays,
    episodes,
    search,
    status,
    settings,
    dashboard,
    channels,
    stacks,
};

namespace SidebarItems {
// Every item, in declaration order.
const QList<SidebarItem> &all();
// The raw value, which is also the row title and the item's id ("Memories" for episodes).
QString rawValue(SidebarItem item);
inline QString title(SidebarItem item) { return rawValue(item); }
// The item whose raw value equals the text exactly; nothing otherwise.
std::optional<SidebarItem> fromRawValue(const QString &rawValue);
// The symbol name of the item's icon.
QString icon(SidebarItem item);
// The line under the section's heading.
QString subtitle(SidebarItem section);

// The rows of the sidebar's "Workspace" group, top to bottom.
const QList<SidebarItem> &workspaceRows();
// The sections among the sidebar's top rows, top to bottom. The first top row,
// "New chat", is an action and no section.
const QList<SidebarItem> &topRows();
} // namespace SidebarItems
