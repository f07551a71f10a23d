/*
 * Draws the Cron Jobs screen and turns clicks into calls on its model, whose signals are the way
 * back. New rows go through fillTable(), which patches the table in place, while loading and error
 * changes go through refreshState(), which picks the visible page. Sheets, the delete confirmation
 * and the row switches follow the model in the same manner: a user's choice changes the model or
 * sends a request, and the widget is updated from the resulting signal. m_filling marks the
 * stretches where code, not the user, moves the table's selection. Polling runs only while the
 * screen is shown.
 */
#include "automation/CronJobsView.h"

#include "automation/CronJobEditorView.h"
#include "automation/CronRunHistoryView.h"
#include "automation/CronRunResultView.h"
#include "automation/CronStackHistoryView.h"
#include "client/BoundedText.h"
#include "ui/ConfirmationDialog.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/RowCap.h"
#include "ui/ScreenStatus.h"
#include "ui/ToggleSwitch.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

using TextStyle = AppFont::TextStyle;

namespace {
const QString screenIcon = QStringLiteral("calendar.badge.clock");

// Widths are in pixels. fitColumns() moves a column between the two, except for the last one,
// which starts at its ideal width and stretches.
struct Column
{
    const char *title;
    int minimum;
    int ideal;
};
// The position in this array is the column number that fillRow() and cellText() use, so a new or
// moved column must be changed in all three places.
const Column columns[] = {{"Name", 140, 190},         {"Target", 105, 145},     {"Cron Schedule", 120, 150},
                          {"Next Run", 145, 205},     {"Last Result", 125, 170}, {"Enabled", 65, 80}};

// Cells show outside text cut to a line before layout.
QLabel *cellLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = plainLabel(BoundedText::cut(text, BoundedText::titleLimit), font, color, parent);
    // Clicks must reach the table underneath, which does the selecting, the double click and the
    // context menu.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Gives back the empty cell and, through the reference, the vertical layout the caller adds its
// lines to. The table takes ownership once the cell is set with setCellWidget().
QWidget *stackedCell(QWidget *parent, QVBoxLayout *&layout)
{
    auto *cell = new QWidget(parent);
    cell->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout = new QVBoxLayout(cell);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    layout->setAlignment(Qt::AlignVCenter);
    return cell;
}
} // namespace

