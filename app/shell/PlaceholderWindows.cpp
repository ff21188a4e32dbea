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

TForm1::TForm1() : PlaceholderWindow("Form1", QStringLiteral("Sending ..."), QSize(402, 144)) {}
TForm5::TForm5() : PlaceholderWindow("Form5", QStringLiteral("UPDATE"), QSize(420, 260)) {}
TForm6::TForm6() : PlaceholderWindow("Form6", QString(), QSize(360, 180)) {}

TForm9::TForm9()
    : PlaceholderWindow("Form9", QStringLiteral("محاسبه اعتبار لازم جهت ارسال بعدی"), QSize(420, 300))
{
}

}  // namespace placeholder
