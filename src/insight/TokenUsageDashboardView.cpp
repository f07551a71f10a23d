/*
 * Draws the token usage dashboard: a header that stays put above a scrolled column with the
 * controls card, an error banner and a content area. User input goes to the model, which the view
 * creates and owns, and comes back as its changed signal. Each such signal updates the controls in
 * place but throws the content away and builds it anew from the model's current state. Requests
 * begin when the view is first shown, because showEvent activates the model. The section builders
 * read a snapshot already narrowed to the selected model and hold no state besides the list of
 * stage bars.
 */
#include "insight/TokenUsageDashboardView.h"

#include "client/BoundedText.h"
#include "insight/InsightColumn.h"
#include "insight/TokenUsageDashboardModel.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/RowCap.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;
using Model = TokenUsageDashboardModel;

namespace {

// Ends the content under each snapshot. It names the periods "Session" and "All time" as the
// picker does, so renaming a segment means changing this text too.
const QString methodologyText = QStringLiteral(
    "Provider-reported token counts and phase timings are used when available. If a provider omits token counts, "
    "estimates are based on prompt/output text; if it omits separate prompt or generation timings, request latency "
    "is used as an estimate. Session shows the active chat only; All time includes every saved chat. Historical "
    "records without an exact model identifier are grouped under Unknown / historical.");
// The closing paragraph of the notes. It lists the stages by name, so it has to follow any change
// in what is metered.
const QString scopeText = QStringLiteral(
    "This view meters text-generation stages: Chat, Flow, Context, and Trimmer. Embedding and reranking token usage "
    "is not included because those integrations do not currently expose equivalent usage counters to the dashboard.");

QLabel *caption(const QString &text, const QColor &color, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    return plainLabel(text, AppFont::style(TextStyle::Caption, weight), color, parent);
}

// Equal stretch on both columns shares the width evenly as far as the cards' minimum sizes allow.
// The grid has no parent yet: the caller must hand it to a widget or to another layout, which then
// owns it.
QGridLayout *twoColumns()
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(0, 10);
    grid->setColumnMinimumWidth(1, 10);
    return grid;
}

// Takes finished text, so number formatting stays with the caller. Highlighting changes the icon's
// colour and nothing else.
QWidget *metricCard(const QString &title, const QString &value, const QString &detail, const QString &icon,
                    bool highlighted, QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    header->addWidget(new SymbolView(icon, highlighted ? AppTheme::accent() : AppTheme::secondaryText(), 13, card));
    header->addWidget(caption(title, AppTheme::secondaryText(), card, QFont::Medium), 1);
    column->addLayout(header);
    column->addWidget(plainLabel(value, AppFont::display(25, QFont::DemiBold), AppTheme::text(), card));
    auto *detailLabel = caption(detail, AppTheme::tertiaryText(), card);
    detailLabel->setWordWrap(true);
    // Keeps at least this height for the detail even when it is short; the top alignment below
    // then starts the text right under the value instead of centring it.
    detailLabel->setMinimumHeight(28);
    detailLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(detailLabel);
    return card;
}

// A throughput tile on the muted fill.
class ThroughputTile final : public QWidget
{
public:
    // The value is a formatted rate without its unit, which the tile adds itself. An estimated
    // rate gets an orange tag beside the detail; the number looks the same either way.
    ThroughputTile(const QString &title, const QString &value, const QString &detail, bool estimated,
                   const QString &icon, QWidget *parent)
        : QWidget(parent)
    {
        setMinimumHeight(82);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        header->addWidget(new SymbolView(icon, AppTheme::accent(), 13, this));
        header->addWidget(caption(title, AppTheme::secondaryText(), this, QFont::Medium), 1);
        column->addLayout(header);
        auto *valueRow = new QHBoxLayout;
        valueRow->setSpacing(6);
        QFont rateFont = AppFont::display(26, QFont::DemiBold);
        // Bottom alignment here and on the unit lines the small "tok/s" up with the foot of the
        // large number; by default it would be centred against it.
        valueRow->addWidget(plainLabel(value, rateFont, AppTheme::text(), this), 0, Qt::AlignBottom);
        valueRow->addWidget(caption(QStringLiteral("tok/s"), AppTheme::secondaryText(), this), 0, Qt::AlignBottom);
        valueRow->addStretch(1);
        column->addLayout(valueRow);
        auto *detailRow = new QHBoxLayout;
        detailRow->setSpacing(6);
        detailRow->addWidget(caption(detail, AppTheme::tertiaryText(), this));
        if (estimated) {
            detailRow->addWidget(plainLabel(QStringLiteral("Estimated"), AppFont::system(10, QFont::Medium),
                                            AppTheme::systemOrange(), this));
        }
        detailRow->addStretch(1);
        column->addLayout(detailRow);
        // Takes up spare height when the grid makes the tile taller than its contents, so the rows
        // stay together at the top.
        column->addStretch(1);
    }

protected:
    // Paints just the rounded background. The labels and the symbol are child widgets, which Qt
    // draws afterwards on top of it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), AppTheme::surfaceMuted());
    }
};

