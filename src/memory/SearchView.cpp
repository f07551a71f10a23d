/*
 * Builds the Search screen and keeps its widgets in step with the SearchModel it creates. Input
 * from the field, buttons and mode picker goes to the model, and the model's change signals lead
 * back to the refresh methods, which read the state from it. refreshRows rebuilds the cards and
 * refreshContent chooses between the list and the empty card; both wait while the screen is
 * hidden, and showEvent makes up for it. A row's delete button sets the model's pending result,
 * whose signal opens the confirmation.
 */
#include "memory/SearchView.h"

#include "client/BoundedText.h"
#include "memory/SearchModel.h"
#include "memory/SearchResultRow.h"
#include "platform/Icons.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/KeyboardFocus.h"
#include "ui/RowCap.h"
#include "ui/ScrollingColumn.h"
#include "ui/SegmentedControl.h"
#include "ui/UIComponents.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int footerMaxWidth = 1000;
constexpr int pickerMaxWidth = 300;
constexpr int errorInsetH = 20;
constexpr int errorTop = 12;
constexpr int listInsetH = 20;
constexpr int listInsetV = 8;
constexpr int rowGap = 10;

// The search box: a white rounded surface with a hairline edge and a soft
// floating shadow.
QWidget *searchSurface(QWidget *parent)
{
    auto *surface = new HairlineSurface(12, AppTheme::surface(), parent);
    auto *shadow = new QGraphicsDropShadowEffect(surface);
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 18));
    // The widget takes ownership of the effect, so the shadow needs no cleanup of its own.
    surface->setGraphicsEffect(shadow);
    return surface;
}

} // namespace

