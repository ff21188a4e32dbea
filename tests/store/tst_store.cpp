// The two databases against real SQLite files made from the shipped schema.
#include "ProgramFolder.h"
#include "Schema.h"
#include "Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkul;

namespace {

// Writes the bytes in place of any earlier content. An empty array leaves a zero-length file,
// which the refusal cases use as a database file SQLite opens but that holds no tables.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as a fixed marker, not as an empty array. This keeps it from
// comparing equal to a zero-length file whose bytes were captured before the store ran.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Each test gets its own temporary folder holding both databases, made from the schema file whose
// path the build supplies. No test sees another's groups or messages.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Creating the temporary folder can fail. Without this check, every later step would work
        // on an empty path.
        ASSERT_TRUE(dir.isValid());
        QString error;
        // Passing null for the log means no log is wanted. The error text is filled only when
        // making the databases fails, and it is shown with the assertion.
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
            << error.toStdString();
    }

    // Opens a store on the folder and runs the start-up check.
    std::unique_ptr<Store> start()
    {
        auto s = std::make_unique<Store>(dir.path());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // can only be used in one returning void. A failed open is recorded and the store is still
        // returned.
        EXPECT_TRUE(s->open()) << s->lastError().toStdString();
        // The start-up check each test relies on: it makes the unsent-numbers table and its row in
        // groups when they are missing.
        s->ensureUnsentTable();
        return s;
    }

    // Returns every row of the query as strings, taking the column count from the query's record.
    // NULL becomes "<null>" so the tests can tell a stored NULL from an empty string.
    static QList<QStringList> rows(const QSqlDatabase& db, const QString& sql)
    {
        QList<QStringList> out;
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            out << row;
        }
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(StoreTest, OpensWithoutEverCreatingAMissingFile)
{
    // A folder without either database. The store must fail here and must not bring the files into
    // being as a side effect.
    QTemporaryDir empty;
    {
        Store s(empty.path());
        EXPECT_FALSE(s.open());
        EXPECT_FALSE(s.groupsOpen());
        EXPECT_FALSE(s.messagesOpen());
        // The error names the missing groups file, varks.dll.
        EXPECT_TRUE(s.lastError().contains(QStringLiteral("varks.dll"))) << s.lastError().toStdString();
        // Later operations fail with a message instead of touching anything.
        EXPECT_FALSE(s.nextGroupCode().has_value());
        // A store whose open failed refuses writes, and ensureUnsentTable then runs without
        // creating anything. The checks after the scope prove that no file appeared.
        EXPECT_FALSE(s.appendSent({QStringLiteral("1"), {}, {}, {}, {}}));
        s.ensureUnsentTable();
    }
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("varks.dll"))));
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("sere.dll"))));

    // Only one of the two present: that one opens, the store reports the failure.
    ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("sere.dll")), empty.filePath(QStringLiteral("sere.dll"))));
    // With only sere.dll present, open() still returns false as a whole. The messages side is open
    // and the groups side is not, and varks.dll is still not created.
    Store s(empty.path());
    EXPECT_FALSE(s.open());
    EXPECT_TRUE(s.messagesOpen());
    EXPECT_FALSE(s.groupsOpen());
    EXPECT_FALSE(QFile::exists(empty.filePath(QStringLiteral("varks.dll"))));
}

