/*
 * Shows the backend's status as a header with an online pill and a refresh button, above cards for
 * health, counts and the raw report. The view owns a StatusModel and redraws from its signals; it
 * does not read replies itself. Each change updates the busy, error and loading indicators, while
 * the cards are built again only when the report revision has moved. The pointers kept to labels
 * inside the cards belong to the current set and are cleared before a new one is made. Loading
 * starts when the view is first shown.
 */
#include "insight/StatusView.h"

#include "client/BoundedText.h"
#include "insight/InsightColumn.h"
#include "insight/StatusModel.h"
#include "insight/StatusReport.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/RowCap.h"
#include "ui/UIComponents.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// One count: the number over its name on a soft rounded fill.
class StatusTile final : public QWidget
{
public:
    StatusTile(const StatusReport::Tile &tile, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        layout->setSpacing(4);
        QFont numberFont = AppFont::style(TextStyle::Title2, QFont::Bold);
        numberFont.setStyleHint(QFont::Monospace); // digits of one width where the font has them
        number = plainLabel(StatusReport::countText(tile.count), numberFont, AppTheme::text(), this);
        // The name comes from a key in the report, so it goes through BoundedText before it
        // reaches a label.
        name = plainLabel(BoundedText::title(tile.title), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(),
                          this);
        layout->addWidget(number);
        layout->addWidget(name);
    }

    // Children of the tile, left readable so that countsSection can remember them for tileTexts().
    QLabel *number = nullptr;
    QLabel *name = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 10), AppTheme::withOpacity(AppTheme::systemGray(), 0.14));
    }
};

// Tiles in as many columns of at least `minimum` width as fit, 10 apart.
class TileGrid final : public QWidget
{
public:
    static constexpr int minimum = 140;
    static constexpr int spacing = 10;

    explicit TileGrid(QWidget *parent) : QWidget(parent)
    {
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(spacing);
    }

    void setTiles(const QList<QWidget *> &tiles)
    {
        m_tiles = tiles;
        // relayout() does nothing when the column count is unchanged. It never stores 0, so 0 here
        // forces the new tiles to be placed at any width.
        m_columns = 0;
        relayout(width());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        relayout(width());
    }

private:
    void relayout(int width)
    {
        // n columns need n * 140 + (n - 1) * 10, so one spacing is added to the width before
        // dividing by 150. A width of 440 gives 450 / 150 = 3 columns, while 439 gives 2. The
        // lower bound of 1 serves narrow widths and keeps the divisions by columns below valid.
        const int columns = std::max(1, (width + spacing) / (minimum + spacing));
        // Most steps of a resize leave the column count alone; the grid then only stretches its
        // cells and no tile has to move.
        if (columns == m_columns)
            return;
        m_columns = columns;
        // Every tile is taken out before the first goes back in, since a new column count can
        // change the cell of nearly all of them.
        for (QWidget *tile : std::as_const(m_tiles))
            m_grid->removeWidget(tile);
        // Filled row by row: with 3 columns the fifth tile, i = 4, lands in row 1, column 1.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles.at(i), i / columns, i % columns);
        for (int c = 0; c < 16; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    }

    QGridLayout *m_grid = nullptr;
    QList<QWidget *> m_tiles;
    int m_columns = 0;
};

} // namespace

