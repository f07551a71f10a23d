/*
 * Builds the catalog area and fills it from one Shown value at a time. Choosing a tab, clearing
 * the search or opening an asset only emits a signal; the screen follows when display is called
 * with the new state. display passes that state to the tabs and the search row, then raises one of
 * three stacked pages: the loading notice, the grid or the empty state. The tab button measures
 * and paints itself, so its sizeHint and paintEvent must keep the same parts, fonts and paddings.
 */
#include "community/CommunityCatalogSection.h"

#include "community/CommunityAssetGrid.h"
#include "platform/Icons.h"
#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int tabPaddingX = 12;
constexpr int tabPaddingY = 9;
constexpr int tabSpacing = 7;

// The count keeps this font in the compact form and when its tab is chosen; only the label's font
// changes.
QFont countFont()
{
    return AppFont::system(10, QFont::Medium);
}

// A rounded hairline surface behind a row (the search row).
class SearchSurface final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        hairlineSurface(painter, QRectF(rect()), 11, AppTheme::surface());
    }
};

} // namespace

// --- tab ---------------------------------------------------------------------

CommunityCatalogTabButton::CommunityCatalogTabButton(CommunityTab tab, QWidget *parent)
    : QAbstractButton(parent), m_tab(tab)
{
    // text() holds the label alone, and both the measuring and the painting use it. The count is
    // added separately there, and through shownText for the accessible name.
    setText(CommunityTabs::label(tab));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // A fixed policy makes sizeHint the exact size, so each setter that changes the hint has to
    // call updateGeometry or the tab keeps its old width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(shownText());
    // A tab of the catalog's tab bar; the chosen one is drawn in the accent.
    AccessibleChoice::mark(this, AccessibleChoice::Kind::tab, [this] { return m_chosen; });
}

