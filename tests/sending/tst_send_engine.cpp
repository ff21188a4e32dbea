// The send engine through the real native engine against the simulated modem,
// on real SQLite files: order of attempts, counts, stop tests, the unsent-numbers
// list and its files, the log row, the way out of every end.
#include "SendFixture.h"
#include "SmallDisk.h"

#include "SendJournal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>

#include <functional>
#include <QTimer>

using namespace sendtest;
using modemsim::FaultKind;
using varkul::sending::DateKind;
using varkul::sending::SendEngine;
using varkul::sending::SendHooks;
namespace msg = varkul::sending::msg;

namespace {

QTemporaryDir* g_ports = nullptr;
modemsim::ModemSim* g_sim = nullptr;
TKylixSMS* g_control = nullptr;

const QString kUnsentName = QStringLiteral("پیام های ارسال نشده");

class SendEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim().clearFaults();
        sim().clearSent();
        engine = std::make_unique<OneModemEngine>(*pf.store, *g_control, hooks(), pf.folder());
        active = engine.get();
    }

    modemsim::ModemSim& sim() { return *g_sim; }

    SendHooks hooks()
    {
        SendHooks h;
        h.connected = [this] { return connected; };
        h.stamp = [] { return varkul::sending::Stamp{"1405", "09", "25", "10:30"}; };
        h.message = [this](const QString& t) { messages << t; };
        h.question = [this](const QString& t) {
            questions << t;
            return answerOk;
        };
        h.stopDeviceRefresh = [this] { timer << "stop"; };
        h.startDeviceRefresh = [this] { timer << "start"; };
        h.showConnectionPage = [this] { pages << "connection"; };
        h.showUnsentPage = [this] { pages << "unsent"; };
        h.unsentCleared = [this] { ++cleared; };
        h.editorText = [this](const QString& t) { editor = t; };
        h.progressShown = [this](const QString& label, qint64 contacts, qint64) {
            shown << QStringLiteral("%1:%2").arg(label).arg(contacts);
            prepareNext();
        };
        h.progressClosed = [this](SendResult) { ++closed; };
        h.recipientDone = [this](const QString& number, bool sent) {
            done << number + (sent ? "+" : "-");
            ++doneCount;
            prepareNext();
        };
        return h;
    }

    // Faults for the next recipient of the run (1-based, across groups):
    // plan[n] attempts of it fail; cancelAt: cancelled during its attempt.
    void prepareNext()
    {
        const int next = doneCount + 1;
        sim().clearFaults();
        const int fails = plan.value(next, 0);
        if (fails > 0)
            sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::CmsError, 500, fails, true));
        if (faultsFor)
            faultsFor(next);
        if (cancelAt == next)  // pressed while the modem works on it
            QTimer::singleShot(0, [engine = active] { engine->cancel(); });
    }
    // Starts counting recipients again for another run.
    void again(const QMap<int, int>& newPlan = {})
    {
        plan = newPlan;
        doneCount = 0;
        done.clear();
        sim().clearSent();
    }

    QStringList sentNumbers() const
    {
        QStringList out;
        for (const auto& m : g_sim->sent())
            out << m.number;
        return out;
    }
    QStringList sentTexts() const
    {
        QStringList out;
        for (const auto& m : g_sim->sent())
            out << m.text;
        return out;
    }
    QStringList pos() const { return pf.text(QStringLiteral("pos.dat")).split(QStringLiteral("\r\n")); }
    QString logRow(const QString& num, const QString& state, const QString& text) const
    {
        return num + QStringLiteral("|10:30|1405 / 09 / 25|") + state + QLatin1Char('|') + text;
    }

    ProgramFolder pf;
    std::unique_ptr<SendEngine> engine;
    bool connected = true, answerOk = false;
    QStringList messages, questions, timer, pages, shown, done;
    QString editor;
    int cleared = 0, closed = 0, doneCount = 0, cancelAt = -1;
    SendEngine* active = nullptr;  // the engine prepareNext() cancels
    QMap<int, int> plan;  // overall recipient number (1-based) -> attempts that fail
    std::function<void(int next)> faultsFor;  // more faults for the next recipient
};

}  // namespace

TEST(Personalisation, RepoReplacesOnlyTheFirstPlaceholder)
{
    struct Case {
        const char *text, *name, *family, *expected;
    };
    const Case cases[] = {
        {"Hi ** !", "N", "F", "Hi N F !"},
        {"Hi ** !", nullptr, "F", "Hi F !"},
        {"Hi ** !", "N", nullptr, "Hi N !"},
        {"**", nullptr, nullptr, "**"},
        {"** and **", "N", "F", "N F and **"},
        {"a * b *", "N", "F", "a * b *"},
        {"***", "N", nullptr, "N*"},
        {"x**", " N ", nullptr, "x N "},
        {"", "N", "F", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendEngine::repo(QString::fromUtf8(c.text), QString::fromUtf8(c.name), !c.name,
                                   QString::fromUtf8(c.family), !c.family),
                  QString::fromUtf8(c.expected))
            << c.text;
}

TEST_F(SendEngineTest, GroupSendPersonalisesLogsAndLeavesTheListEmpty)
{
    pf.addGroup("دوستان", {{"علی", "رضایی", "09121111111", {}}, {{}, "کریمی", "09122222222", {}}, {"سارا", {}, "09123333333", {}}});
    SendRequest r = request(SendMode::Group, QStringLiteral("سلام ** عزیز"));
    r.groupName = QStringLiteral("دوستان");
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(), QStringList({"09121111111", "09122222222", "09123333333"}));
    EXPECT_EQ(sentTexts(), QStringList({"سلام علی رضایی عزیز", "سلام کریمی عزیز", "سلام سارا عزیز"}));
    EXPECT_EQ(shown, QStringList{"دوستان:3"});
    EXPECT_EQ(pf.logRows(), QStringList{logRow("گروه دوستان", "ارسال", "سلام ** عزیز")});
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("pos.dat")));
    EXPECT_FALSE(QFile::exists(pf.file("lsn.dat")));
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
    EXPECT_EQ(pf.text("ls.txt"), QStringLiteral("سلام ** عزیز"));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(timer, QStringList({"stop", "start"}));
    EXPECT_EQ(closed, 1);
}