StatusView::StatusView(BackendManager *backend, QWidget *parent) : QWidget(parent), m_model(new StatusModel(this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new WorkspaceHeader(QStringLiteral("Status"), QStringLiteral("waveform.path.ecg"), subtitle, this);
    m_header->actionsLayout()->setSpacing(8);
    m_pill = new StatusPill(QStringLiteral("Offline"), AppTheme::systemOrange(), QStringLiteral("circle.fill"), m_header);
    m_header->addAction(m_pill);
    m_busy = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_header);
    m_busy->hide();
    m_header->addAction(m_busy);
    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, m_header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(plainToolTip(QStringLiteral("Refresh backend status")));
    m_header->addAction(m_refresh);
    layout->addWidget(m_header);

    const InsightColumn cards = insightColumn(columnWidth, this);
    layout->addWidget(cards.scroll, 1);
    QWidget *body = cards.body;
    QVBoxLayout *column = cards.column;

    // The error and loading rows are made once and stay in the column; rebuild() only switches
    // their visibility. They come before the cards, so an error appears above the last good
    // report.
    m_errorRow = new QWidget(body);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    errorLayout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemRed(), 14,
                                          m_errorRow),
                           0, Qt::AlignTop);
    m_errorText = plainLabel(QString(), AppFont::style(TextStyle::Body), AppTheme::systemRed(), m_errorRow);
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorText, 1);
    m_errorRow->hide();
    column->addWidget(m_errorRow);

    m_loadingRow = new QWidget(body);
    auto *loadingLayout = new QHBoxLayout(m_loadingRow);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setSpacing(10);
    loadingLayout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_loadingRow));
    loadingLayout->addWidget(plainLabel(loadingText, AppFont::style(TextStyle::Body), AppTheme::secondaryText(),
                                        m_loadingRow));
    loadingLayout->addStretch(1);
    column->addWidget(m_loadingRow);

    // The cards get an area of their own, so rebuild() can swap them without disturbing the rows
    // above.
    auto *cardsArea = new QWidget(body);
    m_cardsLayout = new QVBoxLayout(cardsArea);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(16);
    column->addWidget(cardsArea);

    // The model is the context object, so the connection ends with it. The task load() returns is
    // not awaited; the outcome arrives through changed().
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->load(); });
    connect(m_model, &StatusModel::changed, this, &StatusView::rebuild);
    connect(m_model, &StatusModel::onlineChanged, this, &StatusView::refreshPill);

    if (backend) {
        QPointer<BackendManager> source(backend);
        auto follow = [this, source] {
            if (source)
                m_model->setOnline(source->state().is(BackendManager::Phase::Running));
        };
        // The signal reports later changes only, so the present state is read once by hand.
        follow();
        connect(backend, &BackendManager::stateChanged, this, follow);
    }
    // The model's signals are connected by now, so what changes from here on reaches the view.
    followClient(backend, m_model);
    // setOnline() emits nothing when the value stays false, so the pill and the rows are filled in
    // once directly instead of waiting for a signal.
    refreshPill();
    rebuild();
}

// Nothing is requested for a screen that has not been opened. Showing it again does not load
// again, since activate() returns early once the model is active.
void StatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->activate();
}

void StatusView::refreshPill()
{
    const bool online = m_model->isOnline();
    m_pill->setTitle(online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    m_pill->setTint(online ? AppTheme::systemGreen() : AppTheme::systemOrange());
}

// Finds a row by the exact label given in healthSection(), such as "LLM". The result is null for
// an unknown label and while no report has been shown. The label belongs to the current cards, so
// it should be looked up again after each report and not stored.
QLabel *StatusView::healthValue(const QString &label) const
{
    for (const auto &[name, value] : m_healthValues) {
        if (name == label)
            return value;
    }
    return nullptr;
}

// The members are stored as number and name but returned as name and number. The names are the
// shortened titles on screen, not the keys of the report.
QList<QPair<QString, QString>> StatusView::tileTexts() const
{
    QList<QPair<QString, QString>> texts;
    for (const auto &[number, name] : m_tiles) {
        if (number && name)
            texts.append({name->text(), number->text()});
    }
    return texts;
}

// Runs at the start and at the end of a load, as both emit changed(). The first part is cheap and
// runs each time; the second replaces the cards and is reached only for a new report.
void StatusView::rebuild()
{
    m_busy->setVisible(m_model->isBusy());
    const std::optional<QString> &error = m_model->error();
    m_errorText->setText(error ? BoundedText::banner(*error) : QString());
    m_errorRow->setVisible(error.has_value());
    // Shown while there is neither a report nor an error, which includes the time before a backend
    // client exists.
    m_loadingRow->setVisible(!m_model->status() && !error);

    // The cards are made again for each report received; the raw view keeps its disclosure state.
    if (m_shownRevision == m_model->reportRevision())
        return;
    // A failed load does not raise the revision, so the cards of the last report stay in place
    // beneath the error.
    m_shownRevision = m_model->reportRevision();
    // The old cards are taken out of the layout and hidden at once, so they do not show beside the
    // new ones; deleteLater() leaves their destruction to the event loop.
    if (m_cards) {
        m_cardsLayout->removeWidget(m_cards);
        m_cards->hide();
        m_cards->deleteLater();
    }
    // These lists and pointers refer to widgets of the old cards. They must be emptied before the
    // section methods below run, because those append to the lists.
    m_healthValues.clear();
    m_tiles.clear();
    m_rawToggle = nullptr;
    m_rawView = nullptr;
    if (!m_model->status())
        return;
    // Built under the cards area from the start, so the new cards are at no time a window of their
    // own.
    auto *cards = new QWidget(m_cardsLayout->parentWidget());
    auto *column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(healthSection(cards));
    column->addWidget(countsSection(cards));
    column->addWidget(rawSection(cards));
    m_cardsLayout->addWidget(cards);
    cards->show(); // now, not when the layout gets round to it
    m_cards = cards;
}

// Needs a report to be present, which rebuild() checks before calling. It also fills
// m_healthValues, so calling it twice without clearing that list would add every row twice.
QWidget *StatusView::healthSection(QWidget *parent)
{
    const JSONValue &report = *m_model->status();
    auto *card = new SurfaceCard(parent);
    QVBoxLayout *content = card->contentLayout();
    content->setSpacing(12);
    content->addWidget(new SectionHeader(QStringLiteral("Health"), QStringLiteral("Current backend configuration"), card));
    content->addWidget(new HairlineDivider(card));
    // The left-hand texts are also the keys healthValue() searches by, so rewording one changes
    // what its callers must ask for.
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("Version"), StatusReport::version(report)},
        {QStringLiteral("Databases"), StatusReport::database(report)},
        {QStringLiteral("LLM"), StatusReport::llmLine(report)},
        {QStringLiteral("Embeddings"), StatusReport::embeddingsLine(report)},
        {QStringLiteral("Reranking"), StatusReport::rerankLine(report)},
        {QStringLiteral("Extraction"), StatusReport::extraction(report)},
        {QStringLiteral("Data"), StatusReport::dataFolder(report)},
    };
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    int row = 0;
    for (const auto &[label, value] : rows) {
        auto *name = plainLabel(label, AppFont::style(TextStyle::Caption, QFont::Medium), AppTheme::secondaryText(), card);
        // One width for all names lines up the values whatever the labels' lengths.
        name->setFixedWidth(90);
        // Values such as paths and model names come from the backend at any length, so they are
        // cut to a limit before being laid out.
        auto *text = plainLabel(BoundedText::cut(value, BoundedText::descriptionLimit), AppFont::style(TextStyle::Body),
                                AppTheme::text(), card);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(text, row, 1, Qt::AlignTop);
        m_healthValues.append({label, text});
        ++row;
    }
    // The value column takes all spare width, which gives the wrapped texts room and keeps the
    // names narrow.
    grid->setColumnStretch(1, 1);
    content->addLayout(grid);
    return card;
}

