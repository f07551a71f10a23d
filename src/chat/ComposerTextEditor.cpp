#include "chat/ComposerTextEditor.h"

#include "ui/AppFont.h"
#include "ui/TextFields.h"
#include "ui/TabKeys.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// A wheel event counts as a sideways swipe when its horizontal part is above
// this many units and this factor times its vertical part.
constexpr qreal swipeThreshold = 1;
constexpr qreal swipeDominance = 1.25;
} // namespace

ComposerTextEditor::ComposerTextEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFont(AppFont::system(fontSize));
    // A message has no use for a tab character: Tab moves on to the next control.
    TabKeys::movesFocus(this);
    setUndoRedoEnabled(true);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    QPalette colors = palette();
    const QColor ink = QColor::fromRgbF(0.14f, 0.14f, 0.14f);
    colors.setColor(QPalette::Text, ink);
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Window, Qt::transparent);
    setPalette(colors);
    setCursorWidth(2);
    document()->setDocumentMargin(textInset);
    setAccessibleName(QStringLiteral("Message"));
    setAccessibleDescription(helpText());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // However narrow the composer, lines keep room for a few words.
    setMinimumWidth(minimumTextWidth);

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(TextFields::plainText(this));
    });
}

QString ComposerTextEditor::helpText()
{
    return QStringLiteral("Press Return to send. Press Shift-Return to insert a new line.");
}

void ComposerTextEditor::setComposerText(const QString &text)
{
    if (TextFields::plainText(this) == text)
        return;
    const int caret = textCursor().position();
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(std::min<qsizetype>(caret, text.size())));
    setTextCursor(cursor);
}

void ComposerTextEditor::takeFocus()
{
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void ComposerTextEditor::moveCaretToParagraphBoundary(bool goToBeginning)
{
    QTextCursor cursor = textCursor();
    const int length = std::max(0, document()->characterCount() - 1);
    cursor.setPosition(std::min(cursor.selectionStart(), length));
    cursor.movePosition(goToBeginning ? QTextCursor::StartOfBlock : QTextCursor::EndOfBlock);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ComposerTextEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        if (modifiers & Qt::ShiftModifier) {
            // Qt would insert a line separator (U+2028); the message means a line feed.
            QTextCursor cursor = textCursor();
            cursor.insertText(QStringLiteral("\n"));
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
        if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            event->accept();
            emit submitRequested();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerTextEditor::wheelEvent(QWheelEvent *event)
{
    // Touchpads report pixels; a wheel reports eighths of a degree (15 degrees a notch).
    const QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0
                                                       : QPointF(event->pixelDelta());
    const qreal dx = delta.x();
    const qreal dy = delta.y();
    if (std::abs(dx) > swipeThreshold && std::abs(dx) > swipeDominance * std::abs(dy)) {
        moveCaretToParagraphBoundary(dx < 0);
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void ComposerTextEditor::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    reportFocus(true);
}

void ComposerTextEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // Another window or a popup taking the keyboard leaves the editor the
    // focus of its own window: it still counts as focused.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    reportFocus(false);
}

void ComposerTextEditor::reportFocus(bool focused)
{
    // After the focus change has finished, never inside it.
    QMetaObject::invokeMethod(this, [this, focused] { emit focusReported(focused); }, Qt::QueuedConnection);
}

QString ComposerTextEditor::composerText() const
{
    return TextFields::plainText(this);
}

void ComposerTextEditor::moveCaretToEnd()
{
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}
