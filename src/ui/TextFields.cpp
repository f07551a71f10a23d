#include "ui/TextFields.h"

#include "ui/AppTheme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace TextFields {

void applyStyle(QLineEdit *field)
{
    const auto rgba = [](const QColor &color) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alpha());
    };
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px;"
                                        " padding: 3px 6px; }"
                                        "QLineEdit:focus { border-color: %3; }"
                                        "QLineEdit:disabled { color: %4; }")
                             .arg(rgba(AppTheme::surface()), rgba(AppTheme::withOpacity(Qt::black, 0.18)),
                                  rgba(AppTheme::accent()), rgba(AppTheme::secondaryText())));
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