// A report without usable counts still gets this card, with its heading and an empty grid.
QWidget *StatusView::countsSection(QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    QVBoxLayout *content = card->contentLayout();
    content->setSpacing(12);
    content->addWidget(new SectionHeader(QStringLiteral("Memory"), QStringLiteral("Counts across all stacks"), card));
    const QList<StatusReport::Tile> tiles = StatusReport::tiles(*m_model->status());
    auto *grid = new TileGrid(card);
    QList<QWidget *> widgets;
    // Only this many widgets are made. The tiles are already sorted, so the ones left out are
    // those last in key order.
    const qsizetype shown = RowCap::shownCount(tiles.size());
    for (qsizetype i = 0; i < shown; ++i) {
        auto *tile = new StatusTile(tiles.at(i), grid);
        widgets.append(tile);
        // Guarded pointers, because the labels die with their card; tileTexts() skips pairs whose
        // labels are gone.
        m_tiles.append(qMakePair(QPointer<QLabel>(tile->number), QPointer<QLabel>(tile->name)));
    }
    // The grid is not yet laid out in its card, so the columns chosen here are provisional; its
    // resizeEvent corrects them once the real width is known.
    grid->setTiles(widgets);
    content->addWidget(grid);
    QLabel *note = RowCap::makeNoteLabel(card);
    // The note gets both the total and the number shown, so it can account for the tiles left out.
    RowCap::updateNoteLabel(note, tiles.size(), shown);
    content->addWidget(note);
    return card;
}

QWidget *StatusView::rawSection(QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    QVBoxLayout *content = card->contentLayout();
    content->setSpacing(10);
    auto *toggle = new QToolButton(card);
    toggle->setText(QStringLiteral("Raw status"));
    toggle->setFont(AppFont::style(TextStyle::Headline));
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The open state is kept in the view and not in the card, so a card made for a new report
    // starts with the arrow and the text as the user left them.
    toggle->setArrowType(m_rawOpen ? Qt::DownArrow : Qt::RightArrow);
    content->addWidget(toggle, 0, Qt::AlignLeft);
    auto *raw = new PlainTextOutputView(card);
    raw->setAccessibleName(toggle->text());
    QFont mono = AppFont::monospaced(AppFont::textStyleSize(TextStyle::Caption));
    raw->setFont(mono);
    // The text is filled in even while closed, so opening it only has to change the visibility.
    raw->setPlainText(m_model->status()->pretty());
    raw->setMinimumHeight(240);
    raw->setVisible(m_rawOpen);
    content->addWidget(raw);
    // The captured button and text view are children of the same card and go with it, and the
    // connection ends with the button, so the handler does not run on widgets of an earlier card.
    connect(toggle, &QToolButton::clicked, this, [this, toggle, raw] {
        const bool open = !m_rawOpen;
        m_rawOpen = open;
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        raw->setVisible(open);
    });
    // Remembered for the current card only; rebuild() sets both to null before the next one is
    // made.
    m_rawToggle = toggle;
    m_rawView = raw;
    return card;
}
