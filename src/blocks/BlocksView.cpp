/*
 * Builds the Blocks screen and keeps it in step with a model, a runner and, when given one, a
 * backend. Model signals set a flag and queue one pass that redraws the content, toolbar and
 * strip, while the Space picker, the error banner and the canvas selection are updated directly.
 * User actions go the other way, from buttons, canvas callbacks and sheets into the model or the
 * runner. Showing the screen starts a task that attaches the runner, restores the Spaces and loads
 * the Blocks. Hiding it or switching stack changes a generation number, which makes an older task
 * stop after its wait.
 */
#include "blocks/BlocksView.h"

#include "blocks/AddBlocksToSpaceSheet.h"
#include "blocks/BlockEditorView.h"
#include "blocks/BlockGraphView.h"
#include "blocks/BlockProgressStrip.h"
#include "blocks/BlockRunOutputView.h"
#include "blocks/BlockRunner.h"
#include "blocks/BlocksModel.h"
#include "chat/ChatModel.h"
#include "client/AppSettings.h"
#include "runtime/BackendManager.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

using TextStyle = AppFont::TextStyle;

constexpr int headerInset = 18;
// Shared by the error banner and the cap note above the canvas, so their left edges line up.
constexpr int bannerInset = 22;

const QString deleteBlockMessage = QStringLiteral(
    "This permanently removes the Block from the workspace and every Space diagram. Its children are kept but "
    "unparented, and dependent Blocks are marked stale.");
const QString newSpaceMessage = QStringLiteral(
    "Each Space keeps its own Block diagram and canvas positions. Workspace Blocks can be reused across Spaces.");

// Opens a sheet over the screen; it deletes itself once closed.
void present(QDialog *sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, so results come back through signals and callbacks instead of a
    // return value here.
    sheet->open();
}

// Whether a sheet or alert is still open (a closed one lingers until it is deleted).
bool isOpen(const QWidget *sheet)
{
    // A null pointer counts as closed, so a sheet that has not been created yet does not block
    // opening one.
    return sheet && sheet->isVisible();
}

AppButton *toolbarButton(const QString &title, const QString &symbol, AppButton::Kind kind, QWidget *parent)
{
    auto *button = new AppButton(title, kind, parent);
    button->setSymbol(symbol);
    button->setAutoDefault(false);
    // The fixed policy keeps each button at its size hint, leaving spare toolbar width to the
    // stretch before the divider.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A thin upright rule with clear room on each side.
QWidget *verticalDivider(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(2, 0, 2, 0);
    auto *rule = new QWidget(holder);
    rule->setFixedSize(1, 22);
    // A plain child widget does not paint its palette's Window colour by itself; without this the
    // rule would be invisible.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, AppTheme::border());
    rule->setPalette(palette);
    row->addWidget(rule);
    return holder;
}

} // namespace

// Delegates to the other constructor with a client source that looks the backend up at each call.
// The guarded pointer makes it return no client once the backend is gone.
BlocksView::BlocksView(BackendManager *backend, AppSettings *settings, ChatModel *chat, QWidget *parent)
    : BlocksView(
          [source = QPointer<BackendManager>(backend)]() -> std::optional<APIClient> {
              return source ? source->client() : std::nullopt;
          },
          settings, chat, parent)
{
    // Without a backend the screen is still built; it just has no client and no backend changes to
    // follow.
    if (!backend)
        return;
    connect(backend, &BackendManager::clientChanged, this, &BlocksView::clientChanged);
    // Only a change to running counts: the phase it starts in is not a change.
    auto running = std::make_shared<bool>(backend->state().is(BackendManager::Phase::Running));
    QPointer<BackendManager> source(backend);
    // The previous state sits in a shared bool because it must outlive each call of the lambda,
    // whose own captures are const. Going from not running to running, then signalling running
    // again, calls backendBecameRunning once; stopping and running again calls it a second time.
    connect(backend, &BackendManager::stateChanged, this, [this, source, running] {
        if (!source)
            return;
        const bool now = source->state().is(BackendManager::Phase::Running);
        const bool became = now && !*running;
        *running = now;
        if (became)
            backendBecameRunning();
    });
}

