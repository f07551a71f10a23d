/*
 * Assembles the settings screen and keeps it in step with the settings, the backend and the view
 * state. The section decides which page is built, and a change of section replaces the page while
 * header, strip and state stay. Signals lead to refresh methods that recompute the header pill,
 * the strip or the alert from current values. A configuration test runs as a coroutine that writes
 * its outcome to the view state, whose signals then update the test button and open the alert.
 * Without settings, most sections show a placeholder.
 */
#include "settings/SettingsView.h"
#include "ui/ConfirmationDialog.h"

#include "blocks/BlockModelProfilesView.h"
#include "client/AppSettings.h"
#include "runtime/BackendManager.h"
#include "settings/AppUpdatesView.h"
#include "settings/ChatModelTab.h"
#include "settings/ConfigurationTest.h"
#include "settings/ContextModelTab.h"
#include "settings/EmbeddingModelTab.h"
#include "settings/FlowModelTab.h"
#include "settings/MCPLiveApply.h"
#include "settings/MCPToolsTab.h"
#include "settings/RerankingModelTab.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsPage.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsStatusStrip.h"
#include "settings/SettingsViewState.h"
#include "settings/SystemPromptTab.h"
#include "settings/TrimmerModelTab.h"
#include "settings/TunnelSettingsView.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/PlaceholderScreen.h"
#include "ui/UIComponents.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A section whose page is not part of this build yet, named after the section.
PlaceholderScreen *placeholderPage(SettingsSection section, QWidget *parent)
{
    auto *page = new PlaceholderScreen(SettingsSections::title(section), SettingsSections::icon(section),
                                       QString(), parent);
    // The settings header already stands above the page.
    page->setHeaderShown(false);
    return page;
}

} // namespace

SettingsView::SettingsView(AppSettings *settings, BackendManager *backend, SettingsSection section,
                           AppUpdater *updater, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_backend(backend),
      m_updater(updater ? updater : &AppUpdater::shared()), m_section(section),
      m_state(new SettingsViewState(this))
{
    paintCanvas(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new WorkspaceHeader(title, icon, subtitle, this);
    m_chatModelPill = new StatusPill(QString(), AppTheme::accent(), QString(), m_header);
    m_header->addAction(m_chatModelPill);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));
    // The strip does not exist yet, so buildPage must not touch it. The view state does, and the
    // System Prompt page needs it.
    m_page = buildPage();
    layout->addWidget(m_page, 1);
    layout->addWidget(new HairlineDivider(this));
    m_strip = new SettingsStatusStrip(this);
    m_strip->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(m_strip);

    if (m_settings) {
        connect(m_settings, &AppSettings::llmModelChanged, this, &SettingsView::refreshChatModelPill);
        connect(m_settings, &AppSettings::llmProviderChanged, this, &SettingsView::refreshChatModelPill);
    }
    if (m_backend) {
        connect(m_backend, &BackendManager::stateChanged, this, &SettingsView::refreshStrip);
        connect(m_backend, &BackendManager::clientChanged, this, &SettingsView::refreshStrip);
    }
    connect(m_state, &SettingsViewState::testingConfigurationChanged, this, &SettingsView::refreshStrip);
    connect(m_state, &SettingsViewState::showConfigurationTestResultChanged, this, &SettingsView::refreshAlert);
    connect(m_strip->testButton(), &QPushButton::clicked, this, &SettingsView::testConfiguration);
    connect(m_strip->applyButton(), &QPushButton::clicked, this, &SettingsView::applyAndRestart);
    // The signals report later changes only, so the starting values are filled in here, once the
    // pill and strip exist.
    refreshChatModelPill();
    refreshStrip();
}

void SettingsView::setSection(SettingsSection section)
{
    // Without this check, choosing the current section again would delete its page and build a new
    // one, losing what the page held.
    if (section == m_section)
        return;
    m_section = section;
    showSection();
}

ChatModelTab *SettingsView::chatModelTab() const
{
    // The page's type tells the section: the cast gives null for every other page and for the
    // placeholder. The pointer is good only until the next change of section, which deletes the
    // page.
    return qobject_cast<ChatModelTab *>(m_page);
}

AppUpdatesView *SettingsView::updatesView() const
{
    // The updates pane is not the page itself but lies somewhere inside it, so a cast of the page
    // would not find it.
    return m_page ? m_page->findChild<AppUpdatesView *>() : nullptr;
}

AdvancedTab *SettingsView::advancedTab() const
{
    return qobject_cast<AdvancedTab *>(m_page);
}

SystemPromptTab *SettingsView::systemPromptTab() const
{
    return qobject_cast<SystemPromptTab *>(m_page);
}

