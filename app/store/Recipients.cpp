/*
 * Keeps, per send, a row for each recipient, a row for each message part sent and the delivery
 * reports that come back, in SQLite tables that attach() makes or extends. Recipients, reports and
 * per-SIM daily counts are queued in a Batch and written together about a second after the first
 * queued item. A Writer does the writing, either on a Background thread with a cloned connection
 * of its own or on the caller's thread. Only one batch is in flight at a time: settle() collects
 * its outcome and puts a failed batch back ahead of newer items. Reports are matched to parts when
 * written, and each reader flushes first.
 */
#include "Recipients.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace varkul {

namespace recipients {

bool isOpenState(const QString& state)
{
    // Open means the network may still change the state: sent or pending.
    return state == kSent || state == kPending;
}

QString stateOfReportStatus(int status)
{
    // Report status codes: 1 delivered, 2 pending, 4 expired, 5 accepted, 6 unknown. Any other
    // code, 0 and 3 included, is taken as undelivered.
    switch (status) {
    case 1: return kDelivered;
    case 2: return kPending;
    case 4: return kExpired;
    case 5: return kAccepted;
    case 6: return kUnknown;
    default: return kUndelivered;
    }
}

QString idKey(const QString& id)
{
    // Trimmed, lower-cased and stripped of leading zeros: " 00AB" gives "ab", and "000" or ""
    // gives "0". The SQL fill expressions in kAddedColumns compute the same key, so keys made here
    // and keys filled in the database compare equal.
    QString key = id.trimmed().toLower();
    qsizetype zeros = 0;
    while (zeros < key.size() && key.at(zeros) == QLatin1Char('0'))
        ++zeros;
    key.remove(0, zeros);
    return key.isEmpty() ? QStringLiteral("0") : key;
}

// The id's key, then the same key read as decimal and written in hexadecimal, then read as
// hexadecimal and written in decimal, when those readings succeed. "255" gives {"255", "ff",
// "597"}; "ff" fails as decimal and gives {"ff", "255"}. removeDuplicates() keeps the first of
// equal keys, so there are at most three keys and the key as written is always first.
QStringList idKeys(const QString& id)
{
    const QString key = idKey(id);
    QStringList keys{key};
    bool ok = false;
    // At most 16 hexadecimal or 19 decimal digits fit 64 bits.
    if (key.size() <= 19) {
        const quint64 value = key.toULongLong(&ok, 10);
        if (ok)
            keys << QString::number(value, 16);
    }
    if (key.size() <= 16) {
        const quint64 value = key.toULongLong(&ok, 16);
        if (ok)
            keys << QString::number(value, 10);
    }
    keys.removeDuplicates();
    return keys;
}

QString normalisedNumber(const QString& number)
{
    // Only digits are kept: "+98 912 345 6789" gives "989123456789", which has 12 digits starting
    // with 98 and so becomes "9123456789". "09123456789" loses its leading 0 and gives the same
    // number, so reports match parts whichever form the number had.
    QString digits;
    digits.reserve(number.size());
    for (const QChar c : number)
        if (c.isDigit())
            digits += QChar(u'0' + c.digitValue());  // Persian and Arabic digits too
    if (digits.startsWith(QLatin1String("0098")))
        return digits.mid(4);
    if (digits.startsWith(QLatin1String("98")) && digits.size() == 12)
        return digits.mid(2);
    if (digits.startsWith(QLatin1Char('0')))
        return digits.mid(1);
    return digits;
}

}  // namespace recipients

