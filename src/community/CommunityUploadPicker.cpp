/*
 * Builds and paints the part of the share sheet where items are chosen: heading, category tabs,
 * search field, selection bar and scrolling list. Input goes into CommunityUploadModel, whose
 * pickerChanged signal comes back to CommunityUploadPicker::refresh, which copies the model's
 * state into the widgets. CommunityUploadItemList stores just the ids of the rows it last
 * announced and reads the rest live, so it has to be refreshed after the visible items change.
 * ItemRowDelegate paints rows from that list's roles, and CommunityUploadItemView turns clicks and
 * keys into rowToggled without changing any selection itself.
 */
#include "community/CommunityUploadPicker.h"

#include "community/CommunityCatalogSection.h"
#include "community/CommunityUploadModel.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// One row: padding, the check box, the kind tile and the two text lines.
constexpr int rowPaddingX = 9;
// Counts towards rowHeight only; paint centres the contents vertically and so never reads it.
constexpr int rowPaddingY = 8;
constexpr int rowSpacing = 10;
// Width of the slot for the check box; the glyph is centred inside it.
constexpr int checkWidth = 20;
constexpr int tileSize = 30;
constexpr int textGap = 3;
constexpr int pillGap = 7;
constexpr int pillPaddingX = 6;
constexpr int pillPaddingY = 3;
constexpr int rowGap = 5;        // between rows
constexpr int listPadding = 7;   // around the rows

// Shared by rowHeight and paint, as is subtitleFont. A font changed in just one of the two places
// would make the text outgrow its row or sit in too much space.
QFont titleFont()
{
    return AppFont::system(12, QFont::DemiBold);
}

QFont pillFont()
{
    return AppFont::system(10, QFont::Medium);
}

QFont subtitleFont()
{
    return AppFont::style(AppFont::TextStyle::Caption);
}

int rowHeight()
{
    // The taller of tile and text decides. With line heights of 15 and 14 the text needs 15 + 3 +
    // 14 = 32, more than the tile's 30, so the row is 8 * 2 + 32 = 48 high.
    const int text = QFontMetrics(titleFont()).height() + textGap + QFontMetrics(subtitleFont()).height();
    return rowPaddingY * 2 + std::max(tileSize, text);
}

// Draws one item row: no widget per row, only what is on screen is painted.
class ItemRowDelegate final : public QStyledItemDelegate
{
public:
    // The view becomes the parent and so deletes the delegate; m_view is kept to ask for the
    // current width.
    explicit ItemRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The list view adds its spacing on both sides, so a viewport 400 wide with spacing 5
        // leaves rows of 390. The lower bound of 0 keeps a very narrow viewport from giving a
        // negative width. The index is ignored, as setUniformItemSizes in the view requires.
        return {std::max(0, m_view->viewport()->width() - 2 * m_view->spacing()), rowHeight()};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = index.data(CommunityUploadItemList::SelectedRole).toBool();
        // Reverses the conversion to int in CommunityUploadItemList::data; the two have to change
        // together.
        const auto kind = CommunityWorkspaceItem::Kind(index.data(CommunityUploadItemList::KindRole).toInt());
        const QString title = index.data(Qt::DisplayRole).toString();
        const QString subtitle = index.data(CommunityUploadItemList::SubtitleRole).toString();
        const QRectF rect(option.rect);

        // The painter is shared by all rows of one paint pass, so pen, brush and font must be
        // restored at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? AppTheme::withOpacity(AppTheme::accentSoft(), 0.7) : AppTheme::surface());
        painter->drawPath(continuousRoundedRect(rect, 8));
        // The state flag marks the current row even when another widget has the keyboard, so the
        // view's own focus is tested as well before the ring is drawn.
        if (option.state & QStyle::State_HasFocus && option.widget && option.widget->hasFocus())
            strokeInside(*painter, rect, 8, 2, AppTheme::withOpacity(AppTheme::accent(), 0.5));

        // x moves from left to right through the row: the check slot starts at 9, the tile at 9 +
        // 20 + 10 = 39 and the text at 39 + 30 + 10 = 79, measured from the row's left edge.
        qreal x = rect.left() + rowPaddingX;
        const qreal glyph = Icons::glyphSize(16);
        Icons::paint(*painter, QRectF(x + (checkWidth - glyph) / 2, rect.center().y() - glyph / 2, glyph, glyph),
                     selected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                     selected ? AppTheme::accent() : AppTheme::tertiaryText(), Icons::strokeWidth(QFont::Medium));
        x += checkWidth + rowSpacing;

