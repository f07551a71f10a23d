/*
 * Draws one search result as a surface card from a finished SearchResultCard. The constructor
 * stores a copy of the card and hands a new SurfaceCard to the build method for its kind, which
 * lays out a title row, the texts and, for a fact, a footer with the delete button. The build
 * methods and their helpers record the widgets in members, so parts a card lacks stay null. A row
 * is not updated after construction; a changed result needs a new row.
 */
#include "memory/SearchResultRow.h"

#include "client/BoundedText.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// Shared by entity and fact cards, so their texts start at the same distance from the edge
// whatever the width of the symbol.
constexpr int iconColumnWidth = 28;
// A result's text shown in a card: a passage of a few paragraphs at most. The
// selectable label lays out all it holds, so outside text is cut first.
constexpr int bodyLimit = 2000;
const QString deleteHelp = QStringLiteral("Delete fact");

QColor tintColor(SearchResultCard::Pill::Tint tint)
{
    // There is no default label, so compilers can warn when a new tint is not handled. The return
    // after the switch serves only a value outside the enumeration.
    switch (tint) {
    case SearchResultCard::Pill::Tint::accent:
        return AppTheme::accent();
    case SearchResultCard::Pill::Tint::secondary:
        return AppTheme::secondaryText();
    case SearchResultCard::Pill::Tint::orange:
        return AppTheme::systemOrange();
    }
    return AppTheme::accent();
}

QLabel *selectableText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    // Wrapping keeps long text within the width of the card; a caller that wants a single line, as
    // buildFact does for the id, switches it off afterwards.
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

// A symbol in a column of fixed width, aligned to the top of the card.
QWidget *iconColumn(const QString &symbol, qreal glyphSize, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setFixedWidth(iconColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SymbolView(symbol, AppTheme::accent(), glyphSize, column), 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return column;
}

} // namespace

SearchResultRow::SearchResultRow(const SearchResultCard &card, std::function<void()> onDelete, QWidget *parent)
    : QWidget(parent), m_card(card)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *surface = new SurfaceCard(this);
    outer->addWidget(surface);
    // The build methods read m_card, which the initializer list has already filled. Only the fact
    // branch takes onDelete; for the other kinds it is dropped.
    switch (card.kind) {
    case SearchResultCard::Kind::entity:
        buildEntity(surface);
        break;
    case SearchResultCard::Kind::passage:
        buildPassage(surface);
        break;
    case SearchResultCard::Kind::fact:
        buildFact(surface, std::move(onDelete));
        break;
    }
}

QLabel *SearchResultRow::makeScore(QWidget *parent)
{
    m_score = plainLabel(m_card.scoreText, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), parent);
    // A bare "0.86" would tell a screen reader user little, so it is announced as "Score 0.86".
    m_score->setAccessibleName(QStringLiteral("Score ") + m_card.scoreText);
    return m_score;
}

StatusPill *SearchResultRow::makePill(const SearchResultCard::Pill &pill, QWidget *parent)
{
    auto *widget = new StatusPill(pill.title, tintColor(pill.tint), pill.icon, parent);
    // Pills are recorded in order of creation, so on a fact card a reranked pill comes before the
    // manual one.
    m_pills.append(widget);
    return widget;
}

void SearchResultRow::buildEntity(QWidget *card)
{
    // The cast relies on the constructor passing the SurfaceCard it has just made; no other kind
    // of widget may be given here.
    auto *surface = static_cast<SurfaceCard *>(card);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(iconColumn(QStringLiteral("person.crop.circle"), AppFont::textStyleSize(TextStyle::Title3) + 3, card),
                   0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    auto *titleRow = new QHBoxLayout;
    if (m_card.leadingPill)
        titleRow->addWidget(makePill(*m_card.leadingPill, card));
    m_title = plainLabel(BoundedText::cut(m_card.name, BoundedText::titleLimit), AppFont::style(TextStyle::Headline),
                         AppTheme::text(), card);
    titleRow->addWidget(m_title);
    if (!m_card.kindTag.isEmpty()) {
        m_kind = plainLabel(BoundedText::cut(m_card.kindTag, BoundedText::titleLimit),
                            AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), card);
        // The margins leave room for the tinted background around the text, which together with
        // the rounded corners makes the label a capsule.
        m_kind->setContentsMargins(7, 3, 7, 3);
        m_kind->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 18); border-radius: 9px; }"));
        titleRow->addWidget(m_kind);
    }
    // The stretch takes the spare width, so pill, name and kind stay together on the left and the
    // score sits at the right edge.
    titleRow->addStretch(1);
    titleRow->addWidget(makeScore(card));
    column->addLayout(titleRow);
    if (!m_card.summary.isEmpty()) {
        m_body = selectableText(BoundedText::cut(m_card.summary, bodyLimit), AppFont::style(TextStyle::Body),
                                AppTheme::secondaryText(), card);
        column->addWidget(m_body);
    }
    // The text column gets all the width that the fixed icon column leaves.
    row->addLayout(column, 1);
    surface->contentLayout()->addLayout(row);
}

