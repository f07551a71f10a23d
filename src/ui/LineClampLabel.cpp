/*
 * Wraps, clamps and paints a text through one function: clampLines() works out the lines, and
 * visibleLines() feeds them to both heightForWidth() and paintEvent(), so the height asked of a
 * layout and the lines drawn agree. Nothing is cached; the lines are computed again on each
 * request from the current text, font and width. The setters and event handlers therefore only ask
 * for a new geometry, a repaint or both.
 */
#include "ui/LineClampLabel.h"

#include "ui/AppTheme.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

LineClampLabel::LineClampLabel(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines)), m_color(AppTheme::text())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text);
}

void LineClampLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void LineClampLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList LineClampLabel::visibleLines(int width) const
{
    return clampLines(m_text, font(), width, m_maxLines);
}

QStringList LineClampLabel::clampLines(const QString &text, const QFont &font, int width, int maxLines)
{
    const int available = std::max(1, width);
    maxLines = std::max(1, maxLines);
    QString source = text;
    // QTextLayout starts a new line at U+2028 but not at a plain line feed. The swap is one
    // character for one, so positions stay the same.
    source.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(source, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        ranges.append({line.textStart(), line.textLength()});
        // One line beyond the limit is enough to know that text is left over, so a long text is
        // not broken into lines to its end.
        if (ranges.size() > maxLines)
            break;
    }
    layout.endLayout();

    const auto chopTrailing = [](QString piece) {
        while (!piece.isEmpty() && piece.back().isSpace()) // U+2028 counts as a space
            piece.chop(1);
        return piece;
    };
    QStringList lines;
    for (int i = 0; i < ranges.size() && i < maxLines; ++i)
        lines.append(chopTrailing(source.mid(ranges.at(i).first, ranges.at(i).second)));
    if (ranges.size() > maxLines) {
        // With maxLines 2 and a text that wraps to 5 lines, the loop above stops at 3 ranges; the
        // second line is then replaced by everything from its own start on, joined into one line
        // and elided.
        QString rest = source.mid(ranges.at(maxLines - 1).first);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines.last() = QFontMetrics(font).elidedText(chopTrailing(rest), Qt::ElideRight, available);
    }
    if (lines.isEmpty())
        lines.append(QString());
    return lines;
}

int LineClampLabel::heightForWidth(int width) const
{
    return int(visibleLines(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize LineClampLabel::sizeHint() const
{
    const int natural = QFontMetrics(font()).horizontalAdvance(m_text) + 1;
    // Until the widget is created its width is only Qt's default, not one a layout gave, so the
    // natural width is used instead.
    const int width = this->width() > 0 && testAttribute(Qt::WA_WState_Created) ? this->width() : natural;
    return {std::min(natural, 480), heightForWidth(width)};
}

QSize LineClampLabel::minimumSizeHint() const
{
    return {16, QFontMetrics(font()).lineSpacing()};
}

void LineClampLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only a new width can change the wrapping; a change in height alone needs no new request to
    // the layout.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

void LineClampLabel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        update();
    }
}

void LineClampLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    int y = 0;
    for (const QString &line : visibleLines(width())) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         line);
        y += metrics.lineSpacing();
    }
}
