/*
 * Builds the Stacks screen and keeps it in step with the model. A button or the field calls the
 * model, the model emits a signal, and a refresh method reads the state back into the widgets. The
 * result sheet and the clear and delete questions are also opened from model state, and closing
 * one writes back to the model. The connections are made before the client is followed, so that a
 * client arriving at once finds them in place.
 */
#include "memory/StacksView.h"

#include "memory/InfoSheetDialog.h"
#include "memory/StackRow.h"
#include "memory/StacksModel.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/RowCap.h"
#include "ui/ScrollingColumn.h"
#include "ui/TextFields.h"
#include "ui/WidgetPlacement.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMultiHash>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int screenInset = 22;
constexpr int partGap = 16;
constexpr int rowGap = 10;

} // namespace

StacksView::StacksView(AppSettings *settings, BackendManager *backend, QWidget *parent)
    : QWidget(parent), m_model(new StacksModel(settings, this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(screenInset, screenInset, screenInset, screenInset);
    layout->setSpacing(partGap);

    m_header = new WorkspaceHeader(title, QStringLiteral("square.stack.3d.up"), subtitle, this);
    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, m_header);
    connect(m_refresh, &QAbstractButton::clicked, m_model, [model = m_model] { model->load(); });
    m_header->addAction(m_refresh);
    layout->addWidget(m_header);

    auto *createRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("New stack name"));
    m_field->setAccessibleName(QStringLiteral("New stack name"));
    TextFields::applyStyle(m_field);
    createRow->addWidget(m_field, 1);
    // In button text Qt reads "&" as the mark of a shortcut key, so it is escaped to show as
    // written.
    m_create = new AppButton(escapeMnemonics(QStringLiteral("Create & switch")), AppButton::Kind::Bordered, this);
    createRow->addWidget(m_create);
    layout->addLayout(createRow);
    // Return in the field does nothing: only the button creates.
    connect(m_field, &QLineEdit::textChanged, m_model, &StacksModel::setName);
    connect(m_create, &QAbstractButton::clicked, m_model, [model = m_model] { model->select(model->name()); });

    m_banner = new ErrorBanner(QString(), this);
    layout->addWidget(m_banner);
    m_noClient = plainLabel(StacksModel::noClientText, AppFont::style(AppFont::TextStyle::Body),
                            AppTheme::secondaryText(), this);
    layout->addWidget(m_noClient);

    m_list = scrollingColumn(QMargins(), rowGap, m_rowsLayout, this);
    // With the scroll bar always shown, the rows keep their width when the list outgrows the
    // visible height.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rowsLayout->addStretch(1);
    layout->addWidget(m_list, 1);
    m_capNote = RowCap::makeNoteLabel(this);
    layout->addWidget(m_capNote);

    // Typing reaches the model through setName() and comes back here. The comparison ends that
    // round trip and keeps the cursor in place, as setText() would move it to the end. When
    // select() empties the name the texts differ, and the field is cleared.
    connect(m_model, &StacksModel::nameChanged, this, [this] {
        if (m_field->text() != m_model->name())
            m_field->setText(m_model->name());
        refreshControls();
    });
    connect(m_model, &StacksModel::busyChanged, this, [this] { refreshControls(); refreshRowStates(); });
    connect(m_model, &StacksModel::clientChanged, this, [this] { refreshControls(); refreshRowStates(); });
    connect(m_model, &StacksModel::activeStackChanged, this, &StacksView::refreshRowStates);
    connect(m_model, &StacksModel::rowsChanged, this, &StacksView::refreshRowStates);
    connect(m_model, &StacksModel::namesChanged, this, &StacksView::refreshRows);
    connect(m_model, &StacksModel::errorChanged, this, &StacksView::refreshControls);
    connect(m_model, &StacksModel::outputChanged, this, &StacksView::refreshSheet);
    // The signal also comes when the target is emptied, which must open nothing. A question still
    // open, of either kind, keeps a second from opening over it.
    connect(m_model, &StacksModel::clearTargetChanged, this, [this] {
        if (m_model->clearTarget() && !m_confirmation)
            confirmClear();
    });
    connect(m_model, &StacksModel::deleteTargetChanged, this, [this] {
        if (m_model->deleteTarget() && !m_confirmation)
            confirmDelete();
    });

    followClient(backend, m_model);
    refreshControls();
}

StacksView::~StacksView() = default;

void StacksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list is read once when the screen first appears.
    if (!m_listed) {
        m_listed = true;
        m_model->load();
    }
}

