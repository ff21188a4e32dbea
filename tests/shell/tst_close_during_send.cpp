// SIGTERM (and so a desktop logout) while the window sends to a group: the real
// windows, the real engine against the simulated modem, real SQLite files. The
// send ends as a cancellation, as varkul-cli send does (log "انصراف", the members
// not reached listed), no box waits for an answer, and the program then ends.
#include "ConnectionPage.h"
#include "MainWindow.h"
#include "ModemSim.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "ShownWindows.h"
#include "SendEngine.h"
#include "SendingPage.h"
#include "Startup.h"
#include "Store.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/SplashWindow.h"

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Collects the first column of every row as text; a failed query gives an empty list.
QStringList column(const QSqlDatabase& db, const QString& sql)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec(sql);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

}  // namespace

TEST(CloseDuringSend, SigtermEndsTheWindowsSendAsACancellationAndThenTheProgram)
{
    QTemporaryDir dir, ports;
    varkul::setProgramFolder(dir.path() + QLatin1Char('/'));
    QString error;
    ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error))
        << error.toStdString();
    modemsim::ModemSim sim;
    // Each message send to the simulated modem is held back 150 ms, so a send to eight members
    // lasts long enough to be cut off partway.
    sim.delayCommand("AT+CMGS", 150);
    // The simulated modem is exposed as com1 in the ports folder, and the two environment
    // variables send the program's engine there.
    sim.linkAs(ports.path().toStdString(), "com1");
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    qputenv("VARKUL_ENGINE", "native");

    varkul::ui::BoxRecorder boxes;
    auto windows = std::make_unique<AppWindows>();
    TFormMain* m = showPastFirstShowing(*windows);
    // While termination lives, termination signals go to closeOnTerminationSignal, so the SIGTERM
    // raised below reaches the window's close.
    varkul::shell::TerminationSignals termination(varkul::shell::closeOnTerminationSignal);

    varkul::Group g;
    ASSERT_EQ(m->store->createGroup(QStringLiteral("مشتریان"), &g), varkul::Store::CreateGroupResult::Created);
    // Eight members with ids 1 to 8 and numbers ending in their id make up the group being sent
    // to.
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(m->store->appendMember(
            g.gcode, varkul::Member{i, QStringLiteral("n%1").arg(i), {}, QStringLiteral("0912000000%1").arg(i), {}, {}}));

    auto* connection = qobject_cast<varkul::modem::ConnectionPage*>(m->page(varkul::ui::PageId::Connection));
    ASSERT_NE(connection, nullptr);
    connection->CheckBox1->setChecked(false);
    connection->teParameter->setText(QStringLiteral("COM1, 115200"));
    // The connect runs to completion before the send, and the test stops if it fails.
    connection->btnConnectClick();
    ASSERT_TRUE(connection->connected());

    auto* page = qobject_cast<varkul::sending::SendingPage*>(m->page(varkul::ui::PageId::Sending));
    ASSERT_NE(page, nullptr);
    m->setCurrentPage(varkul::ui::PageId::Sending);
    m->PageControl1Change();
    page->selectMode(varkul::sending::SendMode::Group);
    // Picks the group by its row in the group list.
    page->DBLookupComboBox1->setCurrentIndex(m->store->ADOQuery1()->rowOfName(QStringLiteral("مشتریان")));
    page->setMessageText(QStringLiteral("سلام **"));
    boxes.clear();

    bool sendEnded = false;
    // Both the poll and the send start inside exec. The send button's handler returns only when
    // the send ends, and the poll timer still fires during it, so events are handled while the
    // send runs.
    QTimer::singleShot(0, [&] {
        // SIGTERM once two messages are out.
        QTimer* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            // Once two messages have reached the modem, polling stops and SIGTERM is raised only
            // once.
            if (sim.sent().size() >= 2) {
                poll->stop();
                poll->deleteLater();
                ::raise(SIGTERM);
            }
        });
        poll->start(20);
        page->BitBtn2Click();
        // Set only if the send's handler returned, rather than the program ending inside it.
        sendEnded = true;
    });
    QCoreApplication::exec();
    EXPECT_TRUE(sendEnded);
    EXPECT_TRUE(m->ended());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    windows.reset();

    // A fresh store is opened after the windows are gone, so the rows read are the ones written to
    // disk.
    varkul::Store store(dir.path());
    ASSERT_TRUE(store.open());
    const QStringList pos = column(store.ADOConnection2(), QStringLiteral("select pos from send"));
    // Exactly one send is logged, and it is recorded as a cancellation.
    EXPECT_EQ(pos, QStringList{QStringLiteral("انصراف")});
    const QStringList unsent = column(store.ADOConnection1(), QStringLiteral("select num from nosend"));
    QStringList sent;
    for (const auto& s : sim.sent())
        sent << s.number;
    EXPECT_GE(sent.size(), 2);
    EXPECT_LT(sent.size(), 8);
    // Every member is either sent or listed as not sent, never both; for example, 3 sent means 5
    // listed.
    EXPECT_EQ(sent.size() + unsent.size(), 8) << sent.join(',').toStdString() << " / " << unsent.join(',').toStdString();
    for (const QString& n : unsent)
        EXPECT_FALSE(sent.contains(n)) << n.toStdString();
    // No send journal is left behind after the cancelled send.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("send.jnl"))));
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
