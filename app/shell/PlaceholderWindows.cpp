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

TForm8::TForm8() : PlaceholderWindow("Form8", QStringLiteral("گزارش تحویل پیام"), QSize(520, 420))
{
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLayoutDirection(Qt::LeftToRight);
    Memo1->setGeometry(12, 12, width() - 24, height() - 24);
}

}  // namespace placeholder
