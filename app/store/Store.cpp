/*
 * Holds two named SQLite connections per Store, one to the groups file and one to the messages
 * file, and runs every read and write the program makes on them. open() or the
 * openGroups/openMessages pair must succeed before any query, because run() refuses a closed
 * connection. Each failure stores its text through fail() in m_error and returns false or nullopt,
 * and the caller reads the message afterwards. Member tables are named after their group's code
 * and always pass through checkedTable() for quoting. The mailbox helpers choose the connection
 * from the table name.
 */
#include "Store.h"

#include "BlockList.h"
#include "FileLimits.h"
#include "ProgramFolder.h"

#include <QAtomicInt>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace varkul {

namespace {
// Numbers each Store, so that every instance registers its own connection names and several Stores
// can coexist in QSqlDatabase's registry.
QAtomicInt connectionCounter;

// Stores an empty string as SQL NULL rather than as ''.
QVariant textOrNull(const QString& s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}
} // namespace

Store::Store(QObject* parent)
    : Store(programFolder(), parent)
{
}

Store::Store(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(withSeparator(folder))
{
    // fetchAndAddRelaxed returns the value before the increment, so the first Store gets 0, with
    // connections "varkul-groups-0" and "varkul-messages-0".
    const int n = connectionCounter.fetchAndAddRelaxed(1);
    m_groupsName = QStringLiteral("varkul-groups-%1").arg(n);
    m_messagesName = QStringLiteral("varkul-messages-%1").arg(n);
    const QSqlDatabase groups = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_groupsName);
    const QSqlDatabase messages = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_messagesName);
    // The model is built on the groups connection while it is still closed. The file is opened
    // only by open().
    m_query1 = std::make_unique<GroupListModel>(groups);
    m_recipients = std::make_unique<RecipientTable>();
}

// The connections are closed and the model that holds a handle to the groups connection is
// released first, because removeDatabase warns while handles to a connection are still alive.
Store::~Store()
{
    close();
    m_query1.reset();
    QSqlDatabase::removeDatabase(m_groupsName);
    QSqlDatabase::removeDatabase(m_messagesName);
}

QSqlDatabase Store::ADOConnection1() const
{
    // Passing false returns the registered connection without trying to open it.
    return QSqlDatabase::database(m_groupsName, false);
}

QSqlDatabase Store::ADOConnection2() const
{
    return QSqlDatabase::database(m_messagesName, false);
}

bool Store::fail(const QString& message)
{
    m_error = message;
    return false;
}

bool Store::openDatabase(QSqlDatabase& db, const QString& file, const QStringList& tables, bool writeAheadLog,
                         bool logIndexInMemory)
{
    // A connection that is already open is accepted as it is, and its tables are not checked
    // again.
    if (db.isOpen())
        return true;
    const QString path = m_folder + file;
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("فایل بانک اطلاعات «%1» موجود نیست").arg(QDir::toNativeSeparators(path)));
    if (!info.isFile() || !info.isReadable())
        return fail(QStringLiteral("فایل بانک اطلاعات «%1» خوانا نیست").arg(QDir::toNativeSeparators(path)));
    // mode=rw: SQLite opens the file for reading and writing and never creates it.
    QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
    // The URI form, allowed by QSQLITE_OPEN_URI, carries mode=rw. The busy timeout makes a
    // statement wait up to 2000 ms for another connection's lock before it fails.
    url.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return fail(db.lastError().text());
    QString error;
    {
        QSqlQuery probe(db);
        // Before the first read: SQLite then keeps the log's index in memory, not in a file.
        if (logIndexInMemory)
            probe.exec(QStringLiteral("pragma locking_mode=exclusive"));
        // This first read makes SQLite actually parse the file, so a file that is not a database
        // fails here instead of at its first use.
        if (!probe.exec(QStringLiteral("select count(*) from sqlite_master"))) {
            error = probe.lastError().text();
        } else {
            // An empty file (SQLite takes it for an empty database) or any other file
            // without the tables it must hold is refused before anything writes to it.
            for (const QString& table : tables) {
                // record() is empty when the table does not exist.
                if (db.record(table).isEmpty()) {
                    error = QStringLiteral("فایل بانک اطلاعات «%1» جدول «%2» را ندارد")
                                .arg(QDir::toNativeSeparators(path), table);
                    break;
                }
            }
        }
        // The groups database is backed up by copying its file byte for byte: it keeps
        // the rollback journal. The messages database is never copied; its write-ahead
        // log makes a stored message cost one flush to disk instead of several.
        if (error.isEmpty())
            probe.exec(writeAheadLog ? QStringLiteral("pragma journal_mode=wal") : QStringLiteral("pragma journal_mode=delete"));
    }
    // The connection is closed on any error, so the next call goes through every check again
    // instead of returning early.
    if (!error.isEmpty()) {
        db.close();
        return fail(error);
    }
    return true;
}

