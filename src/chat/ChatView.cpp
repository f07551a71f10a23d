/*
 * Shows one chat, either as a welcome panel while it has no messages or as the message history
 * with a dock below. Signals of the chat model drive it: replaced and appended messages reach the
 * history at once, while changes to existing messages are collected and applied together by a
 * timer. After each of these the end of the chat is compared with the last known one to decide on
 * scrolling. A single composer box moves between the two bodies, and the top bar, fade and error
 * banner are placed by hand in placeOverlays(), which also sets where the bodies begin.
 */
#include "chat/ChatView.h"

#include "chat/ChatHistoryView.h"
#include "chat/ChatModel.h"
#include "chat/ChatViewParts.h"
#include "chat/ComposerBox.h"
#include "chat/ComposerState.h"
#include "chat/ComposerTextEditor.h"
#include "chat/ContextMeterView.h"
#include "chat/MessageRow.h"
#include "client/AppSettings.h"
#include "ui/Announcement.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/KeyboardFocus.h"
#include "ui/UIComponents.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int topBarInsetH = 18;
constexpr int topBarTop = 10;
constexpr int topBarBottom = 8;
constexpr int topBarSpacing = 10;
constexpr int bannerGap = 2;
// The welcome and dock distances run to the composer's visible surface. The box itself is larger
// by its shadow, so the code below subtracts the shadow margins from them.
constexpr int welcomeInset = 28;
constexpr int welcomeFreeSpace = 72;
constexpr int welcomeSpacing = 28;
constexpr int headingGap = 10;
constexpr int subtitleMaximumWidth = 520;
constexpr int dockInsetH = 24;
constexpr int dockTop = 6;
constexpr int dockBottom = 18;
constexpr int dockSpacing = 8;
constexpr int editingBannerInset = 6;

const QString welcomeHeading = QStringLiteral("How can I help with your memory?");
const QString welcomeMessage =
    QStringLiteral("Ask questions, capture facts, or let the agent search and organize your local knowledge.");

QScrollArea *plainScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on the free space leaves the keyboard where it is (the composer).
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

// A row that gives `widget` the offered width up to its maximum and centres it.
QHBoxLayout *centredRow(QWidget *widget)
{
    // Without the expanding policy the widget could stop at its size hint instead of growing to
    // its maximum.
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The spacers have no stretch of their own, so the widget grows first and they share what is
    // left. A widget with a maximum of 520 in a row of 600 leaves 40 on each side.
    row->addStretch(0);
    row->addWidget(widget, 1);
    row->addStretch(0);
    return row;
}

} // namespace

