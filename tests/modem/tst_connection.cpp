// The connection page against the modem simulator through the real engine:
// manual connect, port search, reception test, Cancel, refresh, clock and
// message centre.
#include "ModemFixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace varkul::modem;
using modemsim::FaultKind;
using modemtest::fault;

namespace {

// The first count entries of the engine's search order, for comparing with the recorded attempts.
QStringList firstAttempts(int count)
{
    return searchOrder().mid(0, count);
}

class Connection : public modemtest::ModemFixture {};

}  // namespace

// COM1 is tried at 9600 and then 115200, followed by COM25 down to COM2 at 9600, which makes 2 +
// 24 = 26 entries.
TEST(SearchOrder, Com1TwiceThenCom25DownToCom2)
{
    const QStringList order = searchOrder();
    ASSERT_EQ(order.size(), 26);
    EXPECT_EQ(order.at(0), "COM1, 9600");
    EXPECT_EQ(order.at(1), "COM1, 115200");
    EXPECT_EQ(order.at(2), "COM25, 9600");
    EXPECT_EQ(order.at(25), "COM2, 9600");
}

TEST_F(Connection, StartsDisconnectedWithTheDefaults)
{
    EXPECT_TRUE(page->btnConnect->isEnabled());
    EXPECT_FALSE(page->btnDisconnect->isEnabled());
    EXPECT_FALSE(page->connected());
    EXPECT_EQ(page->teParameter->text(), "COM1, 9600");
    EXPECT_TRUE(page->CheckBox1->isChecked());
    EXPECT_EQ(page->cmbMode->currentText(), "Physical/Virtual COM Port");
    EXPECT_EQ(page->cmbProtocol->currentText(), "AT Command");
    EXPECT_EQ(page->cmbMode->count(), 4);
    EXPECT_EQ(page->cmbProtocol->count(), 3);
    // Compared exactly, so the leading spaces in the button texts count.
    EXPECT_EQ(page->btnConnect->text(), "  اتصال");
    EXPECT_EQ(page->btnDisconnect->text(), " قطع اتصال");
    EXPECT_FALSE(page->teTime->isReadOnly());
    EXPECT_TRUE(page->teManufacture->isReadOnly());
}

