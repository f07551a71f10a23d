#include "client/CNumberFormat.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// What C's printf writes for the same value and format.
QString printfFixed(double value, int decimals)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return QString::fromLatin1(buffer);
}

} // namespace

// Numbers the screens show with a C format ("%.1f", "%.0f%%"): the same
// digits as printf, ties on the binary value going to the even digit, and no
// trace of the user's locale.
class TestCNumberFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A locale with a comma and grouping: none of it may show.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    void fixedAsPrintfWrites_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        // Exact halves: to the even digit.
        QTest::newRow("12.25 s") << 12.25 << 1 << "12.2";
        QTest::newRow("0.25 s") << 0.25 << 1 << "0.2";
        QTest::newRow("1.25 s") << 1.25 << 1 << "1.2";
        QTest::newRow("12.35 is below the half") << 12.35 << 1 << "12.3"; // 12.3499999…
        QTest::newRow("0.35 is above the half") << 0.35 << 1 << "0.3";    // 0.34999…
        QTest::newRow("2.5 whole") << 2.5 << 0 << "2";
        QTest::newRow("3.5 whole") << 3.5 << 0 << "4";
        QTest::newRow("-0.25") << -0.25 << 1 << "-0.2";
        QTest::newRow("12.34") << 12.34 << 1 << "12.3";
        QTest::newRow("59.96") << 59.96 << 1 << "60.0";
        QTest::newRow("0.04") << 0.04 << 1 << "0.0";
        QTest::newRow("two decimals") << 1.005 << 2 << "1.00"; // 1.00499…
        QTest::newRow("three decimals") << 0.0625 << 3 << "0.062";
        QTest::newRow("no grouping") << 1234567.25 << 1 << "1234567.2";
        QTest::newRow("zero") << 0.0 << 1 << "0.0";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1 << "inf";
        QTest::newRow("largest") << std::numeric_limits<double>::max() << 1
                                 << printfFixed(std::numeric_limits<double>::max(), 1);
    }

    void fixedAsPrintfWrites()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(CNumberFormat::fixed(value, decimals), text);
        QCOMPARE(CNumberFormat::fixed(value, decimals), printfFixed(value, decimals));
    }

    void percentAsPrintfWrites_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.125") << 0.125 << "12%";
        QTest::newRow("0.625") << 0.625 << "62%";
        QTest::newRow("0.845") << 0.845 << "84%"; // × 100 is the double 84.5
        QTest::newRow("0.005") << 0.005 << "0%";  // × 100 is the double 0.5
        QTest::newRow("0.333") << 0.333 << "33%";
        QTest::newRow("0.8") << 0.8 << "80%";
        QTest::newRow("1") << 1.0 << "100%";
        QTest::newRow("0.135") << 0.135 << "14%"; // × 100 is the double 13.5: up to the even 14
    }

    void percentAsPrintfWrites()
    {
        QFETCH(double, fraction);
        QFETCH(QString, text);
        QCOMPARE(CNumberFormat::percent(fraction), text);
        QCOMPARE(CNumberFormat::percent(fraction), printfFixed(fraction * 100, 0) + QLatin1Char('%'));
    }

    void notANumber()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(CNumberFormat::fixed(nan, 1), printfFixed(nan, 1));
    }
};

QTEST_GUILESS_MAIN(TestCNumberFormat)
#include "tst_CNumberFormat.moc"
