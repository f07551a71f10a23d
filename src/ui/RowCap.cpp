/*
 * Words the caption of a capped list and keeps a label in step with it: the label starts empty and
 * hidden, and an update sets both its text and its visibility from one note.
 */
#include "ui/RowCap.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponentsPrivate.h"

#include <QLabel>
#include <QLocale>

namespace RowCap {

QString note(qsizetype total, qsizetype shown)
{
    // 200 records with 200 shown give no note; 201 do.
    if (total <= shown)
        return {};
    // In the locale's digits and grouping: "Showing the first 200 of 100,000."
    const QLocale locale;
    return QStringLiteral("Showing the first %1 of %2.").arg(locale.toString(qint64(shown)), locale.toString(qint64(total)));
}

QLabel *makeNoteLabel(QWidget *parent)
{
    QLabel *label = UIKit::makeLabel(QString(), AppFont::style(AppFont::TextStyle::Caption), AppTheme::secondaryText(), parent);
    label->setObjectName(QStringLiteral("rowCapNote"));
    label->setVisible(false);
    return label;
}

void updateNoteLabel(QLabel *label, qsizetype total, qsizetype shown)
{
    if (!label)
        return;
    const QString text = note(total, shown);
    label->setText(text);
    // An empty note hides the label again when a list shrinks.
    label->setVisible(!text.isEmpty());
}

} // namespace RowCap
