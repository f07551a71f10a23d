/*
 * Builds the Flows screen around a FlowsModel that it owns. Buttons, menu and table call the model
 * or open a dialog, and the model's signals come back to refreshState() for the page and banner
 * and to showSelection() for the table. FlowsTableModel carries the rows over, and its reset has
 * the row heights measured and the selection restored. Column widths follow the viewport until the
 * user drags one. The constructor starts no load; showEvent() does that through appear().
 */
#include "memory/FlowsView.h"
#include "ui/ConfirmationDialog.h"

#include "memory/FlowEditorView.h"
#include "memory/FlowsModel.h"
#include "memory/FlowsTableModel.h"

#include "chat/ChatModel.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/RowCap.h"
#include "ui/ScreenStatus.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {
// Shared by the header and the empty card.
const QString screenIcon = QStringLiteral("arrow.triangle.branch");
} // namespace

FlowsView::FlowsView(FlowsContext context, ChatModel *chat, QWidget *parent)
    : QWidget(parent), m_model(new FlowsModel(std::move(context), this))
{

    // Without a chat the revision stays 0, and loads come from showing the screen, the buttons and
    // the editor.
    if (chat) {
        // Taken over before the connection is made, so updates from before the screen existed are
        // left to appear().
        m_model->startFromFlowRevision(chat->flowRevision());
        connect(chat, &ChatModel::flowRevisionChanged, m_model,
                [model = m_model, chat] { model->setFlowRevision(chat->flowRevision()); });
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new WorkspaceHeader(QStringLiteral("Flows"), screenIcon, subtitle, this);
    m_showDisabled = new QCheckBox(QStringLiteral("Show disabled"), m_header);
    m_showDisabled->setFont(AppFont::style(TextStyle::Caption));
    // Set before toggled is connected, so the initial state doesn't come back as a change.
    m_showDisabled->setChecked(m_model->showDisabled());
    connect(m_showDisabled, &QCheckBox::toggled, m_model, &FlowsModel::setShowDisabled);
    m_header->addAction(m_showDisabled);
    m_newFlow = new AppButton(QStringLiteral("New Flow"), AppButton::Kind::Prominent, m_header);
    m_newFlow->setSymbol(QStringLiteral("plus"));
    connect(m_newFlow, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    m_header->addAction(m_newFlow);
    m_refresh = new AppButton(QString(), AppButton::Kind::Bordered, m_header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(plainToolTip(QStringLiteral("Refresh Flows")));
    m_refresh->setAccessibleName(QStringLiteral("Refresh Flows"));
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    m_header->addAction(m_refresh);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    m_bannerArea = new BannerStrip(this);
    m_banner = m_bannerArea->banner();
    layout->addWidget(m_bannerArea);

    m_content = new QStackedWidget(this);
    m_loadingView = new LoadingView(QStringLiteral("Loading Flows\u2026"), m_content);
    m_content->addWidget(m_loadingView);
    // Needs m_content as the table's parent, and has to run before refreshState() and
    // showSelection() can be called, as both use the table.
    buildTable();
    m_content->addWidget(m_table);
    m_empty = new EmptyStateCard(screenIcon, emptyTitle, emptyMessage, std::nullopt, {}, m_content);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);
    // Sits below the stacked pages and not inside one, so refreshState() has to account for the
    // page shown.
    m_capNote = RowCap::makeNoteLabel(this);
    m_capNote->setContentsMargins(FlowCellDelegate::horizontalPadding, 4, 0, 8);
    layout->addWidget(m_capNote);

    connect(m_model, &FlowsModel::loadingChanged, this, &FlowsView::refreshState);
    connect(m_model, &FlowsModel::errorChanged, this, &FlowsView::refreshState);
    // Qt calls slots in the order they were connected. FlowsTableModel connected to this signal in
    // buildTable(), so its rows are already the new ones when refreshState() runs.
    connect(m_model, &FlowsModel::flowsChanged, this, &FlowsView::refreshState);
    connect(m_model, &FlowsModel::selectedIDChanged, this, &FlowsView::showSelection);
    // Setting a checkbox to the state it already has emits nothing, so this doesn't loop back into
    // the model.
    connect(m_model, &FlowsModel::showDisabledChanged, this,
            [this] { m_showDisabled->setChecked(m_model->showDisabled()); });
    // No signal has come yet; this chooses the first page and sets the banner and the note.
    refreshState();
}

void FlowsView::buildTable()
{
    m_table = new QTableView(m_content);
    m_table->setAccessibleName(QStringLiteral("Flows"));
    m_tableModel = new FlowsTableModel(m_model, m_table);
    // Also gives the table its selection model, so it has to come before the selectionChanged
    // connection below.
    m_table->setModel(m_tableModel);
    // A view doesn't take ownership of its delegate; the parent does.
    m_table->setItemDelegate(new FlowCellDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A row number in the view is used directly as an index into rows(), so the view must keep the
    // list's order.
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(true);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    TabKeys::rowTable(m_table);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    columns->setSectionsMovable(false);
    columns->setHighlightSections(false);
    columns->setFont(AppFont::style(TextStyle::Subheadline, QFont::Medium));
    // The border colour is written with its alpha, which the plain name() would drop.
    columns->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none;"
                                          " border-bottom: 1px solid %3; padding: 5px %4px; }")
                               .arg(AppTheme::canvas().name(), AppTheme::secondaryText().name(),
                                    AppTheme::border().name(QColor::HexArgb))
                               .arg(FlowCellDelegate::horizontalPadding));
    // The header has one floor for all columns, so it gets the smallest, 150. The larger minimums
    // are kept by the sectionResized handler.
    columns->setMinimumSectionSize(*std::min_element(FlowsTableModel::minimumWidths.begin(),
                                                     FlowsTableModel::minimumWidths.end()));
    // Starting widths until the first fit. They are set before the handler is connected, or they
    // would count as a resize by the user.
    for (int column = 0; column < FlowsTableModel::ColumnCount; ++column)
        columns->resizeSection(column, FlowsTableModel::idealWidths[column]);

    // Each column keeps its own minimum width; the rows follow the widths.
    connect(columns, &QHeaderView::sectionResized, this, [this, columns](int column, int, int size) {
        // Widths set by fitColumns() emit this signal too and must not pass for a drag.
        if (m_fittingColumns)
            return;
        // Never reset here, so one drag ends the automatic fitting for this view.
        m_columnsResizedByUser = true;
        // Setting the width emits the signal again. Purpose dragged to 200 is put back to 220, and
        // that second call takes the other branch and resizes the rows.
        if (size < FlowsTableModel::minimumWidths[column])
            columns->resizeSection(column, FlowsTableModel::minimumWidths[column]);
        else
            m_table->resizeRowsToContents();
    });
    // Resizes arrive in bursts; the columns are fitted once the layout has settled.
    m_fitTimer = new QTimer(this);
    m_fitTimer->setSingleShot(true);
    m_fitTimer->setInterval(0);
    connect(m_fitTimer, &QTimer::timeout, this, &FlowsView::fitColumns);
    // The filter goes on the viewport because the columns share its width, which leaves out a
    // vertical scroll bar.
    m_table->viewport()->installEventFilter(this);
    // Qt's selection model clears itself on a reset without emitting selectionChanged, so the
    // model's selected id survives and its row can be found again. An id missing from the new rows
    // is kept too, and is selected again if a later load brings it back.
    connect(m_tableModel, &QAbstractItemModel::modelReset, this, [this] {
        m_table->resizeRowsToContents();
        showSelection();
    });
    // Carries the table's selection to the model; showSelection() goes the other way.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList selected = m_table->selectionModel()->selectedRows();
        if (selected.isEmpty()) {
            m_model->setSelectedID(std::nullopt);
            return;
        }
        m_model->setSelectedID(m_tableModel->rows().at(selected.first().row()).id);
    });
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) { rowActivated(index.row()); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // The position is in viewport coordinates. Below the last row the index is invalid, and -1
        // yields no menu.
        const QModelIndex index = m_table->indexAt(position);
        if (QMenu *menu = contextMenuFor(index.isValid() ? index.row() : -1))
            menu->popup(m_table->viewport()->mapToGlobal(position));
    });
}

