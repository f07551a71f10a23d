/*
 * Builds a settings card that lists the built-in placeholders and lets the user add, edit and
 * remove variables of their own. The variable being entered lives in the SettingsViewState, the
 * stored ones in AppSettings. Edits are written there first, and the change signals bring them
 * back to the widgets. That round trip ends because the fields listen to textEdited, which Qt
 * emits for the user's edits but not for setText. When the set of names is unchanged, refresh
 * updates the rows in place; otherwise it rebuilds them all.
 */
#include "settings/PromptVariablesCard.h"

#include "client/AppSettings.h"
#include "client/PromptVariables.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsViewState.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using TextStyle = AppFont::TextStyle;

namespace {

// The variables are stored one per line, so a value must not hold a line
// break: one typed or pasted is taken out of the field at once, keeping the
// cursor where it was among the remaining characters.
QString keepOnOneLine(QLineEdit *field, const QString &typed)
{
    // Only characters are taken out, so an equal length means nothing changed and the field is
    // left untouched.
    const QString cleaned = PromptVariables::withoutLineBreaks(typed);
    if (cleaned.size() == typed.size())
        return typed;
    // Read before setText, which moves the cursor to the end. For "ab", a line break and "cd" with
    // the cursor at 4, after the c, the part before it shrinks from 4 to 3 characters, so one was
    // removed and the cursor goes to 3, again after the c.
    const int cursor = field->cursorPosition();
    const int removedBefore =
        int(typed.left(cursor).size() - PromptVariables::withoutLineBreaks(typed.left(cursor)).size());
    field->setText(cleaned);
    field->setCursorPosition(cursor - removedBefore);
    return cleaned;
}

QLineEdit *roundedField(const QString &title, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(title);
    // The placeholder disappears once there is text, so the accessible name keeps the field
    // identifiable.
    field->setAccessibleName(title);
    TextFields::applyStyle(field);
    return field;
}

QFont placeholderFont()
{
    return AppFont::monospaced(AppFont::textStyleSize(TextStyle::Caption), QFont::DemiBold);
}

// QMap returns its keys in QString's own order, by UTF-16 code unit; the sort replaces that with
// the order of codePointLess. The rows are shown in this order, and refresh compares the list with
// rowNames, so both must come from here.
QStringList sortedNames(const QMap<QString, QString> &variables)
{
    QStringList names = variables.keys();
    std::sort(names.begin(), names.end(), PromptVariables::codePointLess);
    return names;
}

} // namespace

// Built on the first call and shared afterwards. These placeholders carry their braces already,
// unlike the user's variable names, which are stored bare and get theirs in buildRow.
const QList<PromptVariablesCard::BuiltIn> &PromptVariablesCard::builtIns()
{
    static const QList<BuiltIn> rows = {
        {QStringLiteral("{datetime}"), QStringLiteral("Current local date and time")},
        {QStringLiteral("{group}"), QStringLiteral("Active stack")},
        {QStringLiteral("{contextremain}"), QStringLiteral("Estimated remaining chat-context tokens")},
        {QStringLiteral("{max_tool_rounds}"), QStringLiteral("Maximum model/tool-calling rounds for this turn")},
        {QStringLiteral("{max_tool_calls}"), QStringLiteral("Maximum tool executions for this turn")},
        {QStringLiteral("{tool_calls_used}"), QStringLiteral("Tool executions completed in this turn")},
        {QStringLiteral("{tool_calls_remaining}"), QStringLiteral("Tool executions remaining in this turn")},
        {QStringLiteral("{tool_rounds_used}"), QStringLiteral("Tool-calling rounds completed in this turn")},
        {QStringLiteral("{tool_rounds_remaining}"), QStringLiteral("Tool-calling rounds remaining in this turn")},
    };
    return rows;
}

