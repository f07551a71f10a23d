/*
 * Builds the reranking settings page from a provider section and a model section, and keeps both
 * in step with AppSettings. Text fields, the toggle and the device picker are bound to their
 * settings directly. What depends on the provider is set in refresh() from the look that
 * RetrievalTabRules works out, and the candidate stepper has its own pair of methods. Clicks and
 * steps write to the settings, and the widgets follow from the change signals.
 */
#include "settings/RerankingModelTab.h"

#include "client/AppSettings.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/RetrievalTabRules.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/Stepper.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace SettingsBindings;
using RetrievalTabRules::RerankConnection;

RerankingModelTab::RerankingModelTab(AppSettings *settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    m_page = SettingsPage::filling(this);
    m_page->addBlock(buildProviderSection());
    m_page->addBlock(buildModel());

    // Only a provider change runs refresh(), so a look that came to depend on another setting
    // would need a connection of its own.
    connect(m_settings, &AppSettings::rerankProviderChanged, this, &RerankingModelTab::refresh);
    connect(m_settings, &AppSettings::rerankCandidatesChanged, this, &RerankingModelTab::refreshCandidates);
    // The signals report later changes only, so both slots run once by hand for the stored values.
    // They use widgets made by the two build methods, which therefore have to come first.
    refresh();
    refreshCandidates();
}

QWidget *RerankingModelTab::buildProviderSection()
{
    SurfaceCard *card = RoleTabRows::card(12);
    m_enabled = new ToggleSwitch(QStringLiteral("Enabled"));
    bindToggle(m_enabled, m_settings, &AppSettings::rerankEnabled, &AppSettings::setRerankEnabled,
               &AppSettings::rerankEnabledChanged);
    card->contentLayout()->addWidget(RoleTabRows::providerHeader(
        QStringLiteral("Reranking"),
        QStringLiteral("A second-pass relevance model reorders the best vector matches before they reach Chat or "
                       "Search."),
        m_enabled, card));
    // A click hands the preset to the settings and leaves the check marks alone; refresh() moves
    // the selection when the stored provider changes.
    m_grid = RoleTabRows::providerGrid(card, AppSettings::rerankerProviderPresets(),
                                       RoleTabRows::applying(m_settings, &AppSettings::applyRerankerProviderPreset));
    card->contentLayout()->addWidget(m_grid);
    return card;
}

