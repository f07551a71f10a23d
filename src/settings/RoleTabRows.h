#pragma once

#include "settings/SettingsRules.h"

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QSlider;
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
// A field's label (subheadline, semibold).
QLabel *fieldLabel(const QString &text, QWidget *parent);
// A caption in the secondary colour, wrapping.
QLabel *caption(const QString &text, QWidget *parent);
// A label over a rounded text field whose placeholder is its unit, with an
// optional help line below; the field is handed back.
QWidget *numberColumn(const QString &label, const QString &unit, const QString &help, QWidget *parent,
                      QLineEdit **field);
// "Temperature" over the slider and its value.
QWidget *temperatureRow(QWidget *parent, QSlider **slider, QLabel **value);
// The generation card's header.
QWidget *generationHeader(QWidget *parent);

void applyPill(StatusPill *pill, const PillLook &look);

inline const QString keyMarkHelp = QStringLiteral("An API key is configured");

} // namespace RoleTabRows
