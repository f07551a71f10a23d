/*
 * Builds the embedding page from a provider card and a connection card. The connection card
 * contains three alternative groups of rows, for a local model, a remote service and the hash
 * embedder, and refresh shows the one that fits the settings. Text fields and the download toggle
 * are bound directly to their settings; icons, pill, titles, placeholders and visibility come from
 * a single look computed by RetrievalTabRules. The widgets must exist before the first refresh.
 */
#include "settings/EmbeddingModelTab.h"

#include "client/AppSettings.h"
#include "settings/ProviderCard.h"
#include "settings/ProviderCardGrid.h"
#include "settings/RetrievalTabRules.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPage.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace SettingsBindings;
using RetrievalTabRules::EmbeddingConnection;

EmbeddingModelTab::EmbeddingModelTab(AppSettings *settings, QWidget *parent) : QWidget(parent), m_settings(settings)
{
    m_page = SettingsPage::filling(this);
    m_page->addBlock(buildProviderSection());
    m_page->addBlock(buildConnection());

    // Provider and mode are the two settings whose changes redraw the page. Edits to a model name,
    // URL or key pass through their own bindings and do not trigger refresh.
    for (auto signal : {&AppSettings::embedProviderChanged, &AppSettings::embedModeChanged})
        connect(m_settings, signal, this, &EmbeddingModelTab::refresh);
    refresh();
}

QWidget *EmbeddingModelTab::buildProviderSection()
{
    SurfaceCard *card = RoleTabRows::card(12);
    // The symbol starts empty and is kept in a member because its icon follows the provider.
    m_providerSymbol = new SymbolView(QString(), AppTheme::accent(), 18);
    card->contentLayout()->addWidget(RoleTabRows::providerHeader(
        QStringLiteral("Embedding provider"),
        QStringLiteral(
            "Choose where vectors are generated. Chat and embeddings can use completely different providers."),
        m_providerSymbol, card));
    // The callback applies the chosen preset to the settings; the highlight is set in refresh from
    // the stored provider.
    m_grid = RoleTabRows::providerGrid(card, AppSettings::embeddingProviderPresets(),
                                       RoleTabRows::applying(m_settings, &AppSettings::applyEmbeddingProviderPreset));
    card->contentLayout()->addWidget(m_grid);
    return card;
}

