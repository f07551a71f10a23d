#include "ui/TextFields.h"

#include "ui/AppTheme.h"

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

QString plainText(const QPlainTextEdit *editor)
{
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace TextFields
