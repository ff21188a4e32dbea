#include "SendEngine.h"

#include "GroupListModel.h"
#include "MemberCursor.h"
#include "Store.h"
#include "TKylixSMS.h"
#include "TextFile.h"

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

SendEngine::SendEngine(Store& store, TKylixSMS& control, SendHooks hooks, const QString& folder)
    : store_(store), control_(control), hooks_(std::move(hooks)), folder_(folder), journal_(folder),
      unsent_(store, folder)
{
    unsent_.cleared = [this] {
        if (hooks_.unsentCleared)
            hooks_.unsentCleared();
    };
}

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

void SendEngine::pushControl()
{
    const ControlSettings& s = request_->control;
    control_.setRequestDeliveryReport(s.requestReport ? 1 : 0);
    control_.setSendInterval(wholeNumber(s.sendInterval));
    control_.setSendRetryTimes(wholeNumber(s.sendRetryTimes));
    control_.setSendTimeout(wholeNumber(s.sendTimeout));
    control_.setSMSValidity(s.validityIndex + 1);
}

void SendEngine::startJournal(const QString& kind, const QString& groupText)
{
    JournalHeader h{kind, resend_, logNum_, text_, stamp_.slashed(), stamp_.time, groupText};
    if (!journal_.start(h))
        throw SendError(journal_.errorText());
}

bool SendEngine::attempt(const QString& number, const QString& text)
{
    if (hooks_.beforeSendSMS)
        hooks_.beforeSendSMS();
    const bool sent = control_.SendSMS(number, text) > 0;
    if (hooks_.afterSendSMS)
        hooks_.afterSendSMS();
    return sent;
}

bool SendEngine::sendOne(const QString& number, const QString& text)
{
    if (attempt(number, text))
        return true;
    if (cancelRequested_)
        return false;
    ++failures_;
    return attempt(number, text);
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

bool SendEngine::stopTestHolds(qint64 contacts) const
{
    const ErrorControl& ec = request_->errorControl;
    return (ec.enabled && failures_ > ec.tolerance) || failures_ >= contacts || cancelRequested_;
}

void SendEngine::closeProgress(SendResult result)
{
    sendDone_ = true;
    const Stamp now = hooks_.stamp();
    const QString pos = cancelRequested_ ? store::kSentCancelled : sendOk_ ? store::kSentOk : store::kSentFailed;
    if (store_.appendSent(SentRow{logNum_, now.time, now.spaced(), pos, text_}))
        journal_.finish();
    else
        note(store_.lastError());
    if (cancelRequested_)
        note(msg::kCancelled);
    if (hooks_.progressClosed)
        hooks_.progressClosed(result);
}

SendResult SendEngine::stop(bool groupMode)
{
    if (!cancelRequested_) {
        note(msg::kSendFailed);
        sendOk_ = false;
    }
    if (hooks_.startDeviceRefresh)
        hooks_.startDeviceRefresh();
    timerRestarted_ = true;
    const SendResult result = cancelRequested_ ? SendResult::Cancelled : SendResult::Stopped;
    closeProgress(result);
    if (groupMode && !cancelRequested_)
        askRetry();
    return result;
}

SendResult SendEngine::commonEnd()
{
    const SendResult result = cancelRequested_ ? SendResult::Cancelled : SendResult::Completed;
    closeProgress(result);
    // A resend that walked no rows (say, with the date filter on) keeps the list.
    if (resend_ && resendWalked_)
        unsent_.clearAfterResend();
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
    // Whatever failed, the send ends here: its message, the log row with
    // "عدم ارسال" (unless it is stored already), the display closed.
    note(text);
    sendOk_ = false;
    cancelRequested_ = false;
    if (!sendDone_)
        closeProgress(SendResult::Error);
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
    failures_ = totalSent_ = totalFailed_ = 0;
    resend_ = resendWalked_ = timerRestarted_ = false;
    stamp_ = hooks_.stamp();
    logNum_ = logNumOf(request);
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
        result = fail(e.text());
    } catch (const std::exception& e) {
        result = fail(QString::fromUtf8(e.what()));
    }
    journal_.close();  // still open only when the log row could not be stored
    if (!timerRestarted_ && hooks_.startDeviceRefresh)
        hooks_.startDeviceRefresh();
    running_ = false;
    request_ = nullptr;
    return result;
}

