/*
 * Draws the sidebar's stack switcher and its popup, and leaves loading and switching to
 * StackPickerModel. A click on the button builds a popup, then opens the model, whose change
 * signals rebuild or refresh the popup. Each refresh may change the popup's size, so it emits
 * resized and the picker places it again. A click on a row calls the model's select, and the
 * button and popup learn the outcome only through signals. Closing runs both ways: hiding the
 * popup closes the model, and a model that stops showing closes the popup.
 */
#include "app/StackPicker.h"

#include "client/ErrorDescription.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "app/StackPickerModel.h"
#include "ui/UIComponents.h"
#include "ui/WidgetPlacement.h"
#include "platform/Icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int popupWidth = 230;
// Rows beyond this height are reached by scrolling; refresh applies the cap.
constexpr int listMaxHeight = 240;

// The picker button announces "Switch stack" with the active stack as its value.
class StackPickerButtonAccessible final : public QAccessibleWidget
{
public:
    explicit StackPickerButtonAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    // The value is read from the button's text at each query, so it follows StackPicker::refresh
    // without a copy kept here.
    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return QStringLiteral("Switch stack");
        case QAccessible::Value:
            return static_cast<QAbstractButton *>(widget())->text();
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override
    {
        return QStringList(QAccessibleActionInterface::pressAction()) + QAccessibleWidget::actionNames();
    }
    // A press goes through click(), so it takes the same path as the mouse and ends in
    // StackPicker::showPopup. Other actions go to the base class.
    void doAction(const QString &action) override
    {
        if (action == QAccessibleActionInterface::pressAction()) {
            if (widget()->isEnabled())
                static_cast<QAbstractButton *>(widget())->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// Qt offers class names to the installed factories; returning null for other objects lets Qt go on
// to another factory or its default interface.
QAccessibleInterface *pickerAccessibleFactory(const QString &className, QObject *object)
{
    if (object && object->isWidgetType() && className == QLatin1String("StackPickerButton"))
        return new StackPickerButtonAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

QFont pickerFont()
{
    return AppFont::system(12.5);
}

} // namespace

// ---- StackPickerButton ----------------------------------------------------------

StackPickerButton::StackPickerButton(QWidget *parent) : QAbstractButton(parent)
{
    // The static initializer runs once per process, at the first button, so further buttons don't
    // install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(pickerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    setFont(pickerFont());
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Switch stack"));
    setAccessibleName(QStringLiteral("Switch stack"));
}

// The width adds up the same 11 and 7 pixel gaps that paintEvent uses. With a font height of 16
// and a text 60 wide it is 11 + 16 + 7 + 60 + 7 + 16 + 11 = 128, and the height is 32.
QSize StackPickerButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int glyph = metrics.height();
    return {11 + glyph + 7 + metrics.horizontalAdvance(text()) + 7 + glyph + 11, metrics.height() + 16};
}

// Leaves out the text width, since paintEvent elides a name that doesn't fit: a font height of 16
// gives 11 + 32 + 14 + 11 = 68. A long stack name therefore can't force the sidebar wider.
QSize StackPickerButton::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {11 + 2 * metrics.height() + 14 + 11, metrics.height() + 16};
}

void StackPickerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height as radius turns the short ends into the round ends of a capsule.
    const qreal radius = bounds.height() / 2;
    painter.fillPath(continuousRoundedRect(bounds, radius), AppTheme::surface());
    // The pressed shade wins over the hover shade, and a disabled button shows neither, even with
    // the pointer over it.
    if (isEnabled() && (m_hovering || isDown()))
        painter.fillPath(continuousRoundedRect(bounds, radius), isDown() ? QColor(0, 0, 0, 22) : AppTheme::hover());
    strokeInside(painter, bounds, radius, 1, QColor(0, 0, 0, 30));
    if (hasKeyboardFocus(this))
        strokeInside(painter, bounds, radius, 2, AppTheme::accent());

    const QFontMetrics metrics(font());
    const qreal glyph = metrics.height() * 0.95;
    const qreal centreY = bounds.center().y();
    qreal x = bounds.left() + 11;
    Icons::paint(painter, QRectF(x, centreY - glyph / 2, glyph, glyph), QStringLiteral("square.stack.3d.up"),
                 AppTheme::text());
    x += glyph + 7;
    const qreal chevron = AppFont::textStyleSize(AppFont::TextStyle::Caption2);
    // The chevron is placed from the right edge and the text gets what is left between the two
    // symbols. At width 128, font height 16 and a chevron of 10, x is 33.7 and chevronX is 106.5,
    // which leaves 65.8 for the text.
    const qreal chevronX = bounds.right() - 11 - chevron;
    painter.setFont(font());
    painter.setPen(AppTheme::text());
    // The lower bound of 0 keeps the width from going negative when the button is narrower than
    // its symbols and gaps.
    const QRectF textRect(x, bounds.top(), std::max<qreal>(0, chevronX - 7 - x), bounds.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, int(textRect.width())));
    Icons::paint(painter, QRectF(chevronX, centreY - chevron / 2, chevron, chevron),
                 QStringLiteral("chevron.up.chevron.down"), AppTheme::secondaryText());
}

void StackPickerButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StackPickerButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- StackRowButton -----------------------------------------------------------------

StackRowButton::StackRowButton(const QString &name, bool active, QWidget *parent)
    : QAbstractButton(parent), m_active(active)
{
    // The text doubles as the row's identity: name() returns it and StackPickerPopup::row compares
    // against it.
    setText(name);
    setFont(AppFont::system(13));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A disabled button emits no clicked signal, so the active stack can't be selected again from
    // here. paintEvent also dims the row and skips its hover fill for this reason.
    setEnabled(!active);
}

QSize StackRowButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {6 + metrics.horizontalAdvance(text()) + 8 + metrics.height() + 6, metrics.height() + 12};
}

void StackRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (!isEnabled())
        painter.setOpacity(0.55); // a disabled button's label is dimmed
    if (isEnabled() && (m_hovering || isDown()))
        painter.fillPath(continuousRoundedRect(bounds, 5), AppTheme::hover());
    if (hasKeyboardFocus(this))
        strokeInside(painter, bounds, 5, 2, AppTheme::accent());
    const QFontMetrics metrics(font());
    const qreal check = metrics.height() * 0.9;
    const QRectF inner = bounds.adjusted(6, 6, -6, -6);
    painter.setFont(font());
    painter.setPen(AppTheme::text());
    // Room for the checkmark is kept on inactive rows too, so names are elided at the same place
    // in every row. In a row 206 wide with a font height of 16, inner is 194, the check 14.4 and
    // the text 171.6.
    const QRectF textRect = inner.adjusted(0, 0, -(check + 8), 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(text(), Qt::ElideRight, int(textRect.width())));
    if (m_active) {
        Icons::paint(painter, QRectF(inner.right() - check, inner.center().y() - check / 2, check, check),
                     QStringLiteral("checkmark"), AppTheme::accent());
    }
}

void StackRowButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StackRowButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- StackPickerPopup ---------------------------------------------------------------------

