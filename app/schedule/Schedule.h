// Scheduled sends: entries that run a send by themselves, once at a date and
// time or every day at a time, and the journal of their runs. Both live in the
// messages database ("sere.dll"), in tables made when missing: `schedule` (one
// row per entry) and `schedrun` (one row per run, made before the send starts,
// so a run is never started twice for the same time).
//
// What an entry sends is the options of `varkul-cli send` (a list of
// arguments) and its text, or a text file read when it runs. The send itself is
// the ordinary send (the send engine, its log row, unsent list and journal);
// this module only decides which entries are due and keeps their runs.
//
// Times are local times of the machine, kept to the minute. The operator reads
// and types them in the Solar Hijri calendar the window shows.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace varkul::schedule {

enum class Repeat { Once, Daily };

struct Entry {
    qint64 id = 0;
    Repeat repeat = Repeat::Once;
    QDateTime at;          // Once: the date and time (to the minute)
    QTime time;            // Daily: the time of day
    QStringList args;      // the options of varkul-cli send (no text, no --folder)
    QString text;          // the text, when no text file is given
    QString textFile;      // an absolute path, read when the entry runs
    bool enabled = true;
    // Times before this one are not run: the entry was added (or switched on)
    // then. A daily entry added after its time first runs the next day.
    QDateTime since;
};

// How a run ended.
enum class Status {
    Running = -1,     // started and not finished (killed, or under way)
    Sent = 0,         // every recipient got the message
    Failed = 1,       // a recipient failed, the send stopped, or the modem could not be used
    Refused = 2,      // the send did not start (a group that is gone, a text file that cannot be read)
    Cancelled = 3,    // cancelled (SIGTERM, the progress dialog)
    Interrupted = 4,  // killed midway; a later run finished its log from the send journal
    NobodyToday = 5,  // the date filter matched nobody that day: nothing to send
};

struct Run {
    qint64 entry = 0;
    QDateTime slot;     // the time the run was for
    QDateTime started;  // the clock when it started
    Status status = Status::Running;
    qint64 sent = 0, failed = 0;
    QString note;
};

// The outcome of one send, as the run's row keeps it.
struct Outcome {
    Status status = Status::Failed;
    qint64 sent = 0, failed = 0;
    QString note;
};

class ScheduleTable {
public:
    // The messages database; the tables are made when missing. False with lastError().
    bool attach(const QSqlDatabase& db);

    std::optional<qint64> add(Entry entry);
    bool update(const Entry& entry);  // what, when and whether it is on; false when gone
    bool remove(qint64 id);           // with its runs; false when gone
    // Switches an entry on or off; switching on starts it afresh from `now`.
    bool setEnabled(qint64 id, bool enabled, const QDateTime& now);
    std::optional<QList<Entry>> entries();
    std::optional<Entry> entry(qint64 id);

    // The newest run of an entry (by its time), if any.
    std::optional<Run> lastRun(qint64 id);
    // Records that the run of entry for slot starts now. False when that run
    // already exists (it is never started twice) or cannot be stored.
    bool begin(qint64 entry, const QDateTime& slot, const QDateTime& started);
    bool finish(qint64 entry, const QDateTime& slot, const Outcome& outcome);
    // Runs that started and never finished.
    std::optional<QList<Run>> unfinished();
    // Whether the run of entry for slot exists.
    std::optional<bool> hasRun(qint64 entry, const QDateTime& slot);

    QString lastError() const { return error_; }

private:
    bool fail(const QString& text);
    QSqlDatabase db_;
    QString error_;
};

// --- times ------------------------------------------------------------------
// The time the entry is due for at `now`, when it is on, its time has come,
// that time is not before `since`, and it has not run for it (lastSlot: the time
// of its newest run). A daily entry is due for today's time, or yesterday's
// before today's has come: missed days are not piled up.
std::optional<QDateTime> dueSlot(const Entry& entry, const QDateTime& now, const std::optional<QDateTime>& lastSlot);
// The next time the entry will run after `now` (its due time when it is due
// now); none when it is off or a one-off that ran.
std::optional<QDateTime> nextRun(const Entry& entry, const QDateTime& now, const std::optional<QDateTime>& lastSlot);

// "YYYY/MM/DD HH:MM" in the Solar Hijri calendar (Persian digits taken too).
std::optional<QDateTime> parseSolarDateTime(const QString& text);
// "HH:MM" (Persian digits taken too).
std::optional<QTime> parseClock(const QString& text);
// A local time as "YYYY/MM/DD HH:MM" in the Solar Hijri calendar.
QString solarText(const QDateTime& time);
// When the entry runs: "1405/09/26 08:00", or "daily 08:00" (daily in Persian
// when persian is set: "هر روز 08:00").
QString whenText(const Entry& entry, bool persian = false);
// What the entry sends, in a few words, from its send options and text
// (in Persian when persian is set).
QString whatText(const Entry& entry, bool persian = false);
// A run's result in a few words (English for the command line, Persian for the window).
QString statusText(const Run& run, bool persian = false);

// --- running the due entries ------------------------------------------------
// One send of an entry for slot; the day of the run is now's date.
using SendFn = std::function<Outcome(const Entry& entry, const QDateTime& now)>;

struct DueRun {
    qint64 entry = 0;
    QDateTime slot;
    Outcome outcome;
};

// Marks the runs left unfinished (a run killed midway: its send was finished from
// the send journal before this call) as Interrupted, with `interruptedNote`;
// then runs every entry due at now, once, in the order of their times. The
// run's row is stored before the send starts. Entries that cannot be read give
// an error (false, with error set).
bool runDue(ScheduleTable& table, const QDateTime& now, const SendFn& send, const QString& interruptedNote,
            QList<DueRun>* done, QString* error);

// The minute of a time (seconds and milliseconds dropped).
QDateTime minuteOf(const QDateTime& time);

}  // namespace varkul::schedule