bool Store::openGroups()
{
    QSqlDatabase db = ADOConnection1();
    // The groups file keeps the rollback journal, so the last argument is false.
    if (!openDatabase(db, store::kGroupsFile, {QStringLiteral("groups")}, false))
        return false;
    // The block list: a database made before it gets the table (and nothing else changes).
    QString error;
    // A missing block list only warns, and the groups database still counts as open.
    if (!BlockList::ensureTable(db, &error))
        qWarning("varkul: the block list table cannot be made: %s", qPrintable(error));
    return true;
}

bool Store::openMessages()
{
    QSqlDatabase db = ADOConnection2();
    if (!openDatabase(db, store::kMessagesFile, {QStringLiteral("send"), QStringLiteral("reci")}, true))
        return false;
    // Databases made before the recipients tables gain them here; their rows
    // stay as they are. A failure leaves the tables out, not the database.
    if (!m_recipients->attach(db))
        qWarning("varkul: the recipients tables cannot be made: %s", qPrintable(m_recipients->lastError()));
    // The daily count per SIM: a database made before it gets the table (and nothing else changes).
    const QString error = m_error;
    ensureSimDay();
    ensureCalls();  // the record of incoming calls, likewise
    m_error = error;
    return true;
}

// Opens the messages file as openMessages does. When that fails and files::diskFull reports the
// folder full, it reopens the file with exclusive locking, which keeps the write-ahead log's index
// in memory. If that also fails, the first error is put back.
bool Store::openMessagesForReading()
{
    if (openMessages())
        return true;
    // Any other cause of failure is reported as openMessages left it.
    if (!files::diskFull(m_folder))
        return false;
    const QString error = m_error;
    QSqlDatabase db = ADOConnection2();
    // openDatabase returns at once on an open connection, so the connection is closed to make sure
    // the exclusive locking mode is applied.
    db.close();
    if (!openDatabase(db, store::kMessagesFile, {QStringLiteral("send"), QStringLiteral("reci")}, true, true)) {
        m_error = error;
        return false;
    }
    // This connection holds the file alone: every write is made on it.
    if (!m_recipients->attach(db, false))
        qWarning("varkul: the recipients tables cannot be read: %s", qPrintable(m_recipients->lastError()));
    return true;
}

bool Store::ensureCalls()
{
    return exec(ADOConnection2(),
                QStringLiteral("create table if not exists calls (num varchar(50), time varchar(5), date varchar(10))"));
}

bool Store::ensureSimDay()
{
    return exec(ADOConnection2(), QStringLiteral("create table if not exists simday (sim TEXT NOT NULL, day TEXT NOT NULL, "
                                                 "sent INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (sim, day))"));
}

namespace {
// Returns day unchanged when it is given. Otherwise it returns the local date in ISO yyyy-MM-dd
// form.
QString dayOrToday(const QString& day)
{
    if (!day.isEmpty())
        return day;
    // Made once a second: reading the local time zone for every message sent
    // would cost more than counting it.
    thread_local qint64 second = -1;
    thread_local QString today;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != second) {
        second = now;
        today = QDateTime::fromSecsSinceEpoch(now).date().toString(Qt::ISODate);
    }
    return today;
}
}  // namespace

// Adds the stored count to the counts the recipients table still has queued and has not yet
// written. With 5 stored and 2 queued the result is 7. coalesce turns a missing row into 0.
std::optional<qint64> Store::simSentToday(const QString& sim, const QString& day)
{
    // The table is made when the messages database opens (openMessages).
    const auto v = scalar(ADOConnection2(), QStringLiteral("select coalesce(max(sent), 0) from simday where sim = ? and day = ?"),
                          {sim, dayOrToday(day)});
    if (!v)
        return std::nullopt;
    return v->toLongLong() + m_recipients->simSentQueued(sim, dayOrToday(day));
}