TEST_F(SendEngineTest, FailedMembersAreRecordedOnceAndTheRetryQuestionCountsThem)
{
    pf.addGroup("g", people(5));
    plan = {{2, 2}, {3, 1}, {4, 2}};  // 2 and 4 fail twice, 3 only its first attempt
    answerOk = true;
    SendRequest r = request(SendMode::Group, QStringLiteral("text **"));
    r.groupName = QStringLiteral("g");
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(engine->failureCount(), 3);
    EXPECT_EQ(engine->sentCount(), 3);
    EXPECT_EQ(done, QStringList({"09120000001+", "09120000002-", "09120000003+", "09120000004-", "09120000005+"}));
    EXPECT_EQ(pf.unsentRows(), QStringList({"n2|f2|09120000002|<null>|<null>|<null>",
                                            "n4|f4|09120000004|<null>|<null>|<null>"}));
    EXPECT_EQ(pos(), QStringList({"تاریخ عملیات : 1405/09/25", "زمان عملیات : 10:30", "گروه ارسال  : g",
                                  "ذخیره ارسالهای ناموفق از ابتدا تا انتهای گروه : g", ""}));
    EXPECT_EQ(pf.text("lsn.dat"), QStringLiteral("text **"));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("به دلیل بروز مشکل در شبکه، ارسال پیام به 2 شماره با مشکل مواجه گردید\r\r      آیا")));
    EXPECT_EQ(pages, QStringList{"unsent"});
    EXPECT_EQ(pf.logRows(), QStringList{logRow("گروه g", "ارسال", "text **")});
}

TEST_F(SendEngineTest, StopTestsCountFirstAttemptFailuresAndListTheRest)
{
    struct Case {
        const char* what;
        QMap<int, int> plan;
        int cancelAt;
        bool errorControl;
        int tolerance;
        QStringList unsent;  // numbers, in recording order
        QString pos;
        QString message;     // the box after the send, if any
        int questions;
    };
    const QStringList all = {"09120000001", "09120000002", "09120000003", "09120000004", "09120000005"};
    const Case cases[] = {
        // Tolerance 1: the second first-attempt failure (member 3, sent on its
        // retry) stops the send; 3 has the message, 4 and 5 are the rest.
        {"retries that went out", {{1, 1}, {3, 1}}, -1, true, 1, all.mid(3), "عدم ارسال", msg::kSendFailed, 1},
        // Every first attempt failed, every retry went out, error control off: the
        // contact test does not hold when the whole group got it, a normal end.
        {"every retry went out", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, -1, false, 8, {}, "ارسال", {}, 0},
        // Tolerance 4: the fifth failure comes at the last member, and everyone got
        // the message: a normal end, no failure message.
        {"tolerance at the last member, everyone sent", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, -1, true, 4, {},
         "ارسال", {}, 0},
        // Tolerance 4 reached at the last member, who failed both attempts: a stop.
        {"tolerance at the last member, who failed", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}, -1, true, 4,
         all.mid(4), "عدم ارسال", msg::kSendFailed, 1},
        // Tolerance 1: the second first-attempt failure (3) stops the send; 1 and 3
        // failed both attempts and are listed once, then the rest.
        {"tolerance", {{1, 2}, {3, 2}}, -1, true, 1, {all[0], all[2], all[3], all[4]}, "عدم ارسال", msg::kSendFailed, 1},
        // Cancelled while member 3's first attempt failed: no retry, 3 is listed.
        {"cancel during failure", {{3, 1}}, 3, true, 8, all.mid(2), "انصراف", msg::kCancelled, 0},
        // Cancelled while member 2 was sent: 2 has the message.
        {"cancel after success", {}, 2, true, 8, all.mid(2), "انصراف", msg::kCancelled, 0},
        // Error control off: all five fail; the group's own size stops it at the last member.
        {"error control off", {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, -1, false, 8, all, "عدم ارسال",
         msg::kSendFailed, 1},
        // Error control off: every first attempt fails, only the last member's retry
        // goes out: the stop at the last member, with the failure message.
        {"error control off, one retry went out", {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}}, -1, false, 8,
         all.mid(0, 4), "عدم ارسال", msg::kSendFailed, 1},
    };
    for (const Case& c : cases) {
        ProgramFolder fresh;
        OneModemEngine e(*fresh.store, *g_control, hooks(), fresh.folder());
        active = &e;
        again(c.plan);
        cancelAt = c.cancelAt;
        messages.clear();
        questions.clear();
        timer.clear();
        fresh.addGroup("g", people(5));
        SendRequest r = request(SendMode::Group, QStringLiteral("t"));
        r.groupName = QStringLiteral("g");
        r.errorControl = {c.errorControl, c.tolerance};
        e.run(r);
        EXPECT_EQ(fresh.unsentNumbers(), c.unsent) << c.what;
        ASSERT_EQ(fresh.logRows().size(), 1) << c.what;
        EXPECT_EQ(fresh.logRows()[0].section('|', 3, 3), c.pos) << c.what;
        EXPECT_EQ(messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.what;
        EXPECT_EQ(questions.size(), c.questions) << c.what;
        EXPECT_EQ(timer, QStringList({"stop", "start"})) << c.what;
    }
    cancelAt = -1;
}