CronJobsView::CronJobsView(CronContext context, QWidget *parent)
    : QWidget(parent), m_model(new CronJobsModel(std::move(context), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new WorkspaceHeader(QStringLiteral("Cron Jobs"), screenIcon, subtitle, this);
    m_refresh = new AppButton(QString(), AppButton::Kind::Bordered, m_header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh Cron Jobs"));
    // The click drops the returned task, yet the load runs on to its end.
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    m_header->addAction(m_refresh);
    m_newJob = new AppButton(QStringLiteral("New Cron Job"), AppButton::Kind::Prominent, m_header);
    m_newJob->setSymbol(QStringLiteral("plus"));
    connect(m_newJob, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    m_header->addAction(m_newJob);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    m_bannerArea = new BannerStrip(this);
    m_banner = m_bannerArea->banner();
    layout->addWidget(m_bannerArea);

    m_content = new QStackedWidget(this);
    m_loadingView = new LoadingView(QStringLiteral("Loading Cron Jobs\u2026"), m_content);
    m_content->addWidget(m_loadingView);
    // Needs m_content, which becomes the parent of the table area.
    buildTable();
    m_content->addWidget(m_tableArea);
    m_empty = new EmptyStateCard(screenIcon, QStringLiteral("No Cron Jobs yet"),
                                 QStringLiteral("Automate saved Scripts and Plays with recurring schedules. Jobs run "
                                                "while the Vantrel Studio backend is running."),
                                 std::nullopt, {}, m_content);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    // The stack-wide run history; until the backend runs it waits.
    m_history = new QWidget(this);
    auto *historyLayout = new QVBoxLayout(m_history);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    m_waiting = new QWidget(m_history);
    auto *waitingLayout = new QVBoxLayout(m_waiting);
    waitingLayout->setContentsMargins(22, 12, 22, 14);
    waitingLayout->setSpacing(6);
    waitingLayout->addWidget(plainLabel(QStringLiteral("Cron History"), AppFont::style(TextStyle::Headline),
                                        AppTheme::text(), m_waiting));
    m_historyWaiting = plainLabel(QStringLiteral("Waiting for backend\u2026"), AppFont::style(TextStyle::Caption),
                                  AppTheme::secondaryText(), m_waiting);
    waitingLayout->addWidget(m_historyWaiting);
    historyLayout->addWidget(m_waiting);
    layout->addWidget(new HairlineDivider(this));
    layout->addWidget(m_history);
    // The stack's history pane is made once a backend runs.
    KeyboardFocus::keepReadingOrder(m_history);

    // The connections come after the widgets are built, since the handlers use them without asking
    // whether they exist.
    connect(m_model, &CronJobsModel::loadingChanged, this, &CronJobsView::refreshState);
    connect(m_model, &CronJobsModel::errorChanged, this, &CronJobsView::refreshState);
    connect(m_model, &CronJobsModel::jobsChanged, this, [this] {
        // The rows are filled first, so the table page does not come up with the previous content.
        fillTable();
        refreshState();
    });
    // A superseded load changes neither the flag nor the error, but its end still gives the
    // history pane a chance to notice another backend or stack.
    connect(m_model, &CronJobsModel::loadFinished, this, &CronJobsView::refreshState);
    connect(m_model, &CronJobsModel::actionsChanged, this, &CronJobsView::refreshActions);
    connect(m_model, &CronJobsModel::runSheetChanged, this, &CronJobsView::showRunSheet);
    connect(m_model, &CronJobsModel::historyRequestChanged, this, &CronJobsView::showHistoryRequest);
    connect(m_model, &CronJobsModel::pendingDeleteChanged, this, &CronJobsView::showDeleteConfirmation);
    connect(m_model, &CronJobsModel::historyRevisionChanged, this, [this] {
        // There is no pane without a backend; one made later is handed the current revision when
        // it is built.
        if (m_stackHistory)
            m_stackHistory->setRevision(m_model->historyRevision());
    });
    connect(m_model, &CronJobsModel::selectedIDChanged, this, [this] {
        const auto id = m_model->selectedID();
        int found = -1;
        // Only rows under the cap exist in the table. A selected job beyond it is not found, so
        // the table shows no selection while the model keeps the id.
        const qsizetype shown = RowCap::shownCount(m_model->jobs().size());
        for (int i = 0; id && i < shown; ++i) {
            if (m_model->jobs().at(i).id == *id)
                found = i;
        }
        // Without the flag, clearing or moving the selection here would be reported back to the
        // model as a user's choice and overwrite the id just set.
        m_filling = true;
        if (found < 0)
            m_table->clearSelection();
        else
            m_table->selectRow(found);
        m_filling = false;
    });
    // Brings the page, the Refresh button and the history pane into line with the model at once;
    // the first load waits for showEvent().
    refreshState();
}

void CronJobsView::buildTable()
{
    m_tableArea = new QWidget(m_content);
    auto *areaLayout = new QVBoxLayout(m_tableArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    // Above the table: the footnote lies over its lower corner.
    m_capNote = RowCap::makeNoteLabel(m_tableArea);
    m_capNote->setContentsMargins(10, 6, 10, 6);
    areaLayout->addWidget(m_capNote);
    m_table = new QTableWidget(0, int(std::size(columns)), m_tableArea);
    m_table->setAccessibleName(QStringLiteral("Cron Jobs"));
    areaLayout->addWidget(m_table);
    QStringList titles;
    for (const Column &column : columns)
        titles.append(QString::fromLatin1(column.title));
    m_table->setHorizontalHeaderLabels(titles);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->verticalHeader()->hide();
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    TabKeys::rowTable(m_table);
    // The rows' switches are made with each load: they follow the table.
    KeyboardFocus::keepReadingOrder(m_table);
    QHeaderView *header = m_table->horizontalHeader();
    header->setFont(AppFont::style(TextStyle::Subheadline, QFont::Medium));
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The Enabled column fills whatever the others leave, so no bare strip shows at the right
    // edge.
    header->setStretchLastSection(true);
    // Qt applies this one minimum to every column. 65 is the smallest in the list, so a user can
    // drag the other columns below their own minimum until the next resize fits them again.
    header->setMinimumSectionSize(columns[5].minimum);
    for (int i = 0; i < int(std::size(columns)); ++i)
        header->resizeSection(i, columns[i].ideal);
    // The viewport is watched, not the table, because its width already leaves out a vertical
    // scroll bar and changes when one appears.
    m_table->viewport()->installEventFilter(this);

    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_filling)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        // Table rows and the model's jobs share their index, as fillTable() shows the first jobs
        // in order. value() gives a default row rather than failing on an index past the end.
        m_model->setSelectedID(rows.isEmpty() ? std::nullopt
                                              : std::optional<QString>(m_model->jobs().value(rows.first().row()).id));
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { rowActivated(row); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // The position is in viewport coordinates. A click below the last row hits no index and
        // becomes -1, for which no menu is made.
        const QModelIndex index = m_table->indexAt(position);
        if (QMenu *menu = contextMenuFor(index.isValid() ? index.row() : -1))
            menu->popup(m_table->viewport()->mapToGlobal(position));
    });

    // The footnote lies over the table's lower corner and lets clicks through.
    m_footnote = plainLabel(
        QStringLiteral("Schedules use five-field cron syntax \u00b7 Times shown in each job\u2019s timezone"),
        AppFont::style(TextStyle::Caption2), AppTheme::tertiaryText(), m_tableArea);
    m_footnote->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The footnote is in no layout, so it has to be sized here and placed by hand whenever the
    // area is shown or resized.
    m_footnote->adjustSize();
    m_tableArea->installEventFilter(this);
}

bool CronJobsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableArea && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeFootnote();
    if (m_table && watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // The events are only observed: passing them on lets the watched widgets handle them as usual.
    return QWidget::eventFilter(watched, event);
}

void CronJobsView::placeFootnote()
{
    m_footnote->adjustSize();
    // Keeps 10 pixels to the left and bottom edges: in an area 400 high, a label 14 high is put at
    // y = 376.
    m_footnote->move(10, m_tableArea->height() - m_footnote->height() - 10);
    // The label and the table are siblings, and without this the table could cover it.
    m_footnote->raise();
}

namespace {
// What keys a row between polls: the job's id, or, for a record without one
// (whose id is made up afresh at every load), its place in the list.
QString rowKey(const CronJobRow &job, int index)
{
    // The prefixes keep the two kinds apart: a job whose id is "3" gets "id:3", which cannot be
    // mistaken for the fourth row's "row:3".
    return job.hasJobID ? QStringLiteral("id:") + job.id : QStringLiteral("row:") + QString::number(index);
}
} // namespace

void CronJobsView::fillTable()
{
    // Removing, inserting and selecting rows all move the table's selection; while the flag is set
    // none of this reaches the model.
    m_filling = true;
    // A row is a row of widgets: past the cap, the first jobs and a note.
    const QList<CronJobRow> jobs = m_model->jobs().mid(0, RowCap::shownCount(m_model->jobs().size()));
    RowCap::updateNoteLabel(m_capNote, m_model->jobs().size());
    QStringList keys;
    for (int i = 0; i < jobs.size(); ++i)
        keys.append(rowKey(jobs.at(i), i));

    // Rows are kept by key: rows whose job left go, new jobs get a row where
    // they belong, and a row whose record did not change keeps its widgets, so
    // focus, a pressed switch and the scroll position live through a poll.
    for (int r = int(m_rows.size()) - 1; r >= 0; --r) {
        // Counting down means a removal shifts only rows that were already looked at. m_rows is
        // changed together with the table, so index r means the same row in both.
        if (!keys.contains(m_rows.at(r).key)) {
            m_table->removeRow(r);
            m_rows.removeAt(r);
        }
    }
    bool reordered = false;
    // Held rows A, C and wanted A, B, C: at position 1 B is found nowhere further on, so a row is
    // inserted there and C moves to its place. Held A, B and wanted B, A: at position 0 B exists
    // further down, so the order has changed and the table is rebuilt.
    for (int i = 0; i < keys.size() && !reordered; ++i) {
        if (i < m_rows.size() && m_rows.at(i).key == keys.at(i))
            continue;
        // The positions before i already match, so m_rows holds at least i entries and the search
        // range is valid.
        if (std::any_of(m_rows.cbegin() + i, m_rows.cend(), [&](const TableRow &row) { return row.key == keys.at(i); })) {
            reordered = true;
            break;
        }
        m_table->insertRow(i);
        // The empty value equals no record, which makes the loop further down fill the new row.
        m_rows.insert(i, TableRow{keys.at(i), std::nullopt, nullptr});
    }
    if (reordered) {
        // A changed order costs the widgets of all rows: they are dropped and made anew, and with
        // them goes any focus inside the table.
        m_table->setRowCount(0);
        m_rows.clear();
        for (const QString &key : keys) {
            m_table->insertRow(m_table->rowCount());
            m_rows.append(TableRow{key, std::nullopt, nullptr});
        }
    }
    for (int r = 0; r < jobs.size(); ++r) {
        // Compares the whole JSON record, so a change in a member that is not displayed also
        // rebuilds the row.
        if (m_rows.at(r).value == jobs.at(r).value)
            continue;
        fillRow(r, jobs.at(r));
        // The height depends on the content: a progress line or a wrapped next run makes a row
        // taller.
        m_table->resizeRowToContents(r);
    }
    // New switches start out enabled, so a job with an action in flight has to be locked again
    // here.
    refreshActions();
    // Restores a selection lost in a rebuild. An id that has left the list matches no row here;
    // the model drops it right after jobsChanged.
    const auto selected = m_model->selectedID();
    for (int r = 0; selected && r < jobs.size(); ++r) {
        if (jobs.at(r).id == *selected && !m_table->selectionModel()->isRowSelected(r, QModelIndex()))
            m_table->selectRow(r);
    }
    m_filling = false;
}

void CronJobsView::fillRow(int r, const CronJobRow &job)
{
    // Remembered so that the next poll can tell whether this row needs filling again.
    m_rows[r].value = job.value;
    const QFont caption = AppFont::style(TextStyle::Caption);
    const QFont caption2 = AppFont::style(TextStyle::Caption2);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width system font comes with its own size, so it is matched to the caption text
    // beside it.
    mono.setPointSizeF(caption.pointSizeF());
    for (int c = 0; c < int(std::size(columns)); ++c) {
        // Items are made once per row and reused, while setting a cell widget below replaces the
        // former one, which Qt deletes.
        if (!m_table->item(r, c))
            m_table->setItem(r, c, new QTableWidgetItem());
    }
    // The cells are drawn by widgets: a screen reader reads the items' texts.
    for (int c = 0; c < int(std::size(columns)); ++c)
        m_table->item(r, c)->setData(Qt::AccessibleTextRole, cellText(job, c));

    QVBoxLayout *lines = nullptr;
    QWidget *name = stackedCell(m_table, lines);
    lines->addWidget(cellLabel(job.name(), AppFont::style(TextStyle::Callout, QFont::Medium), AppTheme::text(), name));
    // The spinner belongs to the progress line: a running job without a "progress_label" shows
    // neither.
    if (const auto progress = job.progressLabel()) {
        auto *progressRow = new QHBoxLayout;
        progressRow->setSpacing(5);
        if (job.isRunning())
            progressRow->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, name));
        progressRow->addWidget(cellLabel(*progress, caption2, AppTheme::secondaryText(), name));
        progressRow->addStretch(1);
        lines->addLayout(progressRow);
    }
    m_table->setCellWidget(r, 0, name);

    QWidget *target = stackedCell(m_table, lines);
    lines->addWidget(cellLabel(job.targetName(), AppFont::style(TextStyle::Caption, QFont::Medium),
                               AppTheme::text(), target));
    // Only "ragscript" is shown as a Play. An unknown type and the accessor's default both read as
    // Script, and cellText() makes the same choice.
    lines->addWidget(cellLabel(job.targetType() == QStringLiteral("ragscript") ? QStringLiteral("Play")
                                                                                : QStringLiteral("Script"),
                               caption2, AppTheme::secondaryText(), target));
    m_table->setCellWidget(r, 1, target);

    QWidget *schedule = stackedCell(m_table, lines);
    QLabel *scheduleText = cellLabel(job.scheduleText(), mono, AppTheme::text(), schedule);
    lines->addWidget(scheduleText);
    const QString timezone = QStringLiteral("Timezone: ") + BoundedText::cut(job.timezone(), BoundedText::titleLimit);
    schedule->setToolTip(plainToolTip(timezone));
    // The cell widget lets the mouse through to the table, so the item underneath carries the text
    // as well. The description is there for screen readers.
    m_table->item(r, 2)->setToolTip(plainToolTip(timezone));
    m_table->item(r, 2)->setData(Qt::AccessibleDescriptionRole, timezone);
    m_table->setCellWidget(r, 2, schedule);

    QWidget *next = stackedCell(m_table, lines);
    QLabel *nextText = cellLabel(job.nextRunText(), caption, AppTheme::text(), next);
    // The text may take a second line in a narrow column, which is why the row's height is fitted
    // after filling.
    nextText->setWordWrap(true);
    lines->addWidget(nextText);
    m_table->setCellWidget(r, 3, next);

    QWidget *last = stackedCell(m_table, lines);
    // The colour is taken from the raw status, since statusColor() lower-cases it by itself:
    // "FAILED" appears as "Failed" in red.
    lines->addWidget(cellLabel(CronStatus::capitalized(job.lastStatus()), caption,
                               CronStatus::statusColor(job.lastStatus()), last));
    lines->addWidget(cellLabel(job.lastRunText(), caption2, AppTheme::secondaryText(), last));
    m_table->setCellWidget(r, 4, last);

    auto *enabledCell = new QWidget(m_table);
    auto *enabledLayout = new QHBoxLayout(enabledCell);
    enabledLayout->setContentsMargins(8, 0, 8, 0);
    // Stays null for a row without an id, and the users of m_rows have to expect that.
    ToggleSwitch *toggle = nullptr;
    // A row without its own id offers no switch: nothing is sent with a made-up id.
    if (job.hasJobID) {
        toggle = new ToggleSwitch(QString(), enabledCell);
        toggle->setAccessibleName(switchName(job));
        toggle->setChecked(job.enabled());
        toggle->setToolTip(job.enabled() ? QStringLiteral("Disable this schedule")
                                         : QStringLiteral("Enable this schedule"));
        // The job is looked up when the switch is used, not when it was built:
        // a poll in between may have brought a newer record of it.
        connect(toggle, &QAbstractButton::clicked, this, [this, toggle, id = job.id](bool wanted) {
            // A job that has left the list in the meantime is not found, and the click then does
            // nothing.
            const QList<CronJobRow> &current = m_model->jobs();
            const auto it = std::find_if(current.cbegin(), current.cend(),
                                         [&id](const CronJobRow &row) { return row.hasJobID && row.id == id; });
            if (it == current.cend())
                return;
            const CronJobRow job = *it;
            // No local flip: the switch shows the record until the reload brings the new one.
            toggle->setChecked(job.enabled());
            // setChecked() does not emit clicked, so putting the switch back cannot send a request
            // by itself. The user's choice lives on in `wanted`.
            m_model->setEnabled(job, wanted);
        });
        enabledLayout->addWidget(toggle);
    }
    m_rows[r].toggle = toggle;
    enabledLayout->addStretch(1);
    m_table->setCellWidget(r, 5, enabledCell);
}