BlocksView::BlocksView(ClientSource client, AppSettings *settings, ChatModel *chat, QWidget *parent)
    : QWidget(parent), m_client(std::move(client)), m_settings(settings), m_chat(chat),
      m_model(new BlocksModel(settings, this)), m_runner(new BlockRunner(this))
{
    // The model has its client and chat before build() runs, because build() ends by filling the
    // widgets from the model.
    m_model->setClient(m_client ? m_client() : std::nullopt);
    m_model->followChat(chat);
    build();
}

// Child widgets are deleted by the QWidget destructor, after this class's own members are gone.
// Cutting their connections here keeps a late signal from reaching a half-destroyed screen.
BlocksView::~BlocksView()
{
    // Sheets and alerts are children of the screen; they go with it without
    // reporting back.
    for (QWidget *sheet : std::initializer_list<QWidget *>{m_editor, m_addSheet, m_newSpacePrompt, m_deleteSpaceAlert,
                                                           m_deleteBlockAlert}) {
        if (sheet)
            sheet->disconnect(this);
    }
    m_runner->detach();
}

void BlocksView::clientChanged()
{
    // The source is asked again instead of caching a client, so a backend that has none passes an
    // empty value on to the model.
    m_model->setClient(m_client ? m_client() : std::nullopt);
}

void BlocksView::backendBecameRunning()
{
    // The model receives the new client first, then the runner is attached with one fetched the
    // same way.
    clientChanged();
    // The returned task is not awaited: a QCoro task starts at once and keeps running after its
    // handle is dropped.
    m_runner->attach(m_client ? m_client() : std::nullopt, m_settings->group());
}

// This getter and those after it, down to emptyState(), first apply a queued refresh. A caller
// that has just changed the model therefore sees the resulting widgets without waiting for the
// event loop.
AppButton *BlocksView::addExistingButton()
{
    applyModelChanges();
    return m_addExisting;
}

CircleIconButton *BlocksView::refreshButton()
{
    applyModelChanges();
    return m_refresh;
}

CircleIconButton *BlocksView::deleteSpaceButton()
{
    applyModelChanges();
    return m_trash;
}

BlockProgressStrip *BlocksView::progressStrip()
{
    applyModelChanges();
    return m_strip;
}

QWidget *BlocksView::currentContent()
{
    applyModelChanges();
    return m_content->currentWidget();
}

// Null until a diagram with content has been shown. Switching to another Space replaces the
// canvas, so the pointer should not be kept across a switch.
BlockGraphView *BlocksView::canvas()
{
    applyModelChanges();
    return m_canvas;
}

// The card is replaced whenever its wording changes, so callers should fetch it again after a
// model change.
EmptyStateCard *BlocksView::emptyState()
{
    applyModelChanges();
    return m_empty;
}

// The sheet and alert getters skip the flush because these windows are opened directly, not by the
// queued refresh. A returned sheet may already be closed but not yet deleted.
BlockEditorView *BlocksView::editorSheet() const
{
    return m_editor;
}

AddBlocksToSpaceSheet *BlocksView::addBlocksSheet() const
{
    return m_addSheet;
}

QDialog *BlocksView::newSpacePrompt() const
{
    return m_newSpacePrompt;
}

QMessageBox *BlocksView::deleteSpaceAlert() const
{
    return m_deleteSpaceAlert;
}

QMessageBox *BlocksView::deleteBlockAlert() const
{
    return m_deleteBlockAlert;
}

// ---- building ------------------------------------------------------------------------