// The count is part of both the width and the accessible name: going from 9 to 10 adds a digit, so
// the name, the geometry and the pixels are all refreshed.
void CommunityCatalogTabButton::setCount(int count)
{
    if (m_count == count)
        return;
    m_count = count;
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

// Hiding the count also takes it out of the accessible name, so a screen reader does not announce
// a number that is not drawn.
void CommunityCatalogTabButton::setCountShown(bool shown)
{
    if (m_countShown == shown)
        return;
    m_countShown = shown;
    setAccessibleName(shownText());
    updateGeometry();
    update();
}

// The chosen label is DemiBold instead of Medium, so its width can change and the layout has to be
// told. The accessible name stays as it is; only the state is announced, after m_chosen has its
// new value because the callback given to AccessibleChoice reads it.
void CommunityCatalogTabButton::setChosen(bool chosen)
{
    if (m_chosen == chosen)
        return;
    m_chosen = chosen;
    updateGeometry();
    update();
    AccessibleChoice::stateChanged(this);
}

QString CommunityCatalogTabButton::shownText() const
{
    if (!m_countShown)
        return CommunityTabs::label(m_tab);
    return CommunityTabs::label(m_tab) + QLatin1Char(' ') + QString::number(m_count);
}

// Changes the paddings, the corner radius and the label's font size together. The accessible name
// does not depend on it.
void CommunityCatalogTabButton::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

int CommunityCatalogTabButton::paddingX() const
{
    return m_compact ? 10 : tabPaddingX;
}

int CommunityCatalogTabButton::paddingY() const
{
    return m_compact ? 7 : tabPaddingY;
}

qreal CommunityCatalogTabButton::radius() const
{
    return m_compact ? 8 : 10;
}

QFont CommunityCatalogTabButton::labelFont() const
{
    return AppFont::system(m_compact ? 11 : 12, m_chosen ? QFont::DemiBold : QFont::Medium);
}

// Adds up the parts in the order paintEvent draws them. With a glyph 14 wide, a label of 50.3 and
// a count of 12, the normal form needs 24 + 14 + 7 + 50.3 + 7 + 12 = 114.3, which is rounded up to
// 115 so that the last part is not cut off. Without the count, its 7 and 12 are left out.
QSize CommunityCatalogTabButton::sizeHint() const
{
    const qreal glyph = Icons::glyphSize(11);
    const QFontMetricsF label(labelFont());
    const QFontMetricsF count(countFont());
    qreal width = paddingX() * 2 + glyph + tabSpacing + label.horizontalAdvance(text());
    if (m_countShown)
        width += tabSpacing + count.horizontalAdvance(QString::number(m_count));
    // The tallest of the three parts sets the height, since each is centred vertically on its own.
    const qreal height = paddingY() * 2 + std::max({glyph, label.height(), count.height()});
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void CommunityCatalogTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // A chosen tab has its accent fill and no hover feedback. In the others, hover is painted over
    // the compact form's muted fill, so the order of the two fills matters.
    if (m_chosen) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::accentSoft());
        painter.drawPath(continuousRoundedRect(bounds, radius()));
    } else {
        if (m_compact) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::surfaceMuted());
            painter.drawPath(continuousRoundedRect(bounds, radius()));
        }
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::hover());
            painter.drawPath(continuousRoundedRect(bounds, radius()));
        }
    }
    // Drawn after the fills, which would otherwise cover it, and inside the bounds, because a
    // widget cannot paint beyond its own rectangle.
    if (hasFocus())
        strokeInside(painter, bounds, radius(), 2, AppTheme::accent());
    const QColor tint = m_chosen ? AppTheme::accent() : AppTheme::secondaryText();
    const qreal glyph = Icons::glyphSize(11);
    // From here x moves along the same parts that sizeHint adds up: padding, glyph, gap, label,
    // gap, count.
    qreal x = paddingX();
    Icons::paint(painter, QRectF(x, (bounds.height() - glyph) / 2, glyph, glyph), CommunityTabs::symbol(m_tab), tint,
                 Icons::strokeWidth(QFont::DemiBold));
    x += glyph + tabSpacing;
    const QFont label = labelFont();
    painter.setFont(label);
    painter.setPen(tint);
    const qreal labelWidth = QFontMetricsF(label).horizontalAdvance(text());
    // The extra pixel leaves room for rounding, so the last letter is not clipped. It is not
    // carried into x, so the count still starts where sizeHint expects it.
    painter.drawText(QRectF(x, 0, labelWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (!m_countShown)
        return;
    x += labelWidth + tabSpacing;
    painter.setFont(countFont());
    painter.setPen(AppTheme::secondaryText());
    painter.drawText(QRectF(x, 0, bounds.width() - x, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(m_count));
}

// --- empty state -------------------------------------------------------------

CommunityCatalogEmptyState::CommunityCatalogEmptyState(QWidget *parent) : QWidget(parent)
{
    // The stretches at the top and the bottom keep the symbol, the texts and the button centred as
    // a group, however tall the area is.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    column->addStretch(1);
    m_symbol = new SymbolView(QStringLiteral("square.grid.2x2"), AppTheme::secondaryText(), Icons::glyphSize(32), this);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), this);
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title);
    m_description = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Callout), AppTheme::secondaryText(), this);
    m_description->setAlignment(Qt::AlignHCenter);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    m_clear = new AppButton(QStringLiteral("Clear search"), AppButton::Kind::Bordered, this);
    column->addWidget(m_clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_clear, &QAbstractButton::clicked, this, &CommunityCatalogEmptyState::clearSearch);
}

QString CommunityCatalogEmptyState::symbol() const
{
    return m_symbol->symbol();
}

// Replaces everything the previous state showed, including the visibility of the title and the
// button, so states can follow one another in any order.
void CommunityCatalogEmptyState::display(const CommunityCatalogContents::EmptyState &state)
{
    m_symbol->setSymbol(state.symbol);
    m_title->setText(state.title);
    // The failed state has no title. An empty label left visible would still take up a line and
    // its spacing above the description.
    m_title->setVisible(!state.title.isEmpty());
    m_description->setText(state.description);
    m_clear->setVisible(state.clearSearch);
}

