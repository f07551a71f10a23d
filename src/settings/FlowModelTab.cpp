#include "settings/FlowModelTab.h"

#include "client/AppSettings.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace SettingsBindings;

FlowModelTab::FlowModelTab(AppSettings *settings, QWidget *parent)
    : RoleModelTab(settings,
                   Role{&AppSettings::flowLLMProvider,
                        &AppSettings::flowLLMProviderChanged,
                        &AppSettings::flowLLMModel,
                        &AppSettings::setFlowLLMModel,
                        &AppSettings::flowLLMModelChanged,
                        &AppSettings::flowLLMAPI,
                        &AppSettings::setFlowLLMAPI,
                        &AppSettings::flowLLMAPIChanged,
                        &AppSettings::flowLLMBaseURL,
                        &AppSettings::setFlowLLMBaseURL,
                        &AppSettings::flowLLMBaseURLChanged,
                        &AppSettings::flowLLMAPIKey,
                        &AppSettings::setFlowLLMAPIKey,
                        &AppSettings::flowLLMAPIKeyChanged,
                        [](AppSettings &s, const QString &id) { s.applyFlowProviderPreset(id); },
                        &RoleTabRules::flowConnection},
                   parent)
{
    page()->addBlock(buildRecording());
    page()->addBlock(buildProviderSection(
        QStringLiteral("Flow Model provider"),
        QStringLiteral("Choose the provider for the dedicated model that maintains reusable Flows during and after "
                       "chat turns.")));
    SurfaceCard *connection = buildConnection({QStringLiteral("Flow Model connection")});
    connection->contentLayout()->addWidget(
        RoleTabRows::connectionNote(QStringLiteral("arrow.triangle.branch"), isolationNote, connection));
    page()->addBlock(connection);
    page()->addBlock(buildGeneration());
    finish();
}

QWidget *FlowModelTab::buildRecording()
{
    SurfaceCard *card = RoleTabRows::card(6);
    m_recording = new QCheckBox(QStringLiteral("Enable Flow recording"), card);
    m_recording->setFont(AppFont::style(AppFont::TextStyle::Headline));
    bindToggle(m_recording, m_settings, &AppSettings::flowRecordingEnabled, &AppSettings::setFlowRecordingEnabled,
               &AppSettings::flowRecordingEnabledChanged);
    card->contentLayout()->addWidget(m_recording);
    card->contentLayout()->addWidget(RoleTabRows::caption(
        QStringLiteral("Automatically create and update Flows from chats. Applies after restarting the backend."),
        card));
    return card;
}

QWidget *FlowModelTab::buildGeneration()
{
    const RoleTabRows::GenerationCard generation = RoleTabRows::generationCard(exportNote);
    QHBoxLayout *row = generation.columns;
    QWidget *numbers = row->parentWidget();
    QLineEdit *field = nullptr;
    row->addWidget(numberColumn(QStringLiteral("Timeout"), QStringLiteral("Seconds"), QString(), numbers, &field), 1,
                   Qt::AlignTop);
    bindNumber(field, m_settings, &AppSettings::flowLLMTimeout, &AppSettings::setFlowLLMTimeout,
               &AppSettings::flowLLMTimeoutChanged);
    row->addWidget(numberColumn(QStringLiteral("Max Tokens"), QStringLiteral("Tokens"), QString(), numbers, &field),
                   1, Qt::AlignTop);
    bindInteger(field, m_settings, &AppSettings::flowLLMMaxTokens, &AppSettings::setFlowLLMMaxTokens,
                &AppSettings::flowLLMMaxTokensChanged);
    row->addWidget(numberColumn(QStringLiteral("Flow Candidates"), QStringLiteral("Count"),
                                QStringLiteral("Relevant existing Flows sent to the Flow Model."), numbers, &field),
                   1, Qt::AlignTop);
    bindInteger(field, m_settings, &AppSettings::flowLLMCandidateLimit, &AppSettings::setFlowLLMCandidateLimit,
                &AppSettings::flowLLMCandidateLimitChanged);

    m_temperature = generation.temperature;
    m_temperatureValue = generation.temperatureValue;
    bindTemperature(m_temperature, m_temperatureValue, m_settings, &AppSettings::flowLLMTemperature,
                    &AppSettings::setFlowLLMTemperature, &AppSettings::flowLLMTemperatureChanged);
    m_thinking = generation.thinking;
    bindToggle(m_thinking, m_settings, &AppSettings::flowLLMThinking, &AppSettings::setFlowLLMThinking,
               &AppSettings::flowLLMThinkingChanged);
    return generation.card;
}
