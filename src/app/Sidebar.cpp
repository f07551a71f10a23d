/*
 * Builds the navigation column once in the constructor and afterwards keeps it in step with the
 * models through signals. A click or shortcut calls into ContentSelection or ChatModel. Their
 * change signals then lead to the refresh functions, which read the current state again and push
 * it into the rows, so no row marks itself as selected. The backend's state and client come in
 * through bindBackend() or the two setters, and the client is passed along with each chat call.
 * The refresh functions use the widgets without null checks, so the builders must all have run
 * first.
 */
#include "app/Sidebar.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/ScrollingColumn.h"
#include "runtime/BackendManager.h"
#include "app/ChatSidebarRow.h"
#include "app/ContentSelection.h"
#include "app/StackPicker.h"
#include "client/AppSettings.h"
#include "app/StackPickerModel.h"
#include "ui/UIComponents.h"
#include "chat/ChatModel.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The footer's status light: a 7 by 7 circle.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget *parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the circle fills the 7 by 7 box exactly; an outline would spill over the
        // edge and be clipped.
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    // Invalid until the first setColor(), which the Sidebar constructor triggers through
    // refreshStatus() before anything is painted.
    QColor m_color;
};

// The layout is installed on `owner`, which then owns it. The margins run left, top, right,
// bottom, so (8, 0, 8, 0) insets the rows at the sides only.
QVBoxLayout *rowsLayout(QWidget *owner, int spacing, const QMargins &margins)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

} // namespace

