// Who got each message: one row per recipient of every send, in the messages
// database, and the delivery reports matched to them.
//
//   sends              one row per send, made when the send starts; `logrow` is
//                      the rowid of its `send` log row once that is stored
//   recipients         one row per recipient: number, member name, sender (the
//                      modem or centre that took it), parts, references, state,
//                      failure reason, sent and delivered times
//   recipient_parts    one row per part that went out: its reference (a modem's
//                      message reference, or a centre's message id, as text) and
//                      the number in the form reports are compared in
//   unmatched_reports  reports that matched no part
//
// Rows and reports are written in the rhythm of the send journal: they wait
// in memory and go to the database in one transaction about once a second and
// on every way out (flush()), so a killed process loses at most the last
// second. The timed writes run on a thread of their own with a connection of
// their own (the database keeps a write-ahead log, so reading goes on
// meanwhile): a send is not held up while they are written. What comes while
// one is under way follows as soon as it is done, so the writes keep up with a
// fast send and the one at its end is short. flush()
// waits for a write under way and writes the rest before it returns. Reading
// flushes first; a report is applied after the rows queued before it.
//
// A report is matched by reference and number to the latest part sent with
// that reference to that number (modem references wrap at 256, so older
// parts share them); a centre's receipt by its message id alone, compared
// without letter case and leading zeros and as the same number in the other
// base (idKeys()). A receipt that matches nothing yet waits in
// unmatched_reports and is matched when a part with its id is written (a
// centre may send the receipt before its answer to the submit), also in a
// later run. A message of several parts is delivered when every part is. A
// final state (delivered, undelivered, expired, accepted, unknown) is never
// overwritten by one that is not (a late ENROUTE after DELIVRD).
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace varkul {

namespace recipients {
// The state words, as stored and as `varkul-cli report` prints them.
inline const QString kFailed = QStringLiteral("failed");          // never accepted
inline const QString kSent = QStringLiteral("sent");              // accepted, no report yet
inline const QString kPending = QStringLiteral("pending");        // the network is still trying
inline const QString kDelivered = QStringLiteral("delivered");
inline const QString kUndelivered = QStringLiteral("undelivered");
inline const QString kExpired = QStringLiteral("expired");
inline const QString kBlocked = QStringLiteral("blocked");        // on the block list: not sent
inline const QString kAccepted = QStringLiteral("accepted");      // a centre's final ACCEPTD
// A centre's final UNKNOWN, or a message the sender never answered (it may have gone out).
inline const QString kUnknown = QStringLiteral("unknown");
// A state without a final word yet (sent, pending).
bool isOpenState(const QString& state);
// A delivery report's status (1 delivered, 2 still trying, 3 failed, 4 expired,
// 5 accepted, 6 unknown) as a state word.
QString stateOfReportStatus(int status);
// The form a centre's message id is compared in: without letter case and leading zeros.
QString idKey(const QString& id);
// The keys a message id matches: its own, and the same number written in the
// other base (a centre that answers in hexadecimal and writes its receipts in
// decimal, or the other way round). The first is the id's own key.
QStringList idKeys(const QString& id);
// The digits of a number without its country or trunk prefix (+98, 0098, 98,
// 0), so "+989121234567", "00989121234567" and "09121234567" compare equal.
QString normalisedNumber(const QString& number);
}  // namespace recipients

// One recipient's result as a send records it.
struct RecipientResult {
    QString number, name;
    QString sender;          // the modem's or centre's label
    QString state;           // recipients::kSent or kFailed
    QString reason;          // why it failed (empty when sent)
    QStringList references;  // one per part that went out
    int parts = 0;
    QString time;            // "yyyy-MM-dd HH:mm:ss"
    QString family;          // a member's family name (name holds the first name), as in their group
};

// A stored recipient row.
struct RecipientRow {
    qint64 id = 0;
    // name and family as the member's group held them (rows of older sends hold
    // both in name, family empty)
    QString number, name, family, sender, state, reason, sentTime, deliveredTime;
    int parts = 0;
    QStringList references;
    // "name family", as the details view and the CSV show the recipient.
    QString fullName() const { return family.isEmpty() ? name : name.isEmpty() ? family : name + u' ' + family; }
};

// How many recipients of a send are in each state.
struct RecipientCounts {
    qint64 total = 0, failed = 0, sent = 0, pending = 0, delivered = 0, undelivered = 0, expired = 0, blocked = 0;
    qint64 accepted = 0, unknown = 0;
};

class RecipientTable {
public:
    RecipientTable();
    ~RecipientTable();
    RecipientTable(const RecipientTable&) = delete;
    RecipientTable& operator=(const RecipientTable&) = delete;

    // The messages database; makes the tables and indexes that are missing
    // (nothing else is touched). False with lastError() on failure. With
    // `background`, timed writes go through a connection of their own on a
    // thread of their own (not for a connection that holds its file
    // exclusively); without, or when that connection cannot read the file,
    // every write is made on db.
    bool attach(const QSqlDatabase& db, bool background = true);
    // Writes what waits, then forgets the database.
    void detach();
    bool attached() const { return m_db.isValid() && m_db.isOpen(); }

    // --- a send -----------------------------------------------------------------
    // A new send (stored at once): its id, or nullopt.
    std::optional<qint64> startSend(const QString& logNum, const QString& time);
    // Queues one recipient's row (written within about a second).
    void add(qint64 send, const RecipientResult& result);
    // The send's log row is stored with that rowid (flushes first).
    bool linkLogRow(qint64 send, qint64 logRowid);
    // The newest send without a log row gets this one (a send that died and
    // whose row a later start stored from its journal).
    bool linkNewestOpenSend(qint64 logRowid);
    // A send that sent nothing and logs nothing: its rows go.
    bool dropSend(qint64 send);
    // Writes every queued row in one transaction. False with lastError() (the
    // rows stay queued for the next try).
    bool flush();
    // The send's last rows are near: what waits is written, then the thread
    // folds the database's log into its file, so closing it soon after has
    // little left to do (without a thread of its own, nothing is done).
    void foldLogSoon();
    int queued() const { return int(m_batch.rows.size() + m_batch.reports.size()); }
    // One more message of a SIM (or a centre's account) on day ("yyyy-MM-dd") for
    // `simday`, written with the rows (a commit of its own for every message
    // would cost a sync of the disk each).
    void countSimSent(const QString& sim, const QString& day);
    // The messages of sim on day counted and not yet written.
    qint64 simSentQueued(const QString& sim, const QString& day) const;

    // --- reports ------------------------------------------------------------------
    enum class Match { Queued, Matched, Unmatched, Failed };
    // A modem's report (queued: written with the next flush()): status 1
    // delivered, 2 still trying, 3 failed, 4 expired; time the delivery time as
    // the report gives it.
    Match matchReport(int reference, const QString& number, int status, const QString& time);
    // A centre's receipt by its message id; state a word of recipients::.
    Match matchReceipt(const QString& messageId, const QString& state, const QString& time);
    std::optional<qint64> unmatchedCount();

    // --- reading ------------------------------------------------------------------
    // The id of the send whose log row has that rowid; of the newest send when
    // logRowid is 0.
    std::optional<qint64> sendOfLogRow(qint64 logRowid);
    std::optional<qint64> lastSend();
    // Recipient ids of a send, in order, optionally of one state only.
    std::optional<QList<qint64>> recipientIds(qint64 send, const QString& state = {});
    // The rows with ids in [first, last] of a send, in order.
    std::optional<QList<RecipientRow>> rows(qint64 send, qint64 first, qint64 last, const QString& state = {});
    std::optional<RecipientCounts> counts(qint64 send);

    QString lastError() const { return m_error; }

private:
    struct QueuedReport {
        QString ref, number, state, time;
        bool byId = false;   // a centre's receipt: the id alone names the part
        QString received;
    };
    struct Queued {
        qint64 send;
        RecipientResult result;
    };
    // What one write stores, in one transaction: rows first, then reports, then day counts.
    struct Batch {
        std::vector<Queued> rows;
        std::vector<QueuedReport> reports;
        std::map<std::pair<QString, QString>, qint64> simSent;  // (sim, day) -> messages
        bool empty() const { return rows.empty() && reports.empty() && simSent.empty(); }
    };
    class Writer;      // writes batches on one connection
    class Background;  // a thread with a Writer on a connection of its own
    struct InFlight;   // a batch the thread is writing
    bool fail(const QString& text);
    void startTimer();
    // The timer: what waits goes to the thread (or is written here without one).
    void writeSoon();
    // What waits becomes the batch the thread writes; `told` runs there after it.
    void postBatch(std::function<void()> told);
    // Takes the result of the batch the thread writes, waiting for it with
    // `wait`; a batch that failed goes back ahead of what waits. True when no
    // batch is under way and none failed.
    bool settle(bool wait);

    QSqlDatabase m_db;
    Batch m_batch;                         // waiting to be written
    std::unique_ptr<Writer> m_local;       // on m_db, without a thread
    std::unique_ptr<Background> m_background;
    std::shared_ptr<InFlight> m_inFlight;  // under way on the thread
    QTimer m_timer;   // writes the queue a second after its first row
    QString m_error;
};

}  // namespace varkul
