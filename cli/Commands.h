// The commands of varkul-cli. Each command lives in a file of its own and returns the
// process exit code (0 done, 1 failed, 2 usage error). args excludes the command name.
#pragma once

#include <QStringList>

namespace varkul::cli {

// Prints the general usage to stderr and returns 2.
int usage();

// date [YYYY-MM-DD ...]: the Solar Hijri date (year/month/day) of each Gregorian date
// given, one line each; today's when none is given.
int dateCommand(const QStringList& args);

// modem [OPTIONS] COMMAND ...: modem diagnostics through the modem control (ModemCommand.cpp).
int modemCommand(const QStringList& args);

// members import GROUP FILE [--create] [--columns SPEC] | members export GROUP FILE
// (MembersCommand.cpp).
int membersCommand(const QStringList& args);

} // namespace varkul::cli
