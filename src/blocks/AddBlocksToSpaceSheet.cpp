/*
 * Offers a searchable list of Blocks and hands the ids of the chosen ones to a callback, at most
 * once. The sheet owns the Blocks and the set of chosen ids; the list model and the row painter
 * read them in place. Typing narrows a list of positions into the Blocks, while a click or Space
 * changes the set and asks for a redraw. Filter texts and row heights are stored by position in
 * the Block list, so that list must keep its order and size while the sheet lives.
 */
#include "blocks/AddBlocksToSpaceSheet.h"

#include "blocks/BlockStatusChip.h"
#include "blocks/BlockStatusStyle.h"
#include "client/PromptVariables.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include "platform/Icons.h"
#include "ui/LineClampLabel.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using TextStyle = AppFont::TextStyle;

constexpr int margin = 22;
constexpr int rowInsetH = 18;
constexpr int rowInsetV = 12;

// Follows the default locale, whose case rules can differ, as Turkish does for I. Query and text
// must both pass through here to match.
QString lowered(const QString &text)
{
    return QLocale().toLower(text);
}

std::optional<QString> summaryOf(const BlockRow &row)
{
    return row.value[QStringLiteral("summary")].value_or(JSONValue()).string();
}

constexpr int boxSize = 17;
constexpr int boxGap = 12;
constexpr int chipGap = 8;
constexpr int textGap = 4;

QFont titleFont()
{
    return AppFont::system(13, QFont::DemiBold);
}

QFont summaryFont()
{
    return AppFont::style(TextStyle::Caption);
}

} // namespace

// The rows the search lets through, as indexes into the sheet's Blocks, and
// whether each is chosen. Filtering swaps the index list; nothing is built.
class AddBlocksCandidates final : public QAbstractListModel
{
public:
    // BlockIndexRole is the place in the full Block list, not the row: with Blocks 0, 3 and 5
    // shown, row 1 answers 3.
    enum Role { BlockIndexRole = Qt::UserRole + 1, IDRole };

    // Borrows both containers, so a changed set shows at the next read, but the view learns of it
    // only through chosenChanged().
    AddBlocksCandidates(const QList<BlockRow> *blocks, const QSet<QString> *chosen, QObject *parent)
        : QAbstractListModel(parent), m_blocks(blocks), m_chosen(chosen)
    {
    }

    // The reset makes the view forget its current row and lay out afresh; choices survive, since
    // they are kept by id outside the model.
    void setShown(QList<int> shown)
    {
        beginResetModel();
        m_shown = std::move(shown);
        endResetModel();
    }
    const QList<int> &shown() const { return m_shown; }
    void chosenChanged()
    {
        if (!m_shown.isEmpty())
            emit dataChanged(index(0), index(int(m_shown.size()) - 1),
                             {Qt::AccessibleDescriptionRole, Qt::CheckStateRole});
    }
    const BlockRow &block(int row) const { return m_blocks->at(m_shown.at(row)); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_shown.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_shown.size())
            return {};
        const BlockRow &row = block(index.row());
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row.title();
        case Qt::AccessibleDescriptionRole:
            // rowChosen() compares with this exact text, so the two have to change together.
            return m_chosen->contains(row.id) ? QStringLiteral("Selected") : QString();
        // For drawing only: the item flags do not make rows user-checkable, so the base delegate
        // does not flip the box itself and choices go through toggle().
        case Qt::CheckStateRole:
            return m_chosen->contains(row.id) ? Qt::Checked : Qt::Unchecked;
        case BlockIndexRole:
            return m_shown.at(index.row());
        case IDRole:
            return row.id;
        default:
            return {};
        }
    }

private:
    const QList<BlockRow> *m_blocks;
    const QSet<QString> *m_chosen;
    QList<int> m_shown;
};

namespace {

// One candidate Block, drawn: a check box, the title with up to two lines of
// summary below, and the status chip; a hairline under every row but the last.
class CandidateDelegate final : public QStyledItemDelegate
{
public:
    CandidateDelegate(const QList<BlockRow> *blocks, QListView *view)
        : QStyledItemDelegate(view), m_blocks(blocks), m_view(view)
    {
    }

