/*
 * Lays out the Scripts screen once and then keeps it in step with a ScriptsModel. Clicks, typing
 * and menu choices become calls on the model, and the model's change signals come back to
 * functions that pick the page, fill the error banner and open or close sheets. The sheets follow
 * optional items in the model, matched by id, so a sheet that closes late does not clear an item
 * that has since taken its place. The widgets must be built and connected before the model starts,
 * which is the order both constructors keep.
 */
#include "automation/ScriptsView.h"

#include "automation/ScriptEditorView.h"
#include "automation/ScriptRunInputView.h"
#include "automation/ScriptRunResultView.h"
#include "automation/ScriptsModel.h"
#include "automation/ScriptsTable.h"
#include "chat/PromptLibraryWidgets.h"
#include "platform/Icons.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/UIComponents.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <initializer_list>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int contentMargin = 20;

// Opens a sheet over the screen; it deletes itself once closed.
void present(QDialog *sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the outcome arrives through the dialog's finished signal, which a
    // caller has to connect beforehand.
    sheet->open();
}

} // namespace

// The model gets its client and its chat before start(), and the connections made in build() are
// in place by then too, so changes made while starting reach the widgets.
ScriptsView::ScriptsView(BackendManager *backend, AppSettings *settings, ChatModel *chat, QWidget *parent)
    : QWidget(parent), m_model(new ScriptsModel(settings, this))
{
    followClient(backend, m_model);
    m_model->followChat(chat);
    build();
    m_model->start();
}

ScriptsView::ScriptsView(ScriptsModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    build();
    m_model->start();
}

ScriptsView::~ScriptsView()
{
    // Sheets are children of the screen; they go with it, without reporting back.
    for (QDialog *sheet : std::initializer_list<QDialog *>{m_editorSheet.dialog, m_inputSheet.dialog,
                                                            m_resultSheet.dialog, m_confirmation}) {
        // The finished handlers use the model, and child widgets are destroyed in the QWidget base
        // destructor, when this class's own members are already gone. Cutting the connections here
        // keeps those handlers from running that late.
        if (sheet)
            sheet->disconnect(this);
    }
}

ScriptEditorView *ScriptsView::editorSheet() const
{
    return qobject_cast<ScriptEditorView *>(m_editorSheet.dialog);
}

ScriptRunInputView *ScriptsView::inputSheet() const
{
    return qobject_cast<ScriptRunInputView *>(m_inputSheet.dialog);
}

ScriptRunResultView *ScriptsView::resultSheet() const
{
    return qobject_cast<ScriptRunResultView *>(m_resultSheet.dialog);
}

QMessageBox *ScriptsView::deleteConfirmation() const
{
    return m_confirmation;
}

QLineEdit *ScriptsView::searchField() const
{
    return m_search->lineEdit();
}

