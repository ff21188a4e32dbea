// The two databases of the program folder and every statement the application
// issues on them.
//
//   groups database   "varks.dll": `groups`, one member table per group (named by the
//                     group's number), and `nosend`, the member table of the
//                     unsent-numbers group
//   messages database "sere.dll": `send` (one row per send operation) and `reci`
//                     (one row per received message)
//
// Both files are opened once and never created: a missing or unreadable file, or one
// that lacks the tables it must hold, is a connection failure. Member table names pass
// quotedTableName() (the one table-name check) and values are always bound, never
// spliced into SQL. Counts, codes and ids are read as 64-bit values.
//
// Every operation returning bool / std::optional reports failure with false / nullopt
// and leaves the database's message in lastError().
#pragma once

#include "GroupListModel.h"
#include "Recipients.h"
#include "TableName.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <functional>
#include <optional>

namespace varkul {

namespace store {
inline const QString kGroupsFile = QStringLiteral("varks.dll");
inline const QString kMessagesFile = QStringLiteral("sere.dll");
inline const QString kUnsentTable = QStringLiteral("nosend");
inline const QString kUnsentGroupName = QStringLiteral("پیام های ارسال نشده");
inline const QString kConnectionFailed = QStringLiteral("سیستم در اتصال با بانک اطلاعات دچار مشکل گردید");
// `send`.`pos`
inline const QString kSentOk = QStringLiteral("ارسال");
inline const QString kSentFailed = QStringLiteral("عدم ارسال");
inline const QString kSentCancelled = QStringLiteral("انصراف");
// `reci`.`pos`
inline const QString kReceivedNew = QStringLiteral("جدید");
inline const QString kReceivedRead = QStringLiteral("خوانده شده");
// The column list of every member table and of `nosend`.
inline const QString kMemberColumns = QStringLiteral(
    "(id int,name varchar(40),family varchar(50),num varchar(15) not null,tart varchar(5),targ varchar(5))");
inline constexpr int kSentNumMax = 50;  // `send`.`num` keeps its first 50 characters
} // namespace store

// A member row. Empty texts are stored as empty (null) columns.
struct Member {
    std::optional<qint64> id;
    QString name, family, num, tart, targ;
};

// A member row as the member grids hold it: SQLite's rowid (so two rows with equal
// values stay two rows), the id, and name, family, num, tart, targ as stored (an empty
// column is a null QVariant).
struct MemberRecord {
    qint64 rowid = 0;
    QVariant id;
    std::array<QVariant, 5> cells;  // name, family, num, tart, targ
};

// A row of `send`. appendSent() trims num and cuts it to its first 50 characters.
struct SentRow {
    QString num, time, date, pos, matn;
};

// A row of `reci`.
struct ReceivedRow {
    QString num, time, date, pos = store::kReceivedNew, matn;
};

// One stored row of a mailbox table (`send`, `reci`, `nosend`): its rowid and the
// values of the columns asked for, in that order.
struct TableRow {
    qint64 rowid = 0;
    QVariantList values;
};

class Store : public QObject {
    Q_OBJECT
public:
    // The databases of folder (default: the program folder). Nothing is opened yet.
    explicit Store(QObject* parent = nullptr);
    explicit Store(const QString& folder, QObject* parent = nullptr);
    ~Store() override;

    QString folder() const { return m_folder; }
    QString groupsFile() const { return m_folder + store::kGroupsFile; }      // full path
    QString messagesFile() const { return m_folder + store::kMessagesFile; }  // full path

    // Opens both databases (each only when its file exists, is readable and holds its
    // tables: `groups`; `send` and `reci`). True when
    // both are open; otherwise the caller shows store::kConnectionFailed once and goes on.
    bool open();
    void close();
    // The groups connection alone (backup closes it while it copies "varks.dll").
    bool openGroups();
    void closeGroups();
    bool openMessages();
    // For reading only (varkul-cli report): like openMessages(), and on a full
    // disk, where SQLite cannot make the shared-memory file of the write-ahead
    // log, the database is read with that memory in the process instead (while
    // no other program has it open).
    bool openMessagesForReading();
    void closeMessages();
    bool groupsOpen() const;
    bool messagesOpen() const;

    QSqlDatabase ADOConnection1() const;   // groups database
    QSqlDatabase ADOConnection2() const;   // messages database

    GroupListModel* ADOQuery1() { return m_query1.get(); }   // the shared group list