namespace {
// All statements use "if not exists", so attach() can run them on a database that already has the
// tables.
const char* const kTables[] = {
    "create table if not exists sends (id integer primary key autoincrement, logrow integer, num text, time text)",
    "create index if not exists sends_logrow on sends(logrow)",
    "create table if not exists recipients (id integer primary key autoincrement, send integer not null, "
    "num text, name text, sender text, parts integer, refs text, state text, reason text, sent text, "
    "delivered text, family text)",
    "create index if not exists recipients_send on recipients(send, state)",
    "create table if not exists recipient_parts (recipient integer not null, ref text, number text, state text, "
    "time text)",
    "create index if not exists recipient_parts_ref on recipient_parts(ref, number)",
    "create index if not exists recipient_parts_recipient on recipient_parts(recipient)",
    "create table if not exists unmatched_reports (ref text, number text, state text, time text, received text)",
};

// Columns added since the tables were first made: added to a database that
// lacks them, filled from what its rows hold, and indexed.
struct AddedColumn {
    // The table that gains the column.
    const char* table;
    const char* column;
    // SQL that computes the column for rows already present.
    const char* fill;
    // SQL that makes the index; it runs on each attach().
    const char* index;
};
// Both fills compute the same key as recipients::idKey(). In unmatched_reports only id receipts,
// whose number is null, get a key.
const AddedColumn kAddedColumns[] = {
    {"recipient_parts", "refkey", "update recipient_parts set refkey = coalesce(nullif(lower(ltrim(trim(ref), '0')), ''), '0')",
     "create index if not exists recipient_parts_refkey on recipient_parts(refkey)"},
    {"unmatched_reports", "refkey",
     "update unmatched_reports set refkey = coalesce(nullif(lower(ltrim(trim(ref), '0')), ''), '0') where number is null",
     "create index if not exists unmatched_reports_refkey on unmatched_reports(refkey)"},
};

bool isFinalState(const QString& state)
{
    using namespace recipients;
    // Final states; applyPartState() lets only another final state replace one of them.
    return state == kDelivered || state == kUndelivered || state == kExpired || state == kAccepted || state == kUnknown;
}

// Made once a second: reading the local time zone for every report would cost more than the report.
QString nowText()
{
    // The cache is per thread, since the writer thread and the table's thread both call it.
    thread_local qint64 second = -1;
    thread_local QString text;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        second = now;
        text = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return text;
}

// Empty text becomes SQL null.
QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// The state of a message from the states of its parts: a final failure of any
// part is the message's; delivered when every part is; pending while the
// network still tries one; sent otherwise.
QString combinedState(const QStringList& parts)
{
    using namespace recipients;
    // Tracing the order of checks: {expired, delivered} gives expired; {delivered, sent} gives
    // sent; {delivered, accepted} gives accepted; {unknown, accepted} gives unknown. A list that
    // hits no earlier check, an empty one included, gives accepted.
    if (parts.contains(kExpired))
        return kExpired;
    if (parts.contains(kUndelivered))
        return kUndelivered;
    if (!parts.isEmpty() && std::all_of(parts.begin(), parts.end(), [](const QString& s) { return s == kDelivered; }))
        return kDelivered;
    if (parts.contains(kPending) || parts.contains(kSent))
        return parts.contains(kPending) ? kPending : kSent;
    // Every part final, some only accepted or of unknown fate.
    return parts.contains(kUnknown) ? kUnknown : kAccepted;
}
}  // namespace

namespace {
// The two inserts of every recipient, prepared once on the connection's own
// SQLite handle.
class RowStatements {
public:
    // RowStatements owns its two statements, so it cannot be copied.
    RowStatements() = default;
    RowStatements(const RowStatements&) = delete;
    RowStatements& operator=(const RowStatements&) = delete;
    ~RowStatements()
    {
        sqlite3_finalize(m_row);
        sqlite3_finalize(m_part);
    }

    bool prepare(const QSqlDatabase& db, QString* error)
    {
        // Already prepared on an earlier batch.
        if (m_row)
            return true;
        const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
        // The driver's handle must be a non-null sqlite3*; a connection of any other driver is
        // refused.
        if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3* const*>(v.constData())) {
            *error = QStringLiteral("the messages database is not an open SQLite database");
            return false;
        }
        m_handle = *static_cast<sqlite3* const*>(v.constData());
        if (sqlite3_prepare_v2(m_handle,
                               "insert into recipients (send, num, name, family, sender, parts, refs, state, reason, sent) "
                               "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               -1, &m_row, nullptr)
                != SQLITE_OK
            || sqlite3_prepare_v2(m_handle,
                                  "insert into recipient_parts (recipient, ref, number, state, refkey) values (?, ?, ?, ?, ?)",
                                  -1, &m_part, nullptr)
                   != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_handle));
            // Either statement may have been prepared, so both are finalized and reset to null;
            // the next batch then tries again from the start.
            sqlite3_finalize(m_row);
            sqlite3_finalize(m_part);
            m_row = m_part = nullptr;
            return false;
        }
        return true;
    }

    // The recipient's row id, or nullopt (error()).
    std::optional<qint64> recipient(qint64 send, const RecipientResult& r)
    {
        // Ten columns in order. Number, state and sent time are always bound as text, never null;
        // the optional columns become null when empty.
        sqlite3_bind_int64(m_row, 1, send);
        text(m_row, 2, r.number, false);
        text(m_row, 3, r.name);
        text(m_row, 4, r.family);
        text(m_row, 5, r.sender);
        sqlite3_bind_int64(m_row, 6, r.parts);
        // The references are joined by spaces; rows() splits them back on spaces.
        text(m_row, 7, r.references.join(QLatin1Char(' ')));
        text(m_row, 8, r.state, false);
        text(m_row, 9, r.reason);
        text(m_row, 10, r.time, false);
        return step(m_row);
    }

    std::optional<qint64> part(qint64 recipient, const QString& ref, const QString& number)
    {
        sqlite3_bind_int64(m_part, 1, recipient);
        text(m_part, 2, ref, false);
        text(m_part, 3, number, false);
        // Each new part starts as sent; reports move it on.
        text(m_part, 4, recipients::kSent, false);
        // refkey is idKey(ref), the same key the SQL fill computes for older rows, so receipts can
        // look the part up by key.
        text(m_part, 5, recipients::idKey(ref), false);
        return step(m_part);
    }

    QString error() const { return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QString(); }

