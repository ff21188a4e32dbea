/*
 * Holds the non-window work of setup: building install paths, copying the package tree with
 * progress callbacks, running programs under time limits, finding missing shared libraries with
 * ldd and naming their Debian packages, installing and testing the engine, and writing desktop
 * entries. The functions share no state beyond two constant regular expressions, and the wizard
 * calls them in order: targetFor or defaultTarget, CopyFolder, InstallEngine, then CreateShortcut.
 * Folder arguments are expected to end in '/', since names are appended to them directly.
 */
#include "SetupCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace varkset {

// Converts native separators and makes sure of exactly one added trailing slash: "a" becomes "a/",
// "a/" stays, and an empty string becomes "/".
QString withSlash(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString targetFor(const QString& chosenParent)
{
    return withSlash(chosenParent) + kInstallFolderName;
}

// Returns the target under the first parent that is non-empty, an existing folder and writable for
// the process by access(), checked in list order; with no such parent the result is empty.
QString defaultTarget(const QStringList& parents)
{
    for (const QString& parent : parents) {
        if (!parent.isEmpty() && QFileInfo(parent).isDir()
            && ::access(QFile::encodeName(parent).constData(), W_OK) == 0)
            return targetFor(parent);
    }
    return {};
}

QStringList defaultParents()
{
    // Home first, so an ordinary user gets a target under the home folder; /opt is chosen only
    // when home fails the checks in defaultTarget.
    return {QDir::homePath(), QStringLiteral("/opt")};
}

namespace {

void pause(int ms)
{
    // Zero or negative values skip the sleep, which lets tests run the copy without delays.
    if (ms > 0)
        QThread::msleep(ms);
}

void call(const std::function<void()>& f)
{
    // An empty std::function is skipped, so every observer callback is optional.
    if (f)
        f();
}

} // namespace

CopyResult CopyFolder(const QString& source, const QString& destination, const CopyObserver& observer)
{
    CopyResult result;
    const QDir dir(source);
    // Hidden and system entries are included and the order is by name, so the copy and the
    // progress messages follow a fixed order.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        call(observer.pendingEvents);
        const QString name = entry.fileName();
        // Symbolic links to folders are not recursed into; they take the file branch.
        if (entry.isDir() && !entry.isSymLink()) {
            const QString folder = destination + name;
            const int made = ::mkdir(QFile::encodeName(folder).constData(), 0755);
            // errno is saved at once, before the QFileInfo call below can change it.
            const int error = errno;
            // A folder left from an earlier run is accepted; any other mkdir failure stops the
            // whole copy with the error text and path.
            if (made != 0 && !(error == EEXIST && QFileInfo(folder).isDir())) {
                result.folderError = QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(": ") + folder;
                return result;
            }
            // The recursive call gets both paths with a trailing slash, since names are appended
            // directly; its failed files are kept even when it also reports a folder error.
            CopyResult inner = CopyFolder(source + name + u'/', folder + u'/', observer);
            result.failedFiles += inner.failedFiles;
            if (!inner.folderError.isEmpty()) {
                result.folderError = inner.folderError;
                return result;
            }
            continue;
        }
        // The file named kStoredProgram is written as kProgramName; every other name is kept.
        const QString written = destination + (name == kStoredProgram ? kProgramName : name);
        // QFile::copy does not overwrite, so a file already at the destination is listed as
        // failed.
        if (!QFile::copy(source + name, written))
            result.failedFiles << source + name;
        call(observer.advance);
        pause(observer.pauseMs);
        // A read-only source arrives writable; every other permission stays.
        QFile file(written);
        if (file.exists())
            file.setPermissions(file.permissions() | QFile::WriteOwner | QFile::WriteUser);
        if (observer.showFile)
            observer.showFile(destination + name);
        // Each file advances the observer twice, once after the copy and once after the
        // permissions step.
        call(observer.advance);
        pause(observer.pauseMs);
    }
    return result;
}

bool runProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // The child's errors reach this process's stderr while its standard output is discarded.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Ten seconds to start and thirty to finish; a run that overruns is killed and counts as a
    // failure.
    if (!process.waitForStarted(10000))
        return false;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    // Success needs a normal exit with code 0; a crash or a non-zero code counts as failure.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList missingLibraries(const QStringList& files)
{
    QStringList existing;
    // Only files that exist are given to ldd; with none, the result is empty without running it.
    for (const QString& file : files)
        if (QFileInfo(file).isFile())
            existing << file;
    if (existing.isEmpty())
        return {};
    QProcess ldd;
    ldd.setProcessChannelMode(QProcess::SeparateChannels);
    ldd.start(QStringLiteral("ldd"), existing);
    // When ldd cannot start or times out, the result is empty, so nothing is reported missing.
    if (!ldd.waitForStarted(10000))
        return {};
    if (!ldd.waitForFinished(30000)) {
        ldd.kill();
        ldd.waitForFinished(1000);
        return {};
    }
    // "\tlibgammu.so.8 => not found"
    static const QRegularExpression notFound(QStringLiteral("^\\s*(\\S+) => not found\\s*$"));
    QStringList missing;
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = notFound.match(line);
        // Several binaries may lack the same library; each name is listed once, in first-seen
        // order.
        if (m.hasMatch() && !missing.contains(m.captured(1)))
            missing << m.captured(1);
    }
    return missing;
}