void SettingsView::setFolderOpener(FolderOpener opener)
{
    // Kept for Advanced pages built later. An empty opener is stored too, but leaves the page now
    // on screen as it is.
    m_folderOpener = std::move(opener);
    if (AdvancedTab *tab = advancedTab(); tab && m_folderOpener)
        tab->setFolderOpener(m_folderOpener);
}

BlockModelProfilesView *SettingsView::blockModelProfilesView() const
{
    // buildPage wraps this view in a SettingsPage, so it is looked up among the page's
    // descendants.
    return m_page ? m_page->findChild<BlockModelProfilesView *>() : nullptr;
}

MCPToolsTab *SettingsView::mcpToolsTab() const
{
    return qobject_cast<MCPToolsTab *>(m_page);
}

// Created or fetched on first use and then remembered. The guarded pointer turns null if the
// object is destroyed, and the next call obtains another. The view's own instance is its child and
// is given a supplier that never has a client.
MCPLiveApply *SettingsView::mcpLiveApply()
{
    // With a backend, the application's one live apply, shared by every
    // view; without one, a live apply of this view's own.
    if (!m_mcp)
        m_mcp = m_backend ? MCPLiveApply::shared(m_settings, m_backend)
                          : new MCPLiveApply(m_settings, [] { return std::optional<APIClient>(); }, this);
    return m_mcp;
}

PlaceholderScreen *SettingsView::placeholder() const
{
    return qobject_cast<PlaceholderScreen *>(m_page);
}

void SettingsView::refreshChatModelPill()
{
    // Without settings, the pill is worked out from an empty model name and a default provider.
    const QString model = m_settings ? m_settings->llmModel() : QString();
    const LLMProviderPreset provider = m_settings ? m_settings->activeProvider() : LLMProviderPreset();
    RoleTabRows::applyPill(m_chatModelPill, SettingsRules::chatModelPill(model, provider));
}

// Recomputes the whole strip from the section, the backend and the testing flag. It keeps nothing
// between calls, so the signals may call it in any order and as often as they like.
void SettingsView::refreshStrip()
{
    // A missing backend counts as idle and without a client.
    const BackendManager::Phase phase = m_backend ? m_backend->state().phase : BackendManager::Phase::Idle;
    const bool hasClient = m_backend && m_backend->client().has_value();
    RoleTabRows::applyPill(m_strip->pill(), SettingsRules::backendPill(phase));
    m_strip->note()->setText(SettingsSections::note(m_section));

    // No value means the section has no such button, which hides it; a value carries the button's
    // text and whether it can be pressed.
    const auto test = SettingsRules::testButton(m_section, hasClient, m_state->testingConfiguration());
    m_strip->testButton()->setVisible(test.has_value());
    if (test) {
        m_strip->testButton()->setText(test->title);
        m_strip->testButton()->setEnabled(test->enabled);
    }
    const auto apply = SettingsRules::applyButton(m_section, phase);
    m_strip->applyButton()->setVisible(apply.has_value());
    if (apply) {
        // Qt reads a single ampersand in a button's text as the mark of a shortcut letter, so one
        // in the title must be escaped to be shown.
        m_strip->applyButton()->setText(escapeMnemonics(apply->title));
        m_strip->applyButton()->setEnabled(apply->enabled);
    }
    // Hiding the buttons alone would leave the container in the layout; hiding it too gives the
    // status the full width.
    m_strip->actions()->setVisible(test || apply);
    // New texts or buttons can switch the strip between one row and two, so the parent layout must
    // ask for its size again.
    m_strip->updateGeometry();
}

void SettingsView::showSection()
{
    // Every page is built afresh when its section is shown (Block Models and
    // Tunnel start from their initial state each time).
    QWidget *old = m_page;
    // The new page is made while the old one is still in the layout, because replaceWidget finds
    // the slot through the old widget. Only then can the old page be deleted.
    m_page = buildPage();
    layout()->replaceWidget(old, m_page);
    delete old;
    // A child created under a parent already on screen stays hidden until it is shown.
    m_page->show();
    // A page made now comes last in the window's Tab order: it goes back
    // between the header and the status strip, whose buttons come last.
    KeyboardFocus::placeAfterInTabOrder(m_header, m_page);
    KeyboardFocus::placeAfterInTabOrder(m_page, m_strip);
    // The note and both buttons depend on the section.
    refreshStrip();
}