    // Heights are cached by Block, not by row, so they outlast a search and are dropped only when
    // the width changes. With a title 16 high and summary lines of 13, a Block with two lines
    // takes 24 + 16 + 4 + 26 = 70, and one without a summary 24 + 16 = 40.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Rows span the list; their height depends on how many lines the summary wraps to there.
        const int width = rowWidth();
        if (width != m_cachedWidth) {
            m_heights.clear();
            m_cachedWidth = width;
        }
        const int block = index.data(AddBlocksCandidates::BlockIndexRole).toInt();
        const auto cached = m_heights.constFind(block);
        if (cached != m_heights.cend())
            return {width, *cached};
        const int lines = int(summaryLines(m_blocks->at(block), textWidth(width, m_blocks->at(block))).size());
        const int height = rowInsetV * 2 + QFontMetrics(titleFont()).height()
                           + (lines > 0 ? textGap + lines * QFontMetrics(summaryFont()).lineSpacing() : 0);
        m_heights.insert(block, height);
        return {width, height};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const BlockRow &row = m_blocks->at(index.data(AddBlocksCandidates::BlockIndexRole).toInt());
        const bool chosen = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Uses the width that sizeHint() measured with, so the summary wraps into the same lines
        // the height was made for.
        const QRect rect(option.rect.topLeft(), QSize(rowWidth(), option.rect.height()));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (chosen)
            painter->fillRect(rect, AppTheme::withOpacity(AppTheme::accent(), 0.08));
        // The ring marks the row that Space would toggle, and only while the list itself has the
        // focus.
        if (option.state & QStyle::State_HasFocus && option.widget && option.widget->hasFocus())
            strokeInside(*painter, QRectF(rect).adjusted(2, 2, -2, -2), 6, 2, AppTheme::withOpacity(AppTheme::accent(), 0.5));

        Icons::paint(*painter, QRectF(rect.left() + rowInsetH, rect.top() + rowInsetV + 2, boxSize, boxSize),
                     chosen ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                     chosen ? AppTheme::accent() : AppTheme::secondaryText(), Icons::defaultStrokeWidth);

        const bool eligible = row.value[QStringLiteral("eligible")].value_or(JSONValue()).boolean().value_or(false);
        const QSizeF chip = BlockStatusChip::chipSize(row.statusLabel());
        // QRect::right() is one less than left plus width, hence the + 1. In a row 400 wide
        // starting at 0, a chip 60 wide begins at 399 + 1 - 18 - 60 = 322 and ends 18 before the
        // edge.
        BlockStatusChip::paint(*painter,
                               QRectF(rect.right() + 1 - rowInsetH - chip.width(), rect.top() + rowInsetV, chip.width(),
                                      chip.height()),
                               row.statusLabel(), BlockStatusStyle::tint(row.status(), eligible));

        const int left = rect.left() + rowInsetH + boxSize + boxGap;
        const int width = textWidth(rect.width(), row);
        const QFontMetrics title(titleFont());
        painter->setFont(titleFont());
        painter->setPen(AppTheme::text());
        int y = rect.top() + rowInsetV;
        painter->drawText(QRect(left, y, width, title.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          title.elidedText(row.title(), Qt::ElideRight, width));
        y += title.height() + textGap;
        const QFontMetrics summary(summaryFont());
        painter->setFont(summaryFont());
        painter->setPen(AppTheme::secondaryText());
        for (const QString &line : summaryLines(row, width)) {
            painter->drawText(QRect(left, y, width, summary.lineSpacing()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += summary.lineSpacing();
        }
        // The last row is judged among those shown, so it changes with the search.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->fillRect(QRect(rect.left() + rowInsetH, rect.bottom(), rect.width() - rowInsetH, 1),
                              AppTheme::border());
        }
        painter->restore();
    }

private:
    // Before the list is laid out its viewport can have no width; the sheet's fixed width stands
    // in, and sizeHint() clears its cache once the real width differs.
    int rowWidth() const
    {
        const int width = m_view->viewport()->width();
        return width > 0 ? width : AddBlocksToSpaceSheet::sheetWidth;
    }
    static int textWidth(int rowWidth, const BlockRow &row)
    {
        const qreal chip = BlockStatusChip::chipSize(row.statusLabel()).width();
        // For a row of 400 and a chip of 60 this leaves 400 - 36 - 17 - 12 - 8 - 60 = 267; text
        // starting at 47 then ends at 314, 8 short of the chip. A fractional chip width is rounded
        // up so that the gap does not shrink.
        return std::max(0, rowWidth - rowInsetH * 2 - boxSize - boxGap - chipGap - int(std::ceil(chip)));
    }
    static QStringList summaryLines(const BlockRow &row, int width)
    {
        const QString text = summaryOf(row).value_or(QString());
        if (text.isEmpty())
            return {};
        return LineClampLabel::clampLines(text, summaryFont(), width, 2);
    }

