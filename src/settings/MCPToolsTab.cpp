/*
 * Builds the page that edits the list of MCP servers and shows how they connected. The settings
 * object holds the list: the add actions change it there, its mcpServersChanged signal arrives in
 * listChanged, and syncEditors then matches the editor cards to the entries. MCPLiveApply supplies
 * the enabled count, the diagnostics and the tool registry. No separate list of editors is kept;
 * they are found by walking the layout, so a card taken out of it stops counting before it is
 * deleted. The cards must exist before the signals are connected, because the slots use their
 * widgets unchecked.
 */
#include "settings/MCPToolsTab.h"

#include "client/AppSettings.h"
#include "client/MCPServers.h"
#include "runtime/BackendManager.h"
#include "settings/BareLayouts.h"
#include "settings/MCPLiveApply.h"
#include "settings/MCPServerEditor.h"
#include "settings/RoleTabRows.h"
#include "settings/SettingsPage.h"
#include "settings/ToolRegistry.h"
#include "settings/ToolRegistryCard.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ConfirmationDialog.h"
#include "ui/UIComponents.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QHideEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using TextStyle = AppFont::TextStyle;

namespace {

// One row of the connection diagnostics, tinted by whether it was reached.
class DiagnosticRow final : public QWidget
{
public:
    // Copies the reached flag because paintEvent runs after the referenced status may be gone. The
    // texts are fixed here as well, so a changed status needs a new row, which is why
    // refreshDiagnostics replaces the rows instead of updating them.
    DiagnosticRow(const MCPRemoteServerStatus &status, QWidget *parent) : QWidget(parent), m_reachable(status.reachable)
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(9, 9, 9, 9);
        layout->setSpacing(9);
        const QFont caption = AppFont::style(TextStyle::Caption);
        // Sized by the caption font's height so that the symbol is as tall as one line of text,
        // and aligned to the top so that it stays beside the name when the error below wraps.
        layout->addWidget(new SymbolView(status.reachable ? u"checkmark.circle.fill"_s
                                                          : u"exclamationmark.triangle.fill"_s,
                                         status.reachable ? AppTheme::systemGreen() : AppTheme::systemOrange(),
                                         QFontMetrics(caption).height(), this),
                          0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *line = new QHBoxLayout;
        line->setSpacing(7);
        line->addWidget(plainLabel(status.name, AppFont::style(TextStyle::Caption, QFont::DemiBold), AppTheme::text(),
                                   this));
        // A reached server shows its tool count, so a toolCount of 3 reads "3 tools"; one that was
        // not reached shows the stage that failed. The stage is optional, and without it the name
        // stands alone.
        if (status.reachable)
            line->addWidget(plainLabel(QString::number(status.toolCount) + u" tools"_s,
                                       AppFont::style(TextStyle::Caption2), AppTheme::secondaryText(), this));
        else if (status.errorStage)
            line->addWidget(plainLabel(*status.errorStage, AppFont::style(TextStyle::Caption2, QFont::DemiBold),
                                       AppTheme::systemOrange(), this));
        line->addStretch(1);
        texts->addLayout(line);
        // Tested apart from the reached flag, so a message that comes with a reached server is
        // shown too.
        if (status.error && !status.error->isEmpty()) {
            QLabel *error = plainLabel(*status.error, caption, AppTheme::systemOrange(), this);
            error->setWordWrap(true);
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(error);
        }
        layout->addLayout(texts, 1);
        setAccessibleName(status.name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Both cases use the same orange and differ in strength: 0.04 for a reached server, 0.08
        // for one that was not.
        painter.fillPath(continuousRoundedRect(QRectF(rect()), 8),
                         AppTheme::withOpacity(AppTheme::systemOrange(), m_reachable ? 0.04 : 0.08));
    }

private:
    bool m_reachable;
};

} // namespace

// Quotes the same constant that addDesktopCommander stores as the entry's command, so the question
// names exactly what will be added. Keep both on that constant.
QString MCPToolsTab::desktopCommanderMessage()
{
    return u"Desktop Commander runs this command on this computer:\n\n"_s + MCPServers::desktopCommanderCommand
           + u"\n\nIt downloads the npm package at its latest published version and runs it. The server can execute "
             u"shell commands and modify local files."_s;
}

// The three objects are held in QPointers, so a slot that runs after one of them was destroyed
// finds null instead of a dangling pointer. The editors' chooser is set before syncEditors, which
// hands it to each card it makes.
MCPToolsTab::MCPToolsTab(AppSettings *settings, BackendManager *backend, MCPLiveApply *live, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_backend(backend), m_live(live),
      m_chooser(std::make_shared<FileDialogDirectoryChooser>())
{
    m_page = SettingsPage::filling(this);
    m_page->addBlock(serversCard());
    m_builtIn = new ToolRegistryCard(ToolRegistryCard::Kind::builtIn, live);
    m_page->addBlock(m_builtIn);
    m_external = new ToolRegistryCard(ToolRegistryCard::Kind::external, live);
    m_page->addBlock(m_external);

    if (m_settings)
        connect(m_settings, &AppSettings::mcpServersChanged, this, &MCPToolsTab::listChanged);
    if (m_backend) {
        connect(m_backend, &BackendManager::stateChanged, this, &MCPToolsTab::backendStateChanged);
        // A new or lost client decides whether the refresh button is enabled and also redraws the
        // registry cards; a mere state change goes through backendStateChanged, which leaves those
        // cards alone.
        connect(m_backend, &BackendManager::clientChanged, this, [this] {
            refreshServers();
            refreshRegistry();
        });
    }
    if (m_live) {
        ToolRegistry *registry = m_live->registry();
        // The braced list is deduced as one pointer-to-member type, so a signal added here must
        // have the same signature as the others.
        for (auto signal : {&ToolRegistry::toolSettingsChanged, &ToolRegistry::toolSettingsLoadedChanged,
                            &ToolRegistry::toolSettingsUpdatingChanged, &ToolRegistry::toolSettingsLoadErrorChanged})
            connect(registry, signal, this, &MCPToolsTab::refreshRegistry);
        connect(m_live, &MCPLiveApply::serverStatusChanged, this, &MCPToolsTab::refreshRegistry);
        connect(m_live, &MCPLiveApply::remoteServerStatusesChanged, this, &MCPToolsTab::refreshDiagnostics);
    }
    // The connections report later changes only, so the present list and statuses are read once
    // here.
    syncEditors();
    refreshServers();
    refreshDiagnostics();
}

// Runs while the child widgets still exist, since QWidget deletes them after this body. A commit
// may change the list and so re-enter listChanged; the loop stays valid because it walks its own
// copy and dropped cards are deleted later, not at once.
MCPToolsTab::~MCPToolsTab()
{
    // A command still being typed is kept; then the page's applies are given up.
    for (MCPServerEditor *editor : editors())
        editor->commitCommand();
    setOnScreen(false);
}

void MCPToolsTab::showEvent(QShowEvent *event)
{
    // Restoring a minimised window also sends a show event. The page still counts as shown then,
    // so setOnScreen does nothing.
    QWidget::showEvent(event);
    setOnScreen(true);
}

void MCPToolsTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window's page still counts as shown.
    if (!event->spontaneous())
        setOnScreen(false);
}

// Calls pageAppeared and pageDisappeared strictly in turn by ignoring a repeated state. The
// destructor relies on this: after an ordinary hide its own call has no effect, so the page is not
// reported gone twice.
void MCPToolsTab::setOnScreen(bool onScreen)
{
    if (onScreen == m_onScreen)
        return;
    m_onScreen = onScreen;
    if (!m_live)
        return;
    if (onScreen)
        m_live->pageAppeared();
    else
        m_live->pageDisappeared();
}

void MCPToolsTab::setDirectoryChooser(std::shared_ptr<DirectoryChooser> chooser)
{
    m_chooser = std::move(chooser);
    // The editors hold the chooser they were made with.
    for (MCPServerEditor *editor : editors()) {
        // removeWidget leaves the card a child of m_list, so it is hidden as well, or it would
        // stay visible until its deletion. Being out of the layout, it is not found by editor()
        // any more, and the syncEditors call below makes a new card for each entry with the new
        // chooser.
        m_listLayout->removeWidget(editor);
        editor->hide();
        editor->deleteLater();
    }
    syncEditors();
}

// Creates the widgets that the refresh methods fill in later: the pill and the apply note start
// without text and get theirs from refreshServers, the list its cards from syncEditors, and the
// diagnostics their rows from refreshDiagnostics.
QWidget *MCPToolsTab::serversCard()
{
    auto *card = new SurfaceCard;
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(14);

    // Header.
    auto *header = new QWidget(card);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(serversTitle, AppFont::style(TextStyle::Headline), AppTheme::text(), header));
    texts->addWidget(RoleTabRows::caption(u"Add as many MCP servers as you need. Enabled servers are discovered at "
                                          u"runtime and their tools become available to the chat model."_s,
                                          header));
    headerRow->addLayout(texts, 1);
    m_pill = new StatusPill(QString(), AppTheme::secondaryText(), QString(), header);
    headerRow->addWidget(m_pill, 0, Qt::AlignTop);
    layout->addWidget(header);

