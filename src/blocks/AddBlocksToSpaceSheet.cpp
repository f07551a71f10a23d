#include "blocks/AddBlocksToSpaceSheet.h"

#include "blocks/BlockStatusChip.h"
#include "blocks/BlockStatusStyle.h"
#include "client/PromptVariables.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using TextStyle = AppFont::TextStyle;

constexpr int margin = 22;
constexpr int rowInsetH = 18;
constexpr int rowInsetV = 12;

QString lowered(const QString &text)
{
    return QLocale().toLower(text);
}

std::optional<QString> summaryOf(const BlockRow &row)
{
    return row.value[QStringLiteral("summary")].value_or(JSONValue()).string();
}

// One candidate Block: a check box, the title with the summary below, and
// the status chip; the whole row toggles the choice.
class CandidateRow : public QAbstractButton
{
public:
    CandidateRow(const BlockRow &row, QWidget *parent) : QAbstractButton(parent)
    {
        setAccessibleName(row.title());
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(rowInsetH, rowInsetV, rowInsetH, rowInsetV);
        layout->setSpacing(12);
        auto *boxColumn = new QVBoxLayout;
        boxColumn->setContentsMargins(0, 2, 0, 0);
        m_box = new SymbolView(QStringLiteral("square"), AppTheme::secondaryText(), 17, this);
        boxColumn->addWidget(m_box);
        boxColumn->addStretch(1);
        layout->addLayout(boxColumn);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto *title = plainLabel(row.title(), AppFont::system(13, QFont::DemiBold), AppTheme::text(), this);
        title->setTextFormat(Qt::PlainText);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(title);
        const QString summary = summaryOf(row).value_or(QString());
        if (!summary.isEmpty()) {
            auto *line = plainLabel(summary, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
            line->setWordWrap(true);
            line->setMaximumHeight(2 * line->fontMetrics().lineSpacing());
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            texts->addWidget(line);
        }
        layout->addLayout(texts, 1);
        layout->addSpacing(8);
        const bool eligible = row.value[QStringLiteral("eligible")].value_or(JSONValue()).boolean().value_or(false);
        layout->addWidget(new BlockStatusChip(row.statusLabel(), BlockStatusStyle::tint(row.status(), eligible), this),
                          0, Qt::AlignTop);
    }

    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        m_box->setSymbol(chosen ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"));
        m_box->setTint(chosen ? AppTheme::accent() : AppTheme::secondaryText());
        setAccessibleDescription(chosen ? QStringLiteral("Selected") : QString());
        update();
    }
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_chosen)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::withOpacity(AppTheme::accent(), 0.08));
    }

private:
    SymbolView *m_box;
    bool m_chosen = false;
};

// A hairline divider indented from the leading edge.
QWidget *indentedDivider(int indent, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(indent, 0, 0, 0);
    row->addWidget(new HairlineDivider(holder));
    return holder;
}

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
    m_list = new QScrollArea(m_content);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *body = new QWidget(m_list);
    paintCanvas(body);
    m_listLayout = new QVBoxLayout(body);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch(1);
    m_list->setWidget(body);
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
    m_add->setDefault(true);
    connect(m_add, &QAbstractButton::clicked, this, &AddBlocksToSpaceSheet::add);
    footer->addWidget(m_add);
    column->addLayout(footer);

    rebuildList();
}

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

QStringList AddBlocksToSpaceSheet::sortedSelection(const QSet<QString> &ids)
{
    QStringList sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end(), PromptVariables::codePointLess);
    return sorted;
}

void AddBlocksToSpaceSheet::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    rebuildList();
}

void AddBlocksToSpaceSheet::toggle(const QString &id)
{
    if (!m_selectedIDs.remove(id))
        m_selectedIDs.insert(id);
    refreshRows();
}

void AddBlocksToSpaceSheet::add()
{
    if (m_selectedIDs.isEmpty() || m_added)
        return;
    m_added = true;
    if (m_onAdd)
        m_onAdd(sortedSelection(m_selectedIDs));
    accept();
}

void AddBlocksToSpaceSheet::rebuildList()
{
    const auto discard = [this](QWidget *widget) {
        m_listLayout->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    };
    for (QWidget *widget : std::as_const(m_rows))
        discard(widget);
    for (QWidget *widget : std::as_const(m_dividers))
        discard(widget);
    m_rows.clear();
    m_dividers.clear();

    const QList<BlockRow> rows = filteredBlocks();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString id = rows.at(i).id;
        auto *row = new CandidateRow(rows.at(i), m_list->widget());
        row->setProperty("blockID", id);
        connect(row, &QAbstractButton::clicked, this, [this, id] { toggle(id); });
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        m_rows.append(row);
        if (i + 1 < rows.size()) {
            QWidget *divider = indentedDivider(rowInsetH, m_list->widget());
            m_listLayout->insertWidget(m_listLayout->count() - 1, divider);
            m_dividers.append(divider);
        }
    }

    if (rows.isEmpty()) {
        const bool blank = m_query.trimmed().isEmpty();
        if (m_empty)
            m_empty->deleteLater();
        m_empty = new EmptyStateCard(
            QStringLiteral("rectangle.stack"),
            blank ? QStringLiteral("No Blocks to Add") : QStringLiteral("No Matching Blocks"),
            blank ? QStringLiteral("Create a Block in this Space first.") : QStringLiteral("Try another search term."),
            std::nullopt, {}, m_emptyPage);
        m_emptyPage->layout()->addWidget(m_empty);
        m_content->setCurrentWidget(m_emptyPage);
    } else {
        m_content->setCurrentWidget(m_list);
    }
    refreshRows();
}

void AddBlocksToSpaceSheet::refreshRows()
{
    for (QAbstractButton *row : std::as_const(m_rows))
        static_cast<CandidateRow *>(row)->setChosen(m_selectedIDs.contains(row->property("blockID").toString()));
    m_count->setText(QString::number(m_selectedIDs.size()) + QStringLiteral(" selected"));
    m_add->setEnabled(!m_selectedIDs.isEmpty());
}