void BlocksView::build()
{
    paintCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new WorkspaceHeader(title, QStringLiteral("rectangle.stack"), subtitle, this);
    header->layout()->setContentsMargins(headerInset, headerInset, headerInset, headerInset);
    header->layout()->setSpacing(12);
    header->footerLayout()->setSpacing(12);
    // The note stays on one line; the toolbar and the strip sit below the heading.
    header->subtitleLabel()->setFont(AppFont::style(TextStyle::Caption));
    header->subtitleLabel()->setWordWrap(false);
    // Ignoring the width hint lets the single-line note be cut off in a narrow window instead of
    // forcing a larger minimum width on the screen.
    header->subtitleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    m_addExisting = toolbarButton(QStringLiteral("Add Existing"), QStringLiteral("plus.square.on.square"),
                                  AppButton::Kind::Bordered, header);
    connect(m_addExisting, &QAbstractButton::clicked, this, &BlocksView::openAddBlocks);
    toolbar->addWidget(m_addExisting);
    m_newSpace = toolbarButton(QStringLiteral("New Space"), QStringLiteral("square.grid.2x2"), AppButton::Kind::Bordered,
                               header);
    connect(m_newSpace, &QAbstractButton::clicked, this, &BlocksView::openNewSpacePrompt);
    toolbar->addWidget(m_newSpace);
    m_newBlock = toolbarButton(QStringLiteral("New Block"), QStringLiteral("plus"), AppButton::Kind::Prominent, header);
    connect(m_newBlock, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    toolbar->addWidget(m_newBlock);
    // The model was parented to the screen before these widgets and can be deleted before them in
    // teardown. The guarded pointer then reads as null instead of dangling.
    QPointer<BlocksModel> model(m_model);
    m_refresh = new CircleIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh and arrange Blocks"),
                                     false, {}, header);
    // This reload names the selected Space; the other reloads in this class pass no Space.
    connect(m_refresh, &QAbstractButton::clicked, this, [model] {
        if (model)
            model->load(model->selectedSpace().id);
    });
    toolbar->addWidget(m_refresh);
    m_showDisconnected = new QCheckBox(QStringLiteral("Show disconnected"), header);
    m_showDisconnected->setFont(AppFont::style(TextStyle::Caption));
    m_showDisconnected->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_showDisconnected, &QCheckBox::toggled, this, &BlocksView::toggleShowDisconnected);
    toolbar->addWidget(m_showDisconnected);
    toolbar->addStretch(1);
    toolbar->addSpacing(10);
    toolbar->addWidget(verticalDivider(header));
    m_spacePicker = new QComboBox(header);
    m_spacePicker->setAccessibleName(QStringLiteral("Space"));
    m_spacePicker->setToolTip(plainToolTip(QStringLiteral("Choose the Block diagram to view")));
    m_spacePicker->setMinimumWidth(120);
    m_spacePicker->setMaximumWidth(180);
    m_spacePicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_spacePicker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // activated reports a user's choice and not index changes made in code, but it also fires when
    // the current entry is chosen again, hence the comparison. The id is kept as item data, so two
    // Spaces with the same name stay distinct.
    connect(m_spacePicker, &QComboBox::activated, this, [this](int index) {
        const QString id = m_spacePicker->itemData(index).toString();
        if (id != m_model->selectedSpaceID())
            m_model->selectSpace(id);
    });
    toolbar->addWidget(m_spacePicker);
    // The tooltip starts empty because refreshToolbar fills in the selected Space's name.
    m_trash = new CircleIconButton(QStringLiteral("trash"), QString(), false, {}, header);
    connect(m_trash, &QAbstractButton::clicked, this, &BlocksView::confirmDeleteSpace);
    toolbar->addWidget(m_trash);
    header->footerLayout()->addLayout(toolbar);

    m_strip = new BlockProgressStrip(header);
    header->footerLayout()->addWidget(m_strip);
    column->addWidget(header);
    column->addWidget(new HairlineDivider(this));

    m_bannerRow = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(bannerInset, 12, bannerInset, 0);
    m_banner = new ErrorBanner(QString(), m_bannerRow);
    bannerLayout->addWidget(m_banner);
    column->addWidget(m_bannerRow);

    m_content = new QStackedWidget(this);
    m_loadingPage = new QWidget(m_content);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    loadingLayout->setSpacing(10);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_loadingPage), 0,
                             Qt::AlignHCenter);
    loadingLayout->addWidget(plainLabel(QStringLiteral("Loading Blocks\u2026"), AppFont::style(TextStyle::Callout),
                                        AppTheme::secondaryText(), m_loadingPage),
                             0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_content->addWidget(m_loadingPage);
    m_canvasPage = new QWidget(m_content);
    m_canvasLayout = new QVBoxLayout(m_canvasPage);
    m_canvasLayout->setContentsMargins(0, 0, 0, 0);
    // The note is added before any canvas exists, so canvases appended to this layout later land
    // below it.
    m_capNote = RowCap::makeNoteLabel(m_canvasPage);
    m_capNote->setContentsMargins(bannerInset, 8, bannerInset, 0);
    m_canvasLayout->addWidget(m_capNote);
    m_content->addWidget(m_canvasPage);
    m_emptyPage = new QWidget(m_content);
    m_emptyLayout = new QVBoxLayout(m_emptyPage);
    m_content->addWidget(m_emptyPage);
    column->addWidget(m_content, 1);

    // The latest run's output, pinned below the content.
    column->addWidget(new HairlineDivider(this));
    m_output = new BlockRunOutputView(m_runner, this);
    column->addWidget(m_output);

    // These five signals share one queued refresh, so a burst of them costs a single redraw.
    for (auto signal : {&BlocksModel::blocksChanged, &BlocksModel::spacesChanged, &BlocksModel::loadingChanged,
                        &BlocksModel::showDisconnectedChanged, &BlocksModel::selectedSpaceIDChanged})
        connect(m_model, signal, this, &BlocksView::modelChanged);
    // The picker is not part of the queued pass, so it has its own connection.
    connect(m_model, &BlocksModel::spacesChanged, this, &BlocksView::refreshSpaces);
    // A selected Block belongs to the diagram being left, so the selection is cleared before the
    // picker follows.
    connect(m_model, &BlocksModel::selectedSpaceIDChanged, this, [this] {
        m_model->setSelectedID(std::nullopt);
        refreshSpaces();
    });
    // A selection change is passed straight to the canvas, without going through the whole
    // refresh.
    connect(m_model, &BlocksModel::selectedIDChanged, this, [this] {
        if (m_canvas)
            m_canvas->setSelectedID(m_model->selectedID());
    });
    // An error affects two places: the banner, and the empty card, which is hidden after a load
    // that left no Blocks. Both updates are needed.
    connect(m_model, &BlocksModel::errorChanged, this, [this] {
        refreshError();
        modelChanged();
    });
    connect(m_model, &BlocksModel::showDisconnectedChanged, this, [this] {
        if (m_showDisconnected->isChecked() != m_model->showDisconnected()) {
            // The box follows the model silently here, so toggled keeps meaning a click by the
            // user.
            const QSignalBlocker blocker(m_showDisconnected);
            m_showDisconnected->setChecked(m_model->showDisconnected());
        }
    });
    // A run that changes state may have changed its Block.
    connect(m_runner, &BlockRunner::statusChanged, this, [model] {
        if (model)
            model->load();
    });
    // There may be no canvas yet. Nothing is lost then, because showCanvas hands over the runner's
    // current values when it creates one; the busy state below works the same way.
    connect(m_runner, &BlockRunner::runningBlockIDChanged, this, [this] {
        if (m_canvas)
            m_canvas->setRunningBlockID(m_runner->runningBlockID());
    });
    connect(m_runner, &BlockRunner::busyChanged, this, [this] {
        if (m_canvas)
            m_canvas->setRunBusy(m_runner->busy());
    });
    if (m_settings) {
        // A hidden screen ignores a stack switch, since appear() starts the task with the then
        // current group at the next show.
        connect(m_settings, &AppSettings::groupChanged, this, [this] {
            if (m_appeared)
                runStackTask();
        });
    }

    // The first fill calls the refresh steps directly, because applyModelChanges does nothing
    // unless a change is pending.
    refreshSpaces();
    refreshContent();
    refreshToolbar();
    refreshStrip();
    refreshError();
}

