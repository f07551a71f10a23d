#include "app/SettingsView.h"

#include "app/AppTheme.h"
#include "app/AppUpdatesView.h"
#include "app/BackendManager.h"
#include "app/PlaceholderScreen.h"
#include "app/UIComponents.h"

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
    m_header = new WorkspaceHeader(QString(), QString(), PlaceholderScreen::subtitle(SidebarItem::settings), this);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));
    showSection();
}

void SettingsView::setSection(SettingsSection section)
{
    if (section == m_section)
        return;
    m_section = section;
    showSection();
}

void SettingsView::showSection()
{
    const QString title = SettingsSections::title(m_section);
    m_header->setTitle(title);
    m_header->setIcon(SettingsSections::icon(m_section));

    if (m_body) {
        layout()->removeWidget(m_body);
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
        m_emptyState = new EmptyStateCard(SettingsSections::icon(m_section), title, emptyMessage, std::nullopt, {}, this);
        m_body = m_emptyState;
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body, 1);
    m_body->show();
}