void SearchResultRow::buildPassage(QWidget *card)
{
    auto *surface = static_cast<SurfaceCard *>(card);
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    if (m_card.leadingPill)
        titleRow->addWidget(makePill(*m_card.leadingPill, card));
    // A passage has no title, so the pill and the score alone form this row and m_title stays
    // null.
    titleRow->addStretch(1);
    titleRow->addWidget(makeScore(card));
    column->addLayout(titleRow);
    m_body = selectableText(BoundedText::cut(m_card.text, bodyLimit), AppFont::style(TextStyle::Body), AppTheme::text(),
                            card);
    column->addWidget(m_body);
    surface->contentLayout()->addLayout(column);
}

void SearchResultRow::buildFact(QWidget *card, std::function<void()> onDelete)
{
    auto *surface = static_cast<SurfaceCard *>(card);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(iconColumn(QStringLiteral("arrow.left.arrow.right"), AppFont::textStyleSize(TextStyle::Body) + 3,
                              card),
                   0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    if (m_card.leadingPill)
        titleRow->addWidget(makePill(*m_card.leadingPill, card));
    // The line joins two entity names and a relation, hence twice the limit used for a single
    // name.
    m_title = plainLabel(BoundedText::cut(m_card.title, 2 * BoundedText::titleLimit),
                         AppFont::style(TextStyle::Headline), AppTheme::text(), card);
    m_title->setWordWrap(true);
    // The title itself takes the stretch, because a wrapping label needs the width. The score is
    // aligned to the top, so it stays beside the first line when the title runs over several.
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(makeScore(card), 0, Qt::AlignTop);
    column->addLayout(titleRow);

    m_body = selectableText(BoundedText::cut(m_card.fact, bodyLimit), AppFont::style(TextStyle::Body), AppTheme::text(),
                            card);
    column->addWidget(m_body);

    if (m_card.rerankerLine) {
        m_reranker = plainLabel(BoundedText::cut(*m_card.rerankerLine, BoundedText::titleLimit),
                                AppFont::style(TextStyle::Caption2), AppTheme::secondaryText(),
                                card);
        column->addWidget(m_reranker);
    }

    auto *footer = new QHBoxLayout;
    footer->setSpacing(7);
    if (m_card.manual)
        footer->addWidget(makePill(SearchResultCard::manualPill(), card));
    if (!m_card.edgeID.isEmpty()) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        AppFont::setSize(mono, AppFont::textStyleSize(TextStyle::Caption2));
        m_id = selectableText(BoundedText::cut(m_card.edgeID, BoundedText::titleLimit), mono, AppTheme::tertiaryText(),
                              card);
        // Undoes the wrapping set by selectableText, so the id stays on one line.
        m_id->setWordWrap(false);
        footer->addWidget(m_id);
    }
    // Keeps the delete button at the right edge even when the footer has neither a pill nor an id.
    footer->addStretch(1);
    // Borderless, in the destructive red.
    auto *trash = new QToolButton(card);
    trash->setAutoRaise(true);
    trash->setIcon(Icons::icon(QStringLiteral("trash"), AppTheme::systemRed(), 14));
    trash->setAccessibleName(deleteHelp);
    trash->setToolTip(plainToolTip(deleteHelp));
    trash->setCursor(Qt::PointingHandCursor);
    // The callback moves into the lambda, so it lives as long as the connection. Calling an empty
    // std::function throws, hence the test at each click.
    connect(trash, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] {
        if (onDelete)
            onDelete();
    });
    m_delete = trash;
    footer->addWidget(trash);
    column->addLayout(footer);

    row->addLayout(column, 1);
    surface->contentLayout()->addLayout(row);
}