TEST_F(StoreTest, RefusesAFileThatIsNoDatabase)
{
    // A file SQLite opens but that lacks the tables of its database is refused like a
    // missing one, and nothing is written to it.
    const struct {
        const char* what;
        const char* file;
        const char* sql;   // run on an empty database made in place of the file
    } cases[] = {
        {"empty varks.dll", "varks.dll", nullptr},
        {"empty sere.dll", "sere.dll", nullptr},
        {"varks.dll without groups", "varks.dll", "create table other (x int)"},
        {"sere.dll without reci", "sere.dll", "create table send (num varchar(50))"},
    };
    // Each case starts from a full set of databases. It replaces one file with an empty one and,
    // when sql is given, puts an unrelated table in it, so SQLite can open the file but the
    // expected tables are absent.
    for (const auto& c : cases) {
        QTemporaryDir other;
        QString error;
        ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), other.path(), nullptr, &error));
        const QString path = other.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::remove(path));
        writeFile(path, {});
        if (c.sql) {
            // A named connection used only to prepare the file. The QSqlDatabase handle lives in
            // the inner scope so it is gone before removeDatabase. Qt warns and keeps the
            // connection if a handle is still alive at removal.
            const QString name = QStringLiteral("prepare");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                ASSERT_TRUE(db.open());
                ASSERT_TRUE(QSqlQuery(db).exec(QString::fromLatin1(c.sql)));
            }
            QSqlDatabase::removeDatabase(name);
        }
        // The bytes are taken before the store touches the file. The comparison after open,
        // ensureUnsentTable and close proves the refused file was left exactly as it was.
        const QByteArray before = readFile(path);
        Store s(other.path());
        EXPECT_FALSE(s.open()) << c.what;
        EXPECT_TRUE(s.lastError().contains(QString::fromLatin1(c.file))) << c.what << s.lastError().toStdString();
        // Compares the file name with store::kGroupsFile to pick the open flag that belongs to the
        // file under test.
        EXPECT_FALSE(QString::fromLatin1(c.file) == store::kGroupsFile ? s.groupsOpen() : s.messagesOpen()) << c.what;
        s.ensureUnsentTable();
        s.close();
        EXPECT_EQ(readFile(path), before) << c.what;
    }

    {
        QTemporaryDir other;
        // A folder named like the groups database: opening groups fails and leaves an error
        // message.
        ASSERT_TRUE(QDir(other.path()).mkdir(QStringLiteral("varks.dll")));
        Store s(other.path());
        EXPECT_FALSE(s.openGroups());
        EXPECT_FALSE(s.lastError().isEmpty());
    }
    const QString path = dir.filePath(QStringLiteral("varks.dll"));
    QFile::remove(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are no SQLite file. The size check afterwards shows the failed open did
    // not rewrite or truncate it.
    f.write(QByteArray(4096, 'x'));
    f.close();
    Store s(dir.path());
    EXPECT_FALSE(s.open());
    EXPECT_FALSE(s.groupsOpen());
    EXPECT_EQ(QFile(path).size(), 4096);
}

TEST_F(StoreTest, FolderWithSpacesAndPersianName)
{
    // The folder name holds spaces, Persian letters, '#' and '?'. Making the databases and opening
    // them under it are both expected to work.
    const QString sub = dir.filePath(QStringLiteral("برنامه ها #1?"));
    QString error;
    ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), sub, nullptr, &error));
    Store s(sub);
    EXPECT_TRUE(s.open()) << s.lastError().toStdString();
}

TEST_F(StoreTest, StartUpCheckOnFreshAndSecondStart)
{
    {
        // The first start on fresh databases. It gives the nosend table and a single groups row
        // with code 0, gcode "nosend" and the unsent group's name.
        auto s = start();
        EXPECT_TRUE(s->tableExists(QStringLiteral("nosend")));
        EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select code, gcode, gname from groups")),
                  (QList<QStringList>{{QStringLiteral("0"), QStringLiteral("nosend"), store::kUnsentGroupName}}));
        // The groups database keeps the rollback journal (the backup copies the file byte
        // for byte); the messages database writes ahead.
        EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("pragma journal_mode")).value(0).value(0),
                  QStringLiteral("delete"));
        EXPECT_EQ(rows(s->ADOConnection2(), QStringLiteral("pragma journal_mode")).value(0).value(0),
                  QStringLiteral("wal"));
        // One unsent number is added so the second start can show it keeps the table's contents.
        ASSERT_TRUE(s->appendUnsent(QStringLiteral("a"), {}, QStringLiteral("0912")));
    }
    auto s = start();
    // A second start adds no second groups row for the unsent table. It is still the only row, and
    // the number stored before is still there.
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select count(*) from groups")).value(0).value(0),
              QStringLiteral("1"));
    EXPECT_EQ(s->memberCount(QStringLiteral("nosend")), 1);

    // An existing nosend whose groups row went missing is not repaired.
    ASSERT_TRUE(s->deleteGroupRow(QStringLiteral("nosend")));
    // The old store is destroyed before the new one opens. Assigning start() directly would open
    // the new store while the old one still holds the same files.
    s.reset();
    s = start();
    // With the nosend table still present, its missing groups row is not recreated, so groups
    // stays empty.
    EXPECT_TRUE(rows(s->ADOConnection1(), QStringLiteral("select * from groups")).isEmpty());
}

