// varkul-cli schedule: sends that run by themselves, once at a date and time or
// every day at a time, and the systemd user timer that runs them every minute.
// A run is the send of varkul-cli send (runSend) with the entry's options.
#include "Commands.h"

#include "ConnectionOptions.h"
#include "ProgramFolder.h"
#include "Schedule.h"
#include "SendJournal.h"
#include "Startup.h"
#include "Store.h"
#include "SystemdUnits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace varkul::cli {

namespace {

using schedule::Entry;
using schedule::Repeat;
using schedule::Status;

const char* const kScheduleUsage =
    "usage: varkul-cli schedule [--folder DIR] COMMAND\n"
    "  add (--at \"YYYY/MM/DD HH:MM\" | --daily HH:MM) [SEND OPTIONS] (TEXT | --text-file FILE)\n"
    "        a send once at that date and time (Solar Hijri calendar) or every day at that time;\n"
    "        SEND OPTIONS are those of varkul-cli send (--birthday today: the birthdays of the day\n"
    "        of the run). Prints the new entry's number.\n"
    "  list  one line per entry, tab-separated: number, when, what, on/off, the last run and its\n"
    "        result, the next run\n"
    "  remove|enable|disable N\n"
    "  run-due [--now \"YYYY/MM/DD HH:MM\"]\n"
    "        runs every entry whose time has come and which has not run for that time, once; a\n"
    "        daily entry runs once for the latest of its times missed. A run killed midway is\n"
    "        finished from the send journal, never started again. When the program folder is in\n"
    "        use (the window, which runs the due entries itself while open, or another send) it\n"
    "        waits up to 50 seconds, then leaves them to the next run.\n"
    "  install | uninstall\n"
    "        the systemd user timer varkul-schedule.timer (every minute, catching up after the\n"
    "        machine was off) and its service, in ~/.config/systemd/user, enabled / removed\n"
    "--now stands in for the clock (add, enable and run-due). Times are the machine's local time.\n"
    "Digits may be Persian. Exit status: 0 done, 1 failed (run-due: a run did not send to everyone),\n"
    "2 usage error.\n";

// run-due tries the instance lock once a second, and after this many waits it leaves the due
// entries to the next run.
constexpr int kLockWaitSeconds = 50;

int scheduleUsage(const QString& why)
{
    return usageError("schedule", why, kScheduleUsage);
}

void say(const QString& text)
{
    std::fprintf(stderr, "varkul-cli schedule: %s\n", text.toUtf8().constData());
}

// Takes "--name VALUE" out of args (before a "--"); false when it is given twice
// or has no value.
bool takeOption(QStringList& args, const QString& name, std::optional<QString>* value, QString* why)
{
    // A match is removed together with its value, and i steps back so the element that moved into
    // place i is still checked. A second match is caught because value is already set, and so is a
    // value that was already set before the call.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--"))
            break;
        if (args.at(i) != name)
            continue;
        if (value->has_value()) {
            *why = QStringLiteral("%1 given twice").arg(name);
            return false;
        }
        if (i + 1 >= args.size()) {
            *why = QStringLiteral("%1 takes a value").arg(name);
            return false;
        }
        *value = args.at(i + 1);
        args.remove(i, 2);
        --i;
    }
    return true;
}

// The send options of `add` without the text; the text (or the text file, made
// absolute) apart. Paths of files the send reads are made absolute, since the
// run starts elsewhere.
struct SendArgs {
    QStringList options;
    QStringList texts;
    QString textFile;
};

