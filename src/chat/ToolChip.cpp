/*
 * Draws a tool call as a chip: a row with its name and status and, when open, the arguments and
 * result below. The header child takes clicks and focus but paints nothing; the chip paints the
 * row where the header lies. A click goes through the header's toggled() to setOpen(), which
 * rebuilds the content and emits openChanged(). New data comes in through setCall(), which
 * refreshes the status and rebuilds open content if its values changed. The spinner's timer runs
 * while the call is running and the chip is visible, so show and hide events affect it too.
 */
#include "chat/ToolChip.h"

#include "chat/FittedTextView.h"
#include "platform/Icons.h"
#include "ui/ActivitySpokes.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int chipPaddingH = ToolChip::paddingH;
constexpr int chipPaddingV = ToolChip::paddingV;
constexpr qreal chipRadius = ToolChip::radius;
constexpr int labelSpacing = ToolChip::labelSpacing;
constexpr int contentSpacing = 6;
constexpr int codePadding = 8;
constexpr qreal codeRadius = 9;
constexpr int spinnerSide = 16; // a small activity indicator
constexpr qreal focusRadius = 6;

qreal captionSize()
{
    return AppFont::textStyleSize(AppFont::TextStyle::Caption);
}

qreal captionGlyph()
{
    // A caption size of 12 gives 13.8, rounded to 14; paintLabel() derives its icon squares of 12,
    // 14 and 15 from that.
    return std::round(captionSize() * 1.15);
}

// The code box's surface.
class CodeBox : public QWidget
{
public:
    explicit CodeBox(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(codePadding, codePadding, codePadding, codePadding);
        view = new FittedTextView(this);
        view->setTextStyle(AppFont::monospaced(captionSize()), AppTheme::text());
        view->setMaximumFitHeight(ToolChip::codeBoxMaximumHeight);
        layout->addWidget(view);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    FittedTextView *view;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        hairlineSurface(painter, QRectF(rect()), codeRadius, AppTheme::surface());
    }
};

QLabel *captionTitle(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppFont::style(AppFont::TextStyle::Caption, QFont::Bold), AppTheme::secondaryText(), parent);
}

} // namespace

// ---- header ------------------------------------------------------------------------------

ToolChipHeader::ToolChipHeader(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the header but a mouse click does not focus it, so clicking brings up no focus
    // ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(ToolChip::labelHeight());
}

// Shows the ring without real focus; label() asks for it in either case. The ring reaches 4
// sideways and 2 up and down beyond the row, so the chip's paddings must not be smaller than that.
void ToolChipHeader::setFocusMarked(bool marked)
{
    if (marked == m_focusMarked)
        return;
    m_focusMarked = marked;
    // The ring lies in the chip's padding, outside this widget.
    if (QWidget *chip = parentWidget())
        chip->update(geometry().adjusted(-ToolChip::paddingH, -ToolChip::paddingV, ToolChip::paddingH, ToolChip::paddingV));
}

// Room for three icon squares of the largest size, the gaps, and 40 more for the name, which is
// elided when it needs more.
QSize ToolChipHeader::sizeHint() const
{
    return {int(3 * std::ceil(ToolChip::glyphSize() + 1)) + 4 * ToolChip::labelSpacing + 40, ToolChip::labelHeight()};
}

// QAbstractButton leaves this pure virtual, so the class needs a body even though it draws
// nothing.
void ToolChipHeader::paintEvent(QPaintEvent *)
{
    // Painted by the chip (ToolChip::paintLabel).
}

void ToolChipHeader::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    if (QWidget *chip = parentWidget())
        chip->update();
}

void ToolChipHeader::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    if (QWidget *chip = parentWidget())
        chip->update();
}

// ---- chip --------------------------------------------------------------------------------

ToolChip::ToolChip(const ToolCall &call, QWidget *parent) : QWidget(parent), m_call(call)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(chipPaddingH, chipPaddingV, chipPaddingH, chipPaddingV);
    // The gap above the content is the content's own top margin, so a closed chip has no spare
    // space below its label.
    column->setSpacing(0);
    m_header = new ToolChipHeader(this);
    column->addWidget(m_header);

    connect(m_header, &QAbstractButton::toggled, this, &ToolChip::setOpen);
    // The chip is not visible yet, so this sets the accessible name and tool tip but leaves the
    // spinner to showEvent().
    refreshStatus();
}