    // Add row.
    auto *adds = new QWidget(card);
    QHBoxLayout *addRow = bareRow(adds, 8);
    m_addServer = new AppButton(u"Add MCP Server"_s, AppButton::Kind::Prominent, adds);
    m_addServer->setSymbol(u"plus"_s);
    m_addParallel = new AppButton(u"Add Parallel Search"_s, AppButton::Kind::Bordered, adds);
    m_addParallel->setSymbol(u"magnifyingglass"_s);
    m_addDesktop = new AppButton(u"Add Desktop Commander"_s, AppButton::Kind::Bordered, adds);
    m_addDesktop->setSymbol(u"desktopcomputer"_s);
    for (AppButton *button : {m_addServer, m_addParallel, m_addDesktop})
        addRow->addWidget(button);
    addRow->addStretch(1);
    connect(m_addServer, &QAbstractButton::clicked, this, &MCPToolsTab::addServer);
    connect(m_addParallel, &QAbstractButton::clicked, this, &MCPToolsTab::addParallelSearch);
    connect(m_addDesktop, &QAbstractButton::clicked, this, &MCPToolsTab::addDesktopCommander);
    layout->addWidget(adds);

    // Server list, or the empty state.
    m_list = new QWidget(card);
    m_listLayout = bareColumn(m_list, 10);
    layout->addWidget(m_list);
    m_empty = new EmptyStateCard(u"puzzlepiece.extension"_s, u"No MCP servers configured"_s,
                                 u"Add Parallel Search, Desktop Commander, or any custom MCP server."_s, std::nullopt,
                                 {}, card);
    m_empty->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(m_empty);

