/*
 * Draws and assembles the kit's shared look: plain-text labels, rounded shapes and shadows, and
 * the widgets built on them, from symbols and pills to banners, cards and page headers. Painted
 * widgets store what their setters receive, ask for a repaint, and ask for a new layout too where
 * their size depends on it; their shapes go through the common path and stroke helpers. Widgets
 * with special accessible roles install one shared factory from their constructors. Where text
 * wraps or actions move, height is worked out from width, so measuring and placing have to use the
 * same rules.
 */
#include "ui/UIComponents.h"

#include "client/BoundedText.h"
#include "client/ErrorDescription.h"
#include "ui/Announcement.h"
#include "ui/PressableAccessible.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponentsPrivate.h"
#include "platform/Icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidgetItem>

#include <algorithm>
#include <cmath>
#include <mutex>

using TextStyle = AppFont::TextStyle;

// Text that Qt would not take for markup passes through unchanged. For "<b>x</b>" the tags are
// escaped and wrapped in a real paragraph, so the tooltip shows them as typed, and pre-wrap keeps
// line breaks and runs of spaces.
QString plainToolTip(const QString &text)
{
    // Tooltips guess whether a text is markup; escaped text inside an explicit
    // pre-wrapped paragraph shows the characters as they are.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

// The palette keeps the colour as it is at the time of the call, so a later change of canvas
// colour needs another call.
void paintCanvas(QWidget *widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, AppTheme::canvas());
    widget->setPalette(palette);
}

// Doubling makes a widget that reads mnemonics show the character itself: "R&D" becomes "R&&D" and
// appears as "R&D". UIKit::withoutMnemonics turns it back.
QString escapeMnemonics(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    return UIKit::makeLabel(text, font, color, parent);
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // An empty rectangle gives an empty path, so callers that inset a very small widget simply
    // draw nothing.
    if (rect.isEmpty())
        return path;
    // The corner curve starts 1.52866 radii from the corner, as in the
    // continuous corners of the desktop this look comes from.
    constexpr qreal reach = 1.52866483;
    // Each corner uses 1.52866 radii of both its sides, so the radius is capped to keep two
    // corners from overlapping. A shape 24 high allows 12 / 1.52866, about 7.85.
    const qreal r = std::clamp(radius, qreal(0), std::min(rect.width(), rect.height()) / 2 / reach);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    const qreal l = rect.left(), t = rect.top(), ri = rect.right(), b = rect.bottom();
    // One corner in unit coordinates: (x, y) measured from the corner into the
    // rectangle along the edge it leaves (x) and the edge it joins (y).
    struct P { qreal x, y; };
    // Point 0 is the start, 1 to 3, 5 to 7 and 9 to 11 are the control and end points of three
    // curves, and 4 and 8 end the short lines between them. Read backwards with x and y swapped,
    // the list is the same, so one table serves all four corners.
    const P corner[] = {
        {1.52866483, 0},
        {1.08849323, 0}, {0.86840689, 0}, {0.66993427, 0.06549600},
        {0.63149399, 0.07491100},
        {0.37282392, 0.16905899}, {0.16905899, 0.37282392}, {0.07491100, 0.63149399},
        {0.06549600, 0.66993427},
        {0, 0.86840689}, {0, 1.08849323}, {0, 1.52866483},
    };
    // Maps a corner point to absolute coordinates for each of the four corners,
    // walking clockwise from the top-left.
    auto map = [&](int which, const P &p) {
        switch (which) {
        // Corners 0 and 2 swap x and y so that the walk stays clockwise. With a radius of 8 at the
        // origin, this corner starts at about (0, 12.2) on the left edge and ends at (12.2, 0) on
        // the top edge.
        case 0: return QPointF(l + p.y * r, t + p.x * r);  // top-left: from the left edge up into the top edge
        case 1: return QPointF(ri - p.x * r, t + p.y * r); // top-right
        case 2: return QPointF(ri - p.y * r, b - p.x * r); // bottom-right
        default: return QPointF(l + p.x * r, b - p.y * r); // bottom-left
        }
    };
    for (int which = 0; which < 4; ++which) {
        const QPointF start = map(which, corner[0]);
        if (which == 0)
            path.moveTo(start);
        else
            path.lineTo(start);
        path.cubicTo(map(which, corner[1]), map(which, corner[2]), map(which, corner[3]));
        path.lineTo(map(which, corner[4]));
        path.cubicTo(map(which, corner[5]), map(which, corner[6]), map(which, corner[7]));
        path.lineTo(map(which, corner[8]));
        path.cubicTo(map(which, corner[9]), map(which, corner[10]), map(which, corner[11]));
    }
    // Draws the left side, from the end of the bottom-left corner back to the start.
    path.closeSubpath();
    return path;
}

