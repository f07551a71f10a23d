/*
 * Shows read-only plain text in rows of a fixed number of columns, built to handle very long
 * output. relayout() makes one pass over the text and records only where each row starts;
 * painting, hit testing and character geometry then lay out just the rows they need through
 * prepare(). The vertical scroll bar counts rows, not pixels, and the selection is a pair of
 * offsets into the text, anchor and position, the position also serving as caret. OutputAccessible
 * offers the same text, rows and selection to assistive technology. After a change of text, font
 * or size relayout() must run before the rows are used again.
 */
#include "ui/PlainTextOutputView.h"

#include <QAccessible>
#include <QAccessibleWidget>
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
#include <mutex>

namespace {

// Room above the first row.
constexpr int topMargin = 4;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The most characters one change event carries: a larger change is told as
// the caret's move, and a reader asks for what it needs.
constexpr qsizetype carriedByEvent = 64 * 1024;
// Words and sentences are looked for this far around an offset.
constexpr qsizetype boundaryReach = 4096;

// Qt's accessibility calls use int for offsets; a value too large for it is pinned to the limit
// instead of wrapping round to a wrong one.
int toInt(qsizetype value)
{
    return int(std::clamp<qsizetype>(value, INT_MIN, INT_MAX));
}

// Qt's own word, sentence and paragraph rules applied to a piece of the text,
// so that finding a word never copies a text of many megabytes.
class TextPiece : public QAccessibleTextInterface
{
public:
    // Only text() and characterCount() matter here: Qt's default implementations of the before, at
    // and after searches are built on them. The other methods are the required overrides with
    // empty answers.
    explicit TextPiece(QString text) : m_text(std::move(text)) {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return m_text.mid(start, end - start); }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = *end = 0;
        return {};
    }

private:
    QString m_text;
};

class OutputAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit OutputAccessible(PlainTextOutputView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    PlainTextOutputView *view() const { return static_cast<PlainTextOutputView *>(widget()); }
    const QString &all() const { return view()->plainText(); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is a second base class, so the pointer has to be cast to that base
        // before it leaves as void *.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // As Qt's read-only plain text editor: read-only, several lines, selectable.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.editable = false;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // ---- selection and caret ----
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // An index other than 0, or no selection, leaves 0 and 0. A selection dragged backwards,
        // with anchor 9 and position 4, is told as 4 to 9.
        if (index != 0 || selectionCount() == 0)
            return;
        *start = toInt(std::min(view()->selectionAnchor(), view()->selectionPosition()));
        *end = toInt(std::max(view()->selectionAnchor(), view()->selectionPosition()));
    }
    int selectionCount() const override { return view()->selectionAnchor() != view()->selectionPosition() ? 1 : 0; }
    // The view holds a single selection, so adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override
    {
        // Collapses the selection onto its moving end, so the caret stays where it was.
        if (index == 0)
            view()->setSelection(view()->selectionPosition(), view()->selectionPosition());
    }
    void setSelection(int index, int start, int end) override
    {
        if (index == 0)
            view()->setSelection(start, end);
    }
    int cursorPosition() const override { return toInt(view()->selectionPosition()); }
    void setCursorPosition(int position) override
    {
        // setSelection() does not scroll, so the new caret position is brought into view
        // separately.
        view()->setSelection(position, position);
        view()->scrollToOffset(position);
    }

    // ---- text ----
    QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }
    QString text(int start, int end) const override
    {
        const qsizetype from = std::clamp<qsizetype>(start, 0, all().size());
        // A negative end means the end of the text, and an end before the start gives an empty
        // string: with 10 characters, (8, -1) returns the last 2 and (8, 3) nothing.
        const qsizetype to = std::clamp<qsizetype>(end < 0 ? all().size() : end, from, all().size());
        return all().mid(from, to - from);
    }
    int characterCount() const override { return toInt(all().size()); }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return boundary(offset, type, -1, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return boundary(offset, type, 0, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return boundary(offset, type, 1, start, end);
    }

    // ---- geometry ----
    QRect characterRect(int offset) const override
    {
        const QRect rect = view()->characterRect(offset);
        return rect.isEmpty() ? QRect() : QRect(view()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = view()->mapFromGlobal(point);
        // A point outside the view is on no character; inside it, offsetAtPoint() settles on the
        // nearest row and column.
        return view()->rect().contains(local) ? toInt(view()->offsetAtPoint(local)) : -1;
    }
    void scrollToSubstring(int start, int) override { view()->scrollToOffset(start); }
    QString attributes(int, int *start, int *end) const override
    {
        // One run of one style.
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    // The text before (-1), at (0) or after (1) `offset` by the boundary.
    QString boundary(int offset, QAccessible::TextBoundaryType type, int side, int *start, int *end) const
    {
        *start = *end = -1;
        const QString &text = all();
        // An offset equal to the size is accepted, as the caret may stand after the last
        // character. On a refusal start and end stay -1.
        if (offset < 0 || offset > text.size())
            return {};
        if (type == QAccessible::NoBoundary) {
            if (side != 0)
                return {};
            *start = 0;
            *end = toInt(text.size());
            return text;
        }
        if (type == QAccessible::LineBoundary)
            return row(offset, side, start, end);
        // Words, sentences and characters within reach of the offset; paragraphs whole.
        const auto paragraphStart = [&](qsizetype at) {
            // The test for 0 is needed because lastIndexOf() takes a start of -1 as the last
            // character and would search the whole text.
            return at <= 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
        };
        const auto paragraphEnd = [&](qsizetype at) {
            const qsizetype feed = at >= text.size() ? -1 : text.indexOf(QLatin1Char('\n'), at);
            return feed < 0 ? text.size() : feed + 1;
        };
        // Takes in the paragraph before the offset, its own and the next, as the search may go to
        // either side. In "ab\ncd\nef" with offset 4, the start goes from 3 back to 0 and the end
        // from 6 on to 8.
        qsizetype from = paragraphStart(paragraphStart(offset) - 1);
        qsizetype to = paragraphEnd(paragraphEnd(offset));
        if (type != QAccessible::ParagraphBoundary) {
            // In one huge line the paragraphs limit nothing, so the reach does: offset 10000 gives
            // at most 5904 to 14096. An edge that falls inside a surrogate pair is moved outwards
            // to keep the pair whole.
            from = std::max(from, offset - boundaryReach);
            to = std::min(to, offset + boundaryReach);
            if (from > 0 && text.at(from).isLowSurrogate())
                --from;
            if (to < text.size() && text.at(to).isLowSurrogate())
                ++to;
        }
        const TextPiece piece(text.mid(from, to - from));
        int pieceStart = -1;
        int pieceEnd = -1;
        // The search runs in the piece's own offsets: 10000 in a piece starting at 5904 is 4096
        // there. The start is added again to what it finds.
        const int local = int(offset - from);
        const QString found = side < 0   ? piece.textBeforeOffset(local, type, &pieceStart, &pieceEnd)
                              : side > 0 ? piece.textAfterOffset(local, type, &pieceStart, &pieceEnd)
                                         : piece.textAtOffset(local, type, &pieceStart, &pieceEnd);
        // Still -1 when Qt found nothing on that side; our own start and end then keep their -1
        // too.
        if (pieceStart < 0)
            return {};
        *start = toInt(from + pieceStart);
        *end = toInt(from + pieceEnd);
        return found;
    }

    // Lines are the rows as drawn, each with its line break.
    QString row(int offset, int side, int *start, int *end) const
    {
        const PlainTextOutputView *v = view();
        const qsizetype row = v->rowOf(offset) + side;
        if (row < 0 || row >= v->rowCount())
            return {};
        const qsizetype from = v->rowStart(row);
        // Reaches to the start of the next row rather than to rowEnd(), so the line break is
        // included and consecutive rows join without a gap.
        const qsizetype to = row + 1 < v->rowCount() ? v->rowStart(row + 1) : all().size();
        if (side > 0 && from >= all().size())
            return {};
        *start = toInt(from);
        *end = toInt(to);
        return all().mid(from, to - from);
    }
};

QAccessibleInterface *outputAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<PlainTextOutputView *>(object))
        return new OutputAccessible(view);
    return nullptr;
}

} // namespace

