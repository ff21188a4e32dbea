// Addresses of the web, update and help pages, without widgets.
//
// The site address is the setting "site.txt" of the program folder: one line, an
// http or https address (e.g. https://example.org). While it is unset (no file, an
// empty line, or no http/https address), every link to the site opens the help
// manual shipped in the program folder ("help/index.html") instead.
#pragma once

#include <QString>
#include <QUrl>

namespace varkul::web {

inline const QString kSiteFile = QStringLiteral("site.txt");
inline const QString kHelpFile = QStringLiteral("help/index.html");
inline const QString kLatestVersionPath = QStringLiteral("/resources/Varkul.zip");
inline const QString kLatestNoticePath = QStringLiteral("/resources/v-info.zip");
inline const QString kContactPath = QStringLiteral("/mn-mfe.php");
inline const QString kNoSite = QStringLiteral(
    "نشانی وب سایت در تنظیمات برنامه (فایل site.txt) تعیین نشده است ؛ راهنمای برنامه نمایش داده می شود");

inline const QString kSiteUnreachable = QStringLiteral(
    "صفحه وب سایت باز نشد (ارتباط شبکه برقرار نیست) ؛ <a href=\"help\">نمایش راهنمای برنامه</a>");

// The site address of folder without a trailing "/"; empty while unset.
QString siteAddress(const QString& folder);

// The site address + path; an empty QUrl while the site is unset.
QUrl siteUrl(const QString& folder, const QString& path);

// The help manual: the one installed beside the executable, else the one in folder.
QUrl helpUrl(const QString& folder);

// What the address box's text means: an address as typed ("example.org" becomes
// http://example.org, a path of an existing file a file address).
QUrl typedAddress(const QString& text);

} // namespace varkul::web
