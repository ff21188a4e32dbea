#include "SendEngine.h"

#include "BlockList.h"
#include "GroupListModel.h"
#include "MemberCursor.h"
#include "Store.h"
#include "TextFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <vector>

namespace varkul::sending {

namespace {
const QString kLsFile = QStringLiteral("ls.txt");

// A settings box's text as a whole number; the conversion error otherwise.
int wholeNumber(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw SendError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}
}  // namespace

SendEngine::SendEngine(Store& store, SenderPool& pool, SendHooks hooks, const QString& folder)
    : store_(store), pool_(pool), hooks_(std::move(hooks)), folder_(folder), journal_(folder),
      unsent_(store, folder), recipients_(store)
{
    unsent_.cleared = [this] {
        if (hooks_.unsentCleared)
            hooks_.unsentCleared();
    };
}

SendEngine::~SendEngine() = default;

QString SendEngine::repo(const QString& text, const QString& name, bool nameNull, const QString& family,
                         bool familyNull)
{
    const int p = text.indexOf(QLatin1String("**"));
    if (p < 0)
        return text;
    QString r = text.left(p);
    if (!nameNull)
        r += name;
    if (!familyNull) {
        if (!nameNull)
            r += QLatin1Char(' ');
        r += family;
    }
    r += text.mid(p + 2);
    return r.isEmpty() ? text : r;
}

void SendEngine::note(const QString& text) const
{
    if (hooks_.message)
        hooks_.message(text);
}

bool SendEngine::refuse(const QString& text)
{
    note(text);
    return false;
}

void SendEngine::cancel()
{
    cancelRequested_ = true;
    setPaused(false);
}

void SendEngine::setPaused(bool paused)
{
    paused_ = paused;
    if (!paused_ && pauseLoop_)
        pauseLoop_->quit();
    if (!paused_)
        pool_.wake();  // dealing goes on
}

void SendEngine::waitWhilePaused()
{
    while (paused_ && !cancelRequested_) {
        QEventLoop loop;
        pauseLoop_ = &loop;
        const int rc = loop.exec();
        pauseLoop_ = nullptr;
        if (rc != 0 || QCoreApplication::closingDown())
            break;  // the application quits: no loop runs any more
    }
}

// The five send settings, before each recipient: the retry count goes to the
// control as it stands (its further attempts of a part within one SendSMS);
// the engine's own second SendSMS of a failed recipient reuses the values.
//
// A sender's own shortest interval applies when it is longer than the setting's.
void SendEngine::pushControl(int sender)
{
    const ControlSettings& s = request_->control;
    MessageSettings m;
    m.requestReport = s.requestReport;
    m.intervalSec = wholeNumber(s.sendInterval);  // the sender keeps its own when longer
    m.retryTimes = wholeNumber(s.sendRetryTimes);
    m.timeoutSec = wholeNumber(s.sendTimeout);
    m.validity = s.validityIndex + 1;
    pool_.sender(sender).configure(m);
}

// The settings boxes are read once the send passed its checks and before
// anything is prepared, so a box without a whole number ends the send before
// the unsent-numbers list is touched.
void SendEngine::checkSettings() const
{
    const ControlSettings& s = request_->control;
    wholeNumber(s.sendInterval);
    wholeNumber(s.sendRetryTimes);
    wholeNumber(s.sendTimeout);
}

void SendEngine::startJournal(const QString& kind, const QString& groupText)
{
    checkSettings();
    // An earlier send of this run whose log row could not be stored: its row
    // goes in now, or this send does not start (its journal would be lost).
    if (QFile::exists(journal_.path())) {
        QString error;
        replaySendJournal(store_, folder_, &error);
        if (QFile::exists(journal_.path()))
            throw SendError(error.isEmpty() ? store_.lastError() : error);
    }
    JournalHeader h{kind, resend_, logNum_, text_, stamp_.slashed(), stamp_.time, groupText};
    if (!journal_.start(h))
        throw SendError(journal_.errorText());
    recipients_.begin(logNum_);  // recipients table: the send starts
}

void SendEngine::recipientResult(const Flight& f, bool sent, bool unknown)
{
    const int sender = f.sender >= 0 && f.sender < pool_.size() ? f.sender : 0;
    int parts = 0;
    if (sent)
        parts = int(f.references.size());
    else
        parts = pool_.sender(sender).partsOf(f.text);
    recipients_.result(f.row.num, f.row.name.trimmed(), f.row.family.trimmed(), pool_.label(sender),
                       sent ? RecipientLog::Outcome::Sent
                            : unknown ? RecipientLog::Outcome::Unknown : RecipientLog::Outcome::Failed,
                       sent ? f.references : QStringList(), parts, sent ? QString() : f.reason);
}

int SendEngine::startAttempt(Flight& f, int sender)
{
    // The retry on the sender of the first attempt reuses the values pushed for it.
    if (!f.retry || sender != f.sender)
        pushControl(sender);
    f.sender = sender;
    started_ = true;
    if (hooks_.beforeSendSMS)
        hooks_.beforeSendSMS();
    return pool_.start(sender, f.row.num, f.text);
}

// A result of one attempt. A failed first attempt counts as a failure and
// always gets a second SendSMS (unless the send is cancelled or stopping, or
// the sender may have sent it: that is never sent again). A sender that went
// away leaves the pool and the attempt goes to another sender; one that never
// answered leaves too (it may be stuck) and its recipient is listed apart.
// When no sender is left (one modem is a pool of one) the send stops.
bool SendEngine::handle(const SenderPool::Result& r, Flight& f, bool& sent, bool& unknown)
{
    if (hooks_.afterSendSMS)
        hooks_.afterSendSMS();
    sent = r.result > 0;
    unknown = false;
    f.references.clear();
    if (sent) {
        // An SMS centre's receipts name a part by its message id, a modem's reports by its reference.
        if (!r.messageIds.isEmpty() && !r.messageIds.contains(QString()))
            f.references = r.messageIds;
        else
            for (const int ref : r.references)
                f.references << QString::number(ref);
        f.reason.clear();
        if (hooks_.senderSent)
            hooks_.senderSent(r.sender, pool_.label(r.sender), pool_.sent(r.sender));
        if (r.nowResting && hooks_.senderResting)
            hooks_.senderResting(pool_.label(r.sender));
        return true;
    }
    Sender& sender = pool_.sender(r.sender);
    f.reason = sender.failureReason(r);
    if (r.interrupted || sender.quitting() || QCoreApplication::closingDown()) {
        // The application quits under the attempt: it did not return, and the
        // send ends as a cancellation.
        interrupted_ = true;
        cancelRequested_ = true;
        return true;
    }
    // An SMS centre's line may drop with its window of messages under way:
    // those are listed apart, the client connects again, and the send goes
    // on. Only more unanswered messages in a row than its window mean the
    // centre is stuck, as one unanswered message means a modem is.
    const bool stuck = r.unanswered && pool_.unansweredRun(r.sender) >= sender.stuckAfter();
    // A sender that is stuck or whose line went away leaves the send. One that
    // said nothing at all is set aside while others carry on; the last one
    // gets its retry, as any failed attempt does, and leaves when it is silent
    // again. When none is left the send stops.
    const bool setAside = r.silent && (pool_.working() > 1 || pool_.silentRun(r.sender) >= 2);
    const bool leaves = stuck || r.lineDown || setAside;
    if (leaves && pool_.state(r.sender) != SenderPool::State::Out) {
        // (An SMS centre's other messages under way come back after it left.)
        pool_.takeOut(r.sender);
        if (hooks_.senderLost)
            hooks_.senderLost(pool_.label(r.sender), r.error);
        if (!pool_.anyLeft())
            modemStuck_ = true;
    }
    if (r.unanswered) {
        unknown = true;  // it may have gone out: never sent again
        return true;
    }
    if (leaves && !modemStuck_ && !cancelRequested_ && !stopping_)
        return false;  // the same attempt again, on another sender
    if (cancelRequested_)
        return true;
    if (!f.retry) {
        f.firstFailed = true;
        ++firstFailures_;
        if (!stopping_ && !modemStuck_) {
            f.retry = true;
            f.failedOn = r.sender;
            return false;
        }
    }
    return true;
}

bool SendEngine::skipBlocked(const Flight& f, const Walker& walker)
{
    if (blocked_.isEmpty() || request_->mode == SendMode::Number || !blocked_.contains(blocklist::key(f.row.num)))
        return false;
    ++totalBlocked_;
    recipients_.result(f.row.num, f.row.name.trimmed(), f.row.family.trimmed(), QString(),
                       RecipientLog::Outcome::Blocked, {}, 0);
    if (walker.skipped)
        walker.skipped(f);
    if (hooks_.recipientBlocked)
        hooks_.recipientBlocked(f.row.num);
    return true;
}

void SendEngine::unknownAfter(const CursorRow& member, const QString& text)
{
    ++totalUnknown_;
    unsent_.recordUnknown(member, text);
}

bool SendEngine::deal(const Walker& walker)
{
    std::vector<Flight> flights(std::max(1, pool_.slotCount()));
    std::deque<Flight> waiting;  // attempts to start again: retries, and those of a sender that left
    bool more = true, stopped = false;
    auto finish = [&](const Flight& f, bool sent, bool unknown) {
        if (unknown)
            unknownAfter(f.row, f.text);
        if (walker.done(f, sent, unknown))
            stopping_ = stopped = true;
    };
    for (;;) {
        // A cancel stops the dealing at once; the attempts under way end first.
        if (cancelRequested_)
            stopping_ = stopped = true;
        // Deal to every free sender: a waiting attempt first (a retry goes to
        // another sender than the one that failed, unless no other is working),
        // else the next recipient.
        while (!stopping_ && !(paused_ && !cancelRequested_)) {
            bool dealt = false;
            for (auto w = waiting.begin(); w != waiting.end(); ++w) {
                const int s = pool_.freeSender(w->failedOn);
                if (s < 0)
                    break;
                if (s == w->failedOn && pool_.working() > 1)
                    continue;  // another sender will be free
                Flight f = *w;
                waiting.erase(w);
                const int slot = startAttempt(f, s);
                flights[slot] = f;
                dealt = true;
                break;
            }
            if (dealt)
                continue;
            const int s = pool_.freeSender();
            if (s < 0)
                break;
            Flight f;
            if (!more || !walker.next(f)) {
                if (more)
                    recipients_.lastStarted();
                more = false;
                if (stopping_)
                    stopped = true;
                if (!waiting.empty() && pool_.inFlight() == 0) {
                    // Only the sender that failed them is free; the others are busy or
                    // gone: this one takes them.
                    Flight w = waiting.front();
                    waiting.pop_front();
                    const int slot = startAttempt(w, s);
                    flights[slot] = w;
                    continue;
                }
                break;
            }
            if (skipBlocked(f, walker))
                continue;
            const int slot = startAttempt(f, s);
            flights[slot] = f;
        }
        if (pool_.inFlight() == 0) {
            if (stopping_ || ((!more || (walker.more && !walker.more())) && waiting.empty()))
                break;
            if (paused_ && !cancelRequested_) {
                waitWhilePaused();
                continue;
            }
            if (pool_.working() == 0) {
                // Nobody left to send: every sender rests (or has left).
                if (pool_.anyLeft())
                    allResting_ = true;
                else
                    modemStuck_ = true;
                stopping_ = stopped = true;
                break;
            }
            continue;
        }
        journal_.writeWaiting();  // what ended is in the file before the send waits
        pool_.waitForResult();
        while (pool_.hasResult()) {
            const SenderPool::Result r = pool_.takeResult();
            Flight f = flights[r.slot];
            bool sent = false, unknown = false;
            if (handle(r, f, sent, unknown))
                finish(f, sent, unknown);
            else
                waiting.push_back(f);
        }
        if (stopping_) {
            // No attempt starts again: who waits for one did not get the message.
            while (!waiting.empty()) {
                const Flight f = waiting.front();
                waiting.pop_front();
                finish(f, false, false);
            }
        }
    }
    // Who waits for an attempt when no sender is left did not get the message.
    while (!waiting.empty()) {
        const Flight f = waiting.front();
        waiting.pop_front();
        finish(f, false, false);
    }
    return stopped;
}

void SendEngine::count(bool sent, qint64& sentInTarget)
{
    if (!sent) {
        ++totalFailed_;
        return;
    }
    ++totalSent_;
    ++sentInTarget;
    if (hooks_.progressSent)
        hooks_.progressSent(sentInTarget, sentInTarget);
}

// The failure count is the number of recipients whose first attempt failed,
// whatever their second gave, over the whole send (it runs on across groups).
// Error control weighs it against the tolerance, the contact test against the
// size of the current group (or range); the contact test does not hold once
// every member of the group got the message.
bool SendEngine::stopTestHolds(qint64 contacts, qint64 sentHere) const
{
    const ErrorControl& ec = request_->errorControl;
    return (ec.enabled && firstFailures_ > ec.tolerance) || (firstFailures_ >= contacts && sentHere < contacts)
           || cancelRequested_ || modemStuck_ || journalFailed_ || allResting_;
}

bool SendEngine::everyoneGotIt(bool restLeft) const
{
    return !restLeft && totalFailed_ == 0 && totalUnknown_ == 0 && !cancelRequested_ && !modemStuck_
           && !journalFailed_ && !allResting_;
}

void SendEngine::closeProgress(SendResult result, bool log)
{
    sendDone_ = true;
    const Stamp now = hooks_.stamp();
    const QString pos = cancelRequested_ ? store::kSentCancelled : sendOk_ ? store::kSentOk : store::kSentFailed;
    QString error;
    std::optional<qint64> logRow;
    if (!log) {
        journal_.finish();  // nothing went out: nothing to log or to replay
        recipients_.discard();  // recipients table: no send to show
    } else if ((logRow = store_.insertSent(SentRow{logNum_, now.time, now.spaced(), pos, text_}))) {
        recipients_.logged(*logRow);  // recipients table: the send's rows belong to its log row
        if (pos == store::kSentFailed && !resend_ && unsent_.notStored() > 0)
            journal_.rowStored();  // the next start lists from the journal who is missing
        else
            journal_.finish();
    } else {
        // The next start stores this row from the journal. A stopped send whose
        // list rows could not all be stored leaves no outcome: the next start
        // then lists from the journal who was not reached (nobody twice) and
        // logs "عدم ارسال" as this send would have.
        logStored_ = false;
        recipients_.unlogged();  // recipients table: the journal's replay links the rows
        error = writeErrorText(folder_, store_.lastError());
        if (!(pos == store::kSentFailed && !resend_ && unsent_.notStored() > 0))
            journal_.outcome(pos, now.time, now.spaced());
        journal_.close();
    }
    if (hooks_.progressClosed)
        hooks_.progressClosed(result);
    if (!error.isEmpty())
        note(error);
    if (totalBlocked_ > 0)
        note(QString::number(totalBlocked_) + QLatin1Char(' ') + msg::kBlockedSkipped);
}

void SendEngine::reportUnsentNotStored()
{
    if (unsent_.notStored() > 0)
        note(unsentNotStoredText(unsent_.notStored(), writeErrorText(folder_, unsent_.notStoredError())));
}

SendResult SendEngine::stop(bool groupMode)
{
    if (!cancelRequested_)
        sendOk_ = false;
    if (hooks_.startDeviceRefresh)
        hooks_.startDeviceRefresh();
    timerRestarted_ = true;
    const SendResult result = cancelRequested_ ? SendResult::Cancelled : SendResult::Stopped;
    if (resend_)
        endOfResend();
    // The window is back before the operator reads why the send ended.
    closeProgress(result);
    if (journalFailed_ && !cancelRequested_)
        note(msg::kJournalFailed + QLatin1Char('\n') + journal_.errorText());
    else if (allResting_ && !cancelRequested_)
        note(msg::kAllResting);
    else
        note(cancelRequested_ ? msg::kCancelled : msg::kSendFailed);
    if (totalUnknown_ > 0)
        note(unknownText(totalUnknown_));
    reportUnsentNotStored();
    if (groupMode && !cancelRequested_)
        askRetry();
    return result;
}

// A resend removed each member who got the message from the list as it went:
// what is left are those who did not. An empty list is cleared with its files;
// otherwise the files describe this resend.
void SendEngine::endOfResend()
{
    if (!resendWalked_)
        return;
    if (unsent_.rowCount() == 0)
        unsent_.clearAfterResend();
    else
        unsent_.rewriteFiles();
    unsent_.markOpen();
}

SendResult SendEngine::commonEnd()
{
    const SendResult result = cancelRequested_ ? SendResult::Cancelled : SendResult::Completed;
    if (resend_)
        endOfResend();
    closeProgress(result);
    if (cancelRequested_)
        note(msg::kCancelled);
    reportUnsentNotStored();
    if ((request_->mode == SendMode::Group || request_->mode == SendMode::AllGroups) && !cancelRequested_)
        askRetry();
    return result;
}

QString SendEngine::logNumOf(const SendRequest& r)
{
    switch (r.mode) {
    case SendMode::Number: return r.number;
    case SendMode::Group: return msg::kGroupLogPrefix + r.groupName;
    case SendMode::AllGroups: return msg::kAllGroupsLogNum;
    case SendMode::Range: return msg::kRangeLogNum;
    }
    return QString();
}

SendResult SendEngine::fail(const QString& text)
{
    // Whatever failed, the send ends here: the display closed, the log row with
    // "عدم ارسال" (unless it is stored already, or nothing went out yet), then
    // the reason.
    sendOk_ = false;
    cancelRequested_ = false;
    if (!sendDone_)
        closeProgress(SendResult::Error, started_);
    note(started_ ? text : msg::kNotStarted + QLatin1Char('\n') + text);
    reportUnsentNotStored();
    return SendResult::Error;
}

SendResult SendEngine::run(const SendRequest& request)
{
    if (running_)
        return SendResult::Refused;
    running_ = true;
    request_ = &request;
    cancelRequested_ = false;
    sendDone_ = false;
    sendOk_ = true;
    paused_ = false;
    started_ = interrupted_ = false;
    firstFailures_ = totalSent_ = totalFailed_ = totalUnknown_ = totalBlocked_ = 0;
    modemStuck_ = journalFailed_ = allResting_ = stopping_ = false;
    pool_.begin(&store_);
    // A sender whose SIM was at its daily limit before the send rests from its start.
    for (int i = 0; i < pool_.size(); ++i)
        if (pool_.state(i) == SenderPool::State::Resting && hooks_.senderResting)
            hooks_.senderResting(pool_.label(i));
    logStored_ = true;
    resend_ = resendWalked_ = timerRestarted_ = false;
    stamp_ = hooks_.stamp();
    logNum_ = logNumOf(request);
    unsent_.begin(stamp_.slashed(), stamp_.time, false, request.text);
    if (hooks_.stopDeviceRefresh)
        hooks_.stopDeviceRefresh();

    SendResult result = SendResult::Refused;
    try {
        if (hooks_.clearDeliveryReports)
            hooks_.clearDeliveryReports();
        text_ = request.text;
        if (text_.isEmpty()) {
            text_ = QStringLiteral(" ");
            if (hooks_.editorText)
                hooks_.editorText(text_);
        }
        sendText_ = text_;
        QString error;
        if (TextFile::write(folder_ + kLsFile, text_, &error) != TextFile::Status::Ok)
            throw SendError(error);
        // The block list as the send starts (an empty one changes nothing).
        BlockList list(store_);
        if (const std::optional<QSet<QString>> keys = list.keys())
            blocked_ = *keys;
        else if (store_.groupsOpen())
            throw SendError(list.lastError());
        else
            blocked_.clear();
        unsent_.setBlocked(blocked_);
        if (!hooks_.connected || !hooks_.connected()) {
            note(msg::kNotConnected);
            if (hooks_.showConnectionPage)
                hooks_.showConnectionPage();
        } else {
            switch (request.mode) {
            case SendMode::Number: result = runNumber(request); break;
            case SendMode::Group: result = runGroup(request); break;
            case SendMode::AllGroups: result = runAllGroups(request); break;
            case SendMode::Range: result = runRange(request); break;
            }
        }
    } catch (const SendError& e) {
        result = fail(writeErrorText(folder_, e.text()));
    } catch (const std::exception& e) {
        result = fail(QString::fromUtf8(e.what()));
    }
    journal_.close();  // still open only when the log row could not be stored
    if (recipients_.sendId())
        recipients_.unlogged();  // recipients table: whatever waits is written
    if (!timerRestarted_ && hooks_.startDeviceRefresh)
        hooks_.startDeviceRefresh();
    paused_ = false;
    running_ = false;
    request_ = nullptr;
    return result;
}

SendResult SendEngine::runNumber(const SendRequest& r)
{
    if (r.number.isEmpty())
        return refuse(msg::kNoNumber), SendResult::Refused;
    if (!blocked_.isEmpty() && blocked_.contains(blocklist::key(r.number))
        && !(hooks_.sendToBlocked && hooks_.sendToBlocked(r.number)))
        return SendResult::Refused;
    startJournal(QStringLiteral("number"), QString());
    if (hooks_.progressShown)
        hooks_.progressShown(msg::kOneNumberLabel, 1, 100);
    sendText_ = text_;
    bool given = false, sent = false;
    Walker walker;
    walker.more = [&] { return !given; };
    walker.next = [&](Flight& f) {
        if (given)
            return false;
        given = true;
        f.row.num = r.number;
        f.text = text_;
        return true;
    };
    walker.done = [&](const Flight& f, bool isSent, bool unknown) {
        sent = isSent;
        recipientResult(f, sent, unknown);  // recipients table
        if (unknown && hooks_.recipientUnknown)
            hooks_.recipientUnknown(r.number);
        else if (hooks_.recipientDone)
            hooks_.recipientDone(r.number, sent);
        return true;
    };
    deal(walker);
    if (sent) {
        totalSent_ = 1;
        if (hooks_.progressSent)
            hooks_.progressSent(1, 100);
        return commonEnd();
    }
    if (totalUnknown_ == 0 && given)
        totalFailed_ = 1;
    return stop(false);
}

void SendEngine::openCursor(MemberCursor& cursor, const Walk& w, const QString& gcode)
{
    if (!cursor.open(gcode, w.column, w.monthDay))
        throw SendError(cursor.errorText());
}

void SendEngine::record(const CursorRow& member)
{
    const bool had = unsent_.filesWritten();
    unsent_.record(member);
    if (!had && unsent_.filesWritten())
        journal_.filesWritten();
}

void SendEngine::recordRest(MemberCursor& cursor, qint64 limit)
{
    const bool had = unsent_.filesWritten();
    unsent_.recordRest(cursor, limit);
    if (!had && unsent_.filesWritten())
        journal_.filesWritten();
}

bool SendEngine::walkGroup(MemberCursor& cursor, const Walk& w, const QString& label, const QString& gcode,
                           const QString& gname)
{
    journal_.group(gcode, gname, w.column, w.monthDay, cursor.lastRowid());
    unsent_.setCurrentGroup(gname);
    const qint64 contacts = cursor.count();
    if (hooks_.progressShown)
        hooks_.progressShown(label, contacts, contacts);
    qint64 position = 0, sentHere = 0;
    bool cursorEnded = false;
    restLeft_ = false;
    Walker walker;
    walker.more = [&] { return position < contacts && !cursorEnded; };
    walker.next = [&](Flight& f) {
        if (position >= contacts || stopping_)
            return false;
        if (!cursor.next(f.row)) {
            cursorEnded = true;
            return false;
        }
        ++position;
        if (resend_)
            resendWalked_ = true;
        journal_.attempting(f.row.rowid);
        if (!journal_.ok()) {
            // Nothing goes out that the journal does not know of: this member
            // and the rest of the group are listed, and the send stops.
            journalFailed_ = true;
            stopping_ = true;
            if (!resend_)
                record(f.row);
            return false;
        }
        sendText_ = f.text = repo(text_, f.row.name, f.row.nameNull, f.row.family, f.row.familyNull);
        return true;
    };
    walker.skipped = [&](const Flight& f) {
        if (resend_)
            unsent_.remove(f.row.rowid);  // never resent: it leaves the list
        journal_.done(f.row.rowid);
    };
    walker.done = [&](const Flight& f, bool sent, bool unknown) {
        const CursorRow& row = f.row;
        bool recorded = false;
        const bool doneWithSent = sent && !interrupted_;
        if (doneWithSent)
            journal_.sentAndDone(row.rowid);
        else if (sent)
            journal_.sent(row.rowid);
        else if (unknown)
            journal_.unknown(row.rowid);
        if (!unknown)
            count(sent, sentHere);
        if (resend_) {
            // Who got the message leaves the list, and so does who may have
            // got it (listed apart); who did not stays in it.
            if (sent || unknown)
                unsent_.remove(row.rowid);
        } else if (!sent && !unknown && f.firstFailed) {
            record(row);  // every attempt failed
            recorded = true;
        }
        recipientResult(f, sent, unknown);  // recipients table
        if (unknown && hooks_.recipientUnknown)
            hooks_.recipientUnknown(row.num);
        else if (hooks_.recipientDone)
            hooks_.recipientDone(row.num, sent);
        if (!interrupted_ && !doneWithSent)  // cut off by the application's end: not done
            journal_.done(row.rowid);
        if (stopping_ || stopTestHolds(contacts, sentHere)) {
            // The member at which the send stopped (and every one still under
            // way then) only when it has no message and is not listed yet.
            if (!resend_ && !sent && !recorded && !unknown)
                record(row);
            return true;
        }
        return false;
    };
    const bool stopped = deal(walker);
    if (stopped || journalFailed_ || stopping_) {
        restLeft_ = position < contacts && !cursorEnded;
        if (!resend_ && restLeft_)
            recordRest(cursor, contacts - position);
        return true;
    }
    if (!cursor.errorText().isEmpty())
        throw SendError(cursor.errorText());
    return false;
}

SendEngine::Walk SendEngine::filterOf(const SendRequest& r)
{
    Walk w;
    if (r.dateFilter.enabled) {
        w.column = r.dateFilter.kind == DateKind::Birthday ? QStringLiteral("tart") : QStringLiteral("targ");
        w.monthDay = r.dateFilter.month + QLatin1Char('/') + r.dateFilter.day;
    }
    return w;
}

void SendEngine::askRetry()
{
    if (unsent_.isOpen() && unsent_.rowCount() > 0 && hooks_.question && hooks_.question(unsent_.retryQuestion())
        && hooks_.showUnsentPage)
        hooks_.showUnsentPage();
}

SendResult SendEngine::runGroup(const SendRequest& r)
{
    GroupListModel* list = store_.ADOQuery1();
    if (list->rowCount() == 0)
        return refuse(msg::kNoGroups), SendResult::Refused;
    const std::optional<Group> group = r.groupName.isEmpty() ? std::nullopt : list->findByName(r.groupName);
    if (!group)
        return refuse(msg::kNoGroup), SendResult::Refused;
    resend_ = group->gcode == store::kUnsentTable;
    // The list's rows carry no dates: a resend walks it whole.
    const Walk w = resend_ ? Walk{} : filterOf(r);
    MemberCursor cursor(store_.ADOConnection1());
    openCursor(cursor, w, group->gcode);
    unsent_.begin(stamp_.slashed(), stamp_.time, false, text_);
    unsent_.setCurrentGroup(r.groupName);
    startJournal(QStringLiteral("group"), r.groupName);
    if (!resend_)
        unsent_.prepare();
    if (walkGroup(cursor, w, r.groupName, group->gcode, r.groupName) && !everyoneGotIt(restLeft_)) {
        if (!resend_ && unsent_.notStored() == 0)
            journal_.restRecorded();
        return stop(true);
    }
    return commonEnd();
}

SendResult SendEngine::runAllGroups(const SendRequest& r)
{
    GroupListModel* list = store_.ADOQuery1();
    list->refresh();
    // The unsent-numbers group is never one of "all groups" (it is filled by this send).
    std::vector<Group> groups;
    for (int i = 0; i < list->rowCount(); ++i) {
        const Group g = list->groupAt(i);
        if (g.gcode != store::kUnsentTable)
            groups.push_back(g);
    }
    if (groups.empty())
        return refuse(msg::kNoGroups), SendResult::Refused;
    const Walk w = filterOf(r);
    unsent_.begin(stamp_.slashed(), stamp_.time, true, text_);
    startJournal(QStringLiteral("all"), QString());
    unsent_.prepare();
    for (size_t i = 0; i < groups.size(); ++i) {
        MemberCursor cursor(store_.ADOConnection1());
        openCursor(cursor, w, groups[i].gcode);
        if (walkGroup(cursor, w, groups[i].gname, groups[i].gcode, groups[i].gname)) {
            // The members of the groups the send did not reach are listed too.
            bool restLeft = restLeft_;
            for (size_t k = i + 1; k < groups.size(); ++k) {
                MemberCursor rest(store_.ADOConnection1());
                openCursor(rest, w, groups[k].gcode);
                restLeft = restLeft || rest.count() > 0;
                recordRest(rest, rest.count());
            }
            if (everyoneGotIt(restLeft))
                return commonEnd();
            if (unsent_.notStored() == 0)
                journal_.restRecorded();
            return stop(true);
        }
    }
    return commonEnd();
}

SendResult SendEngine::runRange(const SendRequest& r)
{
    if (r.rangeEnd < r.rangeStart)
        return refuse(msg::kRangeReversed), SendResult::Refused;
    const quint64 span = quint64(r.rangeEnd) - quint64(r.rangeStart);  // exact for end >= start
    if (span >= quint64(kMaxRangeSize))
        return refuse(msg::kRangeTooLarge), SendResult::Refused;
    const qint64 contacts = qint64(span) + 1;
    startJournal(QStringLiteral("range"), QString());
    if (hooks_.progressShown)
        hooks_.progressShown(msg::kRangeLabel, contacts, contacts);
    qint64 i = 0, sentHere = 0;
    Walker walker;
    walker.more = [&] { return i < contacts; };
    walker.next = [&](Flight& f) {
        if (i >= contacts)
            return false;
        f.row.num = QLatin1Char('0') + QString::number(r.rangeStart + i++);
        sendText_ = f.text = text_;
        return true;
    };
    walker.done = [&](const Flight& f, bool sent, bool unknown) {
        if (!unknown)
            count(sent, sentHere);
        recipientResult(f, sent, unknown);  // recipients table
        if (unknown && hooks_.recipientUnknown)
            hooks_.recipientUnknown(f.row.num);
        else if (hooks_.recipientDone)
            hooks_.recipientDone(f.row.num, sent);
        return stopping_ || stopTestHolds(contacts, sentHere);
    };
    if (deal(walker) && !everyoneGotIt(i < contacts))
        return stop(false);
    return commonEnd();
}

}  // namespace varkul::sending
