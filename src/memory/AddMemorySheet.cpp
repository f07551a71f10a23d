/*
 * Builds the form in which one memory, its entities and its facts are edited, over a draft that
 * MemoryEditorModel holds. What the user types goes straight into the model, and the model's
 * change signals come back through refresh methods that rewrite a field or the picker's list only
 * where it differs, so an edit in progress is not disturbed. Cards are matched to drafts by id,
 * which keeps a card alive while the list around it changes. One method derives what is locked,
 * shown and enabled from the model's state. The constructor fills and connects the widgets, then
 * runs the refreshes once to show the starting state.
 */
#include "memory/AddMemorySheet.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"
#include "ui/WidgetPlacement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

using TextStyle = AppFont::TextStyle;

constexpr int margin = 22;
constexpr int spacing = 14;
constexpr int sectionSpacing = 10;
constexpr int cardInset = 10;
constexpr int cardSpacing = 8;
constexpr int editorInset = 8;
// Height of the outlined box as a whole. The text editor inside it gets this less the inset above
// and below: 160 - 2 * 8 = 144.
constexpr int editorMinHeight = 160;
constexpr qreal outlineRadius = 8;

// A button of the sheet. None is a default button: Return in a field ends the
// field's edit and presses nothing.
AppButton *button(const QString &title, AppButton::Kind kind, QWidget *parent)
{
    auto *button = new AppButton(title, kind, parent);
    button->setAutoDefault(false);
    return button;
}

QLineEdit *field(const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    // The placeholder disappears as soon as there is text and no label stands beside the field, so
    // its words are also given to screen readers as the name.
    edit->setAccessibleName(placeholder);
    TextFields::applyStyle(edit);
    return edit;
}

// Sets a field's text only when it differs, so a field being typed in keeps its cursor.
void showText(QLineEdit *edit, const QString &text)
{
    // setText emits textChanged but not textEdited, and the sheet's line edits listen to
    // textEdited alone, so showing a model value here does not write it back to the model.
    if (edit->text() != text)
        edit->setText(text);
}

// A section of the form: a heading row (a title, flexible space, one button)
// over a column for cards, which is returned.
QVBoxLayout *addSection(QVBoxLayout *form, const QString &title, AppButton *button, QWidget *parent)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(sectionSpacing);
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(plainLabel(title, AppFont::style(TextStyle::Headline), AppTheme::text(), parent));
    heading->addStretch(1);
    heading->addWidget(button);
    column->addLayout(heading);
    // The cards get a column of their own inside the section, so that reconcile can place them by
    // position without counting the heading row.
    auto *cards = new QVBoxLayout;
    cards->setSpacing(sectionSpacing);
    column->addLayout(cards);
    form->addLayout(column);
    return cards;
}

// Brings a column of cards in line with the drafts: cards of drafts that are
// gone go, new drafts get a card, every card shows its draft, in list order.
template <typename Card, typename Draft, typename Make>
void reconcile(QList<Card *> &cards, QVBoxLayout *layout, const QList<Draft> &drafts, Make make)
{
    // Cards that find their draft move from cards to kept, so what stays in cards at the end has
    // no draft. With cards A, B, C and drafts C, A, D: C and A are reused, D is made, B is
    // discarded, and the list becomes C, A, D.
    QList<Card *> kept;
    for (const Draft &draft : drafts) {
        const auto found = std::find_if(cards.begin(), cards.end(), [&](Card *card) { return card->id() == draft.id; });
        Card *card = found != cards.end() ? *found : make(draft.id);
        // Taking the card out marks it as used. The pointer was copied before this, because erase
        // makes the iterator invalid.
        if (found != cards.end())
            cards.erase(found);
        // New cards need this as much as kept ones: their constructors leave the fields empty.
        card->showDraft(draft);
        kept.append(card);
    }
    for (Card *card : std::as_const(cards))
        WidgetPlacement::discard(card);
    // A list of Card pointers does not convert to a list of QWidget pointers, so it is copied
    // element by element.
    WidgetPlacement::placeInOrder(layout, QList<QWidget *>(kept.begin(), kept.end()));
    cards = kept;
}

} // namespace

// ---- outline ----------------------------------------------------------------------------

OutlineBox::OutlineBox(int inset, QWidget *parent) : QWidget(parent)
{
    // The layout is made here once for the box and its subclasses; the cards add their rows
    // through layout() and must not install a second one.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(cardSpacing);
}

void OutlineBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    strokeInside(painter, QRectF(rect()), outlineRadius, 1, AppTheme::withOpacity(AppTheme::text(), 0.15));
}