        const QRectF tile(x, rect.center().y() - tileSize / 2.0, tileSize, tileSize);
        painter->setBrush(AppTheme::accentSoft());
        painter->drawPath(continuousRoundedRect(tile, 8));
        const qreal tileGlyph = Icons::glyphSize(13);
        Icons::paint(*painter,
                     QRectF(tile.center().x() - tileGlyph / 2, tile.center().y() - tileGlyph / 2, tileGlyph, tileGlyph),
                     CommunityUploadModel::symbol(kind), AppTheme::accent(), Icons::strokeWidth(QFont::DemiBold));
        x += tileSize + rowSpacing;

        // Title and kind pill, then the subtitle; each one line, cut at the edge.
        const qreal right = rect.right() - rowPaddingX;
        const QFontMetricsF titleMetrics(titleFont());
        const QFontMetricsF pillMetrics(pillFont());
        const QFontMetricsF subtitleMetrics(subtitleFont());
        const qreal textHeight = titleMetrics.height() + textGap + subtitleMetrics.height();
        // Title and subtitle are centred as one block, so y is the top of the title line.
        qreal y = rect.center().y() - textHeight / 2;
        const QString pill = CommunityUploadModel::pluralLabel(kind);
        const qreal pillWidth = pillMetrics.horizontalAdvance(pill) + 2 * pillPaddingX;
        // The pill gets its full width first and the title takes what is left: 300 of text space,
        // a pill of 50 and a gap of 7 leave 243. In a very narrow row the title shrinks to
        // nothing.
        const qreal titleRoom = std::max<qreal>(0, right - x - pillGap - pillWidth);
        const QString shownTitle = titleMetrics.elidedText(title, Qt::ElideRight, titleRoom);
        // The width really used, so the pill follows right after a short title instead of standing
        // at the far edge. The minimum keeps rounding in the elided text from pushing the pill
        // outwards.
        const qreal titleWidth = std::min(titleRoom, titleMetrics.horizontalAdvance(shownTitle));
        painter->setFont(titleFont());
        painter->setPen(AppTheme::text());
        // The extra pixel gives fractional text widths some slack.
        painter->drawText(QRectF(x, y, titleWidth + 1, titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle);
        const qreal pillHeight = pillMetrics.height() + 2 * pillPaddingY;
        // The pill is centred on the title line and may be taller than it: a title of 16 and a
        // pill of 19 start the pill 1.5 above the title.
        const QRectF pillRect(x + titleWidth + pillGap, y + (titleMetrics.height() - pillHeight) / 2, pillWidth,
                              pillHeight);
        painter->setPen(Qt::NoPen);
        painter->setBrush(AppTheme::surfaceMuted());
        // A radius of half the height makes the ends fully round.
        painter->drawRoundedRect(pillRect, pillHeight / 2, pillHeight / 2);
        painter->setFont(pillFont());
        painter->setPen(AppTheme::secondaryText());
        painter->drawText(pillRect, Qt::AlignCenter | Qt::TextSingleLine, pill);
        // The subtitle has its own line and can use the full width up to the right padding. It is
        // drawn with the pen last set for the pill's text.
        y += titleMetrics.height() + textGap;
        painter->setFont(subtitleFont());
        painter->drawText(QRectF(x, y, std::max<qreal>(0, right - x), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideRight, std::max<qreal>(0, right - x)));
        painter->restore();
    }

private:
    QListView *m_view;
};

// A rounded fill with a hairline edge behind a row (the search row, the list).
class RoundedSurface final : public QWidget
{
public:
    RoundedSurface(qreal radius, QColor fill, QWidget *parent) : QWidget(parent), m_radius(radius), m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Uses the widget's current rectangle, so the surface follows each resize.
        hairlineSurface(painter, QRectF(rect()), m_radius, m_fill);
    }

private:
    qreal m_radius;
    QColor m_fill;
};

