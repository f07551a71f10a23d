/*
 * Keeps a fixed header above one exchangeable body. A section change deletes the old body and
 * builds the next at the bottom of the same layout, while the header's pill follows the settings
 * through signals, independently of the section. The pointers to the empty state and the updates
 * view point into the current body and are valid only as long as it is.
 */
#include "app/SettingsView.h"

#include "ui/AppTheme.h"
#include "app/AppUpdatesView.h"
#include "runtime/BackendManager.h"
#include "app/SidebarItem.h"
#include "ui/PlaceholderScreen.h"
#include "ui/UIComponents.h"
#include "client/AppSettings.h"

#include <QVBoxLayout>

SettingsView::SettingsView(AppSettings *settings, BackendManager *backend, SettingsSection section,
                           AppUpdater *updater, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_backend(backend),
      m_updater(updater ? updater : &AppUpdater::shared()), m_section(section)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    setPalette(palette);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new WorkspaceHeader(title, icon, SidebarItems::subtitle(SidebarItem::settings), this);
    m_chatModelPill = new StatusPill(QString(), AppTheme::accent(), QString(), m_header);
    m_header->addAction(m_chatModelPill);
    // Sets the first text by hand, since the signals report only later changes. Both are needed:
    // the model decides whether the pill warns, the provider supplies its name and icon.
    refreshChatModelPill();
    if (m_settings) {
        connect(m_settings, &AppSettings::llmModelChanged, this, &SettingsView::refreshChatModelPill);
        connect(m_settings, &AppSettings::llmProviderChanged, this, &SettingsView::refreshChatModelPill);
    }
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));
    // Called directly because setSection would return early for the section already stored. The
    // header and divider must be in the layout by now, as the body is appended after them.
    showSection();
}

void SettingsView::setSection(SettingsSection section)
{
    if (section == m_section)
        return;
    m_section = section;
    showSection();
}

void SettingsView::refreshChatModelPill()
{
    // A model name of spaces alone counts as blank, and so do missing settings.
    if (m_settings && !m_settings->llmModel().trimmed().isEmpty()) {
        const LLMProviderPreset provider = m_settings->activeProvider();
        m_chatModelPill->setTitle(provider.name);
        m_chatModelPill->setIcon(provider.icon);
        m_chatModelPill->setTint(AppTheme::accent());
    } else {
        m_chatModelPill->setTitle(QStringLiteral("Chat model required"));
        m_chatModelPill->setIcon(QStringLiteral("exclamationmark.triangle"));
        m_chatModelPill->setTint(AppTheme::systemOrange());
    }
}

void SettingsView::showSection()
{
    const QString sectionTitle = SettingsSections::title(m_section);

    if (m_body) {
        layout()->removeWidget(m_body);
        // Deletes at once, so a section change must not come from a handler of a widget inside
        // this body.
        delete m_body;
    }
    m_emptyState = nullptr;
    m_updatesView = nullptr;

    if (m_section == SettingsSection::advanced) {
        auto *body = new QWidget(this);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(24, 20, 24, 24);
        auto *card = new SurfaceCard(body);
        m_updatesView = new AppUpdatesView(m_updater, UpdaterBackend::of(m_backend), card);
        card->setContentWidget(m_updatesView);
        column->addWidget(card);
        column->addStretch(1);
        m_body = body;
    } else {
        m_emptyState = new EmptyStateCard(SettingsSections::icon(m_section), sectionTitle, emptyMessage, std::nullopt, {}, this);
        m_body = m_emptyState;
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body, 1);
    // A child added to a parent that is already visible does not appear at once by itself.
    m_body->show();
}