void ScriptsView::build()
{
    paintCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new WorkspaceHeader(title, QStringLiteral("terminal"), subtitle, this);
    m_search = new PromptSearchField(PromptSearchField::libraryStyle(), m_header);
    m_search->lineEdit()->setPlaceholderText(QStringLiteral("Search scripts"));
    m_search->lineEdit()->setAccessibleName(QStringLiteral("Search scripts"));
    m_search->setFixedWidth(220);
    m_header->addAction(m_search);
    m_newScript = new AppButton(QStringLiteral("New Script"), AppButton::Kind::Prominent, m_header);
    m_newScript->setSymbol(QStringLiteral("plus"));
    m_header->addAction(m_newScript);
    m_refresh = new CircleIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh Scripts"), false, {},
                                     m_header);
    m_header->addAction(m_refresh);
    column->addWidget(m_header);
    column->addWidget(new HairlineDivider(this));

    m_bannerRow = new QWidget(this);
    auto *bannerLayout = new QVBoxLayout(m_bannerRow);
    bannerLayout->setContentsMargins(contentMargin, 12, contentMargin, 0);
    m_banner = new ErrorBanner(QString(), m_bannerRow);
    bannerLayout->addWidget(m_banner);
    column->addWidget(m_bannerRow);

    // Pages are numbered in the order they are added: loading is 0, the empty card 1 and the table
    // 2. refreshContent() selects the table by that number, so a page added before it would shift
    // the target.
    m_content = new QStackedWidget(this);
    m_loadingView = new QWidget(m_content);
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_loadingView), 0,
                             Qt::AlignHCenter);
    loadingLayout->addWidget(plainLabel(QStringLiteral("Loading Scripts…"), AppFont::style(TextStyle::Callout),
                                        AppTheme::secondaryText(), m_loadingView),
                             0, Qt::AlignHCenter);
    loadingLayout->addStretch(1);
    m_content->addWidget(m_loadingView);

    m_emptyPage = new QWidget(m_content);
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    m_empty = new EmptyStateCard(QStringLiteral("terminal"), QString(), QString(), std::nullopt, {}, m_emptyPage);
    emptyLayout->addWidget(m_empty);
    m_content->addWidget(m_emptyPage);

    auto *tablePage = new QWidget(m_content);
    auto *tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(contentMargin, 14, contentMargin, contentMargin);
    auto *surface = new HairlineSurface(12, AppTheme::surface(), tablePage);
    auto *surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(1, 4, 1, 4);
    m_table = new ScriptsTableView(m_model, surface);
    m_table->setAccessibleName(QStringLiteral("Scripts"));
    surfaceLayout->addWidget(m_table);
    tableLayout->addWidget(surface);
    m_content->addWidget(tablePage);
    column->addWidget(m_content, 1);

    QPointer<ScriptsModel> model(m_model);
    connect(m_search->lineEdit(), &QLineEdit::textChanged, m_model, &ScriptsModel::setQuery);
    // Typing sets the query, and when the model's signal comes back with equal text the comparison
    // ends the round. Without it setText() would send the cursor to the end of the field after a
    // keystroke in the middle.
    connect(m_model, &ScriptsModel::queryChanged, this, [this] {
        if (m_search->lineEdit()->text() != m_model->query())
            m_search->lineEdit()->setText(m_model->query());
    });
    connect(m_newScript, &QAbstractButton::clicked, m_model, &ScriptsModel::openNewScript);
    connect(m_refresh, &QAbstractButton::clicked, m_model, [model] {
        if (model)
            model->load();
    });
    connect(m_model, &ScriptsModel::loadingChanged, this, &ScriptsView::refreshContent);
    connect(m_model, &ScriptsModel::scriptsChanged, this, &ScriptsView::refreshContent);
    connect(m_model, &ScriptsModel::queryChanged, this, &ScriptsView::refreshContent);
    // An error also changes the page choice: with no rows and no load under way, it brings up the
    // table page in place of the empty card.
    connect(m_model, &ScriptsModel::errorChanged, this, [this] {
        refreshError();
        refreshContent();
    });
    connect(m_model, &ScriptsModel::editorChanged, this, &ScriptsView::showEditor);
    connect(m_model, &ScriptsModel::scriptPendingDeleteChanged, this, &ScriptsView::showDeleteConfirmation);
    connect(m_model, &ScriptsModel::runRequestChanged, this, &ScriptsView::showRunRequest);
    connect(m_model, &ScriptsModel::runResultChanged, this, &ScriptsView::showRunResult);
    connect(m_table, &QWidget::customContextMenuRequested, this, &ScriptsView::showRowMenu);
    // A double click, Return or Enter on a row opens it (activation, as in Flows).
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // The index yields only the id, so the row is fetched from the model at this moment. A
        // missing row, or one the model does not let be edited, leaves the activation without
        // effect.
        const ScriptRow *row = m_model->row(index.data(ScriptsTableModel::IDRole).toString());
        if (row && m_model->canEdit(*row))
            m_model->edit(*row);
    });
    connect(m_table->delegate(), &ScriptsTableDelegate::switchToggled, this, [this](const QString &id, bool enabled) {
        const ScriptRow *row = m_model->row(id);
        if (row && m_model->canSwitch(*row))
            m_model->setEnabled(*row, enabled);
    });

    refreshContent();
    refreshError();
}