// The selection badge: plain text on a soft accent capsule.
class CapsuleLabel final : public QLabel
{
public:
    explicit CapsuleLabel(QWidget *parent) : QLabel(parent)
    {
        // Plain text keeps the label from reading its content as markup. With the fixed size
        // policy below, the capsule stays as large as its text and margins and does not stretch
        // with the header.
        setTextFormat(Qt::PlainText);
        setContentsMargins(9, 5, 9, 5);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in its own block because it must end before QLabel::paintEvent
            // opens another one on the same widget. The order also puts the text on top of the
            // capsule.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::accentSoft());
            const QRectF bounds(rect());
            painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

QLabel *captionLabel(const QString &text, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    return plainLabel(text, AppFont::style(AppFont::TextStyle::Caption, weight), AppTheme::secondaryText(), parent);
}

} // namespace

// --- list model ------------------------------------------------------------------

CommunityUploadItemList::CommunityUploadItemList(CommunityUploadModel *model, QObject *parent)
    : QAbstractListModel(parent), m_model(model)
{
}

void CommunityUploadItemList::refresh()
{
    const QList<CommunityWorkspaceItem> &visible = m_model->visibleItems();
    // Compares ids position by position, so a changed order counts as a difference just as an
    // added or removed row does.
    bool same = visible.size() == m_ids.size();
    for (qsizetype i = 0; same && i < visible.size(); ++i)
        same = visible.at(i).id == m_ids.at(i);
    if (!same) {
        // A reset makes the view forget its current row, which keyboard use depends on, so it is
        // limited to changed rows. m_ids may only be altered between the begin and end calls.
        beginResetModel();
        m_ids.clear();
        m_ids.reserve(visible.size());
        for (const CommunityWorkspaceItem &item : visible)
            m_ids.append(item.id);
        endResetModel();
        return;
    }
    // After a toggle the rows are the same and only their chosen state may differ. The whole range
    // is announced because the model's signal does not say which row changed; an empty list has no
    // valid first and last index to name.
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {SelectedRole, Qt::AccessibleTextRole});
}

int CommunityUploadItemList::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, meaning one of the rows, has no children.
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant CommunityUploadItemList::data(const QModelIndex &index, int role) const
{
    const QList<CommunityWorkspaceItem> &visible = m_model->visibleItems();
    // Between a change in the upload model and the next refresh the two lists can differ in
    // length. When a search narrows ten rows to three, a request for row 7 in that interval gets
    // an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= visible.size() || index.row() >= m_ids.size())
        return {};
    const CommunityWorkspaceItem &item = visible.at(index.row());
    // Looked up on each request, so a toggle needs no bookkeeping here beyond the dataChanged
    // signal.
    const bool selected = m_model->selectedIDs().contains(item.id);
    switch (role) {
    case Qt::DisplayRole:
        return item.title;
    case Qt::AccessibleTextRole:
        return CommunityUploadModel::accessibleName(item, selected);
    case IDRole:
        return item.id;
    case SelectedRole:
        return selected;
    case KindRole:
        return int(item.kind);
    case SubtitleRole:
        return CommunityUploadModel::subtitleText(item);
    default:
        return {};
    }
}

// --- list view -------------------------------------------------------------------

CommunityUploadItemView::CommunityUploadItemView(QWidget *parent) : AwayFocusMarked<QListView>(8, parent)
{
    setFrameShape(QFrame::NoFrame);
    // What is chosen lives in the upload model, not in the view's own selection. The view still
    // has a current row, which keyPressEvent uses.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Permanently shown, so the row width does not jump when the filter makes the list shorter
    // than the view.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the view measure one row and reuse the size, which holds because sizeHint does not
    // depend on the index.
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust); // rows follow the width
    setSpacing(rowGap);
    // The view already puts its spacing of 5 around the rows, so a margin of 7 - 5 = 2 completes
    // the padding of 7. This needs listPadding to be no smaller than rowGap.
    setViewportMargins(listPadding - rowGap, listPadding - rowGap, listPadding - rowGap, listPadding - rowGap);
    setAutoFillBackground(false);
    // View and viewport both leave their background unpainted, so the rounded surface behind the
    // list shows between the rows.
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    // setItemDelegate does not take ownership; the delegate is deleted through its parent, this
    // view.
    setItemDelegate(new ItemRowDelegate(this));
    setAccessibleName(QStringLiteral("Workspace items"));
    // Reports the id rather than the row number, because an id still names the same item after the
    // list has been filtered again.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        emit rowToggled(index.data(CommunityUploadItemList::IDRole).toString());
    });
}

QRect CommunityUploadItemView::rowRect(int row) const
{
    // In viewport coordinates. Without a model, or for a row that does not exist, the rectangle is
    // empty.
    return model() ? visualRect(model()->index(row, 0)) : QRect();
}

void CommunityUploadItemView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Without a current row these keys fall through to QListView. When they are handled, accepting
    // the event keeps Return from travelling on to the widgets around the list.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && currentIndex().isValid()) {
        emit rowToggled(currentIndex().data(CommunityUploadItemList::IDRole).toString());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// --- picker ----------------------------------------------------------------------