// A label with a leading symbol, in the caption style.
QWidget *iconCaption(const QString &text, const QString &icon, QWidget *parent)
{
    // Without margins the pair lines up with the plain captions in the same row. The box is the
    // parent of both parts, so they go away together.
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(new SymbolView(icon, AppTheme::secondaryText(), 10, box));
    row->addWidget(caption(text, AppTheme::secondaryText(), box));
    return box;
}

} // namespace

// The model is created before any widget, since the connections and the first drawing at the end
// depend on it. As a child of the view it is destroyed along with it.
TokenUsageDashboardView::TokenUsageDashboardView(BackendManager *backend, const std::optional<QString> &activeChatId,
                                                 QWidget *parent)
    : QWidget(parent), m_model(new Model(activeChatId, this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new WorkspaceHeader(QStringLiteral("Dashboard"), QStringLiteral("chart.bar.xaxis"), QString(), this);
    m_header->actionsLayout()->setSpacing(8);
    // Created without a title or icon; refreshControls fills both in from the scope before the
    // constructor ends.
    m_pill = new StatusPill(QString(), AppTheme::secondaryText(), QString(), m_header);
    m_header->addAction(m_pill);
    m_busy = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_header);
    m_busy->hide();
    m_header->addAction(m_busy);
    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, m_header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(plainToolTip(refreshHelp));
    m_header->addAction(m_refresh);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    const InsightColumn cards = insightColumn(columnWidth, this);
    // The stretch gives the scroll area all the height left below the header and divider, so those
    // two never scroll away.
    layout->addWidget(cards.scroll, 1);
    QWidget *body = cards.body;
    QVBoxLayout *column = cards.column;

    // The controls card: the scope and the model filter.
    auto *controls = new SurfaceCard(body);
    auto *controlsRow = new QHBoxLayout;
    controlsRow->setSpacing(14);
    auto *periodColumn = new QVBoxLayout;
    periodColumn->setSpacing(6);
    periodColumn->addWidget(caption(QStringLiteral("Usage period"), AppTheme::secondaryText(), controls, QFont::Medium));
    m_scopePicker = new SegmentedControl({{QStringLiteral("Session"), {}}, {QStringLiteral("All time"), {}}}, controls);
    m_scopePicker->setFixedWidth(220);
    m_scopePicker->setAccessibleName(QStringLiteral("Usage period"));
    periodColumn->addWidget(m_scopePicker);
    controlsRow->addLayout(periodColumn);
    // Pushes the model filter to the right edge. The fixed spacing after it keeps a gap between
    // the two pickers when the card is too narrow for the stretch to grow.
    controlsRow->addStretch(1);
    controlsRow->addSpacing(8);
    auto *modelColumn = new QVBoxLayout;
    modelColumn->setSpacing(6);
    modelColumn->addWidget(caption(QStringLiteral("Filter by model"), AppTheme::secondaryText(), controls, QFont::Medium));
    m_modelPicker = new QComboBox(controls);
    m_modelPicker->setMaximumWidth(270);
    m_modelPicker->setMinimumWidth(200);
    // Sizes the box by a minimum number of characters instead of its longest item, so a long model
    // name can't widen the card. The limits above keep it between 200 and 270 pixels.
    m_modelPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_modelPicker->setAccessibleName(QStringLiteral("Filter by model"));
    modelColumn->addWidget(m_modelPicker);
    controlsRow->addLayout(modelColumn);
    controls->contentLayout()->addLayout(controlsRow);
    column->addWidget(controls);

    m_error = new ErrorBanner(QString(), body);
    m_error->hide();
    column->addWidget(m_error);

    auto *contentArea = new QWidget(body);
    // Holds at most one widget, the current content, which rebuildContent swaps out. The
    // surrounding column, and with it the position below the banner, stays untouched.
    m_contentLayout = new QVBoxLayout(contentArea);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    column->addWidget(contentArea);

    connect(m_refresh, &QPushButton::clicked, this, &TokenUsageDashboardView::refresh);
    // Index 1 is "All time" because of the order in which the segments were given above. Should
    // setCurrentIndex in refreshControls send this signal back, setScope finds the scope unchanged
    // and the loop ends there.
    connect(m_scopePicker, &SegmentedControl::currentIndexChanged, m_model, [model = m_model](int index) {
        model->setScope(index == 1 ? TokenUsageScope::allTime : TokenUsageScope::session);
    });
    // QComboBox sends activated for a choice by the user and not for setCurrentIndex, so
    // refreshControls can't feed its own update back. The name is looked up by index in
    // m_pickerValues, as the visible titles may differ from it; an index out of range means all
    // models.
    connect(m_modelPicker, &QComboBox::activated, m_model, [this](int index) {
        m_model->setSelectedModel(m_pickerValues.value(index, Model::allModelsKey));
    });
    // One signal covers both halves. Controls come first, and both read the model's state at that
    // moment, so nothing is passed along.
    connect(m_model, &Model::changed, this, [this] {
        refreshControls();
        rebuildContent();
    });

    followClient(backend, m_model);
    // The model reports changes, not its starting state, so the first picture is drawn by hand.
    // Without these two calls the pill, the picker and the content area would stay blank until
    // some change arrived.
    refreshControls();
    rebuildContent();
}