SendResult SendEngine::runNumber(const SendRequest& r)
{
    if (r.number.isEmpty())
        return refuse(msg::kNoNumber), SendResult::Refused;
    startJournal(QStringLiteral("number"), QString());
    if (hooks_.progressShown)
        hooks_.progressShown(msg::kOneNumberLabel, 1, 100);
    pushControl();
    sendText_ = text_;
    const bool sent = sendOne(r.number, text_);
    if (hooks_.recipientDone)
        hooks_.recipientDone(r.number, sent);
    if (sent) {
        totalSent_ = 1;
        if (hooks_.progressSent)
            hooks_.progressSent(1, 100);
        return commonEnd();
    }
    totalFailed_ = 1;
    return stop(false);
}

bool SendEngine::walkGroup(Walk& w, const QString& label, const QString& gcode, const QString& gname)
{
    MemberCursor cursor(store_.ADOConnection1());
    if (!cursor.open(gcode, w.column, w.monthDay))
        throw SendError(cursor.errorText());
    journal_.group(gcode, gname, w.column, w.monthDay, cursor.lastRowid());
    unsent_.setCurrentGroup(gname);
    const qint64 contacts = cursor.count();
    if (hooks_.progressShown)
        hooks_.progressShown(label, contacts, contacts);
    qint64 position = 0, sentHere = 0;
    CursorRow row;
    auto record = [this](const CursorRow& member) {
        const bool had = unsent_.filesWritten();
        unsent_.record(member);
        if (!had)
            journal_.filesWritten();
    };
    while (position < contacts && cursor.next(row)) {
        ++position;
        if (resend_)
            resendWalked_ = true;
        journal_.attempting(row.rowid);
        pushControl();
        sendText_ = repo(text_, row.name, row.nameNull, row.family, row.familyNull);
        const qint64 failuresBefore = failures_;
        const bool sent = sendOne(row.num, sendText_);
        bool recorded = false;
        count(sent, sentHere);
        // Both attempts failed (not a cancellation during the first one).
        if (!sent && failures_ > failuresBefore && !resend_) {
            record(row);
            recorded = true;
        }
        if (hooks_.recipientDone)
            hooks_.recipientDone(row.num, sent);
        journal_.done(row.rowid);
        if (stopTestHolds(contacts)) {
            if (!resend_) {
                // The member at which the send stopped only when it has no
                // message and is not listed yet; then the rest of the group.
                if (!sent && !recorded)
                    record(row);
                if (position < contacts) {
                    const bool had = unsent_.filesWritten();
                    unsent_.recordRest(cursor, contacts - position);
                    if (!had && unsent_.filesWritten())
                        journal_.filesWritten();
                }
                journal_.restRecorded();
            }
            stopResult_ = stop(true);
            return true;
        }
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
    unsent_.begin(stamp_.slashed(), stamp_.time, false, text_);
    unsent_.setCurrentGroup(r.groupName);
    startJournal(QStringLiteral("group"), r.groupName);
    if (!resend_)
        unsent_.prepare();
    Walk w = filterOf(r);
    if (walkGroup(w, r.groupName, group->gcode, r.groupName))
        return stopResult_;
    askRetry();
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
    unsent_.begin(stamp_.slashed(), stamp_.time, true, text_);
    startJournal(QStringLiteral("all"), QString());
    unsent_.prepare();
    Walk w = filterOf(r);
    for (const Group& g : groups)
        if (walkGroup(w, g.gname, g.gcode, g.gname))
            return stopResult_;
    askRetry();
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
    qint64 sentHere = 0;
    for (qint64 i = 0; i < contacts; ++i) {
        const QString number = QLatin1Char('0') + QString::number(r.rangeStart + i);
        pushControl();
        sendText_ = text_;
        const bool sent = sendOne(number, text_);
        count(sent, sentHere);
        if (hooks_.recipientDone)
            hooks_.recipientDone(number, sent);
        if (stopTestHolds(contacts))
            return stop(false);
    }
    return commonEnd();
}

}  // namespace varkul::sending
