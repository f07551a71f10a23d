/*
 * Builds the Spaces screen and keeps it in step with its SpacesModel. Widgets pass input to the
 * model, and the model's signals lead back to the refresh and follow functions, which read its
 * state afresh instead of carrying values along. The rename and delete dialogs hang on the model's
 * two targets: setting a target opens the dialog, clearing it closes the dialog, and a rename
 * dialog closed by hand clears its target. Loads start from Refresh, from the first show, or from
 * a change of stack, which a hidden screen catches up with when it is next shown.
 */
#include "blocks/SpacesView.h"

#include "blocks/SpaceCard.h"
#include "blocks/SpacesModel.h"
#include "client/AppSettings.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/ScrollingColumn.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int screenInset = 22;
constexpr int partGap = 16;
constexpr int cardGap = 10;

} // namespace

// ---- SpaceRenameDialog ----

SpaceRenameDialog::SpaceRenameDialog(SpacesModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    setWindowTitle(QStringLiteral("Rename Space"));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("Rename Space"), AppFont::style(TextStyle::Headline),
                                 AppTheme::text(), this));
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Space name"));
    m_field->setAccessibleName(QStringLiteral("Space name"));
    TextFields::applyStyle(m_field);
    // Filled before textChanged is connected below, so the starting text is not sent back to the
    // model as an edit.
    if (m_model)
        m_field->setText(m_model->renameName());
    column->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    m_save = new AppButton(QStringLiteral("Save"), AppButton::Kind::Prominent, this);
    // Return in the name field presses the default button, so it saves.
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_model)
            m_model->setRenameName(text);
    });
    // Cancel needs no clean-up of its own: reject() ends in finished, and the handler below clears
    // the target.
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Saving clears the model's target, which closes the alert.
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // With the model gone no target can change to close the dialog, so it closes itself.
        if (m_model)
            m_model->saveRename();
        else
            reject();
    });
    // However the alert closes, nothing is left being renamed.
    connect(this, &QDialog::finished, this, [this] {
        // The dialog is already hidden when finished is emitted, so followRenameTarget, if this
        // change calls it, finds nothing visible and does not close it again.
        if (m_model)
            m_model->setRenameTarget(std::nullopt);
    });
}

// ---- SpacesView ----

SpacesView::SpacesView(AppSettings *settings, BackendManager *backend, QWidget *parent)
    : QWidget(parent), m_model(new SpacesModel(settings, this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    layout->setSpacing(partGap);

    m_header = new WorkspaceHeader(title, QStringLiteral("square.grid.2x2"), subtitle, this);
    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, m_header);
    m_header->addAction(m_refresh);
    m_header->layout()->setContentsMargins(0, 0, 0, 0); // the screen's own margin lines it up with the field
    layout->addWidget(m_header);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_refresh, &QAbstractButton::clicked, m_model, [model = m_model] { model->load(); });

    auto *createRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("New Space name"));
    m_field->setAccessibleName(QStringLiteral("New Space name"));
    TextFields::applyStyle(m_field);
    createRow->addWidget(m_field, 1);
    m_create = new AppButton(QStringLiteral("Create Space"), AppButton::Kind::Bordered, this);
    createRow->addWidget(m_create, 0, Qt::AlignVCenter);
    layout->addLayout(createRow);
    // Return in the field does nothing: only the button creates.
    connect(m_field, &QLineEdit::textChanged, m_model, &SpacesModel::setName);
    connect(m_create, &QAbstractButton::clicked, m_model, [model = m_model] { model->createSpace(); });

    m_banner = new ErrorBanner(QString(), this);
    layout->addWidget(m_banner);
    m_noClient = plainLabel(SpacesModel::noClientText, AppFont::style(TextStyle::Body), AppTheme::secondaryText(),
                            this);
    layout->addWidget(m_noClient);

    m_list = scrollingColumn(QMargins(), cardGap, m_cardsLayout, this);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The stretch must stay the last item. It takes up the spare height, so that a few cards sit
    // together at the top, and refreshCards inserts in front of it.
    m_cardsLayout->addStretch(1);
    layout->addWidget(m_list, 1);

    // Typed text comes back here through setName. Calling setText with it again would move the
    // cursor to the end, so the field is written only when the model's name differs, as when the
    // model itself changes it.
    connect(m_model, &SpacesModel::nameChanged, this, [this] {
        if (m_field->text() != m_model->name())
            m_field->setText(m_model->name());
        refreshControls();
    });
    connect(m_model, &SpacesModel::busyChanged, this, &SpacesView::refreshControls);
    connect(m_model, &SpacesModel::clientChanged, this, &SpacesView::refreshControls);
    connect(m_model, &SpacesModel::errorChanged, this, &SpacesView::refreshControls);
    connect(m_model, &SpacesModel::listsChanged, this, &SpacesView::refreshCards);
    connect(m_model, &SpacesModel::expandedChanged, this, &SpacesView::refreshExpansion);
    connect(m_model, &SpacesModel::renameTargetChanged, this, &SpacesView::followRenameTarget);
    connect(m_model, &SpacesModel::deleteTargetChanged, this, &SpacesView::followDeleteTarget);

    if (settings) {
        // The load is keyed by the stack: a new one reloads while the screen is shown.
        connect(settings, &AppSettings::groupChanged, this, [this] {
            // A hidden screen does not load; showEvent compares the stacks when it is shown again.
            if (isVisible())
                loadForStack();
        });
    }
    // Both calls come after the connections, so a client change signalled from here on reaches the
    // screen. refreshControls then sets the starting state, which no signal has announced.
    followClient(backend, m_model);
    refreshControls();
}

