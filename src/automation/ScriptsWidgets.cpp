/*
 * Builds fonts, headings and captioned fields for sheets from the app's shared labels and styles,
 * holding no state of its own.
 */
#include "automation/ScriptsWidgets.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/TextFields.h"
#include "ui/UIComponents.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

QFont monospacedFont(qreal size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    AppFont::setSize(font, size);
    return font;
}

QWidget *sheetHeading(const QString &symbol, const QColor &tint, const QString &text, QWidget *parent,
                      QLabel **title)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SymbolView(symbol, tint, 22, row), 0, Qt::AlignVCenter);
    QLabel *label = plainLabel(text, AppFont::display(20, QFont::DemiBold), AppTheme::text(), row);
    // Wrapping, together with the stretch below, lets a long title grow downwards instead of
    // widening the sheet.
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    if (title)
        *title = label;
    return row;
}

QVBoxLayout *captioned(const QString &caption, const QFont &font, QWidget *field, QWidget *parent)
{
    // Created without a parent: the caller has to add the column to a layout, which then takes it
    // over.
    auto *column = new QVBoxLayout;
    column->setSpacing(5);
    column->addWidget(plainLabel(caption, font, AppTheme::text(), parent));
    // The field takes the spare height, so the caption stays close above it.
    column->addWidget(field, 1);
    // The caption is drawn above the field, not beside it: a screen reader reads it as the field's name.
    if (field->accessibleName().isEmpty())
        field->setAccessibleName(caption);
    return column;
}

QString plainTextOf(const QPlainTextEdit *edit)
{
    return TextFields::plainText(edit);
}
