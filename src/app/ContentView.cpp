#include "app/ContentView.h"
#include "app/DetailPane.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/PlaceholderScreen.h"
#include "app/SetupView.h"
#include "settings/SettingsView.h"
#include "ui/UIComponents.h"
#include "automation/PlaysView.h"
#include "automation/ScriptsView.h"
#include "blocks/BlocksView.h"
#include "blocks/SpacesView.h"
#include "chat/ChatModel.h"
#include "chat/ChatView.h"
#include "chat/PromptLibraryView.h"
#include "client/AppSettings.h"
#include "community/CommunityInstallLedger.h"
#include "community/CommunityView.h"
#include "memory/EpisodesView.h"
#include "memory/FlowsView.h"
#include "automation/CronJobsView.h"
#include "integrations/ChannelsView.h"
#include "insight/LogsView.h"
#include "insight/StatusView.h"
#include "insight/TokenUsageDashboardView.h"
#include "memory/SearchView.h"
#include "memory/StacksView.h"

#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A screen the pane has let go waits for its deletion, still connected: a
// focus request is for the screen on view.
bool isShownScreen(QWidget *screen)
{
    const auto *pane = qobject_cast<DetailPane *>(screen->parentWidget());
    return pane && pane->currentScreen() == screen;
}

// What the chat's welcome panel offers to start with.
const QStringList chatSamplePrompts{
    QStringLiteral("What do you know about my workspace so far?"),
    QStringLiteral("Remember that I prefer short, direct answers."),
    QStringLiteral("Summarize what you know about my current projects."),
};

// A section whose screen is not built yet.
PlaceholderScreen *placeholder(SidebarItem section, QWidget *parent)
{
    return new PlaceholderScreen(SidebarItems::title(section), SidebarItems::icon(section),
                                 SidebarItems::subtitle(section), parent);
}

} // namespace

ContentView::Page ContentView::pageFor(const BackendManager::State &state)
{
    using Phase = BackendManager::Phase;
    switch (state.phase) {
    case Phase::Idle:
    case Phase::Starting:
        return Page::launch;
    case Phase::Running:
        return Page::workspace;
    case Phase::NeedsSetup:
    case Phase::Installing:
    case Phase::Failed:
        return Page::setup;
    }
    return Page::launch;
}

ContentView::ContentView(BackendManager *backend, AppSettings *settings, Hooks hooks, QWidget *parent)
    : QWidget(parent), m_backend(backend), m_settings(settings), m_hooks(std::move(hooks)),
      m_selection(new ContentSelection(this)), m_chat(new ChatModel(this))
{
    paintCanvas(this);
    m_layout = new QStackedLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);

    connect(m_selection, &ContentSelection::sectionChanged, this, [this](SidebarItem section) {
        if (m_pane)
            m_pane->setSection(section);
    });
    if (m_settings) {
        // The detail pane belongs to the active stack: a new stack rebuilds it.
        connect(m_settings, &AppSettings::groupChanged, this, [this] {
            if (m_pane)
                m_pane->setStack(stack());
        });
    }

    if (m_backend) {
        connect(m_backend, &BackendManager::stateChanged, this, [this] { showState(m_backend->state()); });
        m_page = pageFor(m_backend->state());
    }
    m_current = m_page == Page::launch ? buildLaunchView()
                : m_page == Page::setup ? new SetupView(m_backend, setupSettingsHook(), this)
                                        : buildWorkspace();
    m_layout->addWidget(m_current);
    if (m_page == Page::workspace)
        loadChats();
}

std::function<void()> ContentView::setupSettingsHook() const
{
    return m_hooks.openAdvancedSettings ? m_hooks.openAdvancedSettings : m_hooks.openSettings;
}

QString ContentView::stack() const
{
    return m_settings ? m_settings->group() : QString();
}