void CronJobsView::fitColumns()
{
    // The first columns share the visible width, between their smallest and
    // their ideal widths, so the table needs no sideways scrolling at a usual
    // size; the Enabled column keeps its ideal width and takes what is left.
    constexpr int last = int(std::size(columns)) - 1;
    // What the first five columns may share once the Enabled column has its 80 pixels.
    const int available = m_table->viewport()->width() - columns[last].ideal;
    int minimum = 0;
    int ideal = 0;
    for (int i = 0; i < last; ++i) {
        minimum += columns[i].minimum;
        ideal += columns[i].ideal;
    }
    // The five minimums add up to 635 and the ideals to 860. A viewport 800 wide leaves 720, so
    // the share is 85 / 225, about 0.38, and Name gets 140 + 18 = 158. Below 635 the share is held
    // at 0 and the table scrolls sideways; above 860 it is held at 1 and the last column takes the
    // surplus. The test guards against dividing by zero if the sums were ever equal.
    const double share = ideal > minimum ? std::clamp(double(available - minimum) / (ideal - minimum), 0.0, 1.0) : 1.0;
    QHeaderView *header = m_table->horizontalHeader();
    for (int i = 0; i < last; ++i)
        header->resizeSection(i, columns[i].minimum + int((columns[i].ideal - columns[i].minimum) * share));
}

