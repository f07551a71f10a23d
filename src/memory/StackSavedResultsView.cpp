/*
 * Shows the saved results of one stack as a table with a detail area below it, and starts the load
 * itself. Input goes one way round: a tab click or a row selection is written to the model, and
 * the model's signals then refill the table, choose the visible parts or update the detail. The
 * constructor creates the widgets, connects the signals, draws the first state and only then
 * loads, because an error can arrive before load() returns. The model is a child of the view and
 * is deleted with it, which is what makes load() drop a late reply.
 */
#include "memory/StackSavedResultsView.h"

#include "memory/StackSavedResultsModel.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/SegmentedControl.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int pickerMaxWidth = 300;

// Thread or cluster, summary, records or members, updated or created: the
// width each column takes when there is room, and the least it keeps.
constexpr int idealWidths[] = {180, 360, 180, 180};
constexpr int minimumWidths[] = {120, 200, 100, 130};
// Has to equal the lowest entry of minimumWidths, now the 100 of the third column. A larger value
// would make the header hold that column wider than fitColumns() asks.
constexpr int smallestColumn = 100;

// Wraps long text and lets it be selected for copying; the top alignment keeps a short text from
// floating in the middle of spare height.
QLabel *selectable(const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(QString(), font, color, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

StackSavedResultsView::StackSavedResultsView(const QString &stack, int initialTab,
                                             const std::optional<APIClient> &client, QWidget *parent)
    : QWidget(parent), m_model(new StackSavedResultsModel(stack, initialTab, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    // The order of the segments must follow summariesTab, 0, and clustersTab, 1, since the index
    // is handed to the model as the tab.
    m_tabs = new SegmentedControl({{QStringLiteral("Summary"), {}}, {QStringLiteral("Clusters"), {}}}, this);
    m_tabs->setAccessibleName(QStringLiteral("Saved results"));
    m_tabs->setMaximumWidth(pickerMaxWidth);
    // Set before the signal is connected, so it does not write back to the model, which already
    // has the initial tab. Any value but summariesTab shows Clusters, the same split the model
    // makes for its texts and rows.
    m_tabs->setCurrentIndex(initialTab == StackSavedResultsModel::summariesTab ? 0 : 1);
    layout->addWidget(m_tabs, 0, Qt::AlignLeft);

    m_banner = new ErrorBanner(QString(), this);
    layout->addWidget(m_banner);

    m_loading = new QWidget(this);
    auto *loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(8);
    loadingRow->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_loading));
    loadingRow->addWidget(plainLabel(loadingText, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(),
                                     m_loading));
    loadingRow->addStretch(1);
    m_loading->setAccessibleName(loadingText);
    layout->addWidget(m_loading);

    m_empty = plainLabel(QString(), AppFont::style(TextStyle::Body), AppTheme::secondaryText(), this);
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);

    m_hint = plainLabel(hintText, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    layout->addWidget(m_hint);

    // The four columns are matched by position with columnTitles(), the two width arrays and the
    // texts in refreshTable().
    m_table = new QTableWidget(0, 4, this);
    m_table->setFixedHeight(tableHeight);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    TabKeys::rowTable(m_table);
    m_table->verticalHeader()->setVisible(false);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // The header has one minimum for every column: the smallest of theirs.
    m_table->horizontalHeader()->setMinimumSectionSize(smallestColumn);
    fitColumns();
    layout->addWidget(m_table);

    m_detail = new QScrollArea(this);
    m_detail->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the area, so the labels wrap instead of running out
    // sideways. Text taller than detailMaxHeight scrolls vertically.
    m_detail->setWidgetResizable(true);
    m_detail->setMaximumHeight(detailMaxHeight);
    m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *detailContent = new QWidget(m_detail);
    auto *detailLayout = new QVBoxLayout(detailContent);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(8);
    m_detailSummary = selectable(AppFont::style(TextStyle::Body), AppTheme::text(), detailContent);
    m_detailLine = selectable(AppFont::style(TextStyle::Caption), AppTheme::text(), detailContent);
    detailLayout->addWidget(m_detailSummary);
    detailLayout->addWidget(m_detailLine);
    detailLayout->addStretch(1);
    m_detail->setWidget(detailContent);
    layout->addWidget(m_detail);

    connect(m_tabs, &SegmentedControl::currentIndexChanged, m_model, [model = m_model](int index) {
        // An index of -1, no segment chosen, leaves the model's tab alone.
        if (index >= 0)
            model->setTab(index);
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        // Filling the table changes its selection too; without this test those changes would
        // overwrite the selection held by the model.
        if (m_filling)
            return;
        const QList<StackSavedResultRow> rows = m_model->rows();
        const int row = m_table->currentRow();
        const auto selected = m_table->selectionModel()->selectedRows();
        // The current row can remain set after the selection is cleared, so both are tested. The
        // row number can index the model's rows because the table is filled in the same order.
        if (selected.isEmpty() || row < 0 || row >= rows.size())
            m_model->setSelectedID(std::nullopt);
        else
            m_model->setSelectedID(rows.at(row).id);
    });
    // The table is filled before refresh(), whose last step decides on the detail area. An error
    // changes no rows, so errorChanged needs refresh() alone.
    connect(m_model, &StackSavedResultsModel::tabChanged, this, [this] { refreshTable(); refresh(); });
    connect(m_model, &StackSavedResultsModel::dataChanged, this, [this] { refreshTable(); refresh(); });
    connect(m_model, &StackSavedResultsModel::errorChanged, this, &StackSavedResultsView::refresh);
    connect(m_model, &StackSavedResultsModel::selectedIDChanged, this, &StackSavedResultsView::refreshDetail);

    refreshTable();
    refresh();
    // The returned task is dropped and the coroutine runs on by itself. Its result comes back only
    // through the model's signals.
    m_model->load(client);
}

StackSavedResultsView::~StackSavedResultsView() = default;

void StackSavedResultsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The column widths depend on the width of the viewport, so they are worked out again on each
    // resize.
    fitColumns();
}

