/*
 * Draws the round prompt button, the popup it opens and the popup's rows, and carries the text of
 * a clicked prompt back to the callback given to the button. A click on the button reloads the
 * store, clears the search and shows the popup. The store's change signal and the search field
 * both lead to the same rebuild(), which makes rows from the store's prompts and the search text.
 * A clicked row calls back through the popup into choose(), which runs the outside callback and
 * then hides the popup.
 */
#include "chat/ChatPromptPicker.h"

#include "chat/PromptLibraryStore.h"
#include "chat/PromptLibraryWidgets.h"
#include "client/BoundedText.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/RowCap.h"
#include "ui/WidgetPlacement.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int rowPadding = 10;
constexpr int rowTitleGap = 4;
constexpr qreal rowRadius = 9;
constexpr int popupGap = 6; // between the button and the popup

// Measuring and painting both take their fonts from these two functions, so the height a row asks
// for matches what it draws.
QFont rowTitleFont()
{
    return AppFont::system(12.5, QFont::DemiBold);
}

QFont rowTextFont()
{
    return AppFont::system(11.5);
}

} // namespace

// ---- Row -------------------------------------------------------------------------

PromptPickerRow::PromptPickerRow(const PromptLibraryItem &item, QWidget *parent) : QAbstractButton(parent), m_item(item)
{
    // Tab reaches a row, but a mouse press does not move the focus to it, so the search field
    // keeps the keyboard.
    setFocusPolicy(Qt::TabFocus);
    const QString title = BoundedText::cut(item.title, BoundedText::titleLimit);
    setAccessibleName(title);
    setToolTip(plainToolTip(QStringLiteral("Insert ") + title + QStringLiteral(" into the chat draft")));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The layout has to ask heightForWidth() for the height, since the text may take fewer lines
    // when the row is wider.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList PromptPickerRow::textLines(int width) const
{
    return clampText(m_item.text, rowTextFont(), width - rowPadding * 2, textLineLimit).lines;
}

int PromptPickerRow::heightForWidth(int width) const
{
    const int lines = int(textLines(width).size());
    // With two text lines this is 10 + title line + 4 + two text lines + 10, so 24 pixels on top
    // of the line heights. paintEvent() steps down the row by the same amounts; change both
    // together.
    return rowPadding * 2 + QFontMetrics(rowTitleFont()).lineSpacing() + rowTitleGap
           + lines * QFontMetrics(rowTextFont()).lineSpacing();
}

QSize PromptPickerRow::sizeHint() const
{
    // Before the widget is created, width() is only Qt's default and would wrap the text wrongly.
    // The stand-by width is the popup's 320 less its 14 pixel margins on both sides, so 292.
    const int width = this->width() > 0 && testAttribute(Qt::WA_WState_Created) ? this->width()
                                                                                  : PromptPickerPopup::popupWidth - 28;
    return {width, heightForWidth(width)};
}

QSize PromptPickerRow::minimumSizeHint() const
{
    return {rowPadding * 2 + 40, heightForWidth(rowPadding * 2 + 40)};
}

// Only a changed width asks for a new layout. The height follows from the width, so reacting to it
// as well would answer the layout's own result with another request.
void PromptPickerRow::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The text wraps anew at another width.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

void PromptPickerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    hairlineSurface(painter, bounds, rowRadius, AppTheme::surface());
    if (isDown() || m_hovering)
        painter.fillPath(continuousRoundedRect(bounds, rowRadius), AppTheme::hover());
    // Qt sets this attribute on the window when the focus is moved by keyboard, so the ring stays
    // away while the popup is used with the mouse.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
        strokeInside(painter, bounds, rowRadius, 2, AppTheme::accent());

    const int textWidth = width() - rowPadding * 2;
    const QFontMetrics titleMetrics(rowTitleFont());
    painter.setFont(rowTitleFont());
    painter.setPen(AppTheme::text());
    // The running top edge of the next line, starting below the padding.
    qreal y = rowPadding;
    painter.drawText(QRectF(rowPadding, y, textWidth, titleMetrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(BoundedText::cut(m_item.title, BoundedText::titleLimit), Qt::ElideRight,
                                             textWidth));
    y += titleMetrics.lineSpacing() + rowTitleGap;
    const QFontMetrics textMetrics(rowTextFont());
    painter.setFont(rowTextFont());
    painter.setPen(AppTheme::secondaryText());
    // Wrapped again at the current width rather than kept from the last measurement, so a resize
    // cannot leave old lines behind.
    for (const QString &line : textLines(width())) {
        painter.drawText(QRectF(rowPadding, y, textWidth, textMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += textMetrics.lineSpacing();
    }
}

void PromptPickerRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PromptPickerRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- Popup -----------------------------------------------------------------------

PromptPickerPopup::PromptPickerPopup(PromptLibraryStore *store, Choose onChoose, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_store(store), m_onChoose(std::move(onChoose))
{
    // The size is fixed so that showBelow() can work out the position before the popup has been
    // laid out.
    setFixedSize(popupWidth, popupHeight);
    setAccessibleName(ChatPromptPicker::accessibleTitle);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("text.quote"), AppTheme::accent(), 16, this), 0, Qt::AlignVCenter);
    header->addWidget(plainLabel(ChatPromptPicker::accessibleTitle, AppFont::system(14, QFont::DemiBold),
                                 AppTheme::text(), this),
                      0, Qt::AlignVCenter);
    header->addStretch(1);
    m_count = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::tertiaryText(), this);
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_search = new PromptSearchField(PromptSearchField::pickerStyle(), this);
    column->addWidget(m_search);

    m_list = new PromptList(QMargins(), 6, this);
    column->addWidget(m_list, 1);

    m_empty = new PromptEmptyState({26, AppFont::style(TextStyle::Callout, QFont::Medium),
                                    AppFont::style(TextStyle::Caption), 7, QMargins(0, 24, 0, 24)},
                                   this);
    // The list and the empty state have the same stretch, and rebuild() shows one and hides the
    // other, so whichever is shown fills the space below the search.
    column->addWidget(m_empty, 1);

    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, &PromptPickerPopup::rebuild);
    if (m_store)
        connect(m_store, &PromptLibraryStore::promptsChanged, this, &PromptPickerPopup::rebuild);
    // The first call finds no m_built and so goes through in full, even for an empty library.
    rebuild();
}