// ---- appearing ----------------------------------------------------------------------------

void BlocksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and do
    // not count as appearing. The flag keeps a repeated show from starting a second task.
    if (!m_appeared && !event->spontaneous())
        appear();
}

void BlocksView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window leaves the runner attached, because that hide is spontaneous.
    if (!m_appeared || event->spontaneous())
        return;
    m_appeared = false;
    ++m_stackGeneration; // the stack task ends with the screen
    m_runner->detach();
}

void BlocksView::appear()
{
    m_appeared = true;
    runStackTask();
    // This extra load does not wait for the stack task, whose own load comes after the runner has
    // attached. At revision 0 it is skipped.
    if (m_chat && m_chat->blockRevision() >= 1)
        m_model->load();
}

void BlocksView::runStackTask()
{
    // Raising the generation retires a task that is still waiting. If task 3 is waiting when the
    // group changes, task 4 starts, and 3 finds 4 on waking and returns.
    stackTask(QPointer<BlocksView>(this), ++m_stackGeneration);
}

// The screen can be deleted while this coroutine is suspended, so it goes through the guarded
// pointer and not through this. Both parameters are copied into the coroutine's frame and stay
// valid across the waits.
QCoro::Task<> BlocksView::stackTask(QPointer<BlocksView> self, int generation)
{
    QCoro::Task<> attach =
        self->m_runner->attach(self->m_client ? self->m_client() : std::nullopt, self->m_settings->group());
    co_await std::move(attach);
    // The null test must come first, as the generation is read from the screen itself.
    if (!self || self->m_stackGeneration != generation)
        co_return;
    self->m_model->restoreSpaces();
    QCoro::Task<> load = self->m_model->load();
    // No check is needed after this wait, because nothing touches the screen afterwards.
    co_await std::move(load);
}

