/*
 * Builds a simple screen from nothing but a sidebar section: the section's title and icon are
 * looked up once and feed both the header on top and the empty-state card below, and the header
 * adds a one-line subtitle from a fixed table. Afterwards only the card's title can be changed
 * from here.
 */
#include "app/PlaceholderScreen.h"

#include "app/UIComponents.h"

#include <QVBoxLayout>

QString PlaceholderScreen::subtitle(SidebarItem section)
{
    // There is no default case, so a compiler can warn when a new section lacks a subtitle. A
    // value outside the enumeration falls through to the null string at the end.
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
    return {};
}

PlaceholderScreen::PlaceholderScreen(SidebarItem section, QWidget *parent) : QWidget(parent), m_section(section)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString title = SidebarItems::title(section);
    const QString icon = SidebarItems::icon(section);
    m_header = new WorkspaceHeader(title, icon, subtitle(section), this);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));
    m_emptyState = new EmptyStateCard(icon, title, emptyMessage, std::nullopt, {}, this);
    // The stretch of 1 gives the card all the height that the header and the divider leave.
    layout->addWidget(m_emptyState, 1);
}

void PlaceholderScreen::setEmptyStateTitle(const QString &title)
{
    // Changes the card alone: the header and section() go on naming the section given at
    // construction.
    m_emptyState->titleLabel()->setText(title);
}