ChatView::ChatView(ChatModel *chat, AppSettings *settings, BackendManager *backend, QStringList prompts,
                   Options options, QWidget *parent)
    : QWidget(parent), m_chat(chat), m_settings(settings), m_options(std::move(options)), m_prompts(std::move(prompts))
{
    paintCanvas(this);
    // Made before the bodies, because buildConversation() connects the Cancel button to it.
    m_composer = new ComposerState(chat, settings, this);
    if (backend)
        m_composer->bindBackend(backend);
    // The view is only its first parent: refreshBody() takes that parent as the sign that the box
    // has not been put into a body yet.
    m_composerBox = new ComposerBox(m_composer, nullptr, this);

    // The order of creation is the stacking order, later siblings lying over earlier ones: both
    // bodies, then the fade, the top bar and the error banner.
    m_welcome = buildWelcome();
    m_conversation = buildConversation();
    m_fade = new FadeBand(this);
    buildTopBar();
    m_errorBanner = new ErrorBanner(QString(), this);
    m_errorBanner->hide();

    // Single shot, so it rests until markChanged() starts it again.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(updateInterval);
    connect(&m_updateTimer, &QTimer::timeout, this, &ChatView::flushChanges);

    // Ids still waiting for the timer belong to the old messages, and the reload brings every row
    // up to date anyway, so they are dropped. The body is switched before scrolling, so the
    // history is already the one on view.
    connect(chat, &ChatModel::messagesReplaced, this, [this] {
        m_changed.clear();
        m_history->reload();
        refreshBody();
        followEndIfMoved();
    });
    connect(chat, &ChatModel::messageAppended, this, [this](const QUuid &id) {
        m_history->messageAppended(id);
        refreshBody();
        followEndIfMoved();
    });
    // A message may change many times while a reply grows, so these go through the timer instead
    // of straight to the history.
    connect(chat, &ChatModel::messageChanged, this, &ChatView::markChanged);
    connect(chat, &ChatModel::busyChanged, this, &ChatView::refreshNewChat);
    // A reply or a failure arrives while the keyboard stays in the composer:
    // a screen reader is told what it says.
    connect(chat, &ChatModel::turnFinished, this, [this](const QUuid &id) {
        // Searched from the newest message backwards. Nothing is announced when the id is no
        // longer in the list or this view is hidden.
        const QList<ChatMessage> &messages = m_chat->messages();
        const auto found = std::find_if(messages.crbegin(), messages.crend(),
                                        [&id](const ChatMessage &m) { return m.id == id; });
        if (found != messages.crend() && isVisible())
            Announcement::announce(this, found->text);
    });
    connect(chat, &ChatModel::chatsChanged, this, &ChatView::refreshTitle);
    connect(chat, &ChatModel::activeChatIdChanged, this, &ChatView::refreshTitle);
    connect(chat, &ChatModel::errorMessageChanged, this, &ChatView::refreshError);
    connect(m_composer, &ComposerState::estimateChanged, this, &ChatView::refreshMeter);
    connect(m_composer, &ComposerState::editingChanged, this, &ChatView::refreshEditing);
    if (settings) {
        connect(settings, &AppSettings::llmContextTokensChanged, this, &ChatView::refreshMeter);
        connect(settings, &AppSettings::llmModelChanged, this, &ChatView::refreshModelWarning);
    }

    // A history that comes into view with messages shows its end (a chat
    // left for another section, a workspace rebuilt by a backend restart).
    m_endMark = endMark();
    if (m_endMark.count > 0)
        m_history->scrollToEnd();
    // The signals only report later changes, so the present state is read once here. These calls
    // have to follow all the building above: refreshTitle() and refreshError() run
    // placeOverlays(), which touches both bodies and every overlay.
    refreshBody();
    refreshTitle();
    refreshMeter();
    refreshNewChat();
    refreshModelWarning();
    refreshEditing();
    refreshError();
}

ChatView::~ChatView() = default;

// ---- building ------------------------------------------------------------------------------