// With duplicate names the first row wins. A listed name past the row cap has no row, so callers
// have to expect null.
StackRow *StacksView::row(const QString &name) const
{
    for (StackRow *row : m_rows) {
        if (row->name() == name)
            return row;
    }
    return nullptr;
}

void StacksView::refreshControls()
{
    const bool hasClient = m_model->client().has_value();
    m_refresh->setEnabled(m_model->canRefresh());
    m_create->setEnabled(m_model->canCreate());
    m_banner->setMessage(m_model->error().value_or(QString()));
    m_banner->setVisible(m_model->error().has_value());
    m_noClient->setVisible(!hasClient);
}

void StacksView::refreshRows()
{
    // Rows of names still listed are kept (with their open panels); a row is
    // taken for each listed name in order, so duplicates get rows of their own.
    QMultiHash<QString, StackRow *> previous;
    for (StackRow *row : std::as_const(m_rows))
        previous.insert(row->name(), row);
    QList<StackRow *> rows;
    QList<QWidget *> placed;
    const QStringList &names = m_model->names();
    RowCap::updateNoteLabel(m_capNote, names.size());
    for (const QString &name : names.mid(0, RowCap::shownCount(names.size()))) {
        StackRow *row = nullptr;
        // Taking the row out of the hash keeps it from being placed twice. With rows a and b and
        // the new list a, b, a, the first two are reused and the last a gets a new row.
        auto found = previous.find(name);
        if (found != previous.end()) {
            row = found.value();
            previous.erase(found);
        } else {
            row = new StackRow(name, m_model, m_list->widget());
        }
        rows.append(row);
        placed.append(row);
    }
    // The rows left over have no place in the new list. m_rows still holds their pointers until it
    // is replaced below, so nothing may go through it in between.
    for (StackRow *row : std::as_const(previous))
        delete row;
    WidgetPlacement::placeInOrder(m_rowsLayout, placed);
    m_rows = rows;
    refreshRowStates();
}

void StacksView::refreshRowStates()
{
    for (StackRow *row : std::as_const(m_rows))
        row->refresh();
}

void StacksView::refreshSheet()
{
    const auto &output = m_model->output();
    // The id decides: the same output keeps its sheet, a newer one replaces it. The old sheet is
    // disconnected before it closes, so its finished signal does not come back here. Qt allows
    // deleteLater() on top of the deletion that closing brings.
    if (m_sheet && (!output || m_sheet->sheet().id != output->id)) {
        InfoSheetDialog *old = m_sheet;
        m_sheet = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    if (!output || m_sheet)
        return;
    m_sheet = new InfoSheetDialog(*output, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Copied, as the output may have been replaced by the time the sheet finishes; the sheet of an
    // older run must not close a newer result.
    const QUuid id = output->id;
    connect(m_sheet, &QDialog::finished, this, [this, id] {
        // However the sheet closes, the output it showed is gone.
        if (m_model->output() && m_model->output()->id == id)
            m_model->closeOutput();
    });
    // open() returns at once, where exec() would hold up run(), which emits outputChanged before
    // it records the outcome and reloads the list.
    m_sheet->open();
}

void StacksView::confirmClear()
{
    const QString target = m_model->clearTarget().value_or(QString());
    // The answer comes later, when the model may be gone, so the callback holds a guarded pointer.
    // The stack is not captured: the model keeps it until confirmClear() takes it or a refusal
    // empties it.
    QPointer<StacksModel> model(m_model);
    m_confirmation = openConfirmation(this, StacksModel::clearQuestion(target), StacksModel::clearMessage,
                                      QStringLiteral("Clear Stack"), [model](bool confirmed) {
                                          if (!model)
                                              return;
                                          if (confirmed)
                                              model->confirmClear();
                                          else
                                              model->setClearTarget(std::nullopt);
                                      });
}

void StacksView::confirmDelete()
{
    const QString target = m_model->deleteTarget().value_or(QString());
    // Guarded as in confirmClear(); a refusal empties the target, so no stack is left waiting to
    // be deleted.
    QPointer<StacksModel> model(m_model);
    m_confirmation = openConfirmation(this, StacksModel::deleteQuestion(target), StacksModel::deleteMessage,
                                      QStringLiteral("Delete Stack"), [model](bool confirmed) {
                                          if (!model)
                                              return;
                                          if (confirmed)
                                              model->confirmDelete();
                                          else
                                              model->setDeleteTarget(std::nullopt);
                                      });
}
