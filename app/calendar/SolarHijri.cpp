/*
 * Converts Gregorian dates to the Solar Hijri calendar through QCalendar's Jalali system and
 * formats them. It also checks the month-day keys that callers build from typed text.
 */
#include "SolarHijri.h"

#include <QCalendar>
#include <QDateTime>

namespace varkul {

namespace {
QString twoDigits(int n)
{
    // 5 becomes "05"; values of two or more digits are unchanged.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool allDigits(const QString& s)
{
    // Empty text is not a number, and only ASCII 0-9 count, so Persian digits fail.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
} // namespace

QString SolarDate::e1() const { return twoDigits(day); }
QString SolarDate::e2() const { return twoDigits(month); }
QString SolarDate::e3() const { return QString::number(year); }
QString SolarDate::slashed() const { return e3() + u'/' + e2() + u'/' + e1(); }
QString SolarDate::spaced() const { return e3() + QStringLiteral(" / ") + e2() + QStringLiteral(" / ") + e1(); }

SolarDate tarikh(const QDate& gregorian)
{
    // The calendar is built once and reused by every call.
    static const QCalendar jalali(QCalendar::System::Jalali);
    const QCalendar::YearMonthDay ymd = jalali.partsFromDate(gregorian);
    SolarDate d;
    // A date the calendar cannot split leaves the 0/0/0 defaults.
    if (ymd.isValid()) {
        d.year = ymd.year;
        d.month = ymd.month;
        d.day = ymd.day;
    }
    return d;
}

SolarDate tarikh()
{
    return tarikh(QDate::currentDate());
}

QString solarStamp(const QString& gregorianStamp)
{
    const QDateTime at = QDateTime::fromString(gregorianStamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The parse is strict, so any text not in exactly this form comes back unchanged.
    if (!at.isValid())
        return gregorianStamp;
    return tarikh(at.date()).slashed() + u' ' + at.time().toString(QStringLiteral("HH:mm:ss"));
}

QString monthDayKey(const QString& month, const QString& day)
{
    // For example, month "07" and day "31" give "13000731", which tct reads as month 7, day 31,
    // and rejects because day exceeds 30.
    return QStringLiteral("1300") + month + day;
}

std::optional<bool> tct(const QString& key, QString* conversionError)
{
    // A key shorter than 8 characters yields short or empty parts, which fail allDigits and report
    // a conversion error.
    const QString monthText = key.mid(4, 2);
    const QString dayText = key.mid(6, 2);
    for (const QString& part : {monthText, dayText}) {
        if (!allDigits(part)) {
            if (conversionError)
                *conversionError = QStringLiteral("«%1» یک عدد صحیح معتبر نیست").arg(part);
            return std::nullopt;
        }
    }
    const int month = monthText.toInt();
    const int day = dayText.toInt();
    return day >= 1 && day <= 31 && month >= 1 && month <= 12 && !(month > 6 && day > 30);
}

} // namespace varkul
