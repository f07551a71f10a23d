/*
 * Builds a window-modal form over one draft that the model holds. Each input handler copies the
 * draft, changes one member and hands the copy back to the model; the model's signals then lead to
 * refreshState(), which updates labels, visible rows and buttons. Saving runs in a free coroutine
 * that holds guarded pointers, so it can finish after the dialog is destroyed. While the model is
 * working, both ways of dismissing the dialog are blocked.
 */
#include "blocks/BlockModelProfileEditor.h"

#include "blocks/BlockModelProfileEditorModel.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// Pairs the title shown in the picker with the `api` value written to the draft.
struct Provider
{
    QString title;
    QString api;
};

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. Its order is the order in the picker.
const QList<Provider> &providers()
{
    static const QList<Provider> list{
        {QStringLiteral("OpenAI-compatible"), QStringLiteral("openai")},
        {QStringLiteral("Anthropic"), QStringLiteral("anthropic")},
        {QStringLiteral("Google Gemini"), QStringLiteral("gemini")},
    };
    return list;
}

QLabel *formLabel(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppFont::style(TextStyle::Body), AppTheme::text(), parent);
}

// Saves after the sheet may be gone: the request is not tied to it.
QCoro::Task<> runSave(QPointer<BlockModelProfileEditor> sheet, QPointer<BlockModelProfileEditorModel> model,
                      std::function<void()> onSaved)
{
    if (!model)
        co_return;
    QCoro::Task<bool> save = model->save();
    const bool saved = co_await std::move(save);
    // A failed save leaves the sheet open with the user's input; the model has already set the
    // message that refreshState() shows.
    if (!saved)
        co_return;
    // Runs even when the sheet is gone, because the profile was stored all the same.
    if (onSaved)
        onSaved();
    // Tested after the callback, since the sheet may have been destroyed during the wait or by the
    // callback itself.
    if (sheet)
        sheet->accept();
}

} // namespace

// The model is a child of the dialog and is destroyed with it. Widgets are created and connected
// first, and only then filled from the draft, so m_form has to exist before the first addTextRow()
// call.
BlockModelProfileEditor::BlockModelProfileEditor(const BlockModelProfileDraft &draft,
                                                 const std::optional<APIClient> &client,
                                                 std::function<void()> onSaved, QWidget *parent)
    : QDialog(parent), m_model(new BlockModelProfileEditorModel(draft, this)), m_onSaved(std::move(onSaved))
{
    m_model->setClient(client);
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    paintCanvas(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    m_title = plainLabel(m_model->title(), AppFont::style(TextStyle::Title2), AppTheme::text(), this);
    column->addWidget(m_title);
    setWindowTitle(m_model->title());

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the form's width steady when rows appear or hide.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The fields are the stops; the area scrolls to whichever has the keyboard.
    scroll->setFocusPolicy(Qt::NoFocus);
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto *formCard = new SurfaceCard;
    auto *formBody = new QWidget(formCard);
    m_form = new QFormLayout(formBody);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setHorizontalSpacing(16);
    m_form->setVerticalSpacing(10);
    m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    formCard->setContentWidget(formBody);
    scroll->setWidget(formCard);
    column->addWidget(scroll, 1);

    m_name = addTextRow(QStringLiteral("Profile name"), &BlockModelProfileDraft::name);

    m_provider = new QComboBox(formBody);
    // Filled before the handler is connected: adding the first item to an empty combo box selects
    // it, and the handler would then write "openai" over the draft's provider.
    for (const Provider &provider : providers())
        m_provider->addItem(provider.title, provider.api);
    m_provider->setAccessibleName(QStringLiteral("Provider"));
    m_form->addRow(formLabel(QStringLiteral("Provider"), formBody), m_provider);
    connect(m_provider, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return; // an unknown stored provider stays as it is
        // The whole draft is copied and set again, so that the change passes through the model's
        // setter and its signal.
        BlockModelProfileDraft draft = m_model->draft();
        draft.api = m_provider->itemData(index).toString();
        m_model->setDraft(draft);
    });

    m_modelID = addTextRow(QStringLiteral("Model ID"), &BlockModelProfileDraft::model);
    m_baseURL = addTextRow(QStringLiteral("Base URL"), &BlockModelProfileDraft::baseURL);

    m_apiKeyLabel = formLabel(m_model->apiKeyLabel(), formBody);
    m_apiKey = new QLineEdit(formBody);
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setAccessibleName(m_model->apiKeyLabel());
    TextFields::applyStyle(m_apiKey);
    m_form->addRow(m_apiKeyLabel, m_apiKey);
    // The typed key is kept in the draft only, and goes out with the next save as `api_key`.
    connect(m_apiKey, &QLineEdit::textChanged, this, [this](const QString &text) {
        BlockModelProfileDraft draft = m_model->draft();
        draft.apiKey = text;
        m_model->setDraft(draft);
    });

    m_clearKey = new ToggleSwitch(QStringLiteral("Clear saved API key"), formBody);
    m_form->addRow(m_clearKey);
    connect(m_clearKey, &QAbstractButton::toggled, this, [this](bool on) {
        BlockModelProfileDraft draft = m_model->draft();
        draft.clearAPIKey = on;
        m_model->setDraft(draft);
    });

    m_timeout = addTextRow(QStringLiteral("Timeout (seconds)"), &BlockModelProfileDraft::timeout);
    m_maxTokens = addTextRow(QStringLiteral("Max output tokens"), &BlockModelProfileDraft::maxTokens);
    m_contextTokens = addTextRow(QStringLiteral("Context window (tokens)"), &BlockModelProfileDraft::contextTokens);
    m_temperature = addTextRow(QStringLiteral("Temperature"), &BlockModelProfileDraft::temperature);

    m_thinking = new ToggleSwitch(QStringLiteral("Enable thinking / reasoning"), formBody);
    m_form->addRow(m_thinking);
    connect(m_thinking, &QAbstractButton::toggled, this, [this](bool on) {
        BlockModelProfileDraft draft = m_model->draft();
        draft.thinking = on;
        m_model->setDraft(draft);
    });

    // Placed in the outer column rather than the scrolled form, so an error is visible wherever
    // the form is scrolled.
    m_message = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::systemRed(), this);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(plainLabel(QStringLiteral("Saved profiles apply immediately to the next run."),
                                 AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this),
                      0, Qt::AlignVCenter);
    bottom->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    m_save = new AppButton(QStringLiteral("Save profile"), AppButton::Kind::Prominent, this);
    // Return in a field saves; Cancel is for the user who moves to it.
    m_cancel->setAutoDefault(false);
    m_save->setDefault(true);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_save);
    column->addLayout(bottom);
    connect(m_cancel, &QAbstractButton::clicked, this, &BlockModelProfileEditor::reject);
    connect(m_save, &QAbstractButton::clicked, this, &BlockModelProfileEditor::save);

    // One refresh serves all three signals, as canSave() depends on both the draft and the working
    // flag.
    connect(m_model, &BlockModelProfileEditorModel::draftChanged, this, &BlockModelProfileEditor::refreshState);
    connect(m_model, &BlockModelProfileEditorModel::workingChanged, this, &BlockModelProfileEditor::refreshState);
    connect(m_model, &BlockModelProfileEditorModel::messageChanged, this, &BlockModelProfileEditor::refreshState);
    showDraft();
    // Called explicitly because showDraft() may change nothing: setting an empty text on an empty
    // field emits no signal, and the labels and rows still need their first state.
    refreshState();
}