// With recipients attached, the count goes into their queue, which writes it later. Without them,
// the upsert inserts 1 for a new (sim, day) pair and adds 1 to an existing one.
bool Store::addSimSent(const QString& sim, const QString& day)
{
    // With the recipients table open: written in its rhythm, about once a
    // second and at every way out of a send.
    if (m_recipients->attached()) {
        m_recipients->countSimSent(sim, dayOrToday(day));
        return true;
    }
    return exec(ADOConnection2(), QStringLiteral("insert into simday (sim, day, sent) values (?, ?, 1) "
                                                "on conflict (sim, day) do update set sent = sent + 1"),
                {sim, dayOrToday(day)});
}

// Both files are always tried, even when the groups file fails. The groups error wins: if groups
// fails and messages opens, the result is false with the groups message. If only messages fails,
// its own message stays.
bool Store::open()
{
    const bool groups = openGroups();
    const QString groupsError = m_error;
    const bool messages = openMessages();
    if (!groups)
        m_error = groupsError;
    return groups && messages;
}

// The model is closed before the connection, so it no longer holds a query on it.
void Store::closeGroups()
{
    m_query1->close();
    ADOConnection1().close();
}

// Recipients are detached first, because they work on this same connection.
void Store::closeMessages()
{
    m_recipients->detach();
    ADOConnection2().close();
}

void Store::close()
{
    closeGroups();
    closeMessages();
}

bool Store::groupsOpen() const
{
    return ADOConnection1().isOpen();
}

bool Store::messagesOpen() const
{
    return ADOConnection2().isOpen();
}

QString Store::quotedTable(const QString& table) const
{
    return quotedTableName(ADOConnection1(), table);
}

// An empty result means the name was refused. m_error is then set and the caller only needs to
// test isEmpty().
QString Store::checkedTable(const QString& table)
{
    const QString quoted = quotedTable(table);
    if (quoted.isEmpty())
        fail(badTableNameMessage(table));
    return quoted;
}

// Gives a plain false for a closed database, an unsafe name or a missing table, and records no
// error.
bool Store::tableExists(const QString& table) const
{
    const QSqlDatabase db = ADOConnection1();
    return db.isOpen() && isSafeTableName(table) && !db.record(table).isEmpty();
}

// Binds values by position in the order given. Each failure records its text and yields nullopt.
// The executed query is returned so that callers can read rows, lastInsertId or numRowsAffected.
std::optional<QSqlQuery> Store::run(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    if (!db.isOpen()) {
        fail(QStringLiteral("بانک اطلاعات باز نیست"));
        return std::nullopt;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        fail(query.lastError().text());
        return std::nullopt;
    }
    return query;
}

bool Store::exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    return run(db, sql, values).has_value();
}

std::optional<QVariant> Store::scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    std::optional<QSqlQuery> query = run(db, sql, values);
    if (!query)
        return std::nullopt;
    // A statement that yields no row also counts as a failure. The recorded text may then be
    // empty.
    if (!query->next()) {
        fail(query->lastError().text());
        return std::nullopt;
    }
    return query->value(0);
}

// Makes the nosend table and its row in groups, with gcode 'nosend' and code 0, in one
// transaction. It returns silently when the database is closed or the table already exists. A
// failure is left only in m_error.
void Store::ensureUnsentTable()
{
    QSqlDatabase db = ADOConnection1();
    if (!db.isOpen() || tableExists(store::kUnsentTable))
        return;
    if (!db.transaction()) {
        fail(db.lastError().text());
        return;
    }
    // Both statements must succeed before the commit. Any failure falls through to the rollback
    // below.
    if (exec(db, QStringLiteral("create table nosend") + store::kMemberColumns)
        && exec(db, QStringLiteral("insert into groups (gname, gcode, code) values (?, 'nosend', 0)"),
                {store::kUnsentGroupName})) {
        if (db.commit())
            return;
        fail(db.lastError().text());
    }
    db.rollback();
}

// --- groups -------------------------------------------------------------------

