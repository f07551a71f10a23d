/*
 * Builds the labelled rows, headers, cards and provider grids from which the settings tabs are put
 * together. Most functions return the outer widget and hand the inner controls back through
 * pointer arguments or a small struct, so that the caller can bind and update them later. Small
 * builders are nested in larger ones: textField() and picker() go through labelled(), and
 * generationCard() stacks a header, a number row and a temperature row. Apart from the provider
 * cards' click handlers, nothing here touches the settings; values, ranges and visibility are left
 * to the caller.
 */
#include "settings/RoleTabRows.h"

#include "client/AppSettings.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace RoleTabRows {

SurfaceCard *card(int spacing, QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    card->contentLayout()->setSpacing(spacing);
    return card;
}

// The symbol may be empty and set later through symbolView, as RoleModelTab does on each refresh;
// pass null there when the icon never changes.
QWidget *headline(const QString &title, const QString &symbol, QWidget *parent, SymbolView **symbolView)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    const QFont font = AppFont::style(TextStyle::Headline);
    // The icon takes its size from the font's height, so it keeps matching the title if the
    // headline style changes.
    auto *icon = new SymbolView(symbol, AppTheme::accent(), QFontMetrics(font).height(), row);
    layout->addWidget(icon);
    auto *label = plainLabel(title, font, AppTheme::text(), row);
    label->setAccessibleName(title);
    layout->addWidget(label);
    layout->addStretch(1);
    if (symbolView)
        *symbolView = icon;
    return row;
}

QWidget *providerHeader(const QString &title, const QString &explanation, QWidget *mark, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(title, AppFont::style(TextStyle::Headline), AppTheme::text(), row));
    QLabel *note = caption(explanation, row);
    texts->addWidget(note);
    // The stretch gives the texts all spare width and pushes the mark to the right edge; the top
    // alignment below keeps the mark level with the title when the explanation wraps.
    layout->addLayout(texts, 1);
    // The row takes ownership of the mark, which callers may create without a parent.
    mark->setParent(row);
    layout->addWidget(mark, 0, Qt::AlignTop);
    return row;
}

// The pill pointer is written without a test and must not be null, while symbol may be, since
// headline() checks it. The pill starts blank until applyPill() fills it.
QWidget *connectionHeader(const QString &title, QWidget *parent, SymbolView **symbol, StatusPill **pill)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(headline(title, QString(), header, symbol), 1);
    *pill = new StatusPill(QString(), AppTheme::secondaryText(), QString(), header);
    row->addWidget(*pill);
    return header;
}

namespace {

// One body for the three preset types; it needs only an id member and a ProviderCard constructor
// that accepts the type.
template <typename Preset>
ProviderCardGrid *gridOf(QWidget *parent, const QList<Preset> &rows, const ChooseCard &choose)
{
    auto *grid = new ProviderCardGrid(parent);
    for (const Preset &preset : rows) {
        // The id is copied into the handler, so a card does not depend on the rows list, which may
        // be a temporary.
        const QString id = preset.id;
        grid->addCard(new ProviderCard(preset, false, [choose, id] { choose(id); }));
    }
    return grid;
}

} // namespace

ProviderCardGrid *providerGrid(QWidget *parent, const QList<LLMProviderPreset> &rows, const ChooseCard &choose)
{
    return gridOf(parent, rows, choose);
}

ProviderCardGrid *providerGrid(QWidget *parent, const QList<EmbeddingProviderPreset> &rows, const ChooseCard &choose)
{
    return gridOf(parent, rows, choose);
}

ProviderCardGrid *providerGrid(QWidget *parent, const QList<RerankerProviderPreset> &rows, const ChooseCard &choose)
{
    return gridOf(parent, rows, choose);
}

ChooseCard applying(AppSettings *settings, void (AppSettings::*apply)(const QString &id))
{
    // Guards against settings that are destroyed before the grid: the returned handler then does
    // nothing, as it also does when settings was null from the start.
    QPointer<AppSettings> guarded = settings;
    return [guarded, apply](const QString &id) {
        if (guarded)
            (guarded->*apply)(id);
    };
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppFont::style(TextStyle::Subheadline, QFont::DemiBold), AppTheme::text(), parent);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), parent);
    // Wrapping lets a long explanation grow downwards instead of forcing the page wider.
    label->setWordWrap(true);
    return label;
}

// Moves both widgets into a new row that owns them, so callers can create them without a parent.
// The row's layout is a QVBoxLayout, and picker() relies on that.
QWidget *labelled(QLabel *label, QWidget *control, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    label->setParent(row);
    control->setParent(row);
    label->setBuddy(control);
    layout->addWidget(label);
    layout->addWidget(control);
    return row;
}

// Only field is required; label is for callers that change the title text later, as a role's model
// row may need.
QWidget *textField(const QString &title, QWidget *parent, QLineEdit **field, QLabel **label)
{
    auto *edit = new QLineEdit;
    TextFields::applyStyle(edit);
    edit->setAccessibleName(title);
    QLabel *shown = fieldLabel(title, nullptr);
    QWidget *row = labelled(shown, edit, parent);
    *field = edit;
    if (label)
        *label = shown;
    return row;
}

QWidget *picker(const QString &title, QWidget *parent, QComboBox **box)
{
    auto *combo = new QComboBox;
    combo->setAccessibleName(title);
    // Maximum makes the size hint the upper limit, so the box stays as wide as its content rather
    // than filling the card.
    combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    QWidget *row = labelled(fieldLabel(title, nullptr), combo, parent);
    // The cast is unchecked and holds only while labelled() builds a QVBoxLayout; a change of
    // layout there has to be matched here.
    static_cast<QVBoxLayout *>(row->layout())->setAlignment(combo, Qt::AlignLeft);
    *box = combo;
    return row;
}

