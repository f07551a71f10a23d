/*
 * Shows the run history of one cron job in a dialog and hands the run that is clicked to a result
 * sheet. Data comes from a CronRunsModel: its change signals rebuild the rows, decide which of the
 * loading row, error line, list and empty card are visible, or replace the sheet. A click on a row
 * only tells the model which run was chosen, and the sheet then follows the model's selection. The
 * model is started when the dialog is shown, not when it is built.
 */
#include "automation/CronRunHistoryView.h"

#include "automation/CronRunResultView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ScrollingColumn.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {
// Lets clicks on a label fall through to the button beneath it, so the whole row acts as one
// target.
QLabel *passive(QLabel *label)
{
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One run as a plain button: status symbol and text over the start time,
// the trigger at the trailing end.
QPushButton *runButton(const JSONValue &run, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, only child labels, so assistive technology needs the
    // status and start time joined here.
    button->setAccessibleName(CronRunRecord::jobStatusText(run) + QStringLiteral(", ")
                              + CronRunRecord::startedAt(run));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    auto *symbol = new SymbolView(CronRunRecord::symbol(run), CronRunRecord::color(run), 16, button);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(passive(plainLabel(CronRunRecord::jobStatusText(run), AppFont::style(TextStyle::Body),
                                        AppTheme::text(), button)));
    lines->addWidget(passive(plainLabel(CronRunRecord::startedAt(run), AppFont::style(TextStyle::Caption2),
                                        AppTheme::secondaryText(), button)));
    row->addLayout(lines);
    row->addStretch(1);
    row->addWidget(passive(plainLabel(CronRunRecord::triggerSource(run), AppFont::style(TextStyle::Caption),
                                      AppTheme::secondaryText(), button)),
                   0, Qt::AlignVCenter);
    // QPushButton sizes itself from its own text and icon and ignores a layout placed on it. The
    // height must therefore come from the layout, and only after all its items are in.
    button->setMinimumHeight(row->sizeHint().height());
    return button;
}
} // namespace

CronRunHistoryView::CronRunHistoryView(const APIClient &client, const QString &group,
                                       const CronHistoryRequest &request, QWidget *parent)
    : QDialog(parent), m_request(request), m_model(new CronRunsModel(client, group, request.jobID, this))
{
    paintCanvas(this);
    setWindowTitle(QStringLiteral("Run History"));
    setMinimumSize(520, 420);
    resize(560, 480);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto *title = new HeadingLabel(QStringLiteral("Run History"), this);
    title->setFont(AppFont::style(TextStyle::Title2, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(plainLabel(request.jobName, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this));
    header->addLayout(titles, 1);
    m_refresh = new AppButton(QString(), AppButton::Kind::Bordered, this);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh run history"));
    m_refresh->setToolTip(plainToolTip(QStringLiteral("Refresh run history")));
    // Push buttons in a QDialog are auto-default, so without this the Return key could trigger a
    // reload.
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    m_loadingRow = new QWidget(this);
    auto *loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    loading->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_loadingRow));
    loading->addWidget(plainLabel(QStringLiteral("Loading run history\u2026"), AppFont::style(TextStyle::Callout),
                                  AppTheme::secondaryText(), m_loadingRow));
    loading->addStretch(1);
    column->addWidget(m_loadingRow);

    m_error = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), this);
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_list = scrollingColumn(QMargins(0, 0, 0, 0), 2, m_column, this);
    // This stretch keeps the rows packed at the top and must stay the last item, because
    // fillRows() inserts just before it.
    m_column->addStretch(1);
    column->addWidget(m_list, 1);
    m_empty = new EmptyStateCard(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("No runs yet"),
                                 QStringLiteral("A scheduled or manual run will appear here."), std::nullopt, {}, this);
    column->addWidget(m_empty, 1);

    connect(m_model, &CronRunsModel::runsChanged, this, [this] {
        fillRows();
        refreshState();
    });
    connect(m_model, &CronRunsModel::loadingChanged, this, &CronRunHistoryView::refreshState);
    connect(m_model, &CronRunsModel::errorChanged, this, &CronRunHistoryView::refreshState);
    connect(m_model, &CronRunsModel::selectedRunChanged, this, &CronRunHistoryView::showSelectedRun);
    // No signal has arrived yet, so the first visibility is set by hand.
    refreshState();
}

// Show events also arrive when a minimised window is restored, so start() can be called more than
// once.
void CronRunHistoryView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_model->start();
}

void CronRunHistoryView::fillRows()
{
    // Deleting a button also takes it out of the layout, which leaves only the stretch.
    qDeleteAll(m_rows);
    m_rows.clear();
    QWidget *container = m_list->widget();
    for (const JSONValue &run : m_model->runs()) {
        QPushButton *button = runButton(run, container);
        // The run and the job name are captured by value, so a click doesn't depend on the model's
        // list.
        connect(button, &QPushButton::clicked, m_model,
                [model = m_model, run, name = m_request.jobName] { model->choose(run, name); });
        // With three rows and the stretch, count() is 4, so the next row goes in at index 3, after
        // the third row and before the stretch.
        m_column->insertWidget(m_column->count() - 1, button);
        m_rows.append(button);
    }
}

void CronRunHistoryView::refreshState()
{
    const bool empty = m_model->runs().isEmpty();
    m_loadingRow->setVisible(m_model->loading() && empty);
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
    // While a first load is running, the list stays visible though empty, so the card doesn't say
    // "No runs yet" too early. With rows present, a reload changes nothing here and the loading
    // row stays hidden.
    const bool listed = !empty || m_model->loading();
    m_list->setVisible(listed);
    m_empty->setVisible(!listed);
}

void CronRunHistoryView::showSelectedRun()
{
    QPointer<CronRunsModel> model(m_model);
    // The selection is cleared only if it still is the run the callback names: if run B has been
    // selected since, a callback for run A leaves B alone. The QPointer covers a callback that
    // outlives the model.
    m_result = replaceCronRunSheet(m_result, m_model->selectedRun(), this, [model](const QUuid &id) {
        if (model && model->selectedRun() && model->selectedRun()->id == id)
            model->setSelectedRun(std::nullopt);
    });
}
