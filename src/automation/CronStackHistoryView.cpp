/*
 * Shows the stack's runs in a pane whose widgets follow a CronRunsModel. Buttons only call into
 * the model, and its signals bring the result back: new runs rebuild the rows, loading and error
 * changes update what is visible, and a changed selection opens or closes the result sheet. The
 * first show event starts the loading.
 */
#include "automation/CronStackHistoryView.h"

#include "automation/CronRunResultView.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ScrollingColumn.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

CronStackHistoryView::CronStackHistoryView(const APIClient &client, const QString &group, int revision,
                                           QWidget *parent)
    : QWidget(parent), m_model(new CronRunsModel(client, group, std::nullopt, this))
{
    // The model has not been started yet, so this records the revision without sending a request.
    m_model->setRevision(revision);
    setMinimumHeight(130);
    setMaximumHeight(260);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = new HeadingLabel(QStringLiteral("Cron History"), this);
    title->setFont(AppFont::style(TextStyle::Headline));
    header->addWidget(title);
    header->addStretch(1);
    m_refresh = new AppButton(QStringLiteral("Refresh history"), AppButton::Kind::Bordered, this);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setControlSize(AppButton::ControlSize::Small);
    // The returned task is dropped on purpose: the coroutine runs on without it and reports
    // through the model's signals.
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_error = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), this);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    m_placeholder = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    // Without rows the texts take the pane's spare height: they stay at its top.
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_placeholder);

    m_list = scrollingColumn(QMargins(0, 0, 0, 0), 0, m_column, this);
    m_column->addStretch(1);
    column->addWidget(m_list, 1);

    connect(m_model, &CronRunsModel::runsChanged, this, [this] {
        fillRows();
        refreshState();
    });
    connect(m_model, &CronRunsModel::loadingChanged, this, &CronStackHistoryView::refreshState);
    connect(m_model, &CronRunsModel::errorChanged, this, &CronStackHistoryView::refreshState);
    connect(m_model, &CronRunsModel::selectedRunChanged, this, &CronStackHistoryView::showSelectedRun);
    // No signal has fired yet, so this sets the first state: list and error hidden, placeholder
    // visible.
    refreshState();
}

QSize CronStackHistoryView::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), 220);
}

// Show events come again whenever the pane reappears; start() ignores those after the first.
void CronStackHistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->start();
}

void CronStackHistoryView::fillRows()
{
    // Deleting a row also deletes its label and button, which are its children. The other two
    // lists therefore only drop their pointers; deleting through them as well would free the
    // widgets twice.
    qDeleteAll(m_rows);
    m_rows.clear();
    m_names.clear();
    m_opens.clear();
    QWidget *container = m_list->widget();
    const QFont caption = AppFont::style(TextStyle::Caption);
    for (const JSONValue &run : m_model->runs()) {
        auto *row = new QWidget(container);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 5, 4, 5);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(3);
        const QString name = CronRunRecord::stackRowName(run);
        QLabel *nameLabel = plainLabel(name, AppFont::style(TextStyle::Callout), AppTheme::text(), row);
        lines->addWidget(nameLabel);
        lines->addWidget(plainLabel(CronRunRecord::stackDetailLine(run), caption, AppTheme::secondaryText(), row));
        layout->addLayout(lines, 1);
        auto *open = new AppButton(QStringLiteral("View logs and output"), AppButton::Kind::Bordered, row);
        open->setControlSize(AppButton::ControlSize::Small);
        // The handler keeps its own copies of the run and name, so it does not depend on the
        // model's list, which the next load replaces.
        connect(open, &QPushButton::clicked, m_model, [model = m_model, run, name] { model->open(run, name); });
        layout->addWidget(open, 0, Qt::AlignVCenter);
        // The column ends with a stretch that keeps the rows at the top, so each row goes in just
        // before it. With only the stretch, count() is 1 and the row lands at 0; the next one
        // lands at 1, which keeps the list order.
        m_column->insertWidget(m_column->count() - 1, row);
        m_rows.append(row);
        m_names.append(nameLabel);
        m_opens.append(open);
    }
}

void CronStackHistoryView::refreshState()
{
    m_refresh->setEnabled(!m_model->loading());
    // The stack's model drops its error when a load starts, so a retry on an empty list brings the
    // loading text back.
    const auto &error = m_model->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    const bool empty = m_model->runs().isEmpty();
    m_list->setVisible(!empty);
    m_placeholder->setText(m_model->loading() ? QStringLiteral("Loading run history\u2026")
                                              : QStringLiteral("No Cron runs recorded in this stack."));
    // A failure replaces the placeholder of an empty list.
    m_placeholder->setVisible(empty && !error);
}

void CronStackHistoryView::showSelectedRun()
{
    QPointer<CronRunsModel> model(m_model);
    // When one sheet replaces another, the old one's callback runs while the model already holds
    // the new item. The id check keeps that item from being cleared. When the user closes the
    // sheet, the ids match and the selection is cleared, which leads back here with nothing to
    // open.
    m_result = replaceCronRunSheet(m_result, m_model->selectedRun(), this, [model](const QUuid &id) {
        if (model && model->selectedRun() && model->selectedRun()->id == id)
            model->setSelectedRun(std::nullopt);
    });
}