StackPickerPopup::StackPickerPopup(StackPickerModel *model, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_model(model)
{
    // A closed popup deletes itself, which clears StackPicker's QPointer and lets the next click
    // build a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Keeps the corners outside the rounded surface drawn by paintEvent transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(popupWidth);
    setAccessibleName(QStringLiteral("Switch stack"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    m_header = new QLabel(QStringLiteral("Switch stack"), this);
    m_header->setFont(AppFont::style(AppFont::TextStyle::Headline));
    m_header->setTextFormat(Qt::PlainText);
    layout->addWidget(m_header);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(AppFont::system(12));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, AppTheme::systemRed());
    m_error->setPalette(errorPalette);
    layout->addWidget(m_error);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_progress->setAccessibleName(QStringLiteral("Loading"));
    layout->addWidget(m_progress, 0, Qt::AlignLeft);

    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(4);
    m_scroll = new QScrollArea(this);
    // The scroll area takes ownership of m_list, which was created without a parent.
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns the list's background filling on; without it the list
    // would cover the popup's surface.
    m_list->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    // Names and the active stack decide which rows exist and which one is checked, so they
    // rebuild. The other signals change only what is visible and go straight to refresh.
    connect(model, &StackPickerModel::namesChanged, this, &StackPickerPopup::rebuildRows);
    connect(model, &StackPickerModel::activeStackChanged, this, &StackPickerPopup::rebuildRows);
    connect(model, &StackPickerModel::loadingChanged, this, &StackPickerPopup::refresh);
    connect(model, &StackPickerModel::switchingChanged, this, &StackPickerPopup::refresh);
    connect(model, &StackPickerModel::errorChanged, this, &StackPickerPopup::refresh);
    rebuildRows();
}

StackRowButton *StackPickerPopup::row(const QString &name) const
{
    for (StackRowButton *row : m_rows) {
        if (row->name() == name)
            return row;
    }
    return nullptr;
}

void StackPickerPopup::rebuildRows()
{
    // Deleting a row also takes it out of m_listLayout, so the layout and m_rows stay in step.
    qDeleteAll(m_rows);
    m_rows.clear();
    const QString active = m_model->activeStack();
    for (const QString &name : m_model->names()) {
        auto *row = new StackRowButton(name, name == active, m_list);
        // The name is captured by value because the row may be deleted by a rebuild while the
        // switch still runs. The returned task is dropped; a QCoro task runs on without it.
        connect(row, &QAbstractButton::clicked, m_model, [model = m_model, name] { model->select(name); });
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    refresh();
}

void StackPickerPopup::refresh()
{
    const auto error = m_model->error();
    m_error->setVisible(error.has_value());
    m_error->setText(error ? displayErrorMessage(*error) : QString());
    const bool busy = m_model->loading() || m_model->switching();
    m_progress->setVisible(busy);
    // The list gives way to the progress bar while busy, and takes no space when there are no
    // rows.
    m_scroll->setVisible(!busy && !m_rows.isEmpty());
    if (!m_rows.isEmpty()) {
        // With rows 28 high and gaps of 4, seven rows need 7 * 28 + 6 * 4 = 220 and fit; eight
        // need 252, so the height stops at 240 and the list scrolls.
        const int listHeight = m_listLayout->sizeHint().height();
        m_scroll->setFixedHeight(std::min(listHeight, listMaxHeight));
    }
    adjustSize();
    // The popup normally sits above the button, so a new height means a new top edge. The emission
    // from the constructor reaches nobody, which is why showPopup places the popup itself.
    emit resized();
}

void StackPickerPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    hairlineSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, AppTheme::surface());
}

// Also runs when syncPopup closes the popup; the model has stopped showing by then and its close()
// returns at once.
void StackPickerPopup::hideEvent(QHideEvent *event)
{
    // A click outside closes the popup: that ends its load.
    m_model->close();
    QFrame::hideEvent(event);
}

// ---- StackPicker -----------------------------------------------------------------------------

StackPicker::StackPicker(StackPickerModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_button(new StackPickerButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &StackPicker::showPopup);
    connect(model, &StackPickerModel::activeStackChanged, this, &StackPicker::refresh);
    // canOpen depends on both the client and a running switch, so either change must update the
    // button's enabled state.
    connect(model, &StackPickerModel::switchingChanged, this, &StackPicker::refresh);
    connect(model, &StackPickerModel::clientChanged, this, &StackPicker::refresh);
    connect(model, &StackPickerModel::showingChanged, this, &StackPicker::syncPopup);
    refresh();
}

void StackPicker::refresh()
{
    m_button->setText(m_model->activeStack());
    m_button->setEnabled(m_model->canOpen());
    m_button->updateGeometry();
    m_button->update();
    // Lets assistive technology read the new value.
    QAccessibleValueChangeEvent valueChange(m_button, m_model->activeStack());
    QAccessible::updateAccessibility(&valueChange);
}

void StackPicker::showPopup()
{
    // A popup that still exists blocks a second one, and nothing opens without a client or during
    // a switch.
    if (!m_model->canOpen() || m_popup)
        return;
    auto *popup = new StackPickerPopup(m_model, this);
    m_popup = popup;
    // Connected, with m_popup already set, before open() so that size changes made by the starting
    // load are followed.
    connect(popup, &StackPickerPopup::resized, this, &StackPicker::placePopup);
    // The load runs up to its first wait inside this call. It has cleared old names and errors and
    // set the loading flag by then, so the popup first appears with the progress bar.
    m_model->open();
    popup->adjustSize();
    placePopup();
    popup->show();
}

void StackPicker::placePopup()
{
    if (!m_popup)
        return;
    // Above the button, which sits at the foot of the window; below when there is no room.
    const QPoint topLeft = m_button->mapToGlobal(QPoint(0, 0));
    // With the button's top at 700 and a popup 180 high, y is 700 - 180 - 6 = 514. With the top at
    // 100 it is -86; on a screen starting at 0 that is out of view, so a button 32 high gives 100
    // + 32 + 6 = 138 instead.
    QPoint position(topLeft.x(), topLeft.y() - m_popup->height() - 6);
    const QScreen *screen = m_button->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (available.isValid() && position.y() < available.top())
        position.setY(topLeft.y() + m_button->height() + 6);
    m_popup->move(WidgetPlacement::insideWindow(m_button, position, m_popup->size()));
}

// Also called when the model starts showing, where the test on showing() leaves the new popup
// open.
void StackPicker::syncPopup()
{
    // The model closes the popup after a successful switch.
    if (!m_model->showing() && m_popup)
        m_popup->close();
}
