// The program folder: where every data file (databases, side files) lives.
// It is the folder of the executable, with a trailing separator, when the
// user owns and may write it (a copy built in the tree or installed by the
// setup wizard); otherwise (a system-wide install, root included, or another
// user's copy) it is the user's data folder ~/.local/share/varkul/, made at
// the first call from the files installed with the program.
#pragma once

#include <QString>

namespace varkul {

// The program folder, always ending in '/': the override when one is set,
// else dataFolderFor(executableFolder()).
QString programFolder();

// Overrides the program folder (a trailing '/' is added when missing).
// An empty folder returns to the executable's folder.
void setProgramFolder(const QString& folder);

// programFolder() + fileName.
QString programFile(const QString& fileName);

// The folder with forward slashes and one trailing '/'.
QString withSeparator(QString folder);

// The folder of the executable, where the program's own files are installed.
QString executableFolder();

// The user's data folder: $XDG_DATA_HOME/varkul/ (~/.local/share/varkul/).
QString userDataFolder();

// True for a folder of the system's shared tree (/usr): never a data folder.
bool sharedSystemFolder(const QString& folder);

// `installFolder` when the user owns it and may write it and it is not in the
// system's shared tree, else userDataFolder().
QString dataFolderFor(const QString& installFolder);

// dataFolderFor(installFolder), made and given the shipped files when it is
// the user's data folder (prepareDataFolder).
QString preparedDataFolder(const QString& installFolder);

// The files a data folder starts with, copied from the installed program.
inline constexpr const char* kShippedDataFiles[] = {"varks.dll", "sere.dll", "bmin.cnt"};

// Makes `dataFolder` and copies each shipped file from `installFolder` into
// it where it is missing; existing files are never replaced. Nothing to do
// when the two are the same folder. False when the folder cannot be made or
// a missing file cannot be copied.
bool prepareDataFolder(const QString& installFolder, const QString& dataFolder);

// prepareDataFolder for this run's program folder (called at start-up).
bool prepareProgramFolder();

} // namespace varkul