    // Start-up check: when `nosend` does not exist, create it and add its `groups` row
    // (code 0, gcode "nosend", gname store::kUnsentGroupName), both or neither. Errors are
    // ignored (lastError() keeps them). An existing `nosend` is left as it is.
    void ensureUnsentTable();

    // quotedTableName() on the groups database: empty for a name that is refused.
    QString quotedTable(const QString& table) const;
    bool tableExists(const QString& table) const;
    bool ensureSimDay();
    bool ensureCalls();

    // --- groups -------------------------------------------------------------------
    // "select max(code+1) as ng from groups"; 1 when `groups` is empty.
    std::optional<qint64> nextGroupCode();
    // Exact, case-sensitive comparison over all rows, the unsent-numbers row included.
    std::optional<bool> groupNameExists(const QString& gname);
    // Appends the row (code, gname, gcode = decimal text of code).
    bool insertGroup(qint64 code, const QString& gname);
    // "create table <code>" + store::kMemberColumns.
    bool createMemberTable(qint64 code);
    // "drop table <gcode>".
    bool dropMemberTable(const QString& gcode);
    // Deletes the `groups` row of that member table.
    bool deleteGroupRow(const QString& gcode);

    enum class CreateGroupResult { Created, EmptyName, Duplicate, Failed };
    // The whole new-group step: trims the name, refuses an empty one and an existing one (nothing
    // written), takes nextGroupCode() (passing over a number whose table is still
    // present), then stores the row and creates the member table with its id index
    // in one transaction: both or neither.
    CreateGroupResult createGroup(const QString& gname, Group* created = nullptr);
    // The same, with `fill` run inside that transaction once the table is made: it adds
    // the group's first members (appendMembers() joins the open transaction). When fill
    // returns false the group is not made (Failed); a process killed before the end
    // leaves no group either, since nothing is committed until fill is done.
    CreateGroupResult createGroup(const QString& gname, Group* created, const std::function<bool(const Group&)>& fill);

    // --- members ------------------------------------------------------------------
    // The largest id + 1 ("select max(id) + 1 as mx from <table>", answered
    // from the id index); 1 for an empty table or one whose rows carry no id.
    std::optional<qint64> nextMemberId(const QString& table);
    // Adds the id index to a member table made before tables got one. Harmless when
    // it is already there.
    bool ensureIdIndex(const QString& table);
    bool appendMember(const QString& table, const Member& member);
    std::optional<qint64> memberCount(const QString& table);

    // --- member grids: rows by rowid, read a page at a time -------------------------
    // Up to `limit` rows with a rowid above afterRowid, in rowid order. The statement
    // runs to its end, so no statement stays pending on the table.
    std::optional<QList<MemberRecord>> memberRecords(const QString& table, qint64 afterRowid, int limit);
    // Stores the id and the cells as given (null stays null); the new row's rowid.
    std::optional<qint64> insertMemberRecord(const QString& table, const MemberRecord& row);
    // Writes the cells of the row with row.rowid; the number of rows changed (0 when
    // that row is gone).
    std::optional<qint64> updateMemberRecord(const QString& table, const MemberRecord& row);
    // Deletes the row with that rowid; the number of rows deleted.
    std::optional<qint64> deleteMemberRecord(const QString& table, qint64 rowid);

    // --- whole member tables (import and export) -----------------------------------
    // Every member's number, in stored order (an empty number as "").
    std::optional<QStringList> memberNumbers(const QString& table);
    // Every member in id order, with rowid and cells as memberRecords() gives them.
    std::optional<QList<MemberRecord>> membersInIdOrder(const QString& table);
    enum class AppendResult { Appended, Cancelled, Failed };
    // Adds rows (their cells as given; their id is ignored) numbered from
    // nextMemberId() upwards, in one transaction through one prepared statement:
    // all of them or none (inside createGroup()'s fill, in that transaction). keepGoing(n), when set, is asked before row n for every
    // n that is a multiple of `step`; false rolls back and gives Cancelled.
    AppendResult appendMembers(const QString& table, const QList<MemberRecord>& rows,
                               const std::function<bool(qint64)>& keepGoing = {}, qint64 step = 2000);

    // --- batches of small writes on the groups database ------------------------------
    // One transaction around many writes, so they reach the disk in one flush.
    // False when it cannot begin (the writes then go one by one) or commit.
    bool beginGroupsBatch();
    bool commitGroupsBatch();

    // --- unsent numbers -------------------------------------------------------------
    // One `nosend` row: name, family, num (empty ones left empty); id, tart, targ empty.
    bool appendUnsent(const QString& name, const QString& family, const QString& num);
    // "delete from nosend".
    bool clearUnsent();