    const QList<BlockRow> *m_blocks;
    QListView *m_view;
    mutable QHash<int, int> m_heights;
    mutable int m_cachedWidth = -1;
};

} // namespace


AddBlocksToSpaceSheet::AddBlocksToSpaceSheet(const QString &spaceName, QList<BlockRow> blocks,
                                             std::function<void(const QStringList &)> onAdd, QWidget *parent)
    : QDialog(parent), m_blocks(std::move(blocks)), m_onAdd(std::move(onAdd))
{
    setWindowTitle(QStringLiteral("Add Blocks to ") + spaceName);
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    paintCanvas(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(margin, margin, margin, margin);
    header->setSpacing(6);
    m_title = plainLabel(QStringLiteral("Add Blocks to ") + spaceName, AppFont::display(20, QFont::DemiBold),
                         AppTheme::text(), this);
    header->addWidget(m_title);
    auto *note = plainLabel(QStringLiteral("Choose workspace Blocks to show in this diagram. Their underlying data "
                                           "remains shared; this Space stores its own membership and positions."),
                            AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), this);
    note->setWordWrap(true);
    header->addWidget(note);
    header->addSpacing(5);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search Blocks"));
    m_search->setAccessibleName(QStringLiteral("Search Blocks"));
    connect(m_search, &QLineEdit::textChanged, this, &AddBlocksToSpaceSheet::setQuery);
    header->addWidget(m_search);
    column->addLayout(header);
    column->addWidget(new HairlineDivider(this));

    m_content = new QStackedWidget(this);
    m_candidates = new AddBlocksCandidates(&m_blocks, &m_selectedIDs, this);
    m_list = new QListView(m_content);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_candidates);
    m_list->setItemDelegate(new CandidateDelegate(&m_blocks, m_list));
    // Choices live in m_selectedIDs, not in the view's selection; the current row still moves with
    // the arrow keys.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that is always there keeps the viewport width the same for few or many rows, so
    // a search does not rewrap summaries or empty the height cache.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setMouseTracking(true);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setAccessibleName(QStringLiteral("Blocks"));
    paintCanvas(m_list->viewport());
    m_list->viewport()->setBackgroundRole(QPalette::Window);
    m_list->installEventFilter(this);
    // A click (or Return) on a row toggles its choice.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        toggle(index.data(AddBlocksCandidates::IDRole).toString());
    });
    m_content->addWidget(m_list);
    m_emptyPage = new QWidget(m_content);
    new QVBoxLayout(m_emptyPage);
    m_emptyPage->layout()->setContentsMargins(0, 0, 0, 0);
    m_content->addWidget(m_emptyPage);
    column->addWidget(m_content, 1);
    column->addWidget(new HairlineDivider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(margin, 14, margin, 14);
    footer->setSpacing(10);
    m_count = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    footer->addWidget(m_count);
    footer->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(m_cancel);
    m_add = new AppButton(QStringLiteral("Add to Space"), AppButton::Kind::Prominent, this);
    // As the default button it answers Return from the search field; refreshCount() disables it
    // while no Block is chosen.
    m_add->setDefault(true);
    connect(m_add, &QAbstractButton::clicked, this, &AddBlocksToSpaceSheet::add);
    footer->addWidget(m_add);
    column->addLayout(footer);

    // One entry per Block in the same order, holding title, summary and id in lower case.
    // refilter() reads them by position, so they must be filled before its first call.
    m_haystacks.reserve(m_blocks.size());
    for (const BlockRow &row : std::as_const(m_blocks))
        m_haystacks.append({lowered(row.title()), lowered(summaryOf(row).value_or(QString())), lowered(row.id)});
    refilter();
    refreshCount();
}

// Keeps the given order and matches anywhere in title, summary or id: " Api " is trimmed and
// lowered, so it finds a Block whose id is my-api-1. A blank query returns the whole list.
QList<BlockRow> AddBlocksToSpaceSheet::filtered(const QList<BlockRow> &blocks, const QString &query)
{
    const QString q = lowered(query.trimmed());
    if (q.isEmpty())
        return blocks;
    QList<BlockRow> shown;
    for (const BlockRow &row : blocks) {
        const std::optional<QString> summary = summaryOf(row);
        if (lowered(row.title()).contains(q) || (summary && lowered(*summary).contains(q))
            || lowered(row.id).contains(q))
            shown.append(row);
    }
    return shown;
}