// Stacks ten translucent shapes: the middle lies under all of them and the rim under one, which
// makes the fade. With a blur of 20 the widest reaches 10 units beyond the shape and the narrowest
// 1. The layers also cover the shape's own area, so the shape is to be painted afterwards.
void paintSoftShadow(QPainter &painter, const QRectF &shape, qreal radius, qreal blur, qreal offsetY, qreal opacity)
{
    // Layers that widen as they fade.
    constexpr int layers = 10;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = layers; i >= 1; --i) {
        const qreal spread = blur * qreal(i) / layers;
        const QRectF rect = shape.translated(0, offsetY).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2);
        // For an opacity of 0.1 this is 255 * 0.1 / 10 * 1.6 = 4.08, so 4 per layer. Alpha is a
        // whole number here, and an opacity below about 0.012 rounds to no shadow at all.
        painter.setBrush(QColor(0, 0, 0, int(std::round(255 * opacity / layers * 1.6))));
        // The radius grows with the spread on each side, which keeps the layers' corners parallel
        // to the shape's.
        painter.drawPath(continuousRoundedRect(rect, radius + spread / 2));
    }
    painter.restore();
}

void strokeInside(QPainter &painter, const QRectF &rect, qreal radius, qreal width, const QColor &color)
{
    if (color.alpha() == 0 || width <= 0)
        return;
    const qreal half = width / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half)));
    painter.restore();
}

void hairlineSurface(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(continuousRoundedRect(rect, radius));
    painter.restore();
    // Drawn after the fill, which would otherwise cover the border, as both lie within the same
    // rectangle.
    strokeInside(painter, rect, radius, 1, AppTheme::border());
}

namespace UIKit {

QLabel *makeLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so markup in it is shown as typed and never interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

// A doubled "&" becomes one and a single "&" is dropped, even at the end: "&Save && Quit" becomes
// "Save & Quit". Buttons that paint their own text use this for measuring and drawing alike.
QString withoutMnemonics(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                shown.append(QLatin1Char('&'));
            else
                continue;
            // Steps over the second "&" of the pair; the loop's own increment steps over the
            // first.
            ++i;
            continue;
        }
        shown.append(text.at(i));
    }
    return shown;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // A widget without its own foreground role takes one from its parent's
    // background: Text inside a table or list viewport, ButtonText inside a
    // button. The colour goes on every role a text can be drawn with, and the
    // role is pinned, so the text looks the same in whatever container holds it.
    QPalette palette = widget->palette();
    // Setting a role without naming a colour group covers all groups, so the text keeps this
    // colour when the widget is disabled or its window is inactive.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
    widget->setForegroundRole(QPalette::WindowText);
}

qreal glyphSizeFor(qreal fontSize)
{
    return Icons::glyphSize(fontSize);
}

qreal strokeFor(QFont::Weight weight)
{
    return Icons::strokeWidth(weight);
}

namespace {

// Decorative symbols are hidden from assistive technology unless named.
class SymbolAccessible : public QAccessibleWidget
{
public:
    explicit SymbolAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Looked up at each query, so a symbol that is given an accessible name later stops being
        // hidden.
        if (widget()->accessibleName().isEmpty())
            s.invisible = true;
        return s;
    }
};

class HeadingAccessible : public QAccessibleWidget
{
public:
    explicit HeadingAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            // An explicit accessible name comes before the visible text. The cast holds because
            // the factory creates this interface for HeadingLabel, which is a QLabel.
            return name.isEmpty() ? static_cast<QLabel *>(widget())->text() : name;
        }
        return QAccessibleWidget::text(t);
    }
};