TEST_F(StoreTest, GroupNumbersFollowTheLargestCode)
{
    auto s = start();
    // The next code is the largest code plus one. The unsent row's code 0 gives 1.
    EXPECT_EQ(s->nextGroupCode(), 1);   // the unsent-numbers row supplies the 0
    Group g;
    for (int code = 1; code <= 3; ++code) {
        ASSERT_EQ(s->createGroup(QStringLiteral("گروه %1").arg(code), &g), Store::CreateGroupResult::Created)
            << s->lastError().toStdString();
        EXPECT_EQ(g.code, code);
        EXPECT_EQ(g.gcode, QString::number(code));
        // A group's member table is named by its code written in decimal.
        EXPECT_TRUE(s->tableExists(QString::number(code)));
    }
    // Deleting the newest frees its number.
    ASSERT_TRUE(s->dropMemberTable(QStringLiteral("3")));
    ASSERT_TRUE(s->deleteGroupRow(QStringLiteral("3")));
    EXPECT_FALSE(s->tableExists(QStringLiteral("3")));
    // After group 3 goes, the largest code is 2 again, so the next is 3.
    EXPECT_EQ(s->nextGroupCode(), 3);
    ASSERT_EQ(s->createGroup(QStringLiteral("x"), &g), Store::CreateGroupResult::Created);
    EXPECT_EQ(g.code, 3);
    // Deleting an older one leaves a gap.
    ASSERT_TRUE(s->dropMemberTable(QStringLiteral("2")));
    ASSERT_TRUE(s->deleteGroupRow(QStringLiteral("2")));
    // Removing group 2 leaves codes 0, 1 and 3. The largest is 3, so the next is 4 and the gap at
    // 2 is not reused.
    EXPECT_EQ(s->nextGroupCode(), 4);
    // Dropping a table that is gone reports the failure.
    EXPECT_FALSE(s->dropMemberTable(QStringLiteral("2")));
    EXPECT_FALSE(s->lastError().isEmpty());

    // A completely empty groups table still gives a usable number.
    QSqlQuery(s->ADOConnection1()).exec(QStringLiteral("delete from groups"));
    // With no row at all, the next code is 1.
    EXPECT_EQ(s->nextGroupCode(), 1);
}

TEST_F(StoreTest, GroupNamesAreUniqueExactly)
{
    auto s = start();
    using R = Store::CreateGroupResult;
    // Both an empty name and, further on, a blank one are refused as EmptyName.
    EXPECT_EQ(s->createGroup(QString()), R::EmptyName);
    EXPECT_EQ(s->createGroup(QStringLiteral("دوستان")), R::Created);
    EXPECT_EQ(s->createGroup(QStringLiteral("دوستان")), R::Duplicate);
    // The unsent group's own name counts as taken, although the list normally hides that row.
    EXPECT_EQ(s->createGroup(store::kUnsentGroupName), R::Duplicate);   // hidden row takes part
    // Names are trimmed before the checks: no twin that only looks the same, no blank name.
    EXPECT_EQ(s->createGroup(QStringLiteral("دوستان ")), R::Duplicate);
    EXPECT_EQ(s->createGroup(QStringLiteral("\tدوستان")), R::Duplicate);
    EXPECT_EQ(s->createGroup(QStringLiteral("   ")), R::EmptyName);
    Group trimmed;
    EXPECT_EQ(s->createGroup(QStringLiteral(" Team "), &trimmed), R::Created);
    EXPECT_EQ(trimmed.gname, QStringLiteral("Team"));
    EXPECT_EQ(s->groupNameExists(QStringLiteral("Team")), std::optional<bool>(true));
    // The comparison is exact apart from the trimming: "team" differs from "Team" only in case and
    // is created.
    EXPECT_EQ(s->createGroup(QStringLiteral("team")), R::Created);      // case differs
    // Quotes and SQL in a name are only text.
    const QString odd = QStringLiteral("a'); drop table groups; --\"");
    EXPECT_EQ(s->createGroup(odd), R::Created);
    EXPECT_EQ(s->groupNameExists(odd), std::optional<bool>(true));
    // Five rows: the unsent row, دوستان, Team, team and the name holding quotes and SQL. That name
    // was stored as plain text and did not drop the table.
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select count(*) from groups")).value(0).value(0),
              QStringLiteral("5"));
}