// Picks the page in order of priority: rows, then loading, then error, then the empty card.
// Because rows come first, a reload with three scripts on show keeps them visible and only
// disables the refresh button; the spinner page appears just when there are no rows.
void ScriptsView::refreshContent()
{
    m_refresh->setEnabled(!m_model->loading());
    if (!m_model->scripts().isEmpty()) {
        m_content->setCurrentIndex(2);
        return;
    }
    if (m_model->loading()) {
        m_content->setCurrentWidget(m_loadingView);
        return;
    }
    // After a failed load the banner speaks over an empty table: "No Scripts
    // yet" would claim there are none when none could be read.
    if (m_model->error()) {
        m_content->setCurrentIndex(2);
        return;
    }
    // A query of spaces alone counts as no search, so it gets the text for an empty collection.
    const bool searching = !m_model->query().trimmed().isEmpty();
    m_empty->titleLabel()->setText(searching ? QStringLiteral("No Matching Scripts") : QStringLiteral("No Scripts yet"));
    m_empty->messageLabel()->setText(
        searching ? QStringLiteral("Try a different search term, or create a new script.")
                  : QStringLiteral("Create a reusable local script with its code, run command, and timeout."));
    m_content->setCurrentWidget(m_emptyPage);
}

void ScriptsView::refreshError()
{
    const auto &error = m_model->error();
    m_banner->setMessage(error.value_or(QString()));
    m_bannerRow->setVisible(error.has_value());
}

// Brings one slot in line with the model's item. If the slot holds A and the model moves to B, A
// is closed and B opened. If the model still holds A, the open sheet stays as it is, with what was
// typed in it. If the model holds none, the slot is just emptied.
void ScriptsView::showSheet(SheetSlot &slot, const std::optional<QUuid> &id, const std::function<QDialog *()> &make,
                            const std::function<void(const QUuid &)> &closed)
{
    if (slot.dialog && (!id || slot.id != *id)) {
        // Disconnected first, since done() emits finished and would otherwise call `closed` for a
        // sheet the model itself has replaced or dropped.
        slot.dialog->disconnect(this);
        slot.dialog->done(QDialog::Rejected);
        // Deletion on close is deferred to the event loop, so the QPointer would still be set here
        // and the check below would take the old sheet for a current one.
        slot.dialog = nullptr;
    }
    if (!id || slot.dialog)
        return;
    QDialog *sheet = make();
    // The handler outlives this call, while `id` refers to the caller's value, so the id is
    // copied.
    const QUuid sheetID = *id;
    connect(sheet, &QDialog::finished, this, [closed, sheetID] { closed(sheetID); });
    slot = {sheet, sheetID};
    present(sheet);
}

void ScriptsView::showEditor()
{
    // showSheet() calls the maker before it returns, and only when an id was passed, so the
    // captured reference is still in scope then.
    const auto &editor = m_model->editor();
    showSheet(
        m_editorSheet, editor ? std::optional<QUuid>(editor->id) : std::nullopt,
        [this, &editor] { return new ScriptEditorView(*editor, m_model, this); },
        [this](const QUuid &id) {
            // The id check matters when the model already holds another editor: closing the old
            // sheet then leaves the new item alone.
            if (m_model->editor() && m_model->editor()->id == id)
                m_model->closeEditor();
        });
}

// The pending Script stays in the model, so the answer carries only yes or no. The box the helper
// returns is kept and handed back to it on the next change.
void ScriptsView::showDeleteConfirmation()
{
    QPointer<ScriptsModel> model(m_model);
    m_confirmation = followConfirmation(
        m_confirmation, m_model->scriptPendingDelete().has_value(), this, QStringLiteral("Delete Script?"),
        [model] { return model->deleteMessage(); }, QStringLiteral("Delete"), [model](bool confirmed) {
            if (!model)
                return;
            if (confirmed)
                model->confirmDelete();
            else
                model->cancelDelete();
        });
}