// A sidebar row: a button that reports whether it is the selected one, with
// its badge as value; its shortcut hint is not announced.
class SidebarRowAccessible : public PressableAccessible
{
public:
    explicit SidebarRowAccessible(SidebarRowButton *button) : PressableAccessible(button) {}
    SidebarRowButton *button() const { return static_cast<SidebarRowButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? button()->title() : name;
        }
        case QAccessible::Value:
            // A row without a badge reports an empty value.
            return button()->badge().value_or(QString());
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isSelected();
        s.pressed = button()->isDown();
        return s;
    }
};

// Qt passes the class name from the meta-object, so renaming one of these classes means changing
// its string here, or it falls back to default accessibility. Returning null tells Qt that this
// factory does not handle the object. The widget check comes first because the casts below depend
// on it.
QAccessibleInterface *kitAccessibleFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("SymbolView"))
        return new SymbolAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("HeadingLabel"))
        return new HeadingAccessible(static_cast<QLabel *>(object));
    if (className == QLatin1String("StatusPill"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::StaticText);
    if (className == QLatin1String("SidebarRowButton"))
        return new SidebarRowAccessible(static_cast<SidebarRowButton *>(object));
    return nullptr;
}

} // namespace

// Each widget class the factory handles calls this from its constructor, so the factory is in
// place before an instance can be queried; all calls after the first do nothing.
void ensureAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(kitAccessibleFactory); });
}

} // namespace UIKit

// ---------------------------------------------------------------------------

SymbolView::SymbolView(const QString &symbol, const QColor &tint, qreal glyphSize, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_tint(tint), m_glyphSize(glyphSize), m_strokeWidth(Icons::defaultStrokeWidth)
{
    UIKit::ensureAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SymbolView::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolView::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

void SymbolView::setGlyphSize(qreal size)
{
    m_glyphSize = size;
    // The glyph size decides sizeHint, so unlike the symbol, tint and stroke setters this one also
    // tells the layout.
    updateGeometry();
    update();
}

void SymbolView::setStrokeWidth(qreal width)
{
    m_strokeWidth = width;
    update();
}

QSize SymbolView::sizeHint() const
{
    // Rounded up so that a fractional glyph is not cut: 13.2 gives a side of 14.
    const int side = int(std::ceil(m_glyphSize));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.45);
    Icons::paint(painter, QRectF(rect()), m_symbol, m_tint, m_strokeWidth);
}

// ---------------------------------------------------------------------------

HeadingLabel::HeadingLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    UIKit::ensureAccessibility();
    setTextFormat(Qt::PlainText);
    setText(text);
}

// ---------------------------------------------------------------------------

HairlineSurface::HairlineSurface(qreal radius, const QColor &fill, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill(fill)
{
}

void HairlineSurface::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void HairlineSurface::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void HairlineSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    hairlineSurface(painter, QRectF(rect()), m_radius, m_fill);
}

// ---------------------------------------------------------------------------

HairlineDivider::HairlineDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HairlineDivider::sizeHint() const
{
    return {1, 1};
}

void HairlineDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), AppTheme::border());
}

// ---------------------------------------------------------------------------

ErrorBanner::ErrorBanner(const QString &message, QWidget *parent) : QWidget(parent), m_message(message)
{
    const QFont font = AppFont::style(TextStyle::Caption);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    const qreal glyph = UIKit::glyphSizeFor(AppFont::size(font));
    auto *icon = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), AppTheme::systemRed(), glyph, this);
    // The label gets the shortened, display-ready text, while m_message keeps the message as it
    // was passed.
    m_label = UIKit::makeLabel(BoundedText::banner(displayErrorMessage(message)), font, AppTheme::systemRed(), this);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The symbol sits on the first line of a message that wraps.
    auto *iconColumn = new QVBoxLayout;
    iconColumn->setContentsMargins(0, std::max(0, int(QFontMetrics(font).height() - glyph) / 2), 0, 0);
    iconColumn->addWidget(icon);
    iconColumn->addStretch(1);
    layout->addLayout(iconColumn);
    layout->addWidget(m_label, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    setAccessibleName(m_label->text());
}