// A QSet has no fixed iteration order; sorting makes the same choice give the same list.
QStringList AddBlocksToSpaceSheet::sortedSelection(const QSet<QString> &ids)
{
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end(), PromptVariables::codePointLess);
    return sorted;
}

// Typing arrives here with the field already up to date; a direct call updates the field too. The
// query is stored before setText(), whose textChanged signal re-enters this function and stops at
// the comparison, so the filter runs once.
void AddBlocksToSpaceSheet::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    refilter();
}

// remove() returns false if the id was not in the set, which is the cue to insert it. A Block
// hidden by a later search stays chosen, is counted and gets added.
void AddBlocksToSpaceSheet::toggle(const QString &id)
{
    if (!m_selectedIDs.remove(id))
        m_selectedIDs.insert(id);
    m_candidates->chosenChanged();
    refreshCount();
}

// The flag is set before the callback, so a second press while the callback runs cannot hand over
// the ids twice. The sheet closes after the callback has returned.
void AddBlocksToSpaceSheet::add()
{
    if (m_selectedIDs.isEmpty() || m_added)
        return;
    m_added = true;
    if (m_onAdd)
        m_onAdd(sortedSelection(m_selectedIDs));
    accept();
}

// Replaces the rows with the positions of matching Blocks and picks the page. If only Blocks 1 and
// 4 match, the model gets {1, 4}; the Blocks themselves are not copied.
void AddBlocksToSpaceSheet::refilter()
{
    // The same rule as filtered(), on the texts lowered once at the start.
    const QString q = lowered(m_query.trimmed());
    QList<int> shown;
    shown.reserve(m_blocks.size());
    for (int i = 0; i < m_blocks.size(); ++i) {
        // A Block without a summary has an empty one here, which holds no query.
        const QStringList &texts = m_haystacks.at(i);
        if (q.isEmpty() || texts.at(0).contains(q) || texts.at(1).contains(q) || texts.at(2).contains(q))
            shown.append(i);
    }
    m_candidates->setShown(std::move(shown));

    if (m_candidates->shown().isEmpty()) {
        // A blank query lets every Block through, so an empty result then means the sheet was
        // given none.
        const bool blank = m_query.trimmed().isEmpty();
        const QString title = blank ? QStringLiteral("No Blocks to Add") : QStringLiteral("No Matching Blocks");
        // The card is rebuilt only when its title would change, so further typing without a match
        // keeps the same one.
        if (!m_empty || m_empty->titleLabel()->text() != title) {
            delete m_empty;
            m_empty = new EmptyStateCard(QStringLiteral("rectangle.stack"), title,
                                         blank ? QStringLiteral("Create a Block in this Space first.")
                                               : QStringLiteral("Try another search term."),
                                         std::nullopt, {}, m_emptyPage);
            m_emptyPage->layout()->addWidget(m_empty);
        }
        m_content->setCurrentWidget(m_emptyPage);
    } else {
        m_content->setCurrentWidget(m_list);
    }
}

void AddBlocksToSpaceSheet::refreshCount()
{
    m_count->setText(QString::number(m_selectedIDs.size()) + QStringLiteral(" selected"));
    m_add->setEnabled(!m_selectedIDs.isEmpty());
}

bool AddBlocksToSpaceSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Space on the current row toggles it, as on a check box.
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && m_list->currentIndex().isValid()) {
            toggle(m_list->currentIndex().data(AddBlocksCandidates::IDRole).toString());
            // Returning true keeps Space from the list's own key handling. Without a current row
            // the key passes on.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QStringList AddBlocksToSpaceSheet::shownIDs() const
{
    QStringList ids;
    for (int i = 0; i < m_candidates->rowCount(); ++i)
        ids.append(m_candidates->block(i).id);
    return ids;
}

// The result is in the coordinates of the list's viewport, so it shifts with scrolling.
QRect AddBlocksToSpaceSheet::rowRect(int row) const
{
    return m_list->visualRect(m_candidates->index(row));
}

// Reads what a screen reader is told, not the set itself; a row out of range gives false.
bool AddBlocksToSpaceSheet::rowChosen(int row) const
{
    return m_candidates->index(row).data(Qt::AccessibleDescriptionRole).toString() == QStringLiteral("Selected");
}
