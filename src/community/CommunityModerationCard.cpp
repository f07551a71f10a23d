/*
 * Shows one queued upload as a card and passes the moderator's clicks and typing to the queue
 * model. The constructor builds every widget once with empty text and wires the signals.
 * showUpload then fills in the facts held in m_upload, and refresh fills in the decision state
 * read from the model. No button handler changes the decision area directly: it calls the model,
 * and a cardChanged signal carrying this upload's id leads back to refresh. The model is held
 * through a QPointer, so each later use first checks that it still exists.
 */
#include "community/CommunityModerationCard.h"

#include "community/CommunityReviewQueueModel.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr qreal cardRadius = 14;

QLabel *caption(QWidget *parent)
{
    return plainLabel(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), parent);
}

// A symbol beside a caption, one item of the details row.
QWidget *detailItem(const QString &symbol, QLabel *&label, QWidget *parent)
{
    // The label comes back through the reference parameter so its text can be set later, while the
    // returned wrapper holds symbol and label together and can be hidden as one.
    auto *item = new QWidget(parent);
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new SymbolView(symbol, AppTheme::secondaryText(), 11, item));
    label = caption(item);
    row->addWidget(label);
    return item;
}

} // namespace

CommunityModerationCard::CommunityModerationCard(CommunityReviewQueueModel *model, const CommunityUpload &upload,
                                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_upload(upload)
{
    // Maximum makes the height hint an upper limit, so spare room in a layout does not stretch the
    // card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), this);
    m_title->setWordWrap(true);
    titles->addWidget(m_title);
    m_file = caption(this);
    m_file->setWordWrap(true);
    titles->addWidget(m_file);
    header->addLayout(titles, 1);
    m_badge = plainLabel(QString(), AppFont::system(9, QFont::Bold), AppTheme::systemOrange(), this);
    // alpha() counts from 0 to 255, so an opacity of 0.12 goes into the style sheet as about 31.
    const QColor badgeFill = AppTheme::withOpacity(AppTheme::systemOrange(), 0.12);
    m_badge->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, %4); border-radius: 6px; "
                                          "padding: 6px; }")
                               .arg(badgeFill.red())
                               .arg(badgeFill.green())
                               .arg(badgeFill.blue())
                               .arg(badgeFill.alpha()));
    // The titles have the stretch, so the badge keeps its own width; the top alignment holds it
    // beside the first line when a long title wraps.
    header->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(header);

    auto *details = new QHBoxLayout;
    details->setSpacing(12);
    details->addWidget(detailItem(QStringLiteral("doc.text"), m_license, this));
    // This wrapper is kept, unlike the licence's, because the size can be missing: hiding only
    // m_size would leave its symbol standing alone.
    m_sizeItem = detailItem(QStringLiteral("doc.zipper"), m_size, this);
    details->addWidget(m_sizeItem);
    m_checksum = plainLabel(QString(), AppFont::monospaced(10), AppTheme::secondaryText(), this);
    details->addWidget(m_checksum);
    details->addStretch(1);
    column->addLayout(details);

    m_files = caption(this);
    column->addWidget(m_files);

    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Qt takes a single ampersand in button text as a shortcut mark, hence the escaping. The
    // accessible name is set separately to the plain words.
    m_approve = new AppButton(escapeMnemonics(QStringLiteral("Approve & publish")), AppButton::Kind::Prominent,
                              m_buttons);
    m_approve->setAccessibleName(QStringLiteral("Approve & publish"));
    m_approve->setSymbol(QStringLiteral("checkmark.circle.fill"));
    buttons->addWidget(m_approve);
    m_requestChanges = new AppButton(QStringLiteral("Request changes"), AppButton::Kind::Bordered, m_buttons);
    buttons->addWidget(m_requestChanges);
    m_reject = new AppButton(QStringLiteral("Reject"), AppButton::Kind::Destructive, m_buttons);
    buttons->addWidget(m_reject);
    buttons->addStretch(1);
    column->addWidget(m_buttons);

    m_editor = new QWidget(this);
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    m_note = new QPlainTextEdit(m_editor);
    m_note->setPlaceholderText(notePlaceholder);
    m_note->setAccessibleName(notePlaceholder);
    TabKeys::movesFocus(m_note);
    TextFields::applyStyle(m_note); // the rounded-border look of the single-line fields
    TextFields::typeLineFeeds(m_note);
    const int line = m_note->fontMetrics().lineSpacing();
    // The box grows from two to four lines. With a line spacing of 16, a frame width of 1 and a
    // margin of 4, frame is 2 * (1 + 4) + 2 = 12, so the height runs from 44 to 76.
    const int frame = 2 * (m_note->frameWidth() + int(m_note->document()->documentMargin())) + 2;
    m_note->setMinimumHeight(2 * line + frame);
    m_note->setMaximumHeight(4 * line + frame);
    editor->addWidget(m_note);
    auto *confirmRow = new QHBoxLayout;
    m_confirm = new AppButton(QString(), AppButton::Kind::Bordered, m_editor);
    confirmRow->addWidget(m_confirm);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Plain, m_editor);
    confirmRow->addWidget(m_cancel);
    confirmRow->addStretch(1);
    editor->addLayout(confirmRow);
    column->addWidget(m_editor);

    m_error = new ErrorBanner(QString(), this);
    column->addWidget(m_error);

    // Approval goes to the model at once; the other two decisions only open the note editor and
    // are sent by m_confirm.
    connect(m_approve, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->approve(m_upload.id);
    });
    connect(m_requestChanges, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->openEditor(m_upload.id, CommunityReviewQueueModel::requestChangesAction);
    });
    connect(m_reject, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->openEditor(m_upload.id, CommunityReviewQueueModel::rejectAction);
    });
    // Each edit is stored in the model straight away, so the text outlives this widget. refresh
    // writes in the other direction and blocks this signal while it does.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model)
            m_model->setNotes(m_upload.id, TextFields::plainText(m_note));
    });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->confirm(m_upload.id);
    });
    connect(m_cancel, &QAbstractButton::clicked, this, &CommunityModerationCard::closeNote);
    // The note box opened is where the user writes next.
    KeyboardFocus::handOff(m_requestChanges, m_note);
    KeyboardFocus::handOff(m_reject, m_note);
    // Key events go to the widget that has the focus, so the filter sits on each part that can
    // hold it and not on m_editor.
    for (QWidget *part : {static_cast<QWidget *>(m_note), static_cast<QWidget *>(m_confirm),
                          static_cast<QWidget *>(m_cancel)})
        part->installEventFilter(this);
    // The signal names one upload, and a card showing another ignores it.
    connect(model, &CommunityReviewQueueModel::cardChanged, this, [this](const QString &changed) {
        if (changed == m_upload.id)
            refresh();
    });
    showUpload();
    refresh();
}

