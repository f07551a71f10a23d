#include "automation/CronJobsView.h"

#include "automation/CronJobEditorView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {
const QString screenIcon = QStringLiteral("calendar.badge.clock");

struct Column
{
    const char *title;
    int minimum;
    int ideal;
};
const Column columns[] = {{"Name", 140, 190},         {"Target", 105, 145},     {"Cron Schedule", 120, 150},
                          {"Next Run", 145, 205},     {"Last Result", 125, 170}, {"Enabled", 65, 80}};

QLabel *cellLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = plainLabel(text, font, color, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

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
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    m_header->addAction(m_refresh);
    m_newJob = new AppButton(QStringLiteral("New Cron Job"), AppButton::Kind::Prominent, m_header);
    m_newJob->setSymbol(QStringLiteral("plus"));
    connect(m_newJob, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    m_header->addAction(m_newJob);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    m_bannerArea = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerArea);
    bannerLayout->setContentsMargins(22, 12, 22, 0);
    m_banner = new ErrorBanner(QString(), m_bannerArea);
    bannerLayout->addWidget(m_banner);
    layout->addWidget(m_bannerArea);

    m_content = new QStackedWidget(this);
    m_loadingView = new QWidget(m_content);
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Regular, m_loadingView), 0,
                             Qt::AlignHCenter);
    loadingLayout->addSpacing(8);
    loadingLayout->addWidget(plainLabel(QStringLiteral("Loading Cron Jobs\u2026"), AppFont::style(TextStyle::Callout),
                                        AppTheme::secondaryText(), m_loadingView),
                             0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_content->addWidget(m_loadingView);
    buildTable();
    m_content->addWidget(m_tableArea);
    m_empty = new EmptyStateCard(screenIcon, QStringLiteral("No Cron Jobs yet"),
                                 QStringLiteral("Automate saved Scripts and Plays with recurring schedules. Jobs run "
                                                "while the Vantrel Studio backend is running."),
                                 std::nullopt, {}, m_content);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    // The stack-wide run history lives here; until the backend runs it waits.
    m_history = new QWidget(this);
    auto *historyLayout = new QVBoxLayout(m_history);
    historyLayout->setContentsMargins(22, 12, 22, 14);
    historyLayout->setSpacing(6);
    historyLayout->addWidget(plainLabel(QStringLiteral("Cron History"), AppFont::style(TextStyle::Headline),
                                        AppTheme::text(), m_history));
    m_historyWaiting = plainLabel(QStringLiteral("Waiting for backend\u2026"), AppFont::style(TextStyle::Caption),
                                  AppTheme::secondaryText(), m_history);
    historyLayout->addWidget(m_historyWaiting);
    layout->addWidget(new HairlineDivider(this));
    layout->addWidget(m_history);

    connect(m_model, &CronJobsModel::loadingChanged, this, &CronJobsView::refreshState);
    connect(m_model, &CronJobsModel::errorChanged, this, &CronJobsView::refreshState);
    connect(m_model, &CronJobsModel::jobsChanged, this, [this] {
        fillTable();
        refreshState();
    });
    connect(m_model, &CronJobsModel::loadFinished, this, &CronJobsView::refreshState);
    connect(m_model, &CronJobsModel::selectedIDChanged, this, [this] {
        const auto id = m_model->selectedID();
        int found = -1;
        for (int i = 0; id && i < m_model->jobs().size(); ++i) {
            if (m_model->jobs().at(i).id == *id)
                found = i;
        }
        m_filling = true;
        if (found < 0)
            m_table->clearSelection();
        else
            m_table->selectRow(found);
        m_filling = false;
    });
    refreshState();
}

void CronJobsView::buildTable()
{
    m_tableArea = new QWidget(m_content);
    auto *areaLayout = new QVBoxLayout(m_tableArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableWidget(0, int(std::size(columns)), m_tableArea);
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
    QHeaderView *header = m_table->horizontalHeader();
    header->setFont(AppFont::style(TextStyle::Subheadline, QFont::Medium));
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(columns[5].minimum);
    for (int i = 0; i < int(std::size(columns)); ++i)
        header->resizeSection(i, columns[i].ideal);

    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        if (m_filling)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        m_model->setSelectedID(rows.isEmpty() ? std::nullopt
                                              : std::optional<QString>(m_model->jobs().value(rows.first().row()).id));
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { rowActivated(row); });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const QModelIndex index = m_table->indexAt(position);
        if (QMenu *menu = contextMenuFor(index.isValid() ? index.row() : -1))
            menu->popup(m_table->viewport()->mapToGlobal(position));
    });

    // The footnote lies over the table's lower corner and lets clicks through.
    m_footnote = plainLabel(
        QStringLiteral("Schedules use five-field cron syntax \u00b7 Times shown in each job\u2019s timezone"),
        AppFont::style(TextStyle::Caption2), AppTheme::tertiaryText(), m_tableArea);
    m_footnote->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_footnote->adjustSize();
    m_tableArea->installEventFilter(this);
}

bool CronJobsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableArea && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeFootnote();
    return QWidget::eventFilter(watched, event);
}