QWidget *ChatView::buildWelcome()
{
    const QMargins shadow = ComposerBox::shadowMargins();
    QScrollArea *area = plainScrollArea(this);
    area->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(content);
    // With a shadow of, say, 20 the side margin is 28 - 20 = 8, and the composer's surface still
    // begins 28 from the edge.
    outer->setContentsMargins(welcomeInset - shadow.left(), welcomeFreeSpace, welcomeInset - shadow.right(),
                              welcomeFreeSpace);
    outer->setSpacing(0);
    // This stretch and its twin at the end keep the column in the middle. When the window is too
    // low for the content, they give way and the area scrolls.
    outer->addStretch(1);

    // The composer's surface lines up with the column; its shadow reaches out.
    auto *column = new QWidget(content);
    column->setMaximumWidth(welcomeMaximumWidth + shadow.left() + shadow.right());
    auto *items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(0);
    // Gives back the shadow's width to the parts that have none, so the heading and the chips line
    // up with the composer's surface.
    const QMargins inner(shadow.left(), 0, shadow.right(), 0);

    auto *heading = new QWidget(column);
    auto *headingColumn = new QVBoxLayout(heading);
    headingColumn->setContentsMargins(inner);
    headingColumn->setSpacing(headingGap);
    QLabel *title = plainLabel(welcomeHeading, AppFont::display(30, QFont::Medium), AppTheme::text(), heading);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    title->setAccessibleName(welcomeHeading);
    headingColumn->addWidget(title);
    QLabel *message = plainLabel(welcomeMessage, AppFont::style(AppFont::TextStyle::Callout), AppTheme::secondaryText(), heading);
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    message->setMaximumWidth(subtitleMaximumWidth);
    headingColumn->addLayout(centredRow(message));
    items->addWidget(heading);
    // What follows begins with a transparent strip as high as the shadow's top, either in the
    // composer or in the warning's own margin, so the visible gap is 28 in both cases.
    items->addSpacing(welcomeSpacing - shadow.top());

    // Only without a chat model: the way to Settings.
    m_modelWarning = new QWidget(column);
    auto *warningBox = new QVBoxLayout(m_modelWarning);
    // The top margin completes the gap to the heading. The bottom one leaves out the shadow's top,
    // which the composer below adds, so the card is 28 from both.
    warningBox->setContentsMargins(shadow.left(), shadow.top(), shadow.right(), welcomeSpacing - shadow.top());
    auto *card = new SurfaceCard(m_modelWarning);
    auto *cardRow = new QHBoxLayout;
    cardRow->setSpacing(12);
    cardRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemOrange(),
                                      std::round(AppFont::textStyleSize(AppFont::TextStyle::Title3) * 1.15), card),
                       0, Qt::AlignVCenter);
    auto *cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(2);
    cardTexts->addWidget(plainLabel(QStringLiteral("No chat model configured"),
                                    AppFont::style(AppFont::TextStyle::Callout, QFont::DemiBold), AppTheme::text(), card));
    QLabel *hint = plainLabel(QStringLiteral("Configure the chat model in Settings, then restart the backend."),
                              AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), card);
    hint->setWordWrap(true);
    cardTexts->addWidget(hint);
    cardRow->addLayout(cardTexts, 1);
    cardRow->addSpacing(10);
    m_openSettings = new AppButton(QStringLiteral("Open Settings"), AppButton::Kind::Bordered, card);
    connect(m_openSettings, &QAbstractButton::clicked, this, [this] {
        // The callback is optional; without one the button does nothing.
        if (m_options.openSettings)
            m_options.openSettings();
    });
    cardRow->addWidget(m_openSettings, 0, Qt::AlignVCenter);
    card->contentLayout()->addLayout(cardRow);
    warningBox->addWidget(card);
    items->addWidget(m_modelWarning);

    // Stays empty until refreshBody() puts the composer here.
    m_welcomeComposerSlot = new QVBoxLayout;
    m_welcomeComposerSlot->setContentsMargins(0, 0, 0, 0);
    items->addLayout(m_welcomeComposerSlot);
    items->addSpacing(welcomeSpacing - shadow.bottom());

    auto *chips = new QWidget(column);
    auto *chipsBox = new QVBoxLayout(chips);
    chipsBox->setContentsMargins(inner);
    m_suggestions = new SuggestionGrid(chips);
    for (const QString &prompt : std::as_const(m_prompts)) {
        // Each chip captures its own copy of the prompt, independent of m_prompts.
        m_suggestions->addChip(new SuggestionChip(prompt, [this, prompt] {
            // Replaces the text, keeps an edit as it is, sends nothing; the
            // keyboard goes to the text to go on with it.
            m_composer->setInput(prompt);
            focusComposer();
        }));
    }
    chipsBox->addWidget(m_suggestions);
    items->addWidget(chips);

    outer->addLayout(centredRow(column));
    outer->addStretch(1);
    area->setWidget(content);
    return area;
}

QWidget *ChatView::buildConversation()
{
    const QMargins shadow = ComposerBox::shadowMargins();
    auto *conversation = new QWidget(this);
    auto *column = new QVBoxLayout(conversation);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The history calls back into makeRow() for its rows, so the view decides which of them can be
    // edited.
    m_history = new ChatHistoryView(
        m_chat, [this](const ChatMessage &message, QWidget *parent) { return makeRow(message, parent); }, conversation);
    // Starting values; placeOverlays() takes the height of the top bar off the top inset once it
    // is known.
    m_history->setInsets(historyTopInset, historyBottomInset);
    column->addWidget(m_history, 1);

    m_dock = new QWidget(conversation);
    paintCanvas(m_dock);
    auto *dockRow = new QVBoxLayout(m_dock);
    dockRow->setContentsMargins(dockInsetH - shadow.left(), dockTop - shadow.top(), dockInsetH - shadow.right(),
                                dockBottom - shadow.bottom());
    auto *dockColumn = new QWidget(m_dock);
    dockColumn->setMaximumWidth(dockMaximumWidth + shadow.left() + shadow.right());
    m_dockColumn = new QVBoxLayout(dockColumn);
    m_dockColumn->setContentsMargins(0, 0, 0, 0);
    // Qt reads a negative spacing as a request for the style's default, so a shadow larger than
    // the gap has to end at 0.
    m_dockColumn->setSpacing(std::max(0, dockSpacing - shadow.top()));

    m_editingBanner = new QWidget(dockColumn);
    auto *banner = new QHBoxLayout(m_editingBanner);
    banner->setContentsMargins(shadow.left() + editingBannerInset, 0, shadow.right() + editingBannerInset, 0);
    banner->setSpacing(6);
    const QFont caption = AppFont::style(AppFont::TextStyle::Caption);
    banner->addWidget(new SymbolView(QStringLiteral("pencil"), AppTheme::accent(), std::round(AppFont::size(caption) * 1.15),
                                     m_editingBanner),
                      0, Qt::AlignVCenter);
    banner->addWidget(plainLabel(QStringLiteral("Editing previous message"), caption, AppTheme::secondaryText(),
                                 m_editingBanner),
                      0, Qt::AlignVCenter);
    banner->addStretch(1);
    auto *cancel = new AppButton(QStringLiteral("Cancel"), AppButton::Kind::Plain, m_editingBanner);
    cancel->setControlSize(AppButton::ControlSize::Small);
    cancel->setFont(caption);
    // Goes straight to the composer's state; the banner's visibility is decided in
    // refreshEditing().
    connect(cancel, &QAbstractButton::clicked, m_composer, &ComposerState::cancelEdit);
    m_cancelEdit = cancel;
    banner->addWidget(cancel, 0, Qt::AlignVCenter);
    // Added while the layout is empty, so the composer that refreshBody() appends later comes
    // below it.
    m_dockColumn->addWidget(m_editingBanner);
    dockRow->addLayout(centredRow(dockColumn));
    column->addWidget(m_dock);
    return conversation;
}

