/*
 * Runs the key check tct and turns its three outcomes into a MonthDayCheck: not a number (with its
 * text or a default message), invalid, or valid.
 */
#include "MonthDay.h"

#include "SolarHijri.h"

namespace contacts {

MonthDayCheck checkMonthDayKey(const QString& key)
{
    MonthDayCheck r;
    QString conversion;
    const std::optional<bool> ok = varkul::tct(key, &conversion);
    if (!ok) {
        r.conversionError = true;
        r.message = conversion.isEmpty()
            ? QStringLiteral("تاریخ وارد شده عدد صحیح نیست ؛ در کادرهای روز و ماه فقط رقم وارد نمایید")
            : conversion;
        return r;
    }
    r.valid = *ok;
    return r;
}

}  // namespace contacts
