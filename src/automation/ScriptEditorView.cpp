/*
 * Builds the dialog that creates or changes a Script and sends its save. The constructor fills the
 * widgets from a ScriptEditorState, and state() reads them back into one, so the rules for
 * defaults, completeness and arguments stay in that struct. Typing in a field that decides
 * completeness runs refresh(), which sets the buttons from canSave() and m_working. save() raises
 * m_working, waits for the backend, then either shows the failure and lowers the flag, or starts a
 * reload of the model's list and closes. While the flag is up, reject() does nothing.
 */
#include "automation/ScriptEditorView.h"

#include "automation/ScriptsModel.h"
#include "automation/ScriptsWidgets.h"
#include "client/ErrorDescription.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextDocument>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

QLineEdit *lineField(const QString &text, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setMinimumHeight(28);
    return field;
}

} // namespace

ScriptEditorView::ScriptEditorView(const ScriptEditor &editor, ScriptsModel *model, QWidget *parent)
    : QDialog(parent), m_item(editor), m_model(model)
{
    paintCanvas(this);
    // Without a record this yields the defaults, so the code below fills the widgets the same way
    // for a new and an existing Script.
    const ScriptEditorState initial = ScriptEditorState::from(editor.script);
    const bool editing = editor.script.has_value();
    setWindowTitle(editing ? QStringLiteral("Edit Script") : QStringLiteral("New Script"));
    resize(760, 700);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(13);

    // Reads windowTitle(), so the title has to be set before the heading is made.
    column->addWidget(sheetHeading(QStringLiteral("terminal"), AppTheme::accent(), windowTitle(), this, &m_heading));

    const QFont captionFont = AppFont::style(TextStyle::Callout, QFont::Medium);
    m_name = lineField(initial.name, this);
    column->addLayout(captioned(QStringLiteral("Name"), captionFont, m_name, this));
    m_description = lineField(initial.description, this);
    column->addLayout(captioned(QStringLiteral("Description"), captionFont, m_description, this));

    m_code = new QPlainTextEdit(this);
    TextFields::typeLineFeeds(m_code);
    m_code->setPlainText(initial.code);
    m_code->setFont(monospacedFont(13));
    m_code->setFrameShape(QFrame::NoFrame);
    TabKeys::typesTabs(m_code);
    m_code->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_code->setAccessibleName(QStringLiteral("Code"));
    auto *codeBox = new HairlineSurface(8, AppTheme::surface(), this);
    auto *codeLayout = new QVBoxLayout(codeBox);
    codeLayout->setContentsMargins(4, 4, 4, 4);
    codeLayout->addWidget(m_code);
    codeBox->setMinimumHeight(245);
    auto *codeColumn = captioned(QStringLiteral("Code"), captionFont, codeBox, this);
    // The one stretch in the column: extra height goes to the code box.
    column->addLayout(codeColumn, 1);

    m_runCommand = lineField(initial.runCommand, this);
    m_runCommand->setFont(monospacedFont(13));
    m_runCommand->setPlaceholderText(ScriptRow::defaultRunCommand());
    m_runCommand->setAccessibleName(QStringLiteral("Run command"));
    auto *runColumn = captioned(QStringLiteral("Run command"), captionFont, m_runCommand, this);
    QLabel *help = plainLabel(helpText, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    help->setWordWrap(true);
    runColumn->addWidget(help);
    column->addLayout(runColumn);

    auto *timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(plainLabel(QStringLiteral("Timeout"), AppFont::style(TextStyle::Body), AppTheme::text(), this));
    timeoutRow->addStretch(1);
    m_timeout = new QSpinBox(this);
    // The range comes before the value: a QSpinBox starts with 0 to 99, and a time-out of 600 set
    // first would be cut to 99.
    m_timeout->setRange(int(ScriptEditorState::minTimeout), int(ScriptEditorState::maxTimeout));
    m_timeout->setSingleStep(1);
    m_timeout->setSuffix(QStringLiteral(" seconds"));
    m_timeout->setValue(int(initial.timeout));
    m_timeout->setFont(monospacedFont(13));
    m_timeout->setAccessibleName(QStringLiteral("Timeout"));
    m_timeout->setMinimumWidth(150);
    timeoutRow->addWidget(m_timeout);
    column->addLayout(timeoutRow);

    auto *warning = new QHBoxLayout;
    warning->setSpacing(6);
    warning->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), AppTheme::systemOrange(), 14, this));
    warning->addWidget(plainLabel(warningText, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), this), 1);
    column->addLayout(warning);

    m_banner = new ErrorBanner(QString(), this);
    m_banner->hide();
    column->addWidget(m_banner);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    // Neither button may become the default by taking focus, so Return in a line field stays with
    // Save.
    m_cancel->setAutoDefault(false);
    m_save = new AppButton(editing ? QStringLiteral("Save Changes") : QStringLiteral("Create Script"),
                           AppButton::Kind::Prominent, this);
    m_save->setAutoDefault(false);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_cancel, &QAbstractButton::clicked, this, &ScriptEditorView::reject);
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(); });
    // Connected once all widgets exist, because refresh() uses both buttons and canSave() reads
    // every field. Description and time-out are left out, as isComplete() does not depend on them.
    connect(m_name, &QLineEdit::textChanged, this, &ScriptEditorView::refresh);
    connect(m_code, &QPlainTextEdit::textChanged, this, &ScriptEditorView::refresh);
    connect(m_runCommand, &QLineEdit::textChanged, this, &ScriptEditorView::refresh);
    // Sets the first state of the buttons: a new Script has no name or code yet, so Save starts
    // disabled.
    refresh();
    m_name->setFocus();
}