TEST_F(StoreTest, CodesIdsAndCountsPast32BitsKeepTheirValue)
{
    auto s = start();
    // 3,000,000,000 is past 2^31, so any 32-bit step on the way would change the value.
    constexpr qint64 big = 3'000'000'000LL;   // past 2^31
    QSqlQuery q(s->ADOConnection1());
    // The row and its member table are made by hand. kMemberColumns is the column list appended
    // after the quoted table name.
    ASSERT_TRUE(q.exec(QStringLiteral("insert into groups (code, gname, gcode) values (%1, 'g', '%1')").arg(big)));
    ASSERT_TRUE(q.exec(QStringLiteral("create table \"%1\"").arg(big) + store::kMemberColumns));
    EXPECT_EQ(s->nextGroupCode(), big + 1);
    // A member id of 6,000,000,000 makes the next member id 6,000,000,001, again past 32 bits.
    ASSERT_TRUE(s->appendMember(QString::number(big), {big * 2, {}, {}, QStringLiteral("0912"), {}, {}}));
    EXPECT_EQ(s->nextMemberId(QString::number(big)), big * 2 + 1);
    ASSERT_TRUE(s->ADOQuery1()->refresh());
    // The group list read back from the database keeps the large code intact.
    EXPECT_EQ(s->ADOQuery1()->findByName(QStringLiteral("g")).value_or(Group{}).code, big);
    Group next;
    ASSERT_EQ(s->createGroup(QStringLiteral("h"), &next), Store::CreateGroupResult::Created)
        << s->lastError().toStdString();
    // Creating a group through the store continues from the large code, giving 3,000,000,001, and
    // makes its table.
    EXPECT_EQ(next.code, big + 1);
    EXPECT_TRUE(s->tableExists(QString::number(big + 1)));
}

TEST_F(StoreTest, LeftoverTablesArePassedOverAndNoHalfGroupIsLeft)
{
    auto s = start();
    // A member table "1" left behind (its group row gone, its drop failed) keeps its rows.
    QSqlQuery q(s->ADOConnection1());
    // A table "1" with no groups row, as a failed drop would leave it.
    ASSERT_TRUE(q.exec(QStringLiteral("create table \"1\" (x int)")));
    ASSERT_TRUE(q.exec(QStringLiteral("insert into \"1\" values (42)")));
    Group g;
    ASSERT_EQ(s->createGroup(QStringLiteral("a"), &g), Store::CreateGroupResult::Created)
        << s->lastError().toStdString();
    // The largest code is 0, so 1 would be next. The table "1" already exists, so the new group is
    // given 2 instead and the old table is left alone.
    EXPECT_EQ(g.code, 2);
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select x from \"1\"")).value(0).value(0), QStringLiteral("42"));

    // When any step of the creation fails, neither the row nor the table stays.
    ASSERT_TRUE(q.exec(QStringLiteral("create index \"3_id\" on groups(code)")));
    EXPECT_EQ(s->createGroup(QStringLiteral("b")), Store::CreateGroupResult::Failed);
    EXPECT_FALSE(s->lastError().isEmpty());
    // After the failure, neither the groups row for "b" nor table "3" remains.
    EXPECT_EQ(s->groupNameExists(QStringLiteral("b")), std::optional<bool>(false));
    EXPECT_FALSE(s->tableExists(QStringLiteral("3")));
}