QString CronJobsView::cellText(const CronJobRow &job, int column)
{
    // The same cut as in the visible labels, so that the spoken and the shown text agree.
    const auto cut = [](const QString &text) { return BoundedText::cut(text, BoundedText::titleLimit); };
    QStringList lines;
    switch (column) {
    case 0:
        lines = {cut(job.name()), cut(job.progressLabel().value_or(QString()))};
        break;
    case 1:
        lines = {cut(job.targetName()),
                 job.targetType() == QStringLiteral("ragscript") ? QStringLiteral("Play") : QStringLiteral("Script")};
        break;
    case 2:
        lines = {cut(job.scheduleText())};
        break;
    case 3:
        lines = {cut(job.nextRunText())};
        break;
    case 4:
        lines = {cut(CronStatus::capitalized(job.lastStatus())), cut(job.lastRunText())};
        break;
    case 5:
        lines = {job.enabled() ? QStringLiteral("On") : QStringLiteral("Off")};
        break;
    default:
        break;
    }
    // Drops empty parts before joining: a job "Backup" without progress reads "Backup", not
    // "Backup, ".
    lines.removeAll(QString());
    return lines.join(QStringLiteral(", "));
}

QString CronJobsView::switchName(const CronJobRow &job)
{
    return QStringLiteral("Enabled: ") + BoundedText::cut(job.name(), BoundedText::titleLimit);
}

