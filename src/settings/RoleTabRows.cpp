#include "settings/RoleTabRows.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QVBoxLayout>

using TextStyle = AppFont::TextStyle;

namespace RoleTabRows {

SurfaceCard *card(int spacing, QWidget *parent)
{
    auto *card = new SurfaceCard(parent);
    card->contentLayout()->setSpacing(spacing);
    return card;
}

QWidget *headline(const QString &title, const QString &symbol, QWidget *parent, SymbolView **symbolView)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    const QFont font = AppFont::style(TextStyle::Headline);
    auto *icon = new SymbolView(symbol, AppTheme::accent(), QFontMetrics(font).height(), row);
    layout->addWidget(icon);
    auto *label = plainLabel(title, font, AppTheme::text(), row);
    label->setAccessibleName(title);
    layout->addWidget(label);
    layout->addStretch(1);
    if (symbolView)
        *symbolView = icon;
    return row;
}

QWidget *providerHeader(const QString &title, const QString &explanation, QWidget *mark, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(title, AppFont::style(TextStyle::Headline), AppTheme::text(), row));
    QLabel *note = caption(explanation, row);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    mark->setParent(row);
    layout->addWidget(mark, 0, Qt::AlignTop);
    return row;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppFont::style(TextStyle::Subheadline, QFont::DemiBold), AppTheme::text(), parent);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, AppFont::style(TextStyle::Caption), AppTheme::secondaryText(), parent);
    label->setWordWrap(true);
    return label;
}

QWidget *numberColumn(const QString &label, const QString &unit, const QString &help, QWidget *parent,
                      QLineEdit **field)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = fieldLabel(label, column);
    layout->addWidget(title);
    auto *edit = new QLineEdit(column);
    edit->setPlaceholderText(unit);
    edit->setAccessibleName(label);
    title->setBuddy(edit);
    layout->addWidget(edit);
    if (!help.isEmpty()) {
        QLabel *line = caption(help, column);
        layout->addWidget(line);
    }
    layout->addStretch(1);
    *field = edit;
    return column;
}

QWidget *temperatureRow(QWidget *parent, QSlider **slider, QLabel **value)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *title = fieldLabel(QStringLiteral("Temperature"), column);
    layout->addWidget(title);
    auto *row = new QHBoxLayout;
    auto *bar = new QSlider(Qt::Horizontal, column);
    bar->setAccessibleName(QStringLiteral("Temperature"));
    title->setBuddy(bar);
    row->addWidget(bar, 1);
    QFont digits = AppFont::style(TextStyle::Body);
    QLabel *shown = plainLabel(QString(), digits, AppTheme::text(), column);
    shown->setFixedWidth(42);
    shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(shown);
    layout->addLayout(row);
    *slider = bar;
    *value = shown;
    return column;
}

QWidget *generationHeader(QWidget *parent)
{
    return headline(QStringLiteral("Generation settings"), QStringLiteral("slider.horizontal.3"), parent);
}

void applyPill(StatusPill *pill, const PillLook &look)
{
    pill->setTitle(look.title);
    pill->setIcon(look.icon);
    pill->setTint(settingsTintColor(look.tint));
}

} // namespace RoleTabRows
