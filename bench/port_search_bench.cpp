// How long the connection page's port search takes when no modem answers:
// the full search (COM1 twice, COM25 down to COM2) through the real page and
// the real modem control, in three situations:
//   missing  - none of the 26 ports exists
//   refusing - every port has a device that answers ERROR to everything
//   silent   - every port has a device that never answers
// Prints the time of the whole search and per attempt.
//   varkul-port-search-bench [missing] [refusing] [silent]   (default: all three)
#include "ConnectionPage.h"
#include "ModemSim.h"
#include "ProgramFolder.h"
#include "HardwareSearchBox.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/WaitBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace {

// A pseudo-terminal nobody answers on.
struct SilentPort {
    int master = -1;
    QString slave;
    SilentPort()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~SilentPort()
    {
        if (master >= 0)
            ::close(master);
    }
};

void run(const char* name)
{
    QTemporaryDir folder, ports;
    varkul::setProgramFolder(folder.path());
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());

    std::vector<std::unique_ptr<modemsim::ModemSim>> sims;
    std::vector<std::unique_ptr<SilentPort>> silent;
    for (int n = 1; n <= 25; ++n) {
        const std::string com = "com" + std::to_string(n);
        if (qstrcmp(name, "refusing") == 0) {
            auto sim = std::make_unique<modemsim::ModemSim>();
            modemsim::Fault f;
            f.prefix = "AT";
            f.kind = modemsim::FaultKind::Error;
            sim->addFault(f);
            sim->linkAs(ports.path().toStdString(), com);
            sims.push_back(std::move(sim));
        } else if (qstrcmp(name, "silent") == 0) {
            auto port = std::make_unique<SilentPort>();
            QFile::link(port->slave, ports.path() + QStringLiteral("/") + QString::fromStdString(com));
            silent.push_back(std::move(port));
        }
    }

    varkul::ui::BoxRecorder boxes;
    varkul::ui::FormMainBase main;
    main.KylixSMS = new TKylixSMS(&main);
    TForm2 search;
    TForm4 wait(&main);
    main.windows.Form2 = &search;
    main.windows.Form4 = &wait;
    varkul::modem::ModemSession session(main.KylixSMS);
    varkul::modem::ConnectionPage page(main, session);
    int attempts = 0;
    qint64 longest = 0, last = 0;
    QElapsedTimer clock;
    QObject::connect(&page, &varkul::modem::ConnectionPage::connectAttempt, &page, [&](const QString&) {
        const qint64 now = clock.elapsed();
        if (attempts > 0)
            longest = std::max(longest, now - last);
        last = now;
        ++attempts;
    });
    page.CheckBox1->setChecked(true);
    clock.start();
    page.btnConnectClick();
    const qint64 total = clock.elapsed();
    longest = std::max(longest, total - last);

    std::printf("port search, %-8s: %2d attempts in %6lld ms (%5.0f ms per attempt, longest %lld ms); message: %s\n",
                name, attempts, static_cast<long long>(total), attempts ? double(total) / attempts : 0.0,
                static_cast<long long>(longest),
                boxes.texts().value(0) == varkul::modem::kNoDeviceFound ? "not found" : "unexpected");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::vector<const char*> which;
    for (int i = 1; i < argc; ++i)
        which.push_back(argv[i]);
    if (which.empty())
        which = {"missing", "refusing", "silent"};
    for (const char* w : which)
        run(w);
    return 0;
}
