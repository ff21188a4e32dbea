// Program entry: look and translations, one instance per program folder,
// the windows in their order, SIGTERM / SIGINT through the orderly close.
#include "Pages.h"
#include "ProgramFolder.h"
#include "Startup.h"
#include "TFormMain.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setQuitOnLastWindowClosed(false);

    varkul::shell::InstanceLock lock(varkul::programFolder());
    if (lock.acquire() == varkul::shell::InstanceLock::Result::HeldByOther) {
        varkul::ui::ShowMessage(varkul::shell::kAlreadyRunning);
        return 1;
    }

    AppWindows windows;
    TFormMain* main = windows.main();
    QObject::connect(main, &TFormMain::finished, &app, &QCoreApplication::quit);
    varkul::shell::TerminationSignals termination([main] { main->close(); });

    // A signal during the creation step's message box has already closed it.
    if (!main->ended()) {
        main->show();
        app.exec();
    }
    return 0;
}