std::optional<qint64> Store::nextGroupCode()
{
    // max() over an empty table is NULL, which gives 1. With codes 1, 2 and 5 the result is 6.
    const auto v = scalar(ADOConnection1(), QStringLiteral("select max(code+1) as ng from groups"));
    if (!v)
        return std::nullopt;
    return v->isNull() ? 1 : v->toLongLong();
}

std::optional<bool> Store::groupNameExists(const QString& gname)
{
    const auto v = scalar(ADOConnection1(), QStringLiteral("select count(*) from groups where gname = ?"), {gname});
    if (!v)
        return std::nullopt;
    return v->toLongLong() > 0;
}

bool Store::insertGroup(qint64 code, const QString& gname)
{
    // gcode is the code written as text, so the member table's name equals the group's gcode.
    return exec(ADOConnection1(), QStringLiteral("insert into groups (gname, gcode, code) values (?, ?, ?)"),
                {gname, QString::number(code), code});
}

bool Store::createMemberTable(qint64 code)
{
    // Codes of 0 or below are refused before any SQL is built.
    if (code <= 0)
        return fail(QStringLiteral("شماره گروه نامعتبر است: %1").arg(code));
    return exec(ADOConnection1(),
                QStringLiteral("create table ") + quotedTable(QString::number(code)) + store::kMemberColumns);
}

bool Store::dropMemberTable(const QString& gcode)
{
    // A name that checkedTable refuses stops here with its error set, and no drop is run.
    const QString table = checkedTable(gcode);
    return !table.isEmpty() && exec(ADOConnection1(), QStringLiteral("drop table ") + table);
}

bool Store::deleteGroupRow(const QString& gcode)
{
    return exec(ADOConnection1(), QStringLiteral("delete from groups where gcode = ?"), {gcode});
}

Store::CreateGroupResult Store::createGroup(const QString& name, Group* created)
{
    return createGroup(name, created, {});
}

Store::CreateGroupResult Store::createGroup(const QString& name, Group* created,
                                            const std::function<bool(const Group&)>& fill)
{
    // Blanks at either end are dropped first, so that no name looks like another.
    const QString gname = name.trimmed();
    if (gname.isEmpty())
        return CreateGroupResult::EmptyName;
    const auto code = nextGroupCode();
    if (!code)
        return CreateGroupResult::Failed;
    const auto exists = groupNameExists(gname);
    if (!exists)
        return CreateGroupResult::Failed;
    if (*exists)
        return CreateGroupResult::Duplicate;
    // A number whose table is still there (left by a delete whose drop failed) is
    // passed over: that table may hold members, and it is never touched.
    qint64 n = *code;
    // The search compares names case-insensitively against every schema object, indexes included.
    // If the next code is 6 but a table "6" remains, 7 is used. A query failure counts as not
    // taken, which ends the loop.
    while (nameTaken(QString::number(n)))
        ++n;
    // The row, its member table and the table's id index come into being together
    // or not at all.
    QSqlDatabase db = ADOConnection1();
    if (!db.transaction()) {
        fail(db.lastError().text());
        return CreateGroupResult::Failed;
    }
    // ifMissing is false because the table has just been made, so its index cannot exist yet.
    if (!insertGroup(n, gname) || !createMemberTable(n) || !createIdIndex(QString::number(n), false)) {
        db.rollback();
        return CreateGroupResult::Failed;
    }
    const Group group{n, gname, QString::number(n)};
    if (fill) {
        // The flag tells appendMembers, called from fill, to work inside this transaction and not
        // to begin or end its own.
        m_inGroupTransaction = true;
        const bool filled = fill(group);
        m_inGroupTransaction = false;
        if (!filled) {
            db.rollback();
            return CreateGroupResult::Failed;
        }
    }
    // The rollback after a failed commit ends whatever transaction state remains.
    if (!db.commit()) {
        fail(db.lastError().text());
        db.rollback();
        return CreateGroupResult::Failed;
    }
    if (created)
        *created = group;
    return CreateGroupResult::Created;
}

bool Store::nameTaken(const QString& name)
{
    const auto v = scalar(ADOConnection1(),
                          QStringLiteral("select count(*) from sqlite_master where name = ? collate nocase"), {name});
    return v && v->toLongLong() > 0;
}