QLineEdit *PromptPickerPopup::searchField() const
{
    return m_search->lineEdit();
}

QString PromptPickerPopup::searchText() const
{
    return m_search->text();
}

void PromptPickerPopup::clearSearch()
{
    // A filled field emits textChanged here and so rebuilds the rows; an empty one emits nothing.
    m_search->lineEdit()->clear();
}

QList<PromptLibraryItem> PromptPickerPopup::visiblePrompts() const
{
    // The store is held by a QPointer, which turns null when the store is destroyed; the popup
    // then counts as having no prompts.
    if (!m_store)
        return {};
    return PromptLibraryStore::matching(m_store->prompts(), searchText());
}

QList<PromptPickerRow *> PromptPickerPopup::rows() const
{
    return m_list->rows<PromptPickerRow>();
}

QScrollArea *PromptPickerPopup::list() const
{
    return m_list;
}

void PromptPickerPopup::rebuild()
{
    // Every read of the library is announced: rows are made again only when
    // what they show changed.
    const QList<PromptLibraryItem> prompts = m_store ? m_store->prompts() : QList<PromptLibraryItem>();
    if (m_built && m_built->first == prompts && m_built->second == searchText())
        return;
    m_built = std::make_pair(prompts, searchText());

    // The count and the search field follow the whole library, not the matches. With 5 prompts and
    // a search that finds none, the label still says 5 and the field stays, so the search can be
    // changed.
    const qsizetype total = prompts.size();
    m_count->setText(QString::number(total));
    m_search->setVisible(total > 0);

    m_list->clear();
    const QList<PromptLibraryItem> visible = visiblePrompts();
    if (visible.isEmpty()) {
        m_list->hide();
        if (total > 0)
            m_empty->setContent(QStringLiteral("magnifyingglass"), QStringLiteral("No matching prompts"),
                                QStringLiteral("Try another search term."));
        else
            m_empty->setContent(QStringLiteral("text.quote"), QStringLiteral("No saved prompts yet"),
                                QStringLiteral("Create reusable prompts in Prompt Library."));
        m_empty->show();
        return;
    }
    m_empty->hide();
    // A row is a widget: past the cap, the first prompts and a note (the
    // search reaches the others).
    for (const PromptLibraryItem &item : visible.mid(0, RowCap::shownCount(visible.size()))) {
        auto *row = new PromptPickerRow(item, m_list->content());
        // The click handler holds its own copy of the text, so it depends neither on the row's
        // item nor on the store's list at that time.
        connect(row, &QAbstractButton::clicked, this, [this, text = item.text] {
            if (m_onChoose)
                m_onChoose(text);
        });
        m_list->append(row);
    }
    // Built from the number of matches, not from the number of rows made above.
    if (!RowCap::note(visible.size()).isEmpty()) {
        QLabel *note = RowCap::makeNoteLabel(m_list->content());
        RowCap::updateNoteLabel(note, visible.size());
        m_list->append(note);
    }
    m_list->show();
}

