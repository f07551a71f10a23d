/*
 * Builds the chat model page as four cards and keeps them in step with the settings. The build
 * methods create the widgets once and bind the editable ones straight to a getter, a setter and a
 * change signal. What depends on several settings, such as the selected card, summary, pill,
 * placeholders and visible rows, is recomputed by refresh. The build methods must run before
 * refresh, because it dereferences the widget pointers they store.
 */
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
#include "ui/TextFields.h"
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

ChatModelTab::ChatModelTab(AppSettings *settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    // The blocks are added in the order they appear on the page.
    m_page = SettingsPage::filling(this);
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
    // The listed signals share one slot without arguments, so refresh rereads the settings instead
    // of working out what changed. A setting that refresh starts to depend on needs its signal in
    // this list, or the page would show a stale value until another listed signal fires.
    for (auto signal : inputs)
        connect(m_settings, signal, this, &ChatModelTab::refresh);
    // No signal has fired yet at this point, so this call gives the empty labels and symbols their
    // first contents.
    refresh();
}

QWidget *ChatModelTab::buildProviderSection()
{
    SurfaceCard *card = RoleTabRows::card(12);
    auto *seal = new SymbolView(QStringLiteral("checkmark.seal.fill"), AppTheme::accent(), 18);
    card->contentLayout()->addWidget(RoleTabRows::providerHeader(
        QStringLiteral("Chat model configuration"),
        QStringLiteral("Choose a built-in provider preset or use a compatible endpoint."), seal, card));
    // The grid gets the preset list and a callback built from applyProviderPreset. Selection is
    // not set here: refresh derives it from the stored provider, so a provider changed elsewhere
    // is highlighted in the same way.
    m_grid = RoleTabRows::providerGrid(card, AppSettings::llmProviderPresets(),
                                       RoleTabRows::applying(m_settings, &AppSettings::applyProviderPreset));
    card->contentLayout()->addWidget(m_grid);
    return card;
}

// Creates blank summary rows and stores pointers to their parts in m_summary. The text, symbols
// and tints come later from refresh, which matches rows by index, so the order of appending is the
// order on screen.
QWidget *ChatModelTab::buildSummary()
{
    SurfaceCard *card = RoleTabRows::card(10);
    card->contentLayout()->addWidget(new SectionHeader(QStringLiteral("Configured models"), std::nullopt, card));
    // The number of rows is fixed here. If configuredModels returned six rows, the sixth would not
    // be shown; a new role therefore needs this count raised as well.
    for (int i = 0; i < 5; ++i) {
        auto *row = new QWidget(card);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        SummaryRowView view;
        view.symbol = new SymbolView(QString(), AppTheme::accent(), 16, row);
        // A fixed width lines up the titles even though the symbols differ in width.
        view.symbol->setFixedWidth(22);
        layout->addWidget(view.symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        view.title = RoleTabRows::fieldLabel(QString(), row);
        view.value = plainLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), row);
        // With the Ignored policy the label's text width no longer counts in the layout, so a long
        // model name cannot force the card wider. The stretch of 1 given to the text column lets
        // it use the space that is left.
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
    // The header helper hands the symbol and the pill back through the two pointer arguments, so
    // both are set before the next statement uses the pill.
    card->contentLayout()->addWidget(
        RoleTabRows::connectionHeader(QStringLiteral("Connection"), card, &m_connectionSymbol, &m_connectionPill));
    // The pill's icon stays the same for all providers; refresh changes its title alone.
    m_connectionPill->setIcon(QStringLiteral("arrow.left.arrow.right"));

    card->contentLayout()->addWidget(RoleTabRows::textField(QStringLiteral("Model ID"), card, &m_model));
    bindText(m_model, m_settings, &AppSettings::llmModel, &AppSettings::setLlmModel, &AppSettings::llmModelChanged);

    // The endpoint row: the field of the base URL llmAPI uses, or for Gemini
    // a caption in place of a field.
    auto *endpoint = new QWidget(card);
    // Both URL fields exist from the start and are bound to separate settings. Switching protocol
    // changes which one is visible, so the address typed for the other family stays in its own
    // setting.
    auto *endpointLayout = new QVBoxLayout(endpoint);
    endpointLayout->setContentsMargins(0, 0, 0, 0);
    endpointLayout->setSpacing(6);
    m_endpointLabel = RoleTabRows::fieldLabel(QStringLiteral("Endpoint"), endpoint);
    endpointLayout->addWidget(m_endpointLabel);
    m_openaiEndpoint = new QLineEdit(endpoint);
    TextFields::applyStyle(m_openaiEndpoint);
    // The visible label is a separate widget, so each field carries its own accessible name for
    // screen readers.
    m_openaiEndpoint->setAccessibleName(QStringLiteral("Endpoint"));
    bindText(m_openaiEndpoint, m_settings, &AppSettings::openaiBaseURL, &AppSettings::setOpenaiBaseURL,
             &AppSettings::openaiBaseURLChanged);
    endpointLayout->addWidget(m_openaiEndpoint);
    m_anthropicEndpoint = new QLineEdit(endpoint);
    TextFields::applyStyle(m_anthropicEndpoint);
    m_anthropicEndpoint->setAccessibleName(QStringLiteral("Endpoint"));
    bindText(m_anthropicEndpoint, m_settings, &AppSettings::anthropicBaseURL, &AppSettings::setAnthropicBaseURL,
             &AppSettings::anthropicBaseURLChanged);
    endpointLayout->addWidget(m_anthropicEndpoint);
    m_endpointCaption = RoleTabRows::caption(RoleTabRules::geminiEndpointCaption, endpoint);
    endpointLayout->addWidget(m_endpointCaption);
    card->contentLayout()->addWidget(endpoint);

    // The key field shows the key of the current protocol family; a switch of
    // protocol refreshes it without writing it anywhere.
    const RoleTabRows::KeyRow key = RoleTabRows::apiKeyRow(card, RoleTabRows::KeyMark::withHelp);
    // The row's title, field and mark are kept because refresh updates them separately: the title
    // follows the provider, the mark follows whether a key is held.
    m_apiKeyTitle = key.title;
    m_apiKey = key.field;
    m_apiKeyMark = key.mark;
    bindText(m_apiKey, m_settings, &AppSettings::llmAPIKey, &AppSettings::setLlmAPIKey, &AppSettings::llmAPIKeyChanged);
    card->contentLayout()->addWidget(key.row);

    m_wireProtocolRow = RoleTabRows::picker(QStringLiteral("Wire protocol"), card, &m_wireProtocol);
    // The title is what the user reads, while the protocol's value is stored as item data. The
    // items are added before bindChoice, so the list is complete when the binding is made.
    for (const RoleTabRules::WireProtocol &protocol : RoleTabRules::wireProtocols())
        m_wireProtocol->addItem(protocol.title, protocol.value);
    bindChoice(m_wireProtocol, m_settings, &AppSettings::llmAPI, &AppSettings::setLlmAPI, &AppSettings::llmAPIChanged);
    card->contentLayout()->addWidget(m_wireProtocolRow);
    return card;
}

