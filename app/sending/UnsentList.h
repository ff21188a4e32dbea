// The unsent-numbers list: the rows of `nosend` with the side files "pos.dat"
// (what send the list comes from) and "lsn.dat" (the text of that send), as a
// group or all-groups send fills, replaces and clears it. Both files are
// written as UTF-8 with a byte-order mark, CR LF line breaks (TextFile); the
// unsent-numbers page reads them and 8-bit files alike.
//
// A file that cannot be written, or a table that cannot be emptied, throws
// SendError (the send ends with that message); a row that cannot be stored is
// counted (notStored()) and the send goes on: the engine reports the count.
#pragma once

#include "MemberCursor.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <stdexcept>

namespace varkul {
class Store;
}

namespace varkul::sending {

inline const QString kPosFile = QStringLiteral("pos.dat");
inline const QString kLsnFile = QStringLiteral("lsn.dat");
// Members whose message the modem may or may not have sent (it never answered):
// listed apart, never resent on their own. Lines are added; the operator
// deletes the file when they have checked.
inline const QString kUnknownFile = QStringLiteral("unknown.txt");
// Its first line.
inline const QString kUnknownNote = QStringLiteral(
    "مودم به ارسال پیام به این شماره ها پاسخ نداد و شاید پیام را فرستاده باشد ؛ پیش از ارسال دوباره بررسی کنید");
// The operator's note when a send left members unknown: their count first.
QString unknownText(qint64 count);

// An unexpected error that ends a send; text() is shown to the operator.
class SendError : public std::runtime_error {
public:
    explicit SendError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// The note on rows of the list that could not be stored: their count, then the reason.
QString unsentNotStoredText(qint64 count, const QString& reason);

// The four lines of "pos.dat", each ended by CR LF. allGroups: line 3 names
// every group, line 4 the group being sent (currentGroup).
QString unsentHeader(const QString& date, const QString& time, bool allGroups, const QString& currentGroup);

class UnsentList {
public:
    UnsentList(Store& store, const QString& folder);

    // What this send writes into "pos.dat" and "lsn.dat" (once each).
    void begin(const QString& date, const QString& time, bool allGroups, const QString& text);
    // The group being sent (line 4 of the header in the all-groups mode).
    void setCurrentGroup(const QString& gname) { currentGroup_ = gname; }

    // Prepare for a new send: when "pos.dat" exists, empty `nosend` and delete
    // both files (cleared() runs). The list is then open.
    void prepare();
    bool isOpen() const { return open_; }
    // The list stands for this send (a resend that left members in it).
    void markOpen() { open_ = true; }

    // Writes "pos.dat" and then "lsn.dat", each once per send.
    void writeFiles();
    bool filesWritten() const { return headerWritten_ && messageWritten_; }
    // The files of this send were written before (a replayed journal).
    void assumeFilesWritten() { headerWritten_ = messageWritten_ = true; }
    // The block list's keys (BlockList.h): a member on it is never listed.
    // Without this call the list reads them itself at the first record.
    void setBlocked(const QSet<QString>& keys);
    // Records one member (writing the files first), unless it is on the block
    // list. False when its row could not be stored (counted in notStored()).
    bool record(const CursorRow& member);
    // Records the walk's remaining rows. Returns how many were read.
    qint64 recordRest(MemberCursor& cursor, qint64 limit);
    // Rows of this send that could not be stored, and the store's reason.
    qint64 notStored() const { return notStored_; }
    QString notStoredError() const { return notStoredError_; }

    // A resend: the row of a member who got the message leaves the list.
    bool remove(qint64 rowid);
    // Adds the member to "unknown.txt" (date, time, number, name, text);
    // throws SendError when the file cannot be written.
    void recordUnknown(const CursorRow& member, const QString& text);
    // A resend that leaves members in the list: "pos.dat" and "lsn.dat" are
    // written again for it (its date, time, group and text).
    void rewriteFiles();

    qint64 rowCount() const;
    // The retry question for the rows now in `nosend`.
    QString retryQuestion() const;

    // After a completed resend: empty `nosend`, delete both files (cleared() runs).
    void clearAfterResend();

    // The list and its files were emptied (the unsent-numbers page empties its
    // two views and the group list goes back to its normal form).
    std::function<void()> cleared;

private:
    void clearAll();

    Store& store_;
    QString folder_, date_, time_, text_, currentGroup_;
    bool allGroups_ = false, headerWritten_ = false, messageWritten_ = false, open_ = false;
    qint64 notStored_ = 0;
    QString notStoredError_;
    std::optional<QSet<QString>> blocked_;
};

}  // namespace varkul::sending