TEST_F(SendEngineTest, ToleranceEightStopsAfterTheNinthFirstAttemptFailure)
{
    pf.addGroup("g", people(12));
    for (int i = 1; i <= 12; ++i)
        plan[i] = 1;  // every first attempt fails, every retry goes out
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    EXPECT_EQ(engine->run(r), SendResult::Stopped);
    EXPECT_EQ(done.size(), 9);
    EXPECT_EQ(engine->sentCount(), 9);
    EXPECT_EQ(engine->failureCount(), 9);
    EXPECT_EQ(pf.unsentRows().size(), 3);  // members 10 to 12
    EXPECT_EQ(messages, QStringList{msg::kSendFailed});

    // Error control off: it never stops for that reason.
    ProgramFolder second;
    OneModemEngine e(*second.store, *g_control, hooks(), second.folder());
    active = &e;
    second.addGroup("g", people(12));
    again(plan);
    messages.clear();
    r.errorControl.enabled = false;
    EXPECT_EQ(e.run(r), SendResult::Completed);
    EXPECT_EQ(e.sentCount(), 12);
    EXPECT_EQ(e.failureCount(), 12);
    EXPECT_EQ(second.logRows().value(0).section('|', 3, 3), "ارسال");
    EXPECT_TRUE(messages.isEmpty());
}

// The engine sends a failed number twice, whatever the retries setting; the
// setting goes to the modem unchanged, which tries the message 1 + retries
// times within each send.
TEST_F(SendEngineTest, AFailingNumberGetsTwoSendsOfOnePlusRetriesAttempts)
{
    struct Case {
        const char* retries;
        int attempts;
    };
    for (const Case c : {Case{"0", 2}, Case{"1", 4}, Case{"3", 8}}) {
        again({{1, 10}});  // every attempt of the number fails
        sim().clearCommands();
        SendRequest n = request(SendMode::Number, QStringLiteral("t"));
        n.number = QStringLiteral("09121234567");
        n.control.sendRetryTimes = QString::fromLatin1(c.retries);
        EXPECT_EQ(engine->run(n), SendResult::Stopped) << c.retries;
        int cmgs = 0;
        for (const std::string& cmd : sim().commands())
            cmgs += cmd.rfind("AT+CMGS", 0) == 0 ? 1 : 0;
        EXPECT_EQ(cmgs, c.attempts) << c.retries;
        EXPECT_EQ(g_control->SendRetryTimes(), QString::fromLatin1(c.retries).toInt()) << c.retries;
        EXPECT_EQ(engine->failureCount(), 1) << c.retries;
    }
    // A retry that goes out: sent, one first-attempt failure.
    again({{1, 1}});
    SendRequest n = request(SendMode::Number, QStringLiteral("t"));
    n.number = QStringLiteral("09121234567");
    EXPECT_EQ(engine->run(n), SendResult::Completed);
    EXPECT_EQ(engine->failureCount(), 1);
    EXPECT_EQ(engine->failedCount(), 0);
}

TEST_F(SendEngineTest, AllGroupsCountsFailuresAcrossGroupsAndNamesTheGroupOfTheFirstRecord)
{
    pf.addGroup("a", people(2, "0911"));
    pf.addGroup("b", people(3, "0912"));
    pf.addGroup("c", people(3, "0913"));
    plan = {{3, 2}, {6, 2}};  // b's first member, c's first member
    SendRequest r = request(SendMode::AllGroups, QStringLiteral("t"));
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(shown, QStringList({"a:2", "b:3", "c:3"}));
    EXPECT_EQ(pf.unsentRows().size(), 2);
    EXPECT_EQ(pos().mid(2, 2), QStringList({"گروه ارسال  : کلیه گروه ها",
                                            "ذخیره ارسالهای ناموفق از اولین گروه تا انتهای گروه : b"}));
    EXPECT_EQ(pf.logRows()[0].section('|', 0, 0), "کلیه گروه ها");

    // Three failures so far in this send: a following group of 2 stops after its first member.
    ProgramFolder second;
    OneModemEngine e(*second.store, *g_control, hooks(), second.folder());
    second.addGroup("a", people(4, "0911"));
    second.addGroup("b", people(2, "0912"));
    active = &e;
    again({{1, 2}, {2, 2}, {3, 2}});
    SendRequest off = request(SendMode::AllGroups, QStringLiteral("t"));
    off.errorControl.enabled = false;
    EXPECT_EQ(e.run(off), SendResult::Stopped);
    EXPECT_EQ(done.size(), 5);  // all of a, then b's first member
    EXPECT_EQ(second.unsentNumbers(), QStringList({"09110000001", "09110000002", "09110000003", "09120000002"}));
}

TEST_F(SendEngineTest, AllGroupsStoppedOrCancelledListsTheGroupsNotReached)
{
    struct Case {
        const char* what;
        QMap<int, int> plan;
        int cancelAt;
        QStringList unsent;
        QString pos;
    };
    // Birthday filter 03/08: a's three members, b's first, c's only one.
    const Case cases[] = {
        {"stop in a", {{1, 2}, {2, 2}}, -1, {"0911", "0912", "0913", "0921", "0931"}, "عدم ارسال"},
        {"cancel in a", {}, 1, {"0912", "0913", "0921", "0931"}, "انصراف"},
        {"stop at b's last member", {{1, 2}, {4, 2}}, -1, {"0911", "0921", "0931"}, "عدم ارسال"},
        // Two first-attempt failures whose retries went out: at b's last member c
        // is not reached; at the very last member everyone got it, a normal end.
        {"retries out, stop at b's last member", {{1, 1}, {4, 1}}, -1, {"0931"}, "عدم ارسال"},
        {"retries out, stop at the last member", {{1, 1}, {5, 1}}, -1, {}, "ارسال"},
    };
    for (const Case& c : cases) {
        ProgramFolder fresh;
        OneModemEngine e(*fresh.store, *g_control, hooks(), fresh.folder());
        active = &e;
        again(c.plan);
        cancelAt = c.cancelAt;
        fresh.addGroup("a", {{"x", {}, "0911", "03/08"}, {"y", {}, "0912", "03/08"}, {"z", {}, "0913", "03/08"}});
        fresh.addGroup("b", {{"p", {}, "0921", "03/08"}, {"q", {}, "0922", "04/01"}});
        fresh.addGroup("c", {{"r", {}, "0931", "03/08"}});
        SendRequest r = request(SendMode::AllGroups, QStringLiteral("t"));
        r.errorControl = {true, 1};
        r.dateFilter = {true, DateKind::Birthday, "03", "08"};
        e.run(r);
        EXPECT_EQ(fresh.unsentNumbers(), c.unsent) << c.what;
        EXPECT_EQ(fresh.logRows().value(0).section('|', 3, 3), c.pos) << c.what;
        EXPECT_FALSE(QFile::exists(fresh.file("send.jnl"))) << c.what;
    }
    cancelAt = -1;
}

