// varkul-cli backup|restore FOLDER: the backup page without a window, for cron jobs.
#include "Backup.h"
#include "Commands.h"
#include "ProgramFolder.h"
#include "SolarHijri.h"
#include "Startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace varkul::cli {

namespace {

// Writes the text as UTF-8 followed by a newline to the given stream, so a cron job's log receives
// exactly one line per call.
void printLine(FILE* out, const QString& text)
{
    std::fprintf(out, "%s\n", text.toUtf8().constData());
}

// Sits outside the exit codes that parse returns (0 for help, 2 for a usage error), so callers can
// tell "keep going" apart from "exit now".
constexpr int kGoOn = -1;

// Parses [--program-folder DIR] FOLDER: kGoOn, or the exit code (help 0, usage error 2).
int parse(const QString& command, const QStringList& args, QString& programFolder, QString& folder)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        command == QLatin1String("backup")
            ? QStringLiteral("Copies varks.dll of the program folder to FOLDER/Varkul Backup/varksBack.cfg and "
                             "writes tarikh.txt beside it. Refused while the application or another command "
                             "holds the program folder.")
            : QStringLiteral("Replaces varks.dll of the program folder with FOLDER/varksBack.cfg or FOLDER/Varkul Backup/varksBack.cfg (the replaced "
                             "file is kept as varks.dll.old). Refused while the application runs on that folder."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("program-folder"),
                      QStringLiteral("the program folder (default: the data folder, see varkul-cli(1))"),
                      QStringLiteral("DIR")});
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("the backup folder"));
    // QCommandLineParser takes the first element as the program name and skips it, so "varkul-cli
    // backup" or "varkul-cli restore" is put in front of the user's arguments.
    if (!parser.parse(QStringList{QStringLiteral("varkul-cli ") + command} + args)) {
        printLine(stderr, parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        printLine(stdout, parser.helpText());
        return 0;
    }
    // Either no FOLDER or more than one FOLDER is a usage error. For example, "backup a b" prints
    // the usage line and returns 2.
    if (parser.positionalArguments().size() != 1) {
        printLine(stderr, QStringLiteral("usage: varkul-cli %1 [--program-folder DIR] FOLDER").arg(command));
        return 2;
    }
    // The path is made absolute before withSeparator is applied; restoreCommand later appends
    // "varks.dll" straight onto programFolder.
    programFolder = parser.isSet(QStringLiteral("program-folder"))
                        ? withSeparator(QFileInfo(parser.value(QStringLiteral("program-folder"))).absoluteFilePath())
                        : varkul::programFolder();
    // A relative FOLDER is resolved against the current working directory, which is the job's
    // directory when run from cron.
    folder = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    return kGoOn;
}

// The detail, when there is one, goes on its own line below the message. Every failure after
// parsing exits with 1.
int failedWith(const QString& message, const QString& detail = {})
{
    printLine(stderr, detail.isEmpty() ? message : message + QLatin1Char('\n') + detail);
    return 1;
}

} // namespace

int backupCommand(const QStringList& args)
{
    QString programFolder, folder;
    // Any code other than kGoOn, whether help (0) or a usage error (2), ends the command with that
    // code.
    if (const int code = parse(QStringLiteral("backup"), args, programFolder, folder); code != kGoOn)
        return code;
    // Held while copying, so no import or send of another program changes the file meanwhile.
    shell::InstanceLock lock(programFolder);
    // Only HeldByOther refuses to continue; any other result from acquire lets the backup go
    // ahead.
    if (lock.acquire() == shell::InstanceLock::Result::HeldByOther)
        return failedWith(shell::kFolderBusy.arg(QDir::toNativeSeparators(programFolder)));
    const SolarDate today = varkul::tarikh();
    // The three parts of the Solar Hijri date are joined with slashes in the order e3, e2, e1 and
    // passed to makeBackup as one string.
    const QString date = today.e3() + QLatin1Char('/') + today.e2() + QLatin1Char('/') + today.e1();
    const backup::Result r = backup::makeBackup(programFolder, folder, date);
    if (!r.ok)
        return failedWith(r.message, r.detail);
    // Prints the full path of the written backup file in native separators, so a script can
    // capture it from stdout.
    printLine(stdout, QDir::toNativeSeparators(backup::backupFolderFor(folder) + backup::kBackupFile));
    return 0;
}

int restoreCommand(const QStringList& args)
{
    QString programFolder, folder;
    if (const int code = parse(QStringLiteral("restore"), args, programFolder, folder); code != kGoOn)
        return code;
    // The source folder is resolved before the lock is taken, and checkRestore and restoreBackup
    // both use the resolved folder.
    folder = backup::restoreSource(folder);  // FOLDER, or the "Varkul Backup" a backup made in it
    // Held until the end, so the application does not start on a half-done restore.
    shell::InstanceLock lock(programFolder);
    // Unlike backup, a busy folder is reported with kAlreadyRunning and no path.
    if (lock.acquire() == shell::InstanceLock::Result::HeldByOther)
        return failedWith(shell::kAlreadyRunning);

    // Each outcome other than Ready exits with 1 before anything is replaced. OlderLayout prints
    // the same main message as NoBackupFile, with kOlderLayout added as the detail.
    switch (backup::checkRestore(programFolder, folder)) {
    case backup::Check::Ready:
        break;
    case backup::Check::NoBackupFile:
        return failedWith(backup::kNoBackupFile);
    case backup::Check::OlderLayout:
        return failedWith(backup::kNoBackupFile, backup::kOlderLayout);
    case backup::Check::NotWritable:
        return failedWith(backup::kNotWritable);
    }
    const backup::Result r = backup::restoreBackup(programFolder, folder);
    // Runs after every restore attempt, whether it succeeded or failed, before the result is
    // checked.
    backup::removeMarker(folder);
    if (!r.ok)
        return failedWith(r.message, r.detail);
    // Prints the path of the file that was replaced.
    printLine(stdout, QDir::toNativeSeparators(programFolder + QStringLiteral("varks.dll")));
    return 0;
}

} // namespace varkul::cli