ScriptEditorState ScriptEditorView::state() const
{
    ScriptEditorState state;
    state.name = m_name->text();
    state.description = m_description->text();
    state.code = plainTextOf(m_code);
    state.runCommand = m_runCommand->text();
    state.timeout = ScriptEditorState::clampTimeout(m_timeout->value());
    return state;
}

bool ScriptEditorView::canSave() const
{
    // Checked again by save(), so a call that does not come from the button obeys the same rule
    // and a second save cannot start during the first.
    return !m_working && state().isComplete();
}

void ScriptEditorView::refresh()
{
    m_save->setEnabled(canSave());
    m_cancel->setEnabled(!m_working);
}

void ScriptEditorView::setWorking(bool working)
{
    m_working = working;
    refresh();
}

void ScriptEditorView::setMessage(const std::optional<QString> &message)
{
    // Visibility follows the optional and not the text, so a failure with an empty description
    // would still show the banner.
    m_message = message;
    m_banner->setMessage(message.value_or(QString()));
    m_banner->setVisible(message.has_value());
}

void ScriptEditorView::reject()
{
    // Cancel, Escape and the window's close button all end here, since QDialog's close event calls
    // reject(). Staying open keeps a place to show the failure if the save does not succeed.
    if (m_working)
        return;
    QDialog::reject();
}

QCoro::Task<> ScriptEditorView::save()
{
    // The dialog may be destroyed during the wait. The pointer lives in the coroutine frame and
    // tells afterwards whether members may still be touched.
    QPointer<ScriptEditorView> self(this);
    if (!canSave() || !m_model || !m_model->client())
        co_return;
    // A copy for the length of the save, so a client set on the model meanwhile does not replace
    // the one in use.
    const APIClient client = *m_model->client();
    // An earlier failure stays on screen while the new attempt runs.
    setWorking(true);
    const ScriptEditorState fields = state();
    const QString tool = ScriptEditorState::toolName(m_item.scriptID);
    const JSONValue::Object arguments = fields.arguments(m_model->group(), m_item.scriptID);
    std::optional<QString> failure;
    try {
        QCoro::Task<JSONValue> call = client.tool(tool, arguments);
        co_await std::move(call);
    } catch (...) {
        // Only noted here: showing it touches members, which has to wait for the check of self
        // below.
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        setMessage(failure);
        setWorking(false);
        co_return;
    }
    // The model may have gone during the wait too. The reload runs on by itself; the dialog does
    // not wait for the list.
    if (m_model)
        m_model->load();
    // accept() is not overridden, so the raised flag that blocks reject() does not hold it back.
    accept();
    setWorking(false);
}