    // Diagnostics of the last apply.
    m_diagnostics = new QWidget(card);
    m_diagnosticsLayout = bareColumn(m_diagnostics, 8);
    layout->addWidget(m_diagnostics);

    // Apply note.
    auto *note = new QWidget(card);
    QHBoxLayout *noteRow = bareRow(note, 8);
    const QFont caption = AppFont::style(TextStyle::Caption);
    m_applyNoteSymbol = new SymbolView(QString(), AppTheme::secondaryText(), QFontMetrics(caption).height(), note);
    noteRow->addWidget(m_applyNoteSymbol);
    m_applyNote = RoleTabRows::caption(QString(), note);
    noteRow->addWidget(m_applyNote, 1);
    layout->addWidget(note);

    // Actions.
    auto *actions = new QWidget(card);
    QHBoxLayout *actionRow = bareRow(actions, 10);
    m_refresh = new AppButton(u"Refresh Tool Capabilities"_s, AppButton::Kind::Prominent, actions);
    m_copy = new AppButton(u"Copy MCP Client JSON"_s, AppButton::Kind::Bordered, actions);
    actionRow->addWidget(m_refresh);
    actionRow->addWidget(m_copy);
    actionRow->addStretch(1);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (m_live)
            m_live->refreshMCP(); // not stored: neither cancels nor is cancelled by the debounced apply
    });
    connect(m_copy, &QAbstractButton::clicked, this, &MCPToolsTab::copyClientJSON);
    layout->addWidget(actions);
    return card;
}

