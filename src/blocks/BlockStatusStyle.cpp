/*
 * Compares the status case-sensitively from the top down, so an eligible Block whose status is not
 * listed, even an empty one, falls through to the last line and gets the accent at 0.7.
 */
#include "blocks/BlockStatusStyle.h"

#include "ui/AppTheme.h"

QColor BlockStatusStyle::tint(const QString &status, bool eligible)
{
    if (status == QLatin1String("completed"))
        return QColor::fromRgbF(0.2f, 0.62f, 0.4f);
    if (status == QLatin1String("active"))
        return AppTheme::accent();
    if (status == QLatin1String("blocked"))
        return QColor::fromRgbF(0.86f, 0.52f, 0.14f);
    if (status == QLatin1String("stale"))
        return QColor::fromRgbF(0.55f, 0.4f, 0.8f);
    if (status == QLatin1String("disconnected") || !eligible)
        return AppTheme::tertiaryText();
    return AppTheme::withOpacity(AppTheme::accent(), 0.7);
}
