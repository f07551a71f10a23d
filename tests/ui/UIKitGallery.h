/*
 * Builds one widget tree from fixed sample data: a sidebar of fixed width beside a detail pane
 * that takes the remaining width. build() works from the outside in, giving each widget a parent
 * and placing it in a layout, so the returned page owns everything below it. Palette colours are
 * read from AppTheme once, during the build, while IconSheet reads its colours at each paint. A
 * few widgets get object names, through which a caller holding the page can find them.
 */
#pragma once

// A page that shows every widget of the UI kit in its states, laid out like a
// workspace window: used to look at the kit and to check that it paints.

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"
#include "platform/Icons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace UIKitGallery {

// Draws all known symbols as a grid in a single paint event, with no child widget per symbol. It
// has no Q_OBJECT, so it can't declare signals or slots of its own as it stands.
class IconSheet : public QWidget
{
public:
    explicit IconSheet(QWidget *parent = nullptr) : QWidget(parent)
    {
        m_symbols = Icons::knownSymbols();
        // The symbols must be loaded first, since the row count depends on them. At 640 wide there
        // are 20 columns, so 45 symbols would need 3 rows and a height of 3 * 32 + 4 = 100. The
        // height is not worked out again on a resize: all rows fit as long as the sheet is at
        // least 640 wide.
        setFixedHeight(rowsFor(640) * cell + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Columns follow the actual width, so a wider sheet uses fewer rows. The minimum of 1
        // keeps the modulo and division below from dividing by zero when the sheet is narrower
        // than a cell.
        const int columns = std::max(1, width() / cell);
        for (int i = 0; i < m_symbols.size(); ++i) {
            // Fills row by row. With 20 columns, index 21 falls in column 1 of row 1, so its box
            // starts at (38, 38). The 20-pixel box leaves 6 pixels on each side of the 32-pixel
            // cell.
            const QRectF box((i % columns) * cell + 6, (i / columns) * cell + 6, 20, 20);
            // The name's suffix picks the colour, which sets filled symbols apart from outlined
            // ones.
            const bool filled = m_symbols.at(i).endsWith(QLatin1String(".fill"));
            Icons::paint(painter, box, m_symbols.at(i), filled ? AppTheme::accent() : AppTheme::text());
        }
    }

private:
    static constexpr int cell = 32;
    // Division rounded up, so a partly filled last row counts. `width` must be at least one cell,
    // or the column count is 0 and the division fails.
    int rowsFor(int width) const { return int((m_symbols.size() + width / cell - 1) / (width / cell)); }
    QStringList m_symbols;
};

inline QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from reading tags in the caption as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFont::style(AppFont::TextStyle::Caption, QFont::Medium));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AppTheme::tertiaryText());
    label->setPalette(p);
    return label;
}