TEST_F(Connection, ManualConnectFillsThePageAndSavesThePort)
{
    simOn(3);
    // A port saved by an earlier run: the wait box shows during the attempt.
    ASSERT_EQ(varkul::TextFile::write(cnnFile(), "COM9, 9600\r\n"), varkul::TextFile::Status::Ok);
    // CheckBox1 is off, so this is exactly one attempt, on COM3.
    connectManually("COM3, 9600");

    EXPECT_EQ(attempts, QStringList{"COM3, 9600"});
    // At the attempt the tree was off and the wait box was up, because cnn.vkl already held a
    // port. The failure test shows the wait box stays hidden when no port is saved.
    EXPECT_EQ(treeEnabledAtAttempt, QList<bool>{false});
    EXPECT_EQ(waitShownAtAttempt, QList<bool>{true});
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
    EXPECT_TRUE(page->connected());
    EXPECT_TRUE(page->btnDisconnect->isEnabled());
    EXPECT_TRUE(tree.isEnabled());
    EXPECT_FALSE(wait.isVisible());
    EXPECT_FALSE(search.isVisible());

    EXPECT_EQ(page->teManufacture->text(), "Simcom");
    EXPECT_EQ(page->teModel->text(), "SIM800");
    EXPECT_EQ(page->teIMEI->text(), "356938035643809");
    EXPECT_EQ(page->teNetworkInfo->text(), "IR-MCI");
    EXPECT_EQ(page->teBattery->text(), "80");
    EXPECT_EQ(page->teReceptionLevel->text(), "64");  // +CSQ 20 of 31
    EXPECT_EQ(page->teFirmware->text(), QStringLiteral("1418B05SIM800L24"));
    EXPECT_EQ(page->teTime->text(), "2026-12-16 10:00:00");
    EXPECT_EQ(settings->teSMSC->text(), "+989350001500");
    // Gauge2 follows the battery and Gauge1 the reception percentage. For example, 20 of 31 gives
    // 64, since 2000 / 31 = 64.5 is cut down.
    EXPECT_EQ(header().Gauge2->value(), 80);
    EXPECT_EQ(header().Gauge1->value(), 64);

    EXPECT_FALSE(header().imo->isHidden());
    EXPECT_FALSE(header().sa1->isHidden());
    EXPECT_FALSE(header().sa3->isHidden());
    EXPECT_TRUE(main->Timer1->isActive());
    // Timer1 ticks every 650 ms and drives the header marker while connected.
    EXPECT_EQ(main->Timer1->interval(), 650);
    // The marker walks over the three dots and back to the first.
    const int start = header().markerDot();
    // markerDot runs over 0, 1 and 2. From a start s, three ticks give s+1, s+2 and s (mod 3), so
    // the third tick lands back on the start.
    for (int i = 1; i <= 3; ++i) {
        page->Timer1Timer();
        EXPECT_EQ(header().markerDot(), (start + i) % 3);
    }

    // The connected port replaced the saved COM9 line, and CheckBox1 is turned off so that the
    // next click reuses that port.
    EXPECT_EQ(cnn(), "COM3, 9600");
    EXPECT_FALSE(page->CheckBox1->isChecked());

    // A second connect click while connected has nothing to do: the button is off.
    EXPECT_FALSE(page->btnConnect->isEnabled());

    boxes.clear();
    // Disconnecting empties every info box, zeroes both gauges, hides the header icons and stops
    // Timer1, but keeps cnn.vkl.
    page->btnDisconnect->click();
    EXPECT_EQ(boxes.texts(), QStringList{kDisconnected});
    EXPECT_FALSE(page->connected());
    EXPECT_FALSE(page->btnDisconnect->isEnabled());
    for (QLineEdit* e : {page->teManufacture, page->teModel, page->teIMEI, page->teNetworkInfo, page->teBattery,
                         page->teReceptionLevel, page->teFirmware, page->teHardware, page->teTime})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    EXPECT_EQ(header().Gauge1->value(), 0);
    EXPECT_EQ(header().Gauge2->value(), 0);
    EXPECT_TRUE(header().imo->isHidden());
    EXPECT_TRUE(header().sa2->isHidden());
    EXPECT_FALSE(main->Timer1->isActive());
    EXPECT_EQ(cnn(), "COM3, 9600");  // kept for the next run

    boxes.clear();
    // The slot is called directly because the disabled button would ignore a click; this shows the
    // not-connected message.
    page->btnDisconnectClick();
    EXPECT_EQ(boxes.texts(), QStringList{kConnectFirst});
}