void PromptPickerPopup::showBelow(QWidget *anchor)
{
    // Kept for mousePressEvent(), which has to recognise a press on this widget.
    m_anchor = anchor;
    // For a button 30 wide and 30 high this is x = 15 - 160 = -145 and y = 30 + 6 = 36 in the
    // button's own coordinates, which centres the popup under it.
    QPoint position = anchor->mapToGlobal(QPoint(anchor->width() / 2 - popupWidth / 2, anchor->height() + popupGap));
    // Below the button, else above it, inside the window either way.
    QRect area = WidgetPlacement::windowRect(anchor);
    if (const QScreen *screen = anchor->screen())
        area = area.intersected(screen->availableGeometry());
    // Above means 380 + 6 pixels over the button's top edge. When there is no room there either,
    // the position below stays and insideWindow() shifts it.
    if (position.y() + popupHeight > area.bottom()) {
        const QPoint above = anchor->mapToGlobal(QPoint(0, -popupGap - popupHeight));
        if (above.y() >= area.top())
            position.setY(above.y());
    }
    // The client area goes there (move() places the frame, which a platform may draw).
    setGeometry(QRect(WidgetPlacement::insideWindow(anchor, position, QSize(popupWidth, popupHeight), windowMargin),
                      QSize(popupWidth, popupHeight)));
    show();
    raise();
    activateWindow();
    // Comes after the popup is shown and activated, so that typing filters the prompts straight
    // away.
    m_search->lineEdit()->setFocus();
}

void PromptPickerPopup::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Spontaneous show events come from the window system, for example when a window is restored,
    // and do not reload the library.
    if (!event->spontaneous() && m_store)
        m_store->reload();
}

void PromptPickerPopup::mousePressEvent(QMouseEvent *event)
{
    // A press on the button that opened the popup only closes it; any other
    // press outside closes it and reaches what is under the pointer.
    const QPoint global = event->globalPosition().toPoint();
    const bool onAnchor = !rect().contains(event->position().toPoint()) && m_anchor
                          && m_anchor->rect().contains(m_anchor->mapFromGlobal(global));
    // Qt normally replays the press that closes a popup to the widget underneath; on the button
    // that would open the popup again. The attribute is set on every press, so an earlier value
    // does not linger, and before the base class, which closes the popup.
    setAttribute(Qt::WA_NoMouseReplay, onAnchor);
    QFrame::mousePressEvent(event);
}

void PromptPickerPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::canvas());
    painter.setPen(AppTheme::border());
    // A one pixel pen is centred on its path, so the half pixel inset puts the border exactly on
    // the outermost pixels.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- Button ----------------------------------------------------------------------

ChatPromptPicker::ChatPromptPicker(Select onSelect, PromptLibraryStore *store, QWidget *parent)
    : CircleIconButton(QStringLiteral("text.quote"), help, false, {}, parent), m_onSelect(std::move(onSelect)),
      m_store(store ? store : &PromptLibraryStore::shared())
{
    setFixedSize(diameter, diameter);
    setAccessibleName(accessibleTitle);
    // The popup is a child of the button and is destroyed with it, so the captured pointer does
    // not outlive its target.
    m_popup = new PromptPickerPopup(m_store, [this](const QString &text) { choose(text); }, this);
    connect(this, &QAbstractButton::clicked, this, &ChatPromptPicker::present);
}

bool ChatPromptPicker::isPresented() const
{
    return m_popup->isVisible();
}

QString ChatPromptPicker::searchText() const
{
    return m_popup->searchText();
}

void ChatPromptPicker::present()
{
    if (m_store)
        m_store->reload();
    // Cleared before showing, so each opening by the button starts with the unfiltered list.
    m_popup->clearSearch();
    m_popup->showBelow(this);
}

void ChatPromptPicker::choose(const QString &text)
{
    // The callback may destroy this picker. The guard then turns null and m_popup, which went with
    // it, is not touched.
    QPointer<ChatPromptPicker> self(this);
    if (m_onSelect)
        m_onSelect(text);
    if (self)
        m_popup->hide();
}

void ChatPromptPicker::showEvent(QShowEvent *event)
{
    CircleIconButton::showEvent(event);
    if (!event->spontaneous() && m_store)
        m_store->reload();
}

void ChatPromptPicker::paintEvent(QPaintEvent *event)
{
    {
        // The block ends this painter before the base class paints, since a widget can have only
        // one active painter at a time. The disc has to come first to lie under the icon.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::surfaceMuted());
        painter.drawEllipse(QRectF(rect()));
    }
    CircleIconButton::paintEvent(event);
}
