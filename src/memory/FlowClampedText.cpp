/*
 * Wraps plain text to a pixel width, clamps it to a number of lines, and measures or draws the
 * result. The line breaking is done in one place: the height is the count of those lines times the
 * line spacing, and painting steps down by the same spacing. The label passes its own text, font
 * and limit to these functions, so its height and its drawing agree as long as both use the same
 * font and width. No layout is kept between calls.
 */
#include "memory/FlowClampedText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace FlowClampedText {

namespace {
// QTextLayout breaks lines only at the Unicode line separator.
QString withLineSeparators(QString text)
{
    // The pair goes first: replaced one character at a time, "a\r\nb" would get two separators and
    // show a blank line.
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return text;
}

// A wrapped line keeps the spaces it broke at; they would only push it past the width.
QString withoutTrailingSpace(QString line)
{
    // A line of nothing but spaces becomes empty but keeps its place in the list, so blank lines
    // still take up height.
    while (!line.isEmpty() && (line.back() == QChar::LineSeparator || line.back() == QLatin1Char(' ')))
        line.chop(1);
    return line;
}
} // namespace

QStringList lines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (text.isEmpty())
        return {};
    // Zero and negative widths count as one pixel, for wrapping and eliding alike.
    width = std::max(width, 1);
    const QString prepared = withLineSeparators(text);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QPair<int, int>> spans;
    layout.beginLayout();
    // The width must be set before the next line is created, because it decides how much text this
    // line takes. The loop runs to the end of the text even with a limit, since the number of
    // spans tells whether anything is cut.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    // With maxLines 3, five spans are cut to three, while three spans are shown whole. A limit of
    // 0 or less never cuts.
    const bool cut = maxLines > 0 && spans.size() > maxLines;
    const qsizetype count = cut ? maxLines : spans.size();
    QStringList result;
    for (qsizetype i = 0; i < count; ++i)
        result.append(withoutTrailingSpace(prepared.mid(spans[i].first, spans[i].second)));
    if (cut) {
        // The last line shows as much of its own paragraph as fits, and the cut.
        const QFontMetrics metrics(font);
        const int start = spans[count - 1].first;
        qsizetype end = prepared.indexOf(QChar::LineSeparator, start);
        if (end < 0)
            end = prepared.size();
        const QString rest = withoutTrailingSpace(prepared.mid(start, end - start));
        QString last = metrics.elidedText(rest, Qt::ElideRight, width);
        // Unchanged text means this paragraph fits and the cut lies in a later one, so the mark is
        // added by hand: "a\nb\nc" with maxLines 2 ends in "b…". Eliding again covers the case
        // where the added mark no longer fits.
        if (last == rest)
            last = metrics.elidedText(rest + ellipsis, Qt::ElideRight, width);
        result.back() = last;
    }
    return result;
}

int height(const QString &text, const QFont &font, int width, int maxLines)
{
    return int(lines(text, font, width, maxLines).size()) * QFontMetrics(font).lineSpacing();
}

void paint(QPainter &painter, const QRect &rect, const QString &text, int maxLines)
{
    const QFontMetrics metrics(painter.font());
    int y = rect.top();
    for (const QString &line : lines(text, painter.font(), rect.width(), maxLines)) {
        // The lines run on past the bottom of the rectangle if it is too low for them; its height
        // is not consulted.
        painter.drawText(QRect(rect.left(), y, rect.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

} // namespace FlowClampedText

FlowClampedLabel::FlowClampedLabel(const QString &text, const QFont &font, const QColor &color, int maxLines,
                                   QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(maxLines)
{
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void FlowClampedLabel::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    // Another text may wrap to another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QStringList FlowClampedLabel::shownLines() const
{
    return FlowClampedText::lines(m_text, font(), width(), m_maxLines);
}

int FlowClampedLabel::heightForWidth(int width) const
{
    return FlowClampedText::height(m_text, font(), width, m_maxLines);
}

QSize FlowClampedLabel::sizeHint() const
{
    const int width = 400;
    return {width, heightForWidth(width)};
}

QSize FlowClampedLabel::minimumSizeHint() const
{
    // Width 0 lets a layout narrow the label freely, and the text then wraps into more lines.
    return {0, m_text.isEmpty() ? 0 : QFontMetrics(font()).lineSpacing()};
}

void FlowClampedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The painter's font is what paint() wraps with, so it has to be the one heightForWidth()
    // measures with.
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    FlowClampedText::paint(painter, rect(), m_text, m_maxLines);
}
