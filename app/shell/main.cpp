#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    varkul::ui::FormMainBase w;
    w.show();
    return app.exec();
}