// ---- cards --------------------------------------------------------------------------------

MemoryEntityCard::MemoryEntityCard(MemoryEditorModel *model, const QUuid &id, QWidget *parent)
    : OutlineBox(cardInset, parent), m_id(id)
{
    using Field = MemoryEditorModel::EntityField;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(cardSpacing);
    // The order of creation is also the default Tab order, here name, kind, delete, then summary.
    m_name = field(QStringLiteral("Name (required)"), this);
    m_kind = field(QStringLiteral("Kind"), this);
    m_delete = button(QStringLiteral("Delete"), AppButton::Kind::Destructive, this);
    row->addWidget(m_name, 1);
    row->addWidget(m_kind, 1);
    row->addWidget(m_delete);
    layout()->addItem(row);
    m_summary = field(QStringLiteral("Summary"), this);
    layout()->addWidget(m_summary);

    // The handlers hold the model and the id, not the card or its place in the list, so they still
    // reach the right entity after others are added or deleted. With the model as context, a
    // connection ends when the field or the model is destroyed.
    connect(m_name, &QLineEdit::textEdited, model,
            [model, id](const QString &text) { model->setEntityField(id, Field::name, text); });
    // The facts follow a new name once its edit is over, never a half-typed one.
    connect(m_name, &QLineEdit::editingFinished, model, &MemoryEditorModel::finishEntityNameEdit);
    connect(m_kind, &QLineEdit::textEdited, model,
            [model, id](const QString &text) { model->setEntityField(id, Field::kind, text); });
    connect(m_summary, &QLineEdit::textEdited, model,
            [model, id](const QString &text) { model->setEntityField(id, Field::summary, text); });
    // The card does not remove itself. It asks the model to drop the entity, and goes when
    // refreshEntities finds no draft with its id.
    connect(m_delete, &QAbstractButton::clicked, model, [model, id] { model->deleteEntity(id); });
}

// Runs for a new card and again at each refresh of the entities, so it has to leave unchanged
// fields alone; showText sees to that field by field.
void MemoryEntityCard::showDraft(const MemoryEntityDraft &draft)
{
    showText(m_name, draft.name);
    showText(m_kind, draft.kind);
    showText(m_summary, draft.summary);
}

MemoryFactCard::MemoryFactCard(MemoryEditorModel *model, const QUuid &id, QWidget *parent)
    : OutlineBox(cardInset, parent), m_id(id)
{
    using Field = MemoryEditorModel::FactField;
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(cardSpacing);
    m_source = field(QStringLiteral("Source (required)"), this);
    m_relation = field(QStringLiteral("Relation (required)"), this);
    m_target = field(QStringLiteral("Target (required)"), this);
    m_delete = button(QStringLiteral("Delete"), AppButton::Kind::Destructive, this);
    row->addWidget(m_source, 1);
    row->addWidget(m_relation, 1);
    row->addWidget(m_target, 1);
    row->addWidget(m_delete);
    layout()->addItem(row);
    m_description = field(QStringLiteral("Description (optional)"), this);
    layout()->addWidget(m_description);

    // All four fields of a fact are wired alike and differ just in which, copied into each
    // handler. There is no end-of-edit step here as there is for an entity's name.
    const auto bind = [model, id, this](QLineEdit *edit, Field which) {
        connect(edit, &QLineEdit::textEdited, model,
                [model, id, which](const QString &text) { model->setFactField(id, which, text); });
    };
    bind(m_source, Field::source);
    bind(m_relation, Field::relation);
    bind(m_target, Field::target);
    // The field captioned Description edits the draft member called fact.
    bind(m_description, Field::fact);
    connect(m_delete, &QAbstractButton::clicked, model, [model, id] { model->deleteFact(id); });
}

void MemoryFactCard::showDraft(const MemoryFactDraft &draft)
{
    showText(m_source, draft.source);
    showText(m_relation, draft.relation);
    showText(m_target, draft.target);
    showText(m_description, draft.fact);
}

// ---- sheet --------------------------------------------------------------------------------

