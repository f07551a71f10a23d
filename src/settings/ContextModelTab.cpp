/*
 * Sets up the page for the model that maintains chat memory. The constructor gives RoleModelTab
 * the accessors of the context settings, then uses its shared builders for the provider and
 * connection cards and adds its own card of memory limits. The editable controls are bound
 * directly to their settings. finish comes last, once the cards and their widgets exist.
 */
#include "settings/ContextModelTab.h"

#include "client/AppSettings.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace SettingsBindings;

// The Role is filled by position, so the accessors must stay in this order: provider, model, API,
// base URL and key. Several entries have the same type, and swapping two of those would still
// compile but connect a field to the wrong setting. The provider has a getter and a signal but no
// setter, because it is changed by applying a preset through the lambda.
ContextModelTab::ContextModelTab(AppSettings *settings, QWidget *parent)
    : RoleModelTab(settings,
                   Role{&AppSettings::contextLLMProvider,
                        &AppSettings::contextLLMProviderChanged,
                        &AppSettings::contextLLMModel,
                        &AppSettings::setContextLLMModel,
                        &AppSettings::contextLLMModelChanged,
                        &AppSettings::contextLLMAPI,
                        &AppSettings::setContextLLMAPI,
                        &AppSettings::contextLLMAPIChanged,
                        &AppSettings::contextLLMBaseURL,
                        &AppSettings::setContextLLMBaseURL,
                        &AppSettings::contextLLMBaseURLChanged,
                        &AppSettings::contextLLMAPIKey,
                        &AppSettings::setContextLLMAPIKey,
                        &AppSettings::contextLLMAPIKeyChanged,
                        [](AppSettings &s, const QString &id) { s.applyContextProviderPreset(id); },
                        &RoleTabRules::contextConnection},
                   parent)
{
    page()->addBlock(buildProviderSection(
        QStringLiteral("Context Model provider"),
        QStringLiteral(
            "Maintains episodic memory for the current chat: user requests grouped with the turns that followed them.")));
    // The builder returns the card instead of adding it to the page, which lets the note be
    // appended below the connection rows first.
    SurfaceCard *connection =
        buildConnection({QStringLiteral("Context Model connection"), true, QStringLiteral("Model ID"),
                         RoleTabRows::KeyMark::plain});
    // A plain line, without the symbol of the other tabs' connection notes.
    connection->contentLayout()->addWidget(RoleTabRows::caption(toolTraceNote, connection));
    page()->addBlock(connection);
    page()->addBlock(buildMemoryLimits());
    finish();
}

// Builds the limits row, the temperature row and a last line with timeout and thinking, followed
// by the export note.
QWidget *ContextModelTab::buildMemoryLimits()
{
    SurfaceCard *card = RoleTabRows::card(12);
    card->contentLayout()->addWidget(
        RoleTabRows::headline(QStringLiteral("Memory limits"), QStringLiteral("rectangle.stack"), card));

    QHBoxLayout *row = nullptr;
    // numberRow returns the container widget and passes its layout back through row, which the
    // lambda below needs before its first call.
    m_limits = RoleTabRows::numberRow(card, &row);
    QLineEdit *field = nullptr;
    // The field pointer is reused by each call, so the returned field is handed to a binding
    // before the next column is made. The equal stretch of 1 shares the row's width among the four
    // columns.
    const auto add = [&](const QString &label, const QString &unit, const QString &help) {
        row->addWidget(numberColumn(label, unit, help, m_limits, &field, RoleTabRows::HelpSize::caption2), 1,
                       Qt::AlignVCenter);
        return field;
    };
    bindInteger(add(QStringLiteral("Requests"), QStringLiteral("Count"),
                    QStringLiteral("Maximum requests included in the Context Model prompt.")),
                m_settings, &AppSettings::contextMaxRequests, &AppSettings::setContextMaxRequests,
                &AppSettings::contextMaxRequestsChanged);
    bindInteger(add(QStringLiteral("Turns / request"), QStringLiteral("Count"),
                    QStringLiteral("Recent turns included in Context Model maintenance.")),
                m_settings, &AppSettings::contextMaxTurns, &AppSettings::setContextMaxTurns,
                &AppSettings::contextMaxTurnsChanged);
    // Zero is a meaningful value here and turns lookback off, so it must not be treated as an
    // unset field.
    bindInteger(add(QStringLiteral("Previous episodes"), QStringLiteral("Count"),
                    QStringLiteral("Prior request episodes sent to the main chat model; 0 disables lookback.")),
                m_settings, &AppSettings::contextLookbackRequests, &AppSettings::setContextLookbackRequests,
                &AppSettings::contextLookbackRequestsChanged);
    bindInteger(add(QStringLiteral("Max tokens"), QStringLiteral("Tokens"), QString()), m_settings,
                &AppSettings::contextLLMMaxTokens, &AppSettings::setContextLLMMaxTokens,
                &AppSettings::contextLLMMaxTokensChanged);
    card->contentLayout()->addWidget(m_limits);

    // The slider and its value label are created by the helper and stored in the base class's
    // members, ready for the binding that follows.
    card->contentLayout()->addWidget(
        RoleTabRows::temperatureRow(card, &m_temperature, &m_temperatureValue, Qt::AlignHCenter));
    bindTemperature(m_temperature, m_temperatureValue, m_settings, &AppSettings::contextLLMTemperature,
                    &AppSettings::setContextLLMTemperature, &AppSettings::contextLLMTemperatureChanged);

    // The timeout field has no label or unit of its own: its title is all.
    QHBoxLayout *line = nullptr;
    // A second row with its own layout pointer keeps these controls apart from the four limits in
    // m_limits.
    QWidget *timeoutRow = RoleTabRows::numberRow(card, &line);
    m_timeout = new QLineEdit(timeoutRow);
    TextFields::applyStyle(m_timeout);
    // The placeholder disappears once the field holds a value, so the accessible name carries the
    // title for screen readers as well.
    m_timeout->setPlaceholderText(QStringLiteral("Timeout"));
    m_timeout->setAccessibleName(QStringLiteral("Timeout"));
    m_timeout->setMaximumWidth(160);
    // The timeout uses bindNumber, unlike the counts above, which use bindInteger.
    bindNumber(m_timeout, m_settings, &AppSettings::contextLLMTimeout, &AppSettings::setContextLLMTimeout,
               &AppSettings::contextLLMTimeoutChanged);
    line->addWidget(m_timeout, 0, Qt::AlignVCenter);
    m_thinking = new QCheckBox(QStringLiteral("Enable thinking"), timeoutRow);
    bindToggle(m_thinking, m_settings, &AppSettings::contextLLMThinking, &AppSettings::setContextLLMThinking,
               &AppSettings::contextLLMThinkingChanged);
    line->addWidget(m_thinking, 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, keeping the field and the toggle together at the start
    // of the line.
    line->addStretch(1);
    card->contentLayout()->addWidget(timeoutRow);

    card->contentLayout()->addWidget(RoleTabRows::caption(exportNote, card));
    return card;
}