// Returns a new page for m_section, owned by this view and never null. Cases that need settings
// break out of the switch when there are none and end at the placeholder; Block Models, Tunnel and
// Advanced are built either way.
QWidget *SettingsView::buildPage()
{
    switch (m_section) {
    case SettingsSection::chat:
        if (m_settings)
            return new ChatModelTab(m_settings, this);
        break;
    case SettingsSection::flowModel:
        if (m_settings)
            return new FlowModelTab(m_settings, this);
        break;
    case SettingsSection::contextModel:
        if (m_settings)
            return new ContextModelTab(m_settings, this);
        break;
    case SettingsSection::trimmerModel:
        if (m_settings)
            return new TrimmerModelTab(m_settings, this);
        break;
    case SettingsSection::embedding:
        if (m_settings)
            return new EmbeddingModelTab(m_settings, this);
        break;
    case SettingsSection::reranking:
        if (m_settings)
            return new RerankingModelTab(m_settings, this);
        break;
    case SettingsSection::systemPrompt:
        // The page also gets the view state, which holds the fields for a new prompt variable and
        // outlives the page.
        if (m_settings)
            return new SystemPromptTab(m_settings, m_state, this);
        break;
    case SettingsSection::blockModels: {
        auto *page = new SettingsPage(this);
        page->addBlock(new BlockModelProfilesView(m_backend, page));
        return page;
    }
    case SettingsSection::mcp:
        if (m_settings)
            return new MCPToolsTab(m_settings, m_backend, mcpLiveApply(), this);
        break;
    case SettingsSection::tunnel:
        return new TunnelSettingsView(m_backend, m_settings ? m_settings->store() : nullptr, this);
    case SettingsSection::advanced: {
        auto *tab = new AdvancedTab(m_settings, m_backend, m_updater, this);
        // A new tab knows nothing of an opener set earlier, so it is handed over each time.
        if (m_folderOpener)
            tab->setFolderOpener(m_folderOpener);
        return tab;
    }
    default:
        break;
    }
    return placeholderPage(m_section, this);
}

void SettingsView::testConfiguration()
{
    // The coroutine starts at once and runs on by itself after the returned task is dropped.
    runConfigurationTest(this);
}

void SettingsView::applyAndRestart()
{
    // The backend manager owns the restart; in the main window it replaces
    // this view while it runs.
    if (m_backend)
        m_backend->restart();
}

// Static and given a guarded pointer, so no bare `this` is held while the coroutine is suspended.
// The view is used only before the wait; after it, only the state is touched, and only if it still
// exists.
QCoro::Task<> SettingsView::runConfigurationTest(QPointer<SettingsView> view)
{
    if (!view || !view->m_settings || !view->m_backend)
        co_return;
    const std::optional<QString> stage = SettingsSections::testStage(view->m_section);
    if (!stage)
        co_return;
    // This copy lives in the coroutine's frame, so it lasts through the wait whatever client the
    // backend holds by then.
    const std::optional<APIClient> client = view->m_backend->client();
    if (!client)
        co_return;
    // The state, not the view, receives the outcome; it goes with the view.
    QPointer<SettingsViewState> state = view->m_state;
    // Set only after every early return, so a test that never starts cannot leave the flag on.
    state->setTestingConfiguration(true);
    QCoro::Task<QString> test = ConfigurationTest::run(*client, *stage, view->m_settings->environment());
    const QString message = co_await test;
    if (!state)
        co_return;
    // The text must be stored before the show flag is set, because refreshAlert answers the flag
    // and reads the text.
    state->setConfigurationTestResult(message);
    state->setShowConfigurationTestResult(true);
    state->setTestingConfiguration(false);
}

void SettingsView::refreshAlert()
{
    // Also called when the flag is cleared, where there is nothing to do. The second check keeps a
    // single alert open at a time.
    if (!m_state->showConfigurationTestResult() || m_alert)
        return;
    auto *box = new QMessageBox(this);
    // Closing deletes the box, and the guarded m_alert then becomes null, which allows the next
    // alert.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(alertTitle);
    // The backend's text is shown as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(alertTitle);
    box->setInformativeText(m_state->configurationTestResult());
    // The box's text format covers its main text only. The informative text has a label of its
    // own, recognised here by its content.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() == box->informativeText())
            label->setTextFormat(Qt::PlainText);
    }
    box->setStandardButtons(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    applySheetStyle(box);
    QPointer<SettingsViewState> state = m_state;
    // Runs however the user closes the box. Clearing the flag leads back to refreshAlert, which
    // stops at its first check.
    connect(box, &QDialog::finished, m_state, [state] {
        if (state)
            state->setShowConfigurationTestResult(false);
    });
    m_alert = box;
    // Unlike exec(), open() returns at once, so the coroutine can go on to clear the testing flag
    // while the alert is still up.
    box->open();
}