bool Store::createIdIndex(const QString& table, bool ifMissing)
{
    // The index is named "<table>_id" and quoted like a table name.
    const QString quoted = checkedTable(table);
    return !quoted.isEmpty()
        && exec(ADOConnection1(),
                QStringLiteral("create index ") + (ifMissing ? QStringLiteral("if not exists ") : QString())
                    + quotedTable(table + QStringLiteral("_id")) + QStringLiteral(" on ") + quoted
                    + QStringLiteral("(id)"));
}

bool Store::ensureIdIndex(const QString& table)
{
    return createIdIndex(table, true);
}

// --- members ------------------------------------------------------------------

std::optional<qint64> Store::nextMemberId(const QString& table)
{
    const QString quoted = checkedTable(table);
    if (quoted.isEmpty())
        return std::nullopt;
    // max(id)+1 is max(id+1) for whole numbers, but SQLite answers max(id) from the
    // table's id index in one step, where max(id+1) reads every row.
    const auto v = scalar(ADOConnection1(), QStringLiteral("select max(id) + 1 as mx from ") + quoted);
    // An empty table gives NULL, and so the first id is 1.
    if (!v)
        return std::nullopt;
    return v->isNull() ? 1 : v->toLongLong();
}

bool Store::appendMember(const QString& table, const Member& m)
{
    const QString quoted = checkedTable(table);
    // A member without an id stores NULL in id. num is always bound, even when it is empty.
    return !quoted.isEmpty()
        && exec(ADOConnection1(),
                QStringLiteral("insert into ") + quoted
                    + QStringLiteral(" (id, name, family, num, tart, targ) values (?, ?, ?, ?, ?, ?)"),
                {m.id ? QVariant(*m.id) : QVariant(), textOrNull(m.name), textOrNull(m.family),
                 QVariant(m.num), textOrNull(m.tart), textOrNull(m.targ)});
}

std::optional<qint64> Store::memberCount(const QString& table)
{
    const QString quoted = checkedTable(table);
    if (quoted.isEmpty())
        return std::nullopt;
    const auto v = scalar(ADOConnection1(), QStringLiteral("select count(*) from ") + quoted);
    if (!v)
        return std::nullopt;
    return v->toLongLong();
}

// sql carries a %1 where the quoted table name goes. The values are bound by position.
std::optional<QSqlQuery> Store::runOnMemberTable(const QString& table, const QString& sql, const QVariantList& values)
{
    const QString quoted = checkedTable(table);
    if (quoted.isEmpty())
        return std::nullopt;
    return run(ADOConnection1(), sql.arg(quoted), values);
}

namespace {

// The rows of a query selecting rowid, id, name, family, num, tart, targ.
QList<MemberRecord> memberRecordsOf(QSqlQuery& q)
{
    // The columns are read by position: 0 is rowid, 1 is id, and the cells follow from column 2,
    // as many as the cells array holds.
    QList<MemberRecord> rows;
    while (q.next()) {
        MemberRecord r;
        r.rowid = q.value(0).toLongLong();
        r.id = q.value(1);
        for (int c = 0; c < int(r.cells.size()); ++c)
            r.cells[c] = q.value(2 + c);
        rows.append(std::move(r));
    }
    return rows;
}

}  // namespace

// Reads a page in rowid order. Passing the last rowid of one page as afterRowid gives the next
// page, so afterRowid 0 with limit 100 returns the first 100 rows.
std::optional<QList<MemberRecord>> Store::memberRecords(const QString& table, qint64 afterRowid, int limit)
{
    std::optional<QSqlQuery> q = runOnMemberTable(
        table, QStringLiteral("select rowid, id, name, family, num, tart, targ from %1 where rowid > ? order by rowid limit ?"),
        {afterRowid, limit});
    if (!q)
        return std::nullopt;
    return memberRecordsOf(*q);
}

// Keeps row.id as given and returns the new rowid.
std::optional<qint64> Store::insertMemberRecord(const QString& table, const MemberRecord& row)
{
    const std::optional<QSqlQuery> q = runOnMemberTable(
        table, QStringLiteral("insert into %1 (id, name, family, num, tart, targ) values (?, ?, ?, ?, ?, ?)"),
        {row.id, row.cells[0], row.cells[1], row.cells[2], row.cells[3], row.cells[4]});
    return q ? std::optional<qint64>(q->lastInsertId().toLongLong()) : std::nullopt;
}

