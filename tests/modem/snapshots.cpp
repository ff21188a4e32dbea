// Draws the connection page before and after connecting to the modem
// simulator, the hardware search box during a search, the program settings
// page, and the connection page after the modem went away into PNG files,
// for looking at them.
//   modem_snapshots OUTDIR    (run under xvfb-run -a, or QT_QPA_PLATFORM=offscreen)
#include "ConnectionPage.h"
#include "ModemSim.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "HardwareSearchBox.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "../shell/SnapshotWindows.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QTemporaryDir folder, ports;
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    varkul::setProgramFolder(folder.path());
    varkul::ui::BoxRecorder boxes;

    modemsim::ModemSim sim;
    sim.linkAs(ports.path().toStdString(), "com3");

    AppWindows windows;
    TFormMain* m = windows.main();
    showForSnapshots(*m);
    const SnapshotFolder shots(out);
    auto save = [&](QWidget* w, const QString& name) { shots.save(w, name); };
    auto* page = qobject_cast<varkul::modem::ConnectionPage*>(m->page(varkul::ui::PageId::Connection));
    m->clickTreeIcon(9);
    save(m, QStringLiteral("connection-before"));

    // The search box, grabbed while the search is at COM10.
    auto* search = qobject_cast<TForm2*>(m->windows.Form2);
    QObject::connect(page, &varkul::modem::ConnectionPage::connectAttempt, page, [&](const QString& p) {
        if (p.startsWith(QLatin1String("COM10,"))) {
            for (int i = 0; i < 5; ++i)
                search->Timer1Timer();
            save(search, QStringLiteral("search-box"));
            if (QScreen* s = QGuiApplication::primaryScreen())
                s->grabWindow(0).save(out + QStringLiteral("/search-screen.png"));
        }
    });
    page->btnConnectClick();
    m->Timer1->stop();
    save(m, QStringLiteral("connection-after"));
    std::printf("messages: %s\n", qPrintable(boxes.texts().join(QStringLiteral(" | "))));

    m->clickTreeIcon(5);
    m->clickTreeIcon(14);
    save(m, QStringLiteral("settings"));

    // The modem goes away: the next refresh shows the disconnected state.
    sim.hangup();
    m->clickTreeIcon(9);
    page->btnRefreshInfoClick(page->btnRefreshInfo);
    save(m, QStringLiteral("connection-line-lost"));
    std::printf("after the line went away: %s\n", qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    return 0;
}