private:
    // An empty text is stored as null where the column takes null for "none".
    static void text(sqlite3_stmt* s, int i, const QString& value, bool emptyIsNull = true)
    {
        // The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite copy the
        // text, because value may go away before the step.
        if (emptyIsNull && value.isEmpty())
            sqlite3_bind_null(s, i);
        else
            sqlite3_bind_text16(s, i, value.utf16(), int(value.size() * 2), SQLITE_TRANSIENT);
    }

    std::optional<qint64> step(sqlite3_stmt* s)
    {
        const int rc = sqlite3_step(s);
        // The statement is reset and its bindings cleared on success and on failure alike, so the
        // next row starts clean.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        if (rc != SQLITE_DONE)
            return std::nullopt;
        // The rowid of the row just inserted on this handle.
        return qint64(sqlite3_last_insert_rowid(m_handle));
    }

    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_row = nullptr;
    sqlite3_stmt* m_part = nullptr;
};
}  // namespace

// Writes batches on one connection; prepares each statement once.
class RecipientTable::Writer {
public:
    explicit Writer(QSqlDatabase db) : m_db(std::move(db)) {}

    QSqlDatabase& db() { return m_db; }

    // The receipts waiting in unmatched_reports (0: a written part need not look there).
    bool countWaiting(QString* error)
    {
        QSqlQuery q(m_db);
        // Only id receipts, whose number is null, count as waiting.
        if (!q.exec(QStringLiteral("select count(*) from unmatched_reports where number is null")) || !q.next()) {
            *error = q.lastError().text();
            return false;
        }
        m_waiting = q.value(0).toLongLong();
        return true;
    }

    // The batch in one transaction; rolled back whole on a failure.
    bool write(const Batch& b, QString* error)
    {
        // On rollback the count goes back to its value before the batch, because the inserts and
        // deletes that changed it are undone too.
        const qint64 waitingBefore = m_waiting;
        // transaction() fails when a transaction is already open on the connection; commit and
        // rollback are then left to whoever opened it.
        const bool own = m_db.transaction();
        auto failed = [&](const QString& text) {
            if (own)
                m_db.rollback();
            m_waiting = waitingBefore;
            *error = text;
            return false;
        };
        // The rows go through SQLite's own interface: Qt's binding costs more
        // than the insert (a second's rows took about 100 ms through it).
        if (!b.rows.empty() && !m_rows.prepare(m_db, error))
            return failed(*error);
        for (const Queued& item : b.rows) {
            const RecipientResult& r = item.result;
            const std::optional<qint64> id = m_rows.recipient(item.send, r);
            if (!id)
                return failed(m_rows.error());
            // Only a recipient in the sent state gets part rows; any other state is stored as a
            // recipient row only.
            if (r.state != recipients::kSent)
                continue;
            const QString number = recipients::normalisedNumber(r.number);
            for (const QString& ref : r.references) {
                const std::optional<qint64> part = m_rows.part(*id, ref, number);
                if (!part)
                    return failed(m_rows.error());
                // A receipt that came before this part was written.
                if (m_waiting > 0 && !matchWaiting(*part, *id, recipients::idKeys(ref)))
                    return failed(m_error);
            }
        }
        // Reports after the rows, so a report matches a part written in this batch.
        for (const QueuedReport& report : b.reports)
            if (applyReport(report) == Match::Failed)
                return failed(m_error);
        if (!b.simSent.empty()) {
            // The per-SIM daily count is added to the stored count: an existing (sim, day) row
            // grows by the batch's count.
            QSqlQuery& sim = statement(QStringLiteral("insert into simday (sim, day, sent) values (?, ?, ?) "
                                                      "on conflict (sim, day) do update set sent = sent + excluded.sent"));
            for (const auto& [key, count] : b.simSent) {
                sim.addBindValue(key.first);
                sim.addBindValue(key.second);
                sim.addBindValue(count);
                if (!sim.exec())
                    return failed(sim.lastError().text());
            }
        }
        if (own && !m_db.commit())
            return failed(m_db.lastError().text());
        return true;
    }

private:
    QSqlQuery& statement(const QString& sql)
    {
        // Reports come by the thousand: each statement is prepared once.
        auto it = m_statements.find(sql);
        // Statements are cached by their SQL text, so each text is prepared once per connection.
        if (it == m_statements.end()) {
            auto q = std::make_unique<QSqlQuery>(m_db);
            if (!q->prepare(sql)) {
                // A statement that fails to prepare is not cached. It is kept in m_unprepared so
                // the returned reference stays valid, and the next call prepares it again.
                m_unprepared = std::move(q);
                return *m_unprepared;
            }
            it = m_statements.emplace(sql, std::move(q)).first;
        }
        // finish() drops the previous result, so the cached statement can run again.
        it->second->finish();
        return *it->second;
    }

