/*
 * Cuts prompt texts to a number of lines and builds the widgets that show them. PromptTextLabel
 * calls clampText() twice over: refresh() takes the text to set from it and heightForWidth() the
 * number of lines to make room for, so both follow the same line breaks. PromptList stacks rows
 * above a stretch that its constructor puts last, and append() counts on finding it there. To swap
 * the rows and keep the place, call clear(), then append(), then keepScrolled().
 */
#include "chat/PromptLibraryWidgets.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Lays the text out line by line and stops one line past the limit, which is enough to know that
// more follows. If each line fits the width, "a\nb\nc\nd" at a limit of 3 gives the lines "a", "b"
// and "c…", and shown is "a\nb\nc…".
ClampedText clampText(const QString &text, const QFont &font, int width, int maxLines)
{
    width = std::max(width, 1);
    // Only the start of a long text can reach the lines drawn: laying out all
    // of a prompt of a megabyte to show three lines would stall the screen.
    const qsizetype bound = qsizetype(std::max(maxLines, 0) + 1) * clampedLineBound;
    // For a limit of 3 the bound is 4 * 1000 = 4000 units, so a text of 4001 is cut. This has to
    // be remembered: the part laid out may fit in three lines although the text goes on.
    const bool cutShort = maxLines > 0 && text.size() > bound;
    // QTextLayout breaks lines at line separators, not at "\n"; both are one
    // unit long, so positions in the copy are positions in the text.
    QString source = cutShort ? text.left(bound) : text;
    source.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(source, font);
    QTextOption option;
    // A word wider than the line is broken inside instead of running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QPair<qsizetype, qsizetype>> ranges;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
        // The extra line is recorded but not drawn; it makes ranges.size() exceed maxLines below.
        if (maxLines > 0 && ranges.size() > maxLines)
            break;
    }
    layout.endLayout();

    // Reads from the original text, not the copy, so a hard break is still "\n" here and is
    // dropped from the line's end.
    auto lineAt = [&text, &ranges](qsizetype i) {
        QString line = text.mid(ranges.at(i).first, ranges.at(i).second);
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        return line;
    };
    ClampedText result;
    if (maxLines <= 0 || (ranges.size() <= maxLines && !cutShort)) {
        for (qsizetype i = 0; i < ranges.size(); ++i)
            result.lines.append(lineAt(i));
        // An empty text still counts as one line, so a limited label never asks for zero lines.
        if (result.lines.isEmpty())
            result.lines.append(QString());
        result.shown = text;
        return result;
    }
    const qsizetype drawn = std::min<qsizetype>(maxLines, std::max<qsizetype>(ranges.size(), 1));
    if (ranges.isEmpty())
        ranges.append({0, 0});
    for (qsizetype i = 0; i < drawn - 1; ++i)
        result.lines.append(lineAt(i));
    // The last line drawn starts where it starts and runs to its paragraph's
    // end (or as far as a line can show), elided; a paragraph that ends on it
    // still shows that more follows.
    const qsizetype start = ranges.at(drawn - 1).first;
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    end = std::min(end, start + clampedLineBound);
    // The ellipsis is added before measuring: a line that fits keeps it at its end, and a longer
    // one is shortened by elidedText(), which puts in its own.
    const QString last =
        QFontMetrics(font).elidedText(text.mid(start, end - start) + QChar(0x2026), Qt::ElideRight, width);
    result.lines.append(last);
    result.clipped = true;
    result.shown = text.left(start) + last;
    return result;
}

// ---- Search field ----------------------------------------------------------------

PromptSearchField::Style PromptSearchField::libraryStyle()
{
    return {AppTheme::secondaryText(), AppTheme::surface(), 12, true, 12, 10, 9};
}

PromptSearchField::Style PromptSearchField::pickerStyle()
{
    return {AppTheme::tertiaryText(), AppTheme::surfaceMuted(), 9, false, 10, 8, 8};
}

PromptSearchField::PromptSearchField(const Style &style, QWidget *parent) : QWidget(parent), m_style(style)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(style.paddingH, style.paddingV, style.paddingH, style.paddingV);
    row->setSpacing(style.spacing);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setClearButtonEnabled(false);
    QPalette palette = m_edit->palette();
    // Lets the rounded fill from paintEvent() show through the line edit.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, AppTheme::tertiaryText());
    m_edit->setPalette(palette);
    // The icon follows the edit's font: a size of 13 gives 14.95, rounded to 15.
    const qreal glyph = std::round(AppFont::size(m_edit->font()) * 1.15);
    row->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), style.iconColor, glyph, this), 0,
                   Qt::AlignVCenter);
    row->addWidget(m_edit, 1);
    setFocusProxy(m_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString PromptSearchField::text() const
{
    return m_edit->text();
}

void PromptSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_style.outlined)
        hairlineSurface(painter, QRectF(rect()), m_style.radius, m_style.fill);
    else
        painter.fillPath(continuousRoundedRect(QRectF(rect()), m_style.radius), m_style.fill);
}

