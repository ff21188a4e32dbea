#pragma once
// Month-day check of the date rows, on top of the calendar's validity rule.

#include <QString>

namespace contacts {

struct MonthDayCheck {
    bool valid = false;
    bool conversionError = false;  // the key holds something that is not a number
    QString message;               // text of the conversion error
};

// `key` is "1300" + two month characters + two day characters.
MonthDayCheck checkMonthDayKey(const QString& key);

}  // namespace contacts
