// The block list in the send engine, through the real native engine against the
// simulated modem on real SQLite files: every mode and way of sending skips a
// blocked member (not sent, not a failure, not listed as unsent, a "blocked" row
// in the recipients table), a one-number send asks first, and a number written
// in another form is the same number.
#include "SendFixture.h"

#include "BlockList.h"
#include "Recipients.h"
#include "SenderPool.h"

#include <QSqlQuery>

using namespace sendtest;
using modemsim::FaultKind;
using varkul::BlockList;
using varkul::sending::SendEngine;
using varkul::sending::SendHooks;
namespace msg = varkul::sending::msg;
namespace blocklist = varkul::blocklist;

namespace {

QTemporaryDir* g_ports = nullptr;
modemsim::ModemSim* g_sim = nullptr;
TKylixSMS* g_control = nullptr;

const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

class BlockListSendTest : public ::testing::Test, public RecordedHooks {
protected:
    void SetUp() override
    {
        g_sim->clearFaults();
        g_sim->clearSent();
    }

    SendHooks hooks()
    {
        SendHooks h = RecordedHooks::hooks();
        h.recipientBlocked = [this](const QString& number) { blocked << number; };
        h.sendToBlocked = [this](const QString& number) {
            asked << number;
            return sendAnyway;
        };
        return h;
    }

    void block(const QStringList& numbers)
    {
        BlockList list(*pf.store);
        for (const QString& n : numbers)
            ASSERT_EQ(list.add(n, blocklist::kByHand, QStringLiteral("1405/09/25 10:00")), BlockList::Added::Added)
                << n.toStdString();
    }

    static QStringList sentNumbers(const modemsim::ModemSim& sim)
    {
        QStringList out;
        for (const auto& m : sim.sent())
            out << m.number;
        return out;
    }
    QStringList recipientStates() const
    {
        return pf.column("select num, state from recipients order by id", pf.store->ADOConnection2());
    }
    bool notedSkipped(qint64 n) const
    {
        return messages.contains(QString::number(n) + QLatin1Char(' ') + msg::kBlockedSkipped);
    }

    ProgramFolder pf;
    QStringList blocked, asked;
    bool sendAnyway = false;
};

}  // namespace

// Members 2 and 4 are blocked, each written in another form than the member's
// own: both group modes skip them and count nobody as failed.
TEST_F(BlockListSendTest, GroupAndAllGroupsSkipBlockedMembersInAnyForm)
{
    const QList<Person> members = people(5);  // 09120000001 .. 09120000005
    pf.addGroup(QStringLiteral("a"), members);
    pf.addGroup(QStringLiteral("b"), people(1, QStringLiteral("0935")));
    block({QStringLiteral("+989120000002"), QStringLiteral("00989120000004")});

    for (const SendMode mode : {SendMode::Group, SendMode::AllGroups}) {
        SCOPED_TRACE(mode == SendMode::Group ? "group" : "all groups");
        g_sim->clearSent();
        messages.clear();
        blocked.clear();
        OneModemEngine engine(*pf.store, *g_control, hooks(), pf.folder());
        SendRequest r = request(mode, QStringLiteral("hi **"));
        r.groupName = QStringLiteral("a");
        EXPECT_EQ(engine.run(r), SendResult::Completed);
        QStringList want{"09120000001", "09120000003", "09120000005"};
        if (mode == SendMode::AllGroups)
            want << "09350000001";
        EXPECT_EQ(sentNumbers(*g_sim), want);
        EXPECT_EQ(blocked, QStringList({"09120000002", "09120000004"}));
        EXPECT_EQ(engine.blockedCount(), 2);
        EXPECT_EQ(engine.failedCount(), 0);
        EXPECT_TRUE(pf.unsentRows().isEmpty());
        EXPECT_TRUE(notedSkipped(2)) << messages.join(" / ").toStdString();
        EXPECT_EQ(pf.logRows().last().section('|', 3, 3), QStringLiteral("ارسال"));
    }
    // The recipients table shows them as blocked.
    const QStringList states = recipientStates();
    EXPECT_TRUE(states.contains("09120000002|blocked"));
    EXPECT_TRUE(states.contains("09120000004|blocked"));
    EXPECT_EQ(states.filter("|blocked").size(), 4);  // two sends
}

// Failures, a stop and the rest of the group recorded: a blocked member is
// never put into the unsent-numbers list, neither as a failure nor as one of
// the members not reached.
TEST_F(BlockListSendTest, StoppedSendListsTheRestWithoutBlockedMembers)
{
    pf.addGroup(QStringLiteral("a"), people(6));
    block({QStringLiteral("09120000001"), QStringLiteral("+989120000005")});
    // Every message fails: error control with tolerance 1 stops after the second failure.
    g_sim->addFault(modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, -1, true));
    OneModemEngine engine(*pf.store, *g_control, hooks(), pf.folder());
    SendRequest r = request(SendMode::Group, QStringLiteral("hi"));
    r.groupName = QStringLiteral("a");
    r.errorControl = {true, 1};
    EXPECT_EQ(engine.run(r), SendResult::Stopped);
    EXPECT_EQ(engine.failedCount(), 2);  // 2 and 3 failed; 1 was skipped
    EXPECT_EQ(blocked, QStringList{"09120000001"});
    // 2 and 3 failed, 4 and 6 were not reached; 1 and 5 are blocked.
    EXPECT_EQ(pf.unsentNumbers(), QStringList({"09120000002", "09120000003", "09120000004", "09120000006"}));
}

