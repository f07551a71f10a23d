/*
 * Draws one chat in the sidebar as a title button and an actions button, and passes the user's
 * choices to callbacks. The row owns the chat summary and copies its title, tooltip and accessible
 * name into the buttons through refresh(), which runs at construction and when the summary
 * changes. The active state is held twice: the row paints the background from it, the title button
 * its font weight and accessible state. Selecting calls back at once, while deleting first goes
 * through a confirmation. The date functions at the end supply the tooltip's second line.
 */
#include "app/ChatSidebarRow.h"

#include <QKeyEvent>
#include <QKeySequence>
#include "ui/ConfirmationDialog.h"
#include "ui/PressableAccessible.h"

#include "chat/InternetDateTime.h"
#include "client/BoundedText.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"
#include "platform/Icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>

namespace {

constexpr qreal rowRadius = 6;

// The select button reports whether its chat is the one on screen.
class ChatSelectAccessible final : public PressableAccessible
{
public:
    explicit ChatSelectAccessible(ChatSelectButton *button) : PressableAccessible(button) {}
    ChatSelectButton *button() const { return static_cast<ChatSelectButton *>(widget()); }

    // The name is the whole title, even when the painted one is cut short, and an "&" in it is
    // kept.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button()->isActive();
        return s;
    }
};

// Qt offers the object under its class names in turn. The name match is what makes the cast valid,
// and null leaves the object to other factories.
QAccessibleInterface *chatRowAccessibleFactory(const QString &className, QObject *object)
{
    if (object && object->isWidgetType() && className == QLatin1String("ChatSelectButton"))
        return new ChatSelectAccessible(static_cast<ChatSelectButton *>(object));
    return nullptr;
}

void ensureAccessibility()
{
    // A local static is initialised once, so however many buttons are built, the factory is
    // installed a single time.
    static const bool installed = [] {
        QAccessible::installFactory(chatRowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// ---- ChatSelectButton --------------------------------------------------------

ChatSelectButton::ChatSelectButton(QWidget *parent) : QAbstractButton(parent)
{
    ensureAccessibility();
    // Tab reaches the button but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(titleFont());
}

QFont ChatSelectButton::titleFont() const
{
    return AppFont::system(13, m_active ? QFont::Medium : QFont::Normal);
}

void ChatSelectButton::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    // Must follow the change of m_active, from which titleFont() picks the weight.
    setFont(titleFont());
    update();
    QAccessible::State changed;
    // This marks which state has changed, not its new value, so it is true on deactivation too.
    // Assistive tools read the value from state(), which is already up to date.
    changed.selected = true;
    QAccessibleStateChangeEvent stateChange(this, changed);
    QAccessible::updateAccessibility(&stateChange);
}

QSize ChatSelectButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height()};
}

QSize ChatSelectButton::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze a long title below its size hint. paintEvent()
    // then elides it.
    return {0, QFontMetrics(font()).height()};
}

void ChatSelectButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter open a focused chat as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ChatSelectButton::paintEvent(QPaintEvent *)
{
    // The row draws this button's focus ring around it: drawn here it would
    // fall outside the button and be clipped away.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(AppTheme::text());
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- ChatActionsButton -----------------------------------------------------

ChatActionsButton::ChatActionsButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(22, 22);
    setToolTip(QStringLiteral("Chat actions"));
}

void ChatActionsButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    if (hasKeyboardFocus(this))
        strokeInside(painter, QRectF(rect()), 5, 2, AppTheme::accent());
    const qreal glyph = 12;
    const QRectF box(QPointF(0, 0), QSizeF(glyph, glyph));
    // Centres the glyph's square: in the 22 by 22 button the centres are (11, 11) and (6, 6), so
    // it moves by 5 and covers 5 to 17 on both axes.
    Icons::paint(painter, box.translated(QRectF(rect()).center() - box.center()), QStringLiteral("ellipsis"),
                 AppTheme::secondaryText(), 2.4);
}

// ---- ChatSidebarRow -----------------------------------------------------------

QString ChatSidebarRow::deleteMessage()
{
    return QStringLiteral("This removes the chat and its conversation history. Saved memory is not deleted.");
}

ChatSidebarRow::ChatSidebarRow(const ChatSummary &session, QWidget *parent)
    : QWidget(parent), m_session(session), m_select(new ChatSelectButton(this)), m_actions(new ChatActionsButton(this))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 4, 6);
    layout->setSpacing(4);
    layout->addWidget(m_select, 1);
    layout->addWidget(m_actions, 0, Qt::AlignVCenter);

    connect(m_select, &QAbstractButton::clicked, this, [this] {
        if (m_onSelect)
            m_onSelect(m_session.id);
    });
    connect(m_actions, &QAbstractButton::clicked, this, &ChatSidebarRow::confirmDelete);
    m_select->installEventFilter(this);
    refresh();
}

