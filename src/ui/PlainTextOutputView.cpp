#include "ui/PlainTextOutputView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Room above the first row.
constexpr int topMargin = 4;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

PlainTextOutputView::PlainTextOutputView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    relayout();
}

PlainTextOutputView::~PlainTextOutputView() = default;

void PlainTextOutputView::setPlainText(const QString &text)
{
    m_text = text;
    m_anchor = m_position = 0;
    verticalScrollBar()->setValue(0);
    relayout();
}

int PlainTextOutputView::lineHeight() const
{
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int PlainTextOutputView::visibleRows() const
{
    return std::max(1, (viewport()->height() - topMargin) / lineHeight());
}

qsizetype PlainTextOutputView::firstVisibleRow() const
{
    return std::clamp<qsizetype>(verticalScrollBar()->value(), 0, rowCount() - 1);
}

qsizetype PlainTextOutputView::rowEnd(qsizetype row) const
{
    const qsizetype start = rowStart(row);
    qsizetype end = row + 1 < rowCount() ? rowStart(row + 1) : m_text.size();
    if (end > start && m_text.at(end - 1) == QLatin1Char('\n')) {
        --end;
        if (end > start && m_text.at(end - 1) == QLatin1Char('\r'))
            --end;
    }
    return end;
}

QString PlainTextOutputView::rowText(qsizetype row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return m_text.mid(rowStart(row), rowEnd(row) - rowStart(row));
}

qsizetype PlainTextOutputView::rowOf(qsizetype offset) const
{
    const auto after = std::upper_bound(m_rowStarts.cbegin(), m_rowStarts.cend(), quint32(std::max<qsizetype>(offset, 0)));
    return std::max<qsizetype>(0, qsizetype(after - m_rowStarts.cbegin()) - 1);
}

void PlainTextOutputView::relayout()
{
    const qsizetype topOffset = rowStart(firstVisibleRow());
    const qreal charWidth = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0')));
    // The width is taken as if the scroll bar were shown, so that its coming
    // and going never changes the rows.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int width = contentsRect().width() - scrollBar - 2 * textMargin;
    m_columns = std::max(1, int(width / charWidth));

    // One pass over the text: a row starts after each line feed and wherever a
    // line reaches the width, never between the halves of a surrogate pair.
    m_rowStarts.clear();
    m_rowStarts.push_back(0);
    const QChar *data = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype rowBegin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == QLatin1Char('\n')) {
            rowBegin = i + 1;
            if (rowBegin < size)
                m_rowStarts.push_back(quint32(rowBegin));
        } else if (i - rowBegin >= m_columns) {
            qsizetype cut = i;
            if (data[cut].isLowSurrogate() && cut - 1 > rowBegin)
                --cut;
            rowBegin = cut;
            m_rowStarts.push_back(quint32(cut));
        }
    }
    updateScrollBar();
    verticalScrollBar()->setValue(int(std::min<qsizetype>(rowOf(topOffset), INT_MAX)));
    viewport()->update();
}

void PlainTextOutputView::updateScrollBar()
{
    const int rows = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::clamp<qsizetype>(rowCount() - rows, 0, INT_MAX)));
    bar->setPageStep(rows);
    bar->setSingleStep(1);
}

void PlainTextOutputView::prepare(QTextLayout &layout, qsizetype row) const
{
    const QFontMetricsF metrics(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabColumns * metrics.horizontalAdvance(QLatin1Char('0')));
    layout.setText(rowText(row));
    layout.setFont(font());
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setNumColumns(int(layout.text().size()));
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
}

qsizetype PlainTextOutputView::offsetAt(const QPoint &point) const
{
    const qsizetype first = firstVisibleRow();
    const int y = point.y() - topMargin;
    const qsizetype step = y < 0 ? -1 - (-y - 1) / lineHeight() : y / lineHeight();
    const qsizetype row = std::clamp<qsizetype>(first + step, 0, rowCount() - 1);
    QTextLayout layout;
    prepare(layout, row);
    const QTextLine line = layout.lineAt(0);
    const int column = line.isValid() ? line.xToCursor(point.x() - textMargin) : 0;
    return std::min(rowStart(row) + column, rowEnd(row));
}

void PlainTextOutputView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype first = firstVisibleRow();
    const qsizetype last = std::min(rowCount(), first + visibleRows() + 1);
    const qsizetype selectionStart = std::min(m_anchor, m_position);
    const qsizetype selectionEnd = std::max(m_anchor, m_position);
    QTextCharFormat selected;
    selected.setBackground(palette().color(QPalette::Highlight));
    selected.setForeground(palette().color(QPalette::HighlightedText));
    for (qsizetype row = first; row < last; ++row) {
        QTextLayout layout;
        prepare(layout, row);
        QList<QTextLayout::FormatRange> ranges;
        const qsizetype start = std::max(selectionStart, rowStart(row));
        const qsizetype end = std::min(selectionEnd, rowEnd(row));
        if (end > start)
            ranges.append({int(start - rowStart(row)), int(end - start), selected});
        layout.draw(&painter, QPointF(textMargin, topMargin + (row - first) * lineHeight()), ranges);
    }
}

void PlainTextOutputView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void PlainTextOutputView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void PlainTextOutputView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void PlainTextOutputView::setSelection(qsizetype anchor, qsizetype position)
{
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    m_position = std::clamp<qsizetype>(position, 0, m_text.size());
    viewport()->update();
}

QString PlainTextOutputView::selectedText() const
{
    const qsizetype start = std::min(m_anchor, m_position);
    return m_text.mid(start, std::max(m_anchor, m_position) - start);
}

void PlainTextOutputView::selectAll()
{
    setSelection(0, m_text.size());
}

void PlainTextOutputView::copy() const
{
    if (m_anchor != m_position)
        QGuiApplication::clipboard()->setText(selectedText());
}

void PlainTextOutputView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype offset = offsetAt(event->position().toPoint());
    setSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : offset, offset);
}

void PlainTextOutputView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls a row at a time.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    setSelection(m_anchor, offsetAt(point));
}

void PlainTextOutputView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype offset = offsetAt(event->position().toPoint());
    const qsizetype row = rowOf(offset);
    qsizetype start = offset;
    qsizetype end = offset;
    while (start > rowStart(row) && isWordCharacter(m_text.at(start - 1)))
        --start;
    while (end < rowEnd(row) && isWordCharacter(m_text.at(end)))
        ++end;
    setSelection(start, end);
}

void PlainTextOutputView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PlainTextOutputView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copy"), this, &PlainTextOutputView::copy);
    copyAction->setEnabled(m_anchor != m_position);
    menu.addAction(QStringLiteral("Select All"), this, &PlainTextOutputView::selectAll);
    menu.exec(event->globalPos());
}

QSize PlainTextOutputView::sizeHint() const
{
    return QSize(400, 8 * lineHeight() + topMargin);
}

QSize PlainTextOutputView::minimumSizeHint() const
{
    return QSize(80, 2 * lineHeight() + topMargin);
}