QWidget *FlowsView::currentContent() const
{
    return m_content->currentWidget();
}

void FlowsView::refreshState()
{
    switch (m_model->content()) {
    case FlowsModel::Content::Loading:
        m_content->setCurrentWidget(m_loadingView);
        break;
    case FlowsModel::Content::Table:
        m_content->setCurrentWidget(m_table);
        break;
    case FlowsModel::Content::Empty:
        m_content->setCurrentWidget(m_empty);
        break;
    }
    // Stops a second refresh from being started by the button while one is running.
    m_refresh->setEnabled(!m_model->loading());
    const auto error = m_model->error();
    m_bannerArea->setError(error);
    // The note belongs to the table, so for the other pages the count passed is 0.
    RowCap::updateNoteLabel(m_capNote, m_model->content() == FlowsModel::Content::Table ? m_model->listedCount() : 0,
                            FlowsModel::listLimit);
}

void FlowsView::showSelection()
{
    const auto id = m_model->selectedID();
    // No selection and an id without a row are treated alike: both clear the table's selection.
    const int row = id ? m_tableModel->rowOf(*id) : -1;
    QItemSelectionModel *selection = m_table->selectionModel();
    if (row < 0) {
        if (selection->hasSelection())
            selection->clearSelection();
        return;
    }
    // A selection made in the table comes back here through selectedIDChanged. When the selected
    // and the current row already match there is nothing to move, and the round ends.
    const QModelIndexList selected = selection->selectedRows();
    if (selected.size() == 1 && selected.first().row() == row && selection->currentIndex().row() == row)
        return;
    // The row of the selected Flow, wherever a reload put it, is also the
    // current row: the keys and Return act on it.
    selection->setCurrentIndex(m_tableModel->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void FlowsView::fitColumns()
{
    if (m_columnsResizedByUser)
        return;
    const auto widths = FlowsTableModel::columnWidths(m_table->viewport()->width());
    QHeaderView *columns = m_table->horizontalHeader();
    bool changed = false;
    // resizeSection() emits sectionResized before it returns, so the flag has to be up around the
    // whole loop.
    m_fittingColumns = true;
    for (int column = 0; column < FlowsTableModel::ColumnCount; ++column) {
        // Compared before the resize, since afterwards the widths would always match. Measuring
        // rows lays out their text, so it is skipped when no width changed.
        changed = changed || columns->sectionSize(column) != widths[column];
        columns->resizeSection(column, widths[column]);
    }
    m_fittingColumns = false;
    if (changed)
        m_table->resizeRowsToContents();
}

void FlowsView::rowActivated(int row)
{
    if (row < 0 || row >= m_tableModel->rows().size())
        return;
    const FlowRow &flow = m_tableModel->rows().at(row);
    // A row without its own id is never edited: a save would go out with an invented id.
    if (flow.hasFlowId)
        openEditor(flow.value);
}

QMenu *FlowsView::contextMenuFor(int row)
{
    if (row < 0 || row >= m_tableModel->rows().size())
        return nullptr;
    // A copy, because a reload may replace the rows while the menu is open, and the actions must
    // still mean the Flow that was clicked.
    const FlowRow flow = m_tableModel->rows().at(row);
    auto *menu = new QMenu(this);
    // The menu is shown with popup(), which returns at once, so it has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *edit = menu->addAction(QStringLiteral("Edit Flow"), this, [this, flow] { openEditor(flow.value); });
    // The label names the result of the action, so a disabled Flow offers "Enable".
    QAction *toggle = menu->addAction(flow.isDisabled() ? QStringLiteral("Enable") : QStringLiteral("Disable"), m_model,
                                      [model = m_model, flow] { model->toggle(flow); });
    menu->addSeparator();
    QAction *remove = menu->addAction(QStringLiteral("Delete Flow"), this, [this, flow] { confirmDelete(flow); });
    // Calls carry the Flow's own id; a row without one offers none of them.
    for (QAction *action : {edit, toggle, remove})
        action->setEnabled(flow.hasFlowId);
    return menu;
}

void FlowsView::openEditor(const std::optional<JSONValue> &flow)
{
    // One editor at a time; a request while m_editor is set is ignored.
    if (m_editor)
        return;
    // The callback lets the editor have the list loaded again. It holds a guarded pointer, so a
    // call after the model is gone does nothing.
    m_editor = new FlowEditorView(m_model->context(), flow, [model = QPointer<FlowsModel>(m_model)] {
        if (model)
            model->load();
    }, this);
    // Returns at once, unlike exec(), so code placed after it would not wait for the editor to
    // close.
    m_editor->open();
}

void FlowsView::confirmDelete(const FlowRow &row)
{
    // One question at a time, and none for a row whose delete changeThenLoad() would not send
    // anyway.
    if (m_deleteConfirmation || !row.hasFlowId)
        return;
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete Flow?"));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Delete Flow?"));
    // Has to come before the lookup below, because the message box creates that label only when it
    // is given a text.
    box->setInformativeText(row.name() + QStringLiteral(" and all preserved versions will be permanently deleted."));
    // The name comes from the backend: never read as markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton *deleteButton = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton *cancelButton = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so deleting takes a deliberate choice.
    box->setDefaultButton(cancelButton);
    box->setEscapeButton(cancelButton);
    applySheetStyle(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_deleteConfirmation = box;
    // The row is captured by value and stays the one asked about, even if a reload replaces the
    // list meanwhile.
    connect(box, &QMessageBox::finished, this, [this, box, deleteButton, row] {
        // For buttons added with their own text the result code has no documented meaning, so the
        // clicked button is compared.
        const bool confirmed = box->clickedButton() == deleteButton;
        // Cleared for either answer, or no further delete could be asked for.
        m_deleteConfirmation = nullptr;
        if (confirmed)
            m_model->deleteFlow(row);
    });
    box->open();
}

void FlowsView::showEvent(QShowEvent *event)
{
    // Hiding the screen and showing it again counts as a new appearance and loads the list again.
    QWidget::showEvent(event);
    // Shown by the application (not brought back by the window system): the
    // screen has come into view.
    if (!event->spontaneous())
        m_model->appear();
}

bool FlowsView::eventFilter(QObject *watched, QEvent *event)
{
    // The table gets its size only while it is the page shown.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        m_fitTimer->start();
    // The event is only observed and goes on to the viewport, which still needs it for its own
    // layout.
    return QWidget::eventFilter(watched, event);
}