QWidget *CronJobsView::currentContent() const
{
    return m_content->currentWidget();
}

void CronJobsView::refreshState()
{
    switch (m_model->content()) {
    case CronJobsModel::Content::Loading:
        m_content->setCurrentWidget(m_loadingView);
        break;
    case CronJobsModel::Content::Table:
        m_content->setCurrentWidget(m_tableArea);
        break;
    case CronJobsModel::Content::Empty:
        // After a failed load the banner speaks over an empty table: "No Cron
        // Jobs yet" would claim there are none when none could be read.
        m_content->setCurrentWidget(m_model->error() ? m_tableArea : static_cast<QWidget *>(m_empty));
        break;
    }
    // Refresh is blocked during any load, including those the polling starts.
    m_refresh->setEnabled(!m_model->loading());
    const auto error = m_model->error();
    m_bannerArea->setError(error);
    refreshHistoryPane();
}

QAbstractButton *CronJobsView::enabledSwitch(int row) const
{
    // Null for a row out of range and also for a row without its own id, so callers must test the
    // result.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).toggle : nullptr;
}

CronRunResultView *CronJobsView::runSheetView() const
{
    return m_runSheet;
}

CronRunHistoryView *CronJobsView::historySheet() const
{
    return m_historySheet;
}

QMessageBox *CronJobsView::deleteConfirmation() const
{
    return m_confirmation;
}

