// The control's message validity (1 hour, 6 hours, 1 day, 3 days, 1 week,
// maximum) as libgammu's relative validity period; both engines use it.
#pragma once

#include <gammu.h>

namespace varkul::engine {

inline GSM_ValidityPeriod gammuValidity(int validity)
{
    switch (validity) {
    case 1: return SMS_VALID_1_Hour;
    case 2: return SMS_VALID_6_Hours;
    case 3: return SMS_VALID_1_Day;
    case 4: return SMS_VALID_3_Days;
    case 5: return SMS_VALID_1_Week;
    default: return SMS_VALID_Max_Time;
    }
}

}  // namespace varkul::engine