    // --- messages -----------------------------------------------------------------
    bool appendSent(const SentRow& row);
    // Like appendSent(); the new row's rowid.
    std::optional<qint64> insertSent(const SentRow& row);
    bool appendReceived(const ReceivedRow& row);
    // `calls`: one incoming call (the caller, empty when unknown, and the
    // status-bar time and date). Calls are never rows of `reci`.
    bool appendCall(const QString& num, const QString& time, const QString& date);
    // Like appendReceived(); the new row's rowid.
    std::optional<qint64> insertReceived(const ReceivedRow& row);
    // `reci`: the row with rowid and num whose matn is one of oldTexts gets matn
    // text and pos store::kReceivedNew. The number of rows changed (0 when the row
    // is gone or holds another text); nullopt on failure.
    std::optional<int> replaceReceivedText(qint64 rowid, const QString& num, const QStringList& oldTexts,
                                           const QString& text);
    // The messages one SIM sent on one day (`simday` of the messages database;
    // sim: the modem's IMSI, else its port; day: "yyyy-MM-dd", empty for today).
    // 0 when none are counted; nullopt on failure.
    std::optional<qint64> simSentToday(const QString& sim, const QString& day = QString());
    // Counts one more message of sim on day; false with lastError() on failure.
    // While the messages database is open the count is written with the
    // recipients table (about once a second, and at every way out of a send).
    bool addSimSent(const QString& sim, const QString& day = QString());
    enum class ReceivedCount { All, Read, New };
    // "select count(pos) as cu from reci" [where pos='خوانده شده' | 'جدید'].
    std::optional<qint64> countReceived(ReceivedCount which);

    // --- mailbox grids (`send`, `reci` on the messages database, `nosend` on the
    // groups database), read a page at a time in stored order ----------------------
    // The rowids of every row of table, in stored order.
    std::optional<QList<qint64>> rowids(const QString& table);
    // The largest rowid of table (0 when it is empty).
    std::optional<qint64> lastRowid(const QString& table);
    // The rows whose rowid lies in [first, last], in stored order; columns by name.
    std::optional<QList<TableRow>> readRows(const QString& table, const QStringList& columns, qint64 first,
                                            qint64 last);
    // One column of one row (null when the row is gone or the column is empty).
    std::optional<QVariant> readValue(const QString& table, const QString& column, qint64 rowid);
    // Deletes one row; false with lastError() on failure (a row already gone is no failure).
    bool deleteRow(const QString& table, qint64 rowid);
    // `reci`: a row reading store::kReceivedNew becomes store::kReceivedRead. True when it
    // changed, false when it read anything else or is gone; nullopt on failure.
    std::optional<bool> markReceivedRead(qint64 rowid);

    // Who got each message (the recipients tables of the messages database,
    // made at open when missing).
    RecipientTable& recipients() { return *m_recipients; }

    QString lastError() const { return m_error; }

private:
    // Opens file and checks that it holds tables; a failure leaves db closed.
    bool openDatabase(QSqlDatabase& db, const QString& file, const QStringList& tables, bool writeAheadLog,
                      bool logIndexInMemory = false);
    // Prepares sql, binds values in order and runs it; nullopt with lastError() on failure.
    std::optional<QSqlQuery> run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
    bool exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {});
    // run() on the groups database with "%1" in sql standing for the member table, once
    // its name has passed checkedTable().
    std::optional<QSqlQuery> runOnMemberTable(const QString& table, const QString& sql, const QVariantList& values);
    std::optional<QVariant> scalar(const QSqlDatabase& db, const QString& sql,
                                   const QVariantList& values = {});
    bool fail(const QString& message);
    // quotedTable(), or empty with lastError() set when the name is refused.
    QString checkedTable(const QString& table);
    bool nameTaken(const QString& name);   // any table, view or index of that name
    bool createIdIndex(const QString& table, bool ifMissing);
    // The database of a mailbox table; false with lastError() for a name that is not
    // a table name or column names that are not column names.
    bool mailboxDatabase(const QString& table, const QStringList& columns, QSqlDatabase* db);

    QString m_folder;
    bool m_inGroupTransaction = false;   // createGroup() runs its fill
    QString m_groupsName, m_messagesName;   // connection names
    QString m_error;
    std::unique_ptr<GroupListModel> m_query1;
    std::unique_ptr<RecipientTable> m_recipients;
};

} // namespace varkul
