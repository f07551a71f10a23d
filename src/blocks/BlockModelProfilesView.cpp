/*
 * Shows the stored profiles as a card with header buttons, one row per profile and lines for the
 * empty and error cases. Buttons only change the model or start its operations; the model's
 * signals then come back to refreshRows(), refreshControls(), followEditor() and
 * followDeleteTarget(), which bring the widgets and dialogs in line. The dialogs in turn clear the
 * model's state when they end, so model and screen agree. The client is taken from the backend
 * manager and handed on to an open editor.
 */
#include "blocks/BlockModelProfilesView.h"

#include "blocks/BlockModelProfileEditor.h"
#include "blocks/BlockModelProfileEditorModel.h"
#include "blocks/BlockModelProfilesModel.h"
#include "client/BoundedText.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// Word wrap is on because these texts can be longer than the card is wide.
QLabel *caption(const QString &text, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, AppFont::style(TextStyle::Caption), color, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// ---- BlockModelProfileRow ----

BlockModelProfileRow::BlockModelProfileRow(const JSONValue &record, BlockModelProfilesModel *model, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    // The name comes from the backend and can have any length, so it is cut before it reaches the
    // label.
    m_title = plainLabel(BoundedText::cut(BlockModelProfilesModel::rowTitle(record), BoundedText::titleLimit),
                         AppFont::style(TextStyle::Body, QFont::Medium),
                         AppTheme::text(), this);
    texts->addWidget(m_title);
    m_detail = caption(BoundedText::cut(BlockModelProfilesModel::rowDetail(record), BoundedText::titleLimit),
                       AppTheme::secondaryText(), this);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    m_edit = new AppButton(QStringLiteral("Edit"), AppButton::Kind::Bordered, this);
    m_delete = new AppButton(QStringLiteral("Delete"), AppButton::Kind::Destructive, this);
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);

    // The handlers hold a guarded model pointer and their own copy of the record, so they act on
    // the profile as it was when the row was built. A changed list replaces the rows and with them
    // these copies.
    QPointer<BlockModelProfilesModel> guard(model);
    // Setting the draft is all that happens here; the sheet itself opens in followEditor(),
    // through editorChanged.
    connect(m_edit, &QAbstractButton::clicked, this, [guard, record] {
        if (guard)
            guard->setEditor(BlockModelProfileDraft(record));
    });
    // Opens no dialog by itself: requestDelete() sets the target, and followDeleteTarget() reacts
    // to that.
    connect(m_delete, &QAbstractButton::clicked, this, [guard, record] {
        if (guard)
            guard->requestDelete(record);
    });
}

// ---- BlockModelProfilesView ----

BlockModelProfilesView::BlockModelProfilesView(BackendManager *backend, QWidget *parent)
    : SurfaceCard(parent), m_backend(backend), m_model(new BlockModelProfilesModel(this))
{
    QVBoxLayout *column = contentLayout();
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new SymbolView(QStringLiteral("square.stack.3d.up"), AppTheme::text(), 16, this), 0,
                      Qt::AlignVCenter);
    auto *heading = new HeadingLabel(QStringLiteral("Block models"), this);
    heading->setFont(AppFont::style(TextStyle::Headline));
    header->addWidget(heading, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, this);
    m_new = new AppButton(QStringLiteral("New profile"), AppButton::Kind::Bordered, this);
    header->addWidget(m_refresh);
    header->addWidget(m_new);
    column->addLayout(header);
    connect(m_refresh, &QAbstractButton::clicked, m_model, [model = m_model] { model->load(); });
    // An empty draft opens the same sheet as Edit does, here for a profile that does not exist
    // yet.
    connect(m_new, &QAbstractButton::clicked, m_model,
            [model = m_model] { model->setEditor(BlockModelProfileDraft()); });

    column->addWidget(caption(explanation, AppTheme::secondaryText(), this));
    m_default = caption(defaultLine, AppTheme::secondaryText(), this);
    column->addWidget(m_default);

    // A container of its own for the rows, so refreshRows() can add and remove them without
    // disturbing the lines below. It is also the parent of every row, reached through the layout.
    auto *rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    column->addWidget(rows);
    m_capNote = RowCap::makeNoteLabel(this);
    column->addWidget(m_capNote);
    m_empty = caption(BlockModelProfilesModel::emptyText, AppTheme::secondaryText(), this);
    column->addWidget(m_empty);
    m_message = caption(QString(), AppTheme::systemRed(), this);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);
    column->addStretch(1); // a taller card keeps its lines together at the top

    // The signals are connected before followClient() and the first refreshRows(), so changes made
    // to the model from there on reach the widgets.
    connect(m_model, &BlockModelProfilesModel::profilesChanged, this, &BlockModelProfilesView::refreshRows);
    connect(m_model, &BlockModelProfilesModel::workingChanged, this, &BlockModelProfilesView::refreshControls);
    connect(m_model, &BlockModelProfilesModel::clientChanged, this, &BlockModelProfilesView::refreshControls);
    connect(m_model, &BlockModelProfilesModel::messageChanged, this, &BlockModelProfilesView::refreshControls);
    connect(m_model, &BlockModelProfilesModel::editorChanged, this, &BlockModelProfilesView::followEditor);
    connect(m_model, &BlockModelProfilesModel::deleteTargetChanged, this,
            &BlockModelProfilesView::followDeleteTarget);
    // An open sheet gets the new client too, so its save does not go on using the one it was
    // opened with. The pointer is null once the sheet has been deleted.
    connect(m_model, &BlockModelProfilesModel::clientChanged, this, [this] {
        if (m_editor)
            m_editor->setClient(m_model->client());
    });

    followClient(m_backend, m_model);
    if (m_backend) {
        // Starting the backend fills the list (and stopping it says so).
        connect(m_backend, &BackendManager::stateChanged, m_model, [model = m_model, backend = m_backend] {
            // The client is updated before load(), so the reload does not depend on whether
            // another listener of stateChanged has already run. Without a client, load() sets the
            // message that asks to start the backend.
            if (backend)
                model->setClient(backend->client());
            model->load();
        });
    }
    // A new model starts with an empty list and has no reason to emit profilesChanged for it, so
    // the first state of the labels and buttons is set by hand.
    refreshRows();
}

