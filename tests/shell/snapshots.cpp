// Draws the main window on several pages, the splash, the wait box and the
// tree icons into PNG files, for looking at the user interface.
//   shell_snapshots OUTDIR    (run under xvfb-run -a or QT_QPA_PLATFORM=offscreen)
#include "ConnectionPage.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/Pictures.h"
#include "ui/SplashWindow.h"
#include "ui/WaitBox.h"
#include "ui/Windows.h"
#include "SnapshotWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    // The output folder is the first argument, or the current folder when none is given;
    // SnapshotFolder makes it if it is missing.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QTemporaryDir folder;
    // The program folder is the second argument if there is one, else an empty temporary folder
    // that lasts until main returns.
    varkul::setProgramFolder(argc > 2 ? QString::fromLocal8Bit(argv[2]) : folder.path());
    varkul::ui::BoxRecorder boxes;

    AppWindows windows;
    TFormMain* m = windows.main();
    // Shows the window with its splash and password already behind it and the status bar filled,
    // so every grab below shows a settled main window.
    showForSnapshots(*m);
    const SnapshotFolder shots(out);
    auto save = [&](QWidget* w, const QString& name) { shots.save(w, name); };
    m->setCurrentPage(varkul::ui::PageId::Home);
    save(m, QStringLiteral("main-home"));
    // Each tree icon in this list is clicked in turn and the page it opens is saved under its
    // number; for example, icon 9 gives main-icon9.png.
    for (int icon : {9, 26, 1, 28, 14, 19, 0, 11, 25, 27}) {
        m->clickTreeIcon(icon);
        save(m, QStringLiteral("main-icon%1").arg(icon));
    }
    // Device boxes as a modem fills them (a firmware with its build in parentheses).
    m->clickTreeIcon(9);
    // If the page is not a ConnectionPage, the cast yields null and this shot is skipped.
    if (auto* connection = qobject_cast<varkul::modem::ConnectionPage*>(m->page(varkul::ui::PageId::Connection))) {
        connection->teManufacture->setText(QStringLiteral("huawei"));
        connection->teModel->setText(QStringLiteral("E3372 (HiLink)"));
        connection->teIMEI->setText(QStringLiteral("861234567890123"));
        connection->teFirmware->setText(QStringLiteral("22.200.09.01.161 (B112)"));
        connection->teHardware->setText(QStringLiteral("CL2E3372HM Ver.A"));
        connection->teTime->setText(QStringLiteral("2026-12-17 10:15:00"));
        save(m, QStringLiteral("main-connection-device"));
    }
    // The date filter dialog with its year hints.
    if (QWidget* filter = m->windows.Form7) {
        filter->show();
        save(filter, QStringLiteral("date-filter"));
        filter->hide();
    }
    // The validity list of the settings page, open.
    m->clickTreeIcon(14);
    // The combo is found by its object name; if it is missing, the shot is skipped. The grab takes
    // the popup's own window, because the open list is not drawn inside the combo.
    if (auto* validity = m->page(varkul::ui::PageId::ProgramSettings)->findChild<QComboBox*>(QStringLiteral("cmbSMSValidity"))) {
        validity->showPopup();
        save(validity->view()->window(), QStringLiteral("settings-validity-list"));
        validity->hidePopup();
    }
    // The mouse-enter and mouse-leave handlers wrap these clicks, so the tree is captured in its
    // hovered state and then put back.
    m->TreeView1MouseEnter();
    m->clickTreeIcon(5);
    m->clickTreeIcon(23);
    save(m, QStringLiteral("main-hover-settings"));
    m->TreeView1MouseLeave();
    // The header's connection widgets are shown and the gauges are set to fixed values, so the
    // header looks connected without a modem.
    m->header->sa1->show();
    m->header->sa2->show();
    m->header->sa3->show();
    m->header->imo->show();
    m->header->placeMarker(1);
    m->header->Gauge1->setValue(70);
    m->header->Gauge2->setValue(45);
    m->header->SpeedButton10->show();
    save(m->header, QStringLiteral("header-connected"));

    TForm3* splash = m->windows.Form3;
    // At 1 << 30 ms, about 12 days, the splash timer cannot fire and close the splash during its
    // grab.
    splash->Timer1->setInterval(1 << 30);
    splash->show();
    save(splash, QStringLiteral("splash"));
    splash->close();
    TForm4* wait = m->windows.Form4;
    wait->popUp(m);
    save(wait, QStringLiteral("wait"));
    wait->close();

    // The message boxes, grabbed while they wait for the operator.
    auto grabBox = [&](const QString& name) {
        // The timer is queued before the blocking box call. The box's own event loop runs it, and
        // it grabs and closes the active modal box so that the call returns; name is copied
        // because grabBox has returned by then.
        QTimer::singleShot(300, [&, name] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                save(box, name);
                box->close();
            }
        });
    };
    {
        // An empty hook is set here; the grabs below rely on each call opening a real modal box
        // that activeModalWidget can find.
        varkul::ui::setBoxHook({});
        grabBox(QStringLiteral("box-message"));
        varkul::ui::ShowMessage(QStringLiteral("سیستم در اتصال با بانک اطلاعات دچار مشکل گردید"));
        grabBox(QStringLiteral("box-question"));
        varkul::ui::AskOkCancel(QStringLiteral("آیا مایل به ارسال مجدد به شماره های ارسال نشده هستید ؟"));
        grabBox(QStringLiteral("box-titled"));
        varkul::ui::MessageDlgTitle(QStringLiteral("پیام جدید از 09121234567"), QStringLiteral("سلام، جلسه فردا ساعت ۱۰ است."),
                                    QMessageBox::Ok, 0);
        grabBox(QStringLiteral("box-short"));
        varkul::ui::ShowMessage(QStringLiteral("OK"));
    }

    // Contact sheet of the tree icons.
    QPixmap sheet(8 * 60, 3 * 60);
    sheet.fill(varkul::ui::moneyGreen());
    QPainter p(&sheet);
    int n = 0;
    for (int i = 0; i <= 25; ++i) {
        const QIcon ic = varkul::ui::treeIcon(i);
        // Null icons are skipped and take no cell, so the drawn icons stay packed.
        if (ic.isNull())
            continue;
        // Each 50-pixel icon sits 5 pixels inside its cell; for example, the tenth drawn icon (n =
        // 9) lands at column 1, row 1, which is (65, 65).
        p.drawPixmap((n % 8) * 60 + 5, (n / 8) * 60 + 5, ic.pixmap(50, 50));
        ++n;
    }
    p.end();
    // The sheet is written straight into the output folder rather than through SnapshotFolder.
    sheet.save(out + QStringLiteral("/icons.png"));
    return 0;
}