void CronJobsView::refreshActions()
{
    // The cap can leave the table with fewer rows than the model has jobs, so the index is kept
    // inside both lists.
    for (int r = 0; r < m_rows.size() && r < m_model->jobs().size(); ++r) {
        if (QAbstractButton *toggle = m_rows.at(r).toggle)
            toggle->setEnabled(m_model->canSwitch(m_model->jobs().at(r)));
    }
}

void CronJobsView::refreshHistoryPane()
{
    const auto client = m_model->context().currentClient();
    const QString group = m_model->context().currentGroup();
    // A change of address, token or stack gives another key and thus a new pane. An equal key
    // returns early, which matters because this runs at every state refresh and would otherwise
    // discard the pane each time.
    const QString key = client ? client->base().toString() + QLatin1Char('\n') + client->token()
                                     + QLatin1Char('\n') + group
                               : QString();
    if (key == m_stackHistoryKey)
        return;
    m_stackHistoryKey = key;
    // A new backend or stack gets a fresh pane.
    delete m_stackHistory;
    m_stackHistory = nullptr;
    if (client) {
        // The pane keeps the client and stack it is given here, which is why a change of either
        // means building another.
        m_stackHistory = new CronStackHistoryView(*client, group, m_model->historyRevision(), m_history);
        m_history->layout()->addWidget(m_stackHistory);
    }
    m_waiting->setVisible(!client);
}