QWidget *EmbeddingModelTab::buildConnection()
{
    SurfaceCard *card = RoleTabRows::card(12);
    card->contentLayout()->addWidget(RoleTabRows::connectionHeader(QStringLiteral("Embedding connection"), card,
                                                                   &m_connectionSymbol, &m_connectionPill));

    // This pointer is reused for the three groups. Each rowGroup call redirects it to the new
    // group's layout, so a group's rows must be added before the next call, or they would land in
    // the wrong group.
    QVBoxLayout *rows = nullptr;
    m_local = RoleTabRows::rowGroup(card, &rows);
    rows->addWidget(RoleTabRows::textField(QStringLiteral("Model"), m_local, &m_localModel));
    bindText(m_localModel, m_settings, &AppSettings::localEmbedModel, &AppSettings::setLocalEmbedModel,
             &AppSettings::localEmbedModelChanged);
    m_allowDownload = new QCheckBox(QStringLiteral("Allow downloading the model"), m_local);
    bindToggle(m_allowDownload, m_settings, &AppSettings::allowDownload, &AppSettings::setAllowDownload,
               &AppSettings::allowDownloadChanged);
    rows->addWidget(m_allowDownload);
    rows->addWidget(RoleTabRows::caption(
        QStringLiteral("Runs with sentence-transformers. Disable downloads for a fully offline setup."), m_local));
    card->contentLayout()->addWidget(m_local);

    m_remote = RoleTabRows::rowGroup(card, &rows);
    rows->addWidget(RoleTabRows::textField(QStringLiteral("Embedding model"), m_remote, &m_remoteModel));
    bindText(m_remoteModel, m_settings, &AppSettings::remoteEmbedModel, &AppSettings::setRemoteEmbedModel,
             &AppSettings::remoteEmbedModelChanged);
    // The whole row is kept, not just the field, so that refresh can hide the label together with
    // the input.
    m_baseURLRow = RoleTabRows::textField(QStringLiteral("Base URL"), m_remote, &m_baseURL);
    bindText(m_baseURL, m_settings, &AppSettings::embedBaseURL, &AppSettings::setEmbedBaseURL,
             &AppSettings::embedBaseURLChanged);
    rows->addWidget(m_baseURLRow);
    // The key slot follows embedMode; no mark shows whether a key is set.
    const RoleTabRows::KeyRow key = RoleTabRows::apiKeyRow(m_remote, RoleTabRows::KeyMark::none);
    m_apiKeyTitle = key.title;
    m_apiKey = key.field;
    bindText(m_apiKey, m_settings, &AppSettings::embedAPIKey, &AppSettings::setEmbedAPIKey,
             &AppSettings::embedAPIKeyChanged);
    rows->addWidget(key.row);
    // The caption is created empty because its text depends on the provider and is filled in by
    // refresh.
    m_remoteCaption = RoleTabRows::caption(QString(), m_remote);
    rows->addWidget(m_remoteCaption);
    card->contentLayout()->addWidget(m_remote);

    // This group has nothing to edit, so it needs no bindings, and its member serves to show or
    // hide it.
    m_hash = RoleTabRows::rowGroup(card, &rows);
    rows->setSpacing(4);
    QLabel *none = plainLabel(QStringLiteral("No model download, API key, or server required."),
                              AppFont::style(AppFont::TextStyle::Subheadline), AppTheme::text(), m_hash);
    none->setWordWrap(true);
    rows->addWidget(none);
    rows->addWidget(RoleTabRows::caption(
        QStringLiteral("The built-in hash embedder is deterministic and useful for development, but semantic "
                       "retrieval quality is lower than a neural embedding model."),
        m_hash));
    card->contentLayout()->addWidget(m_hash);
    return card;
}

// Recomputes the page's derived parts from the settings. It writes to widgets and not to settings,
// so it can run again at any time with the same result.
void EmbeddingModelTab::refresh()
{
    if (!m_settings)
        return;
    // Taking one look for the whole update keeps the icon, pill, visible group and key title
    // consistent with each other.
    const RetrievalTabRules::EmbeddingLook look = RetrievalTabRules::embeddingLook(*m_settings);
    const QString provider = m_settings->embedProvider();
    for (ProviderCard *card : m_grid->cards())
        card->setSelected(provider == card->providerID());
    m_providerSymbol->setSymbol(look.preset.icon);
    m_connectionSymbol->setSymbol(look.preset.icon);
    RoleTabRows::applyPill(m_connectionPill, look.connectionPill);

    // The connection has one value, so at most one group is visible. With remote, the local and
    // hash groups are hidden and their widgets keep their contents for a later switch.
    m_local->setVisible(look.connection == EmbeddingConnection::local);
    m_remote->setVisible(look.connection == EmbeddingConnection::remote);
    m_hash->setVisible(look.connection == EmbeddingConnection::hash);
    // Both model fields get the same placeholder, including the hidden one, so no separate case is
    // needed for the mode.
    m_localModel->setPlaceholderText(look.modelPlaceholder);
    m_remoteModel->setPlaceholderText(look.modelPlaceholder);
    // Within the remote group the URL row has its own condition, so a remote provider can be shown
    // without it.
    m_baseURLRow->setVisible(look.showsBaseURL);
    m_apiKeyTitle->setText(look.apiKeyTitle);
    // The accessible name follows the visible title, which changes with the look.
    m_apiKey->setAccessibleName(look.apiKeyTitle);
    m_remoteCaption->setText(look.remoteCaption);
}
