/*
 * Builds the Memories screen and keeps it in step with its EpisodesModel. User actions go to the
 * model, and the model's signals come back to the refresh functions, which read its state again
 * instead of taking it from the signal. Rows are reused between refreshes, and one function
 * decides between the list, the no-match card and the empty state. The editor sheet and the delete
 * confirmation open in answer to model signals or the add buttons, with at most one of each
 * tracked at a time.
 */
#include "memory/EpisodesView.h"

#include "chat/ChatModel.h"
#include "memory/AddMemorySheet.h"
#include "memory/EpisodeRow.h"
#include "memory/EpisodesModel.h"
#include "memory/MemoryEditorModel.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"
#include "ui/ScrollingColumn.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"
#include "ui/WidgetPlacement.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int filterWidth = 130;
constexpr int bannerInset = 22;
constexpr int bannerTop = 12;
constexpr int listInsetH = 18;
constexpr int listInsetV = 10;
constexpr int rowGap = 8; // 4 above and 4 below each row

} // namespace

// The model is inactive until the screen is first shown, so handing it the client and revision
// here starts no load. Its signals are connected before those inputs are set, so that a change
// they cause is not missed.
EpisodesView::EpisodesView(AppSettings *settings, BackendManager *backend, ChatModel *chat, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_model(new EpisodesModel(settings, this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header: every action stays usable while a load runs.
    m_header = new WorkspaceHeader(title, QStringLiteral("tray.full"), subtitle, this);
    m_filter = new QLineEdit(m_header);
    m_filter->setPlaceholderText(QStringLiteral("Filter memories"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setFixedWidth(filterWidth);
    m_filter->setAccessibleName(QStringLiteral("Filter memories"));
    TextFields::applyStyle(m_filter);
    // Typing does not touch the rows directly: the model stores the text and its filterChanged
    // brings refreshList().
    connect(m_filter, &QLineEdit::textChanged, m_model, &EpisodesModel::setFilter);
    m_header->addAction(m_filter);
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_header);
    m_progress->setVisible(false);
    m_header->addAction(m_progress);
    m_refresh = new AppButton(QString(), AppButton::Kind::Bordered, m_header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setToolTip(plainToolTip(QStringLiteral("Refresh memories")));
    m_refresh->setAccessibleName(QStringLiteral("Refresh memories"));
    // A click during a load starts another one; the model's generation counter makes the earlier
    // reply count for nothing.
    connect(m_refresh, &QAbstractButton::clicked, m_model, [this] { m_model->load(); });
    m_header->addAction(m_refresh);
    m_add = new AppButton(QStringLiteral("Add Memory"), AppButton::Kind::Prominent, m_header);
    m_add->setSymbol(QStringLiteral("plus"));
    connect(m_add, &QAbstractButton::clicked, this, &EpisodesView::showAddMemory);
    m_header->addAction(m_add);
    m_header->actionsLayout()->setSpacing(8);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    // The banner sits in a row of its own so that hiding the row takes the margins away as well.
    m_bannerRow = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(bannerInset, bannerTop, bannerInset, 0);
    m_banner = new ErrorBanner(QString(), m_bannerRow);
    bannerLayout->addWidget(m_banner);
    m_bannerRow->setVisible(false);
    layout->addWidget(m_bannerRow);

    // Content: the list (with the no-match card over it) or the empty state.
    m_content = new QStackedWidget(this);
    m_listPage = new QWidget(m_content);
    auto *listGrid = new QGridLayout(m_listPage);
    listGrid->setContentsMargins(0, 0, 0, 0);
    m_list = scrollingColumn(QMargins(listInsetH, listInsetV, listInsetH, listInsetV), rowGap, m_rowsLayout,
                             m_listPage);
    // Takes up the spare height, so that a few rows are not spread over the page.
    m_rowsLayout->addStretch(1);
    listGrid->addWidget(m_list, 0, 0);
    m_noMatch = new EmptyStateCard(QStringLiteral("line.3.horizontal.decrease.circle"),
                                   QStringLiteral("No matching memories"), QStringLiteral("Try a broader search term."),
                                   std::nullopt, {}, m_listPage);
    // Shares the grid cell of the list and so lies over it; the cap note gets the row below and
    // stays clear of both.
    listGrid->addWidget(m_noMatch, 0, 0);
    m_noMatch->setVisible(false);
    m_capNote = RowCap::makeNoteLabel(m_listPage);
    m_capNote->setContentsMargins(listInsetH, 0, listInsetH, listInsetV);
    listGrid->addWidget(m_capNote, 1, 0);
    m_content->addWidget(m_listPage);
    m_empty = new EmptyStateCard(QStringLiteral("tray"), QStringLiteral("No memories yet"),
                                 QStringLiteral("Add a note, fact, or JSON payload to start building your local memory."),
                                 QStringLiteral("Add Memory…"), [this] { showAddMemory(); }, m_content);
    m_content->addWidget(m_empty);
    layout->addWidget(m_content, 1);

    connect(m_model, &EpisodesModel::episodesChanged, this, &EpisodesView::refreshList);
    connect(m_model, &EpisodesModel::filterChanged, this, &EpisodesView::refreshList);
    // Loading also decides which page shows: while it runs, an empty list must not be presented as
    // "No memories yet".
    connect(m_model, &EpisodesModel::loadingChanged, this, [this] {
        m_progress->setVisible(m_model->loading());
        refreshContent();
    });
    connect(m_model, &EpisodesModel::errorChanged, this, [this] {
        refreshError();
        refreshContent();
    });
    connect(m_model, &EpisodesModel::rowNotesChanged, this, &EpisodesView::refreshNotes);
    // The signal also comes when the editor is cleared, hence the test for a seed; the second test
    // keeps a sheet that is already open from being joined by another.
    connect(m_model, &EpisodesModel::editorChanged, this, [this] {
        if (m_model->editor() && !m_sheet)
            openEditor(m_model->editor());
    });
    // Likewise sent when the pending episode is cleared, where no dialog may open.
    connect(m_model, &EpisodesModel::pendingDeleteChanged, this, [this] {
        if (m_model->pendingDelete() && !m_confirmation)
            confirmDelete();
    });

    followClient(backend, m_model);
    // The current revision is taken once by hand, as the signal reports only later changes. The
    // model is the connection's context, so the connection ends with it.
    if (chat) {
        m_model->setRevision(chat->memoryRevision());
        connect(chat, &ChatModel::memoryRevisionChanged, m_model,
                [model = m_model, chat] { model->setRevision(chat->memoryRevision()); });
    }
    // Brings the rows, the cap note and the visible page to the model's starting state, without
    // waiting for a signal.
    refreshList();
}

EpisodesView::~EpisodesView() = default;

// Runs at every show, but only the first activation has an effect. From then on key changes reload
// the list even while the screen is hidden.
void EpisodesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->activate();
}

// Rows are identified by their whole episode value: a row whose episode is
// still listed keeps its widget (and whether it is open) across reloads.
void EpisodesView::refreshList()
{
    const QList<JSONValue> listed = m_model->visibleEpisodes();
    // The cap applies after the filter, so a search covers the whole loaded list, and the note is
    // given the number of matches rather than of rows.
    const QList<JSONValue> visible = listed.mid(0, RowCap::shownCount(listed.size()));
    RowCap::updateNoteLabel(m_capNote, listed.size());
    QList<EpisodeRow *> unused = m_rows;
    QList<EpisodeRow *> rows;
    rows.reserve(visible.size());
    for (const JSONValue &episode : visible) {
        // With rows A and B and a new list of B and C, B's widget is kept, C gets a new one and A
        // is left over to be discarded. A match is taken out of the unused rows at once, so two
        // equal episodes do not end up sharing one widget.
        const auto kept = std::find_if(unused.begin(), unused.end(),
                                       [&](const EpisodeRow *row) { return row->episode() == episode; });
        if (kept != unused.end()) {
            rows.append(*kept);
            unused.erase(kept);
            continue;
        }
        auto *row = new EpisodeRow(episode, m_list->widget());
        // The episode is captured by value, so the request does not depend on the list it came
        // from, which a reload replaces.
        connect(row, &EpisodeRow::editRequested, m_model, [model = m_model, episode] { model->showEntities(episode); });
        connect(row, &EpisodeRow::deleteRequested, m_model,
                [model = m_model, episode] { model->requestDelete(episode); });
        // Only new rows need this; kept rows get changes of their note through refreshNotes().
        row->setNote(m_model->rowNote(episode));
        rows.append(row);
    }
    for (EpisodeRow *row : std::as_const(unused))
        WidgetPlacement::discard(row);
    WidgetPlacement::placeInOrder(m_rowsLayout, QList<QWidget *>(rows.begin(), rows.end()));
    // Must come before refreshContent(), which reads the number of rows to decide on the no-match
    // card.
    m_rows = rows;
    refreshContent();
}

void EpisodesView::refreshContent()
{
    // After a failed load the banner speaks: "No memories yet" would claim
    // that the stack is empty when nothing could be read.
    const bool failed = m_model->error().has_value() && m_model->episodes().isEmpty();
    // The empty state is left for one case: no episodes, no load running and no error. A filter
    // that hides everything stays on the list page, because the test looks at the unfiltered
    // episodes.
    const bool showList = !m_model->episodes().isEmpty() || m_model->loading() || failed;
    m_content->setCurrentWidget(showList ? m_listPage : static_cast<QWidget *>(m_empty));
    // With 5 episodes and a filter that none passes, no rows remain and the card shows. During a
    // load or after a failed first one the list page stays blank instead.
    m_noMatch->setVisible(showList && !failed && !m_model->loading() && m_rows.isEmpty());
}

void EpisodesView::refreshError()
{
    const std::optional<QString> &error = m_model->error();
    // The text is set before the row is shown; when the error goes away the row is only hidden and
    // the old text remains in it unseen.
    if (error)
        m_banner->setMessage(*error);
    m_bannerRow->setVisible(error.has_value());
}

void EpisodesView::refreshNotes()
{
    for (EpisodeRow *row : std::as_const(m_rows))
        row->setNote(m_model->rowNote(row->episode()));
}

void EpisodesView::showAddMemory()
{
    if (!m_sheet)
        openEditor(std::nullopt);
}

// A seed opens an existing memory with its graph; without one the sheet starts a new memory.
void EpisodesView::openEditor(const std::optional<MemoryEditorSeed> &seed)
{
    // After every save the list behind the sheet reloads.
    auto *sheet = new AddMemorySheet(seed, m_settings, [model = QPointer<EpisodesModel>(m_model)] {
        if (model)
            model->load();
    }, this);
    MemoryEditorModel *editor = sheet->model();
    editor->setClient(m_model->client());
    // The sheet can stay open while the backend restarts, so its editor is handed each changed
    // client. With the editor as context, the connection ends when the sheet's model is destroyed.
    connect(m_model, &EpisodesModel::clientChanged, editor, [editor, model = m_model] {
        editor->setClient(model->client());
    });
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Guards against a sheet that is no longer the tracked one: it must not clear the state of
        // its successor. Clearing the model's editor allows the same memory to be opened again.
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_model->clearEditor();
        }
        // Deferred, because the sheet is still emitting the signal that led here.
        sheet->deleteLater();
    });
    // Recorded before opening, so that a further request finds the sheet and does not open a
    // second.
    m_sheet = sheet;
    sheet->open();
}

void EpisodesView::confirmDelete()
{
    // However the dialog closes, the pending episode is cleared; only "Delete" deletes.
    m_confirmation = openConfirmation(this, deleteTitle, deleteMessage, QStringLiteral("Delete"),
                                      [this](bool confirmed) {
                                          // Forgotten first, so that a deletion requested later
                                          // can open a new dialog. Both model calls then clear the
                                          // pending episode, and the signal they send finds none
                                          // and opens nothing.
                                          m_confirmation = nullptr;
                                          if (confirmed)
                                              m_model->confirmDelete();
                                          else
                                              m_model->cancelDelete();
                                      });
}