// Changes every column except id. It returns the number of rows changed, which is 0 when the rowid
// no longer exists.
std::optional<qint64> Store::updateMemberRecord(const QString& table, const MemberRecord& row)
{
    const std::optional<QSqlQuery> q = runOnMemberTable(
        table, QStringLiteral("update %1 set name = ?, family = ?, num = ?, tart = ?, targ = ? where rowid = ?"),
        {row.cells[0], row.cells[1], row.cells[2], row.cells[3], row.cells[4], row.rowid});
    return q ? std::optional<qint64>(q->numRowsAffected()) : std::nullopt;
}

std::optional<qint64> Store::deleteMemberRecord(const QString& table, qint64 rowid)
{
    const std::optional<QSqlQuery> q =
        runOnMemberTable(table, QStringLiteral("delete from %1 where rowid = ?"), {rowid});
    return q ? std::optional<qint64>(q->numRowsAffected()) : std::nullopt;
}

std::optional<QStringList> Store::memberNumbers(const QString& table)
{
    std::optional<QSqlQuery> q = runOnMemberTable(table, QStringLiteral("select num from %1"), {});
    if (!q)
        return std::nullopt;
    QStringList numbers;
    while (q->next())
        numbers.append(q->value(0).toString());
    return numbers;
}

std::optional<QList<MemberRecord>> Store::membersInIdOrder(const QString& table)
{
    std::optional<QSqlQuery> q = runOnMemberTable(
        table, QStringLiteral("select rowid, id, name, family, num, tart, targ from %1 order by id"), {});
    if (!q)
        return std::nullopt;
    return memberRecordsOf(*q);
}

// Inserts rows with consecutive ids starting at nextMemberId and ignores their own id. keepGoing
// receives the number of rows done every step rows, so step 500 calls it at 0, 500, 1000 and so
// on. Returning false gives Cancelled. When the transaction is this method's own, every row of the
// call is rolled back on Cancelled or Failed.
Store::AppendResult Store::appendMembers(const QString& table, const QList<MemberRecord>& rows,
                                         const std::function<bool(qint64)>& keepGoing, qint64 step)
{
    const QString quoted = checkedTable(table);
    if (quoted.isEmpty())
        return AppendResult::Failed;
    QSqlDatabase db = ADOConnection1();
    if (!db.isOpen()) {
        fail(QStringLiteral("بانک اطلاعات باز نیست"));
        return AppendResult::Failed;
    }
    // Inside createGroup()'s fill the transaction is open already and its owner ends it.
    const bool own = !m_inGroupTransaction;
    if (own && !db.transaction()) {
        fail(db.lastError().text());
        return AppendResult::Failed;
    }
    auto rollBack = [&](AppendResult result) {
        if (own)
            db.rollback();
        return result;
    };
    // The first id inside the transaction, so no other writer takes it meanwhile.
    const std::optional<qint64> firstId = nextMemberId(table);
    if (!firstId)
        return rollBack(AppendResult::Failed);
    {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("insert into ") + quoted
                       + QStringLiteral(" (id, name, family, num, tart, targ) values (?, ?, ?, ?, ?, ?)"))) {
            fail(q.lastError().text());
            return rollBack(AppendResult::Failed);
        }
        qint64 id = *firstId;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // i % step is 0 for the first row as well, so keepGoing is asked before anything is
            // inserted. A step of 0 or below never asks.
            if (keepGoing && step > 0 && i % step == 0 && !keepGoing(i))
                return rollBack(AppendResult::Cancelled);
            const MemberRecord& row = rows.at(i);
            // Only the id advances per row. The statement is prepared once and reused for every
            // row.
            q.bindValue(0, id++);
            for (int c = 0; c < int(row.cells.size()); ++c)
                q.bindValue(1 + c, row.cells[c]);
            if (!q.exec()) {
                fail(q.lastError().text());
                return rollBack(AppendResult::Failed);
            }
        }
    }
    // Inside createGroup's transaction nothing is committed here, and the owner commits or rolls
    // back.
    if (own && !db.commit()) {
        fail(db.lastError().text());
        return rollBack(AppendResult::Failed);
    }
    return AppendResult::Appended;
}

