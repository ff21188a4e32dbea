#include "WebSite.h"

#include "ProgramFolder.h"
#include "TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace varkul::web {

QString siteAddress(const QString& folder)
{
    QString text;
    if (TextFile::readValue(withSeparator(folder) + kSiteFile, text) != TextFile::Status::Ok)
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QUrl siteUrl(const QString& folder, const QString& path)
{
    const QString site = siteAddress(folder);
    return site.isEmpty() ? QUrl() : QUrl(site + path);
}

QUrl helpUrl(const QString& folder)
{
    // The manual is installed with the program, beside the executable; the data
    // folder (a user's own, for an installed copy) has one only where it is
    // also the program folder.
    const QString installed = executableFolder() + kHelpFile;
    if (QFileInfo::exists(installed))
        return QUrl::fromLocalFile(installed);
    return QUrl::fromLocalFile(withSeparator(folder) + kHelpFile);
}

QUrl typedAddress(const QString& text)
{
    return QUrl::fromUserInput(text.trimmed(), QDir::currentPath(), QUrl::AssumeLocalFile);
}

} // namespace varkul::web