void ChatView::buildTopBar()
{
    // These widgets are in no layout; placeOverlays() gives them their places.
    m_title = new TitlePill(this);
    m_meter = new ContextMeterView(this);
    m_newChat = new CircleIconButton(QStringLiteral("square.and.pencil"), fallbackTitle, false, [this] {
        if (m_chat)
            m_chat->newChat(m_composer->client());
        focusComposer();
    }, this);
}

void ChatView::focusComposer()
{
    m_composer->setFocused(true);
    // Also when the state already says focused while the focus is elsewhere.
    KeyboardFocus::handTo(m_composerBox->editor());
}

// ---- rows ------------------------------------------------------------------------------------

MessageRow *ChatView::makeRow(const ChatMessage &message, QWidget *parent)
{
    // Messages of any other role get an empty callback in place of the edit action.
    if (message.role != ChatMessage::Role::user)
        return new MessageRow(message, {}, parent);
    // The history reuses rows for other messages: the pencil edits the one
    // its row shows when clicked.
    auto self = std::make_shared<QPointer<MessageRow>>();
    *self = new MessageRow(message, [this, self] {
        // The callback is made before its row exists, so it reaches the row through a shared
        // holder that is filled right after construction. The QPointer in it does not own the row
        // and turns null when the row is deleted. The id is read at the click, not captured.
        if (*self)
            m_composer->beginEdit((*self)->messageId());
    }, parent);
    return *self;
}

QList<SuggestionChip *> ChatView::suggestionChips() const
{
    return m_suggestions->chips();
}

QList<MessageRow *> ChatView::rows() const
{
    return m_history->rows();
}

MessageRow *ChatView::row(const QUuid &messageId) const
{
    return m_history->row(messageId);
}

void ChatView::markChanged(const QUuid &id)
{
    // A set, so a message that changes several times before the flush is updated once.
    m_changed.insert(id);
    // A running timer is not restarted: the delay counts from the first change, and a steady
    // stream of changes cannot keep pushing the flush back.
    if (!m_updateTimer.isActive())
        m_updateTimer.start();
}

void ChatView::flushChanges()
{
    // Rows brought up to date, laid out and scrolled in one pass: one paint.
    const QSet<QUuid> changed = std::exchange(m_changed, {});
    // The pending set was emptied before this call, so a change reported during the update is kept
    // and starts the timer for the next flush.
    m_history->messagesChanged(changed);
    followEndIfMoved();
    // Emitted last, when the rows and the scroll position are settled.
    emit rowsUpdated();
}

// ---- following the end ----------------------------------------------------------------------------

ChatView::EndMark ChatView::endMark() const
{
    // An empty chat gives the default mark. Otherwise the text, the number of tools and the
    // presence of metrics describe the last message, so metrics that arrive after the final text
    // also count as a move.
    EndMark mark;
    if (!m_chat || m_chat->messages().isEmpty())
        return mark;
    const ChatMessage &last = m_chat->messages().last();
    mark.lastText = last.text;
    mark.lastTools = last.tools.size();
    mark.count = m_chat->messages().size();
    mark.lastHasMetrics = last.metrics.has_value();
    return mark;
}