SearchView::SearchView(AppSettings *settings, BackendManager *backend, QWidget *parent)
    : QWidget(parent), m_model(new SearchModel(settings, this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: the search box and the mode picker as its footer.
    m_header = new WorkspaceHeader(title, QStringLiteral("magnifyingglass"), subtitle, this);
    auto *footer = new QWidget(m_header);
    // Keeps the search box from stretching across the whole of a very wide window.
    footer->setMaximumWidth(footerMaxWidth);
    auto *footerLayout = new QVBoxLayout(footer);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerLayout->setSpacing(10);

    QWidget *box = searchSurface(footer);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 10, 10, 10);
    boxRow->setSpacing(10);
    boxRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), AppTheme::secondaryText(), 16, box));
    m_field = new QLineEdit(box);
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(QStringLiteral("Search your memory"));
    m_field->setFont(AppFont::style(TextStyle::Body));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    boxRow->addWidget(m_field, 1);
    // Clear and Search leave the keyboard in the field.
    KeyboardFocus::keepTypingOnClick(box);
    m_clear = new QToolButton(box);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Icons::icon(QStringLiteral("xmark.circle.fill"), AppTheme::secondaryText(), 16));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    m_clear->setToolTip(plainToolTip(QStringLiteral("Clear search")));
    m_clear->setCursor(Qt::ArrowCursor);
    boxRow->addWidget(m_clear);
    m_search = new AppButton(QStringLiteral("Search"), AppButton::Kind::Prominent, box);
    m_search->setSymbol(QStringLiteral("arrow.turn.down.left"));
    boxRow->addWidget(m_search);
    footerLayout->addWidget(box);

    QList<SegmentedControl::Segment> segments;
    // Segments are added in the order of modes(), so a segment's index is also its index in that
    // table. The handler for currentIndexChanged and refreshControls both rely on this.
    for (const SearchModel::Mode &mode : SearchModel::modes())
        segments.append({mode.label, mode.icon});
    m_modes = new SegmentedControl(segments, footer);
    m_modes->setMaximumWidth(pickerMaxWidth);
    m_modes->setAccessibleName(QStringLiteral("Search mode"));
    footerLayout->addWidget(m_modes, 0, Qt::AlignLeft);
    m_header->setFooter(footer);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    // The error row.
    m_errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(errorInsetH, errorTop, errorInsetH, 0);
    errorLayout->setSpacing(8);
    errorLayout->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemRed(), 14,
                                          m_errorRow));
    m_errorLabel = plainLabel(QString(), AppFont::style(TextStyle::Body), AppTheme::systemRed(), m_errorRow);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorLabel, 1);
    m_errorRow->setVisible(false);
    layout->addWidget(m_errorRow);

    // Content: the empty-state card or the list of results.
    m_content = new QStackedWidget(this);
    m_emptyPage = new QWidget(m_content);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    // This page stays in the stack for good; refreshContent replaces only the card inside its
    // layout.
    m_content->addWidget(m_emptyPage);
    // Also supplies m_rowsLayout, into which the section header, the rows and the cap note go.
    m_list = scrollingColumn(QMargins(listInsetH, listInsetV, listInsetH, listInsetV), rowGap, m_rowsLayout, m_content);
    QWidget *rowsWidget = m_list->widget();
    auto *sectionHeader = new QWidget(rowsWidget);
    auto *sectionRow = new QHBoxLayout(sectionHeader);
    sectionRow->setContentsMargins(0, 4, 0, 4);
    sectionRow->addWidget(plainLabel(QStringLiteral("Results"), AppFont::style(TextStyle::Caption, QFont::DemiBold),
                                     AppTheme::secondaryText(), sectionHeader));
    sectionRow->addStretch(1);
    m_count = plainLabel(QStringLiteral("0"), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(),
                         sectionHeader);
    sectionRow->addWidget(m_count);
    // The header takes index 0 of the layout, which is why refreshRows inserts from 1 on.
    m_rowsLayout->addWidget(sectionHeader);
    // Rows go in between the header and this note.
    m_capNote = RowCap::makeNoteLabel(rowsWidget);
    m_rowsLayout->addWidget(m_capNote);
    // Takes the spare height, so a few cards stay together at the top instead of spreading out.
    m_rowsLayout->addStretch(1);
    m_content->addWidget(m_list);
    layout->addWidget(m_content, 1);

    // Bindings.
    connect(m_field, &QLineEdit::textChanged, m_model, &SearchModel::setQuery);
    // Field and model update each other. After typing, the texts are already equal and setText is
    // skipped, which matters because it would move the cursor to the end in the middle of an edit.
    // Only a change from the model's side, such as clearQuery, is written to the field.
    connect(m_model, &SearchModel::queryChanged, this, [this] {
        if (m_field->text() != m_model->query())
            m_field->setText(m_model->query());
        refreshControls();
    });
    // Each press starts a search of its own; only the latest one applies.
    connect(m_field, &QLineEdit::returnPressed, m_model, [model = m_model] { model->search(); });
    connect(m_search, &QAbstractButton::clicked, m_model, [model = m_model] { model->search(); });
    connect(m_clear, &QAbstractButton::clicked, m_model, &SearchModel::clearQuery);
    connect(m_modes, &SegmentedControl::currentIndexChanged, m_model, [model = m_model](int index) {
        // at() needs a valid index, so one outside the table, such as -1, is ignored.
        if (index >= 0 && index < SearchModel::modes().size())
            model->setMode(SearchModel::modes().at(index).value);
    });
    // The searching card names what the mode looks through, so a change of mode concerns the
    // content as well as the picker.
    connect(m_model, &SearchModel::modeChanged, this, [this] { refreshControls(); refreshContent(); });
    connect(m_model, &SearchModel::searchingChanged, this, [this] { refreshControls(); refreshContent(); });
    connect(m_model, &SearchModel::searchedChanged, this, &SearchView::refreshContent);
    connect(m_model, &SearchModel::resultsChanged, this, &SearchView::refreshRows);
    connect(m_model, &SearchModel::errorChanged, this, [this] {
        refreshError();
        refreshContent();
    });
    // The signal also comes when the pending result is cleared, hence the first test; the second
    // keeps another dialog from opening while one is up.
    connect(m_model, &SearchModel::pendingDeleteChanged, this, [this] {
        if (m_model->pendingDelete() && !m_confirmation)
            confirmDelete();
    });

    followClient(backend, m_model);
    // Signals report changes only, so the initial state is applied by hand. The view is not
    // visible yet, so refreshRows merely marks it stale and the first show does the building.
    refreshControls();
    refreshRows();
    refreshError();
}

SearchView::~SearchView() = default;

// The reset drops rows, flags and error but keeps the query and mode, so the user comes back to
// the same words and picker position.
void SearchView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the screen (not minimising the window) clears it.
    if (!event->spontaneous())
        m_model->invalidateSearch();
}

void SearchView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // isVisible() is already true during a show event, so the rebuild is not deferred again.
    // refreshRows ends in refreshContent, so one call catches up on both.
    if (m_stale)
        refreshRows();
}

bool SearchView::deferWhileHidden()
{
    // A hidden screen (also one whose window is going away) builds no
    // widgets; it catches up when it shows.
    if (isVisible())
        return false;
    // refreshRows and refreshContent share this flag, so a deferred change of content alone also
    // leads to a full rebuild of the rows on the next show. refreshControls and refreshError are
    // not deferred, since they only alter widgets that exist.
    m_stale = true;
    return true;
}