// Adds a labelled field bound to one text member of the draft. The handler captures the member
// pointer by value, so a single function serves every plain text row; rows appear in the order of
// the calls.
QLineEdit *BlockModelProfileEditor::addTextRow(const QString &label, QString BlockModelProfileDraft::*member)
{
    QWidget *body = m_form->parentWidget();
    auto *field = new QLineEdit(body);
    field->setAccessibleName(label);
    TextFields::applyStyle(field);
    m_form->addRow(formLabel(label, body), field);
    connect(field, &QLineEdit::textChanged, this, [this, member](const QString &text) {
        BlockModelProfileDraft draft = m_model->draft();
        draft.*member = text;
        m_model->setDraft(draft);
    });
    return field;
}

// Takes effect at the next save; a running one keeps the client it copied at its start.
void BlockModelProfileEditor::setClient(const std::optional<APIClient> &client)
{
    m_model->setClient(client);
}

// Copies the draft into the widgets. Setters that change a widget also fire its handler, which
// writes that member back to the draft.
void BlockModelProfileEditor::showDraft()
{
    const BlockModelProfileDraft &draft = m_model->draft();
    m_name->setText(draft.name);
    m_modelID->setText(draft.model);
    m_baseURL->setText(draft.baseURL);
    m_apiKey->setText(draft.apiKey);
    m_timeout->setText(draft.timeout);
    m_maxTokens->setText(draft.maxTokens);
    m_contextTokens->setText(draft.contextTokens);
    m_temperature->setText(draft.temperature);
    m_clearKey->setChecked(draft.clearAPIKey);
    m_thinking->setChecked(draft.thinking);
    // For an `api` not in the list, such as "custom", findData() gives -1. The picker then shows
    // no selection, its handler returns early and the draft keeps "custom" for the next save.
    m_provider->setCurrentIndex(m_provider->findData(draft.api));
}

bool BlockModelProfileEditor::isRowShown(QWidget *field) const
{
    return m_form->isRowVisible(field);
}

// Derives the view from the model without touching the input texts, so it can run on every
// keystroke without moving the cursor.
void BlockModelProfileEditor::refreshState()
{
    const bool working = m_model->working();
    m_apiKeyLabel->setText(m_model->apiKeyLabel());
    m_apiKey->setAccessibleName(m_model->apiKeyLabel());
    // Hides label and field together. The draft keeps its base URL, so payload() still sends it
    // while the row is hidden.
    m_form->setRowVisible(m_baseURL, m_model->showsBaseURL());
    m_form->setRowVisible(m_clearKey, m_model->showsClearAPIKey());
    m_apiKey->setEnabled(m_model->apiKeyEnabled());
    m_message->setText(m_model->message().value_or(QString()));
    m_message->setVisible(m_model->message().has_value());
    m_cancel->setEnabled(!working);
    m_save->setText(working ? QStringLiteral("Saving\u2026") : QStringLiteral("Save profile"));
    m_save->setEnabled(m_model->canSave());
}

void BlockModelProfileEditor::save()
{
    // save() is public and can be called without the button, so the button's disabled state is not
    // enough.
    if (!m_model->canSave())
        return;
    // The returned task is dropped and the coroutine carries on alone. It gets its own copy of the
    // callback, which therefore outlives the dialog.
    runSave(QPointer<BlockModelProfileEditor>(this), QPointer<BlockModelProfileEditorModel>(m_model), m_onSaved);
}

// Cancel and the Escape key both arrive here.
void BlockModelProfileEditor::reject()
{
    // The sheet stays while its save runs.
    if (m_model->working())
        return;
    QDialog::reject();
}

// Closing the window arrives as an event; ignoring it keeps the window open until the save has
// ended.
void BlockModelProfileEditor::closeEvent(QCloseEvent *event)
{
    if (m_model->working()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
