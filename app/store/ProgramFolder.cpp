/*
 * Decides the folder that holds the program's data files. It is the executable's folder when the
 * running user owns it, can write it and it lies outside /usr; otherwise it is a varkul folder
 * under the user's generic data location, seeded with copies of the shipped files. programFolder()
 * returns the override when setProgramFolder() set one. Otherwise it prepares the chosen folder
 * whenever the result differs from the last one prepared, and returns it.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace varkul {

namespace {
QString& overrideFolder()
{
    // A function-local static is built on first use, whatever the order of static initialisation.
    // Empty means no override.
    static QString folder;
    return folder;
}
} // namespace

QString withSeparator(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString executableFolder()
{
    return withSeparator(QCoreApplication::applicationDirPath());
}

QString userDataFolder()
{
    return withSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        + QStringLiteral("varkul/");
}

bool sharedSystemFolder(const QString& folder)
{
    // canonicalFilePath() resolves links, so a link into /usr counts as shared. It is empty for a
    // folder that does not exist, and such a folder counts as outside.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical == QLatin1String("/usr") || canonical.startsWith(QLatin1String("/usr/"));
}

QString dataFolderFor(const QString& installFolder)
{
    const QByteArray path = QFile::encodeName(installFolder);
    struct stat st {};
    // All three checks are needed: access() alone would accept another user's folder that is
    // writable by the group, and the /usr check refuses the install folder even to its owner, root
    // included.
    if (!sharedSystemFolder(installFolder) && ::access(path.constData(), W_OK) == 0 && ::stat(path.constData(), &st) == 0
        && st.st_uid == ::geteuid())
        return withSeparator(installFolder);
    return userDataFolder();
}

QString preparedDataFolder(const QString& installFolder)
{
    const QString folder = dataFolderFor(installFolder);
    if (folder != withSeparator(installFolder))
        prepareDataFolder(installFolder, folder);
    return folder;
}

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    // Whichever program asks first (the window or any command) makes the
    // user's data folder; later calls find it made.
    static QString prepared;
    // prepared holds the folder last prepared, so the copy step runs again only when the chosen
    // folder changes.
    const QString folder = dataFolderFor(executableFolder());
    if (folder != prepared)
        prepared = preparedDataFolder(executableFolder());
    return folder;
}

void setProgramFolder(const QString& folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : withSeparator(folder);
}

QString programFile(const QString& fileName)
{
    return programFolder() + fileName;
}

bool prepareDataFolder(const QString& installFolder, const QString& dataFolder)
{
    const QString from = withSeparator(installFolder);
    const QString to = withSeparator(dataFolder);
    // Both names lead to one folder, so there is nothing to copy.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath())
        return true;
    if (!QDir().mkpath(to))
        return false;
    bool ok = true;
    for (const char* name : kShippedDataFiles) {
        const QString file = QString::fromLatin1(name);
        // A file already in the data folder is kept, even one the user has changed. A shipped file
        // absent from the install is skipped and does not count as a failure.
        if (QFileInfo::exists(to + file) || !QFileInfo::exists(from + file))
            continue;
        // Copy under a temporary name and rename, so a half copy is never
        // taken for a database; the copy is the user's own, so writable.
        const QString part = to + file + QStringLiteral(".part");
        // A .part left by an interrupted run is removed first, since QFile::copy does not
        // overwrite an existing file.
        QFile::remove(part);
        if (!QFile::copy(from + file, part) || !QFile::rename(part, to + file)) {
            QFile::remove(part);
            // One failed file does not stop the others; the result reports it.
            ok = false;
            continue;
        }
        // The copy becomes owner read-write, whatever mode the installed file had.
        QFile::setPermissions(to + file, QFile::ReadOwner | QFile::WriteOwner);
    }
    return ok;
}

bool prepareProgramFolder()
{
    return prepareDataFolder(executableFolder(), programFolder());
}

} // namespace varkul