void ErrorBanner::setMessage(const QString &message)
{
    m_message = message;
    // A failure can carry a whole page; the banner shows its start.
    m_label->setText(BoundedText::banner(displayErrorMessage(message)));
    setAccessibleName(m_label->text());
    // A hidden banner stays silent here; showEvent makes the request when it appears.
    if (isVisible())
        announceSoon();
}

void ErrorBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a window restored after being
    // minimised, and is no reason to speak again.
    if (!event->spontaneous())
        announceSoon();
}

void ErrorBanner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Forgetting the last text lets the same error be spoken again when the banner is next shown.
    // Minimising the window leaves it remembered.
    if (!event->spontaneous())
        m_announced.clear();
}

// Screens show a banner and set its message in either order: what is spoken
// is what shows once the event that changed them is over.
void ErrorBanner::announceSoon()
{
    // m_announcing marks a request already queued, so showing the banner and setting its message
    // within one event leads to a single announcement.
    if (m_announcing || !QAccessible::isActive())
        return;
    m_announcing = true;
    // Queued with the banner as its context, so Qt drops the call if the banner is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the early return, or one skipped announcement would block all later
            // ones.
            m_announcing = false;
            const QString shown = m_message.isEmpty() ? QString() : shownText();
            // Checked again here because the banner may have been hidden or changed since the
            // request. Text equal to the last one spoken is not repeated.
            if (!isVisible() || shown.isEmpty() || shown == m_announced)
                return;
            m_announced = shown;
            Announcement::announce(this, shown);
        },
        Qt::QueuedConnection);
}

QString ErrorBanner::shownText() const
{
    return m_label->text();
}

QSize ErrorBanner::sizeHint() const
{
    const QSize hint = QWidget::sizeHint();
    // Once the widget has been created with a real width, the height is that of the message
    // wrapped at that width; before then width() is only a default, so the hinted width is used.
    const int width = this->width() > 0 && testAttribute(Qt::WA_WState_Created) ? this->width() : hint.width();
    return {hint.width(), heightForWidth(width)};
}

void ErrorBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new width can rewrap the message and change the height. A change of height alone is
    // ignored, which keeps the layout from being asked again without end.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withOpacity(AppTheme::systemRed(), 0.07));
    painter.drawPath(continuousRoundedRect(QRectF(rect()), 6));
}

// ---------------------------------------------------------------------------

// Places the heading and the actions side by side when the heading keeps at
// least 280 units (or its title row's width) beside the actions and the gaps;
// otherwise the actions go under the heading, 12 units apart.
class AdaptiveRowLayout : public QLayout
{
public:
    static constexpr int headingMinimumWidth = 280;
    static constexpr int rowSpacing = 20;
    static constexpr int spacerMinimum = 12;
    static constexpr int stackSpacing = 12;

    AdaptiveRowLayout(QWidget *parent, QWidget *heading, QWidget *titleRow, QWidget *actions)
        : QLayout(parent), m_heading(heading), m_titleRow(titleRow), m_actions(actions)
    {
        setContentsMargins(0, 0, 0, 0);
        addChildWidget(heading);
        addChildWidget(actions);
        // The layout owns these two items but not the widgets in them, which belong to their
        // parent.
        m_items = {new QWidgetItemV2(heading), new QWidgetItemV2(actions)};
    }
    ~AdaptiveRowLayout() override { qDeleteAll(m_items); }

