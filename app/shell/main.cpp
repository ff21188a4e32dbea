#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("Varkul");
    app.setLayoutDirection(Qt::RightToLeft);
    QLabel label(QString::fromUtf8("Varkul"));
    label.resize(924, 613);
    label.show();
    return app.exec();
}
