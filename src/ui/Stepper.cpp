/*
 * Turns arrow clicks and the Up and Down keys into one signal, stepped, carrying +1 or -1. The
 * enabled state of the two arrows is the shared gate: setStepsEnabled sets it, the buttons obey it
 * for the mouse, and keyPressEvent checks it for the keyboard. After a step the owner is expected
 * to call setText and setStepsEnabled, since nothing here changes by itself.
 */
#include "ui/Stepper.h"

#include "platform/Icons.h"
#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int arrowWidth = 20;
constexpr int arrowHeight = 12;
constexpr int focusRingRoom = 3;

// One half of the arrow pair.
class StepArrow : public QAbstractButton
{
public:
    StepArrow(const QString &symbol, const QString &name, QWidget *parent) : QAbstractButton(parent), m_symbol(symbol)
    {
        setAccessibleName(name);
        // Focus stays on the Stepper, which handles the keys and draws the ring for both arrows.
        setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down repeats clicked, and with it stepped, until the button is
        // released.
        setAutoRepeat(true);
        setAttribute(Qt::WA_Hover);
        setFixedSize(arrowWidth, arrowHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), AppTheme::hover());
        const QColor tint = isEnabled() ? AppTheme::text() : AppTheme::withOpacity(AppTheme::secondaryText(), 0.5);
        const qreal glyph = 9;
        Icons::paint(painter, QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), m_symbol, tint,
                     2.25);
    }

private:
    QString m_symbol;
};

} // namespace

Stepper::Stepper(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    // Room for the focus ring around the arrows.
    row->setContentsMargins(0, focusRingRoom, focusRingRoom, focusRingRoom);
    // The row has no left margin, so this gap also takes the left side of the focus ring, which
    // needs 3 of its 8 units.
    row->setSpacing(8);
    m_label = plainLabel(QString(), AppFont::style(AppFont::TextStyle::Body), AppTheme::text(), this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);

    auto *arrows = new HairlineSurface(5, AppTheme::surface(), this);
    auto *column = new QVBoxLayout(arrows);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_up = new StepArrow(QStringLiteral("chevron.up"), QStringLiteral("Increment"), arrows);
    m_down = new StepArrow(QStringLiteral("chevron.down"), QStringLiteral("Decrement"), arrows);
    column->addWidget(m_up);
    column->addWidget(m_down);
    row->addWidget(arrows, 0, Qt::AlignVCenter);
    m_arrows = arrows;

    connect(m_up, &QAbstractButton::clicked, this, [this] { emit stepped(1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { emit stepped(-1); });
}

void Stepper::setText(const QString &text)
{
    m_label->setText(text);
    setAccessibleName(text);
}

void Stepper::setStepsEnabled(bool up, bool down)
{
    m_up->setEnabled(up);
    m_down->setEnabled(down);
}

void Stepper::paintEvent(QPaintEvent *)
{
    // The ring shows once the keyboard has moved the focus, as the kit's buttons do.
    if (!hasKeyboardFocus(this))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Arrows at (40, 3) sized 22 by 26 give a ring at (37, 0) sized 28 by 32. The radius grows by
    // the same 3 units, from 5 to 8, to keep the corners concentric.
    const QRect ring = m_arrows->geometry().adjusted(-focusRingRoom, -focusRingRoom, focusRingRoom, focusRingRoom);
    paintFocusRing(painter, QRectF(ring), 5 + focusRingRoom);
}

// A key whose arrow is disabled is treated like any unrelated key: it goes to QWidget, which
// ignores it, so a parent may still use it.
void Stepper::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Up && m_up->isEnabled()) {
        emit stepped(1);
        return;
    }
    if (event->key() == Qt::Key_Down && m_down->isEnabled()) {
        emit stepped(-1);
        return;
    }
    QWidget::keyPressEvent(event);
}
