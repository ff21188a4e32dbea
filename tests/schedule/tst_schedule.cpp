// The schedule's times (when an entry is due, when it runs next), the Solar
// Hijri times the operator types, and the journal of runs on a real SQLite file.
#include "Schedule.h"
#include "SystemdUnits.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace varkul::schedule;

namespace {

// A time that fails to parse is recorded as a test failure, and an invalid QDateTime is returned
// so the test can go on.
QDateTime at(const char* solar)
{
    const auto t = parseSolarDateTime(QString::fromUtf8(solar));
    EXPECT_TRUE(t.has_value()) << solar;
    return t.value_or(QDateTime());
}

// since is the moment the entry counts from; slots before it are never due.
Entry daily(const char* time, const char* since)
{
    Entry e;
    e.repeat = Repeat::Daily;
    e.time = *parseClock(QString::fromLatin1(time));
    e.since = at(since);
    return e;
}

Entry once(const char* when, const char* since)
{
    Entry e;
    e.repeat = Repeat::Once;
    e.at = at(when);
    e.since = at(since);
    return e;
}

}  // namespace

TEST(ScheduleTimes, SolarHijriTimesAreReadWithEitherDigitsAndRefusedWhenNoSuchDay)
{
    // 1405/01/01 is 2026-03-21.
    EXPECT_EQ(at("1405/01/01 08:30"), QDateTime(QDate(2026, 3, 21), QTime(8, 30)));
    EXPECT_EQ(at("۱۴۰۵/۰۱/۰۱ ۰۸:۳۰"), QDateTime(QDate(2026, 3, 21), QTime(8, 30)));
    // Single-digit fields are accepted as well as two-digit ones.
    EXPECT_EQ(at("1405/1/1 8:30"), QDateTime(QDate(2026, 3, 21), QTime(8, 30)));
    // Refused inputs: day 31 of month 7, month 13, hour 24, minute 60, a date without a time, the
    // Gregorian form, trailing text, and the empty string.
    for (const char* bad : {"1405/07/31 08:00", "1405/13/01 08:00", "1405/01/01 24:00", "1405/01/01 08:60",
                            "1405/01/01", "2026-03-21 08:00", "1405/01/01 08:00 x", ""})
        EXPECT_FALSE(parseSolarDateTime(QString::fromUtf8(bad)).has_value()) << bad;
    EXPECT_EQ(parseClock(QStringLiteral("۰۷:۰۵")), QTime(7, 5));
    // An hour without minutes is refused.
    EXPECT_FALSE(parseClock(QStringLiteral("7")).has_value());
    // solarText always writes two-digit fields, so it round-trips with parseSolarDateTime.
    EXPECT_EQ(solarText(QDateTime(QDate(2026, 3, 21), QTime(8, 30))), QStringLiteral("1405/01/01 08:30"));
}

