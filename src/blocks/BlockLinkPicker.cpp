/*
 * Shows a collapsible picker in which the user searches for records and ticks the ones to link.
 * Every setter stores its value and ends in refreshKey, which builds the request path from the
 * kind, group, block, query and chosen ids and starts a load only when that path changes while the
 * picker is open. Each key change raises a ticket, and a load that wakes to find a newer ticket
 * leaves without touching anything. Replies fill the candidates and a growing table of titles,
 * after which the rows are rebuilt and refreshView decides what is visible.
 */
#include "blocks/BlockLinkPicker.h"

#include "client/CallOutcome.h"
#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

#include <algorithm>

namespace {

QString noBackendMessage()
{
    return QStringLiteral("Start the local backend to find links.");
}

// A button text shows "&" as the start of a shortcut unless doubled.
QString buttonText(QString text)
{
    // "R&D" becomes "R&&D", which the button draws as "R&D".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Runs from inside the click or toggle of a widget it removes, so widgets go through deleteLater;
// deleting at once would destroy the sender while it is still emitting. They are hidden first
// because they remain children of their parent until the event loop deletes them, outside any
// layout. takeAt hands over the layout item, so that is deleted here.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Builds the fixed widgets once; later only the two inner layouts are refilled and visibilities
// switched. No load starts here, since refreshKey is not called.
BlockLinkPicker::BlockLinkPicker(const QString &label, const QString &kind, bool single, ClientSource client,
                                 QWidget *parent)
    : QWidget(parent), m_label(label), m_kind(kind), m_single(single), m_client(std::move(client))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_disclosure = new QToolButton(this);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setFont(AppFont::style(AppFont::TextStyle::Body));
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 8, 0, 8);
    content->setSpacing(8);

    m_chosen = new QWidget(m_content);
    m_chosenLayout = new QVBoxLayout(m_chosen);
    m_chosenLayout->setContentsMargins(0, 0, 0, 0);
    m_chosenLayout->setSpacing(6);
    content->addWidget(m_chosen);

    m_search = new QLineEdit(m_content);
    m_search->setPlaceholderText(QStringLiteral("Search by name"));
    m_search->setClearButtonEnabled(false);
    connect(m_search, &QLineEdit::textChanged, this, &BlockLinkPicker::setQuery);
    content->addWidget(m_search);

    m_errorLabel = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Body), AppTheme::systemRed(), m_content);
    m_errorLabel->setWordWrap(true);
    content->addWidget(m_errorLabel);
    m_progress = new ActivityIndicator(ActivityIndicator::ControlSize::Small, m_content);
    content->addWidget(m_progress, 0, Qt::AlignLeft);
    m_emptyLabel = plainLabel(QStringLiteral("No matching records."), AppFont::style(AppFont::TextStyle::Body),
                              AppTheme::secondaryText(), m_content);
    content->addWidget(m_emptyLabel);

    m_list = new QScrollArea(m_content);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listBody = new QWidget(m_list);
    m_listLayout = new QVBoxLayout(m_listBody);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    m_list->setWidget(m_listBody);
    content->addWidget(m_list);

    m_moreLabel = plainLabel(QStringLiteral("Search by name to narrow the results."),
                             AppFont::style(AppFont::TextStyle::Body), AppTheme::secondaryText(), m_content);
    content->addWidget(m_moreLabel);
    column->addWidget(m_content);
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // These calls use the labels, lists and layouts made above, so they must come last.
    rebuildChosen();
    rebuildCandidates();
    refreshView();
}

// ---- values ---------------------------------------------------------------------------

void BlockLinkPicker::setIDs(const QStringList &ids)
{
    assignIDs(ids, false);
}

// The one place the chosen ids change. The comparison includes order, and an unchanged list ends
// here without a signal or a reload. setIDs passes notify as false, so ids handed in from outside
// are not echoed back through idsChanged; check and uncheck pass true.
void BlockLinkPicker::assignIDs(const QStringList &ids, bool notify)
{
    if (ids == m_ids)
        return;
    m_ids = ids;
    rebuildChosen();
    rebuildCandidates();
    refreshView();
    if (notify)
        emit idsChanged(m_ids);
    refreshKey();
}

void BlockLinkPicker::setBlockID(const QString &blockID)
{
    if (blockID == m_blockID)
        return;
    m_blockID = blockID;
    refreshKey();
}

void BlockLinkPicker::setGroup(const QString &group)
{
    if (group == m_group)
        return;
    m_group = group;
    refreshKey();
}

// Closing turns the key into none, which cancels a load under way; opening again makes a new key
// and so loads afresh, even after an error.
void BlockLinkPicker::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    refreshView();
    refreshKey();
}

