/*
 * Keeps each sidebar item's stored name and icon name in one table and answers lookups from it.
 * Going from item to text is a direct index by enum value, which works only because the table
 * follows the enum's order, and that is checked at compile time. Going from text to item is a
 * search through the same rows. The display orders and the subtitles are kept apart from the
 * table, so a new item has to be added there as well.
 */
#include "app/SidebarItem.h"

#include <array>

namespace {

// Plain C strings keep the table constexpr; they are turned into QString on each lookup and must
// stay within Latin-1.
struct ItemInfo {
    SidebarItem item;
    const char *rawValue;
    const char *icon;
};

// One row per item, in declaration order.
constexpr std::array<ItemInfo, 17> itemTable{{
    {SidebarItem::chat, "Chat", "bubble.left.and.bubble.right"},
    {SidebarItem::prompts, "Prompt Library", "text.quote"},
    {SidebarItem::community, "Community", "person.2"},
    {SidebarItem::logs, "Logs", "clock.arrow.circlepath"},
    {SidebarItem::flows, "Flows", "arrow.triangle.branch"},
    {SidebarItem::spaces, "Spaces", "square.grid.2x2"},
    {SidebarItem::blocks, "Blocks", "rectangle.stack"},
    {SidebarItem::scripts, "Scripts", "terminal"},
    {SidebarItem::cronJobs, "Cron Jobs", "calendar.badge.clock"},
    {SidebarItem::plays, "Plays", "chevron.left.forwardslash.chevron.right"},
    {SidebarItem::episodes, "Memories", "tray.full"},
    {SidebarItem::search, "Search", "magnifyingglass"},
    {SidebarItem::status, "Status", "waveform.path.ecg"},
    {SidebarItem::settings, "Settings", "gearshape"},
    {SidebarItem::dashboard, "Dashboard", "chart.bar.xaxis"},
    // Channels shares its symbol with Chat.
    {SidebarItem::channels, "Channels", "bubble.left.and.bubble.right"},
    {SidebarItem::stacks, "Stacks", "square.stack.3d.up"},
}};

// Row i must hold the item whose enum value is i. Swapping two rows fails the check, and so does
// leaving one out: the array's last entry is then zero-filled, and its item value 0 does not match
// index 16.
constexpr bool tableFollowsDeclarationOrder()
{
    for (size_t i = 0; i < itemTable.size(); ++i) {
        if (static_cast<size_t>(itemTable[i].item) != i)
            return false;
    }
    return true;
}
static_assert(tableFollowsDeclarationOrder());

// The index is not range-checked, so `item` must be a real enumerator with a row in the table.
const ItemInfo &info(SidebarItem item)
{
    return itemTable[static_cast<size_t>(item)];
}

} // namespace

namespace SidebarItems {

// Built from the table on the first call and kept for the rest of the program, so callers may hold
// on to the reference.
const QList<SidebarItem> &all()
{
    static const QList<SidebarItem> items = [] {
        QList<SidebarItem> list;
        for (const auto &row : itemTable)
            list.append(row.item);
        return list;
    }();
    return items;
}

// The text can differ from the enumerator's name: episodes gives "Memories".
QString rawValue(SidebarItem item)
{
    return QString::fromLatin1(info(item).rawValue);
}

// The match is exact and case-sensitive: "Memories" finds episodes, while "memories" and
// "episodes" find nothing. The first match wins, so raw values must stay distinct.
std::optional<SidebarItem> fromRawValue(const QString &rawValue)
{
    for (const auto &row : itemTable) {
        if (rawValue == QLatin1String(row.rawValue))
            return row.item;
    }
    return std::nullopt;
}

QString icon(SidebarItem item)
{
    return QString::fromLatin1(info(item).icon);
}

// The order here is the order on screen, since the sidebar builds its Workspace rows straight from
// this list. Together with topRows() it covers each item in the table once.
const QList<SidebarItem> &workspaceRows()
{
    static const QList<SidebarItem> rows{
        SidebarItem::chat,    SidebarItem::prompts,  SidebarItem::community, SidebarItem::episodes,
        SidebarItem::flows,   SidebarItem::spaces,   SidebarItem::blocks,    SidebarItem::scripts,
        SidebarItem::cronJobs, SidebarItem::plays,   SidebarItem::logs,      SidebarItem::status,
    };
    return rows;
}

const QList<SidebarItem> &topRows()
{
    static const QList<SidebarItem> rows{
        SidebarItem::search, SidebarItem::settings, SidebarItem::dashboard, SidebarItem::channels, SidebarItem::stacks,
    };
    return rows;
}

QString subtitle(SidebarItem section)
{
    // There is no default case, so a compiler that checks enum switches can point out an item
    // without a subtitle.
    switch (section) {
    case SidebarItem::chat:
        return QStringLiteral("Chat with the agent over your local memory.");
    case SidebarItem::prompts:
        return QStringLiteral("Saved prompts to use in the chat.");
    case SidebarItem::community:
        return QStringLiteral("Share and install packages of workspace items.");
    case SidebarItem::logs:
        return QStringLiteral("Each chat run's model requests, tool calls and answer.");
    case SidebarItem::flows:
        return QStringLiteral("Procedural knowledge and its versions.");
    case SidebarItem::spaces:
        return QStringLiteral("Diagrams of Blocks shared with the backend.");
    case SidebarItem::blocks:
        return QStringLiteral("The workspace's Blocks, laid out as a diagram.");
    case SidebarItem::scripts:
        return QStringLiteral("Write, save and run Scripts.");
    case SidebarItem::cronJobs:
        return QStringLiteral("Scripts and Plays on a schedule.");
    case SidebarItem::plays:
        return QStringLiteral("Write, save and run Plays.");
    case SidebarItem::episodes:
        return QStringLiteral("Memories with their entities and facts.");
    case SidebarItem::search:
        return QStringLiteral("Search facts and passages.");
    case SidebarItem::status:
        return QStringLiteral("The backend's health and counts.");
    case SidebarItem::settings:
        return QStringLiteral("Configure model providers, embeddings, tools, and the local runtime.");
    case SidebarItem::dashboard:
        return QStringLiteral("Token usage and throughput per chat.");
    case SidebarItem::channels:
        return QStringLiteral("WhatsApp and Telegram channels.");
    case SidebarItem::stacks:
        return QStringLiteral("Create, switch, clear and delete stacks.");
    }
    // Reached only by a value that has no case above; the result is then an empty string.
    return {};
}

} // namespace SidebarItems