// Options that take a value are copied together with it, and --range with two values, so a value
// never lands among the texts. Any other word starting with '-' is a flag, and everything else is
// text. A --text-file or --password-file at the very end, with no value after it, falls through to
// the flag branch.
SendArgs splitSendArgs(const QStringList& args)
{
    static const QStringList withValue = {"--number", "--group", "--birthday", "--contract", "--tolerance",
                                          "--folder", "--daily-limit"};
    SendArgs out;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        bool takesValue = false;
        if (a == QLatin1String("--")) {
            // Everything after -- is text, even if it starts with '-'.
            out.texts += args.mid(i + 1);
            break;
        }
        if (a == QLatin1String("--text-file") && i + 1 < args.size()) {
            out.textFile = QFileInfo(args.at(++i)).absoluteFilePath();
        } else if (a == QLatin1String("--password-file") && i + 1 < args.size()) {
            out.options << a << QFileInfo(args.at(++i)).absoluteFilePath();
        } else if (a == QLatin1String("--range")) {
            out.options += args.mid(i, 3);
            i += 2;
        } else if (withValue.contains(a) || (isConnectionOption(a, &takesValue) && takesValue)) {
            out.options += args.mid(i, 2);
            ++i;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            out.options << a;
        } else {
            // A lone '-' counts as text, since a flag needs more than one character.
            out.texts << a;
        }
    }
    return out;
}

// The send arguments of an entry's run.
QStringList runArgs(const Entry& e, const QString& folder)
{
    // The run always gets the schedule's folder. The text goes after --, so a text that starts
    // with '-' is not read as an option.
    QStringList args = e.args;
    args << QStringLiteral("--folder") << folder;
    if (!e.textFile.isEmpty())
        args << QStringLiteral("--text-file") << e.textFile;
    else
        args << QStringLiteral("--") << e.text;
    return args;
}

