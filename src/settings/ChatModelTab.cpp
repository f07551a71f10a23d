#include "settings/ChatModelTab.h"

#include "client/AppSettings.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/RoleTabRows.h"
#include "settings/RoleTabRules.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

using namespace SettingsBindings;
using TextStyle = AppFont::TextStyle;

namespace {

// A label over its control.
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

} // namespace

ChatModelTab::ChatModelTab(AppSettings *settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new SettingsPage(this);
    layout->addWidget(m_page);
    m_page->addBlock(buildProviderSection());
    m_page->addBlock(buildSummary());
    m_page->addBlock(buildConnection());
    m_page->addBlock(buildGeneration());

    // Everything derived from the settings follows each change at once.
    const std::initializer_list<void (AppSettings::*)()> inputs = {
        &AppSettings::llmProviderChanged,      &AppSettings::llmModelChanged,
        &AppSettings::llmAPIChanged,           &AppSettings::llmAPIKeyChanged,
        &AppSettings::embedProviderChanged,    &AppSettings::embedModeChanged,
        &AppSettings::localEmbedModelChanged,  &AppSettings::remoteEmbedModelChanged,
        &AppSettings::rerankEnabledChanged,    &AppSettings::rerankProviderChanged,
        &AppSettings::rerankModelChanged,      &AppSettings::flowRecordingEnabledChanged,
        &AppSettings::flowLLMProviderChanged,  &AppSettings::flowLLMModelChanged,
        &AppSettings::contextLLMProviderChanged, &AppSettings::contextLLMModelChanged,
    };
    for (auto signal : inputs)
        connect(m_settings, signal, this, &ChatModelTab::refresh);
    refresh();
}

QWidget *ChatModelTab::buildProviderSection()
{
    SurfaceCard *card = RoleTabRows::card(12);
    auto *seal = new SymbolView(QStringLiteral("checkmark.seal.fill"), AppTheme::accent(), 18);
    card->contentLayout()->addWidget(RoleTabRows::providerHeader(
        QStringLiteral("Chat model configuration"),
        QStringLiteral("Choose a built-in provider preset or use a compatible endpoint."), seal, card));
    m_grid = new ProviderCardGrid(card);
    for (const LLMProviderPreset &preset : AppSettings::llmProviderPresets()) {
        const QString id = preset.id;
        QPointer<AppSettings> settings = m_settings;
        m_grid->addCard(new ProviderCard(preset, false, [settings, id] {
            if (settings)
                settings->applyProviderPreset(id);
        }));
    }
    card->contentLayout()->addWidget(m_grid);
    return card;
}

QWidget *ChatModelTab::buildSummary()
{
    SurfaceCard *card = RoleTabRows::card(10);
    card->contentLayout()->addWidget(new SectionHeader(QStringLiteral("Configured models"), std::nullopt, card));
    for (int i = 0; i < 5; ++i) {
        auto *row = new QWidget(card);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        SummaryRowView view;
        view.symbol = new SymbolView(QString(), AppTheme::accent(), 16, row);
        view.symbol->setFixedWidth(22);
        layout->addWidget(view.symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        view.title = RoleTabRows::fieldLabel(QString(), row);
        view.value = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), row);
        view.value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(view.title);
        texts->addWidget(view.value);
        layout->addLayout(texts, 1);
        view.status = new SymbolView(QString(), AppTheme::systemGreen(), 16, row);
        layout->addWidget(view.status);
        card->contentLayout()->addWidget(row);
        m_summary.append(view);
    }
    return card;
}