// Submitting goes through the callback, closing through the id check. If the model has dropped or
// replaced the request after a submit, the sheet's closing finds no matching id and cancels
// nothing.
void ScriptsView::showRunRequest()
{
    const auto &request = m_model->runRequest();
    QPointer<ScriptsModel> model(m_model);
    showSheet(
        m_inputSheet, request ? std::optional<QUuid>(request->id) : std::nullopt,
        [this, &request, model] {
            return new ScriptRunInputView(*request, [model](const QStringList &values) {
                if (model)
                    model->submitRunRequest(values);
            }, this);
        },
        [this](const QUuid &id) {
            if (m_model->runRequest() && m_model->runRequest()->id == id)
                m_model->closeRunRequest();
        });
}

void ScriptsView::showRunResult()
{
    const auto &result = m_model->runResult();
    showSheet(
        m_resultSheet, result ? std::optional<QUuid>(result->id) : std::nullopt,
        [this, &result] { return new ScriptRunResultView(*result, this); },
        [this](const QUuid &id) {
            if (m_model->runResult() && m_model->runResult()->id == id)
                m_model->closeRunResult();
        });
}

// The actions that need the row keep a copy of it, because the reference passed in may be gone
// when the user chooses an entry. Which entries are enabled is settled once, while the menu is
// built.
QMenu *ScriptsView::rowMenu(const ScriptRow &row, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QPointer<ScriptsModel> model(m_model);
    const QColor tint = AppTheme::text();

    QAction *edit = menu->addAction(QStringLiteral("Edit Script"), menu, [model, row] {
        if (model)
            model->edit(row);
    });
    edit->setEnabled(m_model->canEdit(row));

    QAction *run = menu->addAction(Icons::icon(QStringLiteral("play.fill"), tint), QStringLiteral("Run Script"), menu,
                                   [model, row] {
                                       if (model)
                                           model->run(row);
                                   });
    run->setEnabled(m_model->canRun(row));

    QAction *stop = menu->addAction(Icons::icon(QStringLiteral("stop.fill"), tint), QStringLiteral("Stop Script"),
                                    menu, [model] {
                                        if (model)
                                            model->stopRun();
                                    });
    // stopRun() takes no row, so this check is what ties the entry to the row under the menu.
    stop->setEnabled(m_model->canStop(row));

    // Read once for both label and action: a menu that says Disable Script asks for false, even if
    // the row changes while the menu is open.
    const bool enabled = row.isEnabled();
    QAction *toggle = menu->addAction(enabled ? QStringLiteral("Disable Script") : QStringLiteral("Enable Script"),
                                      menu, [model, row, enabled] {
                                          if (model)
                                              model->setEnabled(row, !enabled);
                                      });
    toggle->setEnabled(m_model->canSwitch(row));

    menu->addSeparator();
    QAction *remove = menu->addAction(Icons::icon(QStringLiteral("trash"), AppTheme::systemRed()),
                                      QStringLiteral("Delete Script"), menu, [model, row] {
                                          if (model)
                                              model->requestDelete(row);
                                      });
    remove->setEnabled(m_model->canDelete(row));
    return menu;
}

void ScriptsView::showRowMenu(const QPoint &position)
{
    // A click on empty table space shows no menu.
    const QModelIndex index = m_table->indexAt(position);
    if (!index.isValid())
        return;
    const ScriptRow *row = m_model->row(index.data(ScriptsTableModel::IDRole).toString());
    if (!row)
        return;
    QMenu *menu = rowMenu(*row, this);
    // popup() returns while the menu is still open, so the menu has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The position is in viewport coordinates, as indexAt() expects, so it is mapped from the
    // viewport and not from the table around it.
    menu->popup(m_table->viewport()->mapToGlobal(position));
}