// The title starts empty and the field has no accessible name, so the caller sets both. With
// KeyMark::none no mark is created, and callers have to test for that before showing or hiding it.
KeyRow apiKeyRow(QWidget *parent, KeyMark mark)
{
    KeyRow key;
    key.row = new QWidget(parent);
    auto *column = new QVBoxLayout(key.row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    key.title = fieldLabel(QString(), key.row);
    column->addWidget(key.title);
    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    key.field = new QLineEdit(key.row);
    TextFields::applyStyle(key.field);
    key.field->setEchoMode(QLineEdit::Password);
    // Password echo only masks what is drawn; these hints also ask input methods not to predict
    // the key or keep it.
    key.field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    key.title->setBuddy(key.field);
    line->addWidget(key.field, 1);
    if (mark != KeyMark::none) {
        key.mark = new SymbolView(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), 16, key.row);
        // Any other kind of mark is shown without a tooltip or accessible name.
        if (mark == KeyMark::withHelp) {
            key.mark->setToolTip(keyMarkHelp);
            key.mark->setAccessibleName(keyMarkHelp);
        }
        line->addWidget(key.mark);
    }
    column->addLayout(line);
    return key;
}

// Rows added to the returned layout share one widget, so a single setVisible() call shows or hides
// them together.
QWidget *rowGroup(QWidget *parent, QVBoxLayout **layout)
{
    auto *group = new QWidget(parent);
    *layout = new QVBoxLayout(group);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(12);
    return group;
}

QWidget *connectionNote(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *note = new QWidget(parent);
    auto *row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    const QFont font = AppFont::style(TextStyle::Caption);
    row->addWidget(new SymbolView(symbol, AppTheme::secondaryText(), QFontMetrics(font).height(), note), 0,
                   Qt::AlignVCenter);
    row->addWidget(caption(text, note), 1, Qt::AlignVCenter);
    return note;
}

QWidget *numberColumn(const QString &label, const QString &unit, const QString &help, QWidget *parent,
                      QLineEdit **field, HelpSize helpSize)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = fieldLabel(label, column);
    layout->addWidget(title);
    auto *edit = new QLineEdit(column);
    TextFields::applyStyle(edit);
    // The unit is a placeholder, so it can be seen only while the field is empty.
    edit->setPlaceholderText(unit);
    edit->setAccessibleName(label);
    title->setBuddy(edit);
    layout->addWidget(edit);
    if (!help.isEmpty()) {
        QLabel *line = caption(help, column);
        // Replaces just the font; the wrapping and colour from caption() stay.
        if (helpSize == HelpSize::caption2)
            line->setFont(AppFont::style(TextStyle::Caption2));
        layout->addWidget(line);
    }
    // Columns side by side may have help texts of different height; the stretch takes up the
    // difference at the bottom, so labels and fields stay lined up at the top.
    layout->addStretch(1);
    *field = edit;
    return column;
}

// Returns an empty row; the caller adds its numberColumn() widgets to the layout handed back in
// columns.
QWidget *numberRow(QWidget *parent, QHBoxLayout **columns)
{
    auto *row = new QWidget(parent);
    *columns = new QHBoxLayout(row);
    (*columns)->setContentsMargins(0, 0, 0, 0);
    (*columns)->setSpacing(12);
    return row;
}

// The slider gets no range and is not connected to the value label, which starts empty; both are
// up to the caller.
QWidget *temperatureRow(QWidget *parent, QSlider **slider, QLabel **value, Qt::Alignment valueAlignment)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = fieldLabel(QStringLiteral("Temperature"), column);
    layout->addWidget(title);
    auto *row = new QHBoxLayout;
    auto *bar = new QSlider(Qt::Horizontal, column);
    bar->setAccessibleName(QStringLiteral("Temperature"));
    title->setBuddy(bar);
    row->addWidget(bar, 1);
    QFont digits = AppFont::style(TextStyle::Body);
    QLabel *shown = plainLabel(QString(), digits, AppTheme::text(), column);
    // A fixed width keeps the slider from changing length as the shown number gains or loses
    // digits.
    shown->setFixedWidth(42);
    // The caller chooses the horizontal side only; vertical centring is added here.
    shown->setAlignment(valueAlignment | Qt::AlignVCenter);
    row->addWidget(shown);
    layout->addLayout(row);
    *slider = bar;
    *value = shown;
    return column;
}

QWidget *generationHeader(QWidget *parent)
{
    return headline(QStringLiteral("Generation settings"), QStringLiteral("slider.horizontal.3"), parent);
}

// The returned struct gives access to the parts a tab still has to fill or bind: the empty number
// columns, the slider with its value label, and the thinking checkbox. The card itself is created
// without an explicit parent, so the caller has to place it in a page.
GenerationCard generationCard(const QString &exportNote)
{
    GenerationCard generation;
    generation.card = card(12);
    QVBoxLayout *rows = generation.card->contentLayout();
    rows->addWidget(generationHeader(generation.card));
    rows->addWidget(numberRow(generation.card, &generation.columns));
    rows->addWidget(temperatureRow(generation.card, &generation.temperature, &generation.temperatureValue));
    generation.thinking = new QCheckBox(QStringLiteral("Enable thinking mode"), generation.card);
    rows->addWidget(generation.thinking);
    rows->addWidget(caption(exportNote, generation.card));
    return generation;
}

// Updates the existing pill in place, so pointers already handed out by a tab stay valid; the tint
// is turned from its settings name into a colour at this point.
void applyPill(StatusPill *pill, const PillLook &look)
{
    pill->setTitle(look.title);
    pill->setIcon(look.icon);
    pill->setTint(settingsTintColor(look.tint));
}

} // namespace RoleTabRows