void CommunityModerationCard::setUpload(const CommunityUpload &upload)
{
    // The copy must carry the same id: only the upload's facts are redrawn here, and the decision
    // area stays as refresh last left it.
    if (upload == m_upload)
        return;
    m_upload = upload;
    showUpload();
}

void CommunityModerationCard::showUpload()
{
    m_title->setText(m_upload.title);
    m_file->setText(CommunityModerationFaces::fileLine(m_upload));
    m_badge->setText(CommunityModerationFaces::badge(m_upload));
    m_license->setText(CommunityModerationFaces::license(m_upload));
    // Size, checksum and file line are handled alike: a missing value hides the widget and also
    // clears its text, so nothing stays behind from the previous copy.
    const std::optional<QString> size = CommunityModerationFaces::size(m_upload);
    m_sizeItem->setVisible(size.has_value());
    m_size->setText(size.value_or(QString()));
    const std::optional<QString> checksum = CommunityModerationFaces::checksum(m_upload);
    m_checksum->setVisible(checksum.has_value());
    m_checksum->setText(checksum.value_or(QString()));
    m_checksum->setToolTip(m_upload.sha256 ? plainToolTip(*m_upload.sha256) : QString());
    const std::optional<QString> files = CommunityModerationFaces::validatedFiles(m_upload);
    m_files->setVisible(files.has_value());
    m_files->setText(files.value_or(QString()));
}

void CommunityModerationCard::refresh()
{
    if (!m_model)
        return;
    const CommunityReviewQueueModel::CardState state = m_model->state(m_upload.id);
    // One flag drives both, so the buttons and the editor are never shown together.
    m_buttons->setVisible(!state.showDecisionNotes);
    m_editor->setVisible(state.showDecisionNotes);
    // Writing only on a difference matters while typing: setPlainText moves the cursor to the
    // start and drops the undo history. The blocker keeps the new text from being sent back to the
    // model as an edit.
    if (TextFields::plainText(m_note) != state.notes) {
        const QSignalBlocker blocker(m_note);
        m_note->setPlainText(state.notes);
    }
    m_confirm->setText(CommunityReviewQueueModel::confirmText(state.selectedAction));
    m_confirm->setEnabled(m_model->canConfirm(m_upload.id));
    m_approve->setEnabled(!state.deciding);
    m_requestChanges->setEnabled(!state.deciding);
    m_reject->setEnabled(!state.deciding);
    m_error->setVisible(state.decisionError.has_value());
    m_error->setMessage(state.decisionError.value_or(QString()));
}

void CommunityModerationCard::closeNote()
{
    if (!m_model)
        return;
    // Focus and action are both read before cancel, which can hide the editor and change the
    // state. If the keyboard was elsewhere, it is left there.
    const bool hadKeyboard = m_editor->isAncestorOf(QApplication::focusWidget());
    const QString action = m_model->state(m_upload.id).selectedAction;
    m_model->cancel(m_upload.id);
    // Back to the button that opened the note.
    if (hadKeyboard)
        KeyboardFocus::handTo(action == CommunityReviewQueueModel::rejectAction ? m_reject : m_requestChanges);
}

bool CommunityModerationCard::eventFilter(QObject *watched, QEvent *event)
{
    // Qt offers a key as ShortcutOverride first; accepting that makes it arrive as an ordinary
    // KeyPress instead of triggering a shortcut.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !m_editor->isVisible())
        return QWidget::eventFilter(watched, event);
    // The note box takes Escape before any shortcut of the window.
    event->accept();
    // One Escape passes through here twice. Closing on the first event would move the focus before
    // the KeyPress is delivered, so only the second one closes.
    if (event->type() == QEvent::KeyPress)
        closeNote();
    return true;
}

void CommunityModerationCard::paintEvent(QPaintEvent *)
{
    // Children paint after their parent, so this surface lies behind the labels and buttons.
    // Antialiasing smooths its rounded corners.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    hairlineSurface(painter, QRectF(rect()), cardRadius, AppTheme::surface());
}