TEST_F(StoreTest, MemberTablesWithNumericNames)
{
    auto s = start();
    Group g;
    ASSERT_EQ(s->createGroup(QStringLiteral("g"), &g), Store::CreateGroupResult::Created);
    // An empty member table gives id 1.
    EXPECT_EQ(s->nextMemberId(g.gcode), 1);
    ASSERT_TRUE(s->appendMember(g.gcode, {1, QStringLiteral("علی"), QStringLiteral("رضایی"),
                                          QStringLiteral("+989121234567"), QStringLiteral("03/08"), {}}));
    ASSERT_TRUE(s->appendMember(g.gcode, {7, {}, {}, QStringLiteral("0912"), {}, QStringLiteral("12/30")}));
    // Ids 1 and 7 are present, so the next is 8: the largest id plus one, not the row count plus
    // one.
    EXPECT_EQ(s->nextMemberId(g.gcode), 8);
    EXPECT_EQ(s->memberCount(g.gcode), 2);
    // Empty strings in a Member are stored as NULL, while the given texts are kept.
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select * from \"1\" where id=7")).value(0),
              (QStringList{QStringLiteral("7"), QStringLiteral("<null>"), QStringLiteral("<null>"),
                           QStringLiteral("0912"), QStringLiteral("<null>"), QStringLiteral("12/30")}));
    // num is required.
    EXPECT_FALSE(s->appendMember(g.gcode, {9, QStringLiteral("x"), {}, QString(), {}, {}}));

    // Names that are not the application's own never reach SQL.
    for (const QString& bad : {QStringLiteral("1; drop table groups"), QStringLiteral("\"1\""), QStringLiteral("[1]"),
                               QString()}) {
        EXPECT_FALSE(s->nextMemberId(bad).has_value());
        EXPECT_FALSE(s->dropMemberTable(bad));
        EXPECT_FALSE(s->appendMember(bad, {1, {}, {}, QStringLiteral("1"), {}, {}}));
        EXPECT_FALSE(s->memberRecords(bad, 0, 10).has_value());
        EXPECT_FALSE(s->insertMemberRecord(bad, {}).has_value());
        EXPECT_FALSE(s->updateMemberRecord(bad, {}).has_value());
        EXPECT_FALSE(s->deleteMemberRecord(bad, 1).has_value());
    }
    EXPECT_TRUE(s->tableExists(QStringLiteral("groups")));
}

TEST_F(StoreTest, MemberRecordsAreReadAPageAtATimeAndWrittenByRowid)
{
    auto s = start();
    Group g;
    ASSERT_EQ(s->createGroup(QStringLiteral("g"), &g), Store::CreateGroupResult::Created);
    MemberRecord r;
    // Five cells with num third. Empty QVariants stand for columns left NULL.
    r.cells = {QStringLiteral("علی"), QVariant(), QStringLiteral("0912"), QVariant(), QStringLiteral("03/08")};
    for (int i = 0; i < 5; ++i)   // five equal rows without an id
        ASSERT_EQ(s->insertMemberRecord(g.gcode, r), i + 1) << s->lastError().toStdString();

    // Pages go by rowid: rows after rowid 0, at most 2 of them. This gives rowids 1 and 2.
    const auto first = s->memberRecords(g.gcode, 0, 2);
    ASSERT_TRUE(first.has_value()) << s->lastError().toStdString();
    ASSERT_EQ(first->size(), 2);
    EXPECT_EQ(first->at(1).rowid, 2);
    EXPECT_TRUE(first->at(0).id.isNull());
    EXPECT_TRUE(first->at(0).cells[1].isNull());   // an empty column stays null
    EXPECT_EQ(first->at(0).cells[4].toString(), QStringLiteral("03/08"));
    // The next page starts after the last rowid seen, 2, and returns the remaining 3, beginning
    // with rowid 3.
    const auto rest = s->memberRecords(g.gcode, first->back().rowid, 10);
    ASSERT_TRUE(rest.has_value());
    ASSERT_EQ(rest->size(), 3);
    EXPECT_EQ(rest->front().rowid, 3);

    // One of the equal rows changes and goes; the others stay.
    MemberRecord changed = rest->front();
    changed.cells[2] = QStringLiteral("0935");
    // The update and the delete address a row by its rowid, so only rowid 3 changes and only rowid
    // 4 goes among the equal rows. What is left, in rowid order, is rowids 1, 2, 3 and 5: 0912,
    // 0912, 0935, 0912.
    EXPECT_EQ(s->updateMemberRecord(g.gcode, changed), 1);
    EXPECT_EQ(s->deleteMemberRecord(g.gcode, 4), 1);
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select num from \"1\" order by rowid")),
              (QList<QStringList>{{QStringLiteral("0912")}, {QStringLiteral("0912")}, {QStringLiteral("0935")},
                                  {QStringLiteral("0912")}}));
    // A row that is gone changes nothing, and says so.
    EXPECT_EQ(s->deleteMemberRecord(g.gcode, 4), 0);
    changed.rowid = 4;
    EXPECT_EQ(s->updateMemberRecord(g.gcode, changed), 0);
    // num is required.
    changed.cells[2] = QVariant();
    // A NULL number makes the insert fail with an error message.
    EXPECT_FALSE(s->insertMemberRecord(g.gcode, changed).has_value());
    EXPECT_FALSE(s->lastError().isEmpty());
}

