/*
 * Stacks a header, a divider and an empty-state card without gaps, the card taking all the height
 * left over; the setters change only the card's title and whether the header shows.
 */
#include "ui/PlaceholderScreen.h"

#include "ui/UIComponents.h"

#include <QVBoxLayout>

PlaceholderScreen::PlaceholderScreen(const QString &title, const QString &icon, const QString &subtitle,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new WorkspaceHeader(title, icon, subtitle, this);
    layout->addWidget(m_header);
    m_divider = new HairlineDivider(this);
    layout->addWidget(m_divider);
    m_emptyState = new EmptyStateCard(icon, title, emptyMessage, std::nullopt, {}, this);
    layout->addWidget(m_emptyState, 1);
}

void PlaceholderScreen::setEmptyStateTitle(const QString &title)
{
    m_emptyState->titleLabel()->setText(title);
}

void PlaceholderScreen::setHeaderShown(bool shown)
{
    // The divider goes with the header, or its line would remain above the card.
    m_header->setVisible(shown);
    m_divider->setVisible(shown);
}