// ---- what the screen shows -------------------------------------------------------------

void BlocksView::modelChanged()
{
    // While one pass is queued, further changes are absorbed by it: three signals before the event
    // loop runs give one refresh.
    if (m_modelChangesPending)
        return;
    m_modelChangesPending = true;
    // Queuing lets the model finish its whole change before it is read, and Qt drops the call if
    // the screen is deleted first.
    QMetaObject::invokeMethod(this, &BlocksView::applyModelChanges, Qt::QueuedConnection);
}

void BlocksView::applyModelChanges()
{
    // A getter may have applied the changes already; the queued call then finds the flag clear and
    // returns.
    if (!m_modelChangesPending)
        return;
    // Cleared before the refresh steps, so that a change signalled during them queues another pass
    // instead of being swallowed.
    m_modelChangesPending = false;
    refreshContent();
    refreshToolbar();
    refreshStrip();
}

void BlocksView::refreshToolbar()
{
    m_addExisting->setEnabled(m_model->hasBlocksToAdd());
    m_refresh->setEnabled(!m_model->loading());
    const BlockDiagramSpace space = m_model->selectedSpace();
    // The main Space cannot be deleted, so the button is off while it is selected.
    m_trash->setEnabled(space.id != BlockDiagramSpace::mainID());
    m_trash->setHelp(QStringLiteral("Delete Space: ") + space.name);
    m_trash->setAccessibleName(QStringLiteral("Delete Space"));
}

void BlocksView::refreshSpaces()
{
    const QList<BlockDiagramSpace> &spaces = m_model->spaces();
    // The list is rebuilt when the count, an id, a name or the order differs. Otherwise the
    // entries are left alone and just the current index is set.
    bool same = m_spacePicker->count() == spaces.size();
    for (qsizetype i = 0; same && i < spaces.size(); ++i)
        same = m_spacePicker->itemData(int(i)).toString() == spaces.at(i).id
               && m_spacePicker->itemText(int(i)) == spaces.at(i).name;
    if (!same) {
        const QSignalBlocker blocker(m_spacePicker);
        m_spacePicker->clear();
        for (const BlockDiagramSpace &space : spaces)
            m_spacePicker->addItem(space.name, space.id);
    }
    const QSignalBlocker blocker(m_spacePicker);
    // If the selected Space is not in the list, findData gives -1 and the picker shows no choice.
    m_spacePicker->setCurrentIndex(m_spacePicker->findData(m_model->selectedSpace().id));
}

void BlocksView::refreshContent()
{
    // The loading page is for a load with nothing to show yet. A reload with 12 Blocks already
    // held keeps the current page on screen.
    if (m_model->loading() && m_model->blocks().isEmpty()) {
        m_content->setCurrentWidget(m_loadingPage);
        return;
    }
    if (m_model->diagram().count > 0)
        showCanvas();
    else
        showEmptyState();
}

