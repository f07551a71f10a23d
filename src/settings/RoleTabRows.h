#pragma once

#include "settings/SettingsRules.h"

#include <QString>
#include <QWidget>

#include <functional>

class ProviderCardGrid;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;
class StatusPill;
class SurfaceCard;
class SymbolView;

// The rows the model-role tabs build their cards from.
namespace RoleTabRows {

// A card whose rows stand `spacing` apart.
SurfaceCard *card(int spacing, QWidget *parent = nullptr);
// A headline with its symbol before it; the symbol view is handed back for
// cards whose symbol follows a setting.
QWidget *headline(const QString &title, const QString &symbol, QWidget *parent, SymbolView **symbolView = nullptr);
// The provider section's header: title over explanation, and a trailing mark.
QWidget *providerHeader(const QString &title, const QString &explanation, QWidget *mark, QWidget *parent);
// The connection card's first row: a headline with the preset's symbol, and
// the preset's name in a pill at the trailing end.
QWidget *connectionHeader(const QString &title, QWidget *parent, SymbolView **symbol, StatusPill **pill);
// The provider card grid of the language-model presets, in table order;
// choosing a card hands its id to `choose`.
ProviderCardGrid *llmProviderGrid(QWidget *parent, std::function<void(const QString &id)> choose);
// A field's label (subheadline, semibold).
QLabel *fieldLabel(const QString &text, QWidget *parent);
// A caption in the secondary colour, wrapping.
QLabel *caption(const QString &text, QWidget *parent);
// A label over its control.
QWidget *labelled(QLabel *label, QWidget *control, QWidget *parent);
// A titled text field; the field (and its label) are handed back.
QWidget *textField(const QString &title, QWidget *parent, QLineEdit **field, QLabel **label = nullptr);
// A titled picker, at its natural width.
QWidget *picker(const QString &title, QWidget *parent, QComboBox **box);
// The API key row: its title over a secure field and, where the tab has
// one, the green mark of a configured key (with or without hover help).
enum class KeyMark { none, plain, withHelp };
struct KeyRow
{
    QWidget *row = nullptr;
    QLabel *title = nullptr;
    QLineEdit *field = nullptr;
    SymbolView *mark = nullptr; // none without a mark
};
KeyRow apiKeyRow(QWidget *parent, KeyMark mark);
// Rows shown or hidden together, 12 apart like a card's own.
QWidget *rowGroup(QWidget *parent, QVBoxLayout **layout);
// A symbol beside a caption, centred, closing a connection card.
QWidget *connectionNote(const QString &symbol, const QString &text, QWidget *parent);
// A label over a rounded text field whose placeholder is its unit, with an
// optional help line below (caption, or caption2 where the tab asks for it);
// the field is handed back.
enum class HelpSize { caption, caption2 };
QWidget *numberColumn(const QString &label, const QString &unit, const QString &help, QWidget *parent,
                      QLineEdit **field, HelpSize helpSize = HelpSize::caption);
// "Temperature" over the slider and its value in a 42-wide frame.
QWidget *temperatureRow(QWidget *parent, QSlider **slider, QLabel **value,
                        Qt::Alignment valueAlignment = Qt::AlignRight);
// The generation card's header.
QWidget *generationHeader(QWidget *parent);

void applyPill(StatusPill *pill, const PillLook &look);

inline const QString keyMarkHelp = QStringLiteral("An API key is configured");

} // namespace RoleTabRows