PlainTextOutputView::PlainTextOutputView(QWidget *parent) : QAbstractScrollArea(parent)
{
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(outputAccessibleFactory); });
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Lines are cut at the width of the view, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    relayout();
}

PlainTextOutputView::~PlainTextOutputView() = default;

void PlainTextOutputView::setPlainText(const QString &text)
{
    const QString before = std::exchange(m_text, text);
    const qsizetype caret = m_position;
    m_anchor = m_position = 0;
    // Reset before relayout(), which otherwise would look up the offset of the old top row and
    // scroll the new text to it. Until relayout() has run the recorded rows still belong to the
    // old text.
    verticalScrollBar()->setValue(0);
    relayout();
    announceTextChange(before, caret);
}

void PlainTextOutputView::announceTextChange(const QString &before, qsizetype caret)
{
    if (!QAccessible::isActive() || before == m_text)
        return;
    bool told = false;
    if (m_text.size() > before.size() && m_text.startsWith(before)) {
        // Output that grew: only what came is carried.
        if (m_text.size() - before.size() <= carriedByEvent) {
            // When "ab" becomes "abcd", the event tells of "cd" inserted at 2.
            QAccessibleTextInsertEvent event(this, toInt(before.size()), m_text.sliced(before.size()));
            QAccessible::updateAccessibility(&event);
            told = true;
        }
    } else if (before.size() <= carriedByEvent && m_text.size() <= carriedByEvent) {
        QAccessibleTextUpdateEvent event(this, 0, before, m_text);
        QAccessible::updateAccessibility(&event);
        told = true;
    }
    // The caret is now at 0, so its move is told if it stood elsewhere before, and also when the
    // change was too large for the events above.
    if (!told || caret != 0) {
        QAccessibleTextCursorEvent event(this, 0);
        QAccessible::updateAccessibility(&event);
    }
}

int PlainTextOutputView::lineHeight() const
{
    // Never 0, because visibleRows() and offsetAt() divide by it.
    return std::max(1, QFontMetrics(font()).lineSpacing());
}

int PlainTextOutputView::visibleRows() const
{
    // Counts whole rows only, and at least one: a viewport 100 high with rows of 16 gives (100 -
    // 4) / 16 = 6.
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
    // Leaves the line break out of the row, be it a line feed alone or preceded by a carriage
    // return: in "ab\r\ncd" the first row runs up to 4 and its end goes back to 2. A row cut at
    // the width has no break and keeps its full length.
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
    // Finds the first row starting after the offset; the one before it holds the offset. With
    // starts 0, 4 and 9, offset 3 is in row 0 and offset 4 in row 1. The starts must be in
    // ascending order, as relayout() records them.
    const auto after = std::upper_bound(m_rowStarts.cbegin(), m_rowStarts.cend(), quint32(std::max<qsizetype>(offset, 0)));
    return std::max<qsizetype>(0, qsizetype(after - m_rowStarts.cbegin()) - 1);
}

void PlainTextOutputView::relayout()
{
    // Remembers the character at the top, not the row number, since a new width renumbers the
    // rows. If the top row started at offset 500 and that offset is now in row 6, the view scrolls
    // to row 6. It must be read before the starts are cleared.
    const qsizetype topOffset = rowStart(firstVisibleRow());
    const qreal charWidth = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('0')));
    // The width is taken as if the scroll bar were shown, so that its coming
    // and going never changes the rows.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int width = contentsRect().width() - scrollBar - 2 * textMargin;
    // The width is counted in digits of the font: 800 pixels at 7.5 each make 106 columns. At
    // least one column is kept however narrow the view is.
    m_columns = std::max(1, int(width / charWidth));

    // One pass over the text: a row starts after each line feed and wherever a
    // line reaches the width, never between the halves of a surrogate pair.
    m_rowStarts.clear();
    // Recorded without looking at the text, so even an empty one has a row.
    m_rowStarts.push_back(0);
    const QChar *data = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype rowBegin = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == QLatin1Char('\n')) {
            rowBegin = i + 1;
            // A line feed at the very end starts no further row: "ab\n" is a single row.
            if (rowBegin < size)
                m_rowStarts.push_back(quint32(rowBegin));
        } else if (i - rowBegin >= m_columns) {
            // Character i is the first that no longer fits and starts the next row: with 3
            // columns, "abcdefg" is cut at 3 and 6. Line feeds are tested first, so a line of
            // exactly 3 characters is not followed by an empty row.
            qsizetype cut = i;
            if (data[cut].isLowSurrogate() && cut - 1 > rowBegin)
                --cut;
            rowBegin = cut;
            m_rowStarts.push_back(quint32(cut));
        }
    }
    // The range has to be updated before the value is set, as the scroll bar would limit the value
    // to its old range.
    updateScrollBar();
    verticalScrollBar()->setValue(int(std::min<qsizetype>(rowOf(topOffset), INT_MAX)));
    viewport()->update();
}

