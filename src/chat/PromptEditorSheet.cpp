/*
 * Shows a form for one prompt and passes the result to the save action given at construction. The
 * two fields hold the draft; a change in either runs canSave again, which decides whether Save is
 * enabled. Saving checks the same rule, builds a new item from the fields, calls the action and
 * closes. The prompt passed in is kept as a copy and stays unchanged, so the caller learns of an
 * edit only through the action.
 */
#include "chat/PromptEditorSheet.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

PromptEditorSheet::PromptEditorSheet(const std::optional<PromptLibraryItem> &prompt, SaveAction onSave,
                                     QWidget *parent)
    : QDialog(parent), m_prompt(prompt), m_onSave(std::move(onSave))
{
    setWindowTitle(prompt ? QStringLiteral("Edit Prompt") : QStringLiteral("New Prompt"));
    setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);
    resize(sheetMinimumWidth, sheetMinimumHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    m_heading = plainLabel(windowTitle(), AppFont::display(23, QFont::Medium), AppTheme::text(), this);
    column->addWidget(m_heading);

    const QFont labelFont = AppFont::style(TextStyle::Callout, QFont::Medium);
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(6);
    titleBlock->addWidget(plainLabel(QStringLiteral("Title"), labelFont, AppTheme::text(), this));
    m_title = new QLineEdit(prompt ? prompt->title : QString(), this);
    m_title->setPlaceholderText(QStringLiteral("e.g. Code Review"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    titleBlock->addWidget(m_title);
    column->addLayout(titleBlock);

    auto *textBlock = new QVBoxLayout;
    textBlock->setSpacing(6);
    textBlock->addWidget(plainLabel(QStringLiteral("Prompt"), labelFont, AppTheme::text(), this));
    auto *box = new HairlineSurface(10, AppTheme::surface(), this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    m_text = new QPlainTextEdit(box);
    m_text->setAccessibleName(QStringLiteral("Prompt"));
    TextFields::typeLineFeeds(m_text);
    m_text->setPlainText(prompt ? prompt->text : QString());
    m_text->setFont(AppFont::system(13));
    m_text->setFrameShape(QFrame::NoFrame);
    TabKeys::movesFocus(m_text);
    // The transparent base and the unfilled viewport let the rounded surface of the box show
    // through; an opaque editor would paint a rectangle over it.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_text->setPalette(palette);
    m_text->viewport()->setAutoFillBackground(false);
    boxLayout->addWidget(m_text);
    box->setMinimumHeight(170);
    // Extra height reaches the editor through two stretches, this one within the block and the
    // block's own in the column; the title and the buttons keep their height.
    textBlock->addWidget(box, 1);
    column->addLayout(textBlock, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    // An auto-default button becomes the dialog's default while it has the focus. With that off
    // for both, Save remains the one that Return presses.
    m_cancel->setAutoDefault(false);
    m_save = new AppButton(QStringLiteral("Save"), AppButton::Kind::Prominent, this);
    m_save->setAutoDefault(false);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Escape rejects the dialog, which is Cancel; Return presses the default button.
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &PromptEditorSheet::save);
    connect(m_title, &QLineEdit::textChanged, this, &PromptEditorSheet::refreshSaveButton);
    connect(m_text, &QPlainTextEdit::textChanged, this, &PromptEditorSheet::refreshSaveButton);
    // The fields were filled before the signals were connected, so the first state of the button
    // has to be set by hand: disabled for a new prompt, whose fields are empty.
    refreshSaveButton();
    m_title->setFocus();
}

QString PromptEditorSheet::promptText() const
{
    // The raw text keeps no-break spaces; the editor's own line breaks become "\n".
    return TextFields::plainText(m_text);
}

bool PromptEditorSheet::canSave() const
{
    return !m_title->text().trimmed().isEmpty() && !promptText().trimmed().isEmpty();
}

void PromptEditorSheet::refreshSaveButton()
{
    m_save->setEnabled(canSave());
}

void PromptEditorSheet::save()
{
    // Checks the rule itself instead of relying on the button being disabled, so no item with a
    // blank title or text reaches the action.
    if (!canSave())
        return;
    // Trimmed the same way as in canSave, so neither part can end up empty here: " Code Review "
    // is stored as "Code Review".
    const PromptLibraryItem item{m_prompt ? m_prompt->id : QUuid::createUuid(), m_title->text().trimmed(),
                                 promptText().trimmed()};
    // Runs while the dialog is still open, before accept. An empty function is skipped, since
    // calling one throws std::bad_function_call.
    if (m_onSave)
        m_onSave(item);
    accept();
}

void PromptEditorSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::canvas());
}