BlockModelProfilesView::~BlockModelProfilesView() = default;

void BlockModelProfilesView::showEvent(QShowEvent *event)
{
    SurfaceCard::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; those do not trigger a request.
    if (!event->spontaneous())
        m_model->load();
}

void BlockModelProfilesView::refreshControls()
{
    const bool working = m_model->working();
    m_refresh->setEnabled(!working);
    // New profile needs a client as well as an idle model, whereas Refresh stays usable without
    // one and then shows the hint to start the backend.
    m_new->setEnabled(m_model->canCreate());
    for (BlockModelProfileRow *row : std::as_const(m_rows)) {
        row->editButton()->setEnabled(!working);
        row->deleteButton()->setEnabled(!working);
    }
    // A failed load says so, never that there are no profiles.
    m_empty->setVisible(m_model->profiles().isEmpty() && !m_model->message());
    m_message->setText(BoundedText::banner(m_model->message().value_or(QString())));
    m_message->setVisible(m_model->message().has_value());
}

void BlockModelProfilesView::refreshRows()
{
    // deleteLater() removes a row only once control is back in the event loop, so each is taken
    // out of the layout and hidden now; otherwise old and new rows would show together for a
    // moment.
    for (BlockModelProfileRow *row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const JSONValue::Array &profiles = m_model->profiles();
    // The note gets the full number of profiles, while the loop below builds rows only up to the
    // cap.
    RowCap::updateNoteLabel(m_capNote, profiles.size());
    for (const JSONValue &record : profiles.mid(0, RowCap::shownCount(profiles.size()))) {
        auto *row = new BlockModelProfileRow(record, m_model, m_rowsLayout->parentWidget());
        m_rowsLayout->addWidget(row);
        row->show(); // now, not once the event loop gets to it
        m_rows.append(row);
    }
    // New buttons start out enabled, yet load() emits profilesChanged while it still counts as
    // working. This call disables them until workingChanged arrives.
    refreshControls();
}

void BlockModelProfilesView::followEditor()
{
    // A sheet that has closed may linger until its deletion: it counts as gone.
    const auto &draft = m_model->editor();
    if (draft) {
        // A sheet already on screen is kept, with whatever has been typed into it, even if another
        // draft is set.
        if (m_editor && m_editor->isVisible())
            return;
        QPointer<BlockModelProfilesModel> model(m_model);
        // The callback reloads the list. It holds a guarded pointer, as does the handler below,
        // because the model might be gone by then.
        m_editor = new BlockModelProfileEditor(*draft, m_model->client(), [model] {
            if (model)
                model->load();
        }, this);
        m_editor->setAttribute(Qt::WA_DeleteOnClose);
        // However the sheet ends, the draft is cleared. That leads back into this method, but the
        // dialog is already hidden when finished is emitted, so it is not closed a second time.
        connect(m_editor, &QDialog::finished, m_model, [model] {
            if (model)
                model->setEditor(std::nullopt);
        });
        // open() returns at once, so the result comes through the finished signal and not from
        // this call.
        m_editor->open();
    } else if (m_editor && m_editor->isVisible() && !m_editor->model()->working()) {
        // Reached only when no save is running: a sheet in the middle of one stays open although
        // the draft was cleared.
        m_editor->close();
    }
}

void BlockModelProfilesView::followDeleteTarget()
{
    const auto &target = m_model->deleteTarget();
    if (target) {
        // One question at a time: a visible dialog keeps its text, which names the profile it was
        // opened for.
        if (m_confirmation && m_confirmation->isVisible())
            return;
        QPointer<BlockModelProfilesModel> model(m_model);
        m_confirmation = openConfirmation(this, BlockModelProfilesModel::deleteQuestion(*target),
                                          BlockModelProfilesModel::deleteMessage, QStringLiteral("Delete Profile"),
                                          [model](bool confirmed) {
                                              // Both answers empty the target: confirmDelete()
                                              // does so itself before it starts the request, and
                                              // Cancel does it here. No request is sent without a
                                              // confirmed answer.
                                              if (!model)
                                                  return;
                                              if (confirmed)
                                                  model->confirmDelete();
                                              else
                                                  model->setDeleteTarget(std::nullopt);
                                          });
    } else if (m_confirmation && m_confirmation->isVisible()) {
        // The target was cleared from elsewhere while the question was still open, so the dialog
        // is withdrawn.
        m_confirmation->close();
    }
}