bool ChatSidebarRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_select && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the select button's focus ring is drawn by the row
    // The filter only observes: the focus event still reaches the button.
    return QWidget::eventFilter(watched, event);
}

void ChatSidebarRow::setSession(const ChatSummary &session)
{
    // An equal summary costs no new layout or repaint.
    if (m_session == session)
        return;
    m_session = session;
    refresh();
}

void ChatSidebarRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_select->setActive(active);
    update();
}

void ChatSidebarRow::setActionsEnabled(bool enabled)
{
    m_actions->setEnabled(enabled);
}

void ChatSidebarRow::refresh()
{
    const QString title = BoundedText::title(m_session.title);
    m_select->setText(title);
    // Has to come after setText(), which derives a shortcut from an "&" in the text.
    m_select->setShortcut(QKeySequence()); // the title is shown verbatim: an "&" in it is no mnemonic
    m_select->setToolTip(plainToolTip(toolTipText(m_session)));
    // The size hint depends on the title, so the layout must be told to ask for it again.
    m_select->updateGeometry();
    m_select->update();
    m_actions->setAccessibleName(QStringLiteral("Actions for ") + title);
}

void ChatSidebarRow::confirmDelete()
{
    // A second click while the confirmation is open does not open another.
    if (m_confirmation)
        return;
    // Copied before the dialog opens: setSession() may give the row another chat meanwhile, and
    // the deletion must still go to the one that was named.
    const QString id = m_session.id;
    m_confirmation = openConfirmation(this, QStringLiteral("Delete ") + BoundedText::title(m_session.title) + QStringLiteral("?"),
                                      deleteMessage(), QStringLiteral("Delete Chat"), [this, id](bool confirmed) {
                                          // Cleared on either answer, so that the actions button
                                          // can ask again after a cancel.
                                          m_confirmation = nullptr;
                                          if (confirmed && m_onDelete)
                                              m_onDelete(id);
                                      });
}

void ChatSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The active colour wins over the hover colour, so pointing at the open chat does not change
    // its background.
    if (m_active)
        painter.fillPath(continuousRoundedRect(QRectF(rect()), rowRadius), AppTheme::accentSoft());
    else if (m_hovering)
        painter.fillPath(continuousRoundedRect(QRectF(rect()), rowRadius), AppTheme::hover());
    // 3 points around the select button: inside the row's padding and the gap
    // before the actions button.
    if (hasKeyboardFocus(m_select))
        strokeInside(painter, QRectF(m_select->geometry()).adjusted(-3, -3, 3, 3), 4, 2, AppTheme::accent());
}

void ChatSidebarRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void ChatSidebarRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- dates -------------------------------------------------------------------------

std::optional<QDateTime> ChatSidebarRow::parseInternetDateTime(const QString &text)
{
    // The leading "::" picks the free function. Without it this method would call itself without
    // end.
    return ::parseInternetDateTime(text);
}

// Gives no value for text that is empty or does not parse, so that callers can leave the date out.
std::optional<QString> ChatSidebarRow::sidebarDate(const QString &text, const QLocale &locale, const QTimeZone &zone)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto instant = parseInternetDateTime(text);
    if (!instant)
        return std::nullopt;
    // Both day and time are taken after the conversion: 23:30 UTC becomes 01:30 on the next day in
    // a zone two hours ahead.
    const QDateTime local = instant->toTimeZone(zone);

    // Month abbreviation and day in the locale's order; hour and minute in its
    // clock, with the day-period marker where it uses a 12-hour clock.
    const QString datePattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype day = datePattern.indexOf(QLatin1Char('d'));
    const qsizetype month = datePattern.indexOf(QLatin1Char('M'));
    // "dd/MM/yyyy" has the day at 0 and the month at 3, which gives "d MMM"; "M/d/yy" gives "MMM
    // d". A pattern lacking either letter falls back to month first.
    const bool dayFirst = day >= 0 && month >= 0 && day < month;
    QString timePattern = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral(R"([:.]?s+)"));
    // Removes the seconds together with the separator before them: "h:mm:ss AP" becomes "h:mm AP",
    // and "HH:mm" stays as it is.
    timePattern.remove(seconds);
    const QString dayMonth = locale.toString(local.date(), dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d"));
    return dayMonth + QStringLiteral(", ") + locale.toString(local.time(), timePattern.trimmed());
}

QString ChatSidebarRow::toolTipText(const ChatSummary &session, const QLocale &locale, const QTimeZone &zone)
{
    const QString title = BoundedText::description(session.title);
    // Without a readable date the tooltip is the title alone, with no empty second line.
    if (const auto date = sidebarDate(session.updatedAt, locale, zone))
        return title + QLatin1Char('\n') + *date;
    return title;
}