    Match failMatch(const QSqlQuery& q)
    {
        m_error = q.lastError().text();
        return Match::Failed;
    }

    Match applyPartState(qint64 partRowid, qint64 recipient, const QString& state, const QString& time)
    {
        QSqlQuery* qp = nullptr;
        // A final state stays: only another final one replaces it.
        qp = &statement(isFinalState(state)
                            ? QStringLiteral("update recipient_parts set state = ?, time = ? where rowid = ?")
                            : QStringLiteral("update recipient_parts set state = ?, time = ? where rowid = ? and "
                                             "state not in ('delivered', 'undelivered', 'expired', 'accepted', 'unknown')"));
        qp->addBindValue(state);
        qp->addBindValue(textOrNull(time));
        qp->addBindValue(partRowid);
        if (!qp->exec())
            return failMatch(*qp);
        // No row changed: a non-final state came after a final one, for example pending after
        // delivered. The recipient row stays as it was, and the report still counts as matched.
        if (qp->numRowsAffected() == 0)
            return Match::Matched;
        qp = &statement(QStringLiteral("select state, time from recipient_parts where recipient = ?"));
        qp->addBindValue(recipient);
        if (!qp->exec())
            return failMatch(*qp);
        QStringList states;
        QString latest;
        // latest is the largest time text among the recipient's parts.
        while (qp->next()) {
            states << qp->value(0).toString();
            latest = std::max(latest, qp->value(1).toString());
        }
        const QString combined = combinedState(states);
        // A recipient that was never wholly accepted stays failed.
        qp = &statement(QStringLiteral("update recipients set state = ?, delivered = ? where id = ? and state <> ?"));
        qp->addBindValue(combined);
        // The delivered time is set only when every part was delivered; in every other case it is
        // null.
        qp->addBindValue(combined == recipients::kDelivered ? QVariant(latest) : QVariant());
        qp->addBindValue(recipient);
        // A recipient stored as failed keeps that state whatever its parts report.
        qp->addBindValue(recipients::kFailed);
        if (!qp->exec())
            return failMatch(*qp);
        return Match::Matched;
    }

    // Receipts that waited in unmatched_reports for a part with one of keys.
    bool matchWaiting(qint64 partRowid, qint64 recipient, const QStringList& keys)
    {
        QSqlQuery* qp = &statement(QStringLiteral("select rowid, state, time from unmatched_reports where number is null "
                                                  "and refkey in (?, ?, ?) order by rowid"));
        // keys.value(i, keys.first()) fills the three placeholders, repeating the first key when
        // there are fewer keys: {"ff", "255"} binds ff, 255, ff.
        for (int i = 0; i < 3; ++i)
            qp->addBindValue(keys.value(i, keys.first()));
        if (!qp->exec())
            return failMatch(*qp), false;
        struct Waiting {
            qint64 rowid;
            QString state, time;
        };
        // The rows are collected before any are applied, because applying them deletes from the
        // table this query reads.
        std::vector<Waiting> found;
        while (qp->next())
            found.push_back({qp->value(0).toLongLong(), qp->value(1).toString(), qp->value(2).toString()});
        for (const Waiting& w : found) {
            if (applyPartState(partRowid, recipient, w.state, w.time) == Match::Failed)
                return false;
            qp = &statement(QStringLiteral("delete from unmatched_reports where rowid = ?"));
            qp->addBindValue(w.rowid);
            if (!qp->exec())
                return failMatch(*qp), false;
            // Each receipt that was applied is deleted, so it is not applied again, and the
            // waiting count follows.
            --m_waiting;
        }
        return true;
    }

