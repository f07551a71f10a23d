/*
 * Shows one memory as a card with a header that opens and closes its details. Toggling the header
 * updates its chevron and then the row, which builds the details at the first opening and from
 * then on shows or hides them. Either side can start the change: header and row pass it to each
 * other, and each stops once its own state agrees. Edit and Delete are not carried out here but
 * passed on through the row's editRequested and deleteRequested.
 */
#include "memory/EpisodeRow.h"

#include "client/BoundedText.h"
#include "memory/EpisodesModel.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/LineClampLabel.h"
#include "ui/PlainTextOutputView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

using TextStyle = AppFont::TextStyle;

constexpr int iconWidth = 28;
constexpr qreal focusRadius = 8;
// The ring around the header, in the card's padding (18 units).
constexpr int focusOutset = 6;
constexpr int largeContentHeight = 320;

QLabel *selectableLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    return label;
}

} // namespace

// ---- header ---------------------------------------------------------------------------

EpisodeRowHeader::EpisodeRowHeader(const JSONValue &episode, QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    // Checked while open: a disclosure, not a check box.
    AccessibleChoice::mark(this, AccessibleChoice::Kind::disclosure);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString title = EpisodesModel::title(episode);
    setText(BoundedText::cut(title, BoundedText::titleLimit));
    setAccessibleName(BoundedText::cut(title, BoundedText::titleLimit));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    m_icon = new SymbolView(EpisodesModel::iconName(episode), AppTheme::accent(), 18, this);
    m_icon->setFixedWidth(iconWidth);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(5);
    // The title is cut before the label gets it, so a huge one is not laid out in full just to be
    // clamped to two lines.
    m_title = new LineClampLabel(BoundedText::lines(title, 2, 2 * BoundedText::titleLimit), 2, this);
    m_title->setFont(AppFont::style(TextStyle::Headline));
    texts->addWidget(m_title);
    auto *metadata = new QHBoxLayout;
    metadata->setContentsMargins(0, 0, 0, 0);
    metadata->setSpacing(6);
    for (const QString &item : EpisodesModel::metadataItems(episode)) {
        QLabel *label =
            plainLabel(BoundedText::title(item), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
        m_metadata.append(label);
        metadata->addWidget(label);
    }
    metadata->addStretch(1);
    texts->addLayout(metadata);
    row->addLayout(texts, 1);

    m_chevron = new SymbolView(QStringLiteral("chevron.right"), AppTheme::tertiaryText(), 12, this);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    // The texts are part of the button: clicks on them open the row.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Connected before the row adds its own handler in the EpisodeRow constructor, so the chevron
    // turns before the details open.
    connect(this, &QAbstractButton::toggled, this, &EpisodeRowHeader::setExpanded);
}

void EpisodeRowHeader::setExpanded(bool expanded)
{
    m_chevron->setSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    // After a click the button is already checked and this does nothing. On a call from code,
    // setChecked emits toggled, which enters this method a second time; the states then agree and
    // it ends.
    if (isChecked() != expanded)
        setChecked(expanded);
}

// The child labels and symbols fill the header, so its size is that of their layout and not of the
// button's own text.
QSize EpisodeRowHeader::sizeHint() const
{
    return layout()->sizeHint();
}

QSize EpisodeRowHeader::minimumSizeHint() const
{
    return layout()->minimumSize();
}

// The header's children draw it; its ring is the card's.
void EpisodeRowHeader::paintEvent(QPaintEvent *) {}

// The ring lies outside the header's rectangle and is painted by the card, so the card has to be
// repainted; the header's own update would not reach it.
void EpisodeRowHeader::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    if (parentWidget())
        parentWidget()->update();
}

void EpisodeRowHeader::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    if (parentWidget())
        parentWidget()->update();
}

// ---- row ---------------------------------------------------------------------------------

EpisodeRow::EpisodeRow(const JSONValue &episode, QWidget *parent) : SurfaceCard(parent), m_episode(episode)
{
    contentLayout()->setSpacing(8);
    m_header = new EpisodeRowHeader(episode, this);
    contentLayout()->addWidget(m_header);
    connect(m_header, &QAbstractButton::toggled, this, &EpisodeRow::setExpanded);
}