CommunityUploadPicker::CommunityUploadPicker(CommunityUploadModel *model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    // Heading, badge and reload.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(plainLabel(heading, AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), this));
    QLabel *captionText = captionLabel(caption, this);
    captionText->setWordWrap(true);
    titles->addWidget(captionText);
    header->addLayout(titles, 1);
    m_badge = new CapsuleLabel(this);
    m_badge->setFont(AppFont::style(AppFont::TextStyle::Caption, QFont::DemiBold));
    QPalette badgePalette = m_badge->palette();
    badgePalette.setColor(QPalette::WindowText, AppTheme::accent());
    m_badge->setPalette(badgePalette);
    header->addWidget(m_badge);
    // The button has a symbol and no text, so the tooltip and the accessible name are what tell
    // its purpose.
    m_reload = new AppButton(QString(), AppButton::Kind::Bordered, this);
    m_reload->setSymbol(QStringLiteral("arrow.clockwise"));
    m_reload->setToolTip(plainToolTip(QStringLiteral("Reload workspace items")));
    m_reload->setAccessibleName(QStringLiteral("Reload workspace items"));
    m_reload->setFixedSize(28, 28);
    header->addWidget(m_reload);
    column->addLayout(header);
    // The returned task is dropped on purpose: the load continues by itself and reports through
    // the model's signals.
    connect(m_reload, &QAbstractButton::clicked, this, [this] { m_model->loadItems(); });

    // Kind tabs, scrolling sideways when the sheet is narrow.
    auto *tabsHost = new QWidget;
    auto *tabs = new QHBoxLayout(tabsHost);
    tabs->setContentsMargins(0, 0, 0, 0);
    tabs->setSpacing(5);
    for (CommunityTab tab : CommunityTabs::all()) {
        auto *button = new CommunityCatalogTabButton(tab, tabsHost);
        button->setCompact(true);
        // refresh looks the buttons up by this number while walking the same CommunityTabs::all(),
        // so each tab listed there needs its entry.
        m_tabs.insert(int(tab), button);
        tabs->addWidget(button);
        // The click changes only the model; the button's chosen look follows when pickerChanged
        // reaches refresh.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { m_model->setSelectedTab(tab); });
    }
    tabs->addStretch(1);
    auto *tabsScroll = new QScrollArea(this);
    tabsScroll->setFrameShape(QFrame::NoFrame);
    // A container, not a control: Tab goes to what it holds, which it scrolls into view.
    tabsScroll->setFocusPolicy(Qt::NoFocus);
    tabsScroll->setWidgetResizable(true);
    tabsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabsScroll->viewport()->setAutoFillBackground(false);
    tabsScroll->setWidget(tabsHost);
    tabsHost->setAutoFillBackground(false); // setWidget turned it on
    // Both scroll bars are off, so the height is pinned to what the buttons need. It has to be
    // measured after they have been added.
    tabsScroll->setFixedHeight(tabsHost->sizeHint().height());
    column->addWidget(tabsScroll);

    // Search.
    auto *searchRow = new RoundedSurface(9, AppTheme::surface(), this);
    auto *search = new QHBoxLayout(searchRow);
    search->setContentsMargins(11, 10, 11, 10);
    search->setSpacing(8);
    const CommunitySearchFields fields = addCommunitySearchFields(search, searchRow, searchPlaceholder);
    m_search = fields.field;
    m_search->setAccessibleName(searchPlaceholder);
    m_clearSearch = fields.clear;
    column->addWidget(searchRow);
    // textEdited fires for typing but not for setText, so the text that refresh writes into the
    // field does not come back here as a new search.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setSearchText(text); });
    // Only the model is cleared; refresh then finds the field's text different and empties it.
    connect(m_clearSearch, &QAbstractButton::clicked, this, [this] { m_model->setSearchText(QString()); });

    // Selection bar.
    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    m_count = captionLabel(QString(), this);
    bar->addWidget(m_count);
    bar->addStretch(1);
    m_selectVisible = new AppButton(QStringLiteral("Select visible"), AppButton::Kind::Plain, this);
    m_selectVisible->setControlSize(AppButton::ControlSize::Small);
    bar->addWidget(m_selectVisible);
    m_clear = new AppButton(QStringLiteral("Clear"), AppButton::Kind::Plain, this);
    m_clear->setControlSize(AppButton::ControlSize::Small);
    bar->addWidget(m_clear);
    column->addLayout(bar);
    connect(m_selectVisible, &QAbstractButton::clicked, this, [this] { m_model->selectVisible(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_model->clearSelection(); });

    // Item area.
    auto *area = new QWidget(this);
    // Shows one page at a time: loading, no items, no matches or the list. refresh chooses among
    // them by the model's itemArea.
    m_area = new QStackedLayout(area);
    m_loading = new QWidget(area);
    m_loading->setMinimumHeight(areaMinimumHeight);
    auto *loading = new QVBoxLayout(m_loading);
    loading->setSpacing(8);
    loading->addStretch(1);
    loading->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Regular, m_loading), 0, Qt::AlignHCenter);
    QLabel *loadingLabel = captionLabel(loadingText, m_loading);
    loadingLabel->setAlignment(Qt::AlignHCenter);
    loading->addWidget(loadingLabel);
    loading->addStretch(1);
    m_area->addWidget(m_loading);
    m_empty = new EmptyStateCard(QStringLiteral("square.grid.2x2"), QStringLiteral("No shareable items found"),
                                 QStringLiteral("Create Knowledge, Flows, Blocks, Scripts, or Plays in this workspace, "
                                                "then reload the list."),
                                 std::nullopt, {}, area);
    m_empty->setMinimumHeight(areaMinimumHeight);
    m_area->addWidget(m_empty);
    m_noMatch = new EmptyStateCard(QStringLiteral("magnifyingglass"), QStringLiteral("No matching items"),
                                   QStringLiteral("Try another category or search phrase."), std::nullopt, {}, area);
    m_noMatch->setMinimumHeight(areaMinimumHeight);
    m_area->addWidget(m_noMatch);
    m_listFrame = new RoundedSurface(10, AppTheme::surfaceMuted(), area);
    m_listFrame->setFixedHeight(listHeight);
    auto *frame = new QVBoxLayout(m_listFrame);
    // Keeps the list off the hairline edge that the frame paints.
    frame->setContentsMargins(1, 1, 1, 1);
    m_list = new CommunityUploadItemView(m_listFrame);
    // setModel does not take ownership either, so the list model is given the view as its parent.
    m_listModel = new CommunityUploadItemList(m_model, m_list);
    m_list->setModel(m_listModel);
    frame->addWidget(m_list);
    m_area->addWidget(m_listFrame);
    column->addWidget(area);
    connect(m_list, &CommunityUploadItemView::rowToggled, this, [this](const QString &id) { m_model->toggle(id); });

    // stateChanged is not connected. That suffices because the model's setWorking and
    // setLoadingItems emit pickerChanged as well, and the buttons here depend on those flags.
    connect(m_model, &CommunityUploadModel::pickerChanged, this, &CommunityUploadPicker::refresh);
    // Comes last, since refresh uses the widgets created above without testing for null.
    refresh();
}

