// The commands of varkul-cli. Each command lives in a file of its own and returns the
// process exit code (0 done, 1 failed, 2 usage error). args excludes the command name.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
class TKylixSMS;
namespace varkul::modem {
class ModemSession;
}

namespace varkul::cli {

// The general usage text.
extern const char* const kUsage;

// Prints the general usage to stderr and returns 2.
int usage();
// Prints "varkul-cli COMMAND: WHY" (when why is not empty) and usageText to stderr;
// returns 2.
int usageError(const char* command, const QString& why, const char* usageText);
// Prints usageText to stdout; returns 0.
int help(const char* usageText);

// date [YYYY-MM-DD ...]: the Solar Hijri date (year/month/day) of each Gregorian date
// given, one line each; today's when none is given.
int dateCommand(const QStringList& args);

// modem [OPTIONS] COMMAND ...: modem diagnostics through the modem control (ModemCommand.cpp).
int modemCommand(const QStringList& args);

// backup|restore [--program-folder DIR] FOLDER: the backup page's operations (BackupCommand.cpp).
int backupCommand(const QStringList& args);
int restoreCommand(const QStringList& args);
// send [OPTIONS] (TEXT | --text-file FILE): the send engine without a window (SendCommand.cpp);
// exit 3 when cancelled by SIGINT / SIGTERM.
int sendCommand(const QStringList& args);
// What one send did, for the caller of runSend().
struct SendSummary {
    bool started = false;  // the send passed its checks (a log row belongs to it)
    bool nobody = false;   // the date filter matched nobody: nothing was sent
    qint64 sent = 0, failed = 0;
    QString said;          // the last message the send gave
};
// How runSend() sends: `varkul-cli send` takes the defaults.
struct SendRun {
    std::optional<QDateTime> now;     // stands in for the clock: the log's stamp, "today" of the date filter
    bool lockHeld = false;            // the caller holds the program folder's lock
    bool checkOnly = false;           // only check the arguments (exit 0 when they are good)
    SendSummary* summary = nullptr;
};
// The send of `varkul-cli send ARGS`, made as `run` says; its exit status.
int runSend(const QStringList& args, const SendRun& run);
// schedule COMMAND ...: scheduled sends and the timer that runs them (ScheduleCommand.cpp).
int scheduleCommand(const QStringList& args);
// modem send NUMBERS TEXT: a one-number send of the send engine for each number in
// turn, over the session's connection, logged in the program folder as the window
// logs it (journal, recipients, the SIM's count of the day and its limit). Prints
// sent, failed or unknown (NUMBER and a tab first when there are several); exit 0
// when every number was sent, 1 otherwise, 3 when cancelled.
int sendToNumbers(TKylixSMS& control, modem::ModemSession& session, const QStringList& numbers, const QString& text);
// receive [OPTIONS]: received messages stored in the program folder without a window
// (ReceiveCommand.cpp).
int receiveCommand(const QStringList& args);
// report [--pending] [--sends] [--folder DIR] [SEND]: the recipients of a send and
// their states (ReportCommand.cpp); exit 0 when every one was delivered.
int reportCommand(const QStringList& args);
// One line on standard output, flushed.
void out(const QString& line);
// Fields joined by tabs; tabs, line breaks and backslashes inside a field escaped.
QString tabs(const QStringList& fields);
// members import GROUP FILE [--create] [--columns SPEC] | members export GROUP FILE
// (MembersCommand.cpp).
int membersCommand(const QStringList& args);
// block add NUMBER... | remove NUMBER... | list | import FILE | export FILE: the block
// list (BlockCommand.cpp).
int blockCommand(const QStringList& args);

} // namespace varkul::cli
