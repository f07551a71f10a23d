/*
 * Shows the steps of a run as cards in a scrolling column and builds those cards lazily. A new
 * list of steps is compared with the shown one, cards after the first difference are deleted, and
 * another batch is built. Scroll bar signals then ask for more batches as the end comes near.
 * Throughout, the card at index i belongs to the step at index i, and there are no more cards than
 * steps.
 */
#include "automation/PlayTraceList.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/LineClampLabel.h"
#include "ui/ScrollingColumn.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr qreal cardRadius = 10;

QLabel *codeLabel(const QString &text, const QColor &color, qreal size, QWidget *parent)
{
    auto *label = plainLabel(text, AppFont::monospaced(size), color, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Pretty JSON: lines are not wrapped but cut at the card's edge, so ten lines stay ten.
QLabel *jsonLabel(const QString &text, QWidget *parent)
{
    // The text is cut before the label is made, so the label holds just the lines it shows.
    auto *label = codeLabel(PlayRunReply::firstLines(text, PlayRunReply::StepCard::maxLines),
                            AppTheme::secondaryText(), 11, parent);
    label->setWordWrap(false);
    // Ignored makes the layout disregard the width the text asks for, so one very long JSON line
    // cannot widen the card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

PlayTraceCard::PlayTraceCard(const PlayRunReply::StepCard &card, QWidget *parent) : QWidget(parent), m_card(card)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_position = plainLabel(card.position, AppFont::monospaced(11), AppTheme::tertiaryText(), this);
    titleRow->addWidget(m_position, 0, Qt::AlignTop);
    // Stretch 1 gives the title the spare width of the row, while position and status keep the
    // width they need.
    m_title = new LineClampLabel(card.title, 2, this);
    m_title->setFont(AppFont::system(12.5, QFont::DemiBold));
    m_title->setColor(AppTheme::text());
    titleRow->addWidget(m_title, 1, Qt::AlignTop);
    m_status = plainLabel(card.statusLine, AppFont::system(10.5, QFont::DemiBold),
                          card.statusIsError ? AppTheme::systemRed() : AppTheme::secondaryText(), this);
    titleRow->addWidget(m_status, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    if (card.error) {
        m_error = codeLabel(*card.error, AppTheme::systemRed(), 11.5, this);
        m_error->setWordWrap(true);
        column->addWidget(m_error);
    }
    if (card.output) {
        m_output = jsonLabel(*card.output, this);
        column->addWidget(m_output);
    }
    if (card.result) {
        m_result = jsonLabel(*card.result, this);
        column->addWidget(m_result);
    }
}

void PlayTraceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel is taken off each side because a pen of width 1 is centred on its path. In a
    // widget 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 100, so nothing is
    // clipped.
    const QRectF rect = QRectF(this->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(rect, cardRadius);
    painter.fillPath(shape, AppTheme::surfaceMuted());
    painter.setPen(QPen(AppTheme::withOpacity(AppTheme::border(), 0.6 * AppTheme::border().alphaF()), 1));
    painter.drawPath(shape);
}

PlayTraceList::PlayTraceList(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = scrollingColumn(QMargins(14, 12, 14, 14), 10, m_column, this);
    // The stretch stays last, since buildMore inserts cards in front of it. It takes up spare
    // height and keeps a short list at the top.
    m_column->addStretch(1);
    layout->addWidget(m_scroll);
    // With a maximum of 1000, the next batch is built from value 800 on.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_scroll->verticalScrollBar()->maximum() - 200)
            buildMore();
    });
    // A maximum of 0 means that everything fits and no scrolling can happen, so valueChanged would
    // not ask for more. Each batch that changes the range leads back here until the view is filled
    // or the steps run out.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum == 0 || m_scroll->verticalScrollBar()->value() >= maximum - 200)
            buildMore();
    });
}

void PlayTraceList::setSteps(const JSONValue::Array &steps)
{
    // Cards of the steps both lists share in the same places stay.
    qsizetype kept = 0;
    while (kept < m_cards.size() && kept < steps.size() && steps.at(kept) == m_steps.at(kept))
        ++kept;
    while (m_cards.size() > kept)
        delete m_cards.takeLast();
    // Replaced only after the comparison above, which needs the old steps to tell what the
    // existing cards show.
    m_steps = steps;
    buildMore();
}

void PlayTraceList::buildMore()
{
    // Only a batch beyond what is on screen: long traces are built as they are scrolled to.
    const qsizetype target = std::min<qsizetype>(m_steps.size(), m_cards.size() + batchSize);
    if (m_cards.size() >= target)
        return;
    QWidget *holder = m_column->parentWidget();
    while (m_cards.size() < target) {
        const qsizetype index = m_cards.size();
        auto *card = new PlayTraceCard(PlayRunReply::StepCard::of(m_steps.at(index), int(index) + 1), holder);
        m_column->insertWidget(int(index), card);
        m_cards.append(card);
    }
}