// The outcome a run keeps, from the send's exit status and summary.
schedule::Outcome outcomeOf(int code, const SendSummary& s)
{
    schedule::Outcome o;
    o.sent = s.sent;
    o.failed = s.failed;
    o.note = s.said;
    // The cases are checked in order. Nobody to send to wins over any exit code; exit 0 is Sent
    // and exit 3 is Cancelled. Any other code is Refused if the send never started and Failed if
    // it did.
    if (s.nobody)
        o.status = Status::NobodyToday;
    else if (code == 0)
        o.status = Status::Sent;
    else if (code == 3)
        o.status = Status::Cancelled;
    else if (!s.started)
        o.status = Status::Refused;
    else
        o.status = Status::Failed;
    return o;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// The schedule of the program folder, opened on its messages database (and,
// for the runs, on the groups database too).
class OpenSchedule {
public:
    explicit OpenSchedule(const QString& folder) : store(folder) {}
    // Only the messages database is opened unless both are asked for. In either case the schedule
    // table is attached to the store's ADOConnection2.
    bool open(bool bothDatabases = false)
    {
        if (bothDatabases ? !store.open() : !store.openMessages()) {
            say(store.lastError());
            return false;
        }
        if (!table.attach(store.ADOConnection2())) {
            say(table.lastError());
            return false;
        }
        return true;
    }
    Store store;
    schedule::ScheduleTable table;
};

int addEntry(const QString& folder, QStringList args, const QDateTime& now)
{
    std::optional<QString> at, daily;
    QString why;
    // --at and --daily are taken out first so that what is left is the send's own arguments.
    if (!takeOption(args, QStringLiteral("--at"), &at, &why) || !takeOption(args, QStringLiteral("--daily"), &daily, &why))
        return scheduleUsage(why);
    // Exactly one of the two is required: giving both or neither is a usage error.
    if (at.has_value() == daily.has_value())
        return scheduleUsage(QStringLiteral("give --at \"YYYY/MM/DD HH:MM\" or --daily HH:MM"));
    Entry e;
    if (at) {
        const auto when = schedule::parseSolarDateTime(*at);
        if (!when)
            return scheduleUsage(QStringLiteral("--at takes a Solar Hijri date and a time, \"YYYY/MM/DD HH:MM\""));
        // Only a time earlier than minuteOf(now) is refused, so a time equal to it is still
        // accepted.
        if (*when < schedule::minuteOf(now))
            return scheduleUsage(QStringLiteral("the time %1 has passed").arg(schedule::solarText(*when)));
        e.repeat = Repeat::Once;
        e.at = *when;
    } else {
        const auto when = schedule::parseClock(*daily);
        if (!when)
            return scheduleUsage(QStringLiteral("--daily takes a time of day, HH:MM"));
        e.repeat = Repeat::Daily;
        e.time = *when;
    }
    const SendArgs send = splitSendArgs(args);
    if (send.options.contains(QStringLiteral("--folder")))
        return scheduleUsage(QStringLiteral("give --folder before the schedule command"));
    if (send.options.contains(QStringLiteral("--help")))
        return scheduleUsage(QString());
    // The send's own checks, on the arguments the run will pass.
    QStringList check = send.options;
    if (!send.textFile.isEmpty())
        check << QStringLiteral("--text-file") << send.textFile;
    check << QStringLiteral("--") << send.texts;
    SendRun checkOnly;
    checkOnly.checkOnly = true;
    checkOnly.now = now;
    if (const int code = runSend(check, checkOnly); code != 0)
        return code;
    e.args = send.options;
    // Only the first text word is kept for the entry.
    e.text = send.texts.value(0);
    e.textFile = send.textFile;
    // since records the minute the entry was added.
    e.since = schedule::minuteOf(now);

    OpenSchedule s(folder);
    if (!s.open())
        return 1;
    const auto id = s.table.add(e);
    if (!id) {
        say(sending::writeErrorText(folder, s.table.lastError()));
        return 1;
    }
    out(QString::number(*id));
    return 0;
}

int listEntries(const QString& folder, const QDateTime& now)
{
    OpenSchedule s(folder);
    if (!s.open())
        return 1;
    const auto entries = s.table.entries();
    if (!entries) {
        say(s.table.lastError());
        return 1;
    }
    for (const Entry& e : *entries) {
        const auto last = s.table.lastRun(e.id);
        const auto lastSlot = last ? std::optional<QDateTime>(last->slot) : std::nullopt;
        const auto next = schedule::nextRun(e, now, lastSlot);
        out(tabs({QString::number(e.id), schedule::whenText(e), schedule::whatText(e), onOff(e.enabled),
                  last ? schedule::solarText(last->slot) + QLatin1Char(' ') + schedule::statusText(*last) : QStringLiteral("-"),
                  next ? schedule::solarText(*next) : QStringLiteral("-")}));
    }
    return 0;
}

int changeEntry(const QString& folder, const QString& command, const QStringList& rest, const QDateTime& now)
{
    bool ok = false;
    // rest must hold exactly one word. Otherwise ok stays false and the command is refused, as are
    // ids of 0 or below.
    const qint64 id = rest.size() == 1 ? rest.first().toLongLong(&ok) : 0;
    if (!ok || id <= 0)
        return scheduleUsage(QStringLiteral("%1 takes the number of an entry").arg(command));
    OpenSchedule s(folder);
    if (!s.open())
        return 1;
    // The entry's existence is checked first so that a missing number gets its own message rather
    // than a write error.
    if (!s.table.entry(id)) {
        say(QStringLiteral("there is no entry %1").arg(id));
        return 1;
    }
    const bool done = command == QLatin1String("remove") ? s.table.remove(id)
                                                         : s.table.setEnabled(id, command == QLatin1String("enable"), now);
    if (!done) {
        say(sending::writeErrorText(folder, s.table.lastError()));
        return 1;
    }
    return 0;
}

int runDueEntries(const QString& folder, const std::optional<QDateTime>& givenNow)
{
    // acquire is tried once a second. When the 51st try still finds the lock held, after 50
    // sleeps, the entries are left alone and the function returns 0, so a busy folder does not
    // count as a failure.
    shell::InstanceLock lock(folder);
    int waited = 0;
    while (lock.acquire() == shell::InstanceLock::Result::HeldByOther) {
        if (waited++ == kLockWaitSeconds) {
            say(QStringLiteral("the program folder %1 is in use (the window runs the due entries while it is open); "
                               "they are left to the next run")
                    .arg(folder));
            return 0;
        }
        QThread::sleep(1);
    }
    OpenSchedule s(folder);
    if (!s.open(true))
        return 1;
    // The unsent table is ensured before the journal replay and the runs that may need it.
    s.store.ensureUnsentTable();
    // A run killed midway: its send is finished from the send journal first.
    QString replayError;
    sending::ReplayedSend replayed;
    // A replay error is reported but does not stop the due runs, and the replayed send's text goes
    // to runDue as interrupted.
    const bool wasReplayed = sending::replaySendJournal(s.store, folder, &replayError, &replayed);
    if (!replayError.isEmpty())
        say(replayError);
    const QString interrupted = wasReplayed ? sending::replayedSendText(replayed) : QString();

    const QDateTime now = givenNow ? *givenNow : QDateTime::currentDateTime();
    bool allSent = true;
    const schedule::SendFn send = [&](const Entry& e, const QDateTime&) {
        SendSummary summary;
        SendRun run;
        // lockHeld is set because this function already holds the instance lock, and run.now stays
        // empty unless --now was given.
        run.now = givenNow;
        run.lockHeld = true;
        run.summary = &summary;
        const int code = runSend(runArgs(e, folder), run);
        return outcomeOf(code, summary);
    };
    QList<schedule::DueRun> done;
    QString error;
    const bool ok = schedule::runDue(s.table, now, send, interrupted, &done, &error);
    // Each run is reported on stderr, and only Sent or NobodyToday keeps the exit status at 0.
    for (const schedule::DueRun& d : done) {
        schedule::Run r;
        r.slot = d.slot;
        r.status = d.outcome.status;
        r.sent = d.outcome.sent;
        r.failed = d.outcome.failed;
        say(QStringLiteral("entry %1 (%2): %3").arg(d.entry).arg(schedule::solarText(d.slot), schedule::statusText(r)));
        allSent = allSent && (r.status == Status::Sent || r.status == Status::NobodyToday);
    }
    if (!ok)
        say(error);
    return ok && allSent ? 0 : 1;
}

}  // namespace