SpacesView::~SpacesView() = default;

void SpacesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // True on the first show and when the stack changed while the screen was hidden. Showing it
    // again for the same stack keeps the cards as they are.
    if (!m_loadedStack || *m_loadedStack != m_model->activeStack())
        loadForStack();
}

void SpacesView::loadForStack()
{
    // Noted when the load starts, not when it succeeds: after a failed load, showing the screen
    // again does not retry, but Refresh does.
    m_loadedStack = m_model->activeStack();
    m_model->load();
}

// Null when no card shows that Space. The pointer holds until the next refreshCards, which
// replaces the cards.
SpaceCard *SpacesView::card(const QString &spaceID) const
{
    for (SpaceCard *card : m_cards) {
        if (card->space().id == spaceID)
            return card;
    }
    return nullptr;
}

void SpacesView::refreshControls()
{
    const bool busy = m_model->busy();
    m_refresh->setEnabled(!busy);
    m_field->setEnabled(!busy);
    // canCreate also depends on the client and on the name, so nameChanged, clientChanged and
    // busyChanged must all lead here.
    m_create->setEnabled(m_model->canCreate());
    m_list->setEnabled(!busy);
    m_banner->setMessage(m_model->error().value_or(QString()));
    m_banner->setVisible(m_model->error().has_value());
    m_noClient->setVisible(!m_model->client().has_value());
}

void SpacesView::refreshCards()
{
    // Cards are built anew from each load; their open state lives in the model.
    for (SpaceCard *card : std::as_const(m_cards)) {
        // Taken out of the layout and hidden at once, but deleted later, so that a card whose own
        // handler is still on the call stack is not destroyed under it.
        m_cardsLayout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    m_cards.clear();
    int index = 0;
    for (const BlockDiagramSpace &space : m_model->spaces()) {
        auto *card = new SpaceCard(space, m_model, m_list->widget());
        // With the old cards removed the stretch is at index 0. Three Spaces go in at 0, 1 and 2,
        // in the model's order, and push the stretch to 3.
        m_cardsLayout->insertWidget(index++, card);
        card->show(); // now, not once the event loop gets to it
        m_cards.append(card);
    }
}

void SpacesView::refreshExpansion()
{
    // The signal does not say which Space was opened or closed, so each card reads its state
    // again.
    for (SpaceCard *card : std::as_const(m_cards))
        card->refresh();
}

void SpacesView::followRenameTarget()
{
    // A dialog that has closed may linger until its deletion: it counts as gone.
    if (m_model->renameTarget()) {
        if (!m_renameDialog || !m_renameDialog->isVisible()) {
            m_renameDialog = new SpaceRenameDialog(m_model, this);
            // Deletion on close also empties the QPointer, so the next target gets a new dialog
            // that reads renameName again.
            m_renameDialog->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once and runs no nested event loop; the outcome arrives through
            // the dialog's own connections.
            m_renameDialog->open();
        }
    } else if (m_renameDialog && m_renameDialog->isVisible()) {
        m_renameDialog->close();
    }
}

void SpacesView::followDeleteTarget()
{
    if (m_model->deleteTarget()) {
        if (!m_confirmation || !m_confirmation->isVisible()) {
            // The answer comes later, when the model may be gone, so the callback holds a guarded
            // pointer and not the view.
            QPointer<SpacesModel> model(m_model);
            m_confirmation = openConfirmation(this, SpacesModel::deleteQuestion, QString(),
                                              QStringLiteral("Delete Space"), [model](bool confirmed) {
                                                  if (!model)
                                                      return;
                                                  if (confirmed)
                                                      model->confirmDelete();
                                                  else
                                                      model->setDeleteTarget(std::nullopt);
                                              });
        }
    } else if (m_confirmation && m_confirmation->isVisible()) {
        m_confirmation->close();
    }
}