    Match applyReport(const QueuedReport& report)
    {
        QSqlQuery* qp = nullptr;
        // By id, the receipt carries a message id and no number.
        const QStringList keys = report.byId ? recipients::idKeys(report.ref) : QStringList();
        if (report.byId) {
            // The id as written first, then the same number in the other base.
            qp = &statement(QStringLiteral("select rowid, recipient from recipient_parts where refkey in (?, ?, ?) "
                                           "order by refkey = ? desc, rowid desc limit 1"));
            for (int i = 0; i < 3; ++i)
                qp->addBindValue(keys.value(i, keys.first()));
            qp->addBindValue(keys.first());
        } else {
            qp = &statement(QStringLiteral("select rowid, recipient from recipient_parts where ref = ? and number = ? "
                                           "order by rowid desc limit 1"));
            qp->addBindValue(report.ref);
            // A report by reference matches only when the number agrees too, after both are
            // normalised.
            qp->addBindValue(recipients::normalisedNumber(report.number));
        }
        if (!qp->exec())
            return failMatch(*qp);
        if (qp->next())
            return applyPartState(qp->value(0).toLongLong(), qp->value(1).toLongLong(), report.state, report.time);
        // Kept; a centre's receipt waits there for the part its id names.
        qp = &statement(QStringLiteral("insert into unmatched_reports (ref, number, state, time, received, refkey) "
                                       "values (?, ?, ?, ?, ?, ?)"));
        qp->addBindValue(report.ref);
        // An id receipt is stored with a null number and a key; a report by reference keeps its
        // number and gets no key. So only id receipts are counted in m_waiting and found by
        // matchWaiting().
        qp->addBindValue(report.byId ? QVariant() : textOrNull(report.number));
        qp->addBindValue(report.state);
        qp->addBindValue(textOrNull(report.time));
        qp->addBindValue(report.received);
        qp->addBindValue(report.byId ? QVariant(keys.first()) : QVariant());
        if (!qp->exec())
            return failMatch(*qp);
        if (report.byId)
            ++m_waiting;
        return Match::Unmatched;
    }

    QSqlDatabase m_db;
    RowStatements m_rows;  // finalized before m_db lets its handle go
    std::map<QString, std::unique_ptr<QSqlQuery>> m_statements;
    std::unique_ptr<QSqlQuery> m_unprepared;
    qint64 m_waiting = 0;
    QString m_error;
};

// A batch the thread writes, and how it went.
struct RecipientTable::InFlight {
    // Moved out of the table's queue; only the writer thread reads it while done is false.
    Batch batch;
    std::mutex mutex;
    std::condition_variable doneChanged;
    // done, ok and error are guarded by mutex; doneChanged wakes settle() when done turns true.
    bool done = false;
    bool ok = false;
    QString error;
};

// A thread of its own running jobs one after another on a Writer with a
// connection of its own to the same database file.
class RecipientTable::Background {
public:
    using Job = std::function<void(Writer&)>;

    // Clones the connection `source` names; false with the reason when the
    // clone cannot read the database.
    bool start(const QString& source, QString* error)
    {
        // A connection name derived from the source's, for the clone.
        m_name = source + QStringLiteral("/recipients-writer");
        std::promise<QString> opened;
        std::future<QString> result = opened.get_future();
        m_thread = std::thread([this, source, &opened] { run(source, opened); });
        *error = result.get();
        if (error->isEmpty())
            return true;
        // run() has already left its loop on the error, so stop() only joins the thread.
        stop();
        return false;
    }

    void post(Job job)
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_one();
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            // The loop leaves only once the queue is empty, so jobs posted before stop() still
            // run.
            m_quit = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }

    ~Background() { stop(); }

private:
    void run(const QString& source, std::promise<QString>& opened)
    {
        {
            // The inner scope ends the lives of db and writer before removeDatabase(), which Qt
            // expects once no QSqlDatabase object for the name remains.
            QSqlDatabase db = QSqlDatabase::cloneDatabase(source, m_name);
            QString error;
            if (!db.open())
                error = db.lastError().text();
            Writer writer(db);
            // A count that fails without a message still gets a reason, since an empty text would
            // read as success.
            if (error.isEmpty() && !writer.countWaiting(&error) && error.isEmpty())
                error = QStringLiteral("the recipients tables cannot be read");
            opened.set_value(error);
            if (error.isEmpty()) {
                for (;;) {
                    Job job;
                    {
                        std::unique_lock<std::mutex> l(m_mutex);
                        m_changed.wait(l, [this] { return m_quit || !m_jobs.empty(); });
                        if (m_jobs.empty())
                            break;
                        job = std::move(m_jobs.front());
                        m_jobs.pop_front();
                    }
                    job(writer);
                }
            }
        }
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    QString m_name;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_quit = false;
};

RecipientTable::RecipientTable()
{
    // Single shot for one second; startTimer() arms it when the first item is queued.
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { writeSoon(); });
}

RecipientTable::~RecipientTable()
{
    detach();
}