QMenu *CronJobsView::contextMenuFor(int row)
{
    if (row < 0 || row >= m_model->jobs().size())
        return nullptr;
    // The job is copied because the menu can stay open across a poll that replaces the list.
    const CronJobRow job = m_model->jobs().at(row);
    // A row without its own id offers nothing: nothing is sent with a made-up id.
    if (!job.hasJobID)
        return nullptr;
    auto *menu = new QMenu(this);
    // popup() returns at once, so nobody is left to delete the menu; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CronJobsModel> model(m_model);
    menu->addAction(QStringLiteral("Edit Cron Job"), this, [this, value = job.value] { openEditor(value); });
    QAction *run = menu->addAction(Icons::icon(QStringLiteral("play.fill"), AppTheme::text()), QStringLiteral("Run Now"), this,
                                   [model, job] {
                                       if (model)
                                           model->runNow(job);
                                   });
    // This state is fixed while the menu is open. runNow() and stopRun() test their main
    // conditions again when the action is chosen.
    run->setEnabled(m_model->canRunNow(job));
    QAction *stop = menu->addAction(Icons::icon(QStringLiteral("stop.fill"), AppTheme::text()), QStringLiteral("Stop"), this,
                                    [model, job] {
                                        if (model)
                                            model->stopRun(job);
                                    });
    stop->setEnabled(m_model->canStop(job));
    menu->addAction(QStringLiteral("View Run History"), this, [model, job] {
        if (model)
            model->showHistory(job);
    });
    menu->addSeparator();
    // Captured once, so that the action does what its label says even if a poll changes the record
    // while the menu is open.
    const bool enabled = job.enabled();
    menu->addAction(enabled ? QStringLiteral("Disable Schedule") : QStringLiteral("Enable Schedule"), this,
                    [model, job, enabled] {
                        if (model)
                            model->setEnabled(job, !enabled);
                    });
    menu->addSeparator();
    // Only marks the job as pending, which opens the confirmation; nothing is sent until that is
    // accepted.
    menu->addAction(QStringLiteral("Delete Cron Job"), this, [model, job] {
        if (model)
            model->setPendingDelete(job);
    });
    return menu;
}