void CommunityCatalogEmptyState::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    hairlineSurface(painter, QRectF(rect()), 16, AppTheme::surface());
}

// --- search fields ---------------------------------------------------------------

CommunitySearchFields addCommunitySearchFields(QHBoxLayout *row, QWidget *host, const QString &placeholder)
{
    // The widgets belong to host, and the returned struct only points at them. Nothing is
    // connected here: the caller decides what typing and clearing do.
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), AppTheme::secondaryText(), Icons::glyphSize(13), host));
    CommunitySearchFields fields;
    fields.field = new QLineEdit(host);
    fields.field->setFrame(false);
    fields.field->setPlaceholderText(placeholder);
    // The placeholder is all that is drawn; Qt gives it to nobody.
    if (fields.field->accessibleName().isEmpty())
        fields.field->setAccessibleName(placeholder);
    fields.field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets the rounded surface behind the row show through the field.
    fields.field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(fields.field, 1);
    fields.clear = new CircleIconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Clear search"), false, {}, host);
    fields.clear->setFixedSize(20, 20);
    row->addWidget(fields.clear);
    return fields;
}

// --- section -----------------------------------------------------------------

CommunityCatalogSection::CommunityCatalogSection(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    // Header: title and caption, then the two actions.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(3);
    auto *titleLabel = new HeadingLabel(title, this);
    titleLabel->setFont(AppFont::display(22, QFont::DemiBold));
    QPalette palette = titleLabel->palette();
    palette.setColor(QPalette::WindowText, AppTheme::text());
    titleLabel->setPalette(palette);
    heading->addWidget(titleLabel);
    QLabel *captionLabel = plainLabel(caption, AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), this);
    captionLabel->setWordWrap(true);
    heading->addWidget(captionLabel);
    header->addLayout(heading, 1);
    // Comes on top of the layout's own spacing, so the heading stands 12 + 8 = 20 from the first
    // button.
    header->addSpacing(8);
    m_upload = new AppButton(QStringLiteral("Upload from Workspace"), AppButton::Kind::Prominent, this);
    m_upload->setSymbol(QStringLiteral("square.and.arrow.up"));
    m_import = new AppButton(QStringLiteral("Import to Workspace"), AppButton::Kind::Bordered, this);
    m_import->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_import->setToolTip(plainToolTip(importToolTip));
    header->addWidget(m_upload);
    // The layout still puts its spacing of 12 between the two buttons, so a spacer of 8 - 12 = -4
    // brings the gap down to 8.
    header->addSpacing(8 - header->spacing());
    header->addWidget(m_import);
    column->addLayout(header);

    // Category tabs.
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(6);
    for (CommunityTab tab : CommunityTabs::all()) {
        auto *button = new CommunityCatalogTabButton(tab, this);
        // display looks the buttons up by this same key.
        m_tabs.insert(int(tab), button);
        tabs->addWidget(button);
        // The click does not mark the button as chosen. That happens in display, which sets all
        // the tabs at once and so keeps a single one chosen.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { emit tabChosen(tab); });
    }
    tabs->addStretch(1);
    column->addLayout(tabs);

    // Search row.
    auto *searchRow = new SearchSurface(this);
    auto *search = new QHBoxLayout(searchRow);
    search->setContentsMargins(12, 10, 12, 10);
    search->setSpacing(10);
    const CommunitySearchFields fields = addCommunitySearchFields(search, searchRow, searchPlaceholder);
    m_search = fields.field;
    m_clearSearch = fields.clear;
    m_results = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), searchRow);
    search->addWidget(m_results);
    column->addWidget(searchRow);
    // textEdited fires for the user's typing but not for setText, so display can write the text
    // back without setting off another search.
    connect(m_search, &QLineEdit::textEdited, this, &CommunityCatalogSection::searchEdited);
    // The field is not emptied here. It changes when display brings the empty search back.
    connect(m_clearSearch, &QAbstractButton::clicked, this, [this] { emit searchEdited(QString()); });

    // Content: loading notice, grid or empty state.
    auto *content = new QWidget(this);
    // The first page added becomes the current one, so the loading notice is what shows before the
    // first call to display.
    m_stack = new QStackedLayout(content);
    m_loading = new QWidget(content);
    auto *loading = new QVBoxLayout(m_loading);
    loading->setSpacing(10);
    loading->addStretch(1);
    loading->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Regular, m_loading), 0, Qt::AlignHCenter);
    QLabel *loadingLabel =
        plainLabel(loadingText, AppFont::style(AppFont::TextStyle::Callout), AppTheme::secondaryText(), m_loading);
    loadingLabel->setAlignment(Qt::AlignHCenter);
    loading->addWidget(loadingLabel);
    loading->addStretch(1);
    m_stack->addWidget(m_loading);
    m_grid = new CommunityAssetGrid(content);
    m_stack->addWidget(m_grid);
    m_empty = new CommunityCatalogEmptyState(content);
    m_stack->addWidget(m_empty);
    column->addWidget(content, 1);

    connect(m_upload, &QAbstractButton::clicked, this, &CommunityCatalogSection::uploadClicked);
    connect(m_import, &QAbstractButton::clicked, this, &CommunityCatalogSection::importClicked);
    connect(m_grid, &CommunityAssetGrid::assetActivated, this, &CommunityCatalogSection::assetChosen);
    // The button of the empty state sends the same empty search as the one in the search row.
    connect(m_empty, &CommunityCatalogEmptyState::clearSearch, this, [this] { emit searchEdited(QString()); });
}