QRect EpisodeRow::focusRingRect() const
{
    // A header at 18, 18 sized 400 by 50 gives a ring at 12, 12 sized 412 by 62. Intersecting with
    // rect() keeps the ring inside the card.
    return m_header->geometry().adjusted(-focusOutset, -focusOutset, focusOutset, focusOutset) & rect();
}

void EpisodeRow::paintEvent(QPaintEvent *event)
{
    // The card is painted first, so that the ring lies on top of its surface.
    SurfaceCard::paintEvent(event);
    if (!hasKeyboardFocus(m_header))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, QRectF(focusRingRect()), focusRadius);
}

void EpisodeRow::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    // Stored before the header is told: its toggled signal calls this method again, and that inner
    // call must find the new state and return at the check above.
    m_expanded = expanded;
    m_header->setExpanded(expanded);
    if (expanded && !m_details)
        buildDetails();
    // Needed after building too, as a widget added to a parent that is already on screen stays
    // hidden until it is shown.
    if (m_details)
        m_details->setVisible(expanded);
}

// Built on first opening: a list of a hundred memories needs only their headers.
void EpisodeRow::buildDetails()
{
    m_details = new QWidget(this);
    auto *column = new QVBoxLayout(m_details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // A record without content is shown as an empty text. Content of exactly inlineLimit still
    // goes into the label; one character more brings the scrolling view.
    const QString content = EpisodesModel::stringMember(m_episode, QStringLiteral("content")).value_or(QString());
    if (content.size() > BoundedText::inlineLimit) {
        // Laid out whole, a label of a megabyte would freeze the window.
        m_largeContent = new PlainTextOutputView(m_details);
        m_largeContent->setAccessibleName(QStringLiteral("Content"));
        m_largeContent->setPlainText(content);
        // The fixed height keeps the card's size independent of the length of the text.
        m_largeContent->setFixedHeight(largeContentHeight);
        column->addWidget(m_largeContent);
    } else {
        m_content = selectableLabel(content, AppFont::style(TextStyle::Body), AppTheme::text(), m_details);
        m_content->setWordWrap(true);
        column->addWidget(m_content);
    }

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_edit = new AppButton(escapeMnemonics(editTitle), AppButton::Kind::Bordered, m_details);
    m_edit->setControlSize(AppButton::ControlSize::Small);
    connect(m_edit, &QAbstractButton::clicked, this, &EpisodeRow::editRequested);
    actions->addWidget(m_edit);
    m_delete = new AppButton(QStringLiteral("Delete"), AppButton::Kind::Destructive, m_details);
    m_delete->setControlSize(AppButton::ControlSize::Small);
    connect(m_delete, &QAbstractButton::clicked, this, &EpisodeRow::deleteRequested);
    actions->addWidget(m_delete);
    actions->addStretch(1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(mono, AppFont::textStyleSize(TextStyle::Caption2));
    m_id = selectableLabel(BoundedText::title(EpisodesModel::stringMember(m_episode, QStringLiteral("id")).value_or(QString())), mono,
                           AppTheme::tertiaryText(), m_details);
    actions->addWidget(m_id);
    column->addLayout(actions);

    // Starts from the stored text, because setNote may have been called while the row had never
    // been opened.
    m_note = selectableLabel(BoundedText::banner(m_noteText), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), m_details);
    m_note->setWordWrap(true);
    m_note->setVisible(!m_noteText.isEmpty());
    column->addWidget(m_note);

    contentLayout()->addWidget(m_details);
}

// The text is kept even when there is no label yet; buildDetails picks it up later. An empty note
// hides the label, so it takes no space in the column.
void EpisodeRow::setNote(const QString &note)
{
    m_noteText = note;
    if (m_note) {
        m_note->setText(BoundedText::banner(note));
        m_note->setVisible(!note.isEmpty());
    }
}
