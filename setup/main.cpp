// varkset: the setup wizard. Installs the program folder "Vfiles/" found
// beside it into a new folder "Varkul/", or only repairs the engine of an
// existing installation.
#include "Forms.h"

#include "ui/Look.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setApplicationName(QStringLiteral("Varkset"));
    app.setQuitOnLastWindowClosed(false);
    Form1 backdrop(QCoreApplication::applicationDirPath());
    QObject::connect(&backdrop, &Form1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    backdrop.show();
    return app.exec();
}