// Without a state from the caller the card makes one as its own child, so m_state can be used
// unchecked; what was typed into the add row then lasts only as long as the card. The header, the
// rows' layout and the empty note must exist before the refresh at the end, which uses them.
PromptVariablesCard::PromptVariablesCard(AppSettings *settings, SettingsViewState *state, QWidget *parent)
    : SurfaceCard(parent), m_settings(settings), m_state(state ? state : new SettingsViewState(this))
{
    QVBoxLayout *column = contentLayout();
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(buildAddRow());
    column->addWidget(RoleTabRows::caption(rule, this));
    column->addWidget(new HairlineDivider(this));

    auto *available = new QWidget(this);
    auto *availableRow = new QHBoxLayout(available);
    availableRow->setContentsMargins(0, 0, 0, 0);
    availableRow->addWidget(plainLabel(QStringLiteral("Available variables"),
                                       AppFont::style(TextStyle::Subheadline, QFont::DemiBold), AppTheme::text(),
                                       available));
    availableRow->addStretch(1);
    column->addWidget(available);
    column->addWidget(buildBuiltIns());

    m_rowsBox = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_emptyNote = RoleTabRows::caption(emptyText, m_rowsBox);
    m_emptyNote->setContentsMargins(0, 4, 0, 4);
    // The note stays the first item of the layout for good; rows are appended after it, and
    // refresh changes its visibility instead of removing it.
    m_rowsLayout->addWidget(m_emptyNote);
    column->addWidget(m_rowsBox);

    if (m_settings)
        connect(m_settings, &AppSettings::systemPromptVariablesChanged, this, &PromptVariablesCard::refresh);
    refresh();
}

QWidget *PromptVariablesCard::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QWidget(header);
    auto *stack = new QVBoxLayout(titles);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    stack->addWidget(plainLabel(title, AppFont::style(TextStyle::Headline), AppTheme::text(), titles));
    stack->addWidget(RoleTabRows::caption(subtitle, titles));
    row->addWidget(titles, 1, Qt::AlignTop);
    m_count = plainLabel(QString(), AppFont::style(TextStyle::Caption, QFont::Medium), AppTheme::secondaryText(),
                         header);
    row->addWidget(m_count, 0, Qt::AlignTop);
    return header;
}

QWidget *PromptVariablesCard::buildAddRow()
{
    auto *addRow = new QWidget(this);
    auto *row = new QHBoxLayout(addRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_name = roundedField(QStringLiteral("Variable name"), addRow);
    m_value = roundedField(QStringLiteral("Value"), addRow);
    m_add = new AppButton(QStringLiteral("Add"), AppButton::Kind::Prominent, addRow);
    m_add->setSymbol(QStringLiteral("plus"));
    row->addWidget(m_name, 1, Qt::AlignVCenter);
    row->addWidget(m_value, 1, Qt::AlignVCenter);
    row->addWidget(m_add, 0, Qt::AlignVCenter);

    // Both fields show the view state and write it on the user's edits only;
    // Return is left unconnected, so it adds nothing.
    m_name->setText(m_state->newSystemPromptVariableName());
    m_value->setText(m_state->newSystemPromptVariableValue());
    // The name is kept as typed, blanks included. It is trimmed where it is used, in
    // refreshAddButton and add, so that typing is not disturbed.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state->setNewSystemPromptVariableName(text);
    });
    connect(m_value, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_state->setNewSystemPromptVariableValue(keepOnOneLine(m_value, text));
    });
    connect(m_state, &SettingsViewState::newSystemPromptVariableNameChanged, this, [this] {
        // While the user types, the state already equals the field when this runs. Setting the
        // text regardless would throw the cursor to the end on every key. A real difference comes
        // from elsewhere, such as add clearing the state.
        if (m_name->text() != m_state->newSystemPromptVariableName())
            m_name->setText(m_state->newSystemPromptVariableName());
        refreshAddButton();
    });
    // Leaves the button alone, since it depends on the name only; a variable with an empty value
    // can be submitted.
    connect(m_state, &SettingsViewState::newSystemPromptVariableValueChanged, this, [this] {
        if (m_value->text() != m_state->newSystemPromptVariableValue())
            m_value->setText(m_state->newSystemPromptVariableValue());
    });
    connect(m_add, &QPushButton::clicked, this, &PromptVariablesCard::add);
    refreshAddButton();
    return addRow;
}

