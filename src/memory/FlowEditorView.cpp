/*
 * Builds the sheet in which a Flow is created or edited and ties its widgets to the model. Typing
 * travels from the fields to the model's setters; the model's signals come back to methods that
 * read the model afresh and update fields, version label, buttons and banner. A successful save
 * runs the callback and then closes the sheet. The history sheet opened from here reports a
 * restored version, which makes the model reload. While a save runs, cancelling and closing are
 * both refused.
 */
#include "memory/FlowEditorView.h"

#include "memory/FlowEditorModel.h"
#include "memory/FlowVersionsModel.h"
#include "memory/FlowVersionsView.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

constexpr int editorRadius = 9;
constexpr int editorMargin = 7;

QLabel *caption(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppFont::style(TextStyle::Caption, QFont::DemiBold), AppTheme::secondaryText(), parent);
}

// A multi-line editor on the text background in a rounded, hairline-edged box.
QWidget *editorBox(QPlainTextEdit *editor, int minimumHeight, QWidget *parent)
{
    auto *box = new HairlineSurface(editorRadius, AppTheme::surface(), parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(editorMargin, editorMargin, editorMargin, editorMargin);
    // The editor is created as a child of the sheet and moves into the box here.
    editor->setParent(box);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(AppFont::style(TextStyle::Body));
    // The viewport's fill and the style's background are both turned off so that the box's surface
    // shows through.
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The document's own margin would otherwise add to editorMargin and push the text further in.
    editor->document()->setDocumentMargin(0);
    layout->addWidget(editor);
    box->setMinimumHeight(minimumHeight);
    return box;
}

// A labelled multi-line field: the caption 6 above the box.
QVBoxLayout *labelled(const QString &title, QWidget *box, QWidget *parent)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(caption(title, parent));
    // The stretch gives extra height to the box and leaves the caption at its own height.
    column->addWidget(box, 1);
    return column;
}

} // namespace

// The context is copied into m_context and then moved into the model. This relies on m_context
// being declared before m_model, as members are initialised in declaration order.
FlowEditorView::FlowEditorView(FlowsContext context, std::optional<JSONValue> flow, std::function<void()> onDone,
                               QWidget *parent)
    : QDialog(parent), m_context(context), m_onDone(std::move(onDone)),
      m_model(new FlowEditorModel(std::move(context), std::move(flow), this))
{
    setWindowModality(Qt::WindowModal);
    // Closing deletes the sheet together with the model, its child, which is why the model's
    // coroutines check that they still have an object after waiting.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(sheetWidth);
    const QString heading = m_model->isNew() ? QStringLiteral("New Flow") : QStringLiteral("Edit Flow");
    setWindowTitle(heading);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    const QFont titleFont = AppFont::style(TextStyle::Title3, QFont::DemiBold);
    header->addWidget(new SymbolView(QStringLiteral("arrow.triangle.branch"), AppTheme::accent(),
                                     AppFont::size(titleFont), this));
    m_title = plainLabel(heading, titleFont, AppTheme::text(), this);
    header->addWidget(m_title);
    header->addStretch(1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(mono, AppFont::textStyleSize(TextStyle::Caption));
    m_version = plainLabel(QString(), mono, AppTheme::secondaryText(), this);
    header->addWidget(m_version);
    m_history = new AppButton(QStringLiteral("History"), AppButton::Kind::Bordered, this);
    // Push buttons in a dialog are auto-default, so Enter could otherwise press History instead of
    // Save.
    m_history->setAutoDefault(false);
    connect(m_history, &QPushButton::clicked, this, &FlowEditorView::showHistory);
    header->addWidget(m_history);
    column->addLayout(header);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    column->addWidget(m_name);
    m_purpose = new QLineEdit(this);
    m_purpose->setPlaceholderText(QStringLiteral("Purpose \u2014 when / why to use this Flow"));
    m_purpose->setAccessibleName(QStringLiteral("Purpose"));
    column->addWidget(m_purpose);
    // One-line fields in the boxes' look, outlined in the accent while focused.
    const QString fieldStyle = QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 7px;"
                                              " padding: 4px 6px; } QLineEdit:focus { border-color: %3; }")
                                   .arg(AppTheme::surface().name(), AppTheme::border().name(QColor::HexArgb),
                                        AppTheme::accent().name());
    for (QLineEdit *field : {m_name, m_purpose}) {
        field->setFont(AppFont::style(TextStyle::Body));
        field->setStyleSheet(fieldStyle);
    }

    // Form fields: Tab and Shift+Tab move between the fields, as in every other field of the sheet.
    m_procedure = new QPlainTextEdit(this);
    TextFields::typeLineFeeds(m_procedure);
    TabKeys::movesFocus(m_procedure);
    m_procedure->setAccessibleName(QStringLiteral("Procedure"));
    // The stretch factors 3 here and 2 for the note share out the height the sheet has to spare;
    // 150 and 90 are the least the boxes shrink to.
    column->addLayout(labelled(QStringLiteral("Procedure"), editorBox(m_procedure, 150, this), this), 3);
    m_note = new QPlainTextEdit(this);
    TextFields::typeLineFeeds(m_note);
    TabKeys::movesFocus(m_note);
    m_note->setAccessibleName(QStringLiteral("Note"));
    column->addLayout(labelled(QStringLiteral("Note"), editorBox(m_note, 90, this), this), 2);

    m_banner = new ErrorBanner(QString(), this);
    column->addWidget(m_banner);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &FlowEditorView::reject);
    buttons->addWidget(m_cancel);
    m_save = new AppButton(m_model->isNew() ? QStringLiteral("Create Flow") : QStringLiteral("Save New Version"),
                           AppButton::Kind::Prominent, this);
    // Enter in a one-line field presses this button.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The task is not awaited here; its result arrives through saved() or messageChanged().
        if (m_model->canSave())
            m_model->save();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The fields are filled before their change signals are connected, so the first fill does not
    // run through the setters.
    showTexts();
    showFlow();
    connect(m_name, &QLineEdit::textChanged, m_model, &FlowEditorModel::setName);
    connect(m_purpose, &QLineEdit::textChanged, m_model, &FlowEditorModel::setPurpose);
    // This signal carries no text, unlike the one of QLineEdit, so the text is read from the
    // editor.
    connect(m_procedure, &QPlainTextEdit::textChanged, this, [this] { m_model->setProcedure(TextFields::plainText(m_procedure)); });
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { m_model->setNote(TextFields::plainText(m_note)); });
    connect(m_model, &FlowEditorModel::textsChanged, this, &FlowEditorView::showTexts);
    connect(m_model, &FlowEditorModel::flowChanged, this, &FlowEditorView::showFlow);
    connect(m_model, &FlowEditorModel::workingChanged, this, &FlowEditorView::refreshState);
    connect(m_model, &FlowEditorModel::canSaveChanged, this, &FlowEditorView::refreshState);
    connect(m_model, &FlowEditorModel::messageChanged, this, &FlowEditorView::refreshState);
    connect(m_model, &FlowEditorModel::saved, this, [this] {
        // The callback runs first, while the sheet is still open. The sheet then ends through
        // done() and not reject(), which would refuse: working() is still true while saved() is
        // being emitted.
        if (m_onDone)
            m_onDone();
        done(Accepted);
    });
    // The signals report later changes only, so the first state of buttons and banner is set by
    // hand.
    refreshState();
    m_name->setFocus();
}