// The unsent-numbers group: a number blocked since it was listed is not sent
// again and leaves the list, so a resend that reached everyone else clears it.
TEST_F(BlockListSendTest, ResendOfTheUnsentGroupSkipsAndDropsBlockedNumbers)
{
    for (const char* num : {"09121111111", "09122222222", "09123333333"})
        pf.store->appendUnsent({}, {}, num);
    varkul::TextFile::write(pf.file("pos.dat"), "header");
    varkul::TextFile::write(pf.file("lsn.dat"), "text");
    block({QStringLiteral("0098 912 222 2222")});
    pf.store->ADOQuery1()->setIncludeUnsent(true);
    pf.store->ADOQuery1()->refresh();
    OneModemEngine engine(*pf.store, *g_control, hooks(), pf.folder());
    SendRequest r = request(SendMode::Group, QStringLiteral("hi"));
    r.groupName = kUnsentName;
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(*g_sim), QStringList({"09121111111", "09123333333"}));
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("pos.dat")));
}

TEST_F(BlockListSendTest, RangeSkipsBlockedNumbers)
{
    block({QStringLiteral("+989120000002")});
    OneModemEngine engine(*pf.store, *g_control, hooks(), pf.folder());
    SendRequest r = request(SendMode::Range, QStringLiteral("hi"));
    r.rangeStart = 9120000001;
    r.rangeEnd = 9120000003;
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(*g_sim), QStringList({"09120000001", "09120000003"}));
    EXPECT_EQ(engine.sentCount(), 2);
    EXPECT_EQ(engine.failedCount(), 0);
    EXPECT_TRUE(notedSkipped(1));
}

// A one-number send to a blocked number asks; without a yes nothing is sent or
// logged; with one it goes out as typed. A number not on the list never asks.
TEST_F(BlockListSendTest, OneNumberSendToABlockedNumberAsksFirst)
{
    block({QStringLiteral("09121234567")});
    OneModemEngine engine(*pf.store, *g_control, hooks(), pf.folder());
    SendRequest r = request(SendMode::Number, QStringLiteral("hi"));
    r.number = QStringLiteral("+989121234567");
    EXPECT_EQ(engine.run(r), SendResult::Refused);
    EXPECT_EQ(asked, QStringList{"+989121234567"});
    EXPECT_TRUE(g_sim->sent().empty());
    EXPECT_TRUE(pf.logRows().isEmpty());

    sendAnyway = true;
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(*g_sim), QStringList{"+989121234567"});
    EXPECT_EQ(pf.logRows().size(), 1);

    asked.clear();
    r.number = QStringLiteral("09127654321");
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    EXPECT_TRUE(asked.isEmpty());
}

// Two modems side by side: the blocked member goes to neither.
TEST_F(BlockListSendTest, SeveralModemsSkipBlockedMembers)
{
    modemsim::ModemSim second;
    TKylixSMS control;
    control.setEngineName("native");
    control.setConnectionParameter(QString::fromStdString(second.devicePath()) + QStringLiteral(", 115200"));
    control.setRejectIncomingCall(0);
    ASSERT_GT(control.Connect(), 0) << control.LastError().toStdString();
    varkul::sending::SenderPool pool;
    pool.add(std::make_shared<varkul::sending::ControlSender>(g_control, false, varkul::sending::SenderProfile{"1"}));
    pool.add(std::make_shared<varkul::sending::ControlSender>(&control, false, varkul::sending::SenderProfile{"2"}));
    pf.addGroup(QStringLiteral("a"), people(6));
    block({QStringLiteral("09120000003"), QStringLiteral("09120000004")});
    SendEngine engine(*pf.store, pool, hooks(), pf.folder());
    SendRequest r = request(SendMode::Group, QStringLiteral("hi"));
    r.groupName = QStringLiteral("a");
    EXPECT_EQ(engine.run(r), SendResult::Completed);
    QStringList all = sentNumbers(*g_sim) + sentNumbers(second);
    all.sort();
    EXPECT_EQ(all, QStringList({"09120000001", "09120000002", "09120000005", "09120000006"}));
    EXPECT_EQ(engine.blockedCount(), 2);
    control.Disconnect();
}

int main(int argc, char** argv)
{
    return runOnSimulatedModem(argc, argv, g_ports, g_sim, g_control);
}