void MCPToolsTab::addServer()
{
    if (m_settings)
        m_settings->addMCPServer(QString(), QString(), u"stdio"_s, QString());
}

// Adds the entry to the settings and touches no widget; the card appears through listChanged. The
// second argument is the command and the last the endpoint, so a streamable-http entry leaves the
// command empty, and a stdio entry such as Desktop Commander leaves the endpoint empty.
void MCPToolsTab::addParallelSearch()
{
    if (m_settings)
        m_settings->addMCPServer(u"parallel-search"_s, QString(), u"streamable-http"_s, MCPServers::webSearchEndpoint);
}

void MCPToolsTab::addDesktopCommander()
{
    // One question at a time. The QPointer turns null when the message box is destroyed, which
    // lets the button ask again.
    if (m_question)
        return;
    // It downloads and runs a package at its latest tag: only a confirmed
    // entry is added (and so applied).
    QPointer<MCPToolsTab> self(this);
    // The answer arrives later, when the page or the settings may be gone, so the callback tests
    // its own QPointer to the page first and then the settings.
    m_question = openConfirmation(this, desktopCommanderQuestionTitle, desktopCommanderMessage(), u"Add"_s,
                                  [self](bool confirmed) {
                                      if (!confirmed || !self || !self->m_settings)
                                          return;
                                      self->m_settings->addMCPServer(u"desktop-commander"_s,
                                                                     MCPServers::desktopCommanderCommand, u"stdio"_s,
                                                                     QString());
                                  });
}

void MCPToolsTab::copyClientJSON()
{
    if (m_settings)
        QGuiApplication::clipboard()->setText(m_settings->mcpJSON());
}

// Returns the cards in layout order, which syncEditors keeps equal to the order of the entries.
// The result is a copy, so callers may take cards out of the layout while looping over it.
QList<MCPServerEditor *> MCPToolsTab::editors() const
{
    QList<MCPServerEditor *> list;
    for (int i = 0; i < m_listLayout->count(); ++i) {
        if (auto *editor = qobject_cast<MCPServerEditor *>(m_listLayout->itemAt(i)->widget()))
            list.append(editor);
    }
    return list;
}

MCPServerEditor *MCPToolsTab::editor(const QUuid &id) const
{
    for (MCPServerEditor *editor : editors()) {
        if (editor->entryID() == id)
            return editor;
    }
    return nullptr;
}

// Runs for edits made inside a card as well as for added and removed entries. Typing therefore
// reaches the same card again through its refresh, which must leave the field being edited alone.
void MCPToolsTab::listChanged()
{
    // The live apply stores and applies the list; the page follows it.
    syncEditors();
    refreshServers();
    // Only the external card reads the list (its count of enabled servers).
    m_external->refresh();
}