TEST_F(SendEngineTest, DateFilterWalksOnlyMatchingMembersAndNobodyIsANormalEnd)
{
    pf.addGroup("g", {{"a", {}, "0911", "03/08"}, {"b", {}, "0912", "03/09"}, {"c", {}, "0913", "03/08"}});
    pf.addGroup("empty", {});
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    r.dateFilter = {true, DateKind::Birthday, "03", "08"};
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(), QStringList({"0911", "0913"}));
    EXPECT_EQ(shown, QStringList{"g:2"});

    // Nobody to send to: nothing sent, contact count 0, a normal end with the
    // log row "ارسال" and no message box.
    struct Case {
        const char* what;
        SendMode mode;
        const char* group;
        bool filter;
        QStringList shown;
    };
    const Case cases[] = {
        {"no member matches", SendMode::Group, "g", true, {"g:0"}},
        {"no member in any group matches", SendMode::AllGroups, "", true, {"g:0", "empty:0"}},
        {"group without members", SendMode::Group, "empty", false, {"empty:0"}},
    };
    for (const Case& c : cases) {
        sim().clearSent();
        shown.clear();
        messages.clear();
        questions.clear();
        const qint64 rows = pf.logRows().size();
        r.mode = c.mode;
        r.groupName = QString::fromUtf8(c.group);
        r.dateFilter = {c.filter, DateKind::Contract, "03", "08"};
        EXPECT_EQ(engine->run(r), SendResult::Completed) << c.what;
        EXPECT_TRUE(sentNumbers().isEmpty()) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_TRUE(messages.isEmpty()) << c.what;
        EXPECT_TRUE(questions.isEmpty()) << c.what;
        ASSERT_EQ(pf.logRows().size(), rows + 1) << c.what;
        EXPECT_EQ(pf.logRows().last().section('|', 3, 3), "ارسال") << c.what;
        EXPECT_FALSE(QFile::exists(pf.file("send.jnl"))) << c.what;
    }
}

TEST_F(SendEngineTest, ResendListsAgainThoseWhoFailAgain)
{
    for (const char* num : {"0911", "0912", "0913"})
        pf.store->appendUnsent(num == QLatin1String("0911") ? "a" : "", num == QLatin1String("0911") ? "b" : "", num);
    varkul::TextFile::write(pf.file("pos.dat"), "header");
    varkul::TextFile::write(pf.file("lsn.dat"), "text");
    pf.store->ADOQuery1()->setIncludeUnsent(true);
    SendRequest r = request(SendMode::Group, QStringLiteral("hi **"));
    r.groupName = kUnsentName;
    // The date filter is not applied to a resend (the list's rows carry no dates).
    r.dateFilter = {true, DateKind::Birthday, "01", "01"};

    // 0912 fails again: it stays listed, the others leave the list; the files
    // now describe this resend, and the retry question counts the one left.
    plan = {{2, 2}};
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(sentTexts(), QStringList({"hi a b", "hi "}));
    EXPECT_EQ(pf.unsentNumbers(), QStringList{"0912"});
    EXPECT_EQ(pos().mid(2, 2), QStringList({"گروه ارسال  : " + kUnsentName,
                                            "ذخیره ارسالهای ناموفق از ابتدا تا انتهای گروه : " + kUnsentName}));
    EXPECT_EQ(pf.text("lsn.dat"), "hi **");
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral(" به 1 شماره ")));
    EXPECT_EQ(pf.logRows().last(), logRow("گروه " + kUnsentName, "ارسال", "hi **"));
    EXPECT_EQ(cleared, 0);

    // A resend that stops early: who got the message leaves, the rest stays.
    for (const char* num : {"0914", "0915", "0916"})
        pf.store->appendUnsent({}, {}, num);
    r.errorControl = {true, 1};
    again({{1, 2}, {3, 2}});  // 0912 and 0915 fail; 0916 is not reached
    EXPECT_EQ(engine->run(r), SendResult::Stopped);
    EXPECT_EQ(pf.unsentNumbers(), QStringList({"0912", "0915", "0916"}));

    // A resend that reaches everyone empties the list, deletes both files and says so.
    again();
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(), QStringList({"0912", "0915", "0916"}));
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("pos.dat")));
    EXPECT_FALSE(QFile::exists(pf.file("lsn.dat")));
    EXPECT_EQ(cleared, 1);
}

TEST_F(SendEngineTest, NewGroupSendReplacesAnOldListOnlyWhenItsHeaderExists)
{
    pf.addGroup("g", people(2));
    pf.store->appendUnsent({}, {}, "old");
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    plan = {{1, 2}};
    engine->run(r);  // no "pos.dat": the old row stays, the new one follows
    EXPECT_EQ(pf.unsentNumbers(), QStringList({"old", "09120000001"}));
    again();
    engine->run(r);  // "pos.dat" exists now: emptied first, and nothing fails
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("pos.dat")));
    EXPECT_EQ(cleared, 1);
}

