/*
 * Shows the Channels screen and connects it to a ChannelsModel that it owns. User actions go to
 * the model as requests, and the widgets change when the model signals new values. refreshCards()
 * matches the cards to the reported list, and refreshControls() enables the switch and the Refresh
 * button. Showing the view starts the model's polling and hiding it stops it.
 */
#include "integrations/ChannelsView.h"

#include "client/BoundedText.h"
#include "integrations/ChannelConnectionCard.h"
#include "integrations/ChannelsModel.h"
#include "runtime/BackendManager.h"
#include "runtime/ClientFollowing.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/ScrollingColumn.h"
#include "ui/ToggleSwitch.h"
#include "ui/UIComponents.h"
#include "ui/WidgetPlacement.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

ChannelsView::ChannelsView(BackendManager *backend, QWidget *parent)
    : QWidget(parent), m_model(new ChannelsModel(this))
{
    paintCanvas(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new WorkspaceHeader(QStringLiteral("Channels"), QStringLiteral("bubble.left.and.bubble.right"), subtitle,
                                   this);
    layout->addWidget(m_header);
    layout->addWidget(new HairlineDivider(this));

    // scrollingColumn() fills in this pointer; the sections below are added to it from top to
    // bottom.
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = scrollingColumn(QMargins(22, 18, 22, 22), 14, column, this);
    layout->addWidget(scroll, 1);
    QWidget *content = scroll->widget();

    m_problem = plainLabel(QString(), AppFont::style(TextStyle::Callout), AppTheme::systemRed(), content);
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_problem->hide();
    column->addWidget(m_problem);

    auto *sendCard = new SurfaceCard(content);
    m_sendSwitch = new ToggleSwitch(QStringLiteral("Allow built-in tools to send messages"), sendCard);
    sendCard->contentLayout()->addWidget(m_sendSwitch);
    auto *sendCaption = plainLabel(QStringLiteral("Tools can list chats and read messages after pairing. Enable sending "
                                                  "when you want the assistant to send messages you request."),
                                   AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), sendCard);
    sendCaption->setWordWrap(true);
    sendCard->contentLayout()->addWidget(sendCaption);
    column->addWidget(sendCard);

    // The cards get a container and layout of their own, so refreshCards() can add, remove and
    // reorder them without disturbing the sections around them.
    auto *cardsArea = new QWidget(content);
    m_cardsLayout = new QVBoxLayout(cardsArea);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(14);
    column->addWidget(cardsArea);

    auto *footer = plainLabel(QStringLiteral("Keep the backend running to receive messages. Sessions are stored on the "
                                             "backend device. WhatsApp history includes messages synced to this "
                                             "linked device."),
                              AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), content);
    footer->setWordWrap(true);
    column->addWidget(footer);

    m_refresh = new AppButton(QStringLiteral("Refresh"), AppButton::Kind::Bordered, content);
    column->addWidget(m_refresh, 0, Qt::AlignLeft);
    column->addStretch(1);

    // The switch moves only when a reply reports the new value: the click is
    // taken back at once and becomes a request.
    connect(m_sendSwitch, &QAbstractButton::clicked, this, [this](bool wanted) {
        // With sending off, a click passes true in wanted, the switch goes back to off, and the
        // request carries true. setChecked() does not emit clicked, so putting the switch back
        // cannot start a second request.
        m_sendSwitch->setChecked(m_model->sendEnabled());
        m_model->perform(QStringLiteral("permissions"), {{QStringLiteral("send_enabled"), JSONValue(wanted)}});
    });
    connect(m_refresh, &QPushButton::clicked, m_model, [model = m_model] { model->refresh(); });

    connect(m_model, &ChannelsModel::channelsChanged, this, &ChannelsView::refreshCards);
    connect(m_model, &ChannelsModel::sendEnabledChanged, this,
            [this] { m_sendSwitch->setChecked(m_model->sendEnabled()); });
    // Existing cards learn of the busy state here and not in refreshCards(), which passes it just
    // to cards it creates.
    connect(m_model, &ChannelsModel::busyChanged, this, [this] {
        for (ChannelConnectionCard *card : cards())
            card->setBusy(m_model->busy());
        refreshControls();
    });
    connect(m_model, &ChannelsModel::clientChanged, this, &ChannelsView::refreshControls);
    // One signal serves both problem texts. If an action's error is cleared while a connection
    // error remains, the line switches to that one instead of hiding.
    connect(m_model, &ChannelsModel::problemChanged, this, [this] {
        m_problem->setText(BoundedText::banner(m_model->problem()));
        m_problem->setVisible(!m_model->problem().isEmpty());
    });

    // Done after the signals are connected, so a client that arrives from here on is noticed. The
    // explicit refreshControls() sets the starting state even if no signal has fired.
    followClient(backend, m_model);
    refreshControls();
}

// Walks the fixed name list rather than the map, so the result has the display order. Channels
// without a card are skipped, so the list holds no null pointers.
QList<ChannelConnectionCard *> ChannelsView::cards() const
{
    QList<ChannelConnectionCard *> list;
    for (const QString &name : ChannelsModel::channelNames) {
        if (ChannelConnectionCard *card = m_cards.value(name))
            list.append(card);
    }
    return list;
}

ChannelConnectionCard *ChannelsView::card(const QString &name) const
{
    return m_cards.value(name);
}

void ChannelsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->activate();
}

// This ends the polling but not an action in flight, whose reply the model can still apply while
// the view is hidden.
void ChannelsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->deactivate();
}

// One card per known channel the list names, in the fixed order; a card lives
// while its channel stays listed, so its fields keep what the user typed.
void ChannelsView::refreshCards()
{
    QList<QWidget *> order;
    for (const QString &name : ChannelsModel::channelNames) {
        const std::optional<JSONValue> entry = m_model->entry(name);
        // The lookup inserts an empty entry for a name that has none, so the branch below removes
        // it again even when there was no card. The reference is invalid after that removal, which
        // is why the loop moves on at once.
        QPointer<ChannelConnectionCard> &card = m_cards[name];
        if (!entry) {
            if (card)
                WidgetPlacement::discard(card);
            m_cards.remove(name);
            continue;
        }
        if (card) {
            card->setEntry(*entry);
        } else {
            // The callback captures the model rather than the view, as that is the one object it
            // needs.
            ChannelsModel *model = m_model;
            card = new ChannelConnectionCard(
                name, *entry, m_model->busy(),
                [model](QString path, JSONValue::Object payload) { return model->perform(path, payload); },
                m_cardsLayout->parentWidget());
        }
        order.append(card);
    }
    // If the list first names just telegram, the order holds that one card; when whatsapp appears
    // later its new card comes before the existing one, which is kept.
    WidgetPlacement::placeInOrder(m_cardsLayout, order);
}

// The switch is off during an action because perform() would refuse a second one. Refresh stays
// available then, since refresh() does not depend on the busy flag to send its request.
void ChannelsView::refreshControls()
{
    const bool hasClient = m_model->client().has_value();
    m_sendSwitch->setEnabled(hasClient && !m_model->busy());
    m_refresh->setEnabled(hasClient);
}
