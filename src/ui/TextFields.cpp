#include "ui/TextFields.h"

#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>

namespace TextFields {

namespace {

// The rounded hairline look for the editor class `kind`, with `padding` around the text.
QString fieldStyleSheet(const QString &kind, const QString &padding)
{
    const auto rgba = [](const QColor &color) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    return QStringLiteral("%1 { background: %2; border: 1px solid %3; border-radius: 6px; padding: %4; }"
                          "%1:focus { border-color: %5; }"
                          "%1:disabled { color: %6; }")
        .arg(kind, rgba(AppTheme::surface()), rgba(AppTheme::withOpacity(Qt::black, 0.18)), padding,
             rgba(AppTheme::accent()), rgba(AppTheme::secondaryText()));
}

} // namespace

void applyStyle(QLineEdit *field)
{
    field->setStyleSheet(fieldStyleSheet(QStringLiteral("QLineEdit"), QStringLiteral("3px 6px")));
}

void applyStyle(QPlainTextEdit *editor)
{
    editor->setFrameShape(QFrame::NoFrame);
    // Less room than a line field: the document keeps a margin of its own.
    editor->setStyleSheet(fieldStyleSheet(QStringLiteral("QPlainTextEdit"), QStringLiteral("2px 4px")));
}

QString plainText(const QTextDocument *document)
{
    // Paragraphs are the document's own breaks (every line feed set or typed
    // becomes one); a line separator in the raw text came from the text.
    QString text = document->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QString plainText(const QPlainTextEdit *editor)
{
    return plainText(editor->document());
}

namespace {

class LineFeedTyping final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        Qt::KeyboardModifiers modifiers = key->modifiers();
        modifiers.setFlag(Qt::KeypadModifier, false);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || modifiers != Qt::KeyboardModifiers(Qt::ShiftModifier))
            return false;
        auto *editor = qobject_cast<QPlainTextEdit *>(watched);
        if (!editor || editor->isReadOnly())
            return false;
        editor->textCursor().insertText(QStringLiteral("\n"));
        editor->ensureCursorVisible();
        return true;
    }
};

} // namespace

void typeLineFeeds(QPlainTextEdit *editor)
{
    editor->installEventFilter(new LineFeedTyping(editor));
}

namespace {

const char *const ringSurfaceProperty = "textFieldRingRadius";
// A holder this much larger than the field, or less, is the field's surface.
constexpr int surfaceSlackV = 48;
constexpr int surfaceSlackH = 120;

bool typesText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return false;
}

// Whether the field draws its own focus mark: a border of this look, or
// the style's highlighted frame of a line edit.
bool marksItself(const QWidget *field)
{
    const QString sheet = field->styleSheet();
    if (sheet.contains(QLatin1String(":focus")))
        return true;
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return line->hasFrame() && !sheet.contains(QLatin1String("border"));
    return false;
}

bool frameless(const QWidget *field)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(field))
        return !line->hasFrame();
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(field))
        return area->frameShape() == QFrame::NoFrame;
    return false;
}

struct Surface
{
    QWidget *widget = nullptr;
    qreal radius = 6;
};

Surface surfaceOf(QWidget *field)
{
    int depth = 0;
    for (QWidget *holder = field->parentWidget(); holder && !holder->isWindow() && depth < 3;
         holder = holder->parentWidget(), ++depth) {
        const QVariant radius = holder->property(ringSurfaceProperty);
        if (radius.isValid())
            return {holder, radius.toReal()};
    }
    QWidget *holder = field->parentWidget();
    if (holder && !holder->isWindow() && frameless(field) && holder->height() <= field->height() + surfaceSlackV
        && holder->width() <= field->width() + surfaceSlackH) {
        if (const auto *surface = qobject_cast<const HairlineSurface *>(holder))
            return {holder, surface->radius()};
        return {holder, 8};
    }
    return {field, 6};
}

// Draws the ring round the surface of the text field that has the focus,
// after the surface (or, for a field that is its own surface and scrolls,
// its viewport) has painted itself.
class FieldRing final : public QObject
{
public:
    explicit FieldRing(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &FieldRing::follow);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_target || event->type() != QEvent::Paint || m_painting)
            return false;
        m_painting = true;
        QCoreApplication::sendEvent(watched, event);
        m_painting = false;
        if (m_field && hasKeyboardFocus(m_field)) {
            QPainter painter(m_target);
            painter.setRenderHint(QPainter::Antialiasing);
            paintFocusRing(painter, QRectF(m_target->rect()), m_radius);
        }
        return true;
    }

private:
    void follow(QWidget *, QWidget *now)
    {
        leave();
        if (!now || !typesText(now) || marksItself(now))
            return;
        const Surface surface = surfaceOf(now);
        m_field = now;
        m_radius = surface.radius;
        m_target = surface.widget;
        if (auto *area = qobject_cast<QAbstractScrollArea *>(surface.widget)) {
            // What scrolls moves its pixels: the ring is drawn again in place.
            m_target = area->viewport();
            for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                m_scrolls.append(connect(bar, &QScrollBar::valueChanged, this, [this] {
                    if (m_target)
                        m_target->update();
                }));
        }
        m_target->installEventFilter(this);
        m_target->update();
    }

    void leave()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_scrolls))
            disconnect(connection);
        m_scrolls.clear();
        if (m_target) {
            m_target->removeEventFilter(this);
            m_target->update();
        }
        m_target = nullptr;
        m_field = nullptr;
    }

    QPointer<QWidget> m_field;
    QPointer<QWidget> m_target;
    qreal m_radius = 6;
    QList<QMetaObject::Connection> m_scrolls;
    bool m_painting = false;
};

} // namespace

void installFocusMarks()
{
    static QPointer<FieldRing> installed;
    if (installed || !qApp)
        return;
    installed = new FieldRing(qApp);
}

void setRingSurface(QWidget *surface, double radius)
{
    surface->setProperty(ringSurfaceProperty, radius);
}

} // namespace TextFields