bool RecipientTable::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool RecipientTable::attach(const QSqlDatabase& db, bool background)
{
    // A table already attached writes what it holds and lets its connection and thread go first.
    detach();
    m_db = db;
    QSqlQuery q(m_db);
    for (const char* statement : kTables)
        if (!q.exec(QString::fromLatin1(statement)))
            return fail(q.lastError().text());
    // A table made before members' family names were kept apart gains the column
    // (its rows keep name and family together in `name`).
    if (m_db.record(QStringLiteral("recipients")).indexOf(QStringLiteral("family")) < 0
        && !q.exec(QStringLiteral("alter table recipients add column family text")))
        return fail(q.lastError().text());
    for (const AddedColumn& added : kAddedColumns) {
        if (!q.exec(QStringLiteral("pragma table_info(%1)").arg(QLatin1String(added.table))))
            return fail(q.lastError().text());
        bool present = false;
        // Column 1 of table_info is the column name.
        while (q.next())
            present = present || q.value(1).toString() == QLatin1String(added.column);
        if (!present
            && (!q.exec(QStringLiteral("alter table %1 add column %2 text").arg(QLatin1String(added.table), QLatin1String(added.column)))
                || !q.exec(QString::fromLatin1(added.fill))))
            return fail(q.lastError().text());
        // The index runs on every attach, so a column added earlier gets its index too.
        if (!q.exec(QString::fromLatin1(added.index)))
            return fail(q.lastError().text());
    }
    // The main connection holds no pending statement when the writer connection starts.
    q.finish();
    if (background) {
        auto thread = std::make_unique<Background>();
        QString error;
        // On failure the table keeps working with a local writer, and a warning is logged.
        if (thread->start(m_db.connectionName(), &error))
            m_background = std::move(thread);
        else
            qWarning("varkul: the recipients are written without a thread of their own: %s", qPrintable(error));
    }
    if (!m_background) {
        m_local = std::make_unique<Writer>(m_db);
        QString error;
        // The local writer must know the waiting receipts before its first batch, as the thread's
        // writer does.
        if (!m_local->countWaiting(&error))
            return fail(error);
    }
    return true;
}

void RecipientTable::detach()
{
    // flush() writes what is queued; settle(true) then makes sure nothing is left in flight.
    if (attached())
        flush();
    settle(true);
    m_timer.stop();
    // stop() runs any queued jobs, the checkpoint included, before the thread ends.
    if (m_background)
        m_background->stop();
    m_background.reset();
    m_local.reset();
    m_db = QSqlDatabase();
}

// A send is written at once, not batched, because its id is needed for the recipients that follow.
std::optional<qint64> RecipientTable::startSend(const QString& logNum, const QString& time)
{
    if (!attached())
        return fail(QStringLiteral("the messages database is not open")), std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("insert into sends (num, time) values (?, ?)"));
    q.addBindValue(logNum);
    q.addBindValue(time);
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    return q.lastInsertId().toLongLong();
}

void RecipientTable::startTimer()
{
    // An active timer is not restarted, so later items do not push the write back: the batch is
    // written about a second after its first item.
    if (!m_timer.isActive())
        m_timer.start();
}

void RecipientTable::countSimSent(const QString& sim, const QString& day)
{
    // Counts are kept per (sim, day) pair; each call adds one.
    ++m_batch.simSent[{sim, day}];
    startTimer();
}

qint64 RecipientTable::simSentQueued(const QString& sim, const QString& day) const
{
    qint64 n = 0;
    const auto it = m_batch.simSent.find({sim, day});
    if (it != m_batch.simSent.end())
        n += it->second;
    // Counted until the thread has written them; the thread only reads the batch.
    if (m_inFlight) {
        // The batch in flight is not yet committed, so its counts are added here; the mutex is not
        // needed, since the writer thread only reads the batch.
        const auto f = m_inFlight->batch.simSent.find({sim, day});
        if (f != m_inFlight->batch.simSent.end())
            n += f->second;
    }
    return n;
}

void RecipientTable::add(qint64 send, const RecipientResult& result)
{
    m_batch.rows.push_back(Queued{send, result});
    startTimer();
}

void RecipientTable::writeSoon()
{
    if (!m_background) {
        // Without a thread, the batch is written here and now.
        flush();
        return;
    }
    // A finished batch is collected first; if it failed, its items are put back into m_batch.
    settle(false);
    if (m_inFlight) {
        // A batch is still being written: the timer comes back in a second.
        m_timer.start();  // one batch at a time
        return;
    }
    if (m_batch.empty() || !attached())
        return;
    QTimer* home = &m_timer;  // alive until the thread has stopped (detach())
    postBatch([home, this] {
        // The table is told on its own thread; a table gone meanwhile is not.
        // What came meanwhile follows at once: the writes keep up with the
        // send, and the one at its end is short.
        QMetaObject::invokeMethod(home, [this] {
            // On the table's thread: if that batch went through and more has been queued, it is
            // posted at once; if it failed, settle() has restarted the timer.
            if (settle(false) && !m_batch.empty())
                writeSoon();
        }, Qt::QueuedConnection);
    });
}

void RecipientTable::postBatch(std::function<void()> told)
{
    auto flight = std::make_shared<InFlight>();
    // m_batch is left empty for what comes next, while the flight owns the batch being written.
    flight->batch = std::exchange(m_batch, Batch{});
    m_inFlight = flight;
    m_background->post([flight, told = std::move(told)](Writer& writer) {
        QString error;
        const bool ok = writer.write(flight->batch, &error);
        {
            std::lock_guard<std::mutex> l(flight->mutex);
            flight->ok = ok;
            flight->error = error;
            // done is set under the lock, and the notify follows, so settle() cannot miss the
            // wake.
            flight->done = true;
        }
        flight->doneChanged.notify_all();
        // told runs on the writer thread, after the result is recorded.
        if (told)
            told();
    });
}

