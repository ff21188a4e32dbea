#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace varkul {

namespace {
QString& overrideFolder()
{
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

QString programFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    return withSeparator(QCoreApplication::applicationDirPath());
}

void setProgramFolder(const QString& folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : withSeparator(folder);
}

QString programFile(const QString& fileName)
{
    return programFolder() + fileName;
}

} // namespace varkul