TEST_F(StoreTest, AppendedMembersComeAllOrNoneWithIdsAfterTheLargest)
{
    auto s = start();
    Group g;
    ASSERT_EQ(s->createGroup(QStringLiteral("g"), &g), Store::CreateGroupResult::Created);
    // A member with id 7 already exists, so appended rows are expected from 8 on.
    ASSERT_TRUE(s->appendMember(g.gcode, Member{7, QStringLiteral("a"), {}, QStringLiteral("0911"), {}, {}}));
    auto batch = [](std::initializer_list<const char*> numbers) {
        QList<MemberRecord> rows;
        for (const char* n : numbers) {
            MemberRecord r;
            // Each batch row carries id 1. The stored ids show it is replaced by ids after the
            // table's largest.
            r.id = 1;  // ignored: ids follow the table's largest
            r.cells = {QStringLiteral("نام"), QVariant(), n ? QVariant(QString::fromLatin1(n)) : QVariant(),
                       QVariant(), QStringLiteral("03/08")};
            rows.append(r);
        }
        return rows;
    };
    const auto ids = [&] { return rows(s->ADOConnection1(), QStringLiteral("select id, num from \"1\" order by id")); };
    const QList<QStringList> before = ids();

    // A row that cannot be stored (no number) takes the rows before it back too.
    EXPECT_EQ(s->appendMembers(g.gcode, batch({"0912", nullptr, "0913"})), Store::AppendResult::Failed);
    EXPECT_FALSE(s->lastError().isEmpty());
    EXPECT_EQ(ids(), before);
    // Cancelled at the second check: nothing stays.
    QList<qint64> asked;
    // The callback is asked with the count of rows done: first at 0, then after every 2 rows. It
    // answers true at 0 and false at 2, which cancels, and none of the three rows stays.
    EXPECT_EQ(s->appendMembers(g.gcode, batch({"0912", "0913", "0914"}),
                               [&](qint64 n) { asked << n; return n < 2; }, 2),
              Store::AppendResult::Cancelled);
    EXPECT_EQ(asked, (QList<qint64>{0, 2}));
    EXPECT_EQ(ids(), before);

    ASSERT_EQ(s->appendMembers(g.gcode, batch({"0912", "0913"})), Store::AppendResult::Appended);
    // Two rows appended after id 7 get 8 and 9.
    EXPECT_EQ(ids(), (QList<QStringList>{{"7", "0911"}, {"8", "0912"}, {"9", "0913"}}));
    EXPECT_EQ(s->memberNumbers(g.gcode), (QStringList{"0911", "0912", "0913"}));
    const auto all = s->membersInIdOrder(g.gcode);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->at(1).cells[0].toString(), QStringLiteral("نام"));
    EXPECT_TRUE(all->at(1).cells[1].isNull());
    // Names that are no member table are refused before any SQL.
    EXPECT_EQ(s->appendMembers(QStringLiteral("1; drop table groups"), batch({"0915"})), Store::AppendResult::Failed);
    EXPECT_FALSE(s->memberNumbers(QStringLiteral("x\"y")).has_value());
}

TEST_F(StoreTest, IdenticalRowsAreEditedAndDeletedOneAtATime)
{
    auto s = start();
    // The same number failing in two groups of one all-groups send gives two equal rows.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(s->appendUnsent(QStringLiteral("علی"), {}, QStringLiteral("0912")));
    const auto ids = s->rowids(store::kUnsentTable);
    ASSERT_TRUE(ids.has_value()) << s->lastError().toStdString();
    ASSERT_EQ(ids->size(), 3);
    // The middle row is deleted by its rowid, leaving the first and the third.
    ASSERT_TRUE(s->deleteRow(store::kUnsentTable, ids->at(1))) << s->lastError().toStdString();
    EXPECT_EQ(s->memberCount(store::kUnsentTable), 2);
    // The read covers rowids from the first to the last and finds the two rows that are left.
    const auto read = s->readRows(store::kUnsentTable, {QStringLiteral("num")}, ids->front(), ids->back());
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2);
    MemberRecord first;
    first.rowid = ids->front();
    first.cells = {QStringLiteral("علی"), QVariant(), QStringLiteral("0935"), QVariant(), QVariant()};
    // Only the row with the first rowid changes, to 0935. The other equal row keeps 0912.
    EXPECT_EQ(s->updateMemberRecord(store::kUnsentTable, first), 1);
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select num from nosend")),
              (QList<QStringList>{{QStringLiteral("0935")}, {QStringLiteral("0912")}}));
}