TEST(ScheduleTimes, DueAndNextRunAroundTheTime)
{
    struct Case {
        const char* name;
        Entry entry;
        const char* now;
        const char* lastSlot;  // nullptr: never ran
        const char* due;       // nullptr: not due
        const char* next;      // nullptr: no next run
    };
    // dueSlot gives the slot to run now, nextRun the slot shown as coming. In "three days missed",
    // the last run was 01/10 and it is now 01/13 10:00: only 01/13 08:00 is due, not 01/11 or
    // 01/12. In "added after today's time", since 09:00 is past 08:00, so that day's slot is
    // skipped. A since equal to the slot still counts.
    const Case cases[] = {
        {"once, before", once("1405/01/10 08:00", "1405/01/09 12:00"), "1405/01/10 07:59", nullptr, nullptr,
         "1405/01/10 08:00"},
        {"once, at", once("1405/01/10 08:00", "1405/01/09 12:00"), "1405/01/10 08:00", nullptr, "1405/01/10 08:00",
         "1405/01/10 08:00"},
        {"once, days after (machine was off)", once("1405/01/10 08:00", "1405/01/09 12:00"), "1405/01/13 09:00",
         nullptr, "1405/01/10 08:00", "1405/01/10 08:00"},
        {"once, ran", once("1405/01/10 08:00", "1405/01/09 12:00"), "1405/01/10 08:05", "1405/01/10 08:00", nullptr,
         nullptr},
        {"daily, before today's time", daily("08:00", "1405/01/09 12:00"), "1405/01/10 07:59", nullptr, nullptr,
         "1405/01/10 08:00"},
        {"daily, at", daily("08:00", "1405/01/09 12:00"), "1405/01/10 08:00", nullptr, "1405/01/10 08:00",
         "1405/01/10 08:00"},
        {"daily, ran today", daily("08:00", "1405/01/09 12:00"), "1405/01/10 23:59", "1405/01/10 08:00", nullptr,
         "1405/01/11 08:00"},
        {"daily, before today's time, yesterday's missed", daily("08:00", "1405/01/09 12:00"), "1405/01/11 07:00",
         nullptr, "1405/01/10 08:00", "1405/01/10 08:00"},
        {"daily, three days missed: only the latest", daily("08:00", "1405/01/09 12:00"), "1405/01/13 10:00",
         "1405/01/10 08:00", "1405/01/13 08:00", "1405/01/13 08:00"},
        {"daily, added after today's time: tomorrow", daily("08:00", "1405/01/10 09:00"), "1405/01/10 09:30",
         nullptr, nullptr, "1405/01/11 08:00"},
        {"daily, added in its minute", daily("08:00", "1405/01/10 08:00"), "1405/01/10 08:00", nullptr,
         "1405/01/10 08:00", "1405/01/10 08:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null lastSlot becomes std::nullopt, meaning the entry never ran.
        const auto last = c.lastSlot ? std::optional<QDateTime>(at(c.lastSlot)) : std::nullopt;
        const auto due = dueSlot(c.entry, at(c.now), last);
        EXPECT_EQ(due.has_value(), c.due != nullptr);
        if (due && c.due) {
            EXPECT_EQ(solarText(*due), QString::fromLatin1(c.due));
        }
        const auto next = nextRun(c.entry, at(c.now), last);
        EXPECT_EQ(next.has_value(), c.next != nullptr);
        if (next && c.next) {
            EXPECT_EQ(solarText(*next), QString::fromLatin1(c.next));
        }
        // Every case, switched off, is neither due nor has a next run, whatever its times.
        Entry off = c.entry;
        off.enabled = false;
        EXPECT_FALSE(dueSlot(off, at(c.now), last).has_value());
        EXPECT_FALSE(nextRun(off, at(c.now), last).has_value());
    }
}

class ScheduleStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A named connection, so TearDown can remove exactly this one. The file lives in the
        // temporary dir.
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schedule-test"));
        db.setDatabaseName(dir.filePath(QStringLiteral("sere.dll")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(table.attach(db)) << table.lastError().toStdString();
    }
    void TearDown() override
    {
        // removeDatabase expects no QSqlDatabase of that name still in use, so the table is reset
        // and db emptied before it is called.
        table = ScheduleTable();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("schedule-test"));
    }
    QTemporaryDir dir;
    QSqlDatabase db;
    ScheduleTable table;
};

TEST_F(ScheduleStore, EntriesKeepWhatTheySendAndRunsStartOnce)
{
    Entry e = daily("08:00", "1405/01/09 12:00");
    // The quotes, the Persian text and the CRLF in the text must all come back exactly as stored.
    e.args = QStringList{"--group", "دوستان \"قدیمی\"", "--birthday", "today"};
    e.text = QStringLiteral("تولدت مبارک **\r\nخط دوم");
    const auto id = table.add(e);
    ASSERT_TRUE(id.has_value()) << table.lastError().toStdString();
    ASSERT_TRUE(table.attach(db));  // attaching again keeps what is there
    auto stored = table.entry(*id);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->args, e.args);
    EXPECT_EQ(stored->text, e.text);
    EXPECT_EQ(stored->time, QTime(8, 0));
    EXPECT_EQ(stored->since, e.since);
    // Per the expected text, whatText drops the leading "--" of options, joins args and text with
    // spaces, and turns the CRLF into one space.
    EXPECT_EQ(whatText(*stored), QStringLiteral("group دوستان \"قدیمی\" birthday today تولدت مبارک ** خط دوم"));
    EXPECT_EQ(whatText(*stored, true),
              QStringLiteral("گروه دوستان \"قدیمی\" ، تولد روز ارسال : تولدت مبارک ** خط دوم"));
    EXPECT_EQ(whenText(*stored, true), QStringLiteral("هر روز 08:00"));

    const QDateTime slot = at("1405/01/10 08:00");
    // begin records the start of a slot. The second call, with the same slot but a later start
    // time, is refused, so a slot is never begun twice.
    EXPECT_TRUE(table.begin(*id, slot, slot));
    EXPECT_FALSE(table.begin(*id, slot, slot.addSecs(60)));  // never started twice
    // A begun but unfinished run shows in unfinished() until finish closes it.
    ASSERT_EQ(table.unfinished()->size(), 1);
    EXPECT_TRUE(table.finish(*id, slot, Outcome{Status::Sent, 3, 0, {}}));
    EXPECT_TRUE(table.unfinished()->isEmpty());
    EXPECT_EQ(statusText(*table.lastRun(*id)), QStringLiteral("sent (3 sent, 0 failed)"));

    // Off and on again: it starts afresh from then.
    EXPECT_TRUE(table.setEnabled(*id, false, at("1405/01/10 09:00")));
    EXPECT_FALSE(table.entry(*id)->enabled);
    // Enabling again moves since to the moment of enabling.
    EXPECT_TRUE(table.setEnabled(*id, true, at("1405/01/12 09:00")));
    EXPECT_EQ(table.entry(*id)->since, at("1405/01/12 09:00"));
    // At 01/12 09:00 that day's 08:00 lies before since, so nothing is due even though the last
    // run was 01/10.
    EXPECT_FALSE(dueSlot(*table.entry(*id), at("1405/01/12 09:00"), table.lastRun(*id)->slot).has_value());

    EXPECT_TRUE(table.remove(*id));
    EXPECT_FALSE(table.entry(*id).has_value());
    EXPECT_FALSE(table.lastRun(*id).has_value());
    // Removing an id that is already gone fails.
    EXPECT_FALSE(table.remove(*id));
}