QWidget *ChatModelTab::buildConnection()
{
    SurfaceCard *card = RoleTabRows::card(12);
    auto *header = new QWidget(card);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(RoleTabRows::headline(QStringLiteral("Connection"), QString(), header, &m_connectionSymbol), 1);
    m_connectionPill = new StatusPill(QString(), AppTheme::secondaryText(), QStringLiteral("arrow.left.arrow.right"), header);
    headerRow->addWidget(m_connectionPill);
    card->contentLayout()->addWidget(header);

    m_model = new QLineEdit;
    bindText(m_model, m_settings, &AppSettings::llmModel, &AppSettings::setLlmModel, &AppSettings::llmModelChanged);
    card->contentLayout()->addWidget(labelled(RoleTabRows::fieldLabel(QStringLiteral("Model ID"), nullptr), m_model, card));

    // The endpoint row: the field of the base URL llmAPI uses, or for Gemini
    // a caption in place of a field.
    auto *endpoint = new QWidget(card);
    auto *endpointLayout = new QVBoxLayout(endpoint);
    endpointLayout->setContentsMargins(0, 0, 0, 0);
    endpointLayout->setSpacing(6);
    m_endpointLabel = RoleTabRows::fieldLabel(QStringLiteral("Endpoint"), endpoint);
    endpointLayout->addWidget(m_endpointLabel);
    m_openaiEndpoint = new QLineEdit(endpoint);
    m_openaiEndpoint->setAccessibleName(QStringLiteral("Endpoint"));
    bindText(m_openaiEndpoint, m_settings, &AppSettings::openaiBaseURL, &AppSettings::setOpenaiBaseURL,
             &AppSettings::openaiBaseURLChanged);
    endpointLayout->addWidget(m_openaiEndpoint);
    m_anthropicEndpoint = new QLineEdit(endpoint);
    m_anthropicEndpoint->setAccessibleName(QStringLiteral("Endpoint"));
    bindText(m_anthropicEndpoint, m_settings, &AppSettings::anthropicBaseURL, &AppSettings::setAnthropicBaseURL,
             &AppSettings::anthropicBaseURLChanged);
    endpointLayout->addWidget(m_anthropicEndpoint);
    m_endpointCaption = RoleTabRows::caption(RoleTabRules::geminiEndpointCaption, endpoint);
    endpointLayout->addWidget(m_endpointCaption);
    card->contentLayout()->addWidget(endpoint);

    // The key field shows the key of the current protocol family; a switch of
    // protocol refreshes it without writing it anywhere.
    auto *keyRow = new QWidget(card);
    auto *keyColumn = new QVBoxLayout(keyRow);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(6);
    m_apiKeyTitle = RoleTabRows::fieldLabel(QString(), keyRow);
    keyColumn->addWidget(m_apiKeyTitle);
    auto *keyLine = new QHBoxLayout;
    keyLine->setSpacing(10);
    m_apiKey = new QLineEdit(keyRow);
    m_apiKey->setEchoMode(QLineEdit::Password);
    m_apiKey->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_apiKeyTitle->setBuddy(m_apiKey);
    bindText(m_apiKey, m_settings, &AppSettings::llmAPIKey, &AppSettings::setLlmAPIKey, &AppSettings::llmAPIKeyChanged);
    keyLine->addWidget(m_apiKey, 1);
    m_apiKeyMark = new SymbolView(QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen(), 16, keyRow);
    m_apiKeyMark->setToolTip(RoleTabRows::keyMarkHelp);
    m_apiKeyMark->setAccessibleName(RoleTabRows::keyMarkHelp);
    keyLine->addWidget(m_apiKeyMark);
    keyColumn->addLayout(keyLine);
    card->contentLayout()->addWidget(keyRow);

    m_wireProtocol = new QComboBox;
    for (const RoleTabRules::WireProtocol &protocol : RoleTabRules::wireProtocols())
        m_wireProtocol->addItem(protocol.title, protocol.value);
    bindChoice(m_wireProtocol, m_settings, &AppSettings::llmAPI, &AppSettings::setLlmAPI, &AppSettings::llmAPIChanged);
    m_wireProtocol->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_wireProtocolRow =
        labelled(RoleTabRows::fieldLabel(QStringLiteral("Wire protocol"), nullptr), m_wireProtocol, card);
    static_cast<QVBoxLayout *>(m_wireProtocolRow->layout())->setAlignment(m_wireProtocol, Qt::AlignLeft);
    card->contentLayout()->addWidget(m_wireProtocolRow);
    return card;
}