void BlocksView::showCanvas()
{
    const BlockDiagramSpace space = m_model->selectedSpace();
    // One canvas per Space: another Space starts from its own saved positions.
    if (m_canvas && m_canvasSpaceID != space.id) {
        // deleteLater keeps the old canvas alive until the event loop runs again, so it is taken
        // out of the layout and hidden now; otherwise both canvases could show together.
        m_canvasLayout->removeWidget(m_canvas);
        m_canvas->hide();
        m_canvas->deleteLater();
        m_canvas = nullptr;
    }
    if (!m_canvas) {
        auto *canvas = new BlockGraphView(m_canvasPage);
        canvas->setAccessibleName(QStringLiteral("Blocks diagram"));
        canvas->viewport()->setAccessibleName(QStringLiteral("Blocks diagram"));
        m_canvas = canvas;
        m_canvasSpaceID = space.id;
        QPointer<BlocksModel> model(m_model);
        QPointer<BlockRunner> runner(m_runner);
        canvas->onSelect = [model](const std::optional<QString> &id) {
            if (model)
                model->setSelectedID(id);
        };
        canvas->onEdit = [this](const BlockRow &row) {
            // A record without its own id is never edited: saving it would make a new Block.
            if (row.hasBlockID())
                openEditor(row.value);
        };
        canvas->onReactivate = [model](const BlockRow &row) {
            if (model)
                model->reactivate(row);
        };
        // As with editing, a row without its own id is ignored, since its id was made up here and
        // names no stored Block.
        canvas->onRun = [runner](const BlockRow &row) {
            if (runner && row.hasBlockID())
                runner->start(row.id);
        };
        canvas->onStop = [runner] {
            if (runner)
                runner->stop();
        };
        canvas->onDisconnect = [model](const BlockRow &row) {
            if (model)
                model->disconnectBlock(row);
        };
        canvas->onDelete = [this](const BlockRow &row) { confirmDeleteBlock(row); };
        canvas->onOffsetsChanged = [model](const BlockDiagramSpace::Positions &offsets) {
            if (model)
                model->updatePositions(offsets, model->selectedSpaceID());
        };
        m_canvasLayout->addWidget(canvas);
    }
    // From here on the setters run for a kept canvas too, so it catches up with changes made while
    // another page was showing.
    m_canvas->setSavedOffsets(space.positions);
    // A diagram of a hundred thousand cards would take minutes to lay out and
    // could not be read: it shows the first ones and says so.
    const BlocksModel::Diagram &diagram = m_model->diagram();
    m_canvas->setBlocks(diagram.shown);
    // The note gets the full count and not the size of the shown list, which may have been cut.
    RowCap::updateNoteLabel(m_capNote, diagram.count, diagramLimit);
    m_canvas->setSelectedID(m_model->selectedID());
    m_canvas->setRunningBlockID(m_runner->runningBlockID());
    m_canvas->setRunBusy(m_runner->busy());
    // The page is brought forward last, once its canvas has been filled.
    m_content->setCurrentWidget(m_canvasPage);
}

// With no Blocks in the workspace the card says so. With 5 Blocks but none in a Space called
// Draft, the title is "Draft is empty", and the action offers adding existing Blocks if there are
// any to add, or else a new one.
void BlocksView::showEmptyState()
{
    const bool hasBlocks = !m_model->blocks().isEmpty();
    const QString cardTitle = hasBlocks ? m_model->selectedSpace().name + QStringLiteral(" is empty")
                                        : QStringLiteral("No Blocks yet");
    const QString message =
        hasBlocks ? QStringLiteral("Add existing workspace Blocks to this diagram, or create a new Block in this "
                                   "Space. Each Space keeps its own canvas layout.")
                  : QStringLiteral("Create a Block to begin this diagram, or create another Space for a separate "
                                   "diagram.");
    const QString action = !m_model->hasBlocksToAdd() ? QStringLiteral("New Block")
                                                                     : QStringLiteral("Add Existing Blocks");
    // An unchanged card is kept, which spares its button from losing focus at each refresh. A card
    // without an action button counts as changed.
    const bool same = m_empty && m_empty->titleLabel()->text() == cardTitle
                      && m_empty->messageLabel()->text() == message && m_empty->actionButton()
                      && m_empty->actionButton()->text() == action;
    if (!same) {
        if (m_empty) {
            m_emptyLayout->removeWidget(m_empty);
            m_empty->hide();
            // Deferred deletion lets a click still being handled by the old card's button finish
            // first.
            m_empty->deleteLater();
        }
        QPointer<BlocksView> self(this);
        m_empty = new EmptyStateCard(QStringLiteral("rectangle.stack"), cardTitle, message, action,
                                     [self] {
                                         if (!self)
                                             return;
                                         // Asked again at the press: the Blocks may have changed.
                                         if (self->m_model->hasBlocksToAdd())
                                             self->openAddBlocks();
                                         else
                                             self->openEditor(std::nullopt);
                                     },
                                     m_emptyPage);
        m_emptyLayout->addWidget(m_empty);
    }
    // After a failed load the banner speaks: "No Blocks yet" would claim the
    // stack has none when none could be read.
    m_empty->setVisible(!(m_model->error() && m_model->blocks().isEmpty()));
    m_content->setCurrentWidget(m_emptyPage);
}