void TokenUsageDashboardView::setActiveChatId(const std::optional<QString> &id)
{
    m_model->setActiveChatId(id);
}

void TokenUsageDashboardView::showEvent(QShowEvent *event)
{
    // Runs on each show, but activate returns at once after the first. Showing the screen again
    // therefore starts no new request by itself.
    QWidget::showEvent(event);
    m_model->activate();
}

void TokenUsageDashboardView::refresh()
{
    // The returned task is dropped: the coroutine carries on without it, and its result or error
    // reaches the view through the changed signal.
    m_model->refresh();
}

QList<QProgressBar *> TokenUsageDashboardView::stageBars() const
{
    // The pointers belong to the current content and are good until the next rebuild, which any
    // changed signal triggers, so callers shouldn't keep them.
    QList<QProgressBar *> bars;
    for (const QPointer<QProgressBar> &bar : m_bars) {
        if (bar)
            bars.append(bar);
    }
    return bars;
}

void TokenUsageDashboardView::refreshControls()
{
    // The scope alone decides the subtitle, the pill and the selected segment, so the three can't
    // disagree.
    const bool allTime = m_model->scope() == TokenUsageScope::allTime;
    m_header->setSubtitle(allTime ? QStringLiteral("Token consumption and model throughput across all saved chats.")
                                  : QStringLiteral("Token usage for the selected chat session."));
    m_pill->setTitle(allTime ? QStringLiteral("All time") : QStringLiteral("Session"));
    m_pill->setIcon(allTime ? QStringLiteral("clock") : QStringLiteral("bubble.left"));
    m_busy->setVisible(m_model->isLoading());
    // Off while a request is loading, so repeated clicks can't pile up requests.
    m_refresh->setEnabled(!m_model->isLoading());
    m_scopePicker->setCurrentIndex(allTime ? 1 : 0);

    const std::optional<QString> &error = m_model->errorMessage();
    // The model clears its error when a new request starts, so the banner disappears on a retry
    // and returns if that fails too. A reply stored earlier under the same key stays visible below
    // it.
    m_error->setMessage(error ? BoundedText::banner(*error) : QString());
    m_error->setVisible(error.has_value());

    // The picker: "All models", then the stored reply's models in its order,
    // filled in one go (a reply may list very many).
    QStringList values{Model::allModelsKey};
    values += m_model->pickerModels();
    // Clearing, filling and selecting would each send signals of the combo box; they are held back
    // until this function returns.
    const QSignalBlocker blocker(m_modelPicker);
    // The changed signal also comes when loading starts or an error appears, with the same models
    // as before. Comparing first leaves the items alone in those cases.
    if (values != m_pickerValues) {
        QStringList titles{QStringLiteral("All models")};
        titles.reserve(values.size());
        // Starts at 1 because entry 0 is the internal key, shown as "All models". Values and
        // titles must stay in step: with models "a" and "b", index 2 is "b" in both lists.
        for (qsizetype i = 1; i < values.size(); ++i)
            titles.append(BoundedText::title(values.at(i)));
        m_modelPicker->clear();
        m_modelPicker->addItems(titles);
        m_pickerValues = values;
    }
    // For a name not in the list indexOf gives -1, which would leave the combo box blank, so the
    // first entry is selected instead.
    const qsizetype selected = m_pickerValues.indexOf(m_model->selectedModel());
    m_modelPicker->setCurrentIndex(selected >= 0 ? int(selected) : 0);
}

