// The send engine: one press of Send (or one `varkul-cli send`) from its
// checks to its log row, in one of the four modes, on the user-interface
// thread. SendSMS runs a local event loop while the modem works, so the
// progress display, its cancel button and the timers stay live; the cancel
// flag is read after each attempt.
//
// No widgets here: the window and the command line plug their display, their
// message boxes, the device-refresh timer and "is the modem connected" in
// through SendHooks.
#pragma once

#include "SendJournal.h"
#include "SendRequest.h"
#include "UnsentList.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class TKylixSMS;

namespace varkul {
class Store;
}

namespace varkul::sending {

// Texts the engine shows.
namespace msg {
inline const QString kNotConnected = QStringLiteral("لطفا ابتدا سخت افزار ارسال را انتخاب نموده و به آن متصل گردید");
inline const QString kNoNumber = QStringLiteral("لطفا شماره فرد مورد نظر را وارد نمایید");
inline const QString kNoGroups = QStringLiteral("هیچ گروهی برای برنامه تعریف نشده است");
inline const QString kNoGroup = QStringLiteral("لطفا نام گروه مورد نظر را وارد نمایید");
inline const QString kRangeMissing = QStringLiteral("ابتدا نقطه آغاز و پایان شماره های بازه مورد نظر را وارد نمایید");
inline const QString kRangeReversed = QStringLiteral("شماره اول بازه باید از شماره دوم کوچکتر باشد");
inline const QString kRangeTooLarge = QStringLiteral(
    "بازه انتخاب شده بیش از حد بزرگ است ، در هر ارسال حداکثر 2147483647 شماره قابل ارسال می باشد");
inline const QString kSendFailed = QStringLiteral(
    "به دلیل بروز مشکل ادامه ارسال امکان پذیر نمی باشد , لطفا بعدا مجددا عملیات را تکرار نمایید");
inline const QString kCancelled = QStringLiteral("عملیات به درخواست کاربر متوقف گردید");
inline const QString kOneNumberLabel = QStringLiteral("ارسال به یک نفر");
inline const QString kRangeLabel = QStringLiteral("ارسال به بازه تعین شده");
inline const QString kRangeLogNum = QStringLiteral("ارسال به بازه");
inline const QString kAllGroupsLogNum = QStringLiteral("کلیه گروه ها");
inline const QString kGroupLogPrefix = QStringLiteral("گروه ");
}  // namespace msg

// The largest range (numbers per send) the progress display can count.
inline constexpr qint64 kMaxRangeSize = 2147483647;

// The status-bar date and time the rows and side files carry.
struct Stamp {
    QString year, month, day;  // e3, e2, e1
    QString time;              // es, "hh:mm"
    QString slashed() const { return year + '/' + month + '/' + day; }
    QString spaced() const { return year + " / " + month + " / " + day; }
};

// How a send ended.
enum class SendResult {
    Refused,    // a check refused it: nothing sent, nothing logged
    Completed,  // normal end (log "ارسال"); failed() tells whether anyone failed
    Stopped,    // a stop test on failures held (log "عدم ارسال")
    Cancelled,  // the operator cancelled (log "انصراف")
    Error,      // an unexpected error ended it (log "عدم ارسال")
};

struct SendHooks {
    std::function<bool()> connected;                          // required
    std::function<Stamp()> stamp;                             // required
    std::function<void(const QString&)> message;              // a plain message box
    std::function<bool(const QString&)> question;             // OK / Cancel; true on OK
    std::function<void()> stopDeviceRefresh, startDeviceRefresh;  // Timer3
    std::function<void()> clearDeliveryReports;
    std::function<void()> showConnectionPage;                 // not connected
    std::function<void()> showUnsentPage;                     // retry question answered OK
    std::function<void()> unsentCleared;                      // the list and its files were emptied
    std::function<void(const QString&)> editorText;           // the empty editor becomes " "
    // Progress display: shown for a target (label, contact count, gauge maximum),
    // sent count and gauge position, closed after the log row is stored.
    std::function<void(const QString& label, qint64 contacts, qint64 gaugeMax)> progressShown;
    std::function<void(qint64 sent, qint64 gaugePos)> progressSent;
    std::function<void(SendResult)> progressClosed;
    std::function<void(const QString& number, bool sent)> recipientDone;
    // Around every SendSMS call (timing the modem's share of a send).
    std::function<void()> beforeSendSMS, afterSendSMS;
};

class SendEngine {
public:
    SendEngine(Store& store, TKylixSMS& control, SendHooks hooks, const QString& folder);

    SendResult run(const SendRequest& request);

    // The progress dialog's cancel button (also SIGINT / SIGTERM in varkul-cli).
    void cancel() { cancelRequested_ = true; }
    bool isRunning() const { return running_; }

    // Send state of the last (or running) send.
    bool CancelRequested() const { return cancelRequested_; }
    bool SendDone() const { return sendDone_; }
    bool SendOk() const { return sendOk_; }
    QString SendText() const { return sendText_; }
    qint64 sentCount() const { return totalSent_; }
    qint64 failedCount() const { return totalFailed_; }   // recipients not sent (both attempts failed)
    qint64 failureCount() const { return failures_; }     // recipients whose first attempt failed

    // Personalisation (`repo`): the first "**" of text becomes name and family.
    static QString repo(const QString& text, const QString& name, bool nameNull, const QString& family,
                        bool familyNull);

    struct Walk {
        QString column, monthDay;  // date filter, empty when off
    };

private:
    static Walk filterOf(const SendRequest& r);
    void askRetry();
    SendResult runNumber(const SendRequest& r);
    SendResult runGroup(const SendRequest& r);
    SendResult runAllGroups(const SendRequest& r);
    SendResult runRange(const SendRequest& r);
    // One group's members; true when a stop test held (stop handling done).
    bool walkGroup(Walk& w, const QString& label, const QString& gcode, const QString& gname);
    bool sendOne(const QString& number, const QString& text);  // both attempts
    bool attempt(const QString& number, const QString& text);  // one SendSMS
    bool stopTestHolds(qint64 contacts) const;
    void count(bool sent, qint64& sentInTarget);  // totals and the progress display
    void pushControl();
    SendResult stop(bool groupMode);
    SendResult commonEnd();
    void closeProgress(SendResult result);
    void startJournal(const QString& kind, const QString& groupText);
    static QString logNumOf(const SendRequest& r);
    SendResult fail(const QString& text);
    bool refuse(const QString& text);  // shows text; false
    void note(const QString& text) const;

    Store& store_;
    TKylixSMS& control_;
    SendHooks hooks_;
    QString folder_;
    SendJournal journal_;
    UnsentList unsent_;

    const SendRequest* request_ = nullptr;
    Stamp stamp_;
    QString logNum_, text_;
    SendResult stopResult_ = SendResult::Stopped;
    bool timerRestarted_ = false;
    bool running_ = false, resend_ = false, resendWalked_ = false;
    bool cancelRequested_ = false, sendDone_ = false, sendOk_ = true;
    QString sendText_;
    qint64 failures_ = 0, totalSent_ = 0, totalFailed_ = 0;
};

}  // namespace varkul::sending