AddMemorySheet::AddMemorySheet(std::optional<MemoryEditorSeed> seed, AppSettings *settings,
                               std::function<void()> onDone, QWidget *parent)
    : QDialog(parent), m_model(new MemoryEditorModel(std::move(seed), settings, std::move(onDone), this))
{
    // The seed is read back from the model because the parameter was moved from in the initialiser
    // list and can no longer be relied on.
    const bool editing = m_model->seed().has_value();
    setWindowTitle(editing ? QStringLiteral("Edit memory") : QStringLiteral("Add memory"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    paintCanvas(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);

    m_title = plainLabel(editing ? QStringLiteral("Edit memory, entities & facts") : QStringLiteral("Add memory"),
                         AppFont::style(TextStyle::Headline), AppTheme::text(), this);
    layout->addWidget(m_title);

    // The form, scrolled.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the scroll area, so wrapped labels break at the visible edge.
    // This matters with the horizontal bar switched off: anything wider could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The fields are the stops; the area scrolls to whichever has the keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_form = new QWidget(scroll);
    paintCanvas(m_form);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 4, 0);
    form->setSpacing(spacing);

    m_name = field(QStringLiteral("Name (optional)"), m_form);
    form->addWidget(m_name);

    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(8);
    typeRow->addWidget(plainLabel(QStringLiteral("Content type"), AppFont::style(TextStyle::Body), AppTheme::text(),
                                  m_form));
    m_type = new QComboBox(m_form);
    m_type->setAccessibleName(QStringLiteral("Content type"));
    m_type->setMinimumWidth(120);
    typeRow->addWidget(m_type);
    typeRow->addStretch(1);
    form->addLayout(typeRow);

    form->addWidget(plainLabel(QStringLiteral("Content"), AppFont::style(TextStyle::Subheadline), AppTheme::text(),
                               m_form));
    auto *editorBox = new OutlineBox(editorInset, m_form);
    m_content = new QPlainTextEdit(editorBox);
    TextFields::typeLineFeeds(m_content);
    m_content->setAccessibleName(QStringLiteral("Content"));
    m_content->setFrameShape(QFrame::NoFrame);
    // With the frame and both fills off, the canvas shows through and the surrounding OutlineBox
    // is the only border.
    m_content->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_content->setMinimumHeight(editorMinHeight - 2 * editorInset);
    TabKeys::movesFocus(m_content);
    editorBox->layout()->addWidget(m_content);
    form->addWidget(editorBox);

    // Empty for now: refreshState picks the text, depending on whether the model is in manual
    // mode.
    m_explanation = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), m_form);
    m_explanation->setWordWrap(true);
    form->addWidget(m_explanation);

    m_addEntity = button(QStringLiteral("Add entity"), AppButton::Kind::Bordered, m_form);
    m_entityLayout = addSection(form, QStringLiteral("Entities"), m_addEntity, m_form);
    m_addFact = button(QStringLiteral("Add fact"), AppButton::Kind::Bordered, m_form);
    m_factLayout = addSection(form, QStringLiteral("Facts"), m_addFact, m_form);
    // Takes up the spare height, so that a form with few cards stays at the top instead of
    // spreading its rows.
    form->addStretch(1);
    // Set once the form has its layout, as QScrollArea expects of the widget it is given.
    scroll->setWidget(m_form);
    layout->addWidget(scroll, 1);

    // Outside the scroll area, so a message is visible wherever the form is scrolled to. The text
    // can be selected for copying.
    m_message = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), this);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_message);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The indicator and its caption share one widget, so refreshState can show or hide them
    // together.
    m_progressRow = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(8);
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_progressRow);
    progress->addWidget(m_progress);
    progress->addWidget(plainLabel(QStringLiteral("Saving and indexing…"), AppFont::style(TextStyle::Caption),
                                   AppTheme::secondaryText(), m_progressRow));
    buttons->addWidget(m_progressRow);
    buttons->addStretch(1);
    m_cancel = button(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    buttons->addWidget(m_cancel);
    m_save = button(QStringLiteral("Save memory"), AppButton::Kind::Prominent, this);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // The fields write to the model as the user types; the model's changes
    // from elsewhere (a seed, a cascade, a deletion) come back to the fields.
    m_name->setText(m_model->name());
    // Done before the connections below: unlike a line edit's textEdited, textChanged also fires
    // for text set by code, and would send the starting text back to the model as an edit.
    m_content->setPlainText(m_model->content());
    connect(m_name, &QLineEdit::textEdited, m_model, &MemoryEditorModel::setName);
    connect(m_model, &MemoryEditorModel::nameChanged, this, [this] { showText(m_name, m_model->name()); });
    // QPlainTextEdit has no signal for the user's edits alone, so this also runs after the
    // setPlainText in the contentChanged handler. The comparison there keeps the two from calling
    // each other in turn.
    connect(m_content, &QPlainTextEdit::textChanged, m_model,
            [this] { m_model->setContent(TextFields::plainText(m_content)); });
    connect(m_model, &MemoryEditorModel::contentChanged, this, [this] {
        // After a keystroke both texts already agree and the editor is left alone. Setting the
        // text regardless would move the cursor to the start and clear the undo history. Both
        // sides must be read with TextFields::plainText, the form in which the text was given to
        // the model.
        if (TextFields::plainText(m_content) != m_model->content())
            m_content->setPlainText(m_model->content());
        refreshState();
    });
    // activated fires for the user's choice only, not for the clear and setCurrentIndex in
    // refreshType, so rebuilding the list never changes the model's type. The item's data is the
    // model's value; its label may differ.
    connect(m_type, &QComboBox::activated, m_model,
            [this](int index) { m_model->setType(m_type->itemData(index).toString()); });
    connect(m_model, &MemoryEditorModel::typeChanged, this, &AddMemorySheet::refreshType);
    connect(m_addEntity, &QAbstractButton::clicked, m_model, &MemoryEditorModel::addEntity);
    connect(m_addFact, &QAbstractButton::clicked, m_model, &MemoryEditorModel::addFact);
    connect(m_model, &MemoryEditorModel::entitiesChanged, this, &AddMemorySheet::refreshEntities);
    connect(m_model, &MemoryEditorModel::factsChanged, this, &AddMemorySheet::refreshFacts);
    // The loop needs all four signals to have the same signature, or the list would have no common
    // type. A signal with arguments has to be connected on its own.
    for (auto signal : {&MemoryEditorModel::manualChanged, &MemoryEditorModel::workingChanged,
                        &MemoryEditorModel::messageChanged, &MemoryEditorModel::savedChanged})
        connect(m_model, signal, this, &AddMemorySheet::refreshState);
    // Goes to accept, so the working check in reject does not hold back a dismissal that the model
    // itself asks for.
    connect(m_model, &MemoryEditorModel::dismissRequested, this, &QDialog::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &AddMemorySheet::reject);
    connect(m_save, &QAbstractButton::clicked, m_model, [model = m_model] { model->save(); });

    refreshType();
    refreshEntities();
    refreshFacts();
    refreshState();
}

