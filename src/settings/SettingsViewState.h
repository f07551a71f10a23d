#pragma once

#include <QObject>
#include <QString>

// The view state of one SettingsView: it starts at its initial values when the
// view is created, survives every change of section and goes with the view.
class SettingsViewState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool testingConfiguration READ testingConfiguration WRITE setTestingConfiguration NOTIFY testingConfigurationChanged)
    Q_PROPERTY(QString configurationTestResult READ configurationTestResult WRITE setConfigurationTestResult NOTIFY configurationTestResultChanged)
    Q_PROPERTY(bool showConfigurationTestResult READ showConfigurationTestResult WRITE setShowConfigurationTestResult NOTIFY showConfigurationTestResultChanged)

public:
    explicit SettingsViewState(QObject *parent = nullptr);

    // The configuration test: one flag for every section of the view.
    bool testingConfiguration() const { return m_testingConfiguration; }
    void setTestingConfiguration(bool value);
    QString configurationTestResult() const { return m_configurationTestResult; }
    void setConfigurationTestResult(const QString &value);
    bool showConfigurationTestResult() const { return m_showConfigurationTestResult; }
    void setShowConfigurationTestResult(bool value);

    // The add row of the prompt variables card; never stored.
    QString newSystemPromptVariableName() const { return m_newSystemPromptVariableName; }
    void setNewSystemPromptVariableName(const QString &value);
    QString newSystemPromptVariableValue() const { return m_newSystemPromptVariableValue; }
    void setNewSystemPromptVariableValue(const QString &value);

signals:
    void testingConfigurationChanged();
    void configurationTestResultChanged();
    void showConfigurationTestResultChanged();
    void newSystemPromptVariableNameChanged();
    void newSystemPromptVariableValueChanged();

private:
    bool m_testingConfiguration = false;
    QString m_configurationTestResult;
    bool m_showConfigurationTestResult = false;
    QString m_newSystemPromptVariableName;
    QString m_newSystemPromptVariableValue;
};