bool RecipientTable::settle(bool wait)
{
    if (!m_inFlight)
        return true;
    std::shared_ptr<InFlight> flight = m_inFlight;
    {
        std::unique_lock<std::mutex> l(flight->mutex);
        // Not finished: without wait the caller learns it at once with false, otherwise it blocks
        // until the thread sets done.
        if (!flight->done) {
            if (!wait)
                return false;
            flight->doneChanged.wait(l, [&] { return flight->done; });
        }
    }
    m_inFlight.reset();
    if (flight->ok)
        return true;
    // Not written: ahead of what came since, for the next try.
    Batch& b = flight->batch;
    // A failed batch keeps its place: its rows and reports come first, and what was queued since
    // follows in order.
    b.rows.insert(b.rows.end(), std::make_move_iterator(m_batch.rows.begin()), std::make_move_iterator(m_batch.rows.end()));
    b.reports.insert(b.reports.end(), std::make_move_iterator(m_batch.reports.begin()),
                     std::make_move_iterator(m_batch.reports.end()));
    // Sim counts for the same (sim, day) are summed.
    for (const auto& [key, count] : m_batch.simSent)
        b.simSent[key] += count;
    m_batch = std::move(b);
    fail(flight->error);
    // The merged batch is tried again in about a second, and the error is kept for the caller.
    startTimer();
    return false;
}

bool RecipientTable::flush()
{
    m_timer.stop();
    // Anything in flight finishes first, so the batch written next is the newest.
    settle(true);
    if (m_batch.empty())
        return true;
    if (!attached())
        return fail(QStringLiteral("the messages database is not open"));
    if (m_background) {
        // On the thread, after anything posted before; waited for.
        postBatch({});
        const std::shared_ptr<InFlight> flight = m_inFlight;
        settle(true);
        // On failure settle() has already merged the batch back and set the error.
        return flight->ok;
    }
    QString error;
    if (!m_local->write(m_batch, &error)) {
        // The batch stays queued and is tried again on the timer.
        startTimer();
        return fail(error);
    }
    m_batch = Batch{};
    return true;
}

void RecipientTable::foldLogSoon()
{
    // Only the writer thread runs the checkpoint; without it nothing happens.
    if (!m_background || !attached())
        return;
    // The queued batch goes first when one can be posted.
    writeSoon();
    // After the batch (if any): a passive checkpoint waits for nobody.
    m_background->post([](Writer& writer) {
        QSqlQuery(writer.db()).exec(QStringLiteral("pragma wal_checkpoint(passive)"));
    });
}

bool RecipientTable::linkLogRow(qint64 send, qint64 logRowid)
{
    // The queued rows are written before this connection changes sends.
    flush();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("update sends set logrow = ? where id = ?"));
    q.addBindValue(logRowid);
    q.addBindValue(send);
    return q.exec() || fail(q.lastError().text());
}

bool RecipientTable::linkNewestOpenSend(qint64 logRowid)
{
    if (!attached())
        return fail(QStringLiteral("the messages database is not open"));
    flush();
    QSqlQuery q(m_db);
    // The newest send still without a log row gets it; when every send has one, no row changes and
    // the call still succeeds.
    q.prepare(QStringLiteral("update sends set logrow = ? where id = (select max(id) from sends where logrow is null)"));
    q.addBindValue(logRowid);
    return q.exec() || fail(q.lastError().text());
}

bool RecipientTable::dropSend(qint64 send)
{
    settle(true);  // rows of the send under way are written first, then go with the rest
    // Queued rows of the send are dropped; queued reports and sim counts stay.
    std::erase_if(m_batch.rows, [send](const Queued& q) { return q.send == send; });
    const bool own = m_db.transaction();
    QSqlQuery q(m_db);
    bool ok = true;
    // Parts go first, found through the recipients still present, then recipients, then the send.
    for (const char* sql : {"delete from recipient_parts where recipient in (select id from recipients where send = ?)",
                            "delete from recipients where send = ?", "delete from sends where id = ?"}) {
        q.prepare(QString::fromLatin1(sql));
        q.addBindValue(send);
        if (!(ok = q.exec()))
            break;
    }
    if (!ok) {
        const QString error = q.lastError().text();
        if (own)
            m_db.rollback();
        return fail(error);
    }
    // With its own transaction the drop commits; otherwise the caller's transaction decides.
    return !own || m_db.commit() || fail(m_db.lastError().text());
}

