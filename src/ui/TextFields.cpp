#include "ui/TextFields.h"

#include "ui/AppTheme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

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

} // namespace TextFields
