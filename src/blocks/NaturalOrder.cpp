/*
 * Compares names with two collators of the same locale, the second consulted only when the first
 * finds a tie.
 */
#include "blocks/NaturalOrder.h"

namespace {

QLocale collationLocale(const QLocale &locale)
{
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

} // namespace

NaturalOrder::NaturalOrder() : NaturalOrder(QLocale()) {}

NaturalOrder::NaturalOrder(const QLocale &locale)
    : m_folded(collationLocale(locale)), m_cased(collationLocale(locale))
{
    m_folded.setNumericMode(true);
    m_folded.setCaseSensitivity(Qt::CaseInsensitive);
    m_cased.setNumericMode(true);
    m_cased.setCaseSensitivity(Qt::CaseSensitive);
}

int NaturalOrder::compare(const QString &a, const QString &b) const
{
    const int folded = m_folded.compare(a, b);
    // "block 2" and "Block 2" tie while case is ignored, so the cased collator orders them.
    return folded != 0 ? folded : m_cased.compare(a, b);
}
