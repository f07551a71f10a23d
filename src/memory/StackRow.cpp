/*
 * Creates the widgets of one stack's row once, in the constructor, and afterwards changes what
 * they show only in refresh(). Clicks go straight to StacksModel with the stack name, and the row
 * connects to no signal of the model, so its owner has to call refresh() after a model change. The
 * model is held in a QPointer and tested before it is used, so a row that outlives it ignores
 * clicks. The saved-results panel is the one part made and deleted later; it starts its own load
 * as soon as it is constructed.
 */
#include "memory/StackRow.h"

#include "client/BoundedText.h"
#include "memory/StackSavedResultsView.h"
#include "memory/StacksModel.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int rowInset = 14;
constexpr int lineGap = 12;
constexpr qreal outlineRadius = 10;

// A button text is read for "&" mnemonics; a stack name is shown as it is.
QString literalButtonText(const QString &text)
{
    // QString::replace edits in place, so a copy is changed. "R&D" becomes "R&&D", which the
    // button draws as "R&D"; left single, the "&" would vanish and make D a shortcut.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

StackRow::StackRow(const QString &name, StacksModel *model, QWidget *parent)
    : QWidget(parent), m_name(name), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(rowInset, rowInset, rowInset, rowInset);
    layout->setSpacing(lineGap);

    // Header line.
    auto *headerRow = new QHBoxLayout;
    m_header = new QToolButton(this);
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setText(literalButtonText(BoundedText::title(name)));
    // The accessible name is not read for mnemonics, so it takes the title without doubled
    // ampersands.
    m_header->setAccessibleName(BoundedText::title(name));
    m_header->setFont(AppFont::style(TextStyle::Headline));
    m_header->setCursor(Qt::PointingHandCursor);
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->toggleExpanded(m_name);
    });
    headerRow->addWidget(m_header);
    headerRow->addStretch(1);
    m_switch = new AppButton(QStringLiteral("Switch"), AppButton::Kind::Bordered, this);
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->select(m_name);
    });
    headerRow->addWidget(m_switch);
    layout->addLayout(headerRow);

    // Action bar.
    m_actions = new QWidget(this);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    m_summarize = new AppButton(StacksModel::summarizeAction().button, AppButton::Kind::Bordered, m_actions);
    m_clusters = new AppButton(StacksModel::clustersAction().button, AppButton::Kind::Bordered, m_actions);
    m_clear = new AppButton(StacksModel::clearAction().button, AppButton::Kind::Destructive, m_actions);
    m_delete = new AppButton(QStringLiteral("Delete Stack\u2026"), AppButton::Kind::Destructive, m_actions);
    actions->addWidget(m_summarize);
    actions->addWidget(m_clusters);
    actions->addStretch(1);
    actions->addWidget(m_clear);
    actions->addWidget(m_delete);
    connect(m_summarize, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->summarize(m_name);
    });
    connect(m_clusters, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->buildClusters(m_name);
    });
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->setClearTarget(m_name);
    });
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->setDeleteTarget(m_name);
    });
    layout->addWidget(m_actions);

    // Status line: the running indicator, or the last outcome.
    m_progressLine = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progressLine);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    progress->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_progressLine));
    m_progressLabel = plainLabel(QString(), AppFont::style(TextStyle::Callout), AppTheme::text(), m_progressLine);
    progress->addWidget(m_progressLabel);
    progress->addStretch(1);
    layout->addWidget(m_progressLine);
    m_status = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_status);

    // Comes last because refresh() uses the widgets above without testing them for null.
    refresh();
}

void StackRow::refresh()
{
    if (!m_model)
        return;
    const bool open = m_model->isExpanded(m_name);
    m_header->setIcon(Icons::icon(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                  AppTheme::text(), 14));
    m_switch->setEnabled(m_model->canSwitchTo(m_name));
    // Disabling the container disables its four buttons together. The model is asked without a
    // stack name, so the answer is not particular to this row.
    m_actions->setEnabled(m_model->canRunActions());

    const bool running = m_model->runningStack() == m_name;
    m_progressLine->setVisible(running);
    m_progressLabel->setText(m_model->runningLabel());
    m_progressLine->setAccessibleName(m_model->runningLabel());
    const auto status = m_model->actionStatuses().constFind(m_name);
    // A running action hides the last outcome, so the progress line and the status line are never
    // both shown. The iterator is read below only when a status was found.
    const bool hasStatus = !running && status != m_model->actionStatuses().constEnd();
    m_status->setVisible(hasStatus);
    m_status->setText(hasStatus ? *status : QString());

    // The panel: a new identity replaces it with a fresh one, which loads again.
    const QString identity = open ? m_model->panelIdentity(m_name) : QString();
    // A closed row has a null identity, so closing drops the panel just as a changed identity
    // does. This relies on the identity of an open stack not being empty. While the identity stays
    // the same, the panel keeps its data, tab and selection through each refresh.
    if (m_panel && identity != m_panelIdentity) {
        delete m_panel; // at once: a late reply of its load must find it gone
        m_panel = nullptr;
    }
    m_panelIdentity = identity;
    if (open && !m_panel) {
        // The tab and the client are read only here. A later change of either reaches the panel
        // only if the model also gives a new identity.
        m_panel = new StackSavedResultsView(m_name, m_model->panelTab(m_name), m_model->client(), this);
        layout()->addWidget(m_panel);
    }
}

void StackRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Only the outline is drawn here. The children stay clear of its rounded corners because
    // rowInset, 14, is larger than outlineRadius, 10.
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, QRectF(rect()), outlineRadius, 1, AppTheme::border());
}
