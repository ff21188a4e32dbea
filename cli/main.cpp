// varkul-cli: the headless companion. Each command lives in a file of its own.
#include "Commands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace varkul::cli {

// usage() and a top-level usage error print this to standard error; --help prints it to standard
// output.
const char* const kUsage =
    "usage: varkul-cli [--help] [--version] COMMAND [ARGS]\n"
    "  date [YYYY-MM-DD ...]   Solar Hijri date (year/month/day) of each date, or of today\n"
    "  modem [OPTIONS] COMMAND  modem diagnostics; varkul-cli modem --help for the commands\n"
    "  backup|restore FOLDER    back up varks.dll into FOLDER/Varkul Backup, or restore it from FOLDER\n"
    "  send [OPTIONS] TEXT      send to a number, a group, every group or a range; send --help\n"
    "  members import|export GROUP FILE  members in and out of a group; members --help\n"
    "  receive [OPTIONS]        store received messages without the window; receive --help\n"
    "  report [--pending] [SEND]  who got the messages of a send (the last one); report --help\n"
    "  block add|remove|list|import|export  the numbers no send writes to; block --help\n"
    "  schedule COMMAND         sends that run by themselves, once or daily; schedule --help\n"
    "Exit status: 0 done, 1 the device refused or failed, 2 usage error.\n";

// Used when no command is given; the status is 2.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Shared by the commands: an empty reason prints only the usage text, and the status is always 2.
int usageError(const char* command, const QString& why, const char* usageText)
{
    if (!why.isEmpty())
        std::fprintf(stderr, "varkul-cli %s: %s\n", command, qPrintable(why));
    std::fputs(usageText, stderr);
    return 2;
}

// Help goes to standard output with status 0, so it can be piped or paged, unlike a usage error.
int help(const char* usageText)
{
    std::fputs(usageText, stdout);
    return 0;
}

} // namespace varkul::cli

// Parses only the options before the command, then hands the remaining arguments to that command's
// function and returns its status as the exit status.
int main(int argc, char** argv)
{
    // Qt's own event loop, on every thread: it hands work between threads for
    // less than GLib's, and nothing here needs GLib's (the key ring is asked
    // synchronously). A QT_NO_GLIB set outside is left as it is.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varkul-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARKUL_VERSION));

    // Only the options before the command belong here; the rest is the command's.
    QCommandLineParser parser;
    // Everything from the command on, options included, is positional, so "send --help" reaches
    // the send command instead of this parser.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    parser.addOption(helpOption);
    parser.addOption(versionOption);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("date or modem"));
    if (!parser.parse(app.arguments()))
        return varkul::cli::usageError("", parser.errorText(), varkul::cli::kUsage);
    if (parser.isSet(helpOption))
        return varkul::cli::help(varkul::cli::kUsage);
    if (parser.isSet(versionOption)) {
        // VARKUL_VERSION must be a string literal, as QStringLiteral above needs it.
        std::printf("varkul-cli %s\n", VARKUL_VERSION);
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return varkul::cli::usage();
    const QString command = args.first();
    // The command's own arguments, without the command word.
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("date"))
        return varkul::cli::dateCommand(rest);
    if (command == QLatin1String("modem"))
        return varkul::cli::modemCommand(rest);
    if (command == QLatin1String("backup") || command == QLatin1String("restore"))
        return (command == QLatin1String("backup") ? varkul::cli::backupCommand : varkul::cli::restoreCommand)(rest);
    if (command == QLatin1String("send"))
        return varkul::cli::sendCommand(rest);
    if (command == QLatin1String("members"))
        return varkul::cli::membersCommand(rest);
    if (command == QLatin1String("receive"))
        return varkul::cli::receiveCommand(rest);
    if (command == QLatin1String("block"))
        return varkul::cli::blockCommand(rest);
    if (command == QLatin1String("report"))
        return varkul::cli::reportCommand(rest);
    if (command == QLatin1String("schedule"))
        return varkul::cli::scheduleCommand(rest);
    // An unknown command is a usage error with status 2.
    return varkul::cli::usageError("", QStringLiteral("unknown command %1").arg(command), varkul::cli::kUsage);
}