QWidget *PromptVariablesCard::buildBuiltIns()
{
    auto *box = new QWidget(this);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const BuiltIn &builtIn : builtIns()) {
        QWidget *row = infoRow(builtIn.placeholder, builtIn.description, true, box);
        m_builtInRows.append(row);
        rows->addWidget(row);
    }
    return box;
}

QWidget *PromptVariablesCard::infoRow(const QString &name, const QString &description, bool automatic,
                                      QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(plainLabel(name, placeholderFont(), AppTheme::text(), widget));
    row->addWidget(plainLabel(description, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), widget));
    row->addStretch(1);
    // Comes after the stretch, so the tag sits at the right edge whatever the length of the
    // description.
    if (automatic)
        row->addWidget(plainLabel(automaticTag, AppFont::style(TextStyle::Caption2, QFont::Medium),
                                  AppTheme::secondaryText(), widget));
    return widget;
}

// Makes the widgets of one stored variable and wires them to its name, which serves as the key in
// the settings. The caller puts the widget into the layout and the result into m_rows. A row's
// name is fixed for its lifetime; a different name means a different row.
PromptVariablesCard::Row PromptVariablesCard::buildRow(const QString &name, const QString &value)
{
    Row made;
    made.name = name;
    auto *widget = new QWidget(m_rowsBox);
    made.widget = widget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    made.placeholder = plainLabel(u'{' + name + u'}', placeholderFont(), AppTheme::text(), widget);
    // The fixed width lines up the value fields of all rows. A long name can be cut off by it, so
    // the tool tip repeats the whole placeholder.
    made.placeholder->setFixedWidth(placeholderWidth);
    made.placeholder->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    made.placeholder->setToolTip(plainToolTip(u'{' + name + u'}'));
    row->addWidget(made.placeholder, 0, Qt::AlignVCenter);

    QLineEdit *field = roundedField(QStringLiteral("Value"), widget);
    field->setText(value);
    made.value = field;
    row->addWidget(field, 1, Qt::AlignVCenter);

    auto *remove = new QToolButton(widget);
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    const QString help = QStringLiteral("Remove ") + name;
    remove->setToolTip(plainToolTip(help));
    remove->setAccessibleName(help);
    auto *symbol = new SymbolView(QStringLiteral("trash"), AppTheme::secondaryText(), 14, remove);
    // The symbol lies on top of the button, so without this a click on it would not reach the
    // button directly.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *symbolLayout = new QHBoxLayout(remove);
    symbolLayout->setContentsMargins(4, 4, 4, 4);
    symbolLayout->addWidget(symbol, 0, Qt::AlignCenter);
    remove->setFixedSize(26, 26);
    made.remove = remove;
    row->addWidget(remove, 0, Qt::AlignVCenter);

    // The lambdas hold their own QPointer and test it on each call, as the settings may be
    // destroyed before the row. The bare field pointer is fine to capture because the field is
    // itself the sender and cannot emit once it is gone.
    QPointer<AppSettings> settings = m_settings;
    // Every edit is stored at once; while the field is being typed in it keeps
    // its own text (a blank between two words would otherwise vanish with the
    // trimmed read-back), and shows the stored value once editing ends.
    connect(field, &QLineEdit::textEdited, this, [settings, field, name](const QString &text) {
        const QString value = keepOnOneLine(field, text);
        if (settings)
            settings->setSystemPromptVariable(name, value);
    });
    connect(field, &QLineEdit::editingFinished, this, [settings, field, name] {
        // A variable that is no longer stored, or settings that are gone, read back as an empty
        // string, and the field is then emptied.
        const QString stored = settings ? settings->parsedSystemPromptVariables().value(name) : QString();
        if (field->text() != stored)
            field->setText(stored);
    });
    // The removal can come back through refresh while this click is still being handled, so the
    // row and its button have to survive until the handler returns.
    connect(remove, &QToolButton::clicked, this, [settings, name] {
        if (settings)
            settings->removeSystemPromptVariable(name);
    });
    return made;
}