// The result decides first: endedWithoutResult counts only while there is none. A result with a
// value under "error" is a failure, and one without is a success.
ToolChip::Status ToolChip::statusFor(const ToolCall &call)
{
    if (!call.result)
        return call.endedWithoutResult ? Status::Ended : Status::Running;
    return (*call.result)[QStringLiteral("error")].has_value() ? Status::Failed : Status::Succeeded;
}

std::pair<QString, QColor> ToolChip::statusMark(Status status)
{
    switch (status) {
    case Status::Failed:
        return {QStringLiteral("xmark.circle.fill"), AppTheme::systemRed()};
    case Status::Ended:
        return {QStringLiteral("minus.circle"), AppTheme::secondaryText()};
    // Running shares the tick here, but paintLabel() draws the spinner for that status and does
    // not ask for a mark.
    case Status::Running:
    case Status::Succeeded:
        break;
    }
    return {QStringLiteral("checkmark.circle.fill"), AppTheme::systemGreen()};
}

QString ToolChip::disclosureSymbol(bool open)
{
    return open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString ToolChip::accessibleNameFor(const ToolCall &call)
{
    const Status status = statusFor(call);
    const QString state = status == Status::Running  ? QStringLiteral("running")
                          : status == Status::Failed ? QStringLiteral("failed")
                          : status == Status::Ended  ? QStringLiteral("ended without result")
                                                     : QStringLiteral("finished");
    return call.name + QStringLiteral(", ") + state;
}

QString ToolChip::toolTipFor(const ToolCall &call)
{
    return plainToolTip(statusFor(call) == Status::Ended ? call.name + QStringLiteral(" (ended without result)")
                                                         : call.name);
}

// Computed at the first call and then kept, so that call needs the application object and its
// fonts in place, and a later change of the caption size has no effect here.
int ToolChip::labelHeight()
{
    // As tall as the name's line or the spinner, whichever is taller.
    static const int height = std::max(spinnerSide, QFontMetrics(AppFont::monospaced(captionSize())).height());
    return height;
}

int ToolChip::closedHeight()
{
    return labelHeight() + 2 * chipPaddingV;
}

qreal ToolChip::nameFontSize()
{
    return captionSize();
}

qreal ToolChip::glyphSize()
{
    return captionGlyph();
}

ToolChip::Label ToolChip::label() const
{
    return {m_call.name, status(), m_open, m_header->hasFocus() || m_header->isFocusMarked(), m_spinnerStep};
}

// Must match the margins the constructor gives the layout, so that a label painted from a bare
// rectangle falls where a live chip's header would lie.
QRect ToolChip::labelRect(const QRect &chip)
{
    return {chip.left() + chipPaddingH, chip.top() + chipPaddingV, std::max(0, chip.width() - 2 * chipPaddingH),
            labelHeight()};
}

// Places the disclosure and wrench from the left and the status mark from the right; the name gets
// what remains. In a row 200 wide with a glyph of 14, the squares take 12, 14 and 15, which leaves
// 159 minus three label spacings. A running call's spinner takes 16 instead of 15.
void ToolChip::paintLabel(QPainter &painter, const QRect &row, const Label &label)
{
    if (label.focusRing)
        strokeInside(painter, QRectF(row).adjusted(-4, -2, 4, 2), focusRadius, 2,
                     AppTheme::withOpacity(AppTheme::accent(), 0.6));
    const qreal centre = row.top() + row.height() / 2.0;
    const auto square = [centre](qreal left, qreal side) { return QRectF(left, centre - side / 2, side, side); };
    const qreal glyph = glyphSize();
    qreal x = row.left();

    const qreal disclosure = std::ceil(glyph - 2);
    Icons::paint(painter, square(x, disclosure), disclosureSymbol(label.open), AppTheme::tertiaryText());
    x += disclosure + labelSpacing;
    const qreal wrench = std::ceil(glyph);
    Icons::paint(painter, square(x, wrench), QStringLiteral("wrench.and.screwdriver"), AppTheme::secondaryText());
    x += wrench + labelSpacing;

    // QRect::right() would be one less than this, as it names the last pixel inside.
    const qreal right = row.left() + row.width();
    qreal mark = spinnerSide;
    if (label.status == Status::Running) {
        paintActivitySpokes(painter, square(right - mark, mark), label.spinnerStep);
    } else {
        mark = std::ceil(glyph + 1);
        const auto [symbol, tint] = statusMark(label.status);
        Icons::paint(painter, square(right - mark, mark), symbol, tint);
    }

    static const QFont nameFont = AppFont::monospaced(captionSize());
    static const QFontMetrics metrics(nameFont);
    // Stops at zero in a very narrow chip, where the icons alone fill the row.
    const int room = int(std::max<qreal>(0, right - mark - labelSpacing - x));
    painter.save();
    painter.setFont(nameFont);
    painter.setPen(AppTheme::text());
    painter.drawText(QRectF(x, row.top(), room, row.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(label.name, Qt::ElideRight, room));
    painter.restore();
}

// Gives the look of a closed chip from a rectangle and a Label alone, without reading a widget's
// state. The rectangle should be closedHeight() tall for the label to sit in the middle. Render
// hints are left to the caller, whereas paintEvent() sets antialiasing itself.
void ToolChip::paintClosedChip(QPainter &painter, const QRect &chip, const Label &label)
{
    painter.fillPath(continuousRoundedRect(QRectF(chip), chipRadius), AppTheme::surfaceMuted());
    paintLabel(painter, labelRect(chip), label);
}

void ToolChip::setCall(const ToolCall &call)
{
    // Compared before m_call is replaced, or the new call would be compared with itself. Unchanged
    // values keep their views, and with them a selection the user has made.
    const bool resultChanged = call.result != m_call.result;
    const bool argumentsChanged = !(call.arguments == m_call.arguments);
    m_call = call;
    refreshStatus();
    if (m_open && (resultChanged || argumentsChanged))
        rebuildContent();
}

void ToolChip::setOpen(bool open)
{
    if (m_open == open)
        return;
    // Set before setChecked(), which emits toggled() and so enters setOpen() again; the check
    // above then ends that second call, and openChanged() is emitted once.
    m_open = open;
    m_header->setChecked(open);
    update(m_header->geometry());
    rebuildContent();
    emit openChanged(open);
}

void ToolChip::refreshStatus()
{
    if (status() == Status::Running && isVisible()) {
        // Starting an active timer begins its interval anew, so frequent setCall() updates could
        // keep the spinner from ever stepping.
        if (!m_spinnerTimer.isActive())
            m_spinnerTimer.start(ActivityIndicator::stepInterval, this);
    } else {
        m_spinnerTimer.stop();
    }
    update(m_header->geometry());
    m_header->setAccessibleName(accessibleNameFor(m_call));
    m_header->setToolTip(toolTipFor(m_call));
}

void ToolChip::rebuildContent()
{
    if (m_content) {
        // Deleted at once, which also takes it out of the layout before the new content goes in.
        // The header whose toggled() may have led here lies outside the content and survives.
        delete m_content;
        m_content = nullptr;
    }
    if (!m_open) {
        updateGeometry();
        return;
    }
    m_content = new QWidget(this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_content->setSizePolicy(policy);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, contentSpacing, 0, 0);
    column->setSpacing(contentSpacing);
    column->addWidget(captionTitle(QStringLiteral("Arguments"), m_content));
    // code() returns its CodeBox as a plain QWidget, so this cast holds only as long as code()
    // makes a CodeBox. The text is capped at valueLimit before it reaches the view.
    auto *arguments = static_cast<CodeBox *>(code(m_call.arguments.prettyCapped(valueLimit), m_content));
    m_argumentsView = arguments->view;
    column->addWidget(arguments);
    // A call that is running or ended without a result shows its arguments alone.
    if (m_call.result) {
        column->addWidget(captionTitle(QStringLiteral("Result"), m_content));
        auto *result = static_cast<CodeBox *>(code(m_call.result->prettyCapped(valueLimit), m_content));
        m_resultView = result->view;
        column->addWidget(result);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    // A child added to a visible parent starts hidden; showing it now lets the layout count it
    // without waiting for the event loop.
    m_content->show();
}

QWidget *ToolChip::code(const QString &text, QWidget *parent)
{
    auto *box = new CodeBox(parent);
    box->view->showPlainText(text);
    return box;
}

void ToolChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), chipRadius), AppTheme::surfaceMuted());
    // Uses the header's real place, so the painted row and the area that takes clicks coincide.
    paintLabel(painter, m_header->geometry(), label());
}

void ToolChip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshStatus();
}

void ToolChip::hideEvent(QHideEvent *event)
{
    // Stopped directly, not through refreshStatus(): minimising a window also sends hide events
    // while isVisible() stays true, and the timer would run on.
    m_spinnerTimer.stop();
    QWidget::hideEvent(event);
}

void ToolChip::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_spinnerTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Wraps from the last spoke to the first; with 8 spokes, step 7 is followed by 0. Repainting
    // the header's area is enough, as the label is at least as tall as the spinner.
    m_spinnerStep = (m_spinnerStep + 1) % ActivityIndicator::spokes;
    update(m_header->geometry());
}
