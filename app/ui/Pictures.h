// Pictures and icons bundled with the application (SVG in resources/icons
// and resources/images, compiled into the program).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace varkul::ui {

// Renders ":/images/<name>.svg" (or any resource path) at the given size.
// A missing or broken picture gives an empty pixmap, never an error.
QPixmap picture(const QString& nameOrPath, QSize size);

// Icon number `index` of the navigation tree (":/icons/tree-NN.svg");
// a null icon when the picture is missing.
QIcon treeIcon(int index);

// Any icon of ":/icons/<name>.svg".
QIcon icon(const QString& name);

}  // namespace varkul::ui