void CronJobsView::showRunSheet()
{
    QPointer<CronJobsModel> model(m_model);
    m_runSheet = replaceCronRunSheet(m_runSheet, m_model->runSheet(), this, [model](const QUuid &id) {
        // A sheet may clear the model only while it is still the current one. Without the id test,
        // closing a replaced sheet would take its successor away too.
        if (model && model->runSheet() && model->runSheet()->id == id)
            model->setRunSheet(std::nullopt);
    });
}

void CronJobsView::showHistoryRequest()
{
    // The old sheet goes first. Its finished handler finds an id other than its own in the model,
    // or none, and so leaves a new request alone.
    if (m_historySheet)
        m_historySheet->close();
    const auto &request = m_model->historyRequest();
    const auto client = m_model->context().currentClient();
    if (!request || !client)
        return;
    m_historySheet = new CronRunHistoryView(*client, m_model->context().currentGroup(), *request, this);
    m_historySheet->setAttribute(Qt::WA_DeleteOnClose);
    m_historySheet->setWindowModality(Qt::WindowModal);
    QPointer<CronJobsModel> model(m_model);
    // Copied because `request` refers into the model, where the value can change while the sheet
    // is open.
    const QUuid id = request->id;
    connect(m_historySheet, &QDialog::finished, this, [model, id](int) {
        if (model && model->historyRequest() && model->historyRequest()->id == id)
            model->setHistoryRequest(std::nullopt);
    });
    // open() does not block: the method returns and the answer arrives through the finished
    // signal.
    m_historySheet->open();
}

void CronJobsView::showDeleteConfirmation()
{
    QPointer<CronJobsModel> model(m_model);
    // Either answer empties the pending job, through confirmDelete() or directly, and the signal
    // for that brings control back here with false. The confirmation therefore follows the model
    // when the job is cleared from elsewhere as well.
    m_confirmation = followConfirmation(
        m_confirmation, m_model->pendingDelete().has_value(), this, QStringLiteral("Delete Cron Job?"),
        [model] { return model->deleteMessage(); }, QStringLiteral("Delete"), [model](bool confirmed) {
            if (!model)
                return;
            if (confirmed)
                model->confirmDelete();
            else
                model->setPendingDelete(std::nullopt);
        });
}

void CronJobsView::rowActivated(int row)
{
    // The row comes from the table, so it is checked against the current list before use.
    if (row < 0 || row >= m_model->jobs().size())
        return;
    const CronJobRow job = m_model->jobs().at(row);
    if (job.hasJobID)
        openEditor(job.value);
}

void CronJobsView::openEditor(const std::optional<JSONValue> &job)
{
    const auto client = m_model->context().currentClient();
    // An open editor is closed even when no client is left to open a new one with.
    if (m_editor)
        m_editor->close();
    if (!client)
        return;
    QPointer<CronJobsModel> model(m_model);
    // An empty `job` means a new one. The callback reloads the list so the table shows what the
    // backend now holds, and the editor keeps the stack that was current when it opened.
    m_editor = new CronJobEditorView(*client, m_model->context().currentGroup(), job,
                                     [model] {
                                         if (model)
                                             model->load();
                                     },
                                     this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->setWindowModality(Qt::WindowModal);
    m_editor->open();
}

void CronJobsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads at once, so a screen shown again does not wait out a pause with old rows. Being shown
    // while already polling changes nothing.
    m_model->startPolling();
}

void CronJobsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden screen sends no further polls, though a reply still on its way is applied to the
    // model and the table.
    m_model->stopPolling();
}