void BlockLinkPicker::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Stored before the field is updated: setText emits textChanged, which calls this method
    // again, and that inner call must find the query equal and return.
    m_query = query;
    if (m_search->text() != query)
        m_search->setText(query);
    refreshKey();
}

void BlockLinkPicker::check(const QString &id)
{
    assignIDs(checked(m_ids, id, m_single), true);
}

void BlockLinkPicker::uncheck(const QString &id)
{
    assignIDs(unchecked(m_ids, id), true);
}

// ---- pure rules ----------------------------------------------------------------------------

QString BlockLinkPicker::path(const QString &kind, const QString &group, const QString &blockID, const QString &query,
                              const QStringList &ids)
{
    // The order is fixed because the finished path also serves as the key that is compared as
    // text. Empty values are still sent, as in "q=". Ids "a" and "b" end the path with
    // "&selected=a&selected=b", and ids past the first maxSelectedSent are left out.
    QList<QPair<QString, QString>> items{{QStringLiteral("kind"), kind},
                                         {QStringLiteral("group_id"), group},
                                         {QStringLiteral("block_id"), blockID},
                                         {QStringLiteral("q"), query}};
    for (const QString &id : ids.mid(0, maxSelectedSent))
        items.append({QStringLiteral("selected"), id});
    // Everything but the unreserved characters is escaped: "+" goes as %2B and a
    // space as %20, never as "+", and "&", "=", "#" stay inside their value.
    QStringList encoded;
    for (const auto &[name, value] : items) {
        const QString text = APIClient::encodeQueryValue(value);
        for (const QChar c : text) {
            // One such character drops the whole query, not just the value it is in.
            if (c.unicode() > 0x7E)
                return QStringLiteral("/block-link-options"); // a text without a UTF-8 form
        }
        encoded.append(name + QLatin1Char('=') + text);
    }
    return QStringLiteral("/block-link-options?") + encoded.join(QLatin1Char('&'));
}

// "Records" with a count of 2 gives "Records (2 selected)"; with 0 it stays "Records".
QString BlockLinkPicker::groupLabel(const QString &label, int count)
{
    if (count == 0)
        return label;
    return label + QStringLiteral(" (") + QString::number(count) + QStringLiteral(" selected)");
}

// Tolerates any reply: a missing member or one that is no array gives an empty list, and an
// element without both a text id and a text title is skipped while the others are kept.
QList<BlockLinkPicker::Link> BlockLinkPicker::links(const std::optional<JSONValue> &member)
{
    QList<Link> result;
    const auto elements = member ? member->array() : std::nullopt;
    if (!elements)
        return result;
    for (const JSONValue &element : *elements) {
        const auto id = element[QStringLiteral("id")];
        const auto title = element[QStringLiteral("title")];
        const auto idText = id ? id->string() : std::nullopt;
        const auto titleText = title ? title->string() : std::nullopt;
        if (idText && titleText)
            result.append({*idText, *titleText});
    }
    return result;
}

// In single mode the new id replaces whatever was chosen. Otherwise it goes to the end, and an id
// already present returns the list as it was, which assignIDs then treats as no change.
QStringList BlockLinkPicker::checked(const QStringList &ids, const QString &id, bool single)
{
    if (single)
        return {id};
    if (ids.contains(id))
        return ids;
    return ids + QStringList{id};
}

// Removes every occurrence, so "a", "b", "a" without "a" leaves just "b".
QStringList BlockLinkPicker::unchecked(const QStringList &ids, const QString &id)
{
    QStringList kept = ids;
    kept.removeAll(id);
    return kept;
}

// ---- loading -----------------------------------------------------------------------------

void BlockLinkPicker::refreshKey()
{
    // A closed picker has no key, so changes made while it is closed load nothing until it opens.
    const std::optional<QString> key = m_open ? std::optional<QString>(path()) : std::nullopt;
    if (key == m_key)
        return;
    m_key = key;
    // Typing two letters quickly might raise the ticket from 5 to 7: loads 5 and 6 wake after
    // their pause, see 7 and return, and only load 7 sends a request.
    const quint64 ticket = ++m_ticket; // the load in progress, if any, is cancelled
    if (m_key)
        load(QPointer<BlockLinkPicker>(this), ticket);
}