TEST_F(SendEngineTest, NumberAndRangeModes)
{
    SendRequest n = request(SendMode::Number, QString());
    n.number = QStringLiteral("09121234567");
    EXPECT_EQ(engine->run(n), SendResult::Completed);
    EXPECT_EQ(editor, " ");
    EXPECT_EQ(shown, QStringList{"ارسال به یک نفر:1"});

    SendRequest r = request(SendMode::Range, QStringLiteral("a ** b"));
    r.rangeStart = 100;
    r.rangeEnd = 102;
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(sentNumbers(), QStringList({"09121234567", "0100", "0101", "0102"}));
    EXPECT_EQ(sentTexts(), QStringList({" ", "a ** b", "a ** b", "a ** b"}));
    EXPECT_EQ(pf.logRows(),
              QStringList({logRow("09121234567", "ارسال", " "), logRow("ارسال به بازه", "ارسال", "a ** b")}));
    EXPECT_TRUE(pf.unsentRows().isEmpty());

    // Refusals: nothing sent, nothing logged, the timer runs again.
    struct Refusal {
        qint64 start, end;
        QString message;
    };
    const Refusal refusals[] = {{5, 4, msg::kRangeReversed},
                                {0, 2147483647, msg::kRangeTooLarge},
                                {-9223372036854775807LL, 9223372036854775807LL, msg::kRangeTooLarge}};
    for (const Refusal& f : refusals) {
        messages.clear();
        timer.clear();
        r.rangeStart = f.start;
        r.rangeEnd = f.end;
        EXPECT_EQ(engine->run(r), SendResult::Refused);
        EXPECT_EQ(messages, QStringList{f.message});
        EXPECT_EQ(timer, QStringList({"stop", "start"}));
    }
    r.rangeStart = 7;
    r.rangeEnd = 7;
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(sim().sent().back().number, "07");
    EXPECT_EQ(pf.logRows().size(), 3);
}

TEST_F(SendEngineTest, RefusedSendsLogNothing)
{
    pf.addGroup("g", people(1));
    struct Case {
        SendMode mode;
        QString number, group;
        bool connected;
        QString message;
    };
    const Case cases[] = {
        {SendMode::Number, {}, {}, true, msg::kNoNumber},
        {SendMode::Group, {}, {}, true, msg::kNoGroup},
        {SendMode::Group, {}, "nope", true, msg::kNoGroup},
        {SendMode::Group, {}, "g", false, msg::kNotConnected},
    };
    for (const Case& c : cases) {
        messages.clear();
        timer.clear();
        pages.clear();
        connected = c.connected;
        SendRequest r = request(c.mode, "t");
        r.number = c.number;
        r.groupName = c.group;
        EXPECT_EQ(engine->run(r), SendResult::Refused);
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(timer, QStringList({"stop", "start"}));
        EXPECT_EQ(pages, c.connected ? QStringList() : QStringList{"connection"});
    }
    EXPECT_TRUE(sim().sent().empty());
    EXPECT_TRUE(pf.logRows().isEmpty());
    EXPECT_EQ(closed, 0);

    // No groups at all.
    ProgramFolder empty;
    OneModemEngine e(*empty.store, *g_control, hooks(), empty.folder());
    messages.clear();
    connected = true;
    EXPECT_EQ(e.run(request(SendMode::AllGroups, "t")), SendResult::Refused);
    EXPECT_EQ(messages, QStringList{msg::kNoGroups});
}

TEST_F(SendEngineTest, AnErrorBeforeTheFirstMessageLogsNothingAndSaysWhy)
{
    pf.addGroup("h", people(1));
    const QString gcode = pf.addGroup("g", people(3));
    pf.store->appendUnsent({}, {}, "old");
    varkul::TextFile::write(pf.file("pos.dat"), "header");
    struct Case {
        const char* what;
        std::function<void(SendRequest&)> arrange;
        QString reason;
    };
    const Case cases[] = {
        {"a settings box without a whole number", [](SendRequest& r) { r.control.sendTimeout = "2x"; },
         "'2x' is not a valid integer value"},
        {"ls.txt cannot be written", [this](SendRequest&) {
             QFile::remove(pf.file("ls.txt"));
             QDir(pf.folder()).mkdir("ls.txt");  // a folder where the file goes
         }, "ls.txt"},
        {"a member table that cannot be opened",
         [this, gcode](SendRequest&) {
             QDir(pf.folder()).rmdir("ls.txt");
             QSqlQuery(pf.store->ADOConnection1()).exec("drop table \"" + gcode + "\"");
         },
         {}},
    };
    for (const Case& c : cases) {
        messages.clear();
        timer.clear();
        closed = 0;
        SendRequest r = request(SendMode::Group, QStringLiteral("t"));
        r.groupName = QStringLiteral("g");
        c.arrange(r);
        EXPECT_EQ(engine->run(r), SendResult::Error) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].startsWith(msg::kNotStarted + "\n")) << c.what;
        EXPECT_TRUE(messages[0].contains(c.reason)) << c.what << ": " << messages[0].toStdString();
        EXPECT_TRUE(pf.logRows().isEmpty()) << c.what;
        EXPECT_EQ(pf.unsentRows().size(), 1) << c.what;  // the earlier list is untouched
        EXPECT_TRUE(QFile::exists(pf.file("pos.dat"))) << c.what;
        EXPECT_FALSE(QFile::exists(pf.file("send.jnl"))) << c.what;
        EXPECT_EQ(timer, QStringList({"stop", "start"})) << c.what;
        EXPECT_FALSE(engine->SendOk()) << c.what;
    }
    EXPECT_TRUE(sim().sent().empty());

    // After the first message an error ends the send logged "عدم ارسال": group h
    // went out, then g's table could not be opened.
    messages.clear();
    EXPECT_EQ(engine->run(request(SendMode::AllGroups, QStringLiteral("t"))), SendResult::Error);
    EXPECT_EQ(sim().sent().size(), 1u);
    EXPECT_EQ(pf.logRows(), QStringList{logRow("کلیه گروه ها", "عدم ارسال", "t")});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages[0].startsWith(msg::kNotStarted));
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
}

TEST_F(SendEngineTest, SideFileThatCannotBeWrittenEndsTheSend)
{
    pf.addGroup("g", people(2));
    QDir(pf.folder()).mkdir("lsn.dat");  // a folder where the message file goes
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    plan = {{1, 2}};
    EXPECT_EQ(engine->run(r), SendResult::Error);
    EXPECT_TRUE(done.isEmpty());  // nothing after the failing step
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(pf.logRows().last().section('|', 3, 3), "عدم ارسال");
    EXPECT_EQ(timer, QStringList({"stop", "start"}));
}