void SearchView::refreshControls()
{
    // Tests the raw text, while canSearch() tests the trimmed one: a query of two spaces shows the
    // clear button but leaves Search disabled.
    m_clear->setVisible(!m_model->query().isEmpty());
    const bool searching = m_model->searching();
    m_search->setText(searching ? QStringLiteral("Searching") : QStringLiteral("Search"));
    m_search->setSymbol(searching ? QStringLiteral("ellipsis") : QStringLiteral("arrow.turn.down.left"));
    m_search->setEnabled(m_model->canSearch());
    const auto &modes = SearchModel::modes();
    for (int i = 0; i < modes.size(); ++i) {
        // Written only when it differs. Should the picker signal the change, setMode receives the
        // mode the model already has and nothing further happens.
        if (modes.at(i).value == m_model->mode() && m_modes->currentIndex() != i)
            m_modes->setCurrentIndex(i);
    }
}

void SearchView::refreshContent()
{
    if (deferWhileHidden())
        return;
    // Rows come before any other state, so the old ones stay on screen while a search is repeated
    // and after a failed deletion.
    if (!m_model->results().isEmpty()) {
        m_content->setCurrentWidget(m_list);
        return;
    }
    // The card shows the state's icon, title and message; it is built anew for each state.
    // After a failed search the error row speaks: "No results" would claim
    // that nothing matched when nothing could be read.
    const bool failed = m_model->error().has_value() && !m_model->searching();
    // Passing false twice selects the idle card, "Search your memory". An old error is still set
    // while the next search runs, so the searching test above is what lets the "Searching…" card
    // appear.
    const SearchModel::EmptyState state =
        failed ? SearchModel::emptyState(false, false, m_model->mode()) : m_model->emptyState();
    // One search brings several signals here, and a card that already shows the right state is
    // kept. The icon's name is held in a dynamic property so that it can be compared along with
    // the two texts.
    if (m_empty && (m_empty->titleLabel()->text() != state.title || m_empty->messageLabel()->text() != state.message
                    || m_empty->property("icon").toString() != state.icon)) {
        delete m_empty;
        m_empty = nullptr;
    }
    if (!m_empty) {
        m_empty = new EmptyStateCard(state.icon, state.title, state.message, std::nullopt, {}, m_emptyPage);
        m_empty->setProperty("icon", state.icon);
        m_emptyPage->layout()->addWidget(m_empty);
    }
    m_content->setCurrentWidget(m_emptyPage);
}

void SearchView::refreshRows()
{
    if (deferWhileHidden())
        return;
    m_stale = false;
    // Deleting a widget takes it out of its layout at once, so old and new rows do not mix. It
    // also means that resultsChanged must not be emitted from inside a row's own click handler;
    // requestDelete changes only the pending result.
    for (SearchResultRow *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    // One mode serves all the rows, which fits because a change of mode empties the results.
    const QString mode = m_model->mode();
    int position = 1; // after the section header
    // A card is a row of widgets: past the cap, the first results and a note.
    const JSONValue::Array &results = m_model->results();
    RowCap::updateNoteLabel(m_capNote, results.size());
    for (const JSONValue &result : results.mid(0, RowCap::shownCount(results.size()))) {
        // The lambda holds its own copy of the result, so the button still names the right fact
        // after the model's list has been replaced.
        auto *row = new SearchResultRow(SearchResultCard::make(result, mode),
                                        [model = m_model, result] { model->requestDelete(result); },
                                        m_list->widget());
        // Each insertion pushes the cap note and the stretch down: three rows take positions 1 to
        // 3 and the note ends up at 4.
        m_rowsLayout->insertWidget(position++, row);
        m_rows.append(row);
    }
    // Counts all the results, including those past the cap that have no card.
    m_count->setText(QString::number(m_model->results().size()));
    refreshContent();
}

void SearchView::refreshError()
{
    const auto &error = m_model->error();
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(BoundedText::banner(error.value_or(QString())));
}

void SearchView::confirmDelete()
{
    // The answer comes through a callback that may outlive the model, so it holds a guarded
    // pointer instead of a plain one.
    QPointer<SearchModel> model(m_model);
    m_confirmation = openConfirmation(this, SearchModel::deleteTitle, SearchModel::deleteMessage,
                                      SearchModel::deleteButton, [model](bool confirmed) {
                                          // Either answer clears the pending result. If it stayed
                                          // set, asking to delete the same fact again would be no
                                          // change, so no signal would come and no dialog would
                                          // open.
                                          if (!model)
                                              return;
                                          if (confirmed)
                                              model->confirmDelete();
                                          else
                                              model->cancelDelete();
                                      });
}

void SearchView::focusQueryField()
{
    m_field->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, the next keystroke replaces it.
    m_field->selectAll();
}
