// Groups and members on real SQLite files.

#include "Groups.h"
#include "GroupsDb.h"

#include <gtest/gtest.h>

using namespace contacts;

namespace {

// Converts UTF-8 literals, such as the Persian names, to QString.
QString fa(const char* s) { return QString::fromUtf8(s); }

// Records a failure unless the group was created, and returns its code.
qint64 create(GroupsDb& g, const QString& name)
{
    const CreateResult r = createGroup(g.db(), name);
    EXPECT_EQ(r.outcome, CreateResult::Created) << name.toStdString() << " " << r.error.toStdString();
    return r.code;
}

GroupRef ref(GroupsDb& g, qint64 code)
{
    QSqlQuery q(g.db());
    q.exec(QStringLiteral("select code, gname, gcode from groups where code=%1").arg(code));
    EXPECT_TRUE(q.next());
    return {q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
}

}  // namespace

// A new code is the highest in use plus one, and the group's table and gcode are that number as
// text.
TEST(Groups, NumbersFollowTheHighestInUse)
{
    GroupsDb g;
    EXPECT_EQ(create(g, "a"), 1);
    EXPECT_TRUE(g.hasTable("1"));
    EXPECT_EQ(g.scalar("select gcode from groups where code=1").toString(), "1");
    EXPECT_EQ(create(g, "b"), 2);
    EXPECT_EQ(create(g, "c"), 3);

    // Deleting the newest frees its number; deleting an older one leaves a gap.
    EXPECT_FALSE(deleteGroup(g.db(), ref(g, 3)).dropFailed);
    EXPECT_EQ(create(g, "c2"), 3);
    deleteGroup(g.db(), ref(g, 2));
    EXPECT_FALSE(g.hasTable("2"));
    EXPECT_EQ(create(g, "d"), 4);
    EXPECT_EQ(g.count("select count(*) from groups"), 4);  // unsent row, 1, 3, 4
}

TEST(Groups, EmptyGroupsTableStartsAtOne)
{
    GroupsDb g;
    // Even the unsent row is removed here.
    g.exec("delete from groups");
    EXPECT_EQ(create(g, "a"), 1);
}

TEST(Groups, NamesAreComparedExactly)
{
    // Only the empty name is refused. Case and trailing spaces make a name new, and names made
    // only of blanks are accepted.
    GroupsDb g;
    create(g, "Friends");
    struct {
        QString name;
        CreateResult::Outcome outcome;
    } cases[] = {
        {"", CreateResult::EmptyName},
        {"Friends", CreateResult::Duplicate},
        {fa("پیام های ارسال نشده"), CreateResult::Duplicate},  // the hidden unsent row counts
        {"friends", CreateResult::Created},
        {"Friends ", CreateResult::Created},
        {"   ", CreateResult::Created},
        {"x'); drop table groups; --", CreateResult::Created},
        {"\"1\"", CreateResult::Created},
        {QString(50, QChar(0x06CC)), CreateResult::Created},
    };
    for (const auto& c : cases) {
        const qint64 before = g.count("select count(*) from groups");
        const CreateResult r = createGroup(g.db(), c.name);
        EXPECT_EQ(r.outcome, c.outcome) << c.name.toStdString();
        // The row count grows by exactly one, and only on Created.
        EXPECT_EQ(g.count("select count(*) from groups"), before + (c.outcome == CreateResult::Created ? 1 : 0));
        if (c.outcome == CreateResult::Created) {
            QSqlQuery q(g.db());
            q.prepare("select gname from groups where code=?");
            q.addBindValue(r.code);
            ASSERT_TRUE(q.exec() && q.next());
            EXPECT_EQ(q.value(0).toString(), c.name);  // stored as typed, not trimmed
            EXPECT_TRUE(g.hasTable(QString::number(r.code)));
        }
    }
    // The SQL-looking name was stored as a value, so the groups table still exists.
    EXPECT_TRUE(g.hasTable("groups"));
}

TEST(Groups, CreateIsAllOrNothing)
{
    GroupsDb g;
    create(g, "a");
    // Something already named like the next group's id index makes the last
    // step of creating group 2 fail, after its row and table were made.
    g.exec("create table other(x int)");
    // SQLite index names share one namespace with tables, so group 2's "2_id" index cannot be
    // made. The row and table already created must then be undone.
    g.exec("create index \"2_id\" on other(x)");
    const CreateResult r = createGroup(g.db(), "b");
    EXPECT_EQ(r.outcome, CreateResult::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(g.count("select count(*) from groups where gname='b'"), 0);
    EXPECT_FALSE(g.hasTable("2"));

    // A refused insert of the row leaves no table either.
    g.exec("drop index \"2_id\"");
    // The trigger makes the groups-row insert abort.
    g.exec("create trigger refuse before insert on groups begin select raise(abort, 'refused'); end");
    EXPECT_EQ(createGroup(g.db(), "c").outcome, CreateResult::Failed);
    EXPECT_FALSE(g.hasTable("2"));
    g.exec("drop trigger refuse");
    // The failed attempts did not use up code 2.
    EXPECT_EQ(create(g, "c"), 2);
}

TEST(Groups, LeftoverTableIsNeverReused)
{
    GroupsDb g;
    create(g, "a");
    create(g, "b");
    // Group 2's row went, but its table (with a member) stayed behind.
    g.exec("delete from groups where code=2");
    g.exec("insert into \"2\"(id, num) values (1, '0912')");
    EXPECT_EQ(create(g, "c"), 3);
    EXPECT_EQ(g.count("select count(*) from \"2\""), 1);
}

TEST(Groups, DeleteReportsEachStepAndCarriesOn)
{
    GroupsDb g;
    create(g, "a");
    create(g, "b");

    {
        // A statement still reading keeps the database from dropping a table.
        g.exec("insert into \"1\"(id, num) values (1, '1')");
        g.exec("insert into \"1\"(id, num) values (2, '2')");
        // While this statement is part-way through table "1", SQLite refuses to drop it. The row
        // deletion is still attempted and succeeds. The block scope ends the statement before the
        // steps that follow.
        QSqlQuery reading(g.db());
        ASSERT_TRUE(reading.exec("select * from \"1\""));
        ASSERT_TRUE(reading.next());
        const DeleteResult r = deleteGroup(g.db(), ref(g, 1));
        EXPECT_TRUE(r.dropFailed);
        EXPECT_FALSE(r.dropError.isEmpty());
        EXPECT_FALSE(r.rowFailed);
    }
    EXPECT_EQ(g.count("select count(*) from groups where code=1"), 0);
    EXPECT_TRUE(g.hasTable("1"));

    // Now the drop succeeds and the row deletion aborts, leaving row 2 without a table.
    g.exec("create trigger keep before delete on groups begin select raise(abort, 'kept'); end");
    const DeleteResult r = deleteGroup(g.db(), ref(g, 2));
    EXPECT_FALSE(r.dropFailed);
    EXPECT_TRUE(r.rowFailed);
    EXPECT_FALSE(g.hasTable("2"));
    EXPECT_EQ(g.count("select count(*) from groups where code=2"), 1);
}

TEST(Groups, DeleteTouchesOnlyTheChosenGroup)
{
    GroupsDb g;
    create(g, "a");
    create(g, "b");
    deleteGroup(g.db(), ref(g, 1));
    // The remaining rows are the unsent row and group "b". The nosend table is untouched.
    EXPECT_EQ(g.count("select count(*) from groups"), 2);
    EXPECT_TRUE(findGroup(g.db(), "b").has_value());
    EXPECT_TRUE(g.hasTable("2"));
    EXPECT_TRUE(g.hasTable("nosend"));
}

TEST(Members, NextIdAndStoredRow)
{
    GroupsDb g;
    create(g, "a");
    MemberEntry e;
    e.mobile = "09120000001";

    // The second argument names the member table. The first id in an empty table is 1.
    AddResult r = addMember(g.db(), "1", e);
    ASSERT_EQ(r.outcome, AddResult::Stored) << r.message.toStdString();
    EXPECT_EQ(r.row.id.toLongLong(), 1);

    g.exec("insert into \"1\"(id, num) values (2, '2')");
    g.exec("insert into \"1\"(id, num) values (5, '5')");
    // The next id is the maximum id plus one: with ids 1, 2 and 5 present it is 6, and the
    // following add gets 7.
    EXPECT_EQ(addMember(g.db(), "1", e).row.id.toLongLong(), 6);

    // Stored as typed: quotes and SQL-looking text are values, never statements.
    e.nameOn = true;
    e.name = "Ro'b\"ert'); drop table groups; --";
    e.family = fa("  اکبری  ");
    e.birthOn = true;
    e.birthDay = "31";
    e.birthMonth = "06";
    r = addMember(g.db(), "1", e);
    ASSERT_EQ(r.outcome, AddResult::Stored);
    QSqlQuery q(g.db());
    ASSERT_TRUE(q.exec("select id, name, family, num, tart, targ from \"1\" where id=7") && q.next());
    EXPECT_EQ(q.value(1).toString(), e.name);
    // The family name is stored without its surrounding spaces.
    EXPECT_EQ(q.value(2).toString(), fa("اکبری"));
    EXPECT_EQ(q.value(3).toString(), "09120000001");
    // tart holds month/day from birthMonth and birthDay, and targ stays null.
    EXPECT_EQ(q.value(4).toString(), "06/31");
    EXPECT_TRUE(q.value(5).isNull());
    EXPECT_TRUE(g.hasTable("groups"));
}

TEST(Members, RowsWithoutIdStartAtOne)
{
    GroupsDb g;
    create(g, "a");
    // The maximum over ids that are all null is null, and addMember still starts at 1.
    g.exec("insert into \"1\"(num) values ('0912')");  // appended in the grid, no id
    MemberEntry e;
    e.mobile = "1";
    EXPECT_EQ(addMember(g.db(), "1", e).row.id.toLongLong(), 1);
}

TEST(Members, FailedAddStoresNothing)
{
    GroupsDb g;
    create(g, "a");
    MemberEntry e;
    e.mobile = "abc";
    AddResult r = addMember(g.db(), "1", e);
    EXPECT_EQ(r.outcome, AddResult::Refused);
    // A malformed mobile is refused with a message. A non-digit birth day is reported as Error, a
    // separate outcome.
    EXPECT_EQ(r.message, msg::BadMobile);

    e.mobile = "1";
    e.birthOn = true;
    e.birthDay = "a1";
    e.birthMonth = "01";
    r = addMember(g.db(), "1", e);
    EXPECT_EQ(r.outcome, AddResult::Error);

    // The member table is gone (another window deleted the group).
    e.birthOn = false;
    // Adding to a table that no longer exists is an Error that carries a message.
    g.exec("drop table \"1\"");
    r = addMember(g.db(), "1", e);
    EXPECT_EQ(r.outcome, AddResult::Error);
    EXPECT_FALSE(r.message.isEmpty());
    g.exec("create table \"1\"(id int, num varchar(15) not null)");
    EXPECT_EQ(g.count("select count(*) from \"1\""), 0);
}

TEST(Members, OlderTablesGainTheIdIndex)
{
    GroupsDb g;
    // An older table layout without the id index.
    g.exec("create table \"9\"(id int,name varchar(40),family varchar(50),num varchar(15) not null,"
           "tart varchar(5),targ varchar(5))");
    ensureIdIndex(g.db(), "9");
    ensureIdIndex(g.db(), "9");  // a second time changes nothing
    QSqlQuery q(g.db());
    ASSERT_TRUE(q.exec("explain query plan select max(id) + 1 as mx from \"9\"") && q.next());
    // Column 3 of SQLite's query-plan output is the detail text, which names the index used for
    // max(id).
    EXPECT_TRUE(q.value(3).toString().contains("INDEX")) << q.value(3).toString().toStdString();
}