void FlowEditorView::showTexts()
{
    // Only fields whose text differs are set, so the caret stays where it is elsewhere.
    if (m_name->text() != m_model->name())
        m_name->setText(m_model->name());
    if (m_purpose->text() != m_model->purpose())
        m_purpose->setText(m_model->purpose());
    // Read with the same conversion that passes typing to the model, so that like is compared with
    // like.
    if (TextFields::plainText(m_procedure) != m_model->procedure())
        m_procedure->setPlainText(m_model->procedure());
    if (TextFields::plainText(m_note) != m_model->note())
        m_note->setPlainText(m_model->note());
}

void FlowEditorView::showFlow()
{
    // Version 3 shows as "v3"; without a readable version the label is hidden, as for a new Flow.
    const auto version = m_model->version();
    m_version->setText(version ? QStringLiteral("v") + QString::number(*version) : QString());
    m_version->setVisible(version.has_value());
    // The history belongs to a Flow id; a Flow without one has none to show.
    m_history->setVisible(version.has_value() && m_model->flowID().has_value());
}

void FlowEditorView::refreshState()
{
    // Cancel depends on the running save alone, while Save also waits for the required texts;
    // canSave() covers both conditions.
    m_cancel->setEnabled(!m_model->working());
    m_save->setEnabled(m_model->canSave());
    const auto message = m_model->message();
    m_banner->setMessage(message.value_or(QString()));
    // The banner is hidden when there is no message, so it takes no room in the layout.
    m_banner->setVisible(message.has_value());
}

void FlowEditorView::showHistory()
{
    const auto id = m_model->flowID();
    // A second call does nothing while a history sheet exists. The pointer clears itself when that
    // sheet is deleted, after which a new one can open.
    if (!id || m_historyView)
        return;
    // The history's model belongs to the editor, so a restore that finishes
    // after the history sheet closed still brings the editor up to date.
    auto *versions = new FlowVersionsModel(m_context, *id, this);
    // The model is the context object, so the connection ends with it. The reload replaces all
    // four texts, including what was typed and not yet saved.
    connect(versions, &FlowVersionsModel::restored, m_model, [model = m_model] { model->reloadFlow(); });
    m_historyView = new FlowVersionsView(versions, this);
    m_historyView->open();
}

void FlowEditorView::reject()
{
    // Cancel and the Escape key both arrive here, so this one check holds the sheet open during a
    // save.
    if (m_model->working())
        return;
    QDialog::reject();
}

void FlowEditorView::closeEvent(QCloseEvent *event)
{
    if (m_model->working()) {
        // The window's close button arrives here; ignoring the event keeps the window open until
        // the save has ended.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
