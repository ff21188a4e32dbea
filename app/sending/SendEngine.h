// The send engine: one press of Send (or one `varkul-cli send`) from its
// checks to its log row, in one of the four modes, on the user-interface
// thread. The messages go out through a sender pool (SenderPool.h): the
// engine takes the next recipient whenever a sender is free and handles the
// results as they arrive, running events while it waits, so the progress
// display, its cancel button and the timers stay live; the cancel flag is
// read after each result. With one sender this is one message at a time.
//
// One modem is a pool of one; nothing here depends on the pool's size. A
// recipient's retry goes to another sender when there is one; a sender that
// is stuck, says nothing or goes away leaves the pool (senderLost) and its
// recipient goes to another, unless it may have sent it (listed apart); when
// none is left the send stops as a failure. What differs between a modem and
// an SMS centre is asked of the sender (Sender.h). A stop test or a cancel
// stops the dealing; the messages under way are waited for, then the rest is
// listed.
//
// No widgets here: the window and the command line plug their display, their
// message boxes, the device-refresh timer and "is the modem connected" in
// through SendHooks.
#pragma once

#include "RecipientLog.h"
#include "SendJournal.h"
#include "SenderPool.h"
#include "SendRequest.h"
#include "UnsentList.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>

class QEventLoop;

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
// An error before the first message went out: nothing is logged; the reason follows.
inline const QString kNotStarted = QStringLiteral("ارسال آغاز نشد و پیامی فرستاده نشد :");
// The journal cannot be written: the send stopped before the next member; the reason follows.
inline const QString kJournalFailed = QStringLiteral(
    "ارسال پیش از نفر بعدی متوقف شد ، چون روند ارسال در فایل «send.jnl» ثبت نمی شود :");
// Members on the block list (BlockList.h) get nothing: their count follows.
inline const QString kBlockedSkipped = QStringLiteral("شماره در فهرست مسدود بود و پیامی به آن ارسال نشد");
// A one-number send to a number of the block list asks first (the number follows).
inline const QString kBlockedNumber = QStringLiteral(
    "این شماره در فهرست مسدود است و خواسته است پیامی دریافت نکند ؛ آیا با این حال پیام ارسال شود؟");
// Every sender rests at its SIM's daily limit.
inline const QString kAllResting = QStringLiteral(
    "سقف ارسال روزانه همه سیم کارت ها پر شده است ؛ ارسال متوقف شد و شماره های باقی مانده در فهرست شماره های "
    "ارسال نشده ثبت شدند");
// A modem left the send (its label follows).
inline const QString kSenderLost = QStringLiteral("مودم از ارسال کنار گذاشته شد :");
// A modem whose SIM reached its daily limit rests for the rest of the send.
inline const QString kSenderResting = QStringLiteral("سقف ارسال روزانه این سیم کارت پر شده است");
}  // namespace msg

// The largest range (numbers per send) the progress display can count.
inline constexpr qint64 kMaxRangeSize = 2147483647;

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
    // Around every attempt (timing the modem's share of a send).
    std::function<void()> beforeSendSMS, afterSendSMS;
    // Senders of the pool: one more message of sender went out (sent: its count
    // in this send); a sender left the pool (its modem stopped answering or went
    // away; the window shows a message, varkul-cli a line); a sender rests at
    // its SIM's daily limit.
    std::function<void(int sender, const QString& label, qint64 sent)> senderSent;
    std::function<void(const QString& label, const QString& reason)> senderLost;
    std::function<void(const QString& label)> senderResting;
    // Block list: a recipient on it was skipped (not sent, not a failure, not
    // listed as unsent); a one-number send to a number on it goes ahead only
    // when this says so (the window asks, varkul-cli needs --force).
    std::function<void(const QString& number)> recipientBlocked;
    std::function<bool(const QString& number)> sendToBlocked;
};

