#include "PlaceholderWindows.h"

#include "ui/Look.h"

namespace placeholder {

PlaceholderWindow::PlaceholderWindow(const char* objectName, const QString& caption, QSize size)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(caption);
    setFixedSize(size);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, varkul::ui::moneyGreen());
    setPalette(pal);
    setAutoFillBackground(true);
}

}  // namespace placeholder
