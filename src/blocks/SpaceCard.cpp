/*
 * Builds the card of a Space from two levels of disclosure that keep their open state in different
 * places. A click on the card's header goes to the model, and refresh() reads the state back to
 * set the chevron, show the content and, on the first opening, build the Block rows. The card
 * connects no model signal to refresh(), so it has to be called when the model changes. A Block
 * row instead opens and closes by itself, through its header's checked state. Rename, delete and
 * remove are handed to the model through guarded pointers.
 */
#include "blocks/SpaceCard.h"

#include "blocks/SpacesModel.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "client/BoundedText.h"
#include "ui/LineClampLabel.h"
#include "ui/RowCap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int chevronSize = 12;
constexpr int contentTopGap = 10;
constexpr int cardContentGap = 12;
constexpr int blockRowInset = 10;
constexpr int blockDetailsTopGap = 8;
constexpr int blockDetailsGap = 8;

// Backend text a user may select and copy; never read as markup.
QLabel *selectableText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- DisclosureHeader ----

DisclosureHeader::DisclosureHeader(QWidget *parent) : QAbstractButton(parent)
{
    // The checked state is the open state: a click flips it, and isOpen() reads it.
    setCheckable(true);
    AccessibleChoice::mark(this, AccessibleChoice::Kind::disclosure);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_chevron = new SymbolView(QStringLiteral("chevron.right"), AppTheme::secondaryText(), chevronSize, this);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_content = new QHBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_content, 1);
    connect(this, &QAbstractButton::toggled, this, &DisclosureHeader::refreshChevron);
}

void DisclosureHeader::setOpen(bool open)
{
    setChecked(open);
    refreshChevron();
}

void DisclosureHeader::refreshChevron()
{
    m_chevron->setSymbol(isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
}

// Draws only the focus ring, since the child widgets paint the chevron and the labels; without
// focus there is nothing to draw.
void DisclosureHeader::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, QRectF(rect()), 6, 2, AppTheme::withOpacity(AppTheme::accent(), 0.5));
}

// ---- SpaceBlockRow ----

SpaceBlockRow::SpaceBlockRow(const JSONValue &record, const BlockDiagramSpace &space, SpacesModel *model,
                             QWidget *parent)
    : QWidget(parent), m_blockID(SpacesModel::blockID(record))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(blockRowInset, blockRowInset, blockRowInset, blockRowInset);
    column->setSpacing(0);

    m_header = new DisclosureHeader(this);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(4);
    const QString title = SpacesModel::blockTitle(record);
    m_title = new LineClampLabel(BoundedText::lines(title, 2, 2 * BoundedText::titleLimit), 2, m_header);
    m_title->setFont(AppFont::style(TextStyle::Headline));
    m_title->setColor(AppTheme::text());
    // Lets clicks on the title fall through to the header, which toggles the row.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    labels->addWidget(m_title);
    m_status = caption(BoundedText::cut(SpacesModel::blockStatus(record), BoundedText::titleLimit), m_header);
    labels->addWidget(m_status);
    m_header->contentLayout()->addLayout(labels, 1);
    m_header->setAccessibleName(BoundedText::cut(title, BoundedText::titleLimit));
    column->addWidget(m_header);

    m_details = new QWidget(this);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, blockDetailsTopGap, 0, 0);
    details->setSpacing(blockDetailsGap);
    m_scope = selectableText(BoundedText::description(title), AppFont::style(TextStyle::Body), AppTheme::text(),
                             m_details);
    details->addWidget(m_scope);
    if (const auto summary = SpacesModel::blockSummary(record)) {
        m_summary = selectableText(BoundedText::description(*summary), AppFont::style(TextStyle::Body),
                                   AppTheme::secondaryText(), m_details);
        details->addWidget(m_summary);
    }
    m_id = selectableText(BoundedText::cut(m_blockID, BoundedText::titleLimit),
                          AppFont::monospaced(AppFont::textStyleSize(TextStyle::Caption)),
                          AppTheme::secondaryText(), m_details);
    details->addWidget(m_id);
    if (!SpacesModel::isMain(space)) {
        m_remove = new AppButton(QStringLiteral("Remove from Space"), AppButton::Kind::Destructive, m_details);
        m_remove->setControlSize(AppButton::ControlSize::Small);
        // The handler may run long after the constructor: it holds its own copies of the ids, as
        // `space` is only a reference, and a guarded pointer that turns null if the model is
        // destroyed first.
        QPointer<SpacesModel> guard(model);
        const QString spaceID = space.id;
        const QString blockID = m_blockID;
        connect(m_remove, &QAbstractButton::clicked, this, [guard, spaceID, blockID] {
            if (guard)
                guard->removeBlock(spaceID, blockID);
        });
        details->addWidget(m_remove, 0, Qt::AlignLeft);
    }
    column->addWidget(m_details);
    // A row starts closed, and the connection below is the sole link between header and details.
    // As the state lives in the header alone, a rebuilt row is closed again.
    m_details->setVisible(false);
    connect(m_header, &QAbstractButton::toggled, m_details, &QWidget::setVisible);
}

