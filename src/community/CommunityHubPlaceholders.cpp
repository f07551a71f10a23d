/*
 * Lays out a header row above a card with the fixed note, over a background painted in the theme's
 * colour; the button closes the dialog as accepted.
 */
#include "community/CommunityHubPlaceholders.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

CommunityPlaceholderSheet::CommunityPlaceholderSheet(const QString &title, const QString &icon, QSize minimumSize,
                                                     QWidget *parent)
    : QDialog(parent), m_title(title)
{
    setWindowTitle(title);
    setMinimumSize(minimumSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    // Made without a parent: addLayout() below hands it to the column, which then owns it.
    auto *bar = new QHBoxLayout;
    bar->addWidget(new SymbolView(icon, AppTheme::accent(), 16, this));
    bar->addWidget(plainLabel(title, AppFont::style(AppFont::TextStyle::Headline), AppTheme::text(), this));
    bar->addStretch(1);
    m_done = new AppButton(QStringLiteral("Done"), AppButton::Kind::Bordered, this);
    bar->addWidget(m_done);
    column->addLayout(bar);
    // Stretch 1 against the header's 0 gives the card the spare height.
    column->addWidget(new EmptyStateCard(icon, title, note, std::nullopt, {}, this), 1);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
}

void CommunityPlaceholderSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Child widgets paint after their parent, so this fill stays behind them.
    painter.fillRect(rect(), AppTheme::surfaceMuted());
}
