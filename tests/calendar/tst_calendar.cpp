// Solar Hijri conversion and the month-day validity rule.
#include "SolarHijri.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using varkul::SolarDate;
using varkul::tarikh;
using varkul::tct;

namespace {

// A Gregorian year, month and day, followed by the expected day, month and year strings. Day and
// month are zero-padded to two digits.
struct Row {
    int y, m, d;
    const char* e1;
    const char* e2;
    const char* e3;
};

// Gregorian date -> day, month, year as the status bar shows them.
const Row kConversions[] = {
    {2011, 1, 1, "11", "10", "1389"},
    {2011, 1, 20, "30", "10", "1389"},
    {2011, 1, 21, "01", "11", "1389"},
    {2011, 3, 20, "29", "12", "1389"},
    {2011, 3, 21, "01", "01", "1390"},
    {2011, 9, 22, "31", "06", "1390"},
    {2011, 9, 23, "01", "07", "1390"},
    {2011, 12, 31, "10", "10", "1390"},
    {2012, 2, 28, "09", "12", "1390"},
    {2012, 2, 29, "10", "12", "1390"},
    {2012, 3, 1, "11", "12", "1390"},
    {2012, 3, 19, "29", "12", "1390"},
    {2012, 3, 20, "01", "01", "1391"},
    {2012, 3, 21, "02", "01", "1391"},
    {2013, 1, 1, "12", "10", "1391"},
    {2013, 3, 20, "30", "12", "1391"},
    {2013, 3, 21, "01", "01", "1392"},
    // The fixed day-count rule below calls this 30/12/1407; the calendar says 1 Farvardin 1408.
    {2029, 3, 20, "01", "01", "1408"},
    {2029, 3, 19, "29", "12", "1407"},
    {2025, 3, 20, "30", "12", "1403"},
};

TEST(Tarikh, ConversionTable)
{
    for (const Row& r : kConversions) {
        const SolarDate s = tarikh(QDate(r.y, r.m, r.d));
        // Names the Gregorian date in any failure from this row.
        SCOPED_TRACE(QDate(r.y, r.m, r.d).toString(Qt::ISODate).toStdString());
        EXPECT_EQ(s.e1(), QLatin1String(r.e1));
        EXPECT_EQ(s.e2(), QLatin1String(r.e2));
        EXPECT_EQ(s.e3(), QLatin1String(r.e3));
    }
}

TEST(Tarikh, JoinedForms)
{
    const SolarDate s = tarikh(QDate(2011, 10, 23));
    // The slashed form is year/month/day, e.g. 2011-10-23 becomes 1390/08/01. The spaced form puts
    // spaces around each slash.
    EXPECT_EQ(s.slashed(), QStringLiteral("1390/08/01"));
    EXPECT_EQ(s.spaced(), QStringLiteral("1390 / 08 / 01"));
}

// A closed day-count rule, exact on every day from 1994 to 2028.
bool gregorianLeap(int y)
{
    // Every fourth year is a leap year, except centuries not divisible by 400, e.g. 2000 is leap
    // and 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

SolarDate fixedRule(const QDate& date)
{
    // Days before each month in a non-leap year, indexed by month 1 to 12. b therefore ignores 29
    // February, which is made up below through P and L.
    static const int before[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const int Y = date.year(), M = date.month(), D = date.day();
    const int b = D + before[M];
    const bool P = gregorianLeap(Y - 1), L = gregorianLeap(Y);
    SolarDate s;
    // Before 20 March the date falls in months 10 to 12 of the solar year that began the previous
    // March. For 2011-01-01: b = 1, h = 1 + 10 = 11, giving month 10, day 11, year 1389.
    if (b < 79) {
        int h = b + 10 + (P ? 1 : 0) + (L && M >= 3 ? 1 : 0);
        // A multiple of 30 is the last day of the previous month. For 2011-01-20: h = 30, giving
        // day 30 of month 10.
        if (h % 30 == 0) {
            s.month = h / 30 + 9;
            s.day = 30;
        } else {
            s.month = h / 30 + 10;
            s.day = h % 30;
        }
        s.year = Y - 622;
    } else if (b == 79) {
        if (P)
            s = {Y - 622, 12, 30};
        else if (L)
            s = {Y - 621, 1, 1};
        else
            s = {Y - 622, 12, 29};
    } else {
        s.year = Y - 621;
        // n is the day of the solar year. In a leap year b undercounts by one after February, and
        // the year starts a day earlier, hence b − 78. For 2011-03-21: b = 80, so n = 1.
        const int n = L ? b - 78 : b - 79;
        // The first six months have 31 days, so day 186 (6 × 31) is 31/06. For 2011-09-22: b =
        // 265, so n = 186.
        if (n < 186) {
            s.month = n % 31 == 0 ? n / 31 : n / 31 + 1;
            s.day = n % 31 == 0 ? 31 : n % 31;
        } else if (n == 186) {
            s.month = 6;
            s.day = 31;
        } else {
            // k counts into the 30-day months from month 7. For 2011-09-23: n = 187, so k = 1,
            // giving 01/07.
            const int k = n - 186;
            s.month = k % 30 == 0 ? k / 30 + 6 : k / 30 + 7;
            s.day = k % 30 == 0 ? 30 : k % 30;
        }
    }
    return s;
}

TEST(Tarikh, AgreesWithTheOldRuleFrom1994To2028)
{
    int mismatches = 0;
    for (QDate d(1994, 1, 1); d <= QDate(2028, 12, 31); d = d.addDays(1)) {
        const SolarDate got = tarikh(d), want = fixedRule(d);
        // Every mismatch is counted, but only the first five are printed.
        if (got.slashed() != want.slashed() && ++mismatches <= 5)
            ADD_FAILURE() << d.toString(Qt::ISODate).toStdString() << ": " << got.slashed().toStdString()
                          << " vs " << want.slashed().toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Tct, ValidityRule)
{
    struct Case {
        const char* month;
        const char* day;
        bool valid;
    };
    // Months 01 to 06 allow up to 31 days and months 07 to 12 allow up to 30, so 12/30 is
    // accepted. Month 00 or 13 and day 00 or 32 are refused.
    const Case cases[] = {
        {"03", "08", true},  {"06", "31", true},  {"07", "31", false}, {"07", "30", true},
        {"12", "30", true},  {"01", "31", true},  {"00", "10", false}, {"13", "10", false},
        {"05", "00", false}, {"05", "32", false}, {"00", "00", false}, {"12", "31", false},
    };
    for (const Case& c : cases) {
        const QString key = varkul::monthDayKey(QLatin1String(c.month), QLatin1String(c.day));
        SCOPED_TRACE(key.toStdString());
        // The key is four year positions, then two month digits, then two day digits.
        ASSERT_EQ(key.size(), 8);
        const auto valid = tct(key);
        ASSERT_TRUE(valid.has_value());
        EXPECT_EQ(*valid, c.valid);
    }
    // The year positions play no part.
    EXPECT_EQ(tct(QStringLiteral("99990308")), std::optional<bool>(true));
}

TEST(Tct, NonDigitIsAConversionErrorNotAnAnswer)
{
    // Letters, spaces, signs, short keys and non-ASCII digits all give nullopt with error text,
    // never a false answer.
    for (const char* key : {"13000a08", "130003 8", "1300", "130003", "13000-08", "1300+308", "1300۰۳۰۸"}) {
        QString error;
        EXPECT_FALSE(tct(QString::fromUtf8(key), &error).has_value()) << key;
        EXPECT_FALSE(error.isEmpty()) << key;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // No widgets are built here, so QCoreApplication is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