void CronJobsView::placeFootnote()
{
    m_footnote->adjustSize();
    m_footnote->move(10, m_tableArea->height() - m_footnote->height() - 10);
    m_footnote->raise();
}

void CronJobsView::fillTable()
{
    m_filling = true;
    const QList<CronJobRow> &jobs = m_model->jobs();
    m_table->clearContents();
    m_table->setRowCount(int(jobs.size()));
    const QFont caption = AppFont::style(TextStyle::Caption);
    const QFont caption2 = AppFont::style(TextStyle::Caption2);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(caption.pointSizeF());
    for (int r = 0; r < jobs.size(); ++r) {
        const CronJobRow &job = jobs.at(r);
        for (int c = 0; c < int(std::size(columns)); ++c)
            m_table->setItem(r, c, new QTableWidgetItem());
        m_table->item(r, 0)->setData(Qt::AccessibleTextRole, job.name());

        QVBoxLayout *lines = nullptr;
        QWidget *name = stackedCell(m_table, lines);
        lines->addWidget(cellLabel(job.name(), AppFont::style(TextStyle::Callout, QFont::Medium), AppTheme::text(), name));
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
        lines->addWidget(cellLabel(job.targetType() == QStringLiteral("ragscript") ? QStringLiteral("Play")
                                                                                    : QStringLiteral("Script"),
                                   caption2, AppTheme::secondaryText(), target));
        m_table->setCellWidget(r, 1, target);

        QWidget *schedule = stackedCell(m_table, lines);
        QLabel *scheduleText = cellLabel(job.scheduleText(), mono, AppTheme::text(), schedule);
        lines->addWidget(scheduleText);
        schedule->setToolTip(plainToolTip(QStringLiteral("Timezone: ") + job.timezone()));
        m_table->item(r, 2)->setToolTip(plainToolTip(QStringLiteral("Timezone: ") + job.timezone()));
        m_table->setCellWidget(r, 2, schedule);

        QWidget *next = stackedCell(m_table, lines);
        QLabel *nextText = cellLabel(job.nextRunText(), caption, AppTheme::text(), next);
        nextText->setWordWrap(true);
        lines->addWidget(nextText);
        m_table->setCellWidget(r, 3, next);

        QWidget *last = stackedCell(m_table, lines);
        lines->addWidget(cellLabel(CronStatus::capitalized(job.lastStatus()), caption,
                                   CronStatus::statusColor(job.lastStatus()), last));
        lines->addWidget(cellLabel(job.lastRunText(), caption2, AppTheme::secondaryText(), last));
        m_table->setCellWidget(r, 4, last);

        auto *enabledCell = new QWidget(m_table);
        auto *enabledLayout = new QHBoxLayout(enabledCell);
        enabledLayout->setContentsMargins(8, 0, 8, 0);
        auto *toggle = new QCheckBox(enabledCell);
        toggle->setAccessibleName(QStringLiteral("Enabled"));
        toggle->setChecked(job.enabled());
        toggle->setToolTip(job.enabled() ? QStringLiteral("Disable this schedule") : QStringLiteral("Enable this schedule"));
        // Shows the stored state; switching a schedule is a job action of its own.
        toggle->setAttribute(Qt::WA_TransparentForMouseEvents);
        toggle->setFocusPolicy(Qt::NoFocus);
        enabledLayout->addWidget(toggle);
        enabledLayout->addStretch(1);
        m_table->setCellWidget(r, 5, enabledCell);
    }
    m_table->resizeRowsToContents();
    const auto selected = m_model->selectedID();
    for (int r = 0; selected && r < jobs.size(); ++r) {
        if (jobs.at(r).id == *selected)
            m_table->selectRow(r);
    }
    m_filling = false;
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
        m_content->setCurrentWidget(m_empty);
        break;
    }
    m_refresh->setEnabled(!m_model->loading());
    const auto error = m_model->error();
    m_banner->setMessage(error.value_or(QString()));
    m_bannerArea->setVisible(error.has_value());
    m_historyWaiting->setVisible(!m_model->context().currentClient().has_value());
}

QMenu *CronJobsView::contextMenuFor(int row)
{
    if (row < 0 || row >= m_model->jobs().size())
        return nullptr;
    const CronJobRow job = m_model->jobs().at(row);
    // A row without its own id offers nothing: nothing is sent with a made-up id.
    if (!job.hasJobID)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Edit Cron Job"), this, [this, value = job.value] { openEditor(value); });
    return menu;
}

void CronJobsView::rowActivated(int row)
{
    if (row < 0 || row >= m_model->jobs().size())
        return;
    const CronJobRow job = m_model->jobs().at(row);
    if (job.hasJobID)
        openEditor(job.value);
}

void CronJobsView::openEditor(const std::optional<JSONValue> &job)
{
    const auto client = m_model->context().currentClient();
    if (m_editor)
        m_editor->close();
    if (!client)
        return;
    QPointer<CronJobsModel> model(m_model);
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
    m_model->startPolling();
}

void CronJobsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->stopPolling();
}