void StackSavedResultsView::fitColumns()
{
    // Ideal widths when they fit; otherwise shrunk alike, down to each minimum.
    const int available = m_table->viewport()->width();
    int ideal = 0;
    for (const int width : idealWidths)
        ideal += width;
    // The ideal widths add up to 900. A viewport of 675 gives the scale 0.75 and widths of 135,
    // 270, 135 and 135. At 450 the scale is 0.5 and every column falls below its minimum, so 120,
    // 200, 100 and 130 are asked for, 550 in all. A viewport without width yet keeps the scale at
    // 1.
    const double scale = available > 0 && available < ideal ? double(available) / ideal : 1.0;
    for (int i = 0; i < 4; ++i)
        m_table->horizontalHeader()->resizeSection(i, std::max(minimumWidths[i], int(idealWidths[i] * scale)));
}

void StackSavedResultsView::refresh()
{
    // Exactly one of these four states is true. An error wins over the rest, so the table is
    // hidden after a failure even if the model still holds data.
    const bool failed = m_model->error().has_value();
    const bool loading = !failed && !m_model->data();
    const bool empty = !failed && !loading && m_model->rows().isEmpty();
    const bool listed = !failed && !loading && !empty;
    m_banner->setMessage(m_model->error().value_or(QString()));
    m_banner->setVisible(failed);
    m_loading->setVisible(loading);
    m_empty->setText(StackSavedResultsModel::emptyText(m_model->tab()));
    m_empty->setVisible(empty);
    m_hint->setVisible(listed);
    m_table->setVisible(listed);
    // Must follow the change of the table's visibility, which refreshDetail() reads.
    refreshDetail();
}

void StackSavedResultsView::refreshTable()
{
    // Stays set until the end of the method, so neither clearing nor restoring the selection is
    // written back to the model.
    m_filling = true;
    const int tab = m_model->tab();
    m_table->setHorizontalHeaderLabels(StackSavedResultsModel::columnTitles(tab));
    const QList<StackSavedResultRow> rows = m_model->rows();
    m_table->clearContents();
    m_table->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const StackSavedResultRow &row = rows.at(i);
        const QString texts[] = {row.title, row.summary, row.detail, row.updated};
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            // The columns cut long text with an ellipsis, so the tooltip is where a cell can be
            // read further.
            item->setToolTip(plainToolTip(texts[column]));
            m_table->setItem(i, column, item);
        }
    }
    m_table->clearSelection();
    if (const auto id = m_model->selectedID()) {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).id == *id) {
                m_table->selectRow(i);
                // Stops at the first match, the same row that selectedRow() returns when an id
                // occurs twice.
                break;
            }
        }
    }
    m_filling = false;
}

void StackSavedResultsView::refreshDetail()
{
    const auto row = m_model->selectedRow();
    // isVisibleTo() ignores whether the panel itself is on screen yet, so the answer is already
    // right in the constructor. The detail thus shows only with a selected row and a listed table.
    const bool shown = row.has_value() && m_table->isVisibleTo(this);
    m_detail->setVisible(shown);
    // Without a row the old texts may stay, since the area that holds them has just been hidden.
    if (!row)
        return;
    m_detailSummary->setText(row->summary);
    m_detailLine->setText(StackSavedResultsModel::detailPrefix(m_model->tab()) + row->detail);
}
