// Groups and members on real SQLite files, through the store.

#include "Groups.h"
#include "GroupsDb.h"

#include <gtest/gtest.h>

using namespace contacts;
using Result = varkul::Store::CreateGroupResult;

namespace {
QString fa(const char* s) { return QString::fromUtf8(s); }
}  // namespace

TEST(Groups, NumbersFollowTheHighestInUse)
{
    GroupsDb g;
    EXPECT_EQ(g.create("a").code, 1);
    EXPECT_TRUE(g.hasTable("1"));
    EXPECT_EQ(g.scalar("select gcode from groups where code=1").toString(), "1");
    EXPECT_EQ(g.create("b").code, 2);
    EXPECT_EQ(g.create("c").code, 3);

    // Deleting the newest frees its number; deleting an older one leaves a gap.
    EXPECT_FALSE(deleteGroup(g.store(), g.group(3)).dropFailed);
    EXPECT_EQ(g.create("c2").code, 3);
    deleteGroup(g.store(), g.group(2));
    EXPECT_FALSE(g.hasTable("2"));
    EXPECT_EQ(g.create("d").code, 4);
    EXPECT_EQ(g.count("select count(*) from groups"), 4);  // unsent row, 1, 3, 4
}

TEST(Groups, EmptyGroupsTableStartsAtOne)
{
    GroupsDb g;
    g.exec("delete from groups");
    EXPECT_EQ(g.create("a").code, 1);
}

TEST(Groups, NamesAreComparedExactly)
{
    GroupsDb g;
    g.create("Friends");
    struct {
        QString name;
        Result outcome;
        QString stored = {};  // when it differs from name
    } cases[] = {
        {"", Result::EmptyName},
        {"Friends", Result::Duplicate},
        {fa("پیام های ارسال نشده"), Result::Duplicate},  // the hidden unsent row counts
        {"friends", Result::Created},
        // Blanks at the ends are dropped before the checks: no look-alike twin, no blank name.
        {"Friends ", Result::Duplicate},
        {"   ", Result::EmptyName},
        {" Team\t", Result::Created, "Team"},
        {"x'); drop table groups; --", Result::Created},
        {"\"1\"", Result::Created},
        {QString(50, QChar(0x06CC)), Result::Created},
    };
    for (const auto& c : cases) {
        const qint64 before = g.count("select count(*) from groups");
        varkul::Group made;
        EXPECT_EQ(g.store().createGroup(c.name, &made), c.outcome) << c.name.toStdString();
        EXPECT_EQ(g.count("select count(*) from groups"), before + (c.outcome == Result::Created ? 1 : 0));
        if (c.outcome == Result::Created) {
            QSqlQuery q(g.db());
            q.prepare("select gname from groups where code=?");
            q.addBindValue(made.code);
            ASSERT_TRUE(q.exec() && q.next());
            EXPECT_EQ(q.value(0).toString(), c.stored.isEmpty() ? c.name : c.stored);
            EXPECT_TRUE(g.hasTable(QString::number(made.code)));
        }
    }
    EXPECT_TRUE(g.hasTable("groups"));
}

TEST(Groups, CreateIsAllOrNothing)
{
    GroupsDb g;
    g.create("a");
    // Something already named like the next group's id index makes the last
    // step of creating group 2 fail, after its row and table were made.
    g.exec("create table other(x int)");
    g.exec("create index \"2_id\" on other(x)");
    EXPECT_EQ(g.store().createGroup("b"), Result::Failed);
    EXPECT_FALSE(g.store().lastError().isEmpty());
    EXPECT_EQ(g.count("select count(*) from groups where gname='b'"), 0);
    EXPECT_FALSE(g.hasTable("2"));

    // A refused insert of the row leaves no table either.
    g.exec("drop index \"2_id\"");
    g.exec("create trigger refuse before insert on groups begin select raise(abort, 'refused'); end");
    EXPECT_EQ(g.store().createGroup("c"), Result::Failed);
    EXPECT_FALSE(g.hasTable("2"));
    g.exec("drop trigger refuse");
    EXPECT_EQ(g.create("c").code, 2);
}

TEST(Groups, LeftoverTableIsNeverReused)
{
    GroupsDb g;
    g.create("a");
    g.create("b");
    // Group 2's row went, but its table (with a member) stayed behind.
    g.exec("delete from groups where code=2");
    g.exec("insert into \"2\"(id, num) values (1, '0912')");
    EXPECT_EQ(g.create("c").code, 3);
    EXPECT_EQ(g.count("select count(*) from \"2\""), 1);
}

TEST(Groups, DeleteReportsEachStepAndCarriesOn)
{
    GroupsDb g;
    g.create("a");
    g.create("b");

    {
        // A statement still reading keeps the database from dropping a table.
        g.exec("insert into \"1\"(id, num) values (1, '1')");
        g.exec("insert into \"1\"(id, num) values (2, '2')");
        QSqlQuery reading(g.db());
        ASSERT_TRUE(reading.exec("select * from \"1\""));
        ASSERT_TRUE(reading.next());
        const DeleteResult r = deleteGroup(g.store(), g.group(1));
        EXPECT_TRUE(r.dropFailed);
        EXPECT_FALSE(r.dropError.isEmpty());
        EXPECT_FALSE(r.rowFailed);
    }
    EXPECT_EQ(g.count("select count(*) from groups where code=1"), 0);
    EXPECT_TRUE(g.hasTable("1"));

    g.exec("create trigger keep before delete on groups begin select raise(abort, 'kept'); end");
    const DeleteResult r = deleteGroup(g.store(), g.group(2));
    EXPECT_FALSE(r.dropFailed);
    EXPECT_TRUE(r.rowFailed);
    EXPECT_FALSE(g.hasTable("2"));
    EXPECT_EQ(g.count("select count(*) from groups where code=2"), 1);
}