void PlainTextOutputView::updateScrollBar()
{
    const int rows = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    // Ends where the last row stands at the bottom: 100 rows with 6 visible give 0 to 94, and a
    // text that fits gives 0 to 0.
    bar->setRange(0, int(std::clamp<qsizetype>(rowCount() - rows, 0, INT_MAX)));
    bar->setPageStep(rows);
    bar->setSingleStep(1);
}

// Lays out one row as a single unwrapped line. Painting, offsetAt() and characterRect() all use
// it, so that a click or a reported rectangle matches the glyphs drawn; a change to the font or
// tab handling belongs here and not in one of them.
void PlainTextOutputView::prepare(QTextLayout &layout, qsizetype row) const
{
    const QFontMetricsF metrics(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabColumns * metrics.horizontalAdvance(QLatin1Char('0')));
    layout.setText(rowText(row));
    layout.setFont(font());
    layout.setTextOption(option);
    // Keeps the shaping done here past endLayout(), since each caller draws or measures the line
    // straight afterwards.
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
    // Rounds down on both sides of 0, where plain division would round -1 up to row 0. With rows
    // of 16, y from -1 to -16 is one row above the first and -17 two, so dragging above the text
    // reaches earlier rows.
    const qsizetype step = y < 0 ? -1 - (-y - 1) / lineHeight() : y / lineHeight();
    const qsizetype row = std::clamp<qsizetype>(first + step, 0, rowCount() - 1);
    QTextLayout layout;
    prepare(layout, row);
    const QTextLine line = layout.lineAt(0);
    const int column = line.isValid() ? line.xToCursor(point.x() - textMargin) : 0;
    // The limit keeps the offset in front of the row's line break when the point is to the right
    // of the text.
    return std::min(rowStart(row) + column, rowEnd(row));
}

void PlainTextOutputView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const qsizetype first = firstVisibleRow();
    // One row more than fits whole, for the one partly visible at the bottom.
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
        // The part of the selection that lies in this row, in the row's own offsets. A selection
        // from 5 to 12 over rows 0 to 8 and 8 to 16 gives 3 characters from column 5 in the first
        // and 4 from column 0 in the second.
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
    // The width decides the columns and the height the scroll range, so both kinds of resize need
    // it.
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
    // The distances passed in are rows, not pixels, so the viewport is painted again rather than
    // shifted by them.
    viewport()->update();
}

// The one way for mouse, menu and assistive technology to change the selection. The anchor is the
// fixed end and the position the moving one, so the anchor may be the larger; code that needs a
// range sorts the two.
void PlainTextOutputView::setSelection(qsizetype anchor, qsizetype position)
{
    const qsizetype anchorBefore = m_anchor;
    const qsizetype positionBefore = m_position;
    // Keeps both ends within the text, which lets the other methods use them without a check.
    m_anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
    m_position = std::clamp<qsizetype>(position, 0, m_text.size());
    viewport()->update();
    if (!QAccessible::isActive())
        return;
    // Compared after the limits were applied, so a call that changes nothing sends no event. A
    // move of the anchor alone is a change of selection but not of the caret.
    if (m_position != positionBefore) {
        QAccessibleTextCursorEvent event(this, toInt(m_position));
        QAccessible::updateAccessibility(&event);
    }
    if (m_anchor != anchorBefore || m_position != positionBefore) {
        QAccessibleTextSelectionEvent event(this, toInt(std::min(m_anchor, m_position)),
                                            toInt(std::max(m_anchor, m_position)));
        QAccessible::updateAccessibility(&event);
    }
}

