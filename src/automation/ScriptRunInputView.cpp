/*
 * Builds the sheet that collects a run's inputs and passes them to a callback. The constructor
 * makes one line field for each number up to the Script's argumentCount() and keeps them in order
 * in m_fields. The run button leads to run(), which gathers the texts through values(), calls the
 * callback and then closes the sheet if it is still open.
 */
#include "automation/ScriptRunInputView.h"

#include "automation/ScriptsWidgets.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace {

// Beyond this many fields the list scrolls.
constexpr int fieldsBeforeScrolling = 6;

} // namespace

ScriptRunInputView::ScriptRunInputView(const ScriptRunRequest &request, RunAction onRun, QWidget *parent)
    : QDialog(parent), m_request(request), m_onRun(std::move(onRun))
{
    paintCanvas(this);
    const QString title = QStringLiteral("Run ") + request.script.name();
    setWindowTitle(title);
    setFixedWidth(520);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(sheetHeading(QStringLiteral("terminal"), AppTheme::accent(), title, this));
    QLabel *line = plainLabel(prompt, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), this);
    line->setWordWrap(true);
    column->addWidget(line);

    // Made without a parent: the scroll area or the dialog takes it over below, depending on the
    // number of fields.
    auto *fields = new QWidget;
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(14);
    const int count = request.script.argumentCount();
    for (int i = 0; i < count; ++i) {
        // Index 0 belongs to {arg1}. A command with {arg3} alone still gets three fields, which
        // keeps each value's position in step with its placeholder number.
        const QString number = QString::number(i + 1);
        auto *field = new QLineEdit(fields);
        field->setPlaceholderText(QStringLiteral("Value for argument ") + number);
        field->setAccessibleName(QStringLiteral("{arg") + number + QLatin1Char('}'));
        field->setMinimumHeight(28);
        m_fields.append(field);
        fieldColumn->addLayout(captioned(QStringLiteral("{arg") + number + QLatin1Char('}'),
                                         AppFont::style(TextStyle::Caption, QFont::Medium), field, fields));
    }
    // Six fields are laid out directly; a seventh brings the scroll area.
    if (count > fieldsBeforeScrolling) {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(fields);
        scroll->viewport()->setAutoFillBackground(false);
        // Has to follow setWidget(), which turns the widget's background filling on.
        fields->setAutoFillBackground(false);
        // 6 * 56 gives a minimum height of 336 pixels.
        scroll->setMinimumHeight(fieldsBeforeScrolling * 56);
        column->addWidget(scroll, 1);
    } else {
        fields->setParent(this);
        column->addWidget(fields);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Bordered, this);
    m_cancel->setAutoDefault(false);
    m_run = new AppButton(QStringLiteral("Run Script"), AppButton::Kind::Prominent, this);
    m_run->setSymbol(QStringLiteral("play.fill"));
    m_run->setAutoDefault(false);
    // Return in a field presses this button, as neither button can become the default through
    // focus.
    m_run->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_run);
    column->addLayout(buttons);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_run, &QAbstractButton::clicked, this, &ScriptRunInputView::run);
    // The list is empty when the command has no placeholder, and first() needs an element.
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

QStringList ScriptRunInputView::values() const
{
    // One entry per field in field order; an empty field gives an empty string, so later values do
    // not move up.
    QStringList values;
    for (const QLineEdit *field : m_fields)
        values.append(field->text());
    return values;
}

void ScriptRunInputView::run()
{
    // The owner may close the sheet itself when it takes the values.
    if (m_onRun)
        m_onRun(values());
    // If the callback has already finished the sheet, a further accept() would emit finished a
    // second time.
    if (isVisible())
        accept();
}