QWidget *ChatModelTab::buildGeneration()
{
    // The helper supplies the card with its columns, slider and toggle; this method adds the
    // number fields and connects the controls to the settings.
    const RoleTabRows::GenerationCard generation = RoleTabRows::generationCard(exportNote);
    QLineEdit *field = nullptr;
    // Creates one labelled number column and returns its field. numberColumn writes the new field
    // through the shared pointer, which is overwritten on the next call, so the value must be used
    // or stored at once. The append below keeps it under its label, and the return value goes
    // directly into a bind call.
    auto addColumn = [&](const QString &label, const QString &unit, const QString &help) {
        QHBoxLayout *row = generation.columns;
        row->addWidget(RoleTabRows::numberColumn(label, unit, help, row->parentWidget(), &field), 1, Qt::AlignTop);
        m_numbers.append({label, field});
        return field;
    };
    // The timeout goes through bindNumber, whereas the token, round and call limits below use
    // bindInteger.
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
    m_temperature = generation.temperature;
    m_temperatureValue = generation.temperatureValue;
    // The slider and its value label are bound together, so the binding has both widgets to
    // update.
    bindTemperature(m_temperature, m_temperatureValue, m_settings, &AppSettings::llmTemperature,
                    &AppSettings::setLlmTemperature, &AppSettings::llmTemperatureChanged);
    m_thinking = generation.thinking;
    bindToggle(m_thinking, m_settings, &AppSettings::llmThinking, &AppSettings::setLlmThinking,
               &AppSettings::llmThinkingChanged);
    return generation.card;
}

// Searches the fields in the order they were added and compares the label exactly, including case.
// "Max Tokens" gives the second field, "max tokens" gives null, so a caller must check the result.
// Changing a label in buildGeneration changes the key to use here.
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
    // The settings object is held by a QPointer and may be destroyed before this widget, in which
    // case the page keeps its last contents.
    if (!m_settings)
        return;
    const AppSettings &settings = *m_settings;
    // One preset supplies the symbol, pill title, placeholder, key title and picker visibility
    // below, so these parts agree within a refresh.
    const LLMProviderPreset active = settings.activeProvider();

    // A stored "custom" reads as the OpenAI-compatible preset but selects no card.
    for (ProviderCard *card : m_grid->cards())
        card->setSelected(settings.llmProvider() == card->providerID());

    const QList<RoleTabRules::SummaryRow> rows = RoleTabRules::configuredModels(settings);
    // Both sizes bound the loop, so a shorter list from the rules cannot cause a read past the
    // end. Rows beyond that list would keep their earlier contents.
    for (int i = 0; i < rows.size() && i < m_summary.size(); ++i) {
        const RoleTabRules::SummaryRow &row = rows.at(i);
        const SummaryRowView &view = m_summary.at(i);
        view.symbol->setSymbol(row.symbol);
        // A configured role gets the accent colour and a green check; otherwise both symbols turn
        // orange and the status becomes an exclamation mark.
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

    // The endpoint kind is a single value, so at most one of the two fields and the caption is
    // visible. For geminiCaption the label and both fields are hidden and the caption is shown;
    // for openaiBaseURL the label and the first field are shown.
    const RoleTabRules::ChatEndpoint endpoint = RoleTabRules::chatEndpoint(settings.llmAPI());
    m_endpointLabel->setVisible(endpoint != RoleTabRules::ChatEndpoint::geminiCaption);
    m_endpointCaption->setVisible(endpoint == RoleTabRules::ChatEndpoint::geminiCaption);
    m_openaiEndpoint->setVisible(endpoint == RoleTabRules::ChatEndpoint::openaiBaseURL);
    m_anthropicEndpoint->setVisible(endpoint == RoleTabRules::ChatEndpoint::anthropicBaseURL);

    m_apiKeyTitle->setText(RoleTabRules::apiKeyTitle(active));
    // Copies the title just set, so assistive tools announce the same key name that is on screen.
    m_apiKey->setAccessibleName(m_apiKeyTitle->text());
    // The mark tests the key as held, untrimmed.
    m_apiKeyMark->setVisible(!settings.llmAPIKey().isEmpty());
    m_wireProtocolRow->setVisible(RoleTabRules::showsWireProtocolPicker(active));
}