// Cancel, Escape and the window's close button all arrive here, since QDialog turns the last two
// into reject. Returning early leaves the dialog visible, and QDialog then ignores the close event
// too.
void AddMemorySheet::reject()
{
    if (m_model->working())
        return;
    QDialog::reject();
}

void AddMemorySheet::refreshType()
{
    const QStringList options = m_model->typeOptions();
    QStringList shown;
    for (int i = 0; i < m_type->count(); ++i)
        shown.append(m_type->itemData(i).toString());
    // The list is rebuilt just when the options differ; otherwise only the selection moves.
    if (shown != options) {
        m_type->clear();
        for (const QString &value : options) {
            const QString label = value == QLatin1String("text")   ? QStringLiteral("Text")
                                  : value == QLatin1String("json") ? QStringLiteral("JSON")
                                                                   : value;
            m_type->addItem(label, value);
        }
    }
    // A type that is not among the options gives index -1, which leaves the picker with nothing
    // selected.
    m_type->setCurrentIndex(int(options.indexOf(m_model->type())));
}

// The cards are children of m_form, so disabling the form in refreshState locks them along with
// the other fields.
void AddMemorySheet::refreshEntities()
{
    reconcile(m_entityCards, m_entityLayout, m_model->entities(),
              [this](const QUuid &id) { return new MemoryEntityCard(m_model, id, m_form); });
}

void AddMemorySheet::refreshFacts()
{
    reconcile(m_factCards, m_factLayout, m_model->facts(),
              [this](const QUuid &id) { return new MemoryFactCard(m_model, id, m_form); });
}

// Derives the whole state anew, so it can be called after any change and in any order. While
// working, the form and Cancel are disabled and the progress row shows. Once saved, the form stays
// locked, Save is hidden and Cancel reads Close.
void AddMemorySheet::refreshState()
{
    const bool working = m_model->working();
    const bool saved = m_model->saved();
    m_form->setEnabled(!working && !saved);
    m_explanation->setText(m_model->manual() ? manualExplanation : automaticExplanation);
    const std::optional<QString> &message = m_model->message();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    // The same label carries errors and the message shown after a save. Red is kept for the
    // unsaved state; WindowText is the role a label draws its text in.
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, saved ? AppTheme::secondaryText() : AppTheme::systemRed());
    m_message->setPalette(palette);
    m_progressRow->setVisible(working);
    m_cancel->setText(saved ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    // Matches reject, which would ignore the click during a save anyway.
    m_cancel->setEnabled(!working);
    m_save->setVisible(!saved);
    m_save->setEnabled(m_model->canSave());
}
