/*
 * Turns bundled SVG files into pixmaps and icons. A short name is resolved into a resource folder
 * and the SVG is rendered onto a transparent pixmap; an icon gathers several such renderings at
 * fixed sizes.
 */
#include "Pictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace varkul::ui {

namespace {
QString resolve(const QString& nameOrPath, const char* folder)
{
    // Names that already are paths (a ':' resource or a '/' absolute path) pass through; "splash"
    // with folder "images" becomes ":/images/splash.svg".
    if (nameOrPath.startsWith(QLatin1Char(':')) || nameOrPath.startsWith(QLatin1Char('/')))
        return nameOrPath;
    return QStringLiteral(":/%1/%2.svg").arg(QLatin1String(folder), nameOrPath);
}
}  // namespace

QPixmap picture(const QString& nameOrPath, QSize size)
{
    const QString path = resolve(nameOrPath, "images");
    if (!QFile::exists(path))
        return QPixmap();
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return QPixmap();
    QPixmap pix(size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p);
    return pix;
}

QIcon icon(const QString& name)
{
    const QString path = resolve(name, "icons");
    if (!QFile::exists(path))
        return QIcon();
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return QIcon();
    // The same picture in every mode: a selected tree node keeps its colours
    // instead of the style's tinted copy.
    QIcon result;
    for (int side : {16, 24, 32, 50, 64, 100}) {
        // path is already resolved, so picture() passes it through unchanged instead of looking in
        // the images folder.
        const QPixmap pix = picture(path, QSize(side, side));
        result.addPixmap(pix, QIcon::Normal);
        result.addPixmap(pix, QIcon::Selected);
        result.addPixmap(pix, QIcon::Active);
    }
    return result;
}

QIcon treeIcon(int index)
{
    // The field width 2 is a minimum: 3 gives "tree-03", while 123 gives "tree-123".
    return icon(QStringLiteral("tree-%1").arg(index, 2, 10, QLatin1Char('0')));
}

}  // namespace varkul::ui