// Builds the local, HTTP and no-model groups all at once and keeps them, so their bindings last
// across provider changes and refresh() only has to switch visibility.
QWidget *RerankingModelTab::buildModel()
{
    SurfaceCard *card = RoleTabRows::card(12);
    card->contentLayout()->addWidget(RoleTabRows::connectionHeader(QStringLiteral("Reranking model"), card,
                                                                   &m_connectionSymbol, &m_connectionPill));
    card->contentLayout()->addWidget(RoleTabRows::textField(QStringLiteral("Model ID"), card, &m_model));
    bindText(m_model, m_settings, &AppSettings::rerankModel, &AppSettings::setRerankModel,
             &AppSettings::rerankModelChanged);

    // Points at the layout of the group being filled. The second rowGroup() call redirects it, so
    // the local rows have to be added before that call.
    QVBoxLayout *rows = nullptr;
    m_local = RoleTabRows::rowGroup(card, &rows);
    rows->addWidget(RoleTabRows::picker(QStringLiteral("Device"), m_local, &m_device));
    // The entries are added before the picker is bound, so the stored device has something to
    // match.
    for (const PickerOption &device : RetrievalTabRules::rerankDevices())
        m_device->addItem(device.title, device.value);
    // A stored device that is neither shows no selection and stays as stored.
    bindChoice(m_device, m_settings, &AppSettings::rerankDevice, &AppSettings::setRerankDevice,
               &AppSettings::rerankDeviceChanged);
    rows->addWidget(RoleTabRows::caption(
        QStringLiteral("Uses sentence-transformers CrossEncoder. The model must be cached when the backend is offline."),
        m_local));
    card->contentLayout()->addWidget(m_local);

    m_http = RoleTabRows::rowGroup(card, &rows);
    QLineEdit *baseURL = nullptr;
    rows->addWidget(RoleTabRows::textField(QStringLiteral("Base URL"), m_http, &baseURL));
    m_baseURL = baseURL;
    bindText(m_baseURL, m_settings, &AppSettings::rerankBaseURL, &AppSettings::setRerankBaseURL,
             &AppSettings::rerankBaseURLChanged);
    // The title label is kept beside the field because refresh() rewrites it for the provider in
    // use.
    const RoleTabRows::KeyRow key = RoleTabRows::apiKeyRow(m_http, RoleTabRows::KeyMark::none);
    m_apiKeyTitle = key.title;
    m_apiKey = key.field;
    bindText(m_apiKey, m_settings, &AppSettings::rerankAPIKey, &AppSettings::setRerankAPIKey,
             &AppSettings::rerankAPIKeyChanged);
    rows->addWidget(key.row);
    rows->addWidget(RoleTabRows::caption(
        QStringLiteral("The backend sends POST /rerank with query, documents, model, and top_n; the response should "
                       "contain results with index and relevance_score (or score)."),
        m_http));
    card->contentLayout()->addWidget(m_http);

    m_none = plainLabel(QStringLiteral("No reranking model is loaded. Retrieval uses embedding similarity only."),
                        AppFont::style(AppFont::TextStyle::Subheadline), AppTheme::secondaryText(), card);
    m_none->setWordWrap(true);
    card->contentLayout()->addWidget(m_none);

    // A child of the card and not of a connection group, so the stepper stays on screen whichever
    // group is shown.
    auto *candidates = new QWidget(card);
    auto *line = new QHBoxLayout(candidates);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    m_candidates = new Stepper(candidates);
    connect(m_candidates, &Stepper::stepped, this, &RerankingModelTab::stepCandidates);
    line->addWidget(m_candidates, 0, Qt::AlignVCenter);
    QLabel *cost = RoleTabRows::caption(QStringLiteral("More candidates can improve recall, but cost more latency."),
                                        candidates);
    cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The stretch gives the caption the rest of the line, so its right-aligned text ends at the
    // edge of the row.
    line->addWidget(cost, 1, Qt::AlignVCenter);
    card->contentLayout()->addWidget(candidates);
    return card;
}

void RerankingModelTab::refresh()
{
    if (!m_settings)
        return;
    const RetrievalTabRules::RerankingLook look = RetrievalTabRules::rerankingLook(*m_settings);
    const QString provider = m_settings->rerankProvider();
    // Setting each card also clears the one selected before. A stored provider that matches no
    // card leaves the grid without a selection.
    for (ProviderCard *card : m_grid->cards())
        card->setSelected(provider == card->providerID());
    m_connectionSymbol->setSymbol(look.preset.icon);
    RoleTabRows::applyPill(m_connectionPill, look.connectionPill);
    m_model->setPlaceholderText(look.modelPlaceholder);
    // At most one of the three groups matches the connection; the hidden ones keep their fields
    // and bindings.
    m_local->setVisible(look.connection == RerankConnection::local);
    m_http->setVisible(look.connection == RerankConnection::http);
    m_none->setVisible(look.connection == RerankConnection::none);
    m_apiKeyTitle->setText(look.apiKeyTitle);
    // The field gets the title as its accessible name too, so that a screen reader announces the
    // same wording as the label.
    m_apiKey->setAccessibleName(look.apiKeyTitle);
}

void RerankingModelTab::refreshCandidates()
{
    if (!m_settings)
        return;
    const qint64 value = m_settings->rerankCandidates();
    m_candidates->setText(QStringLiteral("Candidates to rerank: ") + QString::number(value));
    // Up is tested first, then down, with the same rule stepCandidates() applies, so a button is
    // enabled exactly when its step would yield a value.
    m_candidates->setStepsEnabled(RetrievalTabRules::steppedCandidates(value, 1).has_value(),
                                  RetrievalTabRules::steppedCandidates(value, -1).has_value());
}

void RerankingModelTab::stepCandidates(int direction)
{
    if (!m_settings)
        return;
    // Steps from the stored value, not from the label's text. When the rule yields no value the
    // setting stays as it is; otherwise the new number reaches the label through
    // rerankCandidatesChanged and refreshCandidates().
    if (const std::optional<qint64> next = RetrievalTabRules::steppedCandidates(m_settings->rerankCandidates(), direction))
        m_settings->setRerankCandidates(*next);
}