TEST_F(SendEngineTest, ALogRowThatCouldNotBeStoredIsStoredAtTheNextStart)
{
    pf.addGroup("g", people(3));
    QSqlQuery q(pf.store->ADOConnection2());
    ASSERT_TRUE(q.exec("create trigger full before insert on send begin select raise(fail, 'database or disk is full'); end"));
    SendRequest r = request(SendMode::Group, QStringLiteral("t **"));
    r.groupName = QStringLiteral("g");
    cancelAt = 2;
    EXPECT_EQ(engine->run(r), SendResult::Cancelled);
    cancelAt = -1;
    EXPECT_TRUE(pf.logRows().isEmpty());
    EXPECT_TRUE(messages.contains(msg::kCancelled));
    EXPECT_TRUE(messages.filter("disk is full").size() == 1) << messages.join(" | ").toStdString();
    EXPECT_EQ(pf.unsentRows().size(), 1);  // member 3, listed by the send itself
    EXPECT_TRUE(QFile::exists(pf.file("send.jnl")));

    // While the row still cannot be stored, the next send does not start (its
    // journal would replace this one).
    messages.clear();
    SendRequest one = request(SendMode::Number, QStringLiteral("x"));
    one.number = QStringLiteral("0912");
    EXPECT_EQ(engine->run(one), SendResult::Error);
    EXPECT_TRUE(messages.value(0).startsWith(msg::kNotStarted)) << messages.join(" | ").toStdString();
    EXPECT_EQ(sim().sent().size(), 2u);

    ASSERT_TRUE(q.exec("drop trigger full"));
    QString error;
    varkul::sending::ReplayedSend replayed;
    EXPECT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder(), &error, &replayed));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(pf.logRows(), QStringList{logRow("گروه g", "انصراف", "t **")});
    EXPECT_EQ(pf.unsentRows().size(), 1);  // nobody listed twice
    EXPECT_EQ(replayed.pos, "انصراف");
    EXPECT_EQ(replayed.listed, 0);
    EXPECT_TRUE(varkul::sending::replayedSendText(replayed).contains("گروه g"));
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
}

TEST_F(SendEngineTest, UnsentRowsThatCouldNotBeStoredAreReported)
{
    pf.addGroup("g", people(4));
    QSqlQuery q(pf.store->ADOConnection1());
    ASSERT_TRUE(q.exec("create trigger full before insert on nosend begin select raise(fail, 'database or disk is full'); end"));
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    plan = {{2, 2}, {3, 2}};
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("2 شماره در لیست شماره های ارسال نشده ثبت نشد"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("disk is full"));
    EXPECT_EQ(pf.logRows().size(), 1);
}

TEST_F(SendEngineTest, ControlPropertiesAreWrittenBeforeEveryRecipient)
{
    pf.addGroup("g", people(2));
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    r.control = {true, " 0 ", "2", "7", 2};
    g_control->setRequestDeliveryReport(0);
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(g_control->RequestDeliveryReport(), 1);
    EXPECT_EQ(g_control->SendRetryTimes(), 2);  // as it stands in the box
    EXPECT_EQ(g_control->SendTimeout(), 7);
    EXPECT_EQ(g_control->SMSValidity(), 3);
    for (const auto& m : sim().sent()) {
        EXPECT_TRUE(m.statusReport);
        EXPECT_EQ(m.validity, 167);  // one day
    }
}

TEST_F(SendEngineTest, LargeGroupIsWalkedPageByPageInOrder)
{
    const int n = varkul::MemberCursor::PageSize + 40;
    pf.addGroup("g", people(n));
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    QStringList nums = sentNumbers();
    ASSERT_EQ(nums.size(), n);
    EXPECT_EQ(nums.first(), "09120000001");
    EXPECT_EQ(nums.last(), QStringLiteral("0912%1").arg(n, 7, 10, QLatin1Char('0')));
    EXPECT_EQ(nums.removeDuplicates(), 0);
}

TEST_F(SendEngineTest, JournalReplayListsTheMemberInFlightAndTheRest)
{
    const QString gcode = pf.addGroup("g", people(6));
    {
        varkul::sending::SendJournal j(pf.folder());
        ASSERT_TRUE(j.start({"group", false, "گروه g", "hi **", "1405/09/25", "10:30", "g"}));
        j.group(gcode, "g", {}, {}, 6);
        for (int id = 1; id <= 3; ++id) {
            j.attempting(id);
            if (id < 3) {
                j.sent(id);
                j.done(id);  // the process dies during member 3's attempt
            }
        }
    }
    varkul::sending::ReplayedSend replayed;
    EXPECT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder(), nullptr, &replayed));
    EXPECT_EQ(replayed.listed, 4);
    EXPECT_EQ(replayed.pos, "عدم ارسال");
    EXPECT_EQ(pf.logRows(), QStringList{logRow("گروه g", "عدم ارسال", "hi **")});
    EXPECT_EQ(pf.unsentNumbers(), QStringList({"09120000003", "09120000004", "09120000005", "09120000006"}));
    EXPECT_EQ(pos()[3], "ذخیره ارسالهای ناموفق از ابتدا تا انتهای گروه : g");
    EXPECT_EQ(pf.text("lsn.dat"), "hi **");
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
    EXPECT_FALSE(varkul::sending::replaySendJournal(*pf.store, pf.folder()));  // once only
}

// A killed all-groups send: the rest of the group it was in and every member of
// the groups after it are listed, so that a resend reaches exactly them.
TEST_F(SendEngineTest, JournalReplayOfAllGroupsListsTheGroupsNotReached)
{
    const QString first = pf.addGroup("a", people(3));
    pf.addGroup("b", people(2, "0935"));
    pf.addGroup("c", people(1, "0936"));
    {
        varkul::sending::SendJournal j(pf.folder());
        ASSERT_TRUE(j.start({"all", false, "کلیه گروه ها", "hi", "1405/09/25", "10:30", ""}));
        j.group(first, "a", {}, {}, 3);
        j.attempting(1);
        j.sent(1);
        j.done(1);
        j.attempting(2);  // the process dies during member 2's attempt
    }
    varkul::sending::ReplayedSend replayed;
    EXPECT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder(), nullptr, &replayed));
    EXPECT_EQ(pf.unsentNumbers(), QStringList({"09120000002", "09120000003", "09350000001", "09350000002", "09360000001"}));
    EXPECT_EQ(replayed.listed, 5);
}