void TokenUsageDashboardView::rebuildContent()
{
    // Deletion waits for the event loop, so the old content is first taken out of the layout and
    // hidden; otherwise it would be visible together with its replacement for a moment.
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    // The old bars still exist until the deferred deletion, so their guarded pointers are not null
    // yet. Without clearing, stageBars would return old and new bars mixed.
    m_bars.clear();
    QWidget *parent = m_contentLayout->parentWidget();
    QWidget *content = nullptr;
    // The model has already ranked the cases, so exactly one applies. Each branch either builds
    // one widget under the content area or leaves the pointer null.
    switch (m_model->content()) {
    case Model::Content::noActiveChat: {
        auto *card = new SurfaceCard(parent);
        QVBoxLayout *column = card->contentLayout();
        column->setSpacing(7);
        auto *title = new QHBoxLayout;
        title->setSpacing(6);
        title->addWidget(new SymbolView(QStringLiteral("bubble.left.and.bubble.right"), AppTheme::text(), 15, card));
        title->addWidget(plainLabel(noChatTitle, AppFont::style(TextStyle::Headline), AppTheme::text(), card), 1);
        column->addLayout(title);
        auto *message = plainLabel(noChatMessage, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), card);
        message->setWordWrap(true);
        column->addWidget(message);
        content = card;
        break;
    }
    case Model::Content::data:
        // The snapshot can be dereferenced because content() answers "data" just when
        // displayedSnapshot() has a value, and nothing changes the model in between. The temporary
        // lives until the call returns, so the builders must not keep a reference to it.
        content = contentWithData(*m_model->displayedSnapshot(), parent);
        break;
    case Model::Content::loading: {
        // Reached when there is no reply to show for the current key. Refreshing figures already
        // on screen keeps them there, and the header's indicator alone shows the activity.
        auto *card = new SurfaceCard(parent);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, card));
        row->addWidget(plainLabel(loadingText, AppFont::style(TextStyle::Body), AppTheme::secondaryText(), card), 1);
        card->contentLayout()->addLayout(row);
        content = card;
        break;
    }
    // Nothing is loading and no reply fits the key, as after a failed first request; the banner
    // above then carries the message.
    case Model::Content::nothing:
        break;
    }
    if (content) {
        m_contentLayout->addWidget(content);
        content->show(); // now, not when the layout gets round to it
    }
    // Null when there was nothing to show, which makes the next rebuild skip the removal step.
    m_content = content;
}

QWidget *TokenUsageDashboardView::contentWithData(const TokenUsageSnapshot &shown, QWidget *parent)
{
    // One box is the parent of all four sections, so rebuildContent can remove the whole content
    // by deleting a single widget.
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(overviewSection(shown, box));
    column->addWidget(throughputSection(shown, box));
    column->addWidget(stageSection(shown, box));
    column->addWidget(methodologyNote(shown, box));
    return box;
}

