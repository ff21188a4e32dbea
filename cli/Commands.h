// The commands of varkul-cli. Each command lives in a file of its own and returns the
// process exit code (0 done, 1 failed, 2 usage error). args excludes the command name.
#pragma once

#include <QStringList>

class TKylixSMS;

namespace varkul::cli {

// Prints the general usage to stderr and returns 2.
int usage();

// date [YYYY-MM-DD ...]: the Solar Hijri date (year/month/day) of each Gregorian date
// given, one line each; today's when none is given.
int dateCommand(const QStringList& args);

// modem [OPTIONS] COMMAND ...: modem diagnostics through the modem control (ModemCommand.cpp).
int modemCommand(const QStringList& args);

// receive [OPTIONS]: stores received messages in the program folder (ReceiveCommand.cpp).
int receiveCommand(const QStringList& args);

// The connection and modem options of `modem` (--mode, --protocol, --port, --pin,
// --no-concat, --flash, --report, --validity, --timeout, --retries, --interval,
// --engine): applies args[i] (and its value, advancing i) to c. Returns 1 when taken,
// 0 when args[i] is none of them, -1 with *why set when its value is wrong.
int takeModemOption(TKylixSMS& c, const QStringList& args, int& i, QString* why);

// One line on standard output, flushed.
void out(const QString& line);
// Fields joined by tabs; tabs, line breaks and backslashes inside a field escaped.
QString tabs(const QStringList& fields);

} // namespace varkul::cli
