// varkul-cli: the headless companion. Each command lives in a file of its own.
#include "Commands.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace varkul::cli {

int usage()
{
    std::fprintf(stderr,
                 "usage: varkul-cli COMMAND [ARGS]\n"
                 "  date [YYYY-MM-DD ...]   Solar Hijri date (year/month/day) of each date, or of today\n"
                 "  modem [OPTIONS] COMMAND  modem diagnostics; varkul-cli modem --help for the commands\n"
                 "  members import|export GROUP FILE  members in and out of a group; members --help\n");
    return 2;
}

} // namespace varkul::cli

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return varkul::cli::usage();
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("date"))
        return varkul::cli::dateCommand(rest);
    if (command == QLatin1String("modem"))
        return varkul::cli::modemCommand(rest);
    if (command == QLatin1String("members"))
        return varkul::cli::membersCommand(rest);
    return varkul::cli::usage();
}
