#include "chat/FittedTextView.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>

#include <cmath>
#include <memory>

namespace {
constexpr int narrowestWidth = 40;
constexpr int tileHeight = 256;
constexpr qreal codeScale = 0.92;
// Longest run of text without a place to break a line that is still wrapped
// at word boundaries. Qt looks for the end of the word at every line of a
// word longer than the width, so a run of hundreds of thousands of
// characters takes minutes to lay out; past this the text wraps anywhere.
constexpr qsizetype longestUnbrokenRun = 4000;

bool hasLongUnbrokenRun(const QString &text)
{
    if (text.size() <= longestUnbrokenRun)
        return false;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    qsizetype previous = 0;
    for (qsizetype next = lines.toNextBoundary(); next >= 0; next = lines.toNextBoundary()) {
        if (next - previous > longestUnbrokenRun)
            return true;
        previous = next;
    }
    return false;
}
} // namespace

FittedTextView::FittedTextView(QWidget *parent) : QTextBrowser(parent)
{
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view decides the wrap width itself (see measure), so a resize to a
    // width already measured does not lay the document out again.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(narrowestWidth);
    // Text laid out wider than the view (short lines) never scrolls sideways.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (maximum > 0)
            horizontalScrollBar()->setRange(0, 0);
    });
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, AppTheme::withOpacity(AppTheme::accent(), 0.25));
    palette.setColor(QPalette::HighlightedText, AppTheme::text());
    setPalette(palette);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_color = AppTheme::text();
    m_font = font();
    connect(this, &QTextEdit::selectionChanged, this, [this] { viewport()->update(); });
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { ChatMarkdown::openLink(url); });
}

void FittedTextView::setTextStyle(const QFont &font, const QColor &color, qreal extraLineSpacing)
{
    m_shownValid = false; // the next text is drawn afresh in the new style
    m_font = font;
    m_color = color;
    m_extraLineSpacing = extraLineSpacing;
    setFont(font);
    document()->setDefaultFont(font);
}