Sidebar::Sidebar(ChatModel *chat, ContentSelection *selection, AppSettings *settings, QWidget *parent)
    : QWidget(parent), m_chat(chat), m_selection(selection), m_settings(settings)
{
    Q_ASSERT(chat && selection && settings);
    setAccessibleName(QStringLiteral("Sidebar"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Created without a parent: setWidget() below hands it to the scroll area, which then owns it.
    auto *content = new QWidget;
    auto *blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(0, 0, 0, 14);
    blocks->setSpacing(22);

    auto *brandBox = new QWidget(content);
    auto *brandLayout = new QVBoxLayout(brandBox);
    brandLayout->setContentsMargins(18, 18, 18, 0);
    brandLayout->addWidget(new AppBrand(true, brandBox), 0, Qt::AlignLeft);
    blocks->addWidget(brandBox);
    blocks->addWidget(buildTopGroup());
    blocks->addWidget(buildWorkspaceSection());
    blocks->addWidget(buildChatsSection());
    // Takes up the spare height when the rows are shorter than the viewport, so the groups stay
    // together at the top.
    blocks->addStretch(1);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(content);
    // Lets the content follow the viewport's size. The stretch above needs this to have any height
    // to fill, and the rows need it to fit the width, as there is no horizontal scroll bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows that do not fit (a long chat list, Settings opened) scroll, and the
    // scroll bar shows that there is more below.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setMinimumHeight(0);
    scrollToFocus(m_scroll);
    // The column's surface shows through (setWidget turns the content's fill on).
    content->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    // Only the scroll area stretches, so the footer keeps its own height and stays at the bottom
    // while the rows scroll.
    column->addWidget(m_scroll, 1);
    column->addWidget(buildFooter());

    // The shortcuts belong to their buttons and act only while the sidebar is on
    // screen (a shortcut of a hidden widget is inactive) and the button is enabled.
    m_newChatShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    // Window context lets the keys work wherever the focus is in the window, not just inside the
    // sidebar.
    m_newChatShortcut->setContext(Qt::WindowShortcut);
    connect(m_newChatShortcut, &QShortcut::activated, this, [this] {
        // refreshBusy() disables the button while the chat is busy, and the shortcut has to
        // respect that too. Going through click() keeps one path for mouse and keyboard.
        if (m_newChat->isEnabled())
            m_newChat->click();
    });
    m_searchShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    m_searchShortcut->setContext(Qt::WindowShortcut);
    connect(m_searchShortcut, &QShortcut::activated, this, [this] {
        SidebarRowButton *search = sectionRow(SidebarItem::search);
        if (search->isEnabled())
            search->click();
    });

    // The highlight depends on three things: the section, the settings section and the active
    // chat. A change in any of them runs the same full refresh.
    connect(selection, &ContentSelection::sectionChanged, this, &Sidebar::refreshSelection);
    connect(selection, &ContentSelection::settingsSectionChanged, this, &Sidebar::refreshSelection);
    connect(chat, &ChatModel::chatsChanged, this, &Sidebar::rebuildChatRows);
    connect(chat, &ChatModel::activeChatIdChanged, this, &Sidebar::refreshSelection);
    connect(chat, &ChatModel::busyChanged, this, &Sidebar::refreshBusy);
    connect(chat, &ChatModel::logsChanged, this, &Sidebar::refreshLogsBadge);

    // Signals report only later changes, so the state that already exists is read once here, after
    // the builders have filled the members these functions use.
    rebuildChatRows();
    refreshSelection();
    refreshBusy();
    refreshLogsBadge();
    refreshStatus();
}

Sidebar::~Sidebar() = default;

// ---- building ----------------------------------------------------------------------

QWidget *Sidebar::buildTopGroup()
{
    auto *group = new QWidget;
    auto *layout = rowsLayout(group, 2, QMargins(8, 0, 8, 0));

    m_newChat = new SidebarRowButton(QStringLiteral("New chat"), QStringLiteral("square.and.pencil"), false,
                                     std::nullopt, QStringLiteral("Ctrl+N"), false, [this] { startNewChat(); }, group);
    layout->addWidget(m_newChat);

    // Registering the row in m_sectionRows is what lets refreshSelection() highlight it and
    // sectionRow() find it. The lambda captures locals by reference, so it must not outlive this
    // function.
    const auto addRow = [&](SidebarItem item, std::optional<QString> shortcut, std::function<void()> action) {
        auto *row = new SidebarRowButton(SidebarItems::title(item), SidebarItems::icon(item), false, std::nullopt,
                                         shortcut, false, std::move(action), group);
        m_sectionRows.insert(item, row);
        layout->addWidget(row);
    };
    // The returned action captures `this` and the item by value, because it runs long after this
    // builder has returned.
    const auto selectAction = [this](SidebarItem item) {
        return [this, item] {
            if (m_selection)
                m_selection->select(item);
        };
    };

    // Search is opened to type in, so the section is selected first and the focus is requested for
    // it afterwards.
    addRow(SidebarItem::search, QStringLiteral("Ctrl+K"), [this] {
        if (!m_selection)
            return;
        m_selection->select(SidebarItem::search);
        m_selection->requestFocus(SidebarItem::search);
    });
    // Toggles instead of selecting. The sub-navigation is not touched here: refreshSelection()
    // shows or hides it once the section has changed.
    addRow(SidebarItem::settings, std::nullopt, [this] {
        if (m_selection)
            m_selection->toggleSettings();
    });
    // Its place in the layout puts the sub-navigation directly under the Settings row. While
    // hidden it takes no space, so Dashboard moves up.
    layout->addWidget(buildSettingsSubnav());
    // The top rows are written out in this function, in the same order as SidebarItems::topRows();
    // a change to one needs the same change to the other.
    for (SidebarItem item : {SidebarItem::dashboard, SidebarItem::channels, SidebarItem::stacks})
        addRow(item, std::nullopt, selectAction(item));
    return group;
}

QWidget *Sidebar::buildSettingsSubnav()
{
    m_settingsSubnav = new QWidget;
    // The left margin of 20 adds to the group's 8, so these rows start 28 pixels from the column's
    // edge and read as children of Settings.
    auto *layout = rowsLayout(m_settingsSubnav, 1, QMargins(20, 2, 0, 4));
    for (SettingsSection section : SettingsSections::all()) {
        auto *row = new SidebarRowButton(SettingsSections::title(section), SettingsSections::icon(section), false,
                                         std::nullopt, std::nullopt, true,
                                         [this, section] {
                                             if (m_selection)
                                                 m_selection->selectSettingsSection(section);
                                         },
                                         m_settingsSubnav);
        m_settingsRows.insert(section, row);
        layout->addWidget(row);
    }
    return m_settingsSubnav;
}

// Puts a caption above `rows` and takes the widget over: it becomes a child of the returned
// section.
QWidget *Sidebar::sidebarSection(const QString &title, QWidget *rows)
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto *header = plainLabel(title, AppFont::system(11.5, QFont::Medium), AppTheme::tertiaryText(), section);
    header->setContentsMargins(18, 0, 18, 2);
    header->setAccessibleName(title);
    layout->addWidget(header);
    rows->setParent(section);
    layout->addWidget(rows);
    return section;
}

QWidget *Sidebar::buildWorkspaceSection()
{
    auto *rows = new QWidget;
    auto *layout = rowsLayout(rows, 2, QMargins(8, 0, 8, 0));
    // These rows share m_sectionRows with the top rows. The two groups have no item in common, so
    // no entry overwrites another. refreshLogsBadge() relies on Logs being among them.
    for (SidebarItem item : SidebarItems::workspaceRows()) {
        auto *row = new SidebarRowButton(SidebarItems::title(item), SidebarItems::icon(item), false, std::nullopt,
                                         std::nullopt, false,
                                         [this, item] {
                                             if (!m_selection)
                                                 return;
                                             m_selection->select(item);
                                             // Opening the chat is for writing in it.
                                             if (item == SidebarItem::chat)
                                                 m_selection->requestFocus(SidebarItem::chat);
                                         },
                                         rows);
        m_sectionRows.insert(item, row);
        layout->addWidget(row);
    }
    return sidebarSection(QStringLiteral("Workspace"), rows);
}

QWidget *Sidebar::buildChatsSection()
{
    m_chatList = new QWidget;
    m_chatListLayout = rowsLayout(m_chatList, 2, QMargins(8, 0, 8, 0));
    m_emptyChats = plainLabel(QStringLiteral("No chats yet"), AppFont::style(AppFont::TextStyle::Caption),
                              AppTheme::tertiaryText(), m_chatList);
    m_emptyChats->setContentsMargins(10, 4, 10, 4);
    // The label is the layout's first item and stays there; rebuildChatRows() appends the chat
    // rows after it and only switches its visibility.
    m_chatListLayout->addWidget(m_emptyChats);
    // Chats load after the window is built, and come and go: their rows stay
    // in the sidebar's place in the Tab order, in the order shown.
    KeyboardFocus::keepReadingOrder(m_chatList);
    return sidebarSection(QStringLiteral("Chats"), m_chatList);
}

QWidget *Sidebar::buildFooter()
{
    auto *footer = new QWidget;
    auto *outer = new QVBoxLayout(footer);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new HairlineDivider(footer));

    auto *inner = new QWidget(footer);
    auto *layout = new QVBoxLayout(inner);
    layout->setContentsMargins(12, 8, 12, 14);
    layout->setSpacing(9);

    // A child of the sidebar, not of the footer. It receives its client later, through
    // setClient().
    m_stackModel = new StackPickerModel(m_settings, this);
    m_stackPicker = new StackPicker(m_stackModel, inner);
    layout->addWidget(m_stackPicker);

    auto *status = new QWidget(inner);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    statusLayout->setSpacing(7);
    // Kept as a plain QWidget pointer because StatusDot is known only in this source file;
    // refreshStatus() casts it back.
    m_statusDot = new StatusDot(status);
    m_statusLabel = plainLabel(QString(), AppFont::system(11.5), AppTheme::secondaryText(), status);
    statusLayout->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    statusLayout->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
    statusLayout->addStretch(1);
    layout->addWidget(status);

    outer->addWidget(inner);
    return footer;
}