// beginGroupsBatch and commitGroupsBatch bracket many writes on the groups connection in one
// transaction. A failed commit rolls the whole batch back.
bool Store::beginGroupsBatch()
{
    QSqlDatabase db = ADOConnection1();
    return db.isOpen() && db.transaction();
}

bool Store::commitGroupsBatch()
{
    QSqlDatabase db = ADOConnection1();
    if (db.commit())
        return true;
    fail(db.lastError().text());
    db.rollback();
    return false;
}

// --- unsent numbers -------------------------------------------------------------

bool Store::appendUnsent(const QString& name, const QString& family, const QString& num)
{
    return exec(ADOConnection1(), QStringLiteral("insert into nosend (name, family, num) values (?, ?, ?)"),
                {textOrNull(name), textOrNull(family), QVariant(num)});
}

bool Store::clearUnsent()
{
    return exec(ADOConnection1(), QStringLiteral("delete from nosend"));
}

// --- messages -----------------------------------------------------------------

bool Store::appendSent(const SentRow& row)
{
    // The number is trimmed and cut to at most kSentNumMax characters before it is stored.
    const QString num = row.num.trimmed().left(store::kSentNumMax);
    return exec(ADOConnection2(), QStringLiteral("insert into send (num, time, date, pos, matn) values (?, ?, ?, ?, ?)"),
                {num, row.time, row.date, row.pos, row.matn});
}

std::optional<qint64> Store::insertSent(const SentRow& row)
{
    const QString num = row.num.trimmed().left(store::kSentNumMax);
    std::optional<QSqlQuery> q = run(ADOConnection2(),
                                     QStringLiteral("insert into send (num, time, date, pos, matn) values (?, ?, ?, ?, ?)"),
                                     {num, row.time, row.date, row.pos, row.matn});
    if (!q)
        return std::nullopt;
    return q->lastInsertId().toLongLong();
}

bool Store::appendCall(const QString& num, const QString& time, const QString& date)
{
    return exec(ADOConnection2(), QStringLiteral("insert into calls (num, time, date) values (?, ?, ?)"),
                {num, time, date});
}

bool Store::appendReceived(const ReceivedRow& row)
{
    return exec(ADOConnection2(), QStringLiteral("insert into reci (num, time, date, pos, matn) values (?, ?, ?, ?, ?)"),
                {row.num, row.time, row.date, row.pos, row.matn});
}

std::optional<qint64> Store::insertReceived(const ReceivedRow& row)
{
    const std::optional<QSqlQuery> q =
        run(ADOConnection2(), QStringLiteral("insert into reci (num, time, date, pos, matn) values (?, ?, ?, ?, ?)"),
            {row.num, row.time, row.date, row.pos, row.matn});
    if (!q)
        return std::nullopt;
    return q->lastInsertId().toLongLong();
}

// Replaces the text of one received row only when its current text equals one of oldTexts and its
// number matches, and marks it new. With two old texts the clause ends "in (?, ?)". An empty list
// returns 0 without touching the database. The result is the number of rows changed.
std::optional<int> Store::replaceReceivedText(qint64 rowid, const QString& num, const QStringList& oldTexts,
                                              const QString& text)
{
    if (oldTexts.isEmpty())
        return 0;
    QString sql = QStringLiteral("update reci set matn = ?, pos = ? where rowid = ? and num = ? and matn in (");
    QVariantList values{text, store::kReceivedNew, rowid, num};
    for (qsizetype i = 0; i < oldTexts.size(); ++i) {
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
        values << oldTexts.at(i);
    }
    sql += u')';
    const std::optional<QSqlQuery> q = run(ADOConnection2(), sql, values);
    if (!q)
        return std::nullopt;
    return q->numRowsAffected();
}

std::optional<qint64> Store::countReceived(ReceivedCount which)
{
    // count(pos) counts only rows whose pos is not NULL.
    QString sql = QStringLiteral("select count(pos) as cu from reci");
    QVariantList values;
    if (which != ReceivedCount::All) {
        sql += QStringLiteral(" where pos=?");
        values << (which == ReceivedCount::Read ? store::kReceivedRead : store::kReceivedNew);
    }
    const auto v = scalar(ADOConnection2(), sql, values);
    if (!v)
        return std::nullopt;
    return v->toLongLong();
}


// --- mailbox grids --------------------------------------------------------------

