#pragma once

#include "client/SettingsRecords.h"
#include "settings/SettingsRules.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class AppSettings;
class ProviderCardGrid;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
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
// The provider card grid of a preset table, one card per row in table
// order; choosing a card hands its id to `choose`.
using ChooseCard = std::function<void(const QString &id)>;
ProviderCardGrid *providerGrid(QWidget *parent, const QList<LLMProviderPreset> &rows, const ChooseCard &choose);
ProviderCardGrid *providerGrid(QWidget *parent, const QList<EmbeddingProviderPreset> &rows, const ChooseCard &choose);
ProviderCardGrid *providerGrid(QWidget *parent, const QList<RerankerProviderPreset> &rows, const ChooseCard &choose);
// Choosing through one of the settings' apply-preset operations, while the
// settings live.
ChooseCard applying(AppSettings *settings, void (AppSettings::*apply)(const QString &id));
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
// A row for number field columns, 12 apart.
QWidget *numberRow(QWidget *parent, QHBoxLayout **columns);
// "Temperature" over the slider and its value in a 42-wide frame.
QWidget *temperatureRow(QWidget *parent, QSlider **slider, QLabel **value,
                        Qt::Alignment valueAlignment = Qt::AlignRight);
// The generation card's header.
QWidget *generationHeader(QWidget *parent);
// The generation card: its header, a row for the number columns (which the
// tab adds, top-aligned), the temperature row, "Enable thinking mode" and
// the export note.
struct GenerationCard
{
    SurfaceCard *card = nullptr;
    QHBoxLayout *columns = nullptr;
    QSlider *temperature = nullptr;
    QLabel *temperatureValue = nullptr;
    QCheckBox *thinking = nullptr;
};
GenerationCard generationCard(const QString &exportNote);

void applyPill(StatusPill *pill, const PillLook &look);

inline const QString keyMarkHelp = QStringLiteral("An API key is configured");

} // namespace RoleTabRows
