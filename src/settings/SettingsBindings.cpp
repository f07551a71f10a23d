/*
 * Ties each control to one setting through a getter, a setter and a change signal given as member
 * pointers. A binding first shows the stored value, then connects the user's edits to the setter
 * and the change signal to a refresh. The control is the context of both connections, so they end
 * when it is destroyed; the settings are captured as a bare pointer and must outlive any editing.
 * Refreshes go through calls or signals that the edit handler does not hear, which prevents a
 * loop.
 */
#include "settings/SettingsBindings.h"

#include "client/AppSettings.h"
#include "settings/RoleTabRules.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace SettingsBindings {

void bindText(QLineEdit *field, AppSettings *settings, QString (AppSettings::*get)() const,
              void (AppSettings::*set)(const QString &), Changed changed)
{
    field->setText((settings->*get)());
    // textEdited is not emitted by setText, so the refresh below cannot write back.
    QObject::connect(field, &QLineEdit::textEdited, field, [settings, set](const QString &text) {
        (settings->*set)(text);
    });
    QObject::connect(settings, changed, field, [field, settings, get] {
        const QString value = (settings->*get)();
        // The user's own typing comes back through this signal; setting equal text again would
        // move the cursor to the end.
        if (field->text() != value)
            field->setText(value);
    });
}

void bindInteger(QLineEdit *field, AppSettings *settings, qint64 (AppSettings::*get)() const,
                 void (AppSettings::*set)(qint64), Changed changed)
{
    field->setText(RoleTabRules::formatInteger((settings->*get)(), QLocale()));
    QObject::connect(field, &QLineEdit::textEdited, field, [settings, set](const QString &text) {
        if (const std::optional<qint64> value = RoleTabRules::parseInteger(text, QLocale()))
            (settings->*set)(*value);
    });
    QObject::connect(settings, changed, field, [field, settings, get] {
        const qint64 value = (settings->*get)();
        // Compares numbers, not text, so "007" is left alone while the setting is 7. Text that
        // does not parse differs from every value and is replaced at the next change signal.
        if (RoleTabRules::parseInteger(field->text(), QLocale()) != value)
            field->setText(RoleTabRules::formatInteger(value, QLocale()));
    });
}

void bindNumber(QLineEdit *field, AppSettings *settings, double (AppSettings::*get)() const,
                void (AppSettings::*set)(double), Changed changed)
{
    field->setText(RoleTabRules::formatNumber((settings->*get)(), QLocale()));
    QObject::connect(field, &QLineEdit::textEdited, field, [settings, set](const QString &text) {
        if (const std::optional<double> value = RoleTabRules::parseNumber(text, QLocale()))
            (settings->*set)(*value);
    });
    QObject::connect(settings, changed, field, [field, settings, get] {
        const double value = (settings->*get)();
        // As with integers, a half-typed "0.50" survives while the setting is 0.5.
        if (RoleTabRules::parseNumber(field->text(), QLocale()) != value)
            field->setText(RoleTabRules::formatNumber(value, QLocale()));
    });
}

void bindToggle(QAbstractButton *toggle, AppSettings *settings, bool (AppSettings::*get)() const,
                void (AppSettings::*set)(bool), Changed changed)
{
    // Must come first, since setChecked has no effect on a button that is not checkable.
    toggle->setCheckable(true);
    toggle->setChecked((settings->*get)());
    // clicked, not toggled: only the user's own click writes.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [settings, set](bool checked) {
        (settings->*set)(checked);
    });
    QObject::connect(settings, changed, toggle, [toggle, settings, get] {
        toggle->setChecked((settings->*get)());
    });
}

void bindChoice(QComboBox *picker, AppSettings *settings, QString (AppSettings::*get)() const,
                void (AppSettings::*set)(const QString &), Changed changed)
{
    // findData gives -1 for an unlisted value, which clears the selection. The items must be added
    // before binding, because the first refresh looks the value up at once.
    auto refresh = [picker, settings, get] { picker->setCurrentIndex(picker->findData((settings->*get)())); };
    refresh();
    // activated comes from the user's choice only; currentIndexChanged would also fire on a
    // refresh.
    QObject::connect(picker, &QComboBox::activated, picker, [picker, settings, set](int index) {
        if (index >= 0)
            (settings->*set)(picker->itemData(index).toString());
    });
    QObject::connect(settings, changed, picker, refresh);
}

void bindSlider(QSlider *slider, QLabel *value, AppSettings *settings, double (AppSettings::*get)() const,
                void (AppSettings::*set)(double), Changed changed, RoleTabRules::SliderScale scale,
                QString (*format)(double, const QLocale &))
{
    // The range has to be set before the first refresh, because setValue clamps to it.
    slider->setRange(scale.minimum, scale.maximum);
    slider->setSingleStep(1);
    // A page step is a fifth of a unit: 20 steps per unit give 4 steps, or 0.2. Coarse scales
    // still move by at least 1.
    slider->setPageStep(std::max(1, scale.stepsPerUnit / 5));
    auto refresh = [slider, value, settings, get, scale, format] {
        const double current = (settings->*get)();
        value->setText(format(current, QLocale()));
        // Showing a stored value moves the slider without writing it back.
        const QSignalBlocker blocker(slider);
        slider->setValue(RoleTabRules::sliderPosition(current, scale));
    };
    refresh();
    // Connected after the setup above, since setRange can itself move the slider: a minimum of 2
    // lifts it from 0 and would write 0.1. The label is not touched here; it follows through the
    // change signal.
    QObject::connect(slider, &QSlider::valueChanged, slider, [settings, set, scale](int position) {
        (settings->*set)(RoleTabRules::sliderValue(position, scale));
    });
    QObject::connect(settings, changed, slider, refresh);
}

void bindTemperature(QSlider *slider, QLabel *value, AppSettings *settings, double (AppSettings::*get)() const,
                     void (AppSettings::*set)(double), Changed changed)
{
    bindSlider(slider, value, settings, get, set, changed, RoleTabRules::temperatureScale,
               RoleTabRules::formatTemperature);
}

} // namespace SettingsBindings