// Builds the gallery page (about 1180 by 900). Hover and focus looks are set
// on a few widgets through the same paths the pointer and keyboard use.
inline QWidget *build()
{
    // Created without a parent and not shown here: the caller owns the page, and deleting it
    // deletes all the widgets below.
    auto *page = new QWidget;
    // Needed for the Window colour set below to be painted even when the page is placed inside
    // another widget.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    page->setPalette(palette);

    auto *root = new QHBoxLayout(page);
    // No right margin, so the detail pane runs to the page's right edge.
    root->setContentsMargins(10, 10, 0, 10);
    root->setSpacing(0);

    // Sidebar column.
    auto *sidebar = new SidebarSurface(page);
    // Fixed, so any extra page width goes to the detail pane, which is added with a stretch of 1.
    sidebar->setFixedWidth(250);
    auto *side = new QVBoxLayout(sidebar);
    // No side margins here: each group sets its own inset, which lets the footer's divider span
    // the full sidebar width.
    side->setContentsMargins(0, 18, 0, 14);
    side->setSpacing(22);
    auto *brandRow = new QHBoxLayout;
    brandRow->setContentsMargins(18, 0, 18, 0);
    brandRow->addWidget(new AppBrand(true, sidebar));
    side->addLayout(brandRow);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(8, 0, 8, 0);
    top->setSpacing(2);
    // Of the two optional arguments, the second carries the shortcut text, as here; the first
    // carries a count, as "12" in the Logs row.
    top->addWidget(new SidebarRowButton(QStringLiteral("New chat"), QStringLiteral("square.and.pencil"), false,
                                        std::nullopt, QStringLiteral("Ctrl+N"), false, {}, sidebar));
    top->addWidget(new SidebarRowButton(QStringLiteral("Search"), QStringLiteral("magnifyingglass"), false, std::nullopt,
                                        QStringLiteral("Ctrl+K"), false, {}, sidebar));
    top->addWidget(new SidebarRowButton(QStringLiteral("Settings"), QStringLiteral("gearshape"), false, std::nullopt,
                                        std::nullopt, false, {}, sidebar));
    auto *sub = new QVBoxLayout;
    // Adds to the 8 pixels of the layout around it, so these rows start 28 pixels from the
    // sidebar's edge. They also pass true for the last flag, where the rows outside this group
    // pass false.
    sub->setContentsMargins(20, 2, 0, 4);
    sub->setSpacing(1);
    sub->addWidget(new SidebarRowButton(QStringLiteral("Chat Model"), QStringLiteral("cpu"), true, std::nullopt,
                                        std::nullopt, true, {}, sidebar));
    sub->addWidget(new SidebarRowButton(QStringLiteral("Block Models"), QStringLiteral("square.stack.3d.up"), false,
                                        std::nullopt, std::nullopt, true, {}, sidebar));
    auto *disabledRow = new SidebarRowButton(QStringLiteral("Embedding Model"),
                                             QStringLiteral("point.3.connected.trianglepath.dotted"), false,
                                             std::nullopt, std::nullopt, true, {}, sidebar);
    // A disabled widget gets no mouse or key input and is passed over by Tab, so this row shows
    // its disabled look only.
    disabledRow->setEnabled(false);
    sub->addWidget(disabledRow);
    top->addLayout(sub);
    auto *hovered = new SidebarRowButton(QStringLiteral("Dashboard"), QStringLiteral("chart.bar.xaxis"), false,
                                         std::nullopt, std::nullopt, false, {}, sidebar);
    // The name is the handle for giving this row its hover look from outside: findChild on the
    // page returns it.
    hovered->setObjectName(QStringLiteral("hoveredRow"));
    top->addWidget(hovered);
    top->addWidget(new SidebarRowButton(QStringLiteral("Channels"), QStringLiteral("bubble.left.and.bubble.right"),
                                        false, std::nullopt, std::nullopt, false, {}, sidebar));
    side->addLayout(top);

    auto *workspace = new QVBoxLayout;
    workspace->setSpacing(3);
    auto *groupTitle = new QLabel(QStringLiteral("Workspace"), sidebar);
    groupTitle->setFont(AppFont::system(11.5, QFont::Medium));
    QPalette gp = groupTitle->palette();
    gp.setColor(QPalette::WindowText, AppTheme::tertiaryText());
    groupTitle->setPalette(gp);
    // The same 18-pixel inset as the brand row, so the title lines up with it.
    groupTitle->setContentsMargins(18, 0, 18, 2);
    workspace->addWidget(groupTitle);
    auto *rows = new QVBoxLayout;
    // Same inset and spacing as the upper group, so the rows of both line up.
    rows->setContentsMargins(8, 0, 8, 0);
    rows->setSpacing(2);
    rows->addWidget(new SidebarRowButton(QStringLiteral("Chat"), QStringLiteral("bubble.left.and.bubble.right"), true,
                                         std::nullopt, std::nullopt, false, {}, sidebar));
    rows->addWidget(new SidebarRowButton(QStringLiteral("Memories"), QStringLiteral("tray.full"), false, std::nullopt,
                                         std::nullopt, false, {}, sidebar));
    rows->addWidget(new SidebarRowButton(QStringLiteral("Flows"), QStringLiteral("arrow.triangle.branch"), false,
                                         std::nullopt, std::nullopt, false, {}, sidebar));
    auto *focused = new SidebarRowButton(QStringLiteral("Scripts"), QStringLiteral("terminal"), false, std::nullopt,
                                         std::nullopt, false, {}, sidebar);
    // Found by this name when the row is to be given the focus; nothing here focuses it.
    focused->setObjectName(QStringLiteral("focusedRow"));
    rows->addWidget(focused);
    rows->addWidget(new SidebarRowButton(QStringLiteral("Logs"), QStringLiteral("clock.arrow.circlepath"), false,
                                         QStringLiteral("12"), std::nullopt, false, {}, sidebar));
    rows->addWidget(new SidebarRowButton(QStringLiteral("Status"), QStringLiteral("waveform.path.ecg"), false,
                                         std::nullopt, std::nullopt, false, {}, sidebar));
    workspace->addLayout(rows);
    side->addLayout(workspace);
    // Takes the spare height, which holds the footer at the bottom of the sidebar.
    side->addStretch(1);
    auto *footer = new QVBoxLayout;
    footer->setSpacing(9);
    footer->addWidget(new HairlineDivider(sidebar));
    auto *status = new QHBoxLayout;
    status->setContentsMargins(16, 0, 16, 0);
    status->addWidget(new StatusPill(QStringLiteral("Backend running"), AppTheme::systemGreen(),
                                     QStringLiteral("circle.fill"), sidebar));
    // Takes the spare width, so the pill stays at the left at its own size.
    status->addStretch(1);
    footer->addLayout(status);
    side->addLayout(footer);
    root->addWidget(sidebar);

    // Detail pane.
    auto *detail = new QWidget(page);
    auto *pane = new QVBoxLayout(detail);
    // No margins, so the header and the divider below it reach the pane's edges; the body brings
    // its own margins.
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    auto *header = new WorkspaceHeader(QStringLiteral("Memories"), QStringLiteral("tray.full"),
                                       QStringLiteral("Browse, add and edit what the agent remembers, with the "
                                                      "entities and facts drawn from each episode."),
                                       detail);
    header->addAction(new CircleIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload"), false, {}, header));
    auto *hoverCircle = new CircleIconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search"), false, {}, header);
    hoverCircle->setObjectName(QStringLiteral("hoveredCircle"));
    header->addAction(hoverCircle);
    header->addAction(new CircleIconButton(QStringLiteral("trash"), QStringLiteral("Delete"), true, {}, header));
    auto *add = new AppButton(QStringLiteral("New Memory"), AppButton::Kind::Prominent, header);
    add->setSymbol(QStringLiteral("plus"));
    header->addAction(add);
    // The footer is handed over as one widget, so the pills share a container with its own row
    // layout. They differ in colour and symbol to show several states side by side.
    auto *pills = new QWidget(header);
    auto *pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(8);
    pillRow->addWidget(new StatusPill(QStringLiteral("3 enabled"), AppTheme::systemGreen(), QStringLiteral("network"), pills));
    pillRow->addWidget(new StatusPill(QStringLiteral("Indexing"), AppTheme::systemOrange(), QStringLiteral("hourglass"), pills));
    pillRow->addWidget(new StatusPill(QStringLiteral("Stack: main"), AppTheme::accent(), QStringLiteral("square.stack.3d.up"), pills));
    pillRow->addWidget(new StatusPill(QStringLiteral("Failed"), AppTheme::systemRed(), QStringLiteral("xmark.circle.fill"), pills));
    pillRow->addStretch(1);
    header->setFooter(pills);
    pane->addWidget(header);
    pane->addWidget(new HairlineDivider(detail));

    auto *body = new QWidget(detail);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(20, 18, 20, 18);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(18);

    auto *card = new SurfaceCard(body);
    card->contentLayout()->addWidget(new SectionHeader(QStringLiteral("Recent episodes"),
                                                       QStringLiteral("What the agent stored in the last hour"), card));
    card->contentLayout()->addWidget(new ErrorBanner(QString(), card));
    card->contentLayout()->addWidget(new ErrorBanner(QStringLiteral("Connection refused: the backend at 127.0.0.1:51234 did not answer."), card));
    // No subtitle here, unlike the header above, so the card shows both forms.
    card->contentLayout()->addWidget(new SectionHeader(QStringLiteral("Suggestions"), std::nullopt, card));
    // Two by two, pairing long texts in the left column with short ones in the right, so uneven
    // lengths share a row.
    auto *chips = new QGridLayout;
    chips->setSpacing(8);
    chips->addWidget(new SuggestionChip(QStringLiteral("Summarise what I saved about the Q3 planning meeting"), {}, card), 0, 0);
    auto *hoverChip = new SuggestionChip(QStringLiteral("List open tasks"), {}, card);
    hoverChip->setObjectName(QStringLiteral("hoveredChip"));
    chips->addWidget(hoverChip, 0, 1);
    // Longer than the other texts and holding literal tags, so the page shows what the chip does
    // with both.
    chips->addWidget(new SuggestionChip(QStringLiteral("Which facts mention <b>Vantrel</b> and who added them, across every stack and every flow?"), {}, card), 1, 0);
    chips->addWidget(new SuggestionChip(QStringLiteral("Draft a reply"), {}, card), 1, 1);
    card->contentLayout()->addLayout(chips);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, card));
    auto *focusedButton = new AppButton(QStringLiteral("Focused"), AppButton::Kind::Bordered, card);
    focusedButton->setObjectName(QStringLiteral("focusedButton"));
    buttons->addWidget(focusedButton);
    buttons->addWidget(new AppButton(QStringLiteral("Delete"), AppButton::Kind::Destructive, card));
    // Disabled on the Prominent kind, so it can be compared with the enabled Save button at the
    // end of the row.
    auto *disabled = new AppButton(QStringLiteral("Disabled"), AppButton::Kind::Prominent, card);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    auto *small = new AppButton(QStringLiteral("Small"), AppButton::Kind::Bordered, card);
    small->setControlSize(AppButton::ControlSize::Small);
    buttons->addWidget(small);
    buttons->addWidget(new AppButton(QStringLiteral("Save"), AppButton::Kind::Prominent, card));
    buttons->addStretch(1);
    card->contentLayout()->addLayout(buttons);
    grid->addWidget(card, 0, 0);

    auto *emptyCard = new SurfaceCard(body);
    // Drops the card's own padding so that the empty state reaches the card's edges.
    emptyCard->contentLayout()->setContentsMargins(0, 0, 0, 0);
    // The action is a callable that does nothing, so pressing Add Memory leaves the page as it is.
    emptyCard->contentLayout()->addWidget(new EmptyStateCard(QStringLiteral("tray"), QStringLiteral("No memories yet"),
                                                             QStringLiteral("Chat with the agent or import a package to "
                                                                            "fill this stack."),
                                                             QStringLiteral("Add Memory"), [] {}, emptyCard));
    grid->addWidget(emptyCard, 0, 1);

    auto *iconCard = new SurfaceCard(body);
    iconCard->contentLayout()->addWidget(new SectionHeader(QStringLiteral("Symbols"),
                                                           QStringLiteral("Every symbol name the screens use"), iconCard));
    iconCard->contentLayout()->addWidget(new IconSheet(iconCard));
    // Row 1, column 0, spanning one row and both columns. The full width gives the sheet room for
    // the 640 pixels its height is based on.
    grid->addWidget(iconCard, 1, 0, 1, 2);
    // Columns share the width 3 to 2 as far as the cards' minimum sizes allow: 862 pixels would
    // split into about 517 and 345.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    // Row 2 holds nothing and takes the spare height, so the cards are not stretched when the page
    // is tall.
    grid->setRowStretch(2, 1);
    // The stretch gives the body all the height that the header and divider leave.
    pane->addWidget(body, 1);
    root->addWidget(detail, 1);
    return page;
}

} // namespace UIKitGallery
