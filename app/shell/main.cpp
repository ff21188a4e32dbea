// Program entry: the desktop check, look and translations, one instance per program folder,
// the windows in their order, SIGTERM / SIGINT through the orderly close.
#include "ConnectionPage.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Startup.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/Look.h"

#include <QApplication>
#include <cstdio>
#include <QTimer>

int main(int argc, char** argv)
{
    if (!varkul::shell::desktopAvailable()) {
        std::fputs(varkul::shell::kNeedsDesktop, stderr);
        return 1;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // the embedded browser
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setQuitOnLastWindowClosed(false);

    // SIGTERM / SIGINT: the orderly close request. Installed first, so a
    // signal during the creation step's message box ends the program as well
    // (exit() leaves that box's loop too); one that comes before any window
    // exists is handled by the first event loop that runs.
    varkul::shell::TerminationSignals termination(varkul::shell::closeOnTerminationSignal);

    // A program folder the user cannot write: the user's data folder,
    // started from the empty databases installed with the program.
    varkul::prepareProgramFolder();
    varkul::shell::InstanceLock lock(varkul::programFolder());
    if (lock.acquire() == varkul::shell::InstanceLock::Result::HeldByOther) {
        varkul::ui::ShowMessage(varkul::shell::kAlreadyRunning);
        return 1;
    }

    AppWindows windows;
    TFormMain* main = windows.main();
    QObject::connect(main, &TFormMain::finished, &app, [] { QCoreApplication::exit(0); });

    // A signal during the creation step's message box has already closed it.
    if (!main->ended()) {
        main->show();
        // VARKUL_CONNECT_AT_START: "PORT, SPEED" or "search": the connection
        // page connects (or searches the ports) at once, as its button would.
        const QString connectAtStart = qEnvironmentVariable("VARKUL_CONNECT_AT_START").trimmed();
        if (!connectAtStart.isEmpty()) {
            QTimer::singleShot(0, main, [main, connectAtStart] {
                auto* page = qobject_cast<varkul::modem::ConnectionPage*>(main->page(varkul::ui::PageId::Connection));
                if (!page)
                    return;
                const bool search = connectAtStart == QLatin1String("search");
                page->CheckBox1->setChecked(search);
                if (!search)
                    page->teParameter->setText(connectAtStart);
                page->btnConnectClick();
            });
        }
        app.exec();
    }
    return 0;
}