void ChatView::followEndIfMoved()
{
    const EndMark mark = endMark();
    if (mark == m_endMark)
        return;
    // Any difference in the count scrolls to the end, a smaller one too: going from 6 messages to
    // 2 does so just as going from 4 to 5.
    const bool newMessages = mark.count != m_endMark.count;
    // Stored before scrolling and also when only the text grew, so the next comparison starts from
    // here.
    m_endMark = mark;
    // A new message brings the end into view; a growing one keeps it there
    // only while the user has not scrolled away from it.
    if (newMessages)
        m_history->scrollToEnd();
}

// ---- state ---------------------------------------------------------------------------------------

void ChatView::refreshBody()
{
    const bool empty = !m_chat || m_chat->messages().isEmpty();
    // True on the first call, when the box still belongs to the view, and later only when the chat
    // turns empty or stops being so. Further messages leave the box, and with it the keyboard
    // focus, alone.
    const bool moving = m_composerBox->parentWidget() == this || empty != m_showingWelcome;
    m_showingWelcome = empty;
    if (moving) {
        // The same composer moves between the welcome panel and the dock.
        const bool focused = m_composer->focused();
        // Adding the box to one layout takes it out of the other and gives it a new parent. Qt
        // hides a widget and drops its focus when that happens, which is why the focus state was
        // read beforehand and the box is shown and focused again below.
        if (empty)
            m_welcomeComposerSlot->addWidget(m_composerBox);
        else
            m_dockColumn->addWidget(m_composerBox);
        m_composerBox->show();
        if (focused)
            m_composerBox->editor()->takeFocus();
    }
    m_welcome->setVisible(empty);
    m_conversation->setVisible(!empty);
    // The history fades its own top (see placeOverlays): nothing lies over
    // it, so it scrolls by moving what it drew.
    m_fade->setVisible(empty);
    // The editing banner depends on m_showingWelcome, which may just have changed.
    refreshEditing();
}

QString ChatView::titleOf(const ChatModel &chat)
{
    if (const auto &active = chat.activeChatId()) {
        // An active chat that is not in the list gets the fallback title, as does having no active
        // chat.
        for (const ChatSummary &summary : chat.chats()) {
            if (summary.id == *active)
                return summary.title;
        }
    }
    return fallbackTitle;
}

QString ChatView::currentTitle() const
{
    return m_chat ? titleOf(*m_chat) : fallbackTitle;
}

void ChatView::refreshTitle()
{
    m_title->setTitle(currentTitle());
    // Another title changes the width the pill asks for, and no layout reacts to that.
    placeOverlays();
}

void ChatView::refreshMeter()
{
    // Both numbers come from the composer's state, so a new estimate and a changed limit in the
    // settings can share this method.
    m_meter->setUsage(m_composer->estimatedContextTokens(), m_composer->contextLimit());
}

void ChatView::refreshNewChat()
{
    // While the chat is busy, this button cannot start another one.
    m_newChat->setEnabled(!(m_chat && m_chat->busy()));
}

void ChatView::refreshModelWarning()
{
    // The warning is part of the welcome panel, so it stays out of sight during a conversation
    // even when no model is set.
    m_modelWarning->setVisible(!m_composer->hasModel());
}

void ChatView::refreshEditing()
{
    // The banner belongs to the dock, which is hidden along with the conversation while the
    // welcome panel shows.
    m_editingBanner->setVisible(m_composer->isEditing() && !m_showingWelcome);
}

void ChatView::refreshError()
{
    const QString message = m_chat ? m_chat->errorMessageText() : QString();
    m_errorBanner->setMessage(message);
    m_errorBanner->setVisible(!message.isEmpty());
    // Showing, hiding or rewording the banner moves the top of both bodies.
    placeOverlays();
}

void ChatView::takePendingPrompt()
{
    // Only a screen on view takes it (one just discarded may still be around).
    if (!m_options.takePendingPrompt || !isVisible())
        return;
    // Asked for after the visibility check, so a hidden view does not use up the prompt. Without a
    // pending prompt the composer stays as it is.
    if (const std::optional<QString> prompt = m_options.takePendingPrompt())
        m_composer->takePrompt(*prompt);
}

// ---- geometry ---------------------------------------------------------------------------------------