bool Store::mailboxDatabase(const QString& table, const QStringList& columns, QSqlDatabase* db)
{
    // Every column name and the table name must pass isSafeTableName. "send" and "reci" use the
    // messages connection, and every other table uses the groups connection.
    QStringList names = columns;
    names << table;
    for (const QString& name : std::as_const(names)) {
        if (!isSafeTableName(name))
            return fail(QStringLiteral("نام جدول نامعتبر است: %1").arg(name));
    }
    const bool messages = table == QLatin1String("send") || table == QLatin1String("reci");
    *db = messages ? ADOConnection2() : ADOConnection1();
    if (!db->isOpen())
        return fail(QStringLiteral("بانک اطلاعات باز نیست"));
    return true;
}

std::optional<QList<qint64>> Store::rowids(const QString& table)
{
    QSqlDatabase db;
    if (!mailboxDatabase(table, {}, &db))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The result comes in rowid order, ascending.
    if (!q.exec(QStringLiteral("select rowid from ") + quotedTable(table) + QStringLiteral(" order by rowid"))) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<qint64> ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

std::optional<qint64> Store::lastRowid(const QString& table)
{
    QSqlDatabase db;
    if (!mailboxDatabase(table, {}, &db))
        return std::nullopt;
    const auto v = scalar(db, QStringLiteral("select max(rowid) from ") + quotedTable(table));
    if (!v)
        return std::nullopt;
    // An empty table gives NULL, and the result is then 0.
    return v->isNull() ? 0 : v->toLongLong();
}

// Reads the rows whose rowid lies from first to last, both included. Each row's values follow the
// order of columns, and rowids missing from the range are simply absent.
std::optional<QList<TableRow>> Store::readRows(const QString& table, const QStringList& columns, qint64 first,
                                               qint64 last)
{
    QSqlDatabase db;
    if (!mailboxDatabase(table, columns, &db))
        return std::nullopt;
    QStringList quoted;
    for (const QString& c : columns)
        quoted << db.driver()->escapeIdentifier(c, QSqlDriver::FieldName);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select rowid") + (quoted.isEmpty() ? QString() : QStringLiteral(", ") + quoted.join(u','))
              + QStringLiteral(" from ") + quotedTable(table)
              + QStringLiteral(" where rowid >= ? and rowid <= ? order by rowid"));
    q.addBindValue(first);
    q.addBindValue(last);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    QList<TableRow> rows;
    while (q.next()) {
        TableRow r;
        r.rowid = q.value(0).toLongLong();
        for (int i = 0; i < columns.size(); ++i)
            r.values.append(q.value(i + 1));
        rows.append(std::move(r));
    }
    return rows;
}

std::optional<QVariant> Store::readValue(const QString& table, const QString& column, qint64 rowid)
{
    QSqlDatabase db;
    if (!mailboxDatabase(table, {column}, &db))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("select ") + db.driver()->escapeIdentifier(column, QSqlDriver::FieldName)
              + QStringLiteral(" from ") + quotedTable(table) + QStringLiteral(" where rowid = ?"));
    q.addBindValue(rowid);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    // A missing row gives an invalid QVariant, the same value a NULL cell gives.
    return q.next() ? q.value(0) : QVariant();
}

bool Store::deleteRow(const QString& table, qint64 rowid)
{
    QSqlDatabase db;
    if (!mailboxDatabase(table, {}, &db))
        return false;
    return exec(db, QStringLiteral("delete from ") + quotedTable(table) + QStringLiteral(" where rowid = ?"), {rowid});
}

// Changes only a row that is still new. It answers true when exactly that row changed, and false
// when the row is already read or does not exist.
std::optional<bool> Store::markReceivedRead(qint64 rowid)
{
    const QSqlDatabase db = ADOConnection2();
    if (!db.isOpen()) {
        fail(QStringLiteral("بانک اطلاعات باز نیست"));
        return std::nullopt;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("update reci set pos = ? where rowid = ? and pos = ?"));
    q.addBindValue(store::kReceivedRead);
    q.addBindValue(rowid);
    q.addBindValue(store::kReceivedNew);
    if (!q.exec()) {
        fail(q.lastError().text());
        return std::nullopt;
    }
    return q.numRowsAffected() == 1;
}

} // namespace varkul