void BlocksView::refreshStrip()
{
    const BlocksModel::Diagram &diagram = m_model->diagram();
    // With a total of 0 the strip is hidden and keeps its last value unseen.
    m_strip->setVisible(diagram.progressTotal > 0);
    if (diagram.progressTotal > 0)
        m_strip->setProgress(BlockProgressStrip::of(diagram.completed, diagram.progressTotal));
}

void BlocksView::refreshError()
{
    const std::optional<QString> &error = m_model->error();
    m_banner->setMessage(error.value_or(QString()));
    // The whole row is hidden, not just the banner, so its 12 pixel top margin goes too.
    m_bannerRow->setVisible(error.has_value());
}

void BlocksView::toggleShowDisconnected(bool show)
{
    // Stops a toggle that merely repeats the model's value from wiping the saved positions below.
    if (show == m_model->showDisconnected())
        return;
    m_model->setShowDisconnected(show);
    const BlockDiagramSpace space = m_model->selectedSpace();
    // Changing which cards are drawn discards the Space's saved positions. The redraw is queued,
    // so the canvas receives the new setting and the empty positions together. A Space without
    // saved positions needs no write.
    if (!space.positions.isEmpty())
        m_model->updatePositions({}, space.id);
}

// ---- sheets and alerts ---------------------------------------------------------------------

void BlocksView::openEditor(const std::optional<JSONValue> &block)
{
    if (isOpen(m_editor))
        return;
    // The group is remembered as it was at opening, to be compared when the sheet reports a save.
    const QString group = m_settings->group();
    QPointer<BlocksView> self(this);
    // The editor receives the client source itself, not a client taken now, so it can ask for the
    // current one later.
    m_editor = new BlockEditorView(block, group, m_client,
                                   [self, group](const QString &savedID) {
                                       // A stack switch while the sheet was open leaves this
                                       // stack's Spaces alone.
                                       if (!self || self->m_settings->group() != group)
                                           return;
                                       // Runs after edits as well as creations. The Block is put
                                       // into the selected Space before the reload.
                                       self->m_model->includeBlocks({savedID}, self->m_model->selectedSpaceID());
                                       self->m_model->load();
                                   },
                                   this);
    present(m_editor);
}

void BlocksView::openAddBlocks()
{
    if (isOpen(m_addSheet))
        return;
    QPointer<BlocksModel> model(m_model);
    // The list of available Blocks is taken when the sheet opens; the target Space is looked up
    // when the ids come back.
    m_addSheet = new AddBlocksToSpaceSheet(m_model->selectedSpace().name, m_model->availableBlocksToAdd(),
                                           [model](const QStringList &ids) {
                                               if (model)
                                                   model->includeBlocks(ids, model->selectedSpaceID());
                                           },
                                           this);
    present(m_addSheet);
}