TEST_F(SendEngineTest, JournalReplayTellsWhoTheKilledAttemptReached)
{
    // Each case: the lines after member 2's "a"; which members are listed after the replay.
    struct Case {
        const char* name;
        std::function<void(varkul::sending::SendJournal&)> tail;
        QStringList listed;
    };
    const QString n1 = "09120000001", n2 = "09120000002", n3 = "09120000003", n4 = "09120000004";
    const Case cases[] = {
        {"no answer yet", [](auto&) {}, {n2, n3, n4}},
        {"sent, not yet marked done", [](auto& j) { j.sent(2); }, {n3, n4}},
        {"left unknown", [](auto& j) { j.unknown(2); }, {n3, n4}},
        {"done", [](auto& j) { j.done(2); }, {n3, n4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        const QString gcode = folder.addGroup("g", people(4));
        {
            varkul::sending::SendJournal j(folder.folder());
            ASSERT_TRUE(j.start({"group", false, "گروه g", "hi", "1405/09/25", "10:30", "g"}));
            j.group(gcode, "g", {}, {}, 4);
            j.attempting(1);
            j.sent(1);
            j.done(1);
            j.attempting(2);
            c.tail(j);
        }
        EXPECT_TRUE(varkul::sending::replaySendJournal(*folder.store, folder.folder()));
        EXPECT_EQ(folder.unsentNumbers(), c.listed);
    }

    // Member 2 failed and was listed by the send, which died before marking it
    // done: listed once, not twice.
    ProgramFolder folder;
    const QString gcode = folder.addGroup("g", people(3));
    {
        varkul::sending::SendJournal j(folder.folder());
        ASSERT_TRUE(j.start({"group", false, "گروه g", "hi", "1405/09/25", "10:30", "g"}));
        j.group(gcode, "g", {}, {}, 3);
        j.attempting(1);
        j.done(1);
        j.attempting(2);
        ASSERT_TRUE(folder.store->appendUnsent("n2", "f2", n2));
        j.filesWritten();
    }
    EXPECT_TRUE(varkul::sending::replaySendJournal(*folder.store, folder.folder()));
    EXPECT_EQ(folder.unsentNumbers(), QStringList({n2, n3}));
}

TEST_F(SendEngineTest, JournalReplayOfAResendTakesOutWhoItReached)
{
    pf.addGroup("g", people(4));
    SendRequest r = request(SendMode::Group, QStringLiteral("hi"));
    r.groupName = QStringLiteral("g");
    plan = {{1, 2}, {2, 2}, {3, 2}, {4, 2}};  // both attempts of everyone fail
    EXPECT_EQ(engine->run(r), SendResult::Stopped);
    ASSERT_EQ(pf.unsentRows().size(), 4);

    // The resend reached member 1 (taken out), then member 2 (the kill came
    // before it was taken out), and died during member 3's attempt.
    {
        varkul::sending::SendJournal j(pf.folder());
        ASSERT_TRUE(j.start({"group", true, "گروه " + kUnsentName, "hi", "1405/09/26", "11:00", kUnsentName}));
        j.group("nosend", kUnsentName, {}, {}, 4);
        j.attempting(1);
        j.sent(1);
        ASSERT_TRUE(pf.store->deleteRow("nosend", 1));
        j.done(1);
        j.attempting(2);
        j.sent(2);
        j.attempting(3);
    }
    EXPECT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder()));
    EXPECT_EQ(pf.unsentNumbers(), QStringList({"09120000003", "09120000004"}));
    EXPECT_EQ(pos()[0], "تاریخ عملیات : 1405/09/26");  // the files describe the resend
    EXPECT_EQ(pf.logRows().size(), 2);

    // A killed resend that had reached everyone left: the list goes with its files.
    {
        varkul::sending::SendJournal j(pf.folder());
        ASSERT_TRUE(j.start({"group", true, "گروه " + kUnsentName, "hi", "1405/09/26", "11:05", kUnsentName}));
        j.group("nosend", kUnsentName, {}, {}, 4);
        j.attempting(3);
        j.sent(3);
        j.done(3);
        j.attempting(4);
        j.sent(4);
    }
    EXPECT_TRUE(varkul::sending::replaySendJournal(*pf.store, pf.folder()));
    EXPECT_TRUE(pf.unsentRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("pos.dat")));
    EXPECT_FALSE(QFile::exists(pf.file("lsn.dat")));
}

TEST_F(SendEngineTest, JournalWithoutItsHeaderIsRemovedWithoutALogRow)
{
    QFile f(pf.file("send.jnl"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    varkul::sending::ReplayedSend replayed;
    EXPECT_FALSE(varkul::sending::replaySendJournal(*pf.store, pf.folder(), nullptr, &replayed));
    EXPECT_TRUE(replayed.pos.isEmpty());
    EXPECT_TRUE(pf.logRows().isEmpty());
    EXPECT_FALSE(QFile::exists(pf.file("send.jnl")));
}

TEST_F(SendEngineTest, ALateAnswerWithinTheSecondTimeoutCountsAsSentOnce)
{
    pf.addGroup("g", people(3));
    SendRequest r = request(SendMode::Group, QStringLiteral("late"));
    r.groupName = QStringLiteral("g");
    r.control.sendTimeout = QStringLiteral("1");
    // Every answer comes half a timeout late.
    faultsFor = [this](int) { sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::Delay, 1500, -1, true)); };
    EXPECT_EQ(engine->run(r), SendResult::Completed);
    EXPECT_EQ(done, QStringList({"09120000001+", "09120000002+", "09120000003+"}));
    EXPECT_EQ(sentNumbers(), QStringList({"09120000001", "09120000002", "09120000003"}));
    EXPECT_EQ(engine->unknownCount(), 0);
    EXPECT_TRUE(pf.unsentRows().isEmpty());
}