TEST_F(StoreTest, GroupListHidesTheUnsentGroupUnlessAsked)
{
    auto s = start();
    ASSERT_EQ(s->createGroup(QStringLiteral("b")), Store::CreateGroupResult::Created);
    // The store's group list model is filled from the groups table by refresh().
    GroupListModel* list = s->ADOQuery1();
    ASSERT_TRUE(list->refresh());
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->rowOfName(store::kUnsentGroupName), -1);
    ASSERT_EQ(s->createGroup(QStringLiteral("a")), Store::CreateGroupResult::Created);
    // The model shows what its last refresh read, so a group created afterwards is not yet in it.
    EXPECT_EQ(list->rowCount(), 1);   // until re-read
    ASSERT_TRUE(list->refresh());
    EXPECT_EQ(list->rowCount(), 2);
    const auto a = list->findByName(QStringLiteral("a"));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->code, 2);
    EXPECT_EQ(a->gcode, QStringLiteral("2"));
    EXPECT_EQ(list->data(list->index(list->rowOfName(QStringLiteral("a")), list->gnameColumn())).toString(),
              QStringLiteral("a"));

    // Including the unsent group re-reads the list: three rows, with the unsent row (code 0, gcode
    // "nosend") first.
    ASSERT_TRUE(list->setIncludeUnsent(true));
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->groupAt(0).gcode, QStringLiteral("nosend"));
    EXPECT_EQ(list->groupAt(0).code, 0);
    ASSERT_TRUE(list->setIncludeUnsent(false));
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_F(StoreTest, UnsentNumbers)
{
    auto s = start();
    ASSERT_TRUE(s->appendUnsent(QStringLiteral("علی"), QString(), QStringLiteral("0912")));
    ASSERT_TRUE(s->appendUnsent(QString(), QStringLiteral("رضایی"), QStringLiteral("0935")));
    // The unsent table has six columns. The id and the columns not given stay NULL, and empty name
    // parts are stored as NULL too.
    EXPECT_EQ(rows(s->ADOConnection1(), QStringLiteral("select * from nosend")),
              (QList<QStringList>{
                  {"<null>", "علی", "<null>", "0912", "<null>", "<null>"},
                  {"<null>", "<null>", "رضایی", "0935", "<null>", "<null>"},
              }));
    EXPECT_EQ(s->memberCount(store::kUnsentTable), 2);
    ASSERT_TRUE(s->clearUnsent());
    EXPECT_EQ(s->memberCount(store::kUnsentTable), 0);
}

TEST_F(StoreTest, SentLogAndReceivedMessages)
{
    auto s = start();
    const QString longName = QString(60, QChar(u'گ'));
    // The group name is stored trimmed and cut to 50 characters. The status constant kSentOk is
    // stored as "ارسال".
    ASSERT_TRUE(s->appendSent({QStringLiteral("  گروه ") + longName + QStringLiteral("  "), QStringLiteral("09:05"),
                               QStringLiteral("1390 / 01 / 01"), store::kSentOk, QStringLiteral("سلام **")}));
    const auto sent = rows(s->ADOConnection2(), QStringLiteral("select * from send"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0][0], (QStringLiteral("گروه ") + longName).left(50));
    EXPECT_EQ(sent[0].mid(1), (QStringList{"09:05", "1390 / 01 / 01", "ارسال", "سلام **"}));

    // A received text of 303 characters comes back whole, with no cut like the group name's.
    const QString longText = QString(300, QChar(u'س')) + QStringLiteral("end");
    ASSERT_TRUE(s->appendReceived({QStringLiteral("+98912"), QStringLiteral("10:00"), QStringLiteral("1390/01/01"),
                                   store::kReceivedNew, longText}));
    ASSERT_TRUE(s->appendReceived({QStringLiteral("+98935"), QStringLiteral("10:01"), QStringLiteral("1390/01/01"),
                                   store::kReceivedRead, QStringLiteral("x")}));
    ASSERT_TRUE(s->appendReceived({QStringLiteral("+98935"), QStringLiteral("10:02"), QStringLiteral("1390/01/01"),
                                   store::kReceivedNew, QStringLiteral("y")}));
    EXPECT_EQ(rows(s->ADOConnection2(), QStringLiteral("select matn from reci")).value(0).value(0), longText);
    // Three received, two of them new and one read, so All, New and Read count 3, 2 and 1.
    EXPECT_EQ(s->countReceived(Store::ReceivedCount::All), 3);
    EXPECT_EQ(s->countReceived(Store::ReceivedCount::New), 2);
    EXPECT_EQ(s->countReceived(Store::ReceivedCount::Read), 1);
    EXPECT_EQ(s->rowids(QStringLiteral("reci"))->size(), 3);
}

