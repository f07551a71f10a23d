#pragma once

#include "settings/RoleTabRules.h"

#include <QString>
#include <QtGlobal>

class AppSettings;
class QAbstractButton;
class QComboBox;
class QLineEdit;
class QSlider;
class QLabel;

// Controls bound straight to settings: each shows its setting and follows its
// changes, and writes it only when the user edits the control, so a refresh
// (after another setting changed) never writes anything back.
namespace SettingsBindings {

using Changed = void (AppSettings::*)();

void bindText(QLineEdit *field, AppSettings *settings, QString (AppSettings::*get)() const,
              void (AppSettings::*set)(const QString &), Changed changed);
// Numbers in the locale's format: text that does not parse is ignored, and
// nothing is clamped.
void bindInteger(QLineEdit *field, AppSettings *settings, qint64 (AppSettings::*get)() const,
                 void (AppSettings::*set)(qint64), Changed changed);
void bindNumber(QLineEdit *field, AppSettings *settings, double (AppSettings::*get)() const,
                void (AppSettings::*set)(double), Changed changed);
void bindToggle(QAbstractButton *toggle, AppSettings *settings, bool (AppSettings::*get)() const,
                void (AppSettings::*set)(bool), Changed changed);
// A picker whose items carry their setting values as item data; a stored
// value that is none of them shows no selection.
void bindChoice(QComboBox *picker, AppSettings *settings, QString (AppSettings::*get)() const,
                void (AppSettings::*set)(const QString &), Changed changed);
// A slider over `scale` with the value printed beside it by `format`; a
// stored value between steps is printed as it is and never snapped.
void bindSlider(QSlider *slider, QLabel *value, AppSettings *settings, double (AppSettings::*get)() const,
                void (AppSettings::*set)(double), Changed changed, RoleTabRules::SliderScale scale,
                QString (*format)(double, const QLocale &));
// The 0 to 2 temperature slider in steps of 0.05.
void bindTemperature(QSlider *slider, QLabel *value, AppSettings *settings, double (AppSettings::*get)() const,
                     void (AppSettings::*set)(double), Changed changed);

} // namespace SettingsBindings
