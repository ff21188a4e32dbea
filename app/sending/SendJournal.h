// The crash journal of a running send: "send.jnl" beside the databases.
//
// A send writes a header line when it starts (synced at once), a line when it
// starts on a group, and short lines per member: before the attempt
// ("a ROWID"), when the member got the message ("s ROWID") or the modem left
// it unknown ("u ROWID"), and after the attempt and its recording
// ("d ROWID"). The lines go to the file at once (a killed process loses
// nothing) and to the disk about once a second and on every way out (a power
// cut loses at most the last second). A send that ends in order removes the
// file after its log row is stored.
//
// Disk space for the journal is reserved ahead of its lines, with room for the
// outcome line kept back: when the reservation cannot grow (a full disk) or a
// line cannot be written, ok() turns false and the send stops before its next
// member; the outcome line still fits.
//
// A send that ended but could not store its log row adds an outcome line (the
// row's status, time and date) and leaves the file. A stopped send whose log
// row was stored but not all of whose unsent numbers were adds a line saying
// so and leaves the file, and one whose log row could not be stored either
// adds no outcome: the next start lists from the journal.
//
// A replay that cannot write the list (the disk is still full) leaves the file
// for a later start; nobody is listed twice.
//
// replaySendJournal() runs at the next start (the window and varkul-cli
// alike). A journal with an outcome line stores that row and nothing else (the
// send handled its unsent numbers itself). Any other journal left behind means
// the send died: it stores the log row with "عدم ارسال" and
// - for a group or all-groups send that is not a resend, records in the
//   unsent-numbers list every member whose attempt had not finished (unless it
//   got the message, or is listed already; with several modems several are
//   under way at once) and the members of the current group not attempted;
// - for a resend, takes out of the list every member the journal shows
//   reached ("s" or "u": the send may have died before it took them out), and
//   clears the list with its files when nobody is left.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace varkul {
class Store;
}

namespace varkul::sending {

inline const QString kJournalFile = QStringLiteral("send.jnl");

struct JournalHeader {
    QString kind;      // "number", "group", "all", "range"
    bool resend = false;
    QString logNum;    // `send`.`num` of this send
    QString matn;      // the editor's text
    QString date;      // operation date, year/month/day
    QString time;      // operation time, hh:mm
    QString groupText; // group mode: the group's name (header line 3 of "pos.dat")
};

class SendJournal {
public:
    explicit SendJournal(const QString& folder);
    ~SendJournal();
    SendJournal(const SendJournal&) = delete;
    SendJournal& operator=(const SendJournal&) = delete;

    // Creates the file with the header, synced. False with errorText() when it cannot.
    bool start(const JournalHeader& header);
    // The walk of one group starts (cursor arguments, so a replay can continue it).
    void group(const QString& gcode, const QString& gname, const QString& filterColumn, const QString& monthDay,
               qint64 lastRowid);
    // Written before the attempt starts, with whatever waits.
    void attempting(qint64 rowid);
    // The lines of an attempt's end wait for the next line written (or for
    // writeWaiting()), so a line seldom costs a write of its own.
    void sent(qint64 rowid);     // the member got the message
    // The member got the message and its attempt is over: "s" and "d" in one
    // write (a member who got it is never listed, so nothing between them
    // changes what a replay does).
    void sentAndDone(qint64 rowid);
    void unknown(qint64 rowid);  // the modem never answered: listed apart
    void done(qint64 rowid);
    // Writes the lines that wait: before the send waits for answers.
    void writeWaiting();
    void filesWritten();   // "pos.dat" and "lsn.dat" exist for this send
    void restRecorded();   // the rest of the group is in the list
    // The send ended with this log row, which could not be stored (synced).
    void outcome(const QString& pos, const QString& time, const QString& date);
    // The log row is stored: the file goes.
    void finish();
    // The log row is stored, but rows of the unsent-numbers list could not be:
    // the file stays, and the next start lists who the journal shows missing
    // and stores no row (synced; closes the file).
    void rowStored();
    // Closes the file (synced) and leaves it for the next start to replay.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // False once a line could not be written or its disk space not reserved.
    bool ok() const { return fd_ >= 0 && !failed_; }
    QString errorText() const { return error_; }
    QString path() const { return path_; }

private:
    // Writes one line; reserve: keep the outcome line's room free (false when
    // it would have to be used).
    bool line(const QByteArray& bytes, bool keepOutcomeRoom = true);
    void later(const QByteArray& bytes);
    // Room for n more octets (reserved now if need be).
    bool roomFor(qint64 n, bool keepOutcomeRoom);
    bool reserve(qint64 upTo);
    void writeFailed(int error);
    void syncIfDue();
    // Ends the flushing thread after the flush under way; a flush that
    // failed marks the journal failed.
    void stopSyncing();

    class Syncer;  // flushes the file to disk on a thread of its own
    QString path_, error_;
    QByteArray waiting_;  // lines not written yet
    int fd_ = -1;
    bool failed_ = false;
    qint64 written_ = 0, reserved_ = 0;
    QElapsedTimer sinceSync_;
    std::unique_ptr<Syncer> syncer_;
};

// What a replay stored: the log row's `num` and status, and how many members
// it added to the unsent-numbers list.
struct ReplayedSend {
    QString logNum, pos;
    qint64 listed = 0;
};

// Replays a journal left by a send that died (or could not store its log row).
// Returns true when there was one and it was replayed (the file is then gone);
// false when there was none, or when the store is not open or the row could not
// be stored (the file stays for a later start; error says why). Throws nothing;
// an unreadable journal is removed.
bool replaySendJournal(Store& store, const QString& folder, QString* error = nullptr,
                       ReplayedSend* replayed = nullptr);

// The operator's note on a replayed send (one message box at start).
QString replayedSendText(const ReplayedSend& replayed);

// A write into the program folder failed with `error`: the text to show, with
// a plain Persian note first when the folder's disk is full.
QString writeErrorText(const QString& folder, const QString& error);

}  // namespace varkul::sending
