/*
 * Builds the history dialog and keeps it in step with a FlowVersionsModel. The constructor lays
 * out the header, the banner and the scrolling list, connects the model's signals and only then
 * starts the load. New versions rebuild the rows through showVersions() and makeRow(), while
 * loading and error changes only run refreshState(). m_rows holds plain pointers to widgets in
 * m_listLayout, so the two have to be changed together.
 */
#include "memory/FlowVersionsView.h"

#include "memory/FlowClampedText.h"
#include "memory/FlowRecords.h"
#include "memory/FlowVersionsModel.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {
constexpr int procedureLines = 4;
} // namespace

FlowVersionsView::FlowVersionsView(FlowVersionsModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setWindowModality(Qt::WindowModal);
    // Closing deletes the dialog with its child widgets, so plain pointers to it or its rows end
    // there; the model lives on.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(sheetWidth, sheetHeight);
    setWindowTitle(QStringLiteral("Flow history"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->addWidget(plainLabel(QStringLiteral("Flow history"), AppFont::style(TextStyle::Title3, QFont::DemiBold),
                                 AppTheme::text(), this));
    header->addStretch(1);
    m_done = new AppButton(QStringLiteral("Done"), AppButton::Kind::Bordered, this);
    // Return presses this button. The Restore buttons give up auto-default in makeRow() so that
    // they don't take the key over when focused.
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    column->addLayout(header);

    m_banner = new ErrorBanner(QString(), this);
    column->addWidget(m_banner);

    auto *card = new HairlineSurface(10, AppTheme::surface(), this);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    auto *scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(scroll);
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 4, 12, 4);
    m_listLayout->setSpacing(0);
    // Keeps the rows at the top of the card. It has to remain the last item, because
    // showVersions() removes items until one is left.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    cardLayout->addWidget(scroll);
    column->addWidget(card, 1);

    connect(m_model, &FlowVersionsModel::versionsChanged, this, &FlowVersionsView::showVersions);
    connect(m_model, &FlowVersionsModel::loadingChanged, this, &FlowVersionsView::refreshState);
    connect(m_model, &FlowVersionsModel::errorChanged, this, &FlowVersionsView::refreshState);
    // A model that already holds versions shows them at once, before the reply to the load below.
    showVersions();
    m_model->load();
}

// Creates the widgets of one row under m_list but leaves placing them to showVersions(). In the
// returned Row, currentTag is set only for the current version and restore only for the others.
FlowVersionsView::Row FlowVersionsView::makeRow(const JSONValue &version)
{
    Row row;
    row.widget = new QWidget(m_list);
    auto *line = new QHBoxLayout(row.widget);
    line->setContentsMargins(0, 5 + 6, 0, 5 + 6);
    line->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QHBoxLayout;
    title->setSpacing(7);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(mono, AppFont::textStyleSize(TextStyle::Headline));
    mono.setWeight(QFont::DemiBold);
    // Version 3 reads "v3".
    row.version = plainLabel(QStringLiteral("v") + QString::number(FlowFields::versionNumber(version)), mono,
                             AppTheme::text(), row.widget);
    title->addWidget(row.version);
    const bool current = FlowVersionsModel::isCurrent(version);
    if (current) {
        row.currentTag = plainLabel(QStringLiteral("Current"), AppFont::style(TextStyle::Caption), AppTheme::accent(),
                                    row.widget);
        title->addWidget(row.currentTag);
    }
    title->addStretch(1);
    texts->addLayout(title);
    row.name = plainLabel(FlowFields::text(version, QStringLiteral("name")),
                          AppFont::style(TextStyle::Callout, QFont::Medium), AppTheme::text(), row.widget);
    texts->addWidget(row.name);
    row.procedure = new FlowClampedLabel(FlowFields::text(version, QStringLiteral("procedure")),
                                         AppFont::style(TextStyle::Caption), AppTheme::secondaryText(),
                                         procedureLines, row.widget);
    texts->addWidget(row.procedure);
    line->addLayout(texts, 1);

    if (!current) {
        row.restore = new AppButton(QStringLiteral("Restore"), AppButton::Kind::Bordered, row.widget);
        row.restore->setAutoDefault(false);
        // The buttons all read "Restore"; the description tells a screen reader which version each
        // belongs to.
        row.restore->setAccessibleDescription(row.version->text());
        // The version is captured by value, since a reload replaces the list that the reference
        // points into.
        connect(row.restore, &QPushButton::clicked, this, [model = m_model, version] { model->restore(version); });
        line->addWidget(row.restore, 0, Qt::AlignVCenter);
    }
    return row;
}

void FlowVersionsView::showVersions()
{
    // Everything before the closing stretch: the rows and the rules between them.
    while (m_listLayout->count() > 1) {
        // takeAt() hands over the layout item alone, and deleting that item leaves its widget
        // alive, so both are deleted.
        QLayoutItem *item = m_listLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_rows.clear();
    // Counts layout slots, not versions. Three versions fill slots 0 to 4 as row, rule, row, rule,
    // row, with the stretch pushed on to slot 5.
    int position = 0;
    for (const JSONValue &version : m_model->versions()) {
        if (position > 0)
            m_listLayout->insertWidget(position++, new HairlineDivider(m_list));
        const Row row = makeRow(version);
        m_listLayout->insertWidget(position++, row.widget);
        m_rows.append(row);
    }
    // The new buttons start out enabled, but load() emits versionsChanged while it is still
    // loading; this disables them until loadingChanged follows.
    refreshState();
}

void FlowVersionsView::refreshState()
{
    // No restore can be started from a row while a load or another restore is running.
    for (const Row &row : m_rows) {
        if (row.restore)
            row.restore->setEnabled(!m_model->loading());
    }
    const auto error = m_model->error();
    m_banner->setMessage(error.value_or(QString()));
    m_banner->setVisible(error.has_value());
}