// Takes a guarded pointer because the picker may be destroyed during either wait; self must be
// tested again after each co_await before anything is read through it.
QCoro::Task<> BlockLinkPicker::load(QPointer<BlockLinkPicker> self, quint64 ticket)
{
    if (!self || !self->m_open)
        co_return;
    // Held in the coroutine's own frame, so it lasts through the request even if the picker goes
    // away.
    const std::optional<APIClient> client = self->m_client ? self->m_client() : std::nullopt;
    if (!client) {
        // Stays until the key changes: a backend that starts later does not clear it.
        self->m_error = noBackendMessage();
        self->refreshView();
        co_return;
    }
    self->m_loading = true;
    self->m_error.reset();
    self->refreshView();

    QCoro::Task<> pause = QCoro::sleepFor(debounce);
    co_await std::move(pause);
    if (!self || self->m_ticket != ticket)
        co_return; // cancelled: the newer load owns every state

    // The ticket is unchanged, so the path built here still matches the key this load was started
    // for.
    QCoro::Task<CallOutcome> call = outcomeOf(client->send(self->path(), QStringLiteral("GET")));
    const CallOutcome outcome = co_await std::move(call);
    if (!self || self->m_ticket != ticket)
        co_return;
    if (!outcome.reply) {
        // The earlier candidates stay in m_items, but refreshView hides them while an error is
        // set.
        self->m_error = outcome.errorText();
        self->m_loading = false;
        self->refreshView();
        co_return;
    }
    const JSONValue &reply = *outcome.reply;
    self->m_items = links(reply[QStringLiteral("items")]);
    const auto more = reply[QStringLiteral("has_more")];
    // Only a boolean true counts; a missing or differently typed member means no more results.
    self->m_hasMore = more && more->boolean() == std::optional<bool>(true);
    // Titles are learned, never forgotten.
    for (const Link &link : links(reply[QStringLiteral("selected")]))
        self->m_names.insert(link.id, link.title);
    for (const Link &link : std::as_const(self->m_items))
        self->m_names.insert(link.id, link.title);
    self->m_loading = false;
    // Follows the storing of the names, since the chosen rows take their titles from displayTitle.
    self->rebuildChosen();
    self->rebuildCandidates();
    self->refreshView();
}

// ---- view --------------------------------------------------------------------------------

void BlockLinkPicker::refreshView()
{
    m_disclosure->setText(buttonText(groupLabel()));
    m_disclosure->setIcon(Icons::icon(m_open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                      AppTheme::secondaryText(), 12));
    m_content->setVisible(m_open);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // An error outranks loading, and loading outranks the results, so at most one of the three is
    // shown.
    const bool showLoading = !m_error && m_loading;
    m_progress->setVisible(showLoading);
    const bool showList = !m_error && !m_loading;
    m_emptyLabel->setVisible(showList && m_items.isEmpty());
    m_list->setVisible(showList && !m_items.isEmpty());
    m_moreLabel->setVisible(showList && m_hasMore);
    emit stateChanged();
}

void BlockLinkPicker::rebuildChosen()
{
    clearLayout(m_chosenLayout);
    QStringList shown;
    for (const QString &id : std::as_const(m_ids)) {
        if (shown.contains(id))
            continue; // one row per id
        shown.append(id);
        auto *row = new QWidget(m_chosen);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel *title = plainLabel(displayTitle(id), AppFont::style(AppFont::TextStyle::Body), AppTheme::text(), row);
        title->setToolTip(plainToolTip(id));
        auto *remove = new AppButton(QStringLiteral("Remove"), AppButton::Kind::Bordered, row);
        remove->setControlSize(AppButton::ControlSize::Small);
        connect(remove, &QPushButton::clicked, this, [this, id] { uncheck(id); });
        line->addWidget(title, 1);
        line->addWidget(remove);
        m_chosenLayout->addWidget(row);
    }
    m_chosen->setVisible(!m_ids.isEmpty());
}

void BlockLinkPicker::rebuildCandidates()
{
    clearLayout(m_listLayout);
    m_boxes.clear();
    for (const Link &link : std::as_const(m_items)) {
        auto *box = new QCheckBox(buttonText(link.title), m_listBody);
        box->setToolTip(plainToolTip(link.id));
        // Set before the connection below, so that filling in the tick does not count as a choice
        // by the user.
        box->setChecked(m_ids.contains(link.id));
        // Copied for the lambda, because link refers into m_items, which the next reply replaces.
        const QString id = link.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                check(id);
            else
                uncheck(id);
        });
        m_listLayout->addWidget(box);
        m_boxes.append(box);
    }
    // As tall as the candidates, up to the list's maximum; then it scrolls.
    const int spacing = m_listLayout->spacing();
    int height = 0;
    for (const QCheckBox *box : std::as_const(m_boxes))
        height += box->sizeHint().height() + spacing;
    // Every box added one spacing, one more than lies between them. Three boxes of 20 with a
    // spacing of 6 sum to 78, giving 72; with no boxes the result would be -6, so it is held at 0.
    m_list->setFixedHeight(std::min(std::max(height - spacing, 0), listMaxHeight));
}