RecipientTable::Match RecipientTable::matchReport(int reference, const QString& number, int status,
                                                  const QString& time)
{
    if (!attached())
        return fail(QStringLiteral("the messages database is not open")), Match::Failed;
    // Queued, not yet matched: the writer matches it on the reference and the normalised number.
    // The receiving time is the time it was queued.
    m_batch.reports.push_back(QueuedReport{QString::number(reference), number, recipients::stateOfReportStatus(status),
                                           time, false, nowText()});
    startTimer();
    return Match::Queued;
}

RecipientTable::Match RecipientTable::matchReceipt(const QString& messageId, const QString& state, const QString& time)
{
    if (!attached())
        return fail(QStringLiteral("the messages database is not open")), Match::Failed;
    // An id receipt has no number; the writer matches it on the keys of the id.
    m_batch.reports.push_back(QueuedReport{messageId, QString(), state, time, true, nowText()});
    startTimer();
    return Match::Queued;
}

std::optional<qint64> RecipientTable::unmatchedCount()
{
    flush();
    QSqlQuery q(m_db);
    // Every stored report is counted, both kinds.
    if (!q.exec(QStringLiteral("select count(*) from unmatched_reports")) || !q.next())
        return fail(q.lastError().text()), std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<qint64> RecipientTable::sendOfLogRow(qint64 logRowid)
{
    // Log row 0 stands for the latest send.
    if (logRowid == 0)
        return lastSend();
    flush();
    QSqlQuery q(m_db);
    // Among several sends with this log row, the newest is taken.
    q.prepare(QStringLiteral("select max(id) from sends where logrow = ?"));
    q.addBindValue(logRowid);
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    if (!q.next() || q.value(0).isNull())
        return fail(QStringLiteral("no send has log row %1").arg(logRowid)), std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<qint64> RecipientTable::lastSend()
{
    flush();
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("select max(id) from sends")))
        return fail(q.lastError().text()), std::nullopt;
    if (!q.next() || q.value(0).isNull())
        return fail(QStringLiteral("no send is recorded")), std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<QList<qint64>> RecipientTable::recipientIds(qint64 send, const QString& state)
{
    flush();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(state.isEmpty() ? QStringLiteral("select id from recipients where send = ? order by id")
                              : QStringLiteral("select id from recipients where send = ? and state = ? order by id"));
    q.addBindValue(send);
    if (!state.isEmpty())
        q.addBindValue(state);
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

std::optional<QList<RecipientRow>> RecipientTable::rows(qint64 send, qint64 first, qint64 last, const QString& state)
{
    flush();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Without a state the id range alone leads (the index on send and state
    // would walk the whole send).
    QString sql = QStringLiteral("select id, num, name, sender, parts, refs, state, reason, sent, delivered, family "
                                 "from recipients where %1 = ? and id between ? and ?")
                      .arg(state.isEmpty() ? QStringLiteral("+send") : QStringLiteral("send"));
    if (!state.isEmpty())
        sql += QStringLiteral(" and state = ?");
    q.prepare(sql + QStringLiteral(" order by id"));
    q.addBindValue(send);
    q.addBindValue(first);
    q.addBindValue(last);
    if (!state.isEmpty())
        q.addBindValue(state);
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    QList<RecipientRow> out;
    while (q.next()) {
        RecipientRow r;
        r.id = q.value(0).toLongLong();
        r.number = q.value(1).toString();
        r.name = q.value(2).toString();
        r.sender = q.value(3).toString();
        r.parts = q.value(4).toInt();
        // The references were joined by spaces when written.
        r.references = q.value(5).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        r.state = q.value(6).toString();
        r.reason = q.value(7).toString();
        r.sentTime = q.value(8).toString();
        r.deliveredTime = q.value(9).toString();
        r.family = q.value(10).toString();
        out << r;
    }
    return out;
}

std::optional<RecipientCounts> RecipientTable::counts(qint64 send)
{
    flush();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select state, count(*) from recipients where send = ? group by state"));
    q.addBindValue(send);
    if (!q.exec())
        return fail(q.lastError().text()), std::nullopt;
    RecipientCounts c;
    while (q.next()) {
        const QString s = q.value(0).toString();
        const qint64 n = q.value(1).toLongLong();
        // total counts every state, including states that match none of the branches below.
        c.total += n;
        using namespace recipients;
        if (s == kFailed) c.failed += n;
        else if (s == kSent) c.sent += n;
        else if (s == kPending) c.pending += n;
        else if (s == kDelivered) c.delivered += n;
        else if (s == kUndelivered) c.undelivered += n;
        else if (s == kExpired) c.expired += n;
        else if (s == kBlocked) c.blocked += n;
        else if (s == kAccepted) c.accepted += n;
        else if (s == kUnknown) c.unknown += n;
    }
    return c;
}

}  // namespace varkul
