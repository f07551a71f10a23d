/*
 * Builds the small widgets a detail pane is put together from: labels, long texts, a filled box,
 * an expandable row and a titled section. The containers make their layouts in the constructor and
 * hand them out, so callers add content afterwards. Text setters keep the whole text beside what
 * is on screen, and compare or shorten it before passing it on. The expandable row has a single
 * open flag, and both clicks and calls from code change it through the same setter.
 */
#include "insight/RunLogWidgets.h"

#include "chat/LongMessageText.h"

#include "ui/AccessibleChoice.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTextOption>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace RunLogWidgets {

QLabel *label(const QString &text, const QFont &font, const QColor &color, bool selectable, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    // The I-beam is set only together with selection, so the cursor tells which labels can be
    // selected.
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

// The text is set first, and for a hidden label too, so a label that becomes visible already holds
// its new text.
void setLabel(QLabel *label, const QString &text, bool visible)
{
    if (label->text() != text)
        label->setText(text);
    label->setVisible(visible); // nothing happens when it already is

}

} // namespace RunLogWidgets

// ---- long texts ----------------------------------------------------------------------------

RunLogTextView::RunLogTextView(const QFont &font, const QColor &color, QWidget *parent) : FittedTextView(parent)
{
    setTextStyle(font, color);
    // JSON and prompts hold long unbroken runs (ids, paths): they wrap anywhere.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void RunLogTextView::setText(const QString &text)
{
    // m_set tells "nothing shown yet" from "an empty text is shown". A new view has an empty
    // m_text, so without the flag a first setText("") would return here and showPlainText would
    // not run.
    if (m_set && text == m_text)
        return;
    m_text = text;
    m_set = true;
    showPlainText(text);
}

void RunLogTextView::setTextColor(const QColor &color, const QFont &font)
{
    setTextStyle(font, color);
    // The text passed below equals m_text, so setText would return early. Clearing the flag makes
    // it hand the text to showPlainText again after the style change.
    m_set = false;
    setText(m_text);
}

RunLogLineText::RunLogLineText(const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), m_view(new RunLogTextView(font, color, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_view);
}

// Gives the view the beginning of the text and, when the text is long, gives the button all of it.
// m_text keeps the whole, so text() does not depend on how much the view shows.
void RunLogLineText::setText(const QString &text)
{
    m_text = text;
    m_view->setText(LongMessageText::beginning(text));
    const bool isLong = LongMessageText::isLong(text);
    // The button is made for the first long text and then reused: a long, a short and another long
    // text in turn need one button, which is hidden for the short one.
    if (isLong && !m_showAll) {
        m_showAll = new ShowAllTextButton(this);
        layout()->addWidget(m_showAll);
    }
    if (m_showAll) {
        // A short text empties the button, so it does not go on holding the long text set before.
        m_showAll->setFullText(isLong ? text : QString());
        m_showAll->setVisible(isLong);
    }
}

ShowAllTextButton *RunLogLineText::showAllButton() const
{
    // isHidden() tells only whether the button itself was hidden. isVisible() would also be false
    // while a parent is not on screen, and the button would seem to be absent.
    return m_showAll && !m_showAll->isHidden() ? m_showAll : nullptr;
}

// ---- boxes ---------------------------------------------------------------------------------

RunLogBox::RunLogBox(const QColor &fill, qreal radius, const QMargins &inset, int spacing, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_radius(radius), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(inset);
    m_layout->setSpacing(spacing);
}

void RunLogBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The fill covers the whole widget; only the layout's inset keeps the content away from the
    // rounded edge.
    hairlineSurface(painter, QRectF(rect()), m_radius, m_fill);
}

// ---- disclosure rows -----------------------------------------------------------------------

namespace {

// The clickable label row of a disclosure: no chrome, a focus ring while it has focus.
class DisclosureHeader final : public QAbstractButton
{
public:
    explicit DisclosureHeader(QWidget *parent) : QAbstractButton(parent)
    {
        // A click or Space flips the checked state, and the toggled signal that follows drives the
        // disclosure.
        setCheckable(true);
        AccessibleChoice::mark(this, AccessibleChoice::Kind::disclosure);
        // Reached with Tab; a click opens it without a focus ring.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // The size comes from the row of chevron, title and trailing items that RunLogDisclosure puts
    // in after construction. Until then the size is invalid, which Qt reads as no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeInside(painter, QRectF(rect()), 5, 1.5, AppTheme::withOpacity(AppTheme::accent(), 0.6));
    }
};

} // namespace

RunLogDisclosure::RunLogDisclosure(const QString &title, const QFont &titleFont, int bodySpacing, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(bodySpacing);

    m_header = new DisclosureHeader(this);
    m_header->setAccessibleName(title);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(6);
    m_chevron = new SymbolView(QStringLiteral("chevron.right"), AppTheme::secondaryText(), 11, m_header);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_title = plainLabel(title, titleFont, AppTheme::text(), m_header);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The stretch added just before takes the spare width, so items put in here later sit at the
    // right end.
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(6);
    row->addLayout(m_trailing);
    column->addWidget(m_header);

    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    // Hidden to match m_expanded being false and the chevron pointing right; setExpanded changes
    // the three together.
    m_body->hide();
    column->addWidget(m_body);

    connect(m_header, &QAbstractButton::toggled, this, &RunLogDisclosure::setExpanded);
}

// Entered from the header's toggled signal or from code. The flag is set before setChecked,
// because setChecked emits toggled and so calls this method again; that inner call finds the flag
// already equal and returns. Each change therefore emits expandedChanged once, after the chevron
// and the body have been updated.
void RunLogDisclosure::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    m_header->setChecked(expanded);
    m_chevron->setSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    m_body->setVisible(expanded);
    emit expandedChanged(expanded);
}

// ---- sections ------------------------------------------------------------------------------

RunLogSection::RunLogSection(const QString &title, const QString &icon, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    const QFont headline = AppFont::style(TextStyle::Headline);
    // The symbol is as large as a line of the headline font is high, so it follows the font when
    // that changes size.
    heading->addWidget(new SymbolView(icon, AppTheme::text(), QFontMetrics(headline).height(), this), 0,
                       Qt::AlignVCenter);
    m_title = new HeadingLabel(title, this);
    m_title->setFont(headline);
    heading->addWidget(m_title, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    column->addLayout(heading);
    m_content = new QVBoxLayout;
    m_content->setSpacing(10);
    column->addLayout(m_content);
}
