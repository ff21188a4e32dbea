// The main window closed while the connection page waits for a modem that
// never answers: the connect ends at once with its failure, the window
// finishes its orderly close, and the control lets go within the modem's time.
#include "ConnectionPage.h"
#include "ModemSim.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "ShownWindows.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/SplashWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

TEST(CloseDuringConnect, WindowCloseEndsTheConnectAndTheProgram)
{
    QTemporaryDir dir, ports;
    varkul::setProgramFolder(dir.path() + QLatin1Char('/'));
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
        << error.toStdString();
    modemsim::ModemSim silent;
    silent.addFault(modemsim::makeFault("AT", modemsim::FaultKind::NoAnswer));
    silent.linkAs(ports.path().toStdString(), "com1");
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    qputenv("VARKUL_ENGINE", "native");

    varkul::ui::BoxRecorder boxes;
    auto windows = std::make_unique<AppWindows>();
    TFormMain* m = showPastFirstShowing(*windows);
    auto* page = qobject_cast<varkul::modem::ConnectionPage*>(m->page(varkul::ui::PageId::Connection));
    ASSERT_NE(page, nullptr);
    page->CheckBox1->setChecked(false);
    page->teParameter->setText(QStringLiteral("COM1, 9600"));

    QElapsedTimer t;
    qint64 closedAt = -1, connectEnded = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(400, [&] {
            closedAt = t.elapsed();
            m->close();
        });
        t.start();
        page->btnConnectClick();
        connectEnded = t.elapsed();
    });
    QCoreApplication::exec();
    EXPECT_TRUE(m->ended());
    ASSERT_GE(closedAt, 0) << "the connect ended before the window was closed";
    EXPECT_LT(connectEnded - closedAt, 1000);
    EXPECT_FALSE(page->connected());
    windows.reset();
    // The modem's current command (one silent probe) is all that is waited for.
    EXPECT_LT(t.elapsed() - closedAt, 4000);
    varkul::setProgramFolder(QString());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