int scheduleCommand(const QStringList& argsIn)
{
    QStringList args = argsIn;
    std::optional<QString> folderOption, nowOption;
    QString why;
    // --folder and --now are removed wherever they appear before a --, so they may come before or
    // after the command; giving either one twice is a usage error.
    if (!takeOption(args, QStringLiteral("--folder"), &folderOption, &why) ||
        !takeOption(args, QStringLiteral("--now"), &nowOption, &why))
        return scheduleUsage(why);
    if (args.isEmpty())
        return scheduleUsage(QString());
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("help"))
        return help(kScheduleUsage);
    std::optional<QDateTime> now;
    if (nowOption) {
        now = schedule::parseSolarDateTime(*nowOption);
        if (!now)
            return scheduleUsage(QStringLiteral("--now takes a Solar Hijri date and a time, \"YYYY/MM/DD HH:MM\""));
    }
    if (folderOption && folderOption->isEmpty())
        return scheduleUsage(QStringLiteral("--folder takes a folder"));
    // The folder is set before programFolder is read, so every command below uses it.
    if (folderOption)
        setProgramFolder(*folderOption);
    const QString folder = programFolder();
    // clock is the --now time when given, otherwise the moment the command starts; add, list,
    // enable and disable all use this one value.
    const QDateTime clock = now ? *now : QDateTime::currentDateTime();

    if (command == QLatin1String("add"))
        return addEntry(folder, args, clock);
    // Apart from add, only remove, enable and disable take arguments.
    if (!args.isEmpty() && command != QLatin1String("remove") && command != QLatin1String("enable") &&
        command != QLatin1String("disable"))
        return scheduleUsage(QStringLiteral("%1 takes no arguments").arg(command));
    if (command == QLatin1String("list"))
        return listEntries(folder, clock);
    if (command == QLatin1String("remove") || command == QLatin1String("enable") || command == QLatin1String("disable"))
        return changeEntry(folder, command, args, clock);
    if (command == QLatin1String("run-due"))
        return runDueEntries(folder, now);
    if (command == QLatin1String("install") || command == QLatin1String("uninstall")) {
        QString message;
        // install registers this program's own path and the program folder in the user units.
        const bool ok = command == QLatin1String("install")
                            ? schedule::installUserUnits(QCoreApplication::applicationFilePath(), folder, &message)
                            : schedule::uninstallUserUnits(&message);
        if (!message.isEmpty())
            say(message);
        return ok ? 0 : 1;
    }
    return scheduleUsage(QStringLiteral("unknown command %1").arg(command));
}

}  // namespace varkul::cli