    // The layout holds just its heading and actions, so an item offered to it is deleted, as
    // ownership comes with the call.
    void addItem(QLayoutItem *item) override { delete item; }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr; }
    // The caller takes over the item. The heading or actions may therefore be missing afterwards,
    // which is why the measuring methods check for null.
    QLayoutItem *takeAt(int index) override
    {
        if (index < 0 || index >= m_items.size())
            return nullptr;
        return m_items.takeAt(index);
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }

    // An item counts as empty when its widget is hidden, so hiding the action area is enough to
    // give the heading the full width.
    bool actionsShown() const
    {
        QLayoutItem *item = actionsItem();
        return item && !item->isEmpty() && item->sizeHint().width() > 0;
    }
    int gap() const { return rowSpacing + spacerMinimum + rowSpacing; }
    // Call only when actionsShown() is true, since the actions item is used unchecked; fitsRow
    // tests that first. The gap is 20 + 12 + 20 = 52, so actions 150 wide and a title row of 180
    // give 280 + 52 + 150 = 482, and a title row of 320 gives 522.
    int rowThreshold() const
    {
        const int title = m_titleRow ? m_titleRow->sizeHint().width() : 0;
        return std::max(headingMinimumWidth, title) + gap() + actionsItem()->sizeHint().width();
    }
    bool fitsRow(int width) const { return !actionsShown() || width >= rowThreshold(); }

    // Has to choose between row and stack just as setGeometry does, or the height reserved would
    // not fit the arrangement. With actions 150 by 30 and a threshold of 482, a width of 600
    // leaves the heading 398 and takes the taller of the two; a width of 400 takes the heading's
    // height at 400 plus 12 plus 30.
    int heightForWidth(int width) const override
    {
        QLayoutItem *heading = headingItem();
        if (!heading)
            return 0;
        if (!actionsShown())
            return headingHeight(width);
        const QSize actions = actionsItem()->sizeHint();
        if (fitsRow(width))
            return std::max(headingHeight(width - gap() - actions.width()), actions.height());
        return headingHeight(width) + stackSpacing + actions.height();
    }

    QSize sizeHint() const override
    {
        QLayoutItem *heading = headingItem();
        if (!heading)
            return {};
        // Hints at the narrowest width that still holds everything in one row, so stacking happens
        // only when there is less room than that.
        const int width = actionsShown() ? rowThreshold() : heading->sizeHint().width();
        return {width, heightForWidth(width)};
    }

    QSize minimumSize() const override
    {
        QLayoutItem *heading = headingItem();
        if (!heading)
            return {};
        int width = heading->minimumSize().width();
        // The larger of the two widths rather than their sum, because the actions can move below
        // the heading.
        if (actionsShown())
            width = std::max(width, actionsItem()->minimumSize().width());
        return {width, heading->minimumSize().height()};
    }

    void setGeometry(const QRect &rect) override
    {
        // Stores the rectangle that geometry() returns, which WorkspaceHeader::actionsBelowHeading
        // reads later.
        QLayout::setGeometry(rect);
        QLayoutItem *heading = headingItem();
        if (!heading)
            return;
        if (!actionsShown()) {
            heading->setGeometry(rect);
            return;
        }
        QLayoutItem *actions = actionsItem();
        const QSize hint = actions->sizeHint();
        if (fitsRow(rect.width())) {
            // At a width of 600 with actions 150 wide the heading gets 398 and the actions start
            // at 450, 52 units further on. Both are centred vertically.
            const int headingWidth = rect.width() - gap() - hint.width();
            const int headingH = std::min(rect.height(), headingHeight(headingWidth));
            heading->setGeometry(QRect(rect.x(), rect.y() + (rect.height() - headingH) / 2, headingWidth, headingH));
            actions->setGeometry(QRect(rect.x() + rect.width() - hint.width(),
                                       rect.y() + (rect.height() - hint.height()) / 2, hint.width(), hint.height()));
        } else {
            const int headingH = headingHeight(rect.width());
            heading->setGeometry(QRect(rect.x(), rect.y(), rect.width(), headingH));
            // Stacked actions start at the left edge and are narrowed to the available width if
            // they would stick out.
            actions->setGeometry(QRect(rect.x(), rect.y() + headingH + stackSpacing,
                                       std::min(hint.width(), rect.width()), hint.height()));
        }
    }

private:
    QLayoutItem *find(QWidget *widget) const
    {
        for (QLayoutItem *item : m_items) {
            if (item->widget() == widget)
                return item;
        }
        return nullptr;
    }
    QLayoutItem *headingItem() const { return m_heading ? find(m_heading) : nullptr; }
    QLayoutItem *actionsItem() const { return m_actions ? find(m_actions) : nullptr; }
    // Needs a heading item; callers check for one first.
    int headingHeight(int width) const
    {
        QLayoutItem *heading = headingItem();
        return heading->hasHeightForWidth() ? heading->heightForWidth(width) : heading->sizeHint().height();
    }

    // These turn null when the widget is destroyed, so find is not called with a dangling pointer.
    QPointer<QWidget> m_heading;
    QPointer<QWidget> m_titleRow;
    QPointer<QWidget> m_actions;
    QList<QLayoutItem *> m_items;
};