void ChatView::placeOverlays()
{
    const int width = this->width();
    m_fade->setGeometry(0, 0, width, FadeBand::bandHeight);

    const QSize button = m_newChat->sizeHint();
    const QSize meter = m_meter->sizeHint();
    const QMargins pillShadow = TitlePill::shadowMargins();
    const QSize pill = m_title->sizeHint();
    // The pill's widget includes its shadow; only the capsule inside counts for the bar's height
    // and centre line.
    const int pillCapsule = pill.height() - pillShadow.top() - pillShadow.bottom();
    const int barContent = std::max({button.height(), meter.height(), pillCapsule});
    // With a button of 30, a meter of 20 and a capsule of 36, the content is 36 high and the
    // centre lies at 10 + 18 = 28, so the button starts at 28 - 15 = 13.
    const int centre = topBarTop + barContent / 2;

    // The bar is filled from the right and the title gets what remains. At a width of 800, a
    // button of 30 begins at 752 and a meter of 100 at 642, which leaves the capsule 642 - 10 - 18
    // = 614.
    const int buttonX = width - topBarInsetH - button.width();
    m_newChat->setGeometry(buttonX, centre - button.height() / 2, button.width(), button.height());
    const int meterX = buttonX - topBarSpacing - meter.width();
    m_meter->setGeometry(meterX, centre - meter.height() / 2, meter.width(), meter.height());
    const int room = meterX - topBarSpacing - topBarInsetH + pillShadow.left() + pillShadow.right();
    // A long title is squeezed into the room, and in a very narrow window the width stops at 0
    // instead of going negative.
    const int pillWidth = std::max(0, std::min(pill.width(), room));
    m_title->setGeometry(topBarInsetH - pillShadow.left(), centre - pillCapsule / 2 - pillShadow.top(), pillWidth,
                         pill.height());

    const int barBottom = topBarTop + barContent + topBarBottom;
    // The insets and the fade depend on the bar's height alone, so an ordinary resize skips them.
    // If the band were 90 high and the bar ended at 54, the history's fade would get the remaining
    // 36 pixels and the value 1 - 54 / 90 = 0.4.
    if (barBottom != m_topBarBottom) {
        m_topBarBottom = barBottom;
        // The viewport starts below the top bar: the first row keeps its place
        // and scrolled rows never pass under the bar.
        m_history->setInsets(std::max(0, historyTopInset - barBottom), historyBottomInset);
        // The part of the band below the bar, as the history's own.
        m_history->setTopFade(FadeBand::bandHeight - barBottom, 1.0 - qreal(barBottom) / FadeBand::bandHeight);
    }
    // An error line takes its own room under the bar: the bodies start below
    // it, so it never lies over a message or the welcome panel.
    int bodyTop = barBottom;
    // Asks isHidden() and not isVisible(), because the latter is also false while the view itself
    // has not been shown, as during construction.
    if (!m_errorBanner->isHidden()) {
        const int bannerWidth = std::min(dockMaximumWidth, std::max(0, width - 2 * topBarInsetH));
        const int hinted = m_errorBanner->heightForWidth(bannerWidth);
        // A widget without a height for its width reports -1, and then the size hint decides.
        const int bannerHeight = hinted > 0 ? hinted : m_errorBanner->sizeHint().height();
        m_errorBanner->setGeometry((width - bannerWidth) / 2, barBottom + bannerGap, bannerWidth, bannerHeight);
        // With the bar ending at 54 and a banner of 40, the banner starts at 56 and the bodies at
        // 98.
        bodyTop = barBottom + bannerGap + bannerHeight + bannerGap;
    }
    // Without an error the welcome panel reaches up behind the top bar, with the fade band over
    // it.
    const int welcomeTop = m_errorBanner->isHidden() ? 0 : bodyTop;
    m_welcome->setGeometry(0, welcomeTop, width, std::max(0, height() - welcomeTop));
    // The conversation fills the whole view and makes room for the bar through its layout's top
    // margin, unlike the welcome panel, which is moved.
    m_conversation->setGeometry(rect());
    if (m_conversation->layout()->contentsMargins().top() != bodyTop)
        m_conversation->layout()->setContentsMargins(0, bodyTop, 0, 0);
}

void ChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOverlays();
    // Qt marks the widget visible before it sends this event, so the visibility check in
    // takePendingPrompt() passes here.
    takePendingPrompt();
}