TEST(ProgramFolder, EndsWithASeparatorAndCanBeOverridden)
{
    // The default is the executable's folder with a trailing slash, which needs the
    // QCoreApplication made in main.
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath() + u'/');
    // The folder is given without a slash, and programFile still joins with one.
    setProgramFolder(QStringLiteral("/tmp/x"));
    EXPECT_EQ(programFile(QStringLiteral("varks.dll")), QStringLiteral("/tmp/x/varks.dll"));
    setProgramFolder(QStringLiteral("/tmp/y/"));
    EXPECT_EQ(programFolder(), QStringLiteral("/tmp/y/"));
    // An empty folder brings back the default.
    setProgramFolder(QString());
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath() + u'/');
}

TEST(Schema, MakesMissingDatabasesOnlyAndKeepsFilledOnes)
{
    QTemporaryDir dir;
    QStringList log;
    QString error;
    ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), &log, &error));
    // A fresh folder logs two lines, one for each database made.
    EXPECT_EQ(log.size(), 2);
    {
        Store s(dir.path());
        ASSERT_TRUE(s.open());
        s.ensureUnsentTable();
        ASSERT_EQ(s.createGroup(QStringLiteral("kept")), Store::CreateGroupResult::Created);
    }
    log.clear();
    // A second run with the same schema logs nothing and keeps the group stored in between.
    ASSERT_TRUE(schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), &log, &error));
    EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
    {
        Store s(dir.path());
        ASSERT_TRUE(s.open());
        EXPECT_EQ(s.groupNameExists(QStringLiteral("kept")), std::optional<bool>(true));
    }

    // A changed schema makes the file anew and keeps the old one beside it.
    const QString changed = dir.filePath(QStringLiteral("changed.sql"));
    QFile f(changed);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A schema with one section for varks.dll whose groups table differs from the shipped one.
    f.write("-- database: varks.dll\ncreate table groups (code integer, gname varchar(60), gcode varchar(50));\n");
    f.close();
    ASSERT_TRUE(schema::makeDatabases(changed, dir.path(), &log, &error)) << error.toStdString();
    // The new file is made and the old one is kept beside it as varks.dll.old. The group "kept"
    // lives only in that old copy.
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("varks.dll.old"))));
    Store s(dir.path());
    ASSERT_TRUE(s.open());
    EXPECT_EQ(s.groupNameExists(QStringLiteral("kept")), std::optional<bool>(false));
}

TEST(Schema, RejectsTextWithoutSections)
{
    QList<schema::Section> sections;
    QString error;
    // A statement before any "-- database:" line has no database to go to, so parsing fails with
    // an error.
    EXPECT_FALSE(schema::parse(QStringLiteral("create table x (a int);"), &sections, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(schema::parse(QStringLiteral("-- database: a.db\ncreate table x (a int);\ncreate table y (b int);\n"),
                              &sections, &error));
    ASSERT_EQ(sections.size(), 1);
    // One section holding two statements, with a version above 0.
    EXPECT_EQ(sections[0].statements.size(), 2);
    EXPECT_GT(sections[0].version, 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the tests run; programFolder's default comes from
    // QCoreApplication::applicationDirPath.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