// ---- the backend ------------------------------------------------------------------------

void Sidebar::setBackendRunning(bool running)
{
    // The flag starts as false, so a first call with false changes nothing. That is why the
    // constructor calls refreshStatus() itself.
    if (m_backendRunning == running)
        return;
    m_backendRunning = running;
    refreshStatus();
}

// Keeps a client for the sidebar's own chat calls and passes the same one to the picker's model,
// so both talk to the same backend.
void Sidebar::setClient(const std::optional<APIClient> &client)
{
    m_client = client;
    m_stackModel->setClient(client);
}

// Replaces the backend being followed. Passing null only detaches: the last status and client stay
// until a setter or another bind changes them.
void Sidebar::bindBackend(BackendManager *backend)
{
    // Drops every connection from the previous backend, so a second bind of the same one does not
    // run `follow` twice per signal.
    if (m_backend)
        disconnect(m_backend, nullptr, this, nullptr);
    m_backend = backend;
    if (!backend)
        return;
    // Reads from m_backend, not from signal arguments, so one function serves both signals and
    // updates status and client together.
    const auto follow = [this] {
        if (!m_backend)
            return;
        // Running is the only phase that counts; in any other the footer says the backend is
        // unavailable.
        setBackendRunning(m_backend->state().is(BackendManager::Phase::Running));
        setClient(m_backend->client());
    };
    connect(backend, &BackendManager::stateChanged, this, follow);
    connect(backend, &BackendManager::clientChanged, this, follow);
    follow();
}

// ---- actions ----------------------------------------------------------------------------------
// The model calls run on by themselves; their guards (busy, the chat already
// active) absorb repeated clicks.

void Sidebar::startNewChat()
{
    if (m_selection)
        m_selection->select(SidebarItem::chat);
    if (m_chat)
        m_chat->newChat(m_client);
    // The first letters typed go to the new chat's composer.
    if (m_selection)
        m_selection->requestFocus(SidebarItem::chat);
}

void Sidebar::selectChat(const QString &id)
{
    // The Chat screen shows at once, before the backend answers, with the
    // keyboard in its composer.
    if (m_selection)
        m_selection->select(SidebarItem::chat);
    if (m_chat)
        m_chat->selectChat(id, m_client);
    if (m_selection)
        m_selection->requestFocus(SidebarItem::chat);
}