QWidget *ChatModelTab::buildGeneration()
{
    SurfaceCard *card = RoleTabRows::card(12);
    card->contentLayout()->addWidget(RoleTabRows::generationHeader(card));

    auto *numbers = new QWidget(card);
    auto *row = new QHBoxLayout(numbers);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLineEdit *field = nullptr;
    auto addColumn = [&](const QString &label, const QString &unit, const QString &help) {
        row->addWidget(RoleTabRows::numberColumn(label, unit, help, numbers, &field), 1, Qt::AlignTop);
        m_numbers.append({label, field});
        return field;
    };
    bindNumber(addColumn(QStringLiteral("Timeout"), QStringLiteral("Seconds"), QString()), m_settings,
               &AppSettings::llmTimeout, &AppSettings::setLlmTimeout, &AppSettings::llmTimeoutChanged);
    bindInteger(addColumn(QStringLiteral("Max Tokens"), QStringLiteral("Tokens"), QString()), m_settings,
                &AppSettings::llmMaxTokens, &AppSettings::setLlmMaxTokens, &AppSettings::llmMaxTokensChanged);
    bindInteger(addColumn(QStringLiteral("Context"), QStringLiteral("Tokens"),
                          QStringLiteral("Maximum conversation context budget used by the chat model.")),
                m_settings, &AppSettings::llmContextTokens, &AppSettings::setLlmContextTokens,
                &AppSettings::llmContextTokensChanged);
    bindInteger(addColumn(QStringLiteral("Tool Rounds"), QStringLiteral("Rounds"),
                          QStringLiteral("Maximum model/tool-calling rounds per turn.")),
                m_settings, &AppSettings::llmMaxToolRounds, &AppSettings::setLlmMaxToolRounds,
                &AppSettings::llmMaxToolRoundsChanged);
    bindInteger(addColumn(QStringLiteral("Tool Calls"), QStringLiteral("Calls"),
                          QStringLiteral("Maximum tool executions per turn.")),
                m_settings, &AppSettings::llmMaxToolCalls, &AppSettings::setLlmMaxToolCalls,
                &AppSettings::llmMaxToolCallsChanged);
    card->contentLayout()->addWidget(numbers);

    card->contentLayout()->addWidget(RoleTabRows::temperatureRow(card, &m_temperature, &m_temperatureValue));
    bindTemperature(m_temperature, m_temperatureValue, m_settings, &AppSettings::llmTemperature,
                    &AppSettings::setLlmTemperature, &AppSettings::llmTemperatureChanged);

    m_thinking = new QCheckBox(QStringLiteral("Enable thinking mode"), card);
    bindToggle(m_thinking, m_settings, &AppSettings::llmThinking, &AppSettings::setLlmThinking,
               &AppSettings::llmThinkingChanged);
    card->contentLayout()->addWidget(m_thinking);
    card->contentLayout()->addWidget(RoleTabRows::caption(exportNote, card));
    return card;
}

QLineEdit *ChatModelTab::numberField(const QString &label) const
{
    for (const auto &[name, field] : m_numbers) {
        if (name == label)
            return field;
    }
    return nullptr;
}

void ChatModelTab::refresh()
{
    if (!m_settings)
        return;
    const AppSettings &settings = *m_settings;
    const LLMProviderPreset active = settings.activeProvider();

    // A stored "custom" reads as the OpenAI-compatible preset but selects no card.
    for (ProviderCard *card : m_grid->cards())
        card->setSelected(settings.llmProvider() == card->providerID());

    const QList<RoleTabRules::SummaryRow> rows = RoleTabRules::configuredModels(settings);
    for (int i = 0; i < rows.size() && i < m_summary.size(); ++i) {
        const RoleTabRules::SummaryRow &row = rows.at(i);
        const SummaryRowView &view = m_summary.at(i);
        view.symbol->setSymbol(row.symbol);
        view.symbol->setTint(row.configured ? AppTheme::accent() : AppTheme::systemOrange());
        view.title->setText(row.title);
        view.value->setText(row.value);
        view.status->setSymbol(row.configured ? QStringLiteral("checkmark.circle.fill")
                                              : QStringLiteral("exclamationmark.circle.fill"));
        view.status->setTint(row.configured ? AppTheme::systemGreen() : AppTheme::systemOrange());
    }

    m_connectionSymbol->setSymbol(active.icon);
    m_connectionPill->setTitle(active.name);
    m_model->setPlaceholderText(active.modelPlaceholder);

    const RoleTabRules::ChatEndpoint endpoint = RoleTabRules::chatEndpoint(settings.llmAPI());
    m_endpointLabel->setVisible(endpoint != RoleTabRules::ChatEndpoint::geminiCaption);
    m_endpointCaption->setVisible(endpoint == RoleTabRules::ChatEndpoint::geminiCaption);
    m_openaiEndpoint->setVisible(endpoint == RoleTabRules::ChatEndpoint::openaiBaseURL);
    m_anthropicEndpoint->setVisible(endpoint == RoleTabRules::ChatEndpoint::anthropicBaseURL);

    m_apiKeyTitle->setText(RoleTabRules::apiKeyTitle(active));
    m_apiKey->setAccessibleName(m_apiKeyTitle->text());
    // The mark tests the key as held, untrimmed.
    m_apiKeyMark->setVisible(!settings.llmAPIKey().isEmpty());
    m_wireProtocolRow->setVisible(RoleTabRules::showsWireProtocolPicker(active));
}
