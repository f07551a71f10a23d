/*
 * Builds a scroll area around one width-limited column and stacks blocks in it from the top. The
 * constructor sets up the nesting of content, row and column; addBlock then fills the column in
 * call order, and filling creates a page as the sole content of another widget.
 */
#include "settings/SettingsPage.h"

#include "ui/ScrollingColumn.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsPage::SettingsPage(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    scrollToFocus(this);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(0);
    m_column = new QWidget(content);
    m_column->setMaximumWidth(maximumColumnWidth);
    m_column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_blocks = new QVBoxLayout(m_column);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(blockSpacing);
    // Takes up the spare height below the blocks and stays the last item, which addBlock relies
    // on.
    m_blocks->addStretch(1);
    // Equal stretch either side takes only what the column cannot, so a wide
    // page centres its column.
    row->addStretch(0);
    row->addWidget(m_column, 1);
    row->addStretch(0);
    setWidget(content);
}

void SettingsPage::addBlock(QWidget *block)
{
    block->setParent(m_column);
    // Inserts before the closing stretch: with only the stretch present the index is 0. The column
    // now owns the block.
    m_blocks->insertWidget(m_blocks->count() - 1, block);
}

SettingsPage *SettingsPage::filling(QWidget *owner)
{
    // The owner must not have a layout yet, as Qt refuses a second one.
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new SettingsPage(owner);
    layout->addWidget(page);
    return page;
}