TEST_F(Connection, ManualConnectFailuresLeaveThePageUsable)
{
    struct Case {
        const char* what;
        int port;                   // 0: no simulator at all
        std::function<void(modemsim::ModemSim&)> setUp;
    };
    const Case cases[] = {
        {"port that does not exist", 0, {}},
        {"device that refuses AT commands", 4, [](modemsim::ModemSim& s) { s.addFault(fault("AT", FaultKind::Error)); }},
        {"line that goes away", 5, [](modemsim::ModemSim& s) { s.addFault(fault("ATE0", FaultKind::Hangup)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no simulator, the case uses COM7, where nothing is linked.
        const QString parameter = QStringLiteral("COM%1, 9600").arg(c.port ? c.port : 7);
        if (c.port)
            c.setUp(simOn(c.port));
        boxes.clear();
        connectManually(parameter);
        // All three causes end the same way: one no-device message, nothing saved, the tree back
        // on.
        EXPECT_EQ(boxes.texts(), QStringList{kNoDeviceOnPort});
        EXPECT_EQ(waitShownAtAttempt.last(), false);  // no saved port, no wait box
        EXPECT_FALSE(page->connected());
        EXPECT_TRUE(tree.isEnabled());
        EXPECT_FALSE(wait.isVisible());
        EXPECT_FALSE(header().imo->isVisible());
        // Failures never write cnn.vkl, and no earlier run saved a port in this fresh folder.
        EXPECT_EQ(cnn(), "<none>");
        EXPECT_EQ(page->teParameter->text(), parameter);  // the operator's entry stays
    }
    // Still usable: a good port connects afterwards.
    simOn(3);
    boxes.clear();
    connectManually("COM3, 9600");
    EXPECT_TRUE(page->connected());
}

TEST_F(Connection, SlowModemStillConnects)
{
    // A 40 ms delay on every answer must not make the connect fail.
    simOn(3).setLatencyMs(40);
    connectManually("COM3, 9600");
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
}

TEST_F(Connection, UnknownNetworkOrMessageCentreGivesTheWarning)
{
    // An empty network name still connects, but the single box shown is the warning instead of
    // kConnectedOk.
    simOn(3).setNetwork("", 0);
    connectManually("COM3, 9600");
    EXPECT_TRUE(page->connected());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(boxes.texts().first(), kConnectedWarning);
    EXPECT_EQ(kConnectedWarning.split("\n").size(), 5);  // three lines, empty lines between
    EXPECT_TRUE(kConnectedWarning.contains("برقرار  گردید , لیکن  اطلاعات شبکه"));
}

TEST_F(Connection, SearchFindsTheModemOnCom3AfterTheOtherPorts)
{
    simOn(3);
    // CheckBox1 is checked by default, so this click runs the search.
    page->btnConnect->click();

    // COM1 twice, then COM25 down to COM3.
    EXPECT_EQ(attempts, firstAttempts(2 + 23));
    EXPECT_EQ(attempts.last(), "COM3, 9600");
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(cnn(), "COM3, 9600");
    EXPECT_FALSE(page->CheckBox1->isChecked());
    EXPECT_FALSE(search.isVisible());
    EXPECT_TRUE(tree.isEnabled());
    // The search box was up during every attempt, the tree off.
    EXPECT_FALSE(searchXAtAttempt.contains(-1));
    EXPECT_FALSE(treeEnabledAtAttempt.contains(true));
}

TEST_F(Connection, SearchEndsSilentlyWhenCom1Answers)
{
    // The modem on COM1 answers the first attempt, or only the second (115200).
    for (int refusals : {0, 2}) {
        // With 0 refusals, COM1 answers the first attempt. With 2, the fault takes the two
        // AT-prefixed commands of the first attempt, so COM1 at 115200 answers. In both cases no
        // message box is shown.
        SCOPED_TRACE(refusals);
        auto& sim = simOn(1);
        if (refusals) {
            auto f = fault("AT", FaultKind::Error);
            f.times = refusals;  // ATE0 and AT of the first attempt
            sim.addFault(f);
        }
        attempts.clear();
        boxes.clear();
        // Checked again because a successful connect unchecks it.
        page->CheckBox1->setChecked(true);
        page->btnConnect->click();
        EXPECT_EQ(attempts, firstAttempts(refusals ? 2 : 1));
        EXPECT_TRUE(boxes.texts().isEmpty());
        EXPECT_TRUE(page->connected());
        // cnn.vkl holds the attempt that succeeded, which is "COM1, 115200" in the refusal round.
        EXPECT_EQ(cnn(), attempts.last());
        EXPECT_FALSE(search.isVisible());
        EXPECT_FALSE(wait.isVisible());
        page->btnDisconnectClick();
        // After the disconnect the simulator goes, so the next round links a fresh COM1 with no
        // leftover fault count.
        sims.clear();
    }
}

TEST_F(Connection, PortWithoutReceptionIsDroppedAndTheSearchGoesOn)
{
    // An error to AT+CSQ makes COM25 report reception -1. The port is connected, then dropped, and
    // the search moves on.
    simOn(25).addFault(fault("AT+CSQ", FaultKind::Error));  // reception level -1
    simOn(3);
    page->btnConnect->click();

    // 25 attempts in all: COM1 twice, then COM25 down to COM3, which is 23 ports.
    EXPECT_EQ(attempts, firstAttempts(25));
    // Shown again after the rejected port, 2 pixels further right.
    ASSERT_GE(searchXAtAttempt.size(), 4);
    // Index 2 is COM25 and index 3 is COM24; the box comes back 2 pixels right of where it was.
    EXPECT_EQ(searchXAtAttempt.at(3), searchXAtAttempt.at(2) + 2);
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
    EXPECT_EQ(cnn(), "COM3, 9600");
    EXPECT_EQ(page->teReceptionLevel->text(), "64");
}

TEST_F(Connection, OnlyPortWithoutReceptionEndsNotFoundAndForgetsThePort)
{
    // COM25 is the only simulator and it is rejected for reception, so all 26 attempts run.
    simOn(25).addFault(fault("AT+CSQ", FaultKind::Error));
    page->btnConnect->click();

    EXPECT_EQ(attempts, searchOrder());
    EXPECT_EQ(boxes.texts(), QStringList{kNoDeviceFound});
    EXPECT_FALSE(page->connected());
    EXPECT_EQ(cnn(), "<none>");  // written on connecting, deleted on the rejection
    EXPECT_TRUE(page->CheckBox1->isChecked());
    EXPECT_TRUE(page->teManufacture->text().isEmpty());
    EXPECT_TRUE(header().imo->isHidden());
    EXPECT_EQ(header().Gauge2->value(), 0);
    EXPECT_FALSE(search.isVisible());
    EXPECT_TRUE(tree.isEnabled());
}

TEST_F(Connection, CancelStopsTheSearchAfterTheCurrentPort)
{
    // COM25 answers slowly and refuses; COM24 would connect but is never tried.
    auto& slow = simOn(25);
    // Each answer takes 150 ms, so the 200 ms timer below fires while the COM25 attempt is still
    // running.
    slow.setLatencyMs(150);
    slow.addFault(fault("AT", FaultKind::Error));
    simOn(24);

    int barAtCancel = -1;
    // On the COM25 attempt, a 200 ms single-shot sums the three progress bars and presses Cancel.
    // The sum is above 0 only if the box kept animating during the blocking attempt.
    onAttempt = [&](const QString& p) {
        if (p.startsWith("COM25"))
            QTimer::singleShot(200, &search, [&] {
                barAtCancel = search.ProgressBar1->value() + search.ProgressBar2->value() + search.ProgressBar3->value();
                search.Button1->click();
            });
    };
    page->btnConnect->click();

    // The attempts are COM1 twice and COM25. Cancel takes effect after the current port, so COM24
    // is never tried.
    EXPECT_EQ(attempts, firstAttempts(3));
    EXPECT_EQ(boxes.texts(), QStringList{kNoDeviceFound});
    EXPECT_FALSE(page->connected());
    EXPECT_FALSE(search.isVisible());
    EXPECT_TRUE(tree.isEnabled());
    // The box kept animating while the modem was being asked.
    EXPECT_GT(barAtCancel, 0);
    EXPECT_EQ(search.Button1->text(), "انصراف");
}

TEST_F(Connection, ASecondConnectClickDuringTheSearchIsIgnored)
{
    auto& slow = simOn(25);
    slow.setLatencyMs(100);
    slow.addFault(fault("AT", FaultKind::Error));
    simOn(3);
    // A second click 50 ms into the slow COM25 attempt must not start another search. The attempts
    // stay the first 25, with one success message.
    onAttempt = [&](const QString& p) {
        if (p.startsWith("COM25"))
            QTimer::singleShot(50, page, [&] { page->btnConnect->click(); });
    };
    page->btnConnect->click();
    EXPECT_EQ(attempts, firstAttempts(25));
    EXPECT_EQ(boxes.texts(), QStringList{kConnectedOk});
}

TEST_F(Connection, RefreshWhileNotConnected)
{
    page->btnRefreshInfo->click();
    EXPECT_EQ(boxes.texts(), QStringList{kConnectFirst});

    // Timer3 runs the same step every 60 s, without a message.
    boxes.clear();
    // Timer3 is restarted at 5 ms so that several ticks fit into the 40 ms wait. While
    // disconnected, those ticks show no box and fill nothing.
    EXPECT_EQ(main->Timer3->interval(), 60000);
    main->Timer3->start(5);
    QTest::qWait(40);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_TRUE(page->teManufacture->text().isEmpty());
}

TEST_F(Connection, RefreshWhileConnectedReadsTheDeviceAgain)
{
    auto& sim = simOn(3);
    connectManually("COM3, 9600");
    ASSERT_TRUE(page->connected());
    boxes.clear();

    // The battery changes between reads, so the new value proves the device was asked again.
    sim.setBattery(35);
    page->btnRefreshInfo->click();
    EXPECT_EQ(page->teBattery->text(), "35");
    EXPECT_EQ(header().Gauge2->value(), 35);

    sim.setBattery(50);
    sim.setSignal(31);
    // The 5 ms timer must pick up the new battery of 50 and the signal of 31 of 31, which shows as
    // gauge 100.
    main->Timer3->start(5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->teBattery->text() == "50"; }, 3000));
    main->Timer3->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return header().Gauge1->value() == 100; }, 3000));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(Connection, TimerTicksDuringASlowRefreshDoNotStackRefreshes)
{
    auto& sim = simOn(3);
    connectManually("COM3, 9600");
    ASSERT_TRUE(page->connected());
    // AT+CGMI answers after 200 ms while the 5 ms timer keeps firing. The command log is cleared
    // first, so a count of 1 shows those ticks started no second refresh.
    sim.delayCommand("AT+CGMI", 200);
    sim.clearCommands();
    main->Timer3->start(5);
    page->btnRefreshInfoClick(page->btnRefreshInfo);
    main->Timer3->stop();
    const auto commands = sim.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("AT+CGMI")), 1);
    EXPECT_EQ(page->teManufacture->text(), "Simcom");
}