QWidget *TokenUsageDashboardView::overviewSection(const TokenUsageSnapshot &shown, QWidget *parent)
{
    auto *box = new QWidget(parent);
    // Created without a parent and given to the box on the next line, which makes the box its
    // owner; the cards are then placed by row and column.
    QGridLayout *grid = twoColumns();
    box->setLayout(grid);
    // The scope affects the wording of the first card alone. The figures come from the snapshot,
    // which was asked for under this same scope.
    const bool allTime = m_model->scope() == TokenUsageScope::allTime;
    grid->addWidget(metricCard(QStringLiteral("Total tokens consumed"), Model::countText(shown.totalTokens),
                               allTime ? QStringLiteral("Across all saved chats")
                                       : QStringLiteral("In the selected chat session"),
                               QStringLiteral("sum"), true, box),
                    0, 0);
    grid->addWidget(metricCard(QStringLiteral("Prompt tokens"), Model::countText(shown.inputTokens),
                               QStringLiteral("Input processed by text models"), QStringLiteral("arrow.down.to.line"),
                               false, box),
                    0, 1);
    grid->addWidget(metricCard(QStringLiteral("Generated tokens"), Model::countText(shown.outputTokens),
                               QStringLiteral("Model output tokens"), QStringLiteral("arrow.up.from.line"), false, box),
                    1, 0);
    // This card packs two counts: the chats make up the large value and the turns move to the
    // detail line.
    grid->addWidget(metricCard(QStringLiteral("Chats and turns"), Model::countText(shown.chatCount) + QStringLiteral(" chats"),
                               Model::countText(shown.turnCount) + QStringLiteral(" saved turns in this scope"),
                               QStringLiteral("bubble.left.and.bubble.right"), false, box),
                    1, 1);
    return box;
}

QWidget *TokenUsageDashboardView::throughputSection(const TokenUsageSnapshot &shown, QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(14);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("gauge.with.dots.needle.67percent"), AppTheme::accent(), 15, card));
    header->addWidget(plainLabel(QStringLiteral("Model throughput"), AppFont::style(TextStyle::Headline), AppTheme::text(),
                                 card));
    header->addStretch(1);
    header->addWidget(caption(QStringLiteral("tok/s"), AppTheme::tertiaryText(), card, QFont::Medium));
    column->addLayout(header);
    QGridLayout *grid = twoColumns();
    // Without stages both tiles say that there is no usage instead of explaining the unit. The
    // rates are printed either way, so the tiles keep their layout.
    const bool none = shown.stages.isEmpty();
    const QString noUsage = QStringLiteral("No usage in this scope");
    grid->addWidget(new ThroughputTile(QStringLiteral("Prompt processing speed"), Model::rateText(shown.promptRate),
                                       none ? noUsage : QStringLiteral("Input tokens per second"),
                                       shown.promptRateEstimated, QStringLiteral("arrow.down.to.line"), card),
                    0, 0);
    grid->addWidget(new ThroughputTile(QStringLiteral("Token generation speed"), Model::rateText(shown.generationRate),
                                       none ? noUsage : QStringLiteral("Output tokens per second"),
                                       shown.generationRateEstimated, QStringLiteral("arrow.up.from.line"), card),
                    0, 1);
    column->addLayout(grid);
    return card;
}

