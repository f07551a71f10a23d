/*
 * Holds the changeable state of a settings view and ties each value to a change signal. Every
 * setter hands its field and the matching signal to assignProperty, so changes must go through the
 * setters for listeners to hear of them.
 */
#include "settings/SettingsViewState.h"

#include "client/ObservableProperty.h"

SettingsViewState::SettingsViewState(QObject *parent) : QObject(parent) {}

void SettingsViewState::setTestingConfiguration(bool value)
{
    assignProperty(this, m_testingConfiguration, value, &SettingsViewState::testingConfigurationChanged);
}

void SettingsViewState::setConfigurationTestResult(const QString &value)
{
    assignProperty(this, m_configurationTestResult, value, &SettingsViewState::configurationTestResultChanged);
}

void SettingsViewState::setShowConfigurationTestResult(bool value)
{
    // SettingsView opens its alert on this signal, so the result text has to be in place before
    // the flag is set.
    assignProperty(this, m_showConfigurationTestResult, value, &SettingsViewState::showConfigurationTestResultChanged);
}

void SettingsViewState::setNewSystemPromptVariableName(const QString &value)
{
    assignProperty(this, m_newSystemPromptVariableName, value, &SettingsViewState::newSystemPromptVariableNameChanged);
}

void SettingsViewState::setNewSystemPromptVariableValue(const QString &value)
{
    assignProperty(this, m_newSystemPromptVariableValue, value,
                   &SettingsViewState::newSystemPromptVariableValueChanged);
}
