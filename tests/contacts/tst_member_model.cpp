// The member view behind both grids: paging, editing one row at a time,
// refusals, rows with equal values.

#include "GroupsDb.h"
#include "MemberTableModel.h"

#include <gtest/gtest.h>
#include <optional>

using namespace contacts;
using State = MemberTableModel::State;

namespace {

void fill(GroupsDb& g, const QString& table, int n)
{
    QSqlDatabase db = g.db();
    db.transaction();
    QSqlQuery q(db);
    q.prepare("insert into \"" + table + "\"(id, name, num) values (?, ?, ?)");
    for (int i = 1; i <= n; ++i) {
        q.addBindValue(i);
        q.addBindValue(QStringLiteral("n%1").arg(i));
        q.addBindValue(QStringLiteral("0912%1").arg(i));
        q.exec();
    }
    db.commit();
}

QString cell(const MemberTableModel& m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}

}  // namespace

TEST(MemberModel, ReadsAPageAtATimeAndCountsAll)
{
    GroupsDb g;
    g.create("big");
    g.create("other");
    fill(g, "1", 1000);
    MemberTableModel m(g.store());
    ASSERT_TRUE(m.open("1"));
    EXPECT_EQ(m.totalCount(), 1000);
    EXPECT_EQ(m.rowCount(), MemberTableModel::PageSize);
    EXPECT_TRUE(m.canFetchMore());

    // Rows not yet read hold no statement open: the database can still drop a table.
    EXPECT_TRUE(g.store().dropMemberTable("2")) << g.store().lastError().toStdString();

    while (m.canFetchMore())
        m.fetchMore();
    EXPECT_EQ(m.rowCount(), 1000);
    EXPECT_EQ(cell(m, 999, MemberTableModel::Name), "n1000");

    // A missing table, and names from `groups`.`gcode` that are no table name of the
    // store (quotes included), are refused before they reach SQL.
    for (const QString bad : {"99", "\"1\"", "1\" where 0=0 --", "1; drop table groups", "[1]", ""}) {
        EXPECT_FALSE(m.open(bad)) << bad.toStdString();
        EXPECT_FALSE(m.isOpen());
        EXPECT_FALSE(m.errorText().isEmpty());
        EXPECT_EQ(m.rowCount(), 0);
    }
    EXPECT_TRUE(g.hasTable("groups"));
}

TEST(MemberModel, EditIsStoredOrRefusedAndKept)
{
    GroupsDb g;
    g.create("a");
    fill(g, "1", 3);
    MemberTableModel m(g.store());
    ASSERT_TRUE(m.open("1"));

    struct {
        int column;
        QString value;
        std::optional<QString> storedAs;  // nothing: refused
    } cases[] = {
        {MemberTableModel::Name, "x'); drop table groups; --", "x'); drop table groups; --"},  // stored as typed
        // The number is cleaned up and checked as the add form does it.
        {MemberTableModel::Num, "1';drop--", "1"},
        {MemberTableModel::Num, QString::fromUtf8(" ۰۹۱۲ ٣٤-5 "), "091234" "5"},
        {MemberTableModel::Num, "+98 912", "+98912"},
        {MemberTableModel::Num, "abc", std::nullopt},
        {MemberTableModel::Num, "+", std::nullopt},
        {MemberTableModel::Num, QString(15, u'1'), QString(15, u'1')},
        {MemberTableModel::Num, QString(16, u'1'), std::nullopt},
        {MemberTableModel::Num, "", std::nullopt},
        {MemberTableModel::Name, QString(41, QChar(0x0628)), std::nullopt},
        {MemberTableModel::Tart, "3/8", "3/8"},  // no month-day check in the grid
        {MemberTableModel::Targ, "12/301", std::nullopt},
    };
    for (const auto& c : cases) {
        const QString before = g.scalar("select " + MemberTableModel::columnName(c.column) + " from \"1\" where id=2").toString();
        ASSERT_TRUE(m.setData(m.index(1, c.column), c.value));
        EXPECT_EQ(m.state(), State::Edit);
        EXPECT_EQ(m.post(), c.storedAs.has_value()) << c.value.toStdString();
        const QString now = g.scalar("select " + MemberTableModel::columnName(c.column) + " from \"1\" where id=2").toString();
        if (c.storedAs) {
            EXPECT_EQ(now, *c.storedAs) << c.value.toStdString();
            EXPECT_EQ(cell(m, 1, c.column), *c.storedAs) << c.value.toStdString();
            EXPECT_EQ(m.state(), State::Browse);
        } else {
            // Refused: the row keeps what was typed, in edit mode, with a reason.
            EXPECT_EQ(now, before);
            EXPECT_EQ(m.state(), State::Edit);
            EXPECT_EQ(cell(m, 1, c.column), c.value);
            EXPECT_FALSE(m.errorText().isEmpty());
            m.cancel();
            EXPECT_EQ(cell(m, 1, c.column), before);
        }
    }
    EXPECT_TRUE(g.hasTable("groups"));
    EXPECT_EQ(g.count("select count(*) from \"1\""), 3);
}

