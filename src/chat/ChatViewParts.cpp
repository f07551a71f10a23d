/*
 * Draws and lays out three small widgets: a capsule showing an elided title, a vertical fade from
 * the canvas colour to nothing, and a wrapping grid of chips. The title's text drives its size
 * hint, the width it is then given decides the eliding, and the result is painted through a cached
 * pixmap. The grid reports its height for a width and places its chips with the same column
 * arithmetic, so the two have to change together.
 */
#include "chat/ChatViewParts.h"

#include "client/BoundedText.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace {
constexpr qreal titleSize = 13;
constexpr int titleMinimumWidth = 60;

QFont titleFont()
{
    return AppFont::system(titleSize, QFont::Medium);
}
} // namespace

// ---- title pill ------------------------------------------------------------------------

TitlePill::TitlePill(QWidget *parent) : QWidget(parent)
{
    // The hint is the upper bound: a layout may squeeze the pill, which then elides, but does not
    // stretch it past its text.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFont(titleFont());
}

void TitlePill::setTitle(const QString &fullTitle)
{
    // The backend names the chat; a pill holds one line of it.
    const QString title = BoundedText::title(fullTitle);
    if (title == m_title)
        return;
    m_title = title;
    setToolTip(plainToolTip(title));
    setAccessibleName(title);
    // The size hint follows the title, so the layout must ask again; the repaint is requested
    // separately because a new title of equal width changes no geometry.
    updateGeometry();
    update();
}

QString TitlePill::shownTitle() const
{
    // Undoes the sum in sizeHint(), so a pill at its hinted width shows the whole title. A very
    // narrow pill would give a negative room, hence the clamp to 0.
    const QMargins shadow = shadowMargins();
    const int room = width() - shadow.left() - shadow.right() - 2 * paddingH;
    return QFontMetrics(font()).elidedText(m_title, Qt::ElideMiddle, std::max(room, 0));
}

QSize TitlePill::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins shadow = shadowMargins();
    return {metrics.horizontalAdvance(m_title) + 2 * paddingH + shadow.left() + shadow.right() + 1,
            metrics.height() + 2 * paddingV + shadow.top() + shadow.bottom()};
}

QSize TitlePill::minimumSizeHint() const
{
    // A short title keeps its own width as the minimum: a hint of 45 stays 45, while a hint of 200
    // may shrink to 60.
    return {std::min(sizeHint().width(), titleMinimumWidth), sizeHint().height()};
}

void TitlePill::paintEvent(QPaintEvent *)
{
    // The pill is drawn once per size and title: rows scrolling under it
    // repaint it often, and the soft shadow is costly to draw.
    const qreal ratio = devicePixelRatioF();
    const QString shown = shownTitle();
    // The pixmap is sized in device pixels, so moving to a screen with another ratio also redraws
    // it. The elided text is compared, not the full title, as that is what was drawn.
    if (m_cache.isNull() || m_cache.size() != size() * ratio || m_cache.devicePixelRatio() != ratio
        || m_cachedTitle != shown) {
        m_cache = QPixmap(size() * ratio);
        m_cache.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, and the area around the capsule must stay
        // see-through.
        m_cache.fill(Qt::transparent);
        QPainter cache(&m_cache);
        paintPill(cache, shown);
        m_cachedTitle = shown;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}

void TitlePill::paintPill(QPainter &painter, const QString &shown) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    const qreal radius = capsule.height() / 2;
    paintSoftShadow(painter, capsule, radius, 8, 2, 0.05);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::surface());
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(QPen(AppTheme::border(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the whole 1-wide outline inside the capsule's edge.
    painter.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.setPen(AppTheme::text());
    painter.setFont(font());
    painter.drawText(capsule.adjusted(paddingH, 0, -paddingH, 0), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

// ---- fade band --------------------------------------------------------------------------

FadeBand::FadeBand(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(bandHeight);
}

void FadeBand::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, AppTheme::canvas());
    // The canvas colour at zero opacity, so only the opacity changes along the fade and not the
    // hue.
    gradient.setColorAt(1, AppTheme::withOpacity(AppTheme::canvas(), 0));
    painter.fillRect(rect(), gradient);
}

// ---- suggestion grid ------------------------------------------------------------------------

SuggestionGrid::SuggestionGrid(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SuggestionGrid::addChip(SuggestionChip *chip)
{
    chip->setParent(this);
    m_chips.append(chip);
    // Changing the parent hides a widget, so the chip has to be shown again.
    chip->show();
    updateGeometry();
    place();
}

int SuggestionGrid::columnsFor(int width)
{
    // n columns need n minimum widths and n - 1 gaps; adding one gap to both sides gives this
    // division. Two minimum widths plus one gap yield 2, a pixel less yields 1.
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

int SuggestionGrid::heightForWidth(int width) const
{
    if (m_chips.isEmpty())
        return 0;
    // Fewer chips than possible columns share the full width instead of leaving empty columns.
    const int columns = std::min<int>(columnsFor(width), int(m_chips.size()));
    const int columnWidth = (width - (columns - 1) * spacing) / columns;
    int height = 0;
    for (qsizetype start = 0; start < m_chips.size(); start += columns) {
        int row = 0;
        for (qsizetype i = start; i < std::min<qsizetype>(start + columns, m_chips.size()); ++i)
            row = std::max(row, m_chips.at(i)->heightForWidth(columnWidth));
        height += row + (start > 0 ? spacing : 0);
    }
    return height;
}

QSize SuggestionGrid::sizeHint() const
{
    const int width = 3 * minimumColumnWidth + 2 * spacing;
    return {width, heightForWidth(width)};
}

QSize SuggestionGrid::minimumSizeHint() const
{
    return {minimumColumnWidth, heightForWidth(minimumColumnWidth)};
}

void SuggestionGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SuggestionGrid::place()
{
    if (m_chips.isEmpty())
        return;
    const int columns = std::min<int>(columnsFor(width()), int(m_chips.size()));
    const int columnWidth = (width() - (columns - 1) * spacing) / columns;
    int y = 0;
    for (qsizetype start = 0; start < m_chips.size(); start += columns) {
        const qsizetype end = std::min<qsizetype>(start + columns, m_chips.size());
        int row = 0;
        for (qsizetype i = start; i < end; ++i)
            row = std::max(row, m_chips.at(i)->heightForWidth(columnWidth));
        // A second pass, since the row's height is known only once its tallest chip is measured;
        // every chip in the row gets that height.
        for (qsizetype i = start; i < end; ++i)
            m_chips.at(i)->setGeometry(int(i - start) * (columnWidth + spacing), y, columnWidth, row);
        y += row + spacing;
    }
}