QString debianPackageFor(const QString& library)
{
    // Splits a soname into base and major version: "libgammu.so.8" gives "libgammu" and "8", hence
    // "libgammu8"; a base ending in a digit gets a dash, so "libfoo2.so.1" gives "libfoo2-1"; a
    // name without ".so.N" gives an empty string.
    static const QRegularExpression soname(QStringLiteral("^(.+)\\.so\\.(\\d+)(\\..*)?$"));
    const QRegularExpressionMatch m = soname.match(library);
    if (!m.hasMatch())
        return {};
    const QString name = m.captured(1).toLower();
    return name + (name.back().isDigit() ? QStringLiteral("-") : QString()) + m.captured(2);
}

QString missingLibrariesText(const QStringList& libraries)
{
    QString text = kMissingLibraries;
    bool packages = false;
    for (const QString& library : libraries) {
        const QString package = debianPackageFor(library);
        // The closing install hint is added once if at least one library mapped to a package name.
        packages = packages || !package.isEmpty();
        // Each line left to right: the names are Latin.
        text += QStringLiteral("\n\u202A") + library;
        // The engine library gets its own note instead of an apt line, since it comes with the
        // program.
        if (library == kEngineLibrary)
            text += QStringLiteral("  (") + kEngineLibraryNote + u')';
        else if (!package.isEmpty())
            text += QStringLiteral("  (apt install ") + package + u')';
        // Closes the left-to-right embedding opened with U+202A at the start of the line.
        text += QStringLiteral("\u202C");
    }
    if (packages)
        text += u'\n' + kInstallLibraries;
    return text;
}

QStringList installedBinaries(const QString& folder)
{
    return {folder + kProgramName, folder + kCliName, folder + kEngineLibrary};
}

EngineCheck InstallEngine(const QString& setupFolder, const QString& folder, const ProgramRunner& run, int pauseMs)
{
    const QString library = folder + kEngineLibrary;
    // The engine library is copied from the package only when absent, so an existing one is kept;
    // the copy's result is not checked, and the checks below find a failure.
    if (!QFileInfo::exists(library))
        QFile::copy(setupFolder + kSourceFolder + kEngineLibrary, library);
    pause(pauseMs);
    EngineCheck check;
    check.missing = missingLibraries(installedBinaries(folder));
    // A missing engine library is named by ldd only through the programs
    // that need it; the program folder is the place to look.
    if (!QFileInfo::exists(library) && QFileInfo::exists(folder + kCliName) && !check.missing.contains(kEngineLibrary))
        check.missing.prepend(kEngineLibrary);
    // The CLI is always run with "date" as its argument; the engine counts as installed only when
    // that run succeeds and no library is missing.
    check.ok = run(folder + kCliName, {QStringLiteral("date")}) && check.missing.isEmpty();
    return check;
}

ShortcutFolders ShortcutFolders::user()
{
    // The applications location is where StartMenu shortcuts go; CreateShortcut creates it when
    // missing.
    return {QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
            QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)};
}

namespace {

// A value of type string: backslash and line breaks escaped.
QString escapeValue(QString value)
{
    // Backslashes are doubled first, so the backslashes added for the control characters below are
    // not doubled again.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\r', QStringLiteral("\\r"));
    value.replace(u'\t', QStringLiteral("\\t"));
    return value;
}

// One argument of Exec: quoted, with the characters reserved inside quotes
// escaped and '%' doubled, then escaped as a string value.
QString execArgument(QString argument)
{
    // For "/a/$b/x%y" the quoted form is "/a/\$b/x%%y" in double quotes, and escapeValue then
    // doubles the backslash to give \\$ in the file.
    QString quoted;
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return escapeValue(u'"' + quoted + u'"');
}

} // namespace

QString desktopEntry(const QString& target)
{
    const QFileInfo info(target);
    // Path is the target's own folder and the icon is looked for there too, so the entry works
    // only while the program stays beside its icon.
    const QString folder = withSlash(info.absolutePath());
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=Varkul\n"
                          "Name[fa]=ورکول\n"
                          "Comment=Bulk SMS through a GSM modem\n"
                          "Comment[fa]=ارسال پیامک گروهی با مودم\n"
                          "Exec=%1\n"
                          "Path=%2\n"
                          "Icon=%3\n"
                          "Terminal=false\n"
                          "Categories=Network;Telephony;\n")
        .arg(execArgument(target), escapeValue(folder), escapeValue(folder + kIconFile));
}

QString CreateShortcut(const QString& target, int kind, const ShortcutFolders& folders)
{
    QString folder;
    if (kind == Desktop) {
        // The desktop folder must already exist; it is never created.
        if (folders.desktop.isEmpty() || !QFileInfo(folders.desktop).isDir())
            return {};
        folder = folders.desktop;
    } else if (kind == StartMenu) {
        // The menu folder is created with all missing parents when needed.
        if (folders.menu.isEmpty() || !QDir().mkpath(folders.menu))
            return {};
        folder = folders.menu;
    } else {
        return {};  // no Quick Launch on this desktop
    }
    // The entry is named after the target without its last extension, so writing it again replaces
    // the file of the same name.
    const QString file = withSlash(folder) + QFileInfo(target).completeBaseName() + QStringLiteral(".desktop");
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(desktopEntry(target).toUtf8());
    if (!out.commit())
        return {};
    // Desktops start an entry on the desktop only when it is executable.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return file;
}

} // namespace varkset