QWidget *TokenUsageDashboardView::stageSection(const TokenUsageSnapshot &shown, QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(15);
    // With a model selected, its name appears once in the card's subtitle and is left out of each
    // row; without one, each row names its own model, since a stage can occur with several.
    const bool filtered = m_model->isFilteredByModel();

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(plainLabel(QStringLiteral("Token usage by stage"), AppFont::style(TextStyle::Headline),
                                 AppTheme::text(), card));
    titles->addWidget(caption(filtered ? QStringLiteral("Filtered to ") + BoundedText::title(m_model->selectedModel())
                                       : QStringLiteral("Grouped by stage and model"),
                              AppTheme::secondaryText(), card));
    header->addLayout(titles, 1);
    header->addWidget(caption(Model::countText(shown.stageRequestCount()) + QStringLiteral(" requests"),
                              AppTheme::secondaryText(), card, QFont::Medium),
                      0, Qt::AlignTop);
    column->addLayout(header);

    // The header with its request count stays in place, and one sentence stands in for the rows
    // and the note about their number.
    if (shown.stages.isEmpty()) {
        column->addWidget(plainLabel(noStagesText, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), card));
        return card;
    }
    // A reply may hold very many stages, and each row costs a good number of widgets, so the rows
    // are capped. The totals and the request count above still refer to the whole snapshot.
    const qsizetype count = RowCap::shownCount(shown.stages.size());
    for (qsizetype i = 0; i < count; ++i) {
        const TokenUsageStage &stage = shown.stages.at(i);
        // Puts a line between rows, so none appears above the first or below the last.
        if (i > 0)
            column->addWidget(new HairlineDivider(card));
        auto *row = new QVBoxLayout;
        row->setSpacing(8);

        auto *line = new QHBoxLayout;
        auto *names = new QVBoxLayout;
        names->setSpacing(3);
        names->addWidget(plainLabel(BoundedText::title(stage.title), AppFont::system(13, QFont::Medium), AppTheme::text(),
                                    card));
        if (!filtered) {
            names->addWidget(plainLabel(BoundedText::title(stage.model), AppFont::style(TextStyle::Caption2),
                                        AppTheme::tertiaryText(), card));
        }
        // The names take all spare width, which keeps the total and its unit at the right edge
        // however short the title is.
        line->addLayout(names, 1);
        line->addSpacing(8);
        QFont totalFont = AppFont::system(14, QFont::DemiBold);
        line->addWidget(plainLabel(Model::countText(stage.totalTokens), totalFont, AppTheme::text(), card), 0,
                        Qt::AlignTop);
        line->addWidget(caption(QStringLiteral("tokens"), AppTheme::secondaryText(), card), 0, Qt::AlignTop);
        row->addLayout(line);

        // Measured against the snapshot's total, not the largest stage: 250 tokens of 1000 give a
        // range of 0 to 1000 and a value of 250, a quarter of the bar. With a model selected the
        // total is that of the filtered snapshot.
        const Model::StageBar values = Model::stageBar(stage.totalTokens, shown.totalTokens);
        auto *bar = new QProgressBar(card);
        bar->setTextVisible(false);
        // The range has to come before the value, because QProgressBar ignores a value outside its
        // range and starts with 0 to 100. The maximum is at least 1; a range of 0 to 0 would turn
        // the bar into a moving busy indicator.
        bar->setRange(0, values.maximum);
        bar->setValue(values.value);
        bar->setFixedHeight(6);
        // Changes a copy of the bar's own palette, so its other colours remain. A stage that makes
        // up the whole total gets the full accent and the others a paler one.
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight,
                         values.full ? AppTheme::accent() : AppTheme::withOpacity(AppTheme::accent(), 0.78));
        bar->setPalette(palette);
        row->addWidget(bar);
        // Recorded in row order for stageBars; the card remains the owner.
        m_bars.append(bar);

        auto *figures = new QHBoxLayout;
        figures->setSpacing(12);
        figures->addWidget(iconCaption(QStringLiteral("In ") + Model::countText(stage.inputTokens),
                                       QStringLiteral("arrow.down.left"), card));
        figures->addWidget(iconCaption(QStringLiteral("Out ") + Model::countText(stage.outputTokens),
                                       QStringLiteral("arrow.up.right"), card));
        // Keeps the input and output figures together on the left and the request count on the
        // right.
        figures->addStretch(1);
        figures->addWidget(caption(Model::countText(stage.requestCount) + QStringLiteral(" req."),
                                   AppTheme::secondaryText(), card));
        row->addLayout(figures);
        column->addLayout(row);
    }
    // Gets the full number of stages and the number of rows built, the two figures needed to tell
    // whether rows were left out.
    QLabel *note = RowCap::makeNoteLabel(card);
    RowCap::updateNoteLabel(note, shown.stages.size(), count);
    column->addWidget(note);
    return card;
}

// Up to three paragraphs under a small heading: the method first, the scope last, and between them
// one about this snapshot when it has something to report.
QWidget *TokenUsageDashboardView::methodologyNote(const TokenUsageSnapshot &shown, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(5);
    column->addWidget(caption(QStringLiteral("How to read these metrics"), AppTheme::secondaryText(), box,
                              QFont::DemiBold));
    // Captures by reference, which works because it is called just within this function, while the
    // box and column are alive. Word wrap lets the long text follow the column's width.
    auto paragraph = [&](const QString &text) {
        auto *label = caption(text, AppTheme::tertiaryText(), box);
        label->setWordWrap(true);
        column->addWidget(label);
    };
    paragraph(methodologyText);
    // Either condition is enough, so the sentence can report zero turns. Three legacy turns
    // without estimates read "3 historical turns" and end in "no"; no legacy turns with estimates
    // read "0 historical turns" and end in "yes".
    if (shown.legacyTurnCount > 0 || shown.usageEstimated) {
        paragraph(Model::countText(shown.legacyTurnCount)
                  + QStringLiteral(" historical turns use legacy metrics. Token usage estimates are present: ")
                  + (shown.usageEstimated ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral("."));
    }
    paragraph(scopeText);
    return box;
}
