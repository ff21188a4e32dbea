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

#include "RecipientLog.h"
#include "SendJournal.h"
#include "SendRequest.h"
#include "UnsentList.h"

#include <QString>
#include <QtGlobal>

#include <functional>

class QEventLoop;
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
// The date filter leaves nobody to send to (nothing is sent or logged).
inline const QString kNoFilterMatch = QStringLiteral("هیچ عضوی با تاریخ انتخاب شده یافت نشد");
// An error before the first message went out: nothing is logged; the reason follows.
inline const QString kNotStarted = QStringLiteral("ارسال آغاز نشد و پیامی فرستاده نشد :");
// The journal cannot be written: the send stopped before the next member; the reason follows.
inline const QString kJournalFailed = QStringLiteral(
    "ارسال پیش از نفر بعدی متوقف شد ، چون روند ارسال در فایل «send.jnl» ثبت نمی شود :");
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
    Completed,  // normal end (log "ارسال"); failedCount() tells whether anyone failed
    Stopped,    // a stop test on failures held (log "عدم ارسال")
    Cancelled,  // the operator cancelled (log "انصراف")
    Error,      // an unexpected error ended it (log "عدم ارسال"; nothing logged when
                // it came before the first message went out)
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
    // The modem never answered the recipient's message (it may have gone out);
    // recipientDone(number, false) when unset.
    std::function<void(const QString& number)> recipientUnknown;
    // Around every SendSMS call (timing the modem's share of a send).
    std::function<void()> beforeSendSMS, afterSendSMS;
};

class SendEngine {
public:
    SendEngine(Store& store, TKylixSMS& control, SendHooks hooks, const QString& folder);

    SendResult run(const SendRequest& request);

    // The progress dialog's cancel button (also SIGINT / SIGTERM and the window's
    // orderly close).
    void cancel();
    bool isRunning() const { return running_; }
    // While paused (a question of the progress dialog is open) no attempt starts;
    // the one under way finishes. cancel() ends a pause too.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    // Send state of the last (or running) send.
    bool CancelRequested() const { return cancelRequested_; }
    bool SendDone() const { return sendDone_; }
    bool SendOk() const { return sendOk_; }
    QString SendText() const { return sendText_; }
    qint64 sentCount() const { return totalSent_; }
    qint64 failedCount() const { return totalFailed_; }   // recipients not sent (every attempt failed)
    qint64 failureCount() const { return firstFailures_; }  // recipients whose first attempt failed
    // Recipients the modem never answered (listed in "unknown.txt"; the send stops at the first).
    qint64 unknownCount() const { return totalUnknown_; }
    // The send's log row is stored (false: the next start stores it from the journal).
    bool logStored() const { return logStored_; }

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
    // Opens the walk of one member table (filtered); throws SendError when it cannot.
    void openCursor(MemberCursor& cursor, const Walk& w, const QString& gcode);
    // One group's members; true when a stop test held (the rest of this group is
    // then recorded, unless resending).
    bool walkGroup(MemberCursor& cursor, const Walk& w, const QString& label, const QString& gcode,
                   const QString& gname);
    void record(const CursorRow& member);
    void recordRest(MemberCursor& cursor, qint64 limit);
    bool sendOne(const QString& number, const QString& text);  // the first attempt and the retry
    // After a failed sendOne: the modem never answered. Lists the member apart;
    // the send then stops (the modem is stuck).
    bool unknownAfter(const CursorRow& member, const QString& text);
    bool attempt(const QString& number, const QString& text);  // one SendSMS
    void waitWhilePaused();
    bool stopTestHolds(qint64 contacts, qint64 failedHere) const;
    void count(bool sent, qint64& sentInTarget, qint64& failedInTarget);  // totals and the display
    void pushControl();
    void checkSettings() const;
    SendResult stop(bool groupMode);
    SendResult commonEnd();
    void endOfResend();
    void closeProgress(SendResult result, bool log = true);
    void reportUnsentNotStored();
    void startJournal(const QString& kind, const QString& groupText);
    // Recipients table: one recipient's result (after its last attempt).
    void recipientResult(const QString& number, const QString& name, bool sent, bool unknown);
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
    RecipientLog recipients_;

    const SendRequest* request_ = nullptr;
    Stamp stamp_;
    QString logNum_, text_;
    SendResult stopResult_ = SendResult::Stopped;
    bool timerRestarted_ = false;
    bool running_ = false, resend_ = false, resendWalked_ = false;
    bool started_ = false;  // the first attempt was made
    bool interrupted_ = false;  // an attempt was cut off by the application's end
    bool paused_ = false;
    QEventLoop* pauseLoop_ = nullptr;
    bool cancelRequested_ = false, sendDone_ = false, sendOk_ = true;
    QString sendText_;
    int retries_ = 0;  // the retries setting of the current recipient
    qint64 firstFailures_ = 0, totalSent_ = 0, totalFailed_ = 0, totalUnknown_ = 0;
    bool modemStuck_ = false;     // an attempt got no answer at all: the send stops
    bool journalFailed_ = false;  // the journal could not be written: the send stops
    bool logStored_ = true;
};

}  // namespace varkul::sending