// ---- Empty state -----------------------------------------------------------------

PromptEmptyState::PromptEmptyState(const Style &style, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style.margins);
    column->setSpacing(style.spacing);
    column->addStretch(1);
    // Icon and texts start empty; setContent() fills them and can be called again to change them
    // in place.
    m_icon = new SymbolView(QString(), AppTheme::tertiaryText(), style.iconSize, this);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_title = plainLabel(QString(), style.titleFont, AppTheme::text(), this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_message = plainLabel(QString(), style.messageFont, AppTheme::secondaryText(), this);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addStretch(1);
}

void PromptEmptyState::setContent(const QString &icon, const QString &title, const QString &message)
{
    m_icon->setSymbol(icon);
    m_title->setText(title);
    m_message->setText(message);
}

QString PromptEmptyState::icon() const
{
    return m_icon->symbol();
}

// ---- Prompt text -----------------------------------------------------------------

PromptTextLabel::PromptTextLabel(const QString &text, int maxLines, QWidget *parent)
    : QLabel(parent), m_fullText(text), m_maxLines(maxLines)
{
    // QLabel would otherwise guess the format and render a prompt that looks like HTML as rich
    // text.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refresh();
}

void PromptTextLabel::setMaxLines(int maxLines)
{
    if (m_maxLines == maxLines)
        return;
    m_maxLines = maxLines;
    refresh();
}

void PromptTextLabel::refresh()
{
    // Without a width yet, 400 stands in; resizeEvent() clamps again when the real width arrives.
    const int available = contentsRect().width() > 0 ? contentsRect().width() : 400;
    const ClampedText clamped = clampText(m_fullText, font(), available, m_maxLines);
    m_clipped = clamped.clipped;
    if (text() != clamped.shown)
        setText(clamped.shown);
    updateGeometry();
}

// Counts lines from the full text, because the text now set was cut for the current width and says
// nothing about another. Three lines at a spacing of 16 with no margins ask for 48. Without a
// limit the label holds the full text, so QLabel's own measure applies.
int PromptTextLabel::heightForWidth(int width) const
{
    if (m_maxLines <= 0)
        return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const ClampedText clamped = clampText(m_fullText, font(), width - margins.left() - margins.right(), m_maxLines);
    return int(clamped.lines.size()) * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize PromptTextLabel::sizeHint() const
{
    // A widget not yet created reports Qt's default size, not one given by a layout, so its width
    // is ignored until then.
    const int width = this->width() > 0 && testAttribute(Qt::WA_WState_Created) ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize PromptTextLabel::minimumSizeHint() const
{
    return {40, QFontMetrics(font()).lineSpacing()};
}

void PromptTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new height leaves the line breaks as they are. Skipping it also ends the round in which
    // refresh() calls updateGeometry() and the layout answers with another height.
    if (event->oldSize().width() != event->size().width())
        refresh();
}

// ---- List ------------------------------------------------------------------------

PromptList::PromptList(const QMargins &margins, int spacing, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The hidden bar still holds the scroll position, which keepScrolled() sets through it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(margins);
    m_column->setSpacing(spacing);
    // Takes up the spare height, so that a few rows stay together at the top.
    m_column->addStretch(1);
    setWidget(content);
}

QList<QWidget *> PromptList::widgets() const
{
    QList<QWidget *> widgets;
    for (int i = 0; i < m_column->count(); ++i) {
        if (QWidget *widget = m_column->itemAt(i)->widget())
            widgets.append(widget);
    }
    return widgets;
}

void PromptList::clear()
{
    // widgets() returns a list of its own, so removing rows from the layout does not disturb the
    // loop. A removed row is still a child of the content widget until it is deleted, hence the
    // hide().
    for (QWidget *row : widgets()) {
        m_column->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
}

// With two rows the column counts 3 items including the stretch, so the new row goes in at index
// 2.
void PromptList::append(QWidget *row)
{
    // Before the closing stretch; shown now (a layout would show it only once
    // control is back in the event loop) so that it counts at once.
    m_column->insertWidget(m_column->count() - 1, row);
    row->show();
}

void PromptList::keepScrolled(int position)
{
    // The scroll range follows the rows once the area has laid its content
    // out, which it otherwise does only when control is back in the event loop.
    m_column->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
    // Comes last because a scroll bar limits a value to its present range: at a range of 0 to 0,
    // position 300 would become 0.
    verticalScrollBar()->setValue(position);
}