void ContentView::showState(const BackendManager::State &state)
{
    const Page page = pageFor(state);
    if (page == m_page && m_current) {
        if (auto *setup = qobject_cast<SetupView *>(m_current.data()))
            setup->showState(state);
        return;
    }
    m_page = page;
    // The old page may be the sender of this change (a button of the setup
    // screen): it goes once control is back in the event loop.
    m_pane = nullptr;
    if (m_current) {
        m_layout->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    switch (page) {
    case Page::launch:
        m_current = buildLaunchView();
        break;
    case Page::setup: {
        auto *setup = new SetupView(m_backend, setupSettingsHook(), this);
        setup->showState(state);
        m_current = setup;
        break;
    }
    case Page::workspace:
        // The list is asked for first: it travels while the workspace is built.
        loadChats();
        m_current = buildWorkspace();
        break;
    }
    m_layout->addWidget(m_current);
    m_layout->setCurrentWidget(m_current);
}

// The chat-load task of the workspace: runs each time the workspace appears;
// the model itself decides whether this backend run's list is already loaded.
void ContentView::loadChats()
{
    if (m_backend)
        m_chat->load(m_backend->client());
}

QWidget *ContentView::buildLaunchView()
{
    auto *view = new QWidget(this);
    paintCanvas(view);
    auto *outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(new AppBrand(false, view), 0, Qt::AlignHCenter);
    auto *progress = new ActivityIndicator(ActivityIndicator::ControlSize::Regular, view);
    column->addSpacing(4);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    column->addWidget(plainLabel(startingTitle, AppFont::display(18, QFont::Medium), AppTheme::text(), view), 0,
                      Qt::AlignHCenter);
    column->addWidget(plainLabel(startingMessage, AppFont::style(AppFont::TextStyle::Callout),
                                 AppTheme::secondaryText(), view),
                      0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return view;
}

QWidget *ContentView::buildWorkspace()
{
    auto *workspace = new QWidget(this);
    paintCanvas(workspace);
    auto *row = new QHBoxLayout(workspace);
    row->setContentsMargins(10, 10, 0, 10);
    row->setSpacing(0);

    auto *column = new SidebarSurface(workspace);
    column->setFixedWidth(sidebarWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    if (m_hooks.sidebar) {
        columnLayout->addWidget(m_hooks.sidebar(this, column));
    } else {
        auto *brand = new AppBrand(true, column);
        columnLayout->addWidget(brand);
        columnLayout->setContentsMargins(18, 18, 18, 0);
        columnLayout->addStretch(1);
    }
    row->addWidget(column);

    auto screens = m_hooks.screens ? m_hooks.screens
                                   : DetailPane::ScreenFactory([this](SidebarItem section, QWidget *parent) {
                                         return buildScreen(section, parent);
                                     });
    auto plays = m_hooks.plays ? m_hooks.plays : DetailPane::PlaysFactory([this](QWidget *parent) -> QWidget * {
        // Mounted in every section; told whether its own is the one shown.
        auto *screen = new PlaysView(m_backend, m_settings, m_selection->section() == SidebarItem::plays, parent);
        connect(m_selection, &ContentSelection::sectionChanged, screen,
                [screen](SidebarItem section) { screen->setShown(section == SidebarItem::plays); });
        return screen;
    });
    // A workspace that opens on the chat opens with the keyboard in its composer.
    if (m_selection->section() == SidebarItem::chat)
        m_selection->requestFocus(SidebarItem::chat);
    m_pane = new DetailPane(std::move(screens), std::move(plays), m_selection->section(), stack(), workspace);
    paintCanvas(m_pane);
    row->addWidget(m_pane, 1);
    return workspace;
}

QWidget *ContentView::buildScreen(SidebarItem section, QWidget *parent)
{
    if (section == SidebarItem::settings) {
        // The settings pane shows the section chosen in the sidebar.
        auto *screen = new SettingsView(m_settings, m_backend, m_selection->settingsSection(), nullptr, parent);
        connect(m_selection, &ContentSelection::settingsSectionChanged, screen, &SettingsView::setSection);
        return screen;
    }
    if (section == SidebarItem::prompts) {
        // "Use in Chat" leaves the prompt waiting for the composer and opens the chat.
        ContentSelection *selection = m_selection;
        return new PromptLibraryView([selection](const QString &text) { selection->useInChat(text); }, nullptr,
                                     parent);
    }
    if (section == SidebarItem::chat) {
        // The chat takes the prompt the library left waiting, now and whenever one arrives.
        ContentSelection *selection = m_selection;
        auto *screen = new ChatView(m_chat, m_settings, m_backend, chatSamplePrompts,
                                    {m_hooks.openSettings, [selection] { return selection->takePendingPrompt(); }},
                                    parent);
        connect(selection, &ContentSelection::pendingPromptChanged, screen, &ChatView::takePendingPrompt);
        connect(selection, &ContentSelection::focusRequested, screen, [screen, selection](SidebarItem item) {
            if (item != SidebarItem::chat || !isShownScreen(screen) || !selection->takeFocusRequest(item))
                return;
            // Once more after the pane has put the screen on view: a hidden field takes no focus.
            screen->focusComposer();
            QTimer::singleShot(0, screen, [screen] { screen->focusComposer(); });
        });
        // The request may have come before the screen was made.
        if (selection->takeFocusRequest(SidebarItem::chat))
            QTimer::singleShot(0, screen, [screen] { screen->focusComposer(); });
        return screen;
    }
    if (section == SidebarItem::community)
        return new CommunityView(m_backend.data(), m_settings, m_hooks.installLedger, parent);
    if (section == SidebarItem::flows)
        return new FlowsView(FlowsContext::of(m_backend, m_settings), m_chat, parent);
    if (section == SidebarItem::cronJobs)
        return new CronJobsView(CronContext::of(m_backend, m_settings), parent);
    if (section == SidebarItem::episodes)
        return new EpisodesView(m_settings, m_backend, m_chat, parent);
    if (section == SidebarItem::search) {
        auto *screen = new SearchView(m_settings, m_backend, parent);
        ContentSelection *selection = m_selection;
        connect(selection, &ContentSelection::focusRequested, screen, [screen, selection](SidebarItem item) {
            if (item != SidebarItem::search || !isShownScreen(screen) || !selection->takeFocusRequest(item))
                return;
            screen->focusQueryField();
            QTimer::singleShot(0, screen, [screen] { screen->focusQueryField(); });
        });
        if (selection->takeFocusRequest(SidebarItem::search))
            QTimer::singleShot(0, screen, [screen] { screen->focusQueryField(); });
        return screen;
    }
    if (section == SidebarItem::stacks)
        return new StacksView(m_settings, m_backend, parent);
    if (section == SidebarItem::scripts)
        return new ScriptsView(m_backend, m_settings, m_chat, parent);
    if (section == SidebarItem::blocks)
        return new BlocksView(m_backend, m_settings, m_chat, parent);
    if (section == SidebarItem::spaces)
        return new SpacesView(m_settings, m_backend, parent);
    if (section == SidebarItem::channels)
        return new ChannelsView(m_backend, parent);
    if (section == SidebarItem::dashboard) {
        // A new active chat is handed to the living screen, which keeps its state.
        auto *screen = new TokenUsageDashboardView(m_backend, m_chat->activeChatId(), parent);
        ChatModel *chat = m_chat;
        connect(chat, &ChatModel::activeChatIdChanged, screen,
                [screen, chat] { screen->setActiveChatId(chat->activeChatId()); });
        return screen;
    }
    if (section == SidebarItem::status)
        return new StatusView(m_backend, parent);
    if (section == SidebarItem::logs) {
        // The selected run lives in the window's selection, so it outlives the screen.
        ContentSelection *selection = m_selection;
        RunLogSelection runs{[selection] { return selection->selectedLogId(); },
                             [selection](const std::optional<QString> &id) { selection->setSelectedLogId(id); }};
        return new LogsView(m_chat, m_backend, std::move(runs), parent);
    }
    return placeholder(section, parent);
}
