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
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_scroll);
    paintCanvas(content);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 24);
    m_column->setSpacing(12);
    m_column->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    m_empty = new EmptyStateCard(QStringLiteral("checkmark.shield"), emptyTitle, emptyMessage, std::nullopt, {}, this);
    column->addWidget(m_empty, 1);

    connect(m_refresh, &QAbstractButton::clicked, m_model, &CommunityReviewQueueModel::refreshQueue);
    connect(m_model, &CommunityReviewQueueModel::queueChanged, this, &CommunityReviewQueueSection::rebuild);
    rebuild();
}

QList<CommunityModerationCard *> CommunityReviewQueueSection::cards() const
{
    QList<CommunityModerationCard *> ordered;
    for (const CommunityUpload &upload : m_model->queue()) {
        if (CommunityModerationCard *card = m_cards.value(upload.id))
            ordered.append(card);
    }
    return ordered;
}

void CommunityReviewQueueSection::rebuild()
{
    const QList<CommunityUpload> &queue = m_model->queue();
    QSet<QString> listed;
    for (const CommunityUpload &upload : queue)
        listed.insert(upload.id);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_cards.erase(it);
    }
    // The cards in the queue's order, each one reused when its upload stays.
    int index = 0;
    QSet<QString> placed;
    for (const CommunityUpload &upload : queue) {
        if (placed.contains(upload.id))
            continue; // the service listed the same id twice: one card
        placed.insert(upload.id);
        CommunityModerationCard *card = m_cards.value(upload.id);
        if (card) {
            card->setUpload(upload);
            m_column->removeWidget(card);
        } else {
            card = new CommunityModerationCard(m_model, upload, m_scroll->widget());
            m_cards.insert(upload.id, card);
        }
        m_column->insertWidget(index++, card);
    }
    m_scroll->setVisible(!queue.isEmpty());
    m_empty->setVisible(queue.isEmpty());
}