// Can be called as often as the state changes; everything is set from shown. The caller must pass
// filtered as the result for the same assets, tab and search, because the counts come from assets
// while the grid and the result text come from filtered.
void CommunityCatalogSection::display(const Shown &shown)
{
    for (CommunityTab tab : CommunityTabs::all()) {
        // The constructor made a button for each entry of this same list, so the lookup finds one.
        // A tab left out there would give a null pointer here.
        CommunityCatalogTabButton *button = m_tabs.value(int(tab));
        button->setCount(CommunityCatalogFilter::tabCount(shown.assets, tab));
        // Before the first answer every count would be 0 and would read as an empty catalog, so
        // the numbers stay hidden, as does the result text below.
        button->setCountShown(shown.answered);
        button->setChosen(tab == shown.tab);
    }
    // Written only when it differs: setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the text.
    if (m_search->text() != shown.search)
        m_search->setText(shown.search);
    m_clearSearch->setVisible(!shown.search.isEmpty());
    m_results->setText(QString::number(shown.filtered.size()) + QStringLiteral(" results"));
    m_results->setVisible(shown.answered);
    m_import->setEnabled(shown.importEnabled);

    // The failure counts only while no assets are loaded. With assets present, an error in
    // shown.failure does not replace the grid.
    m_content = CommunityCatalogContents::choose(shown.isLoading, shown.assets.isEmpty(), shown.filtered.isEmpty(),
                                                 shown.search, shown.failure.has_value(), shown.answered);
    switch (m_content) {
    case CommunityCatalogContent::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case CommunityCatalogContent::grid:
        // The list is set before the page is raised, so the grid does not appear with the assets
        // of an earlier state.
        m_grid->setAssets(shown.filtered);
        m_stack->setCurrentWidget(m_grid);
        break;
    case CommunityCatalogContent::emptyCategory:
    case CommunityCatalogContent::emptySearch:
    case CommunityCatalogContent::failed:
        // The three cases share one page and differ only in what emptyState returns. The failure
        // text is used only for failed, so an empty string does no harm in the other two.
        m_empty->display(CommunityCatalogContents::emptyState(m_content, shown.failure.value_or(QString())));
        m_stack->setCurrentWidget(m_empty);
        break;
    }
    // A hidden grid is given an empty list, so it does not hold on to assets that no longer match
    // what is shown. The next switch to the grid sets its list again.
    if (m_content != CommunityCatalogContent::grid)
        m_grid->setAssets({});
}