TEST_F(Connection, ModemThatGoesAwayShowsTheDisconnectedStateAndCanBeReplaced)
{
    struct Case {
        const char* what;
        std::function<void()> trigger;
        QStringList messages;
    };
    const Case cases[] = {
        {"refresh button", [&] { page->btnRefreshInfo->click(); }, {kDisconnected}},
        {"60-second refresh",
         [&] {
             // Waits up to 5 s for the timed refresh to notice the line is gone.
             main->Timer3->start(5);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !page->connected(); }, 5000));
             main->Timer3->stop();
         },
         {kDisconnected}},
        {"set clock", [&] { page->btnSetTime->click(); }, {kDisconnected, kTimeFailed}},
        {"save message centre", [&] { settings->SpeedButton9->click(); }, {kDisconnected, kSmscFailed}},
    };
    // Each case uses its own port, 3 to 6, and so links a fresh simulator; the final connect uses
    // COM7.
    int port = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& sim = simOn(port);
        connectManually(QStringLiteral("COM%1, 9600").arg(port++));
        ASSERT_TRUE(page->connected());
        sim.hangup();
        boxes.clear();
        c.trigger();  // answers nothing any more, and does not hang
        EXPECT_EQ(boxes.texts(), c.messages);
        EXPECT_FALSE(page->connected());
        EXPECT_TRUE(page->btnConnect->isEnabled());
        EXPECT_FALSE(page->btnDisconnect->isEnabled());
        for (QLineEdit* e : {page->teManufacture, page->teBattery, page->teReceptionLevel, page->teTime})
            EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
        EXPECT_EQ(header().Gauge1->value(), 0);
        EXPECT_EQ(header().Gauge2->value(), 0);
        EXPECT_TRUE(header().imo->isHidden());
        EXPECT_TRUE(header().sa1->isHidden());
        EXPECT_FALSE(main->Timer1->isActive());
        boxes.clear();
        // After the line is lost, disconnect behaves as when never connected.
        page->btnDisconnectClick();
        EXPECT_EQ(boxes.texts(), QStringList{kConnectFirst});
    }

    // Another modem connects afterwards.
    simOn(port);
    boxes.clear();
    connectManually(QStringLiteral("COM%1, 9600").arg(port));
    EXPECT_TRUE(page->connected());
    EXPECT_EQ(page->teManufacture->text(), "Simcom");
}