// Nests a heading of title row and subtitle beside the actions in one host widget, with the footer
// below. The heading and action widgets have to exist before AdaptiveRowLayout, which takes them
// in its constructor; the title row is passed only so that its width can raise the row threshold.
WorkspaceHeader::WorkspaceHeader(const QString &title, const QString &icon, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(14);

    auto *rowHost = new QWidget(this);
    m_heading = new QWidget(rowHost);
    auto *headingLayout = new QVBoxLayout(m_heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    headingLayout->setSpacing(5);

    auto *titleRow = new QWidget(m_heading);
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    const QFont iconFont = AppFont::style(TextStyle::Title3);
    m_icon = new SymbolView(icon, AppTheme::accent(), UIKit::glyphSizeFor(AppFont::size(iconFont)), titleRow);
    m_title = new HeadingLabel(title, titleRow);
    m_title->setFont(AppFont::style(TextStyle::Title2, QFont::DemiBold));
    UIKit::setTextColor(m_title, AppTheme::text());
    titleLayout->addWidget(m_icon, 0, Qt::AlignVCenter);
    titleLayout->addWidget(m_title, 0, Qt::AlignVCenter);
    titleLayout->addStretch(1);

    m_subtitle = UIKit::makeLabel(subtitle, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), m_heading);
    m_subtitle->setWordWrap(true);

    headingLayout->addWidget(titleRow);
    headingLayout->addWidget(m_subtitle);

    m_actions = new QWidget(rowHost);
    m_actionsLayout = new QHBoxLayout(m_actions);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    m_actionsLayout->setSpacing(8);

    m_row = new AdaptiveRowLayout(rowHost, m_heading, titleRow, m_actions);
    outer->addWidget(rowHost);

    m_footer = new QWidget(this);
    m_footerLayout = new QVBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(0, 0, 0, 0);
    m_footerLayout->setSpacing(8);
    outer->addWidget(m_footer);

    // As tall as its width needs: with the actions moved under the heading it
    // grows past its one-row size hint, which a Maximum policy would cap.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_actions->installEventFilter(this);
    m_footer->installEventFilter(this);
    // Both areas are still empty, so this hides them from the start.
    refreshVisibility();
}

void WorkspaceHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString WorkspaceHeader::title() const
{
    return m_title->text();
}

void WorkspaceHeader::setIcon(const QString &icon)
{
    m_icon->setSymbol(icon);
}

void WorkspaceHeader::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
}

QString WorkspaceHeader::subtitle() const
{
    return m_subtitle->text();
}

void WorkspaceHeader::addAction(QWidget *widget)
{
    m_actionsLayout->addWidget(widget);
    // The event filter would also get here, but only through a queued call; this updates the area
    // at once.
    refreshVisibility();
}