TEST_F(SendEngineTest, AModemThatNeverAnswersLeavesTheMemberUnknownAndStopsTheSend)
{
    pf.addGroup("g", people(5));
    SendRequest r = request(SendMode::Group, QStringLiteral("stuck **"));
    r.groupName = QStringLiteral("g");
    r.control.sendTimeout = QStringLiteral("1");
    sim().clearCommands();
    faultsFor = [this](int next) {
        if (next == 1)
            sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::NoAnswer, 0, 1, true));
    };
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(engine->run(r), SendResult::Stopped);
    EXPECT_LT(t.elapsed(), 5000);  // about two timeouts, not one per member
    int cmgs = 0;
    for (const std::string& cmd : sim().commands())
        cmgs += cmd.rfind("AT+CMGS", 0) == 0 ? 1 : 0;
    EXPECT_EQ(cmgs, 1);  // not tried again
    EXPECT_EQ(engine->unknownCount(), 1);
    EXPECT_EQ(engine->failedCount(), 0);
    QStringList unknown = pf.text("unknown.txt").split(QStringLiteral("\r\n"));
    ASSERT_GE(unknown.size(), 2);
    EXPECT_EQ(unknown[0], varkul::sending::kUnknownNote);
    EXPECT_EQ(unknown[1], QStringLiteral("1405/09/25 10:30\t09120000001\tn1 f1\tstuck n1 f1"));
    // The member is not in the unsent-numbers list (a resend would send it
    // again); the rest of the group is.
    const QStringList nums = pf.unsentNumbers();
    EXPECT_EQ(nums, QStringList({"09120000002", "09120000003", "09120000004", "09120000005"}));
    EXPECT_TRUE(messages.contains(varkul::sending::unknownText(1))) << messages.join(" | ").toStdString();
    EXPECT_EQ(pf.logRows().value(0).section('|', 3, 3), "عدم ارسال");

    // The modem answers again: a resend reaches the listed members only.
    faultsFor = nullptr;
    sim().clearFaults();
    again();
    r.groupName = kUnsentName;
    pf.store->ADOQuery1()->setIncludeUnsent(true);
    pf.store->ADOQuery1()->refresh();
    EXPECT_EQ(engine->run(r), SendResult::Completed) << messages.join(" | ").toStdString();
    EXPECT_EQ(sentNumbers(), nums);
}

TEST_F(SendEngineTest, AModemThatSaysNothingAtAllStopsTheSendAfterOneMember)
{
    pf.addGroup("g", people(5));
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    r.control.sendTimeout = QStringLiteral("1");
    // No prompt, to the attempt and to its retry.
    faultsFor = [this](int next) {
        if (next == 1)
            sim().addFault(modemsim::makeFault("AT+CMGS", FaultKind::NoAnswer, 0, 2));
    };
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(engine->run(r), SendResult::Stopped);
    EXPECT_LT(t.elapsed(), 5000);  // about two timeouts, not two per member
    EXPECT_TRUE(sim().sent().empty());
    EXPECT_EQ(engine->unknownCount(), 0);
    EXPECT_EQ(pf.unsentRows().size(), 5);  // nothing went out: everyone is listed
    EXPECT_FALSE(QFile::exists(pf.file("unknown.txt")));
}

// The program folder on a disk that fills during the send: the journal cannot
// grow, the send stops before its next member, and once there is room again
// the next start lists everyone the send did not reach (nobody twice).
TEST_F(SendEngineTest, AJournalThatCannotGrowStopsTheSendBeforeTheNextMember)
{
    SmallDisk disk(4096 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    QStringList log;
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA), disk.path(), &log, &error));
    varkul::Store store(disk.path() + "/");
    ASSERT_TRUE(store.open());
    store.ensureUnsentTable();
    const int n = 4000;  // more members than the journal's first reservation holds
    {
        varkul::Group g;
        ASSERT_EQ(store.createGroup("g", &g), varkul::Store::CreateGroupResult::Created);
        store.ADOConnection1().transaction();
        int id = 1;
        for (const Person& m : people(n))
            ASSERT_TRUE(store.appendMember(g.gcode, varkul::Member{id++, m.name, m.family, m.num, {}, {}}));
        store.ADOConnection1().commit();
        store.ADOQuery1()->refresh();
    }
    SendHooks h = hooks();
    h.progressShown = [&](const QString&, qint64, qint64) { disk.fill(); };
    OneModemEngine e(store, *g_control, h, store.folder());
    active = &e;
    SendRequest r = request(SendMode::Group, QStringLiteral("t"));
    r.groupName = QStringLiteral("g");
    EXPECT_EQ(e.run(r), SendResult::Stopped);
    const QStringList sent = sentNumbers();
    EXPECT_GT(sent.size(), 1000);
    EXPECT_LT(sent.size(), n);
    EXPECT_EQ(messages.filter(msg::kJournalFailed).size(), 1) << messages.join(" | ").toStdString();
    EXPECT_TRUE(messages.filter(msg::kJournalFailed).value(0).contains("دیسک پوشه برنامه پر است"));

    disk.release();
    if (QFile::exists(store.folder() + "send.jnl"))
        EXPECT_TRUE(varkul::sending::replaySendJournal(store, store.folder(), &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(store.folder() + "send.jnl"));
    QStringList listed;
    for (const QString& row : pf.column("select num from nosend", store.ADOConnection1()))
        listed << row;
    EXPECT_EQ(sent.size() + listed.size(), n) << sent.size() << " sent; " << messages.join(" | ").toStdString();
    const QSet<QString> reached(sent.begin(), sent.end());
    for (const QString& num : listed)
        EXPECT_FALSE(reached.contains(num)) << num.toStdString();
    const QStringList rows = pf.column("select pos from send", store.ADOConnection2());
    EXPECT_EQ(rows, QStringList{"عدم ارسال"});
    store.close();
}

int main(int argc, char** argv)
{
    return sendtest::runOnSimulatedModem(argc, argv, g_ports, g_sim, g_control);
}
