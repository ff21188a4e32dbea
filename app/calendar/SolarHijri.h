// Today's Solar Hijri date and the month-day validity rule.
#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace varkul {

struct SolarDate {
    int year = 0, month = 0, day = 0;

    QString e1() const;      // day, two digits ("01" ... "31")
    QString e2() const;      // month, two digits ("01" ... "12")
    QString e3() const;      // year, unpadded ("1390")
    QString slashed() const; // "1390/01/01"  (received messages, backup, reports)
    QString spaced() const;  // "1390 / 01 / 01"  (sent-messages log)
};

// The Solar Hijri date of a Gregorian date (the true calendar, QCalendar's Jalali system).
SolarDate tarikh(const QDate& gregorian);
// Today's local date.
SolarDate tarikh();

// A stamp "yyyy-MM-dd HH:mm:ss" (a Gregorian date and time) as the window shows
// dates: "1405/09/25 10:15:00". Any other text is returned as it is.
QString solarStamp(const QString& gregorianStamp);

// The month-day key the callers form: "1300" + month text + day text.
QString monthDayKey(const QString& month, const QString& day);

// Validity of a month-day key: month = characters 5-6, day = characters 7-8 (from 1);
// valid when 1 <= day <= 31, 1 <= month <= 12 and, for month > 6, day <= 30.
// Returns nullopt when either part is empty or not all digits (a conversion error):
// the caller abandons its operation and reports *conversionError.
std::optional<bool> tct(const QString& key, QString* conversionError = nullptr);

} // namespace varkul