TEST_F(Connection, NoReceptionLevelShowsNoNumber)
{
    // A manual connect takes a device that reports no reception level; the
    // box stays empty instead of showing a negative number.
    simOn(3).addFault(fault("AT+CSQ", FaultKind::Error));
    connectManually("COM3, 9600");
    ASSERT_TRUE(page->connected());
    // A reception of -1 leaves the box empty and Gauge1 at 0, while the other values still fill.
    EXPECT_TRUE(page->teReceptionLevel->text().isEmpty());
    EXPECT_EQ(header().Gauge1->value(), 0);
    EXPECT_EQ(page->teBattery->text(), "80");
    // Both number boxes are laid out left to right.
    for (QLineEdit* e : {page->teBattery, page->teReceptionLevel})
        EXPECT_EQ(e->layoutDirection(), Qt::LeftToRight);
}

TEST_F(Connection, DeviceTimeAndMessageCentre)
{
    // Not connected: each asks for the connection first.
    page->btnSetTime->click();
    settings->SpeedButton9->click();
    // The message-centre button has its own not-connected text.
    EXPECT_EQ(boxes.texts(), (QStringList{kConnectFirst, kSmscConnectFirst}));

    auto& sim = simOn(3);
    connectManually("COM3, 9600");
    ASSERT_TRUE(page->connected());

    boxes.clear();
    page->teTime->setText("2027-01-02 03:04:05");
    page->btnSetTime->click();
    EXPECT_EQ(boxes.texts(), QStringList{kTimeSet});
    // The device keeps yy/MM/dd,hh:mm:ss, so 2027-01-02 03:04:05 becomes 27/01/02,03:04:05. Only
    // the first 17 characters are compared.
    EXPECT_EQ(sim.clock().substr(0, 17), "27/01/02,03:04:05");

    boxes.clear();
    settings->teSMSC->setText("+989120000000");
    settings->SpeedButton9->click();
    EXPECT_EQ(boxes.texts(), QStringList{kSmscSaved});
    EXPECT_EQ(sim.smsc(), "+989120000000");

    // The device refuses.
    sim.addFault(fault("AT+CCLK=", FaultKind::CmeError, 3));
    sim.addFault(fault("AT+CSCA=", FaultKind::Error));
    boxes.clear();
    page->btnSetTime->click();
    settings->teSMSC->setText("+989350001500");
    settings->SpeedButton9->click();
    EXPECT_EQ(boxes.texts(), (QStringList{kTimeFailed, kSmscFailed}));
    EXPECT_EQ(sim.smsc(), "+989120000000");

    // A clock text the device cannot take fails the same way.
    sim.clearFaults();
    boxes.clear();
    // A text that is not a date fails like a device refusal, and the connection stays up.
    page->teTime->setText("tomorrow");
    page->btnSetTime->click();
    EXPECT_EQ(boxes.texts(), QStringList{kTimeFailed});
    EXPECT_TRUE(page->connected());
}

TEST_F(Connection, UnwritableProgramFolderEndsTheConnectWithTheFileError)
{
    simOn(3);
    // "cnn.vkl" cannot be replaced: a folder is in its place.
    ASSERT_TRUE(QDir(folder.path()).mkdir("cnn.vkl"));
    connectManually("COM3, 9600");
    // Exactly one box, an Error, from the failed save of cnn.vkl.
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes().first().kind, varkul::ui::BoxKind::Error);
    EXPECT_TRUE(page->connected());  // the connected state was entered before the save
    EXPECT_FALSE(wait.isVisible());
    EXPECT_TRUE(tree.isEnabled());
}

int main(int argc, char** argv)
{
    // The QApplication must exist before any fixture builds its widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
