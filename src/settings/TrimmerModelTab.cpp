/*
 * Assembles the settings page for the trimmer model from a generic role tab and a few blocks of
 * its own. The constructor gives RoleModelTab a table of AppSettings accessors and signals, then
 * adds the page blocks from top to bottom and ends with finish(). Each builder creates its widgets
 * first and then hands them to a SettingsBindings helper, together with the getter, setter and
 * change signal of one setting. AppSettings is therefore the state that the controls share.
 */
#include "settings/TrimmerModelTab.h"

#include "client/AppSettings.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

using namespace SettingsBindings;
using TextStyle = AppFont::TextStyle;

// The Role entries are matched by position, so swapping two with the same signature would still
// compile and would tie a field to the wrong setting. The provider has only a getter and a change
// signal here, while model, API, base URL and API key each have getter, setter and signal. The
// last two entries are the rules for choosing a provider and for its connection.
TrimmerModelTab::TrimmerModelTab(AppSettings *settings, QWidget *parent)
    : RoleModelTab(settings,
                   Role{&AppSettings::trimmerLLMProvider,
                        &AppSettings::trimmerLLMProviderChanged,
                        &AppSettings::trimmerLLMModel,
                        &AppSettings::setTrimmerLLMModel,
                        &AppSettings::trimmerLLMModelChanged,
                        &AppSettings::trimmerLLMAPI,
                        &AppSettings::setTrimmerLLMAPI,
                        &AppSettings::trimmerLLMAPIChanged,
                        &AppSettings::trimmerLLMBaseURL,
                        &AppSettings::setTrimmerLLMBaseURL,
                        &AppSettings::trimmerLLMBaseURLChanged,
                        &AppSettings::trimmerLLMAPIKey,
                        &AppSettings::setTrimmerLLMAPIKey,
                        &AppSettings::trimmerLLMAPIKeyChanged,
                        &RoleTabRules::chooseTrimmerProvider,
                        &RoleTabRules::trimmerConnection},
                   parent)
{
    page()->addBlock(buildProviderSection(
        QStringLiteral("Trimmer Model"),
        QStringLiteral("Summarizes accumulated tool results only when they exceed a configurable fraction of the "
                       "free context budget. Leave Model ID empty to disable trimming.")));
    SurfaceCard *connection = buildConnection({QStringLiteral("Trimmer connection"), false,
                                               QStringLiteral("Model ID (leave empty to disable)"),
                                               RoleTabRows::KeyMark::plain});
    // Appends to the card that buildConnection returned, so these rows come below the ones it
    // already holds.
    addConnectionRows(connection);
    page()->addBlock(connection);
    page()->addBlock(buildThreshold());
    page()->addBlock(buildFooter());
    // Comes last, when the blocks and the controls in them exist.
    finish();
}

// Adds timeout and temperature side by side, then the context window, then the thinking switch.
// The temperature and thinking controls are kept in members that this class does not declare
// itself but gets from RoleModelTab.
void TrimmerModelTab::addConnectionRows(SurfaceCard *card)
{
    QHBoxLayout *row = nullptr;
    QWidget *timing = RoleTabRows::numberRow(card, &row);
    QLineEdit *field = nullptr;
    // numberColumn hands back its line edit through field, so the binding has to follow this call.
    // The stretch of 1 here and on the temperature column shares the row's spare width equally.
    row->addWidget(numberColumn(QStringLiteral("Timeout (seconds)"), QStringLiteral("Seconds"), QString(), timing,
                                &field),
                   1, Qt::AlignVCenter);
    bindNumber(field, m_settings, &AppSettings::trimmerLLMTimeout, &AppSettings::setTrimmerLLMTimeout,
               &AppSettings::trimmerLLMTimeoutChanged);
    row->addWidget(RoleTabRows::temperatureRow(timing, &m_temperature, &m_temperatureValue, Qt::AlignHCenter), 1,
                   Qt::AlignVCenter);
    bindTemperature(m_temperature, m_temperatureValue, m_settings, &AppSettings::trimmerLLMTemperature,
                    &AppSettings::setTrimmerLLMTemperature, &AppSettings::trimmerLLMTemperatureChanged);
    card->contentLayout()->addWidget(timing);

    // Reuses field, which from here on points to the context window's line edit. The timeout has
    // to be bound before this, or its binding would land on the wrong box.
    card->contentLayout()->addWidget(numberColumn(
        QStringLiteral("Context window (tokens)"), QStringLiteral("Tokens"),
        QStringLiteral("Independent budget for trimmer chunk sizing and safe output. Set this to the model/provider's "
                       "supported context window; it does not change the chat model's context."),
        card, &field));
    bindInteger(field, m_settings, &AppSettings::trimmerLLMContextTokens, &AppSettings::setTrimmerLLMContextTokens,
                &AppSettings::trimmerLLMContextTokensChanged);

    m_thinking = new QCheckBox(QStringLiteral("Enable thinking mode"), card);
    bindToggle(m_thinking, m_settings, &AppSettings::trimmerLLMThinking, &AppSettings::setTrimmerLLMThinking,
               &AppSettings::trimmerLLMThinkingChanged);
    card->contentLayout()->addWidget(m_thinking);
}

// Returns a card with no parent set here, which the constructor places on the page. The headline
// and the current value share the top row, with the slider and its explanation below.
QWidget *TrimmerModelTab::buildThreshold()
{
    SurfaceCard *card = RoleTabRows::card(12);
    auto *header = new QWidget(card);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(RoleTabRows::headline(QStringLiteral("Trim threshold"),
                                         QStringLiteral("gauge.with.dots.needle.50percent"), header),
                   1, Qt::AlignVCenter);
    // Starts empty, since bindSlider receives this label along with formatPercent to give it its
    // text.
    m_thresholdValue =
        plainLabel(QString(), AppFont::style(TextStyle::Title3, QFont::DemiBold), AppTheme::text(), header);
    m_thresholdValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_thresholdValue, 0, Qt::AlignVCenter);
    card->contentLayout()->addWidget(header);

    m_threshold = new QSlider(Qt::Horizontal, card);
    // The visible title is a separate label, so the slider needs its own name for screen readers.
    m_threshold->setAccessibleName(QStringLiteral("Trim threshold"));
    // A QSlider holds only whole numbers while the threshold is a fraction, hence the scale passed
    // along with the setting.
    bindSlider(m_threshold, m_thresholdValue, m_settings, &AppSettings::toolResultTrimThreshold,
               &AppSettings::setToolResultTrimThreshold, &AppSettings::toolResultTrimThresholdChanged,
               RoleTabRules::thresholdScale, RoleTabRules::formatPercent);
    card->contentLayout()->addWidget(m_threshold);
    card->contentLayout()->addWidget(RoleTabRows::caption(
        QStringLiteral("Trimming runs only when combined tool-result tokens exceed this fraction of context remaining "
                       "after accounting for the system prompt, user request, tool schemas, and reserved output "
                       "tokens. The same fraction sets the target summary length."),
        card));
    return card;
}

QWidget *TrimmerModelTab::buildFooter()
{
    // Outside the cards, inset a little on either side.
    auto *footer = new QWidget;
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(4, 0, 4, 0);
    m_footer = RoleTabRows::caption(footerText, footer);
    layout->addWidget(m_footer);
    return footer;
}