class SendEngine {
public:
    // The senders of pool (filled by the caller from the builder, outliving
    // the engine). One modem is a pool of one.
    SendEngine(Store& store, SenderPool& pool, SendHooks hooks, const QString& folder);
    virtual ~SendEngine();
    SenderPool& pool() { return pool_; }
    // For the send benchmark only: sends without their recipients table rows.
    void setRecordRecipients(bool on) { recipients_.setRecording(on); }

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
    qint64 failedCount() const { return totalFailed_; }   // recipients not sent (both attempts failed)
    // The failure count of the stop tests: recipients whose first attempt failed.
    qint64 failureCount() const { return firstFailures_; }
    // Recipients the modem never answered (listed in "unknown.txt"; with one
    // modem the send stops at the first, with several that modem leaves the pool).
    qint64 unknownCount() const { return totalUnknown_; }
    // Recipients skipped because they are on the block list.
    qint64 blockedCount() const { return totalBlocked_; }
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
    // One recipient while its attempts are under way.
    struct Flight {
        CursorRow row;  // the number; a member's rowid in the group modes
        QString text;
        bool retry = false;       // the attempt under way is the retry
        bool firstFailed = false; // the first attempt failed
        int failedOn = -1;        // the sender of the failed first attempt
        int sender = -1;          // the sender of the attempt under way (or the last one)
        // What the last attempt's sender said: the references (or an SMS
        // centre's message ids) of its parts, and why it failed.
        QStringList references;
        QString reason;
    };
    // What a walk does per recipient. next: the next one (false when none is
    // left or the walk must stop: stopping_ set); done: after its attempts
    // (sent, unknown: the modem never answered); true when a stop test holds.
    struct Walker {
        std::function<bool(Flight&)> next;
        std::function<bool()> more;  // whether next() has another
        std::function<bool(const Flight&, bool sent, bool unknown)> done;
        std::function<void(const Flight&)> skipped;  // on the block list: never attempted
    };
    // The block list's lookup: true when the recipient is skipped.
    bool skipBlocked(const Flight& flight, const Walker& walker);
    // Deals the recipients of one walk to the senders; true when it stopped.
    bool deal(const Walker& walker);
    // Starts the flight's attempt on sender; returns the pool slot it runs in.
    int startAttempt(Flight& flight, int sender);
    // A result arrived; true when its recipient is done.
    bool handle(const SenderPool::Result& result, Flight& flight, bool& sent, bool& unknown);
    // One group's members; true when a stop test held (the rest of this group is
    // then recorded, unless resending).
    bool walkGroup(MemberCursor& cursor, const Walk& w, const QString& label, const QString& gcode,
                   const QString& gname);
    void record(const CursorRow& member);
    void recordRest(MemberCursor& cursor, qint64 limit);
    // The modem never answered: lists the member apart.
    void unknownAfter(const CursorRow& member, const QString& text);
    void waitWhilePaused();
    bool stopTestHolds(qint64 contacts, qint64 sentHere) const;
    // A stop on the failure counts at the last recipient of a send that every
    // recipient got (restLeft: some were not reached) ends it normally.
    bool everyoneGotIt(bool restLeft) const;
    void count(bool sent, qint64& sentInTarget);  // totals and the display
    // The send's settings to the sender before an attempt.
    void pushControl(int sender);
    void checkSettings() const;
    SendResult stop(bool groupMode);
    SendResult commonEnd();
    void endOfResend();
    void closeProgress(SendResult result, bool log = true);
    void reportUnsentNotStored();
    void startJournal(const QString& kind, const QString& groupText);
    // Recipients table: one recipient's result (after its last attempt).
    // Recipients table: a recipient's result, with the sender of its last attempt.
    void recipientResult(const Flight& flight, bool sent, bool unknown);
    static QString logNumOf(const SendRequest& r);
    SendResult fail(const QString& text);
    bool refuse(const QString& text);  // shows text; false
    void note(const QString& text) const;

    Store& store_;
    SenderPool& pool_;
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
    qint64 firstFailures_ = 0, totalSent_ = 0, totalFailed_ = 0, totalUnknown_ = 0, totalBlocked_ = 0;
    QSet<QString> blocked_;  // the block list's keys, read when the send starts
    bool modemStuck_ = false;     // an attempt got no answer at all (or no sender is left): the send stops
    bool allResting_ = false;     // every sender rests at its daily limit: the send stops
    bool stopping_ = false;       // no more attempts start; those under way are waited for
    qint64 sentHere_ = 0, failedHere_ = 0, contactsHere_ = 0;  // the current group (or range)
    bool journalFailed_ = false;  // the journal could not be written: the send stops
    bool restLeft_ = false;       // a stopped walk left members of its group unreached
    bool logStored_ = true;
};

}  // namespace varkul::sending
