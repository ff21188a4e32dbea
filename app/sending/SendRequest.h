// What one press of Send asks for: plain values filled by the sending page
// (and its date filter dialog) or by `varkul-cli send`, and consumed by the
// send engine (SendEngine). No widgets, no behaviour.
#pragma once

#include <QString>
#include <QtGlobal>

namespace varkul::sending {

// The four send modes of the sending page.
enum class SendMode {
    Number,     // RadioButton1 "ارسال به شماره": the number in `number`
    Group,      // RadioButton2 "ارسال به گروه": the members of `groupName`
    AllGroups,  // RadioButton3 "ارسال به کليه گروه ها": every group in turn
    Range,      // RadioButton5 "ارسال به بازه شماره های": rangeStart .. rangeEnd
};

// Which member date the filter compares (RadioButton6 / RadioButton7).
enum class DateKind {
    Birthday,  // `tart`
    Contract,  // `targ`
};

// The date filter of the group modes (CheckBox6 and the date filter dialog
// TForm7). Only read in the two group modes and only when `enabled`.
// `month` and `day` are the two-digit texts last confirmed in the dialog
// (for the birthday row Edit11 / Edit10, for the contract row Edit14 /
// Edit15); the engine shows the members whose `tart` (or `targ`) equals
// month + "/" + day, for example 03/08.
struct DateFilter {
    bool enabled = false;  // CheckBox6 ticked after a confirmed dialog
    DateKind kind = DateKind::Birthday;
    QString month;  // "01" .. "12"
    QString day;    // "01" .. "31"
};

// Error control: CheckBox7 "کنترل خطا  هنگام ارسال" and the slider TrackBar1.
// When enabled, the send stops once the failure count exceeds `tolerance`.
struct ErrorControl {
    bool enabled = true;  // ticked at start
    int tolerance = 8;    // slider position 1 .. 20, 8 at start
    bool operator==(const ErrorControl&) const = default;
};

// The control properties written before every recipient, taken from the
// settings boxes as they stand. The three numbers are the boxes' texts: a
// text that is not a whole number ends the send with the conversion error.
struct ControlSettings {
    bool requestReport = false;  // cbRequestReport -> RequestDeliveryReport 1 / 0
    QString sendInterval = QStringLiteral("1");     // teSendInterval   -> SendInterval
    QString sendRetryTimes = QStringLiteral("1");   // teSendRetryTimes -> SendRetryTimes
    QString sendTimeout = QStringLiteral("28");     // teSendTimeout    -> SendTimeout
    int validityIndex = 5;       // cmbSMSValidity's 0-based index -> SMSValidity = index + 1
    bool operator==(const ControlSettings&) const = default;
};

// The status-bar date and time the rows and side files carry.
struct Stamp {
    QString year, month, day;  // e3, e2, e1
    QString time;              // es, "hh:mm"
    QString slashed() const { return year + '/' + month + '/' + day; }
    QString spaced() const { return year + " / " + month + " / " + day; }
    bool operator==(const Stamp&) const = default;
};

struct SendRequest {
    SendMode mode = SendMode::Number;
    QString number;      // Number mode: teSMSNumber's text, sent exactly as typed
    QString groupName;   // Group mode: the picker's text (`gname`); the
                         // unsent-numbers group "پیام های ارسال نشده" is a resend
    // Range mode: Edit2 and Edit3 as 64-bit whole numbers. The page refuses
    // empty bounds ("ابتدا نقطه آغاز و پایان شماره های بازه مورد نظر را وارد
    // نمایید") before it hands the request over; the engine refuses a
    // reversed range and one with more numbers than the dialog can count.
    qint64 rangeStart = 0;
    qint64 rangeEnd = 0;
    QString text;        // the editor's text, placeholder "**" unreplaced
    DateFilter dateFilter;
    ErrorControl errorControl;
    ControlSettings control;
};

}  // namespace varkul::sending
