// The kit's buttons: the push button look, the sidebar navigation style and
// rows, the circular symbol button and the suggestion chip.

#include "ui/ActivitySpokes.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/LineClampLabel.h"
#include "ui/UIComponents.h"
#include "ui/UIComponentsPrivate.h"
#include "platform/Icons.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

using TextStyle = AppFont::TextStyle;

// The window attribute is one Qt sets when focus moves by Tab, Backtab or a shortcut, so holding
// focus is not enough for a ring to appear. A disabled widget never counts.
bool hasKeyboardFocus(const QWidget *widget)
{
    return widget->hasFocus() && widget->isEnabled() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// strokeInside keeps the whole 2-unit line within rect, so callers can pass their full bounds
// without the widget's edge cutting the ring.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius)
{
    strokeInside(painter, rect, radius, 2, AppTheme::accent());
}

// ---------------------------------------------------------------------------

UIKit::SymbolDisc::SymbolDisc(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
{
    setFixedSize(52, 52);
}

void UIKit::SymbolDisc::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::accentSoft());
    painter.drawEllipse(QRectF(rect()));
    const qreal glyph = glyphSizeFor(22);
    // Half the disc less half the glyph on both axes centres the symbol: a 26-unit glyph in the
    // 52-unit disc starts at 13.
    const QRectF box(width() / 2.0 - glyph / 2, height() / 2.0 - glyph / 2, glyph, glyph);
    Icons::paint(painter, box, m_symbol, AppTheme::accent(), strokeFor(QFont::Medium));
}

// ---------------------------------------------------------------------------

namespace {
// continuousRoundedRect caps a radius at half the shorter side divided by about 1.53. A small
// button, 24 units high, is therefore drawn with about 7.85, while a regular one keeps the full 8.
constexpr qreal buttonRadius = 8;
} // namespace

AppButton::AppButton(const QString &text, Kind kind, QWidget *parent) : QPushButton(text, parent), m_kind(kind)
{
    // paintEvent reads underMouse() for its hover look; this attribute makes Qt repaint the button
    // when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button but a click does not move the focus to it, so a text field being
    // edited keeps its cursor.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(buttonFont());
}

void AppButton::setKind(Kind kind)
{
    m_kind = kind;
    // The weight follows the kind, so the font is set again once m_kind holds the new value. If
    // the font really changes, Qt's own handling of that change also asks the layout for a new
    // size.
    setFont(buttonFont());
    update();
}

void AppButton::setControlSize(ControlSize size)
{
    m_controlSize = size;
    setFont(buttonFont());
    // The size decides the padding and height in sizeHint as well as the font, so the layout has
    // to ask again.
    updateGeometry();
    update();
}

void AppButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

// Measuring and painting use font(), not this method, so a new kind or size reaches them only
// through the setFont calls in the constructor and the setters.
QFont AppButton::buttonFont() const
{
    const qreal size = m_controlSize == ControlSize::Small ? 11.5 : 13;
    return AppFont::system(size, m_kind == Kind::Prominent ? QFont::DemiBold : QFont::Medium);
}

// Measures what paintEvent draws: the text without mnemonic marks, plus 14 units of padding a
// side, or 10 when small. A regular button whose text is 60 wide asks for 88 by 30; a 16-unit
// symbol adds 16 and a gap of 6, giving 110. The lower bound on the width keeps very short labels
// pressable.
QSize AppButton::sizeHint() const
{
    const bool small = m_controlSize == ControlSize::Small;
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(UIKit::withoutMnemonics(text())) + (small ? 20 : 28);
    // The gap of 6 counts only when symbol and text are both there; paintEvent applies the same
    // rule, and the two must stay in step for the content to fit.
    if (!m_symbol.isEmpty())
        width += int(UIKit::glyphSizeFor(AppFont::size(font()))) + (text().isEmpty() ? 0 : 6);
    return {std::max(width, small ? 24 : 32), small ? 24 : 30};
}

QSize AppButton::minimumSizeHint() const
{
    return sizeHint();
}

void AppButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so face, symbol and text all fade together.
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF bounds(rect());
    const bool hovered = isEnabled() && underMouse();
    const bool pressed = isDown();

    QColor fill;
    QColor textColor;
    bool hairline = false;
    switch (m_kind) {
    case Kind::Prominent:
        // Pressed is tested first because a button held down is normally hovered as well.
        fill = pressed ? AppTheme::accent().darker(115) : hovered ? AppTheme::accent().lighter(110) : AppTheme::accent();
        textColor = Qt::white;
        break;
    case Kind::Bordered:
    case Kind::Destructive:
        fill = AppTheme::surface();
        textColor = m_kind == Kind::Destructive ? AppTheme::systemRed() : AppTheme::text();
        hairline = true;
        break;
    case Kind::Plain:
        fill = Qt::transparent;
        textColor = AppTheme::accent();
        break;
    }

    const QPainterPath shape = continuousRoundedRect(bounds, buttonRadius);
    if (m_kind == Kind::Bordered || m_kind == Kind::Destructive) {
        // A soft drop under the bordered face, as on the desktop this look comes from.
        painter.fillPath(continuousRoundedRect(bounds.adjusted(0, 1, 0, 0), buttonRadius), QColor(0, 0, 0, 8));
        // The face stops one unit short of the bottom and the shadow starts one unit below the
        // top. On a button 30 high the face covers 0 to 29, which leaves the last row to the
        // shadow.
        painter.fillPath(continuousRoundedRect(bounds.adjusted(0, 0, 0, -1), buttonRadius), fill);
    } else {
        painter.fillPath(shape, fill);
    }
    // The prominent kind shows hover and press by changing its fill colour above; the others get a
    // translucent layer over theirs.
    if (m_kind != Kind::Prominent && (hovered || pressed))
        painter.fillPath(shape, pressed ? QColor(0, 0, 0, 22) : AppTheme::hover());
    if (hairline)
        strokeInside(painter, bounds.adjusted(0, 0, 0, -1), buttonRadius, 1, QColor(0, 0, 0, 30));
    if (hasKeyboardFocus(this)) {
        paintFocusRing(painter, bounds, buttonRadius);
        // The ring has the same accent colour as a prominent face and would vanish on it. A white
        // line just inside, from 2 to 3 units off the edge, sets it apart.
        if (m_kind == Kind::Prominent)
            strokeInside(painter, bounds.adjusted(2, 2, -2, -2), buttonRadius - 2, 1, Qt::white);
    }

    const QFontMetrics metrics(font());
    const qreal glyph = m_symbol.isEmpty() ? 0 : UIKit::glyphSizeFor(AppFont::size(font()));
    const QString shown = UIKit::withoutMnemonics(text());
    const qreal textWidth = metrics.horizontalAdvance(shown);
    const qreal gap = (!m_symbol.isEmpty() && !text().isEmpty()) ? 6 : 0;
    // Symbol, gap and text are centred as one group. At the hinted width of 110, with a 16-unit
    // symbol, the gap of 6 and 60 of text, the group is 82 wide and starts at 55 - 41 = 14, which
    // is the side padding.
    qreal x = bounds.center().x() - (glyph + gap + textWidth) / 2;
    // Centred on the face without its bottom shadow row: 14.5 rather than 15 on a button 30 high.
    const qreal centreY = bounds.adjusted(0, 0, 0, -1).center().y();
    if (glyph > 0) {
        Icons::paint(painter, QRectF(x, centreY - glyph / 2, glyph, glyph), m_symbol, textColor,
                     UIKit::strokeFor(QFont::Medium));
        x += glyph + gap;
    }
    painter.setFont(font());
    painter.setPen(textColor);
    painter.drawText(QRectF(x, 0, bounds.right() - x, bounds.height() - 1), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(shown, Qt::ElideRight, int(bounds.right() - x)));
}

// ---------------------------------------------------------------------------

QColor SidebarNavigationButtonStyle::background(bool enabled, bool pressed) const
{
    // Selection comes before the other states, so a selected row keeps its colour when it is
    // hovered, pressed or disabled.
    if (m_selected)
        return AppTheme::accentSoft();
    if (enabled && (m_hovering || pressed))
        return AppTheme::hover();
    return Qt::transparent;
}

// Transparent stands for no ring: strokeInside returns at once for a colour with zero alpha.
QColor SidebarNavigationButtonStyle::focusRing(bool focused) const
{
    return focused ? AppTheme::accent() : QColor(Qt::transparent);
}

qreal SidebarNavigationButtonStyle::opacity(bool enabled) const
{
    return enabled ? 1.0 : disabledOpacity;
}

void SidebarNavigationButtonStyle::paint(QPainter &painter, const QRectF &rect, bool enabled, bool pressed,
                                         bool focused) const
{
    // Set before save(), so restore() does not undo it. The ring below and whatever the caller
    // paints afterwards, such as a row's icon and title, take on the same dimming; moved inside
    // the saved block, it would leave a disabled row's content at full strength.
    painter.setOpacity(opacity(enabled));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = background(enabled, pressed);
    if (fill.alpha() > 0)
        painter.fillPath(continuousRoundedRect(rect, cornerRadius), fill);
    painter.restore();
    strokeInside(painter, rect, cornerRadius, focusRingWidth, focusRing(focused));
}