void PromptVariablesCard::refresh()
{
    const QMap<QString, QString> variables = m_settings ? m_settings->parsedSystemPromptVariables()
                                                        : QMap<QString, QString>();
    const QStringList names = sortedNames(variables);
    m_count->setText(QString::number(names.size()) + QStringLiteral(" custom"));

    // Same names in the same order: only values can differ, so the widgets are kept and with them
    // the focus and cursor of a field in use. This is the usual path while a value is typed. With
    // no variables at construction both lists are empty, and the note stays visible as it was
    // built.
    if (names == rowNames()) {
        for (const Row &row : std::as_const(m_rows)) {
            const QString value = variables.value(row.name);
            // The focused field is skipped because its text may differ from the stored form until
            // editing ends; its editingFinished handler brings it into line.
            if (!row.value->hasFocus() && row.value->text() != value)
                row.value->setText(value);
        }
        return;
    }

    // The old rows may be the sender of this change (a remove button), so
    // they go once control returns to the event loop.
    for (const Row &row : std::as_const(m_rows)) {
        if (row.widget) {
            row.widget->hide();
            // Hidden and taken out of the layout now, so that an old row takes up no space beside
            // the new ones before it is deleted.
            m_rowsLayout->removeWidget(row.widget);
            row.widget->deleteLater();
        }
    }
    m_rows.clear();
    for (const QString &name : names) {
        Row row = buildRow(name, variables.value(name));
        m_rowsLayout->addWidget(row.widget);
        m_rows.append(row);
    }
    m_emptyNote->setVisible(names.isEmpty());
}

void PromptVariablesCard::refreshAddButton()
{
    // A name of blanks alone counts as empty, the same test that add makes, so an enabled button
    // has a name to store.
    m_add->setEnabled(!m_state->newSystemPromptVariableName().trimmed().isEmpty());
}

// Stores the new variable and then reads the settings back to see what became of it. The rows are
// not touched here; they follow from the settings' change signal.
void PromptVariablesCard::add()
{
    const QString name = m_state->newSystemPromptVariableName().trimmed();
    if (name.isEmpty() || !m_settings)
        return;
    const QString value = m_state->newSystemPromptVariableValue();
    m_settings->setSystemPromptVariable(name, value);
    const QMap<QString, QString> variables = m_settings->parsedSystemPromptVariables();
    // The input is cleared only if the settings now hold exactly this name and value. Otherwise
    // both fields keep their text, so that the user can correct it without typing it again.
    // Clearing goes through the state, whose signals empty the fields and disable the button.
    if (variables.contains(name) && variables.value(name) == value) {
        m_state->setNewSystemPromptVariableName(QString());
        m_state->setNewSystemPromptVariableValue(QString());
    }
}

// Gives the names in display order, not as a set; refresh relies on that when it compares them
// with the sorted names.
QStringList PromptVariablesCard::rowNames() const
{
    QStringList names;
    for (const Row &row : m_rows)
        names.append(row.name);
    return names;
}

// Looks among the user's variables by bare name, so "tone" is found and "{tone}" is not, nor are
// the built-in rows. The pointer leads into m_rows and is valid only until refresh next rebuilds
// the rows.
const PromptVariablesCard::Row *PromptVariablesCard::row(const QString &name) const
{
    for (const Row &row : m_rows) {
        if (row.name == name)
            return &row;
    }
    return nullptr;
}

QLabel *PromptVariablesCard::rowPlaceholder(const QString &name) const
{
    const Row *found = row(name);
    return found ? found->placeholder : nullptr;
}

// Null for an unknown name. After a variable is added or removed, ask again: the rebuild makes new
// fields for every row, including those whose variable did not change.
QLineEdit *PromptVariablesCard::rowValueField(const QString &name) const
{
    const Row *found = row(name);
    return found ? found->value : nullptr;
}

QAbstractButton *PromptVariablesCard::rowRemoveButton(const QString &name) const
{
    const Row *found = row(name);
    return found ? found->remove : nullptr;
}