void BlocksView::openNewSpacePrompt()
{
    if (isOpen(m_newSpacePrompt))
        return;
    // The draft name lives in the model, so it is cleared to match the empty field. The field
    // sends no textChanged until the user types.
    m_model->setNewSpaceName(QString());
    auto *prompt = new QDialog(this);
    prompt->setWindowTitle(QStringLiteral("New Space"));
    paintCanvas(prompt);
    prompt->setFixedWidth(360);
    auto *column = new QVBoxLayout(prompt);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    column->addWidget(plainLabel(QStringLiteral("New Space"), AppFont::style(TextStyle::Headline), AppTheme::text(),
                                 prompt));
    auto *message = plainLabel(newSpaceMessage, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), prompt);
    message->setWordWrap(true);
    column->addWidget(message);
    auto *name = new QLineEdit(prompt);
    name->setPlaceholderText(QStringLiteral("Space name"));
    name->setAccessibleName(QStringLiteral("Space name"));
    TextFields::applyStyle(name);
    column->addWidget(name);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, prompt);
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    auto *create = new AppButton(QStringLiteral("Create Space"), AppButton::Kind::Prominent, prompt);
    // Return in the name field presses this button, and has no effect while the button is
    // disabled.
    create->setDefault(true);
    buttons->addWidget(create);
    column->addLayout(buttons);

    QPointer<BlocksModel> model(m_model);
    const auto refresh = [model, create] {
        if (model)
            create->setEnabled(model->canCreateSpace());
    };
    // The dialog is the context of these connections, so they end with it and not with the screen.
    // That is why the lambdas hold the model by guarded pointer.
    connect(name, &QLineEdit::textChanged, prompt, [model, refresh](const QString &text) {
        if (model)
            model->setNewSpaceName(text);
        refresh();
    });
    connect(create, &QAbstractButton::clicked, prompt, [model, prompt] {
        if (!model || !model->canCreateSpace())
            return;
        // The Space is created while the draft name is still in the model. accept() does not emit
        // rejected, so the clearing handler below stays out of this path.
        model->createSpace();
        prompt->accept();
    });
    connect(cancel, &QAbstractButton::clicked, prompt, &QDialog::reject);
    // However it closes without creating, the name goes.
    connect(prompt, &QDialog::rejected, prompt, [model] {
        if (model)
            model->setNewSpaceName(QString());
    });
    // Sets the button's first state, since no text change has happened yet.
    refresh();
    m_newSpacePrompt = prompt;
    present(prompt);
}

void BlocksView::confirmDeleteSpace()
{
    const BlockDiagramSpace space = m_model->selectedSpace();
    // The main Space is tested here too, because the button's disabled state is set by a queued
    // refresh and can lag behind the selection.
    if (space.id == BlockDiagramSpace::mainID() || isOpen(m_deleteSpaceAlert))
        return;
    // The answer applies to the Space recorded here, even if another is selected before the alert
    // closes.
    m_model->setPendingDeleteSpace(space);
    QPointer<BlocksModel> model(m_model);
    m_deleteSpaceAlert = openConfirmation(this, QStringLiteral("Delete Space?"), m_model->spaceDeletionMessage(),
                                          QStringLiteral("Delete Space"), [model](bool confirmed) {
                                              if (!model)
                                                  return;
                                              if (confirmed && model->pendingDeleteSpace())
                                                  model->deleteSpace(model->pendingDeleteSpace()->id);
                                              // Cleared after either answer, so a cancelled
                                              // request leaves nothing pending.
                                              model->setPendingDeleteSpace(std::nullopt);
                                          });
}

void BlocksView::confirmDeleteBlock(const BlockRow &row)
{
    // Nothing is sent for a record whose id was made up here.
    if (!row.hasBlockID() || isOpen(m_deleteBlockAlert))
        return;
    // A copy is kept because a refresh may replace the canvas's rows while the alert is open.
    m_pendingDelete = row;
    QPointer<BlocksView> self(this);
    m_deleteBlockAlert = openConfirmation(this, QStringLiteral("Delete Block?"), deleteBlockMessage,
                                          QStringLiteral("Delete"), [self](bool confirmed) {
                                              if (!self)
                                                  return;
                                              if (confirmed && self->m_pendingDelete)
                                                  self->m_model->deleteBlock(*self->m_pendingDelete);
                                              // Forgotten on cancel as well as on confirm, so the
                                              // next alert starts without an old row.
                                              self->m_pendingDelete.reset();
                                          });
}