// Leaves the selected section alone. The row goes when chatsChanged leads to rebuildChatRows().
void Sidebar::deleteChat(const QString &id)
{
    if (m_chat)
        m_chat->deleteChat(id, m_client);
}

// ---- following the models ----------------------------------------------------------------------

void Sidebar::refreshSelection()
{
    if (!m_selection)
        return;
    const SidebarItem section = m_selection->section();
    for (auto it = m_sectionRows.cbegin(); it != m_sectionRows.cend(); ++it)
        it.value()->setSelected(it.key() == section);
    const bool inSettings = section == SidebarItem::settings;
    m_settingsSubnav->setVisible(inSettings);
    for (auto it = m_settingsRows.cbegin(); it != m_settingsRows.cend(); ++it)
        it.value()->setSelected(it.key() == m_selection->settingsSection());

    const std::optional<QString> activeId = m_chat ? m_chat->activeChatId() : std::nullopt;
    // A chat row is marked only while the Chat section is open. With Logs open and chat "a"
    // active, no chat row is marked; back in Chat, the row with id "a" is.
    for (ChatSidebarRow *row : std::as_const(m_chatRowOrder))
        row->setActive(section == SidebarItem::chat && activeId && *activeId == row->session().id);
}

// Switches off what could change the chat or the stack while a run is going on: New chat, the
// rows' actions and the picker.
void Sidebar::refreshBusy()
{
    const bool busy = m_chat && m_chat->busy();
    m_newChat->setEnabled(!busy);
    for (ChatSidebarRow *row : std::as_const(m_chatRowOrder))
        row->setActionsEnabled(!busy);
    m_stackPicker->setEnabled(!busy);
}

void Sidebar::refreshLogsBadge()
{
    // No logs means no badge at all, not a "0"; three logs give "3".
    const qsizetype count = m_chat ? m_chat->logs().size() : 0;
    sectionRow(SidebarItem::logs)->setBadge(count > 0 ? std::optional<QString>(QString::number(count)) : std::nullopt);
}

void Sidebar::refreshStatus()
{
    static_cast<StatusDot *>(m_statusDot)->setColor(m_backendRunning ? AppTheme::systemGreen() : AppTheme::systemOrange());
    m_statusLabel->setText(m_backendRunning ? QStringLiteral("Backend running") : QStringLiteral("Backend unavailable"));
}

// Reuses rows by id and lays them out in the model's order. With rows a, b, c and chats c, a, d,
// the loop takes c and a out of m_chatRows, creates d, and leaves b behind as the row to remove.
void Sidebar::rebuildChatRows()
{
    const QList<ChatSummary> chats = m_chat ? m_chat->chats() : QList<ChatSummary>();

    // Rows of chats that stay keep their hover and pending-delete state.
    QHash<QString, ChatSidebarRow *> kept;
    QList<ChatSidebarRow *> order;
    for (const ChatSummary &session : chats) {
        if (kept.contains(session.id))
            continue; // one row per id
        ChatSidebarRow *row = m_chatRows.take(session.id);
        if (row) {
            row->setSession(session);
        } else {
            row = new ChatSidebarRow(session, m_chatList);
            row->setOnSelect([this](const QString &id) { selectChat(id); });
            row->setOnDelete([this](const QString &id) { deleteChat(id); });
        }
        kept.insert(session.id, row);
        order.append(row);
    }
    // Deletion waits for the event loop, since a row's own click may have led here and the row
    // must survive until its handler returns.
    for (ChatSidebarRow *gone : std::as_const(m_chatRows))
        gone->deleteLater();
    // Until that deletion happens the row would still be seen and take up space, so it is hidden
    // at once.
    for (ChatSidebarRow *gone : std::as_const(m_chatRows))
        gone->hide();
    // Only now may the map be replaced: up to here it held the rows that were left over.
    m_chatRows = kept;
    m_chatRowOrder = order;

    // addWidget() appends, so all rows are taken out first and added again in order.
    // removeWidget() does not delete or reparent a row, and does nothing for a new one.
    for (ChatSidebarRow *row : std::as_const(order))
        m_chatListLayout->removeWidget(row);
    for (ChatSidebarRow *row : std::as_const(order)) {
        m_chatListLayout->addWidget(row);
        // A child created after its parent is on screen starts hidden, so new rows need this call.
        row->show();
    }
    m_emptyChats->setVisible(order.isEmpty());

    // New rows know neither the active chat nor the busy state yet, so both are applied again.
    refreshSelection();
    refreshBusy();
}
