/*
 * Builds two small status widgets from a vertical layout each; the banner strip starts hidden and
 * changes through setError, while the loading view is fixed once constructed.
 */
#include "ui/ScreenStatus.h"

#include "ui/AppFont.h"
#include "ui/AppTheme.h"
#include "ui/UIComponents.h"

#include <QVBoxLayout>

BannerStrip::BannerStrip(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 12, 22, 0);
    m_banner = new ErrorBanner(QString(), this);
    layout->addWidget(m_banner);
    setVisible(false);
}

void BannerStrip::setError(const std::optional<QString> &error)
{
    m_banner->setMessage(error.value_or(QString()));
    // Visibility follows the optional, not the text: an empty string that is present still shows
    // the strip.
    setVisible(error.has_value());
}

LoadingView::LoadingView(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new ActivityIndicator(ActivityIndicator::ControlSize::Regular, this), 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    m_label = plainLabel(text, AppFont::style(AppFont::TextStyle::Callout), AppTheme::secondaryText(), this);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    // Matches the stretch above the indicator, so spare height splits evenly.
    layout->addStretch(1);
}