TEST(MemberModel, RowsWithEqualValuesStayApart)
{
    GroupsDb g;
    g.create("a");
    g.exec("insert into \"1\"(name, num) values ('same', '0912')");
    g.exec("insert into \"1\"(name, num) values ('same', '0912')");
    MemberTableModel m(g.store());
    ASSERT_TRUE(m.open("1"));

    ASSERT_TRUE(m.setData(m.index(0, MemberTableModel::Name), "changed"));
    ASSERT_TRUE(m.post());
    EXPECT_EQ(g.count("select count(*) from \"1\" where name='same'"), 1);

    ASSERT_TRUE(m.removeMember(1));
    EXPECT_EQ(g.count("select count(*) from \"1\""), 1);
    EXPECT_EQ(g.scalar("select name from \"1\"").toString(), "changed");
    EXPECT_EQ(m.totalCount(), 1);
}

TEST(MemberModel, InsertedRowIsStoredWithoutId)
{
    GroupsDb g;
    g.create("a");
    fill(g, "1", 300);  // more than one page: the new row is shown before its page is read
    MemberTableModel m(g.store());
    ASSERT_TRUE(m.open("1"));
    ASSERT_TRUE(m.insertBlank(0));
    EXPECT_EQ(m.state(), State::Insert);
    EXPECT_FALSE(m.post());  // an empty number is refused
    EXPECT_EQ(m.state(), State::Insert);
    ASSERT_TRUE(m.setData(m.index(0, MemberTableModel::Num), "0935"));
    ASSERT_TRUE(m.post());
    EXPECT_EQ(g.count("select count(*) from \"1\" where num='0935' and id is null"), 1);

    while (m.canFetchMore())
        m.fetchMore();
    EXPECT_EQ(m.rowCount(), 301);  // shown once, not again when its page is read
    EXPECT_EQ(m.totalCount(), 301);

    // An inserted row dropped before storing leaves nothing behind.
    ASSERT_TRUE(m.insertBlank(5));
    m.cancel();
    EXPECT_EQ(m.rowCount(), 301);
    EXPECT_EQ(cell(m, 5, MemberTableModel::Name), "n5");
}

TEST(MemberModel, AppendedMemberIsShownLast)
{
    GroupsDb g;
    g.create("a");
    fill(g, "1", 2);
    MemberTableModel m(g.store());
    ASSERT_TRUE(m.open("1"));
    MemberRow r;
    r.id = 3;
    r.name = "x";
    r.num = "1";
    ASSERT_TRUE(m.appendMember(r));
    EXPECT_EQ(m.rowCount(), 3);
    EXPECT_EQ(m.totalCount(), 3);
    EXPECT_EQ(cell(m, 2, MemberTableModel::Name), "x");
    m.close();
    EXPECT_FALSE(m.appendMember(r));
}