// Replaces whatever the footer held; null just empties it, and the area is then hidden. The old
// widget goes through deleteLater, so one of its own signal handlers can call this. The layout
// item has no other owner once taken, so it is deleted here.
void WorkspaceHeader::setFooter(QWidget *widget)
{
    while (QLayoutItem *item = m_footerLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (widget)
        m_footerLayout->addWidget(widget);
    refreshVisibility();
}

// Answers for the width of the last layout pass, using the same test the layout used to place the
// actions.
bool WorkspaceHeader::actionsBelowHeading() const
{
    return m_row && m_row->actionsShown() && !m_row->fitsRow(m_row->geometry().width());
}

bool WorkspaceHeader::eventFilter(QObject *watched, QEvent *event)
{
    // Callers may fill the action row and footer through their layouts
    // directly; the layout holds the new widget only once the event is done.
    if ((watched == m_actions || watched == m_footer)
        && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
        QMetaObject::invokeMethod(this, &WorkspaceHeader::refreshVisibility, Qt::QueuedConnection);
    // The event is only observed and goes on to its target as usual.
    return QWidget::eventFilter(watched, event);
}

// Counts layout items, not child widgets. Hiding the actions also makes AdaptiveRowLayout treat
// them as absent, so the heading takes the whole row.
void WorkspaceHeader::refreshVisibility()
{
    // Empty action and footer areas take no room and no spacing.
    if (m_actions && m_actionsLayout)
        m_actions->setVisible(m_actionsLayout->count() > 0);
    if (m_footer && m_footerLayout)
        m_footer->setVisible(m_footerLayout->count() > 0);
}

// ---------------------------------------------------------------------------

namespace {

class BrandMark : public QWidget
{
public:
    BrandMark(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
    {
        const int side = compact ? 30 : 40;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Moves the origin to the centre first, so the slight turn is about the middle of the mark
        // and the squares can be laid out around zero.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(-4);
        const qreal side = m_compact ? 22 : 29;
        const qreal radius = m_compact ? 7 : 9;
        const QPointF orangeOffset = m_compact ? QPointF(5, -4) : QPointF(7, -5);
        const QPointF amberOffset = m_compact ? QPointF(-4, 4) : QPointF(-5, 5);
        const QRectF square(-side / 2, -side / 2, side, side);
        painter.setBrush(QColor::fromRgbF(0.96f, 0.29f, 0.04f));
        painter.drawPath(continuousRoundedRect(square.translated(orangeOffset), radius));
        // Painted second, so the amber square overlaps the orange one.
        painter.setBrush(QColor::fromRgbF(1.0f, 0.72f, 0.0f));
        painter.drawPath(continuousRoundedRect(square.translated(amberOffset), radius));
    }

private:
    bool m_compact;
};

} // namespace

AppBrand::AppBrand(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(compact ? 9 : 12);
    layout->addWidget(new BrandMark(compact, this), 0, Qt::AlignVCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(1);
    names->setContentsMargins(0, 0, 0, 0);
    m_name = UIKit::makeLabel(QStringLiteral("Vantrel Studio"), AppFont::display(compact ? 17 : 20, QFont::DemiBold),
                              AppTheme::text(), this);
    names->addWidget(m_name);
    // The compact form has no tagline label at all, rather than a hidden one.
    if (!compact) {
        m_tagline = UIKit::makeLabel(QStringLiteral("Local memory workspace"), AppFont::style(TextStyle::Caption),
                                     AppTheme::secondaryText(), this);
        names->addWidget(m_tagline);
    }
    layout->addLayout(names);
    layout->addStretch(1);
    setAccessibleName(QStringLiteral("Vantrel Studio"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---------------------------------------------------------------------------

SidebarSurface::SidebarSurface(QWidget *parent) : QWidget(parent)
{
}

void SidebarSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::surfaceMuted());
    painter.drawPath(continuousRoundedRect(QRectF(rect()), 16));
    strokeInside(painter, QRectF(rect()), 16, 1, AppTheme::withOpacity(AppTheme::border(), 0.45));
}

// ---------------------------------------------------------------------------

namespace {
constexpr int pillPaddingH = 10;
constexpr int pillPaddingV = 5;
constexpr int pillSpacing = 5;
} // namespace

StatusPill::StatusPill(const QString &title, const QColor &tint, const QString &icon, QWidget *parent)
    : QWidget(parent), m_title(title), m_tint(tint), m_icon(icon)
{
    UIKit::ensureAccessibility();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(title);
}

void StatusPill::setTitle(const QString &title)
{
    m_title = title;
    // The pill paints its title itself, so the accessible name has to be updated along with it.
    setAccessibleName(title);
    updateGeometry();
    update();
}

void StatusPill::setTint(const QColor &tint)
{
    m_tint = tint;
    update();
}

// No new layout is needed: sizeHint reserves the same glyph space for any icon, even an empty one.
void StatusPill::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

QColor StatusPill::backgroundColor() const
{
    return AppTheme::withOpacity(m_tint, 0.1);
}

QFont StatusPill::pillFont() const
{
    return AppFont::style(TextStyle::Caption, QFont::Medium);
}

// With a title advance of 40.3 and a glyph of 12 the width is 20 + 12 + 5 + 41 + 1 = 79.
// paintEvent then has 79 - 20 - 17 = 42 units for the title, enough to draw it without eliding.
QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(pillFont());
    const int glyph = int(UIKit::glyphSizeFor(AppFont::size(pillFont())));
    // Rounded up with a unit to spare: eliding measures shaped text, which can
    // come out a fraction wider than the plain advance.
    const int width = pillPaddingH * 2 + glyph + pillSpacing + int(std::ceil(metrics.horizontalAdvance(m_title))) + 1;
    const int height = pillPaddingV * 2 + std::max(int(std::ceil(metrics.height())), glyph);
    return {width, height};
}

QSize StatusPill::minimumSizeHint() const
{
    return sizeHint();
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    // Half the height as radius gives true half-circle ends. continuousRoundedRect would cap the
    // radius well below that.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, backgroundColor());

    const QFont font = pillFont();
    const QFontMetrics metrics(font);
    const qreal glyph = UIKit::glyphSizeFor(AppFont::size(font));
    const QRectF content = bounds.adjusted(pillPaddingH, pillPaddingV, -pillPaddingH, -pillPaddingV);
    Icons::paint(painter, QRectF(content.left(), content.center().y() - glyph / 2, glyph, glyph), m_icon, m_tint,
                 UIKit::strokeFor(QFont::Medium));
    const QRectF textRect = content.adjusted(glyph + pillSpacing, 0, 0, 0);
    painter.setFont(font);
    painter.setPen(m_tint);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     metrics.elidedText(m_title, Qt::ElideRight, int(textRect.width())));
}

// ---------------------------------------------------------------------------

SurfaceCard::SurfaceCard(QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(18, 18, 18, 18);
    m_layout->setSpacing(12);
}

// Adds to the card's column, so a second widget goes below the first, 12 units apart.
void SurfaceCard::setContentWidget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

void SurfaceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    hairlineSurface(painter, QRectF(rect()), 12, AppTheme::surface());
}

// ---------------------------------------------------------------------------

EmptyStateCard::EmptyStateCard(const QString &icon, const QString &title, const QString &message,
                               const std::optional<QString> &actionTitle, std::function<void()> action, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(14);
    // This stretch and the one at the end share the spare height, which keeps the content in the
    // middle.
    layout->addStretch(1);

    auto *disc = new UIKit::SymbolDisc(icon, this);
    layout->addWidget(disc, 0, Qt::AlignHCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_title = UIKit::makeLabel(title, AppFont::display(20, QFont::Medium), AppTheme::text(), this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    m_message = UIKit::makeLabel(message, AppFont::style(TextStyle::Callout), AppTheme::secondaryText(), this);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    m_message->setMaximumWidth(480);
    // Wrapped labels are placed without a layout alignment: an aligned item gets
    // its size hint's width but the height of the full width, which cuts a
    // wrapped text to its first line. The labels centre their own lines, and the
    // message's row centres the message.
    texts->addWidget(m_title);
    auto *messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(0);
    messageRow->addStretch(1);
    // The large stretch factor gives the message nearly all of the row until it reaches its 480
    // limit; beyond that the side stretches share the rest, 160 each in a row 800 wide.
    messageRow->addWidget(m_message, 1000);
    messageRow->addStretch(1);
    texts->addLayout(messageRow);
    layout->addLayout(texts);

    // A title without an action, or an action without a title, makes no button.
    if (actionTitle && action) {
        m_button = new AppButton(*actionTitle, AppButton::Kind::Prominent, this);
        connect(m_button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// ---------------------------------------------------------------------------

SectionHeader::SectionHeader(const QString &title, const std::optional<QString> &subtitle, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_title = UIKit::makeLabel(title, AppFont::system(15, QFont::DemiBold), AppTheme::text(), this);
    m_subtitle = UIKit::makeLabel(QString(), AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), this);
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    // Runs after the label is created and in the layout, and hides it when there is no subtitle.
    setSubtitle(subtitle);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void SectionHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void SectionHeader::setSubtitle(const std::optional<QString> &subtitle)
{
    m_subtitle->setText(subtitle.value_or(QString()));
    // Visibility follows whether a value was given, not whether it has text: an empty string keeps
    // the label visible, and only a missing value hides it.
    m_subtitle->setVisible(subtitle.has_value());
}