TEST(Groups, DeleteTouchesOnlyTheChosenGroup)
{
    GroupsDb g;
    g.create("a");
    g.create("b");
    deleteGroup(g.store(), g.group(1));
    EXPECT_EQ(g.count("select count(*) from groups"), 2);
    EXPECT_EQ(g.count("select count(*) from groups where gname='b'"), 1);
    EXPECT_TRUE(g.hasTable("2"));
    EXPECT_TRUE(g.hasTable("nosend"));
}

namespace {

// The entry view opened on a group's table, as choosing the group leaves it.
struct EntryView {
    GroupsDb& g;
    MemberTableModel view;
    explicit EntryView(GroupsDb& db, const QString& table) : g(db), view(db.store())
    {
        EXPECT_TRUE(view.open(table)) << view.errorText().toStdString();
    }
    AddResult add(const MemberEntry& e) { return addMember(g.store(), view, e); }
};

}  // namespace

TEST(Members, NextIdAndStoredRow)
{
    GroupsDb g;
    g.create("a");
    EntryView v(g, "1");
    MemberEntry e;
    e.mobile = "09120000001";

    AddResult r = v.add(e);
    ASSERT_EQ(r.outcome, AddResult::Stored) << r.message.toStdString();
    EXPECT_EQ(r.row.id.toLongLong(), 1);
    EXPECT_EQ(v.view.totalCount(), 1);
    EXPECT_EQ(v.view.rowCount(), 1);

    g.exec("insert into \"1\"(id, num) values (2, '2')");
    g.exec("insert into \"1\"(id, num) values (5, '5')");
    EXPECT_EQ(v.add(e).row.id.toLongLong(), 6);

    // Stored as typed: quotes and SQL-looking text are values, never statements.
    e.nameOn = true;
    e.name = "Ro'b\"ert'); drop table groups; --";
    e.family = fa("  اکبری  ");
    e.birthOn = true;
    e.birthDay = "31";
    e.birthMonth = "06";
    r = v.add(e);
    ASSERT_EQ(r.outcome, AddResult::Stored) << r.message.toStdString();
    QSqlQuery q(g.db());
    ASSERT_TRUE(q.exec("select id, name, family, num, tart, targ from \"1\" where id=7") && q.next());
    EXPECT_EQ(q.value(1).toString(), e.name);
    EXPECT_EQ(q.value(2).toString(), fa("اکبری"));
    EXPECT_EQ(q.value(3).toString(), "09120000001");
    EXPECT_EQ(q.value(4).toString(), "06/31");
    EXPECT_TRUE(q.value(5).isNull());
    EXPECT_TRUE(g.hasTable("groups"));
    EXPECT_EQ(g.count("select count(*) from \"1\""), 5);
}

TEST(Members, RowsWithoutIdStartAtOne)
{
    GroupsDb g;
    g.create("a");
    g.exec("insert into \"1\"(num) values ('0912')");  // appended in the grid, no id
    EntryView v(g, "1");
    MemberEntry e;
    e.mobile = "1";
    EXPECT_EQ(v.add(e).row.id.toLongLong(), 1);
}

TEST(Members, FailedAddStoresNothing)
{
    GroupsDb g;
    g.create("a");
    MemberEntry e;
    e.mobile = "1";
    // No group chosen on the page yet.
    MemberTableModel closed(g.store());
    AddResult r = addMember(g.store(), closed, e);
    EXPECT_EQ(r.outcome, AddResult::Refused);
    EXPECT_EQ(r.message, msg::ChooseEntryGroup);

    EntryView v(g, "1");
    e.mobile = "abc";
    r = v.add(e);
    EXPECT_EQ(r.outcome, AddResult::Refused);
    EXPECT_EQ(r.message, msg::BadMobile);

    e.mobile = "1";
    e.birthOn = true;
    e.birthDay = "a1";
    e.birthMonth = "01";
    r = v.add(e);
    EXPECT_EQ(r.outcome, AddResult::Error);
    EXPECT_EQ(g.count("select count(*) from \"1\""), 0);

    // The member table went away behind the open view: a database error.
    e.birthOn = false;
    g.exec("drop table \"1\"");
    r = v.add(e);
    EXPECT_EQ(r.outcome, AddResult::Error);
    EXPECT_FALSE(r.message.isEmpty());
}

TEST(Members, IdIndexKeepsNextIdCheap)
{
    GroupsDb g;
    auto plan = [&](const QString& table) {
        QSqlQuery q(g.db());
        EXPECT_TRUE(q.exec("explain query plan select max(id) + 1 as mx from \"" + table + "\"") && q.next());
        return q.value(3).toString();
    };
    // New groups get the index with their table.
    g.create("a");
    EXPECT_TRUE(plan("1").contains("INDEX")) << plan("1").toStdString();

    // Older tables gain it on request, once.
    g.exec("create table \"9\"(id int,name varchar(40),family varchar(50),num varchar(15) not null,"
           "tart varchar(5),targ varchar(5))");
    EXPECT_FALSE(plan("9").contains("INDEX"));
    EXPECT_TRUE(g.store().ensureIdIndex("9"));
    EXPECT_TRUE(g.store().ensureIdIndex("9"));
    EXPECT_TRUE(plan("9").contains("INDEX"));
    EXPECT_EQ(g.store().nextMemberId("9"), 1);
}