TEST_F(ScheduleStore, RunDueMarksAKilledRunAndRunsEachDueEntryOnceInTimeOrder)
{
    const auto late = table.add(once("1405/01/10 09:00", "1405/01/09 12:00"));
    const auto early = table.add(daily("08:00", "1405/01/09 12:00"));
    const auto killed = table.add(once("1405/01/10 07:00", "1405/01/09 12:00"));
    ASSERT_TRUE(late && early && killed);
    // The killed entry's slot is begun but never finished, as a process killed mid-send would
    // leave it.
    ASSERT_TRUE(table.begin(*killed, at("1405/01/10 07:00"), at("1405/01/10 07:00")));  // died under way

    QList<qint64> sent;
    const SendFn send = [&](const Entry& e, const QDateTime&) {
        sent << e.id;
        return Outcome{Status::Sent, 1, 0, {}};
    };
    QList<DueRun> done;
    QString error;
    // runDue closes the killed run as Interrupted with the given note, and does not send it again.
    // It runs the due entries in slot order, so the daily 08:00 goes before the 09:00 one-off even
    // though the one-off was added first.
    ASSERT_TRUE(runDue(table, at("1405/01/10 09:30"), send, QStringLiteral("finished from the journal"), &done, &error));
    EXPECT_EQ(sent, (QList<qint64>{*early, *late}));
    const auto k = table.lastRun(*killed);
    EXPECT_EQ(k->status, Status::Interrupted);
    EXPECT_EQ(k->note, QStringLiteral("finished from the journal"));

    sent.clear();
    // One minute later both slots have run, so nothing is sent. A null done is accepted.
    ASSERT_TRUE(runDue(table, at("1405/01/10 09:31"), send, QString(), nullptr, &error));
    EXPECT_TRUE(sent.isEmpty());
    // Next day, only the daily has a new slot.
    ASSERT_TRUE(runDue(table, at("1405/01/11 08:00"), send, QString(), nullptr, &error));
    EXPECT_EQ(sent, QList<qint64>{*early});
}

TEST(SystemdUnits, TheServiceRunsTheProgramOnItsFolderEveryMinute)
{
    // The path has a space, a percent sign and quotes. The expected ExecStart quotes every
    // argument, doubles the %, and escapes each quote with a backslash.
    const QString service = serviceUnitText({"/opt/my apps/varkul-cli", "schedule", "--folder", "/home/a/50%\"x\"/",
                                             "run-due"});
    EXPECT_TRUE(service.contains(
        QStringLiteral("ExecStart=\"/opt/my apps/varkul-cli\" \"schedule\" \"--folder\" \"/home/a/50%%\\\"x\\\"/\" \"run-due\"\n")))
        << service.toStdString();
    EXPECT_TRUE(service.contains(QStringLiteral("Type=oneshot")));
    const QString timer = timerUnitText();
    // Fires at second 00 of every minute; Persistent=true makes the timer catch up on a run missed
    // while the machine was off.
    EXPECT_TRUE(timer.contains(QStringLiteral("OnCalendar=*-*-* *:*:00")));
    EXPECT_TRUE(timer.contains(QStringLiteral("Persistent=true")));
    EXPECT_TRUE(timer.contains(QStringLiteral("WantedBy=timers.target")));
}

int main(int argc, char** argv)
{
    // QSqlDatabase needs an application object to exist before a connection is added.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
