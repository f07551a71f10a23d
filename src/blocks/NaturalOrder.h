#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>

// The order in which people expect names: runs of digits compare by value
// ("Block 2" before "Block 10"), letter case and width are ignored, and case
// decides only between names that are otherwise equal. Follows the user's
// locale; the C locale, whose collation knows no numbers, is read as English.
class NaturalOrder
{
public:
    NaturalOrder();
    explicit NaturalOrder(const QLocale &locale);

    // Negative, zero or positive, as `a` comes before, with or after `b`.
    int compare(const QString &a, const QString &b) const;
    bool less(const QString &a, const QString &b) const { return compare(a, b) < 0; }

private:
    QCollator m_folded; // numbers by value, case ignored
    QCollator m_cased;  // numbers by value, case counts
};