// ---------------------------------------------------------------------------

namespace {
// sizeHint and paintEvent both place things by these values; a title starts at 10 + 18 + 10 = 38.
constexpr int rowPaddingH = 10;
constexpr int rowIconFrame = 18;
constexpr int rowSpacing = 10;
} // namespace

SidebarRowButton::SidebarRowButton(const QString &title, const QString &icon, bool selected,
                                   const std::optional<QString> &badge, const std::optional<QString> &shortcut,
                                   bool compact, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_badge(badge), m_shortcut(shortcut), m_compact(compact), m_style(selected)
{
    // Installs the factory that gives rows their own accessible interface, ahead of the first time
    // one is asked for.
    UIKit::ensureAccessibility();
    setText(title);
    setShortcut(QKeySequence()); // the title is shown verbatim: an "&" in it is no mnemonic
    setToolTip(plainToolTip(title));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so a row without an action is left unconnected; it
    // still emits clicked().
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Auto-repeat is left out so that holding Return triggers the row once. The keypad modifier is
// masked because Enter on the number pad carries it; with Ctrl, Shift or Alt held the key goes to
// the base class.
void SidebarRowButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter activate a focused row as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarRowButton::setTitle(const QString &title)
{
    setText(title);
    // setText derives a shortcut from any "&" in the text each time it runs, so clearing it once
    // in the constructor is not enough.
    setShortcut(QKeySequence());
    setToolTip(plainToolTip(title));
    updateGeometry();
    update();
}

void SidebarRowButton::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

void SidebarRowButton::setSelected(bool selected)
{
    // Setting the same state again must not send assistive technology a change that did not
    // happen.
    if (m_style.selected() == selected)
        return;
    m_style.setSelected(selected);
    update();
    QAccessible::State changed;
    // Names the flag that changed, not its new value. A reader asks the row for that value, so
    // m_style is updated before the event goes out.
    changed.selected = true;
    QAccessibleStateChangeEvent stateChange(this, changed);
    QAccessible::updateAccessibility(&stateChange);
}

void SidebarRowButton::setBadge(const std::optional<QString> &badge)
{
    m_badge = badge;
    updateGeometry();
    update();
}

void SidebarRowButton::setShortcutText(const std::optional<QString> &shortcut)
{
    m_shortcut = shortcut;
    updateGeometry();
    update();
}

// A badge hides the shortcut hint. Even an empty badge does: it is set, so its empty text is
// returned and nothing is drawn at the trailing end.
QString SidebarRowButton::trailingText() const
{
    if (m_badge)
        return *m_badge;
    if (m_shortcut)
        return *m_shortcut;
    return {};
}

// Shared by sizeHint and paintEvent so that the measured and drawn titles match. A font put on the
// widget with setFont has no effect on the title.
QFont SidebarRowButton::titleFont() const
{
    return AppFont::system(m_compact ? 12 : 13, m_style.selected() ? QFont::DemiBold : QFont::Normal);
}

// A title 80 wide gives 20 + 18 + 10 + 80 = 128, and a trailing text 12 wide raises that to 150.
// The height follows the taller of title and glyph: with a title font 16 high, a regular row is 14
// + 16 = 30.
QSize SidebarRowButton::sizeHint() const
{
    const QFontMetrics title(titleFont());
    const QFontMetrics trailing(AppFont::style(TextStyle::Caption2));
    const int padV = m_compact ? 6 : 7;
    const int glyph = m_compact ? 14 : 16;
    int width = rowPaddingH * 2 + rowIconFrame + rowSpacing + title.horizontalAdvance(text());
    const QString tail = trailingText();
    if (!tail.isEmpty())
        width += rowSpacing + trailing.horizontalAdvance(tail);
    return {width, padV * 2 + std::max(title.height(), glyph)};
}

// The row may shrink to 38 units, room for the icon and its padding, because the title elides; the
// height never gives way.
QSize SidebarRowButton::minimumSizeHint() const
{
    return {rowPaddingH * 2 + rowIconFrame, sizeHint().height()};
}

void SidebarRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    // Comes first: the fill has to lie under the icon and text, and the opacity it leaves on the
    // painter dims them in a disabled row.
    m_style.paint(painter, bounds, isEnabled(), isDown(), hasKeyboardFocus(this));

    const qreal glyph = m_compact ? 14 : 16;
    const qreal centreY = bounds.center().y();
    const QColor iconTint = m_style.selected() ? AppTheme::accent() : AppTheme::secondaryText();
    Icons::paint(painter, QRectF(rowPaddingH, centreY - glyph / 2, rowIconFrame, glyph), m_icon, iconTint);

    // The right limit for the title. In a row 200 wide it starts at 190; a tail 12 wide is drawn
    // from 178 and moves the limit to 168, which leaves the title 130 units from 38.
    qreal right = bounds.right() - rowPaddingH;
    const QString tail = trailingText();
    if (!tail.isEmpty()) {
        const QFont tailFont = AppFont::style(TextStyle::Caption2);
        const QFontMetricsF metrics(tailFont);
        const qreal tailWidth = metrics.horizontalAdvance(tail);
        painter.setFont(tailFont);
        painter.setPen(AppTheme::tertiaryText());
        painter.drawText(QRectF(right - tailWidth, 0, tailWidth + 1, bounds.height()), Qt::AlignVCenter | Qt::AlignRight,
                         tail);
        right -= tailWidth + rowSpacing;
    }

    const QFont font = titleFont();
    const qreal left = rowPaddingH + rowIconFrame + rowSpacing;
    painter.setFont(font);
    painter.setPen(AppTheme::text());
    const QFontMetrics metrics(font);
    // In a row at its minimum width the limit falls left of the title's start, 28 against 38, so
    // the width is held at zero.
    painter.drawText(QRectF(left, 0, std::max<qreal>(0, right - left), bounds.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, int(std::max<qreal>(0, right - left))));
}

void SidebarRowButton::enterEvent(QEnterEvent *event)
{
    m_style.setHovering(true);
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent *event)
{
    m_style.setHovering(false);
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRowButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

// ---------------------------------------------------------------------------

CircleIconButton::CircleIconButton(const QString &icon, const QString &help, bool disabled,
                                   std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(32, 32);
    setHelp(help);
    setEnabled(!disabled);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void CircleIconButton::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

void CircleIconButton::setHelp(const QString &help)
{
    m_help = help;
    // The button shows no text, so the help text doubles as its name for assistive technology. It
    // is passed as it is, while the tooltip version may be escaped.
    setAccessibleName(help);
    setToolTip(plainToolTip(help));
}

QSize CircleIconButton::sizeHint() const
{
    return {32, 32};
}

// Only the disc takes clicks, not the corners of the square widget. With the centre at 16 and a
// radius of 16, the point (2, 2) gives 196 + 196 = 392, above 256, and misses; (16, 2) gives 196
// and hits.
bool CircleIconButton::hitButton(const QPoint &pos) const
{
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    const qreal radius = std::min(width(), height()) / 2.0;
    return d.x() * d.x() + d.y() * d.y() <= radius * radius;
}

void CircleIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawOpacity());
    const qreal side = std::min(width(), height());
    const QRectF circle(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    if (isEnabled() && (m_hovering || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? AppTheme::withOpacity(AppTheme::hover(), 2) : AppTheme::hover());
        painter.drawEllipse(circle);
    }
    if (hasKeyboardFocus(this)) {
        painter.setPen(QPen(AppTheme::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    const qreal glyph = UIKit::glyphSizeFor(13);
    Icons::paint(painter, QRectF(circle.center().x() - glyph / 2, circle.center().y() - glyph / 2, glyph, glyph),
                 m_icon, AppTheme::secondaryText(), UIKit::strokeFor(QFont::Medium));
}

void CircleIconButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CircleIconButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CircleIconButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

// ---------------------------------------------------------------------------

namespace {
constexpr int chipPaddingH = 14;
constexpr int chipPaddingV = 8;
constexpr int chipMinimumHeight = 32;
constexpr qreal chipRadius = 8;
} // namespace

SuggestionChip::SuggestionChip(const QString &text, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setShortcut(QKeySequence()); // shown verbatim: an "&" in it is no mnemonic
    setFont(chipFont());
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height depends on how the text wraps, so layouts are told to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QFont SuggestionChip::chipFont() const
{
    return AppFont::system(12.5);
}

QColor SuggestionChip::currentBackground() const
{
    return (isEnabled() && (m_hovering || isDown())) ? AppTheme::hover() : AppTheme::surfaceMuted();
}

// heightForWidth and paintEvent both wrap through here, so the height asked for fits the lines
// drawn. The width is held at 1 or more: a chip 20 wide less 28 of padding would otherwise give
// -8.
QStringList SuggestionChip::visibleLines(int width) const
{
    const int available = std::max(1, width - chipPaddingH * 2);
    QStringList lines = LineClampLabel::clampLines(text(), font(), available, 2);
    for (QString &line : lines)
        line = line.trimmed();
    return lines;
}

int SuggestionChip::heightForWidth(int width) const
{
    const int lines = int(visibleLines(width).size());
    // With a line spacing of 16, one line needs 16 + 16 = 32, just the minimum, and two lines need
    // 48.
    return std::max(chipMinimumHeight, lines * QFontMetrics(font()).lineSpacing() + chipPaddingV * 2);
}

QSize SuggestionChip::sizeHint() const
{
    // One line's width plus padding and a spare unit, capped at 360: text 200 wide asks for 229,
    // text 400 wide for 360 and wraps.
    const int natural = std::min(QFontMetrics(font()).horizontalAdvance(text()) + chipPaddingH * 2 + 1, 360);
    // Layouts that ignore height-for-width still get the height of the lines
    // as wrapped at the width the chip actually has.
    const int width = this->width() > 0 && testAttribute(Qt::WA_WState_Created) ? this->width() : natural;
    return {natural, heightForWidth(width)};
}

void SuggestionChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // Only a new width can change the wrapping. Ignoring changes of height also ends the cycle:
    // the layout's answer to this call may change the height, and that resize asks for nothing
    // more.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

QSize SuggestionChip::minimumSizeHint() const
{
    return {chipPaddingH * 2 + 16, chipMinimumHeight};
}

void SuggestionChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF bounds(rect());
    painter.fillPath(continuousRoundedRect(bounds, chipRadius), currentBackground());
    if (hasKeyboardFocus(this))
        paintFocusRing(painter, bounds, chipRadius);

    const QStringList lines = visibleLines(width());
    const QFontMetricsF metrics(font());
    const qreal blockHeight = lines.size() * metrics.lineSpacing();
    // Centres the lines as a block: two lines of 16 in a chip 48 high start at 8.
    qreal y = bounds.center().y() - blockHeight / 2;
    painter.setFont(font());
    painter.setPen(AppTheme::secondaryText());
    for (const QString &line : lines) {
        painter.drawText(QRectF(chipPaddingH, y, bounds.width() - chipPaddingH * 2, metrics.lineSpacing()),
                         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.lineSpacing();
    }
}

void SuggestionChip::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SuggestionChip::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SuggestionChip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        updateGeometry();
    QAbstractButton::changeEvent(event);
}

// ---------------------------------------------------------------------------

ActivityIndicator::ActivityIndicator(ControlSize size, QWidget *parent) : QWidget(parent), m_controlSize(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("In progress"));
}

QSize ActivityIndicator::sizeHint() const
{
    const int side = m_controlSize == ControlSize::Small ? 16 : 32;
    return {side, side};
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs only between show and hide, so a hidden indicator causes no wakeups or
    // repaints.
    m_timer.start(stepInterval, this);
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ActivityIndicator::timerEvent(QTimerEvent *event)
{
    // A timer that is not this one belongs to the base class and must not advance the spokes.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Wraps to stay within 0 and spokes - 1, the range paintActivitySpokes expects.
    m_step = (m_step + 1) % spokes;
    update();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    paintActivitySpokes(painter, QRectF(rect()), m_step);
}

// Spokes run from 45% of the radius out to the edge. For a side of 16 the radius is 8, the line
// starts at 3.6 and the thickness is 1.5, since 9% of 16 is only 1.44; the line ends at 7.25 so
// that its round cap reaches exactly 8.
void paintActivitySpokes(QPainter &painter, const QRectF &rect, int step)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    const qreal outer = side / 2;
    const qreal inner = outer * 0.45;
    const qreal thickness = std::max<qreal>(1.5, side * 0.09);
    painter.translate(rect.center());
    constexpr int spokes = ActivityIndicator::spokes;
    for (int i = 0; i < spokes; ++i) {
        // The bright spoke leads; those behind it fade out.
        const int behind = (step - i + spokes) % spokes;
        QColor colour = AppTheme::secondaryText();
        // The leading spoke is opaque and the one furthest behind has an alpha of 0.28. Adding
        // spokes before the modulo above keeps the distance from going negative: with 12 spokes
        // and step 0, spoke 1 is 11 behind.
        colour.setAlphaF(float(1.0 - 0.72 * behind / (spokes - 1)));
        QPen pen(colour, thickness, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Undoes each rotation before the next, as the angles are counted from the top and would
        // otherwise add up.
        painter.save();
        painter.rotate(360.0 * i / spokes);
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + thickness / 2));
        painter.restore();
    }
    painter.restore();
}