// ---- SpaceCard ----

SpaceCard::SpaceCard(const BlockDiagramSpace &space, SpacesModel *model, QWidget *parent)
    : SurfaceCard(parent), m_space(space), m_model(model)
{
    QVBoxLayout *layout = contentLayout();
    layout->setSpacing(0);

    m_header = new DisclosureHeader(this);
    auto *symbol = new SymbolView(QStringLiteral("square.grid.2x2"), AppTheme::accent(), 16, m_header);
    m_header->contentLayout()->setSpacing(10);
    m_header->contentLayout()->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *labels = new QVBoxLayout;
    labels->setSpacing(4);
    m_name = plainLabel(BoundedText::cut(space.name, BoundedText::titleLimit), AppFont::style(TextStyle::Headline),
                        AppTheme::text(), m_header);
    m_name->setWordWrap(true);
    labels->addWidget(m_name);
    m_count = caption(SpacesModel::countText(space), m_header);
    labels->addWidget(m_count);
    m_header->contentLayout()->addLayout(labels, 1);
    m_header->setAccessibleName(BoundedText::cut(space.name, BoundedText::titleLimit));
    layout->addWidget(m_header);
    // clicked, unlike toggled, does not fire on setChecked(), so refresh() can set the header from
    // the model without writing back to it. `open` is the state after the click has flipped the
    // header.
    connect(m_header, &QAbstractButton::clicked, this, [this](bool open) {
        if (m_model)
            m_model->setExpanded(m_space.id, open);
    });

    m_contentWidget = new QWidget(this);
    auto *content = new QVBoxLayout(m_contentWidget);
    content->setContentsMargins(0, contentTopGap, 0, 0);
    content->setSpacing(cardContentGap);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    if (SpacesModel::isMain(space)) {
        m_note = caption(SpacesModel::mainNote, m_contentWidget);
        actions->addWidget(m_note);
    } else {
        m_rename = new AppButton(QStringLiteral("Rename Space"), AppButton::Kind::Bordered, m_contentWidget);
        m_delete = new AppButton(QStringLiteral("Delete Space"), AppButton::Kind::Destructive, m_contentWidget);
        actions->addWidget(m_rename);
        actions->addWidget(m_delete);
        // Only names the Space to rename; the request goes out in SpacesModel::saveRename(), and
        // for a deletion in confirmDelete(). The target is the card's own copy of the Space.
        connect(m_rename, &QAbstractButton::clicked, this, [this] {
            if (m_model)
                m_model->setRenameTarget(m_space);
        });
        connect(m_delete, &QAbstractButton::clicked, this, [this] {
            if (m_model)
                m_model->setDeleteTarget(m_space);
        });
    }
    actions->addStretch(1);
    content->addLayout(actions);

    // The empty text and the cap note need no hiding here: until fillBlocks() has set them,
    // refresh() keeps the whole content widget hidden.
    m_empty = plainLabel(SpacesModel::emptySpaceText, AppFont::style(TextStyle::Body), AppTheme::secondaryText(),
                         m_contentWidget);
    content->addWidget(m_empty);
    m_blocksLayout = new QVBoxLayout;
    m_blocksLayout->setContentsMargins(0, 0, 0, 0);
    m_blocksLayout->setSpacing(0);
    content->addLayout(m_blocksLayout);
    m_capNote = RowCap::makeNoteLabel(m_contentWidget);
    content->addWidget(m_capNote);
    layout->addWidget(m_contentWidget);

    // Comes last because a Space already open in the model is filled at once, which needs the
    // layout, the empty text and the cap note made above.
    refresh();
}

void SpaceCard::fillBlocks()
{
    // The flag, not m_rows, records that the card was filled, so a Space without matching Blocks
    // is not looked up again on each refresh(). A later change of the model's Blocks does not
    // reach a filled card.
    if (!m_model || m_filled)
        return;
    // Built when the card first opens: a closed card costs no row, however
    // many Blocks its Space holds. Rows are identified by their place in the
    // member list: a reload builds them anew.
    m_filled = true;
    const JSONValue::Array members = m_model->memberBlocks(m_space);
    // The note is given the full count while the loop stops at the cap: were that 200, 250 members
    // would give 200 rows and a note told of 250.
    RowCap::updateNoteLabel(m_capNote, members.size());
    for (const JSONValue &record : members.mid(0, RowCap::shownCount(members.size()))) {
        auto *row = new SpaceBlockRow(record, m_space, m_model, m_contentWidget);
        m_blocksLayout->addWidget(row);
        m_rows.append(row);
    }
    // Goes by the rows built, not by the Space's id list: if none of the ids has a loaded Block,
    // the text shows even though the header's count is above zero.
    m_empty->setVisible(m_rows.isEmpty());
}

void SpaceCard::refresh()
{
    // With the model gone the card counts as closed.
    const bool open = m_model && m_model->isExpanded(m_space.id);
    if (open)
        fillBlocks();
    m_header->setOpen(open);
    m_contentWidget->setVisible(open);
}