QRect PlainTextOutputView::characterRect(qsizetype offset) const
{
    if (offset < 0 || offset >= m_text.size())
        return {};
    const qsizetype row = rowOf(offset);
    QTextLayout layout;
    prepare(layout, row);
    const QTextLine line = layout.lineAt(0);
    if (!line.isValid())
        return {};
    const int column = int(offset - rowStart(row));
    const qreal left = line.cursorToX(column);
    // A line break is as wide as a space.
    const qreal right = offset < rowEnd(row) ? line.cursorToX(column + 1)
                                             : left + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
    // Counted from the first visible row, so a row scrolled out of sight gets a position above or
    // below the viewport.
    const int top = topMargin + int(row - firstVisibleRow()) * lineHeight();
    // Rounded outwards and at least 1 wide: a character without width would otherwise give an
    // empty rectangle, which the accessible interface takes as no rectangle at all.
    const QRect inViewport(int(std::floor(textMargin + left)), top, std::max(1, int(std::ceil(right - left))),
                           lineHeight());
    // From the viewport's coordinates to the view's own; offsetAtPoint() goes the opposite way.
    return inViewport.translated(viewport()->pos());
}

qsizetype PlainTextOutputView::offsetAtPoint(const QPoint &point) const
{
    return offsetAt(viewport()->mapFrom(this, point));
}

void PlainTextOutputView::scrollToOffset(qsizetype offset)
{
    const qsizetype row = rowOf(std::clamp<qsizetype>(offset, 0, m_text.size()));
    const qsizetype first = firstVisibleRow();
    // Scrolls no further than needed: a row above becomes the first, a row below the last. With
    // rows 10 to 15 visible, row 20 sets the bar to 20 - 6 + 1 = 15; a row already visible moves
    // nothing.
    if (row < first)
        verticalScrollBar()->setValue(int(std::min<qsizetype>(row, INT_MAX)));
    else if (row >= first + visibleRows())
        verticalScrollBar()->setValue(int(std::min<qsizetype>(row - visibleRows() + 1, INT_MAX)));
}

QString PlainTextOutputView::selectedText() const
{
    const qsizetype start = std::min(m_anchor, m_position);
    // Taken from the text and not from the rows, so it has the original line breaks and none where
    // a line was merely cut at the width.
    return m_text.mid(start, std::max(m_anchor, m_position) - start);
}

void PlainTextOutputView::selectAll()
{
    setSelection(0, m_text.size());
}

void PlainTextOutputView::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (m_anchor != m_position)
        QGuiApplication::clipboard()->setText(selectedText());
}

void PlainTextOutputView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons leave the selection alone, so that Copy in the context menu still has it to
    // work on.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const qsizetype offset = offsetAt(event->position().toPoint());
    // With Shift the anchor stays and the selection is extended to the click: anchor 5 and a click
    // at 20 select 5 to 20. Without it both ends meet at the click, which clears the selection.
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
    // Worked out after the scroll step, as offsetAt() counts from the first visible row; the row
    // just uncovered is thus selected at once.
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
    // Grows both ways from the click while word characters follow, within the drawn row: in
    // "foo_bar baz" a click at 5 selects 0 to 7. With no word character on either side the
    // selection is empty.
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
        // Only the view moves here and in the next case; caret and selection stay as they are.
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        // The base class turns arrow and page keys into scroll bar steps, which are whole rows
        // here.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PlainTextOutputView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(QStringLiteral("Copy"), this, &PlainTextOutputView::copy);
    copyAction->setEnabled(m_anchor != m_position);
    menu.addAction(QStringLiteral("Select All"), this, &PlainTextOutputView::selectAll);
    // Blocks until the menu is closed, so the menu can live on the stack and the chosen action
    // runs before it is destroyed.
    menu.exec(event->globalPos());
}

QSize PlainTextOutputView::sizeHint() const
{
    // Eight rows and the top margin: 8 * 16 + 4 = 132 for rows of 16.
    return QSize(400, 8 * lineHeight() + topMargin);
}

QSize PlainTextOutputView::minimumSizeHint() const
{
    return QSize(80, 2 * lineHeight() + topMargin);
}
