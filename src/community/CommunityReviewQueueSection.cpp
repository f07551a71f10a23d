/*
 * Shows the review queue as a scrolling column that builds its cards lazily. Each queue change
 * runs rebuild(), which matches the slots to the listed uploads by id, reusing those that stay.
 * Scrolling, resizing, showing and rebuilding all lead to scheduleBuild(), which queues a single
 * buildVisible() pass for the next turn of the event loop. That pass compares slot geometry with
 * the visible part and fills the slots near it, repeating until a pass builds nothing.
 */
#include "community/CommunityReviewQueueSection.h"

#include "community/CommunityModerationCard.h"
#include "community/CommunityReviewQueueModel.h"
#include "community/CommunityStore.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

CommunityReviewQueueSection::CommunityReviewQueueSection(std::shared_ptr<CommunityStore> store, QWidget *parent)
    : QWidget(parent), m_model(new CommunityReviewQueueModel(std::move(store), this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(new HeadingLabel(heading, this));
    // Fetches the heading back to replace its font; this relies on it being the first item of the
    // layout.
    auto *title = static_cast<QLabel *>(titles->itemAt(0)->widget());
    title->setFont(AppFont::display(22, QFont::DemiBold));
    titles->addWidget(plainLabel(caption, AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), this));
    header->addLayout(titles, 1);
    m_refresh = new AppButton(QStringLiteral("Refresh queue"), AppButton::Kind::Bordered, this);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A container, not a control: Tab goes to what it holds, which it scrolls into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    paintCanvas(content);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 24);
    m_column->setSpacing(12);
    // The stretch stays last, as slots are inserted before it, and takes up spare height so that a
    // few cards sit at the top.
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    m_empty = new EmptyStateCard(QStringLiteral("checkmark.shield"), emptyTitle, emptyMessage, std::nullopt, {}, this);
    column->addWidget(m_empty, 1);

    // Resizing the viewport can reveal slots without moving the scroll bar, so valueChanged alone
    // would miss it.
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CommunityReviewQueueSection::scheduleBuild);
    connect(m_refresh, &QAbstractButton::clicked, m_model, &CommunityReviewQueueModel::refreshQueue);
    connect(m_model, &CommunityReviewQueueModel::queueChanged, this, &CommunityReviewQueueSection::rebuild);
    // The store may already hold a queue, for which no signal will come.
    rebuild();
}

// The place of one upload in the column: empty at the estimated height until
// its card is built, then the card.
class CommunityReviewQueueSection::CardSlot final : public QWidget
{
public:
    CardSlot(const CommunityUpload &upload, QWidget *parent) : QWidget(parent), m_upload(upload)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(estimatedCardHeight);
    }

    CommunityModerationCard *card() const { return m_card; }

    // Keeps the newest upload even before there is a card, so a later build() starts from current
    // data.
    void setUpload(const CommunityUpload &upload)
    {
        m_upload = upload;
        if (m_card)
            m_card->setUpload(upload);
    }

    void build(CommunityReviewQueueModel *model)
    {
        if (m_card)
            return;
        m_card = new CommunityModerationCard(model, m_upload, this);
        layout()->addWidget(m_card);
        // A child created under a visible parent starts hidden.
        m_card->show();
        // setFixedHeight() set both the minimum and the maximum, so both are lifted to let the
        // card choose its height.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }

private:
    CommunityUpload m_upload;
    CommunityModerationCard *m_card = nullptr;
};

QList<CommunityModerationCard *> CommunityReviewQueueSection::cards() const
{
    QList<CommunityModerationCard *> ordered;
    // Walks the queue because the hash has no order. An id listed twice leads to the same card,
    // which is added once.
    for (const CommunityUpload &upload : m_model->queue()) {
        CommunityModerationCard *built = card(upload.id);
        if (built && !ordered.contains(built))
            ordered.append(built);
    }
    return ordered;
}

CommunityModerationCard *CommunityReviewQueueSection::card(const QString &uploadID) const
{
    const CardSlot *slot = m_slots.value(uploadID);
    return slot ? slot->card() : nullptr;
}

// Also runs after a failed load, as the model reports both through queueChanged(). Example: with
// slots A and B and a new queue B, C, slot A is deleted, B moves to index 0 and C gets a new slot
// at index 1.
void CommunityReviewQueueSection::rebuild()
{
    const QList<CommunityUpload> &queue = m_model->queue();
    QSet<QString> listed;
    for (const CommunityUpload &upload : queue)
        listed.insert(upload.id);
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletes the card along with its slot, and Qt takes the slot out of the layout.
        delete it.value();
        it = m_slots.erase(it);
    }
    // The slots in the queue's order, each one reused when its upload stays.
    int index = 0;
    QSet<QString> placed;
    for (const CommunityUpload &upload : queue) {
        if (placed.contains(upload.id))
            continue; // the service listed the same id twice: one card
        placed.insert(upload.id);
        CardSlot *slot = m_slots.value(upload.id);
        if (slot) {
            slot->setUpload(upload);
            // Removes only the layout item; the slot and its card live on and are inserted again
            // at their new place.
            m_column->removeWidget(slot);
        } else {
            slot = new CardSlot(upload, m_scroll->widget());
            m_slots.insert(upload.id, slot);
        }
        m_column->insertWidget(index++, slot);
    }
    m_scroll->setVisible(!queue.isEmpty());
    // "Queue is clear" is the service's answer: not shown while the last load failed.
    m_empty->setVisible(queue.isEmpty() && !m_model->loadError());
    scheduleBuild();
}

void CommunityReviewQueueSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleBuild();
}

bool CommunityReviewQueueSection::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the event goes on, so the viewport still handles its own resize.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleBuild();
    return QWidget::eventFilter(watched, event);
}

// Once the layout has placed the slots: geometry is only known then.
void CommunityReviewQueueSection::scheduleBuild()
{
    // Several requests before the queued call runs, such as a burst of scroll steps, share one
    // pass.
    if (m_buildScheduled)
        return;
    m_buildScheduled = true;
    QMetaObject::invokeMethod(this, &CommunityReviewQueueSection::buildVisible, Qt::QueuedConnection);
}

void CommunityReviewQueueSection::buildVisible()
{
    // Reset before any return, or later requests would be ignored. A pass that finds the section
    // hidden does nothing, and showEvent() asks again.
    m_buildScheduled = false;
    if (!isVisible() || m_slots.isEmpty())
        return;
    // Applies pending layout changes now; slots just inserted or resized would otherwise report
    // old geometry.
    if (QLayout *layout = m_scroll->widget()->layout())
        layout->activate();
    const QRect shown(0, m_scroll->verticalScrollBar()->value(), m_scroll->viewport()->width(),
                      m_scroll->viewport()->height());
    // In the content widget's coordinates, like the slots' geometry. Scrolled to 1000 with a
    // viewport 600 high, the wanted band runs from 600 to 2000.
    const QRect wanted = shown.adjusted(0, -buildMargin, 0, buildMargin);
    bool built = false;
    for (CardSlot *slot : std::as_const(m_slots)) {
        if (slot->card() || !slot->geometry().intersects(wanted))
            continue;
        slot->build(m_model);
        built = true;
    }
    // A built card may be shorter than its estimate and bring more slots into view.
    if (built)
        scheduleBuild();
}