void CommunityUploadPicker::refresh()
{
    const CommunityUploadModel &model = *m_model;
    // Counts each chosen id, including items the filter hides, while the count further down covers
    // the visible ones: three items chosen under one tab and a switch to another with five give "3
    // selected" beside "5 items".
    m_badge->setText(QString::number(model.selectedIDs().size()) + QStringLiteral(" selected"));
    m_reload->setEnabled(model.reloadEnabled());
    for (CommunityTab tab : CommunityTabs::all()) {
        CommunityCatalogTabButton *button = m_tabs.value(int(tab));
        button->setCount(model.tabCount(tab));
        button->setChosen(tab == model.selectedTab());
    }
    // setText moves the cursor to the end, so writing back the text just typed would disturb
    // editing in the middle of a phrase.
    if (m_search->text() != model.searchText())
        m_search->setText(model.searchText());
    m_clearSearch->setVisible(!model.searchText().isEmpty());
    m_count->setText(QString::number(model.visibleItems().size()) + QStringLiteral(" items"));
    m_selectVisible->setEnabled(model.selectVisibleEnabled());
    m_clear->setEnabled(model.clearSelectionEnabled());
    // Brings the rows up to date before the list page can be shown below.
    m_listModel->refresh();
    switch (model.itemArea()) {
    case CommunityUploadModel::ItemArea::loading:
        m_area->setCurrentWidget(m_loading);
        break;
    case CommunityUploadModel::ItemArea::noItems:
        m_area->setCurrentWidget(m_empty);
        break;
    case CommunityUploadModel::ItemArea::noMatches:
        m_area->setCurrentWidget(m_noMatch);
        break;
    case CommunityUploadModel::ItemArea::list:
        m_area->setCurrentWidget(m_listFrame);
        break;
    }
}

void CommunityUploadPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted on the picker itself, so the panel lies behind its child widgets.
    hairlineSurface(painter, QRectF(rect()), 13, AppTheme::surface());
}
