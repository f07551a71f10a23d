/*
 * Lays out the outcome of a run in a dialog that does nothing but show it. The constructor asks
 * the ScriptRunSheet for its finished texts and symbol, so the reading of the raw reply stays
 * there. Both outputs go through outputBox(), and the error part is built only when the sheet has
 * error text.
 */
#include "automation/ScriptRunResultView.h"

#include "automation/ScriptsWidgets.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/PlainTextOutputView.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// An output view on the text background in a rounded frame.
QWidget *outputBox(const QString &text, const QString &name, QWidget *parent, PlainTextOutputView **view)
{
    // Two widgets come out of this: the frame is returned for the layout, and the text view inside
    // it goes to `view` for the class to keep. The frame's ownership passes to `parent`.
    auto *box = new HairlineSurface(8, AppTheme::surface(), parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(1, 4, 1, 4);
    auto *output = new PlainTextOutputView(box);
    output->setFont(monospacedFont(12));
    output->setAccessibleName(name);
    output->setPlainText(text);
    layout->addWidget(output);
    *view = output;
    return box;
}

} // namespace

// The sheet is copied into m_sheet, so sheet() stays valid after the caller's item is gone.
ScriptRunResultView::ScriptRunResultView(const ScriptRunSheet &sheet, QWidget *parent)
    : QDialog(parent), m_sheet(sheet)
{
    paintCanvas(this);
    setWindowTitle(sheet.name);
    resize(740, 580);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_symbol = new SymbolView(sheet.statusSymbol(),
                              sheet.succeeded() ? AppTheme::systemGreen() : AppTheme::systemOrange(), 26, this);
    // Gives the status in words to assistive tools, which cannot tell the symbol's colour.
    m_symbol->setAccessibleName(sheet.statusText());
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = plainLabel(sheet.name, AppFont::display(20, QFont::DemiBold), AppTheme::text(), this);
    m_name->setWordWrap(true);
    m_status = plainLabel(sheet.statusText(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    titles->addWidget(m_name);
    titles->addWidget(m_status);
    header->addLayout(titles, 1);
    m_done = new AppButton(QStringLiteral("Done"), AppButton::Kind::Prominent, this);
    m_done->setAutoDefault(false);
    // Return closes the sheet.
    m_done->setDefault(true);
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_command = plainLabel(QStringLiteral("Command: ") + sheet.commandLine(), monospacedFont(11),
                           AppTheme::secondaryText(), this);
    m_command->setWordWrap(true);
    // Lets the command line be selected with the mouse for copying.
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long word must not widen the sheet: the label takes the width it is given.
    m_command->setMinimumWidth(1);
    column->addWidget(m_command);

    const QFont captionFont = AppFont::style(TextStyle::Caption, QFont::Medium);
    QWidget *output = outputBox(sheet.outputText(), QStringLiteral("Standard output"), this, &m_output);
    output->setMinimumHeight(110);
    // Stretch 3 here against 1 for the errors: spare height is shared three to one until the error
    // box reaches its maximum of 130.
    column->addLayout(captioned(QStringLiteral("Standard output"), captionFont, output, this), 3);
    // Without error text no box is built and m_error stays null, which callers of errorView() must
    // expect.
    if (const auto error = sheet.errorText()) {
        QWidget *errors = outputBox(*error, QStringLiteral("Standard error"), this, &m_error);
        errors->setMinimumHeight(65);
        errors->setMaximumHeight(130);
        column->addLayout(captioned(QStringLiteral("Standard error"), captionFont, errors, this), 1);
    }

    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
}
