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

TFormUSSD::TFormUSSD() : PlaceholderWindow("FormUSSD", QStringLiteral("Answer ..."), QSize(360, 200)) {}
TForm5::TForm5() : PlaceholderWindow("Form5", QStringLiteral("UPDATE"), QSize(420, 260)) {}
TForm6::TForm6() : PlaceholderWindow("Form6", QString(), QSize(360, 180)) {}
TForm7::TForm7() : PlaceholderWindow("Form7", QStringLiteral("اعمال فیلتر تاریخ"), QSize(329, 231)) {}

TForm8::TForm8() : PlaceholderWindow("Form8", QStringLiteral("گزارش تحویل پیام"), QSize(520, 420))
{
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLayoutDirection(Qt::LeftToRight);
    Memo1->setGeometry(12, 12, width() - 24, height() - 24);
}

TForm9::TForm9()
    : PlaceholderWindow("Form9", QStringLiteral("محاسبه اعتبار لازم جهت ارسال بعدی"), QSize(420, 300))
{
}

}  // namespace placeholder