void FittedTextView::setMaximumFitHeight(int height)
{
    m_maximumFitHeight = height;
    setVerticalScrollBarPolicy(height > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // A slim bar, as light as the box around it.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 9px; background: transparent; margin: 2px 1px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 46); border-radius: 3px; min-height: 24px;"
        " margin: 0 1px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 80); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    contentChanged();
}

void FittedTextView::setExpectedWidth(int textWidth)
{
    if (m_wantedWidth < 0 && textWidth > 0 && lineWrapColumnOrWidth() != textWidth)
        setLineWrapColumnOrWidth(textWidth);
}

void FittedTextView::setBackdrop(const QColor &color)
{
    m_backdrop = color.alpha() == 255 ? color : QColor();
    // Opaque: what lies under the text is not painted first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, m_backdrop.isValid());
    m_tiles.clear();
    viewport()->update();
}

void FittedTextView::setTopPadding(int padding)
{
    setViewportMargins(0, padding, 0, 0);
    contentChanged();
}

void FittedTextView::setPreferredMaximumWidth(int width)
{
    m_preferredMaximumWidth = width;
    setExpectedWidth(width);
    QSizePolicy policy(width > 0 ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    contentChanged();
}

QTextCharFormat FittedTextView::formatFor(const ChatMarkdown::Span &span, const QTextCharFormat &base)
{
    using ChatMarkdown::Style;
    QTextCharFormat format = base;
    if (span.styles.testFlag(Style::Code)) {
        QFont code = AppFont::monospaced(AppFont::size(base.font()) * codeScale);
        format.setFont(code, QTextCharFormat::FontPropertiesAll);
        format.setBackground(AppTheme::withOpacity(QColor(Qt::black), 0.05));
    }
    if (span.styles.testFlag(Style::Strong))
        format.setFontWeight(QFont::Bold);
    if (span.styles.testFlag(Style::Emphasis))
        format.setFontItalic(true);
    if (span.styles.testFlag(Style::Strikethrough))
        format.setFontStrikeOut(true);
    if (!span.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(span.link);
        format.setForeground(AppTheme::accent());
        format.setToolTip(span.link);
    }
    return format;
}

namespace {

// The text as the document holds it, one position per character: a carriage
// return and the frame marks would otherwise change the count.
QString documentText(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (c == u'\r')
            out[i] = i + 1 < out.size() && out.at(i + 1) == QLatin1Char('\n') ? QChar(0x200B) : QChar(u'\n');
        else if (c == 0xFDD0 || c == 0xFDD1 || c == 0xFDEF)
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

// The start of the line that holds `position`.
qsizetype lineStart(const QString &text, qsizetype position)
{
    return position <= 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), position - 1) + 1;
}

// The runs of `spans` before `end`, cut there.
QList<ChatMarkdown::Span> spansBefore(const QList<ChatMarkdown::Span> &spans, qsizetype end)
{
    QList<ChatMarkdown::Span> cut;
    for (ChatMarkdown::Span span : spans) {
        if (span.start >= end)
            break;
        span.length = std::min(span.length, end - span.start);
        cut.append(span);
    }
    return cut;
}

} // namespace

void FittedTextView::showRich(const ChatMarkdown::Rich &source)
{
    const ChatMarkdown::Rich rich{documentText(source.text), source.spans};
    QTextDocument *doc = document();

    // A streaming reply mostly grows at its end: only the lines from the
    // first change on are replaced, the rest of the document stays laid out.
    qsizetype from = 0;
    if (m_shownValid) {
        const QString &old = m_shown.text;
        qsizetype common = 0;
        const qsizetype limit = std::min(old.size(), rich.text.size());
        while (common < limit && old.at(common) == rich.text.at(common))
            ++common;
        // Only what follows the first change is replaced, once the runs
        // before it are the same (a streamed delta mostly just adds).
        if (common > 0 && QChar::isHighSurrogate(rich.text.at(common - 1).unicode()))
            --common;
        from = common;
        for (;;) {
            const QList<ChatMarkdown::Span> before = spansBefore(m_shown.spans, from);
            const QList<ChatMarkdown::Span> after = spansBefore(rich.spans, from);
            if (before == after)
                break;
            qsizetype differs = 0;
            while (differs < std::min(before.size(), after.size()) && before.at(differs) == after.at(differs))
                ++differs;
            const qsizetype start = std::min(differs < before.size() ? before.at(differs).start : from,
                                             differs < after.size() ? after.at(differs).start : from);
            from = lineStart(rich.text, start);
        }
    }

    // Set before the text goes in: the document is laid out as it changes.
    // A growing text is looked at only around what changed.
    QTextOption::WrapMode wrap = QTextOption::WrapAnywhere;
    if (from == 0 || wordWrapMode() != QTextOption::WrapAnywhere) {
        const qsizetype scanFrom = from == 0 ? 0 : std::max<qsizetype>(0, from - longestUnbrokenRun);
        if (!hasLongUnbrokenRun(QStringView(rich.text).mid(scanFrom).toString()))
            wrap = QTextOption::WrapAtWordBoundaryOrAnywhere;
    }
    if (wordWrapMode() != wrap) {
        if (from > 0)
            m_tiles.clear();
        setWordWrapMode(wrap);
    }

    QTextCharFormat base;
    base.setFont(m_font, QTextCharFormat::FontPropertiesAll);
    base.setForeground(m_color);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    if (from == 0) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        QTextBlockFormat block;
        if (m_extraLineSpacing > 0)
            block.setLineHeight(m_extraLineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);
        cursor.setBlockCharFormat(base);
    } else {
        cursor.setPosition(int(from));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    qsizetype position = from;
    for (const ChatMarkdown::Span &span : rich.spans) {
        const qsizetype end = span.start + span.length;
        if (end <= from)
            continue;
        const qsizetype start = std::max(span.start, from);
        if (start > position)
            cursor.insertText(rich.text.mid(position, start - position), base);
        cursor.insertText(rich.text.mid(start, end - start), formatFor(span, base));
        position = end;
    }
    if (position < rich.text.size())
        cursor.insertText(rich.text.mid(position), base);
    // Blocks keep their shaped glyphs: otherwise every paint shapes the
    // visible text again, and rows repaint as the history scrolls.
    for (QTextBlock block = doc->findBlock(int(from)); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    cursor.endEditBlock();
    // The text is drawn again from the line before the first change down (a
    // word that grew may have left that line): a streamed delta redraws a
    // few lines, not its whole paragraph.
    const QTextBlock changed = doc->findBlock(int(from));
    qreal top = changed.isValid() ? doc->documentLayout()->blockBoundingRect(changed).top() : 0;
    if (QTextLayout *lines = changed.isValid() ? changed.layout() : nullptr) {
        const int line = lines->lineForTextPosition(int(from) - changed.position()).lineNumber();
        if (line > 0)
            top += lines->lineAt(line - 1).y();
    }
    dropTilesFrom(from == 0 ? 0 : int(std::floor(top)));
    m_shown = rich;
    m_shownValid = true;
    if (from == 0) {
        // The view's own caret went along with the inserted text: back to the top.
        setTextCursor(QTextCursor(doc));
        verticalScrollBar()->setValue(0);
    }
    contentChanged();
}

void FittedTextView::showPlainText(const QString &text)
{
    showRich(ChatMarkdown::plain(text));
}

void FittedTextView::contentChanged()
{
    ++m_revision;
    // Text laid out wider than asked (it fitted) may no longer fit.
    if (m_wantedWidth > 0 && lineWrapColumnOrWidth() > m_wantedWidth
        && int(std::ceil(document()->idealWidth())) > m_wantedWidth) {
        ++m_layouts;
        setLineWrapColumnOrWidth(m_wantedWidth);
        m_tiles.clear();
    }
    updateGeometry();
}

void FittedTextView::paintEvent(QPaintEvent *event)
{
    const bool plain = m_maximumFitHeight == 0 && !hasFocus() && !textCursor().hasSelection();
    if (!plain) {
        if (m_backdrop.isValid())
            QPainter(viewport()).fillRect(event->rect(), m_backdrop);
        QTextBrowser::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const QPoint offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    if (!m_keepsStrips) {
        if (m_backdrop.isValid())
            painter.fillRect(exposed, m_backdrop);
        painter.translate(offset);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        context.clip = QRectF(exposed.translated(-offset));
        document()->documentLayout()->draw(&painter, context);
        return;
    }
    const qreal ratio = viewport()->devicePixelRatioF();
    const int width = viewport()->width();
    for (int tile = std::max(0, exposed.top()) / tileHeight; tile * tileHeight <= exposed.bottom(); ++tile) {
        QPixmap &pixmap = m_tiles[tile];
        // The part of the strip to draw: all of a new one, the changed
        // bottom of one whose text changed there.
        const auto dirty = m_tileDirtyFrom.constFind(tile);
        int from = dirty == m_tileDirtyFrom.constEnd() ? tileHeight : *dirty;
        if (dirty != m_tileDirtyFrom.constEnd())
            m_tileDirtyFrom.erase(dirty);
        if (pixmap.isNull() || pixmap.devicePixelRatio() != ratio || pixmap.width() != qRound(width * ratio)) {
            pixmap = QPixmap(QSize(width, tileHeight) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            from = 0;
        }
        if (from < tileHeight) {
            const QColor backdrop = m_backdrop.isValid() ? m_backdrop : QColor(Qt::transparent);
            const QRect part(0, from, width, tileHeight - from);
            if (from == 0)
                pixmap.fill(backdrop); // the quickest way to clear all of it
            QPainter strip(&pixmap);
            if (from > 0) {
                strip.setCompositionMode(QPainter::CompositionMode_Source);
                strip.fillRect(part, backdrop);
                strip.setCompositionMode(QPainter::CompositionMode_SourceOver);
                strip.setClipRect(part);
            }
            strip.translate(QPointF(offset) + QPointF(0, -tile * tileHeight));
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette = palette();
            context.clip = QRectF(-offset.x(), -offset.y() + tile * tileHeight + from, width, tileHeight - from);
            document()->documentLayout()->draw(&strip, context);
        }
        painter.drawPixmap(0, tile * tileHeight, pixmap);
    }
}

void FittedTextView::setKeepsStrips(bool keeps)
{
    if (m_keepsStrips == keeps)
        return;
    m_keepsStrips = keeps;
    m_tiles.clear();
    m_tileDirtyFrom.clear();
}

void FittedTextView::dropTilesFrom(int y)
{
    const int first = std::max(0, y) / tileHeight;
    const int within = std::max(0, y) - first * tileHeight;
    // Strips the text still reaches keep their pixmaps, to be drawn over;
    // the others go.
    const int reached = int(std::ceil(document()->size().height()));
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it.key() < first) {
            ++it;
        } else if (it.key() * tileHeight >= reached) {
            m_tileDirtyFrom.remove(it.key());
            it = m_tiles.erase(it);
        } else {
            // The strip that holds `y` keeps what lies above it.
            const int from = it.key() == first ? within : 0;
            auto dirty = m_tileDirtyFrom.find(it.key());
            if (dirty == m_tileDirtyFrom.end())
                m_tileDirtyFrom.insert(it.key(), from);
            else
                *dirty = std::min(*dirty, from);
            ++it;
        }
    }
}

void FittedTextView::changeEvent(QEvent *event)
{
    m_tiles.clear();
    QTextBrowser::changeEvent(event);
}

void FittedTextView::focusInEvent(QFocusEvent *event)
{
    QTextBrowser::focusInEvent(event);
    viewport()->update();
}

void FittedTextView::focusOutEvent(QFocusEvent *event)
{
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

void FittedTextView::resizeEvent(QResizeEvent *event)
{
    if (event->oldSize().width() != event->size().width())
        m_tiles.clear();
    QTextBrowser::resizeEvent(event);
    // The wrap width follows the view; the same width as measured costs nothing.
    const int width = viewport()->width();
    if (width > 0)
        measure(width);
}

int FittedTextView::measure(int textWidth) const
{
    auto *self = const_cast<FittedTextView *>(this);
    QTextDocument *doc = document();
    m_wantedWidth = textWidth;
    const int current = lineWrapColumnOrWidth();
    if (current != textWidth) {
        // Lines no wider than the narrower width break the same at both.
        const bool sameLines = current > textWidth && textWidth >= int(std::ceil(doc->idealWidth()));
        if (!sameLines) {
            ++m_layouts;
            self->setLineWrapColumnOrWidth(textWidth);
            self->m_tiles.clear();
        }
    }
    return int(std::ceil(doc->size().height()));
}

int FittedTextView::heightForWidth(int width) const
{
    for (const Measure &measured : m_measures) {
        if (measured.revision == m_revision && measured.width == width)
            return measured.height;
    }
    const QMargins margins = viewportMargins();
    int textWidth = std::max(1, width - margins.left() - margins.right());
    int height = measure(textWidth);
    if (m_maximumFitHeight > 0 && height > m_maximumFitHeight) {
        // Beyond the cap the text scrolls, beside its scroll bar.
        textWidth = std::max(1, textWidth - verticalScrollBar()->sizeHint().width());
        height = std::min(measure(textWidth), m_maximumFitHeight);
    }
    height = std::max(height, 1) + margins.top() + margins.bottom();
    m_measures[m_nextMeasure] = {m_revision, width, height};
    m_nextMeasure = (m_nextMeasure + 1) % 2;
    return height;
}

QSize FittedTextView::sizeHint() const
{
    int width = 200;
    if (m_preferredMaximumWidth > 0) {
        if (m_naturalRevision != m_revision) {
            measure(m_preferredMaximumWidth);
            const qreal ideal = document()->idealWidth();
            m_naturalWidth = std::min(m_preferredMaximumWidth, int(std::ceil(ideal)) + 1);
            m_naturalRevision = m_revision;
        }
        width = std::max(m_naturalWidth, 1) + viewportMargins().left() + viewportMargins().right();
        return {width, heightForWidth(width)};
    }
    // A view that takes the offered width: its height at the width its text
    // is laid out at now (layouts ask heightForWidth for the width they give
    // it), so that answering lays nothing out again.
    const QMargins margins = viewportMargins();
    if (testAttribute(Qt::WA_WState_Created) && this->width() > 0)
        width = this->width();
    else if (lineWrapColumnOrWidth() > 0)
        width = lineWrapColumnOrWidth() + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize FittedTextView::minimumSizeHint() const
{
    const QMargins margins = viewportMargins();
    return {std::min(narrowestWidth, sizeHint().width()),
            QFontMetrics(m_font).lineSpacing() + margins.top() + margins.bottom()};
}

void FittedTextView::showEvent(QShowEvent *event)
{
    QTextBrowser::showEvent(event);
    // The first show brings the caret into a viewport not sized yet, which
    // would leave a capped view scrolled down: it starts at the top.
    verticalScrollBar()->setValue(0);
}
