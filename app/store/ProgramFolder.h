// The program folder: the folder of the executable, with a trailing separator.
// Every data file (databases, side files) lives there.
#pragma once

#include <QString>

namespace varkul {

// The program folder, always ending in '/'. Defaults to the executable's folder
// (QCoreApplication::applicationDirPath()); tests and tools may override it.
QString programFolder();

// Overrides the program folder (a trailing '/' is added when missing).
// An empty folder returns to the executable's folder.
void setProgramFolder(const QString& folder);

// programFolder() + fileName.
QString programFile(const QString& fileName);

// The folder with forward slashes and one trailing '/'.
QString withSeparator(QString folder);

} // namespace varkul