// Works in two passes: cards without an entry leave the layout first, so that the positions
// compared in the second pass count live cards only.
void MCPToolsTab::syncEditors()
{
    if (!m_settings)
        return;
    const QList<MCPServerEntry> &entries = m_settings->mcpServers();
    QList<MCPServerEditor *> current = editors();
    // Cards of removed entries go once control is back in the event loop (the
    // trash button of one of them may be what removed it).
    for (MCPServerEditor *editor : current) {
        const bool kept = std::any_of(entries.cbegin(), entries.cend(),
                                      [editor](const MCPServerEntry &e) { return e.id == editor->entryID(); });
        if (!kept) {
            m_listLayout->removeWidget(editor);
            editor->hide();
            editor->deleteLater();
        }
    }
    // In list order, one card per id.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        MCPServerEditor *editor = this->editor(entries.at(i).id);
        if (!editor) {
            editor = new MCPServerEditor(m_settings, entries.at(i).id, m_chooser, m_list);
        } else {
            editor->refresh();
        }
        // Positions before i are already settled, so moving a card to i cannot disturb them. With
        // cards A, B, C and entries C, A, B, C moves from 2 to 0, after which A and B already sit
        // at 1 and 2. A new card has index -1 and is always inserted.
        if (m_listLayout->indexOf(editor) != i) {
            m_listLayout->removeWidget(editor);
            m_listLayout->insertWidget(int(i), editor);
        }
        editor->show();
    }
}

// Safe to call at any time after construction: it derives everything from the current state.
// Without a live apply the count is 0, which gives the "None enabled" look and a disabled refresh
// button.
void MCPToolsTab::refreshServers()
{
    const int enabled = m_live ? m_live->enabledMCPServerCount() : 0;
    if (enabled > 0) {
        m_pill->setTitle(QString::number(enabled) + u" enabled"_s);
        m_pill->setTint(AppTheme::systemGreen());
        m_pill->setIcon(u"network"_s);
        m_applyNoteSymbol->setSymbol(u"bolt.horizontal.circle.fill"_s);
        m_applyNoteSymbol->setTint(AppTheme::accent());
        m_applyNote->setText(u"MCP server changes are applied to the running backend automatically. Tools refresh as "
                             u"soon as a server configuration changes."_s);
    } else {
        m_pill->setTitle(u"None enabled"_s);
        m_pill->setTint(AppTheme::secondaryText());
        m_pill->setIcon(u"network.slash"_s);
        m_applyNoteSymbol->setSymbol(u"bolt.horizontal.circle"_s);
        m_applyNoteSymbol->setTint(AppTheme::secondaryText());
        m_applyNote->setText(u"Built-in tool controls remain available even with no external MCP servers enabled."_s);
    }
    // Counts entries, not enabled ones: a list whose servers are all switched off still shows its
    // cards, under a pill that says "None enabled". Exactly one of the list and the empty state is
    // made visible.
    const bool empty = !m_settings || m_settings->mcpServers().isEmpty();
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
    m_refresh->setEnabled(m_live && m_live->client().has_value());
}

void MCPToolsTab::refreshDiagnostics()
{
    // takeAt gives up ownership of the layout item but does not touch its widget, so the two are
    // disposed of separately. The loop ends when takeAt returns null on the emptied layout.
    while (QLayoutItem *item = m_diagnosticsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The heading is rebuilt together with the rows, since the loop above removed it too. With no
    // statuses the whole block is hidden, so neither a heading nor a gap is left.
    const QList<MCPRemoteServerStatus> rows = m_live ? m_live->remoteServerStatuses() : QList<MCPRemoteServerStatus>();
    m_diagnostics->setVisible(!rows.isEmpty());
    if (rows.isEmpty())
        return;
    m_diagnosticsLayout->addWidget(plainLabel(u"Connection diagnostics"_s,
                                              AppFont::style(TextStyle::Subheadline, QFont::DemiBold),
                                              AppTheme::text(), m_diagnostics));
    for (const MCPRemoteServerStatus &status : rows)
        m_diagnosticsLayout->addWidget(new DiagnosticRow(status, m_diagnostics));
}

void MCPToolsTab::refreshRegistry()
{
    m_builtIn->refresh();
    m_external->refresh();
}

void MCPToolsTab::backendStateChanged()
{
    refreshServers();
}
