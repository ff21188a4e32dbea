// The progress dialog and the window's send, with real widgets (offscreen), the
// real modem control against the simulated modem and real SQLite files.
#include "SendFixture.h"
#include "SendSettings.h"

#include "SendProgressDialog.h"
#include "WindowSend.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

using namespace sendtest;
namespace msg = varkul::sending::msg;

namespace {

// Set in main to a temporary directory that lives for the whole run; SetUp links each test's
// simulated modem into it as "com1", so the control's "COM1, 115200" connection reaches the
// simulator.
QTemporaryDir* g_ports = nullptr;

// Each test gets a fresh simulated modem, a connected modem control, a program folder with its
// store, the main window and the progress dialog, all wired to one WindowSend; the fields are
// built in declaration order, so the dialog is made after the main window it takes as parent.
class ProgressDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link must exist before Connect, which opens the port; the ASSERT stops the test if
        // either step fails, so no test runs against a missing modem.
        ASSERT_TRUE(sim.linkAs(g_ports->path().toStdString(), "com1"));
        control.setEngineName("native");
        control.setConnectionParameter("COM1, 115200");
        control.setRejectIncomingCall(0);
        ASSERT_GT(control.Connect(), 0);
        main.store = pf.store.get();
        main.KylixSMS = &control;
        // A fixed stamp makes the log rows predictable: it gives the "10:30" and "1405 / 09 / 25"
        // fields checked in the first test.
        main.sendSettings->setStamp({"1405", "09", "25", "10:30"});
        main.windows.Form1 = &dialog;
        sender = new varkul::sending::WindowSend(main, dialog);
        // The send sees the modem as connected without asking anything else.
        sender->connected = [] { return true; };
        main.show();
        // Started here so the tests can check that a send stops it while it runs and starts it
        // again afterwards.
        main.Timer3->start();
    }
    void TearDown() override
    {
        control.Disconnect();
    }

    // Builds a Group-mode request with the fixed text "سلام **", which reappears as the last field
    // of the log row.
    SendRequest group(const QString& name)
    {
        SendRequest r = request(SendMode::Group, QStringLiteral("سلام **"));
        r.groupName = name;
        return r;
    }

    modemsim::ModemSim sim;
    TKylixSMS control;
    ProgramFolder pf;
    varkul::ui::FormMainBase main;
    TForm1 dialog{&main};
    varkul::sending::WindowSend* sender = nullptr;
    // Records every message box shown during the test, so the tests can compare their texts and
    // kinds.
    varkul::ui::BoxRecorder boxes;
};

}  // namespace

// send() returns only when the send ends, yet the timer fires inside it: with 150 ms per AT+CMGS
// and six members, 400 ms lands mid-send, while the dialog is up and the main window hidden.
TEST_F(ProgressDialog, StaysLiveDuringTheSendAndCancelLogsTheCancellation)
{
    pf.addGroup("مشتریان ویژه", people(6));
    sim.delayCommand("AT+CMGS", 150);
    // Set inside the callback so the test can prove the checks really ran before send returned.
    bool checked = false;
    QTimer::singleShot(400, &dialog, [&] {
        checked = true;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(main.isVisible());
        EXPECT_FALSE(main.Timer3->isActive());
        EXPECT_TRUE(dialog.Timer1->isActive());
        EXPECT_EQ(dialog.nam->text(), "مشتریان ویژه");
        EXPECT_EQ(dialog.tek->text(), "6");
        EXPECT_GE(dialog.ted->text().toInt(), 1);
        EXPECT_EQ(dialog.Gauge2->maximum(), 6);
        // A screenshot is taken only when VARKUL_SHOTS names a directory; the pixmap is twice the
        // dialog's size with a pixel ratio of 2, so it renders sharp.
        if (const QByteArray dir = qgetenv("VARKUL_SHOTS"); !dir.isEmpty())
        {
            QPixmap big(dialog.size() * 2);
            big.setDevicePixelRatio(2);
            dialog.render(&big);
            big.save(QString::fromLocal8Bit(dir) + "/progress-dialog.png");
        }
        dialog.close();  // refused while the send runs
        EXPECT_TRUE(dialog.isVisible());
        // BitBtn1 is the cancel button: the send ends as Cancelled and logs "انصراف".
        dialog.BitBtn1->click();
    });
    EXPECT_EQ(sender->send(group("مشتریان ویژه")), SendResult::Cancelled);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.Timer3->isActive());
    EXPECT_FALSE(dialog.Timer1->isActive());
    // The counter is reset once the send ends.
    EXPECT_EQ(dialog.tek->text(), "0");
    EXPECT_TRUE(main.SendDone);
    EXPECT_TRUE(main.CancelRequested);
    EXPECT_EQ(boxes.texts(), QStringList{msg::kCancelled});
    const QStringList rows = pf.logRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], "گروه مشتریان ویژه|10:30|1405 / 09 / 25|انصراف|سلام **");
    // Every member is either accepted by the simulator or left in the unsent rows, so the two
    // counts together make the six.
    EXPECT_EQ(pf.unsentRows().size() + int(sim.sent().size()), 6);
}

TEST_F(ProgressDialog, CancelAndCloseEndsTheSendFirstThenClosesTheProgram)
{
    pf.addGroup("g", people(5));
    sim.delayCommand("AT+CMGS", 150);
    // BitBtn2 asks whether to stop and close the program; the recorder's answer lets the program
    // close.
    QTimer::singleShot(300, &dialog, [&] { dialog.BitBtn2->click(); });
    EXPECT_EQ(sender->send(group("g")), SendResult::Cancelled);
    // The question is the only box: the program closes without waiting for a second answer.
    ASSERT_EQ(boxes.boxes().size(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(boxes.boxes()[0].kind, varkul::ui::BoxKind::Question);
    EXPECT_EQ(boxes.boxes()[0].text, "آیا موافقید عملیات متوقف گردیده و برنامه بسته شود؟");
    EXPECT_FALSE(main.isVisible());  // closed
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(pf.logRows().value(0).contains("|انصراف|"));
    EXPECT_FALSE(pf.unsentRows().isEmpty());
}

TEST_F(ProgressDialog, UnexpectedErrorStillRestoresTheWindow)
{
    pf.addGroup("g", people(2));
    SendRequest r = group("g");
    // A retry count that is not a number makes the send fail before its first message, so nothing
    // is logged and only the not-started box appears.
    r.control.sendRetryTimes = QStringLiteral("یک");
    EXPECT_EQ(sender->send(r), SendResult::Error);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.Timer3->isActive());
    EXPECT_FALSE(main.SendOk);
    EXPECT_TRUE(pf.logRows().isEmpty());  // nothing went out
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(msg::kNotStarted));

    // After the first message an error is logged "عدم ارسال".
    const QString h = pf.addGroup("h", people(2));
    // h is the table name addGroup returned; dropping it from outside the store makes reading that
    // group fail during the all-groups send.
    QSqlQuery(pf.store->ADOConnection1()).exec("drop table \"" + h + "\"");
    EXPECT_EQ(sender->send(request(SendMode::AllGroups, "t")), SendResult::Error);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(pf.logRows().value(0).contains("|عدم ارسال|"));
}

TEST_F(ProgressDialog, TheWindowIsBackBeforeTheFailureBoxHoweverTheSendEnds)
{
    pf.addGroup("g", people(2));
    // AT+CMGS answers with a CMS error, which makes the send end as Stopped.
    sim.addFault(modemsim::makeFault("AT+CMGS", modemsim::FaultKind::CmsError, 500, -1, true));
    struct Seen {
        QString text;
        bool mainShown, dialogShown;
    };
    QList<Seen> seen;
    // The hook replaces the real box: it records what was on screen when the box came up and
    // answers Cancel. The previous hook is put back after the send.
    varkul::ui::BoxHook previous = varkul::ui::setBoxHook([&](const varkul::ui::BoxRequest& req) {
        // mainShown also needs the window not to be minimised, since the send starts with it
        // minimised.
        seen.append({req.text, main.isVisible() && !main.isMinimized(), dialog.isVisible()});
        return QMessageBox::Cancel;
    });
    main.showMinimized();  // minimised when the send starts
    EXPECT_EQ(sender->send(group("g")), SendResult::Stopped);
    varkul::ui::setBoxHook(previous);
    ASSERT_GE(seen.size(), 1);
    EXPECT_EQ(seen[0].text, msg::kSendFailed);
    EXPECT_TRUE(seen[0].mainShown);
    EXPECT_FALSE(seen[0].dialogShown);
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(main.isMinimized());
    EXPECT_EQ(pf.logRows().value(0).section('|', 3, 3), "عدم ارسال");
}

TEST_F(ProgressDialog, TheDialogCannotBeMinimisedAndTheCloseQuestionPausesTheSend)
{
    pf.addGroup("g", people(6));
    sim.delayCommand("AT+CMGS", 100);
    bool minimisedBack = false;
    size_t sentBefore = 0, sentDuring = 0;
    // At 250 ms the send is running. The two processEvents calls let the dialog react to being
    // minimised before its state is read.
    QTimer::singleShot(250, &dialog, [&] {
        dialog.showMinimized();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        minimisedBack = dialog.isVisible() && !dialog.isMinimized();
        // The question stays open 600 ms; then the operator declines.
        varkul::ui::BoxHook previous = varkul::ui::setBoxHook([&](const varkul::ui::BoxRequest&) {
            sentBefore = sim.sent().size();
            QElapsedTimer t;
            t.start();
            // The hook busy-waits for 600 ms, processing events, to count how many messages go out
            // while the question is open.
            while (t.elapsed() < 600)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            sentDuring = sim.sent().size() - sentBefore;
            return QMessageBox::Cancel;
        });
        // Opens the close question through the hook above; Cancel declines it, so all six messages
        // still go out and the send completes.
        dialog.BitBtn2->click();
        varkul::ui::setBoxHook(previous);
    });
    EXPECT_EQ(sender->send(group("g")), SendResult::Completed);
    EXPECT_TRUE(minimisedBack);
    EXPECT_LE(sentDuring, 1u);  // at most the attempt under way when it opened
    EXPECT_EQ(sim.sent().size(), 6u);
    EXPECT_TRUE(main.isVisible());
}

TEST_F(ProgressDialog, TheWindowsCloseDuringASendEndsItAsACancellationWithoutBoxes)
{
    pf.addGroup("g", people(8));
    sim.delayCommand("AT+CMGS", 150);
    bool tookOver = false;
    // The member is checked before the call, so an unset function reads as not taking over; true
    // means it ended the running send.
    QTimer::singleShot(400, &dialog, [&] { tookOver = main.endSendAndClose && main.endSendAndClose(); });
    EXPECT_EQ(sender->send(group("g")), SendResult::Cancelled);
    EXPECT_TRUE(tookOver);
    EXPECT_TRUE(boxes.boxes().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_FALSE(main.isVisible());  // closed after the send
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(pf.logRows().value(0).section('|', 3, 3), "انصراف");
    QStringList sent;
    for (const auto& m : sim.sent())
        sent << m.number;
    const QStringList unsent = pf.unsentNumbers();
    // Sent and unsent numbers must split the eight members with no overlap: a member is never both
    // sent and kept for later.
    EXPECT_EQ(sent.size() + unsent.size(), 8);
    for (const QString& n : unsent)
        EXPECT_FALSE(sent.contains(n));
    // No send running: the close goes on as usual.
    EXPECT_FALSE(main.endSendAndClose());
}

TEST_F(ProgressDialog, AnimationCyclesThroughTheFivePictures)
{
    QLabel* images[] = {dialog.Image1, dialog.Image2, dialog.Image3, dialog.Image4, dialog.Image5};
    dialog.show();
    for (int step = 1; step <= 6; ++step) {
        // Called directly, without waiting for the timer. Step 5 shows picture index 0 and step 6
        // shows index 1, so the pictures wrap after five.
        dialog.Timer1Timer();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(images[i]->isVisible(), i == step % 5) << step;
    }
    // Marks the send as done; the first test shows that a close is refused while a send runs.
    main.SendDone = true;
    dialog.close();
}

TEST_F(ProgressDialog, EachModemsCountShowsOnlyWithTwoModemsOrMore)
{
    // The size with no sender rows, used to show that one modem leaves the layout unchanged.
    const QSize oneModem = dialog.size();
    dialog.showTarget(QStringLiteral("گروه"), 10, 10);
    dialog.showSenders({QStringLiteral("COM1")});
    dialog.setSenderCount(0, QStringLiteral("COM1"), 3);
    EXPECT_FALSE(dialog.senderList->isVisible());
    EXPECT_EQ(dialog.size(), oneModem);

    dialog.showSenders({QStringLiteral("COM1"), QStringLiteral("COM3")});
    dialog.setSenderCount(1, QStringLiteral("COM3"), 2);
    dialog.setSenderCount(0, QStringLiteral("COM1"), 5);
    // Index 2 is past the two rows showSenders made, so this count adds a third row.
    dialog.setSenderCount(2, QStringLiteral("/dev/ttyUSB4"), 1);  // a row made as its first count comes
    dialog.markSenderOut(QStringLiteral("COM3"), QStringLiteral("no answer"));
    dialog.markSenderResting(QStringLiteral("/dev/ttyUSB4"));
    ASSERT_TRUE(dialog.senderList->isVisible());
    ASSERT_EQ(dialog.senderList->topLevelItemCount(), 3);
    QStringList rows;
    for (int i = 0; i < 3; ++i) {
        const QTreeWidgetItem* r = dialog.senderList->topLevelItem(i);
        // Strips the Unicode isolate marks U+2066 and U+2069 from the port name before comparing
        // it.
        rows << r->text(0).remove(QChar(0x2066)).remove(QChar(0x2069)) + '=' + r->text(1);
    }
    EXPECT_EQ(rows, (QStringList{"COM1=5", "COM3=2", "/dev/ttyUSB4=1"}));
    // A modem that left after a failure reads apart from one resting at its limit.
    EXPECT_EQ(dialog.senderList->topLevelItem(0)->text(2), QString());
    EXPECT_EQ(dialog.senderList->topLevelItem(1)->text(2), kSenderLeft);
    EXPECT_EQ(dialog.senderList->topLevelItem(1)->toolTip(2), QStringLiteral("no answer"));
    EXPECT_EQ(dialog.senderList->topLevelItem(2)->text(2), kSenderRestingText);
    EXPECT_NE(dialog.senderList->topLevelItem(1)->foreground(0), dialog.senderList->topLevelItem(2)->foreground(0));
    // The list lies below the buttons, wholly inside the dialog.
    EXPECT_GE(dialog.senderList->y(), dialog.BitBtn1->geometry().bottom());
    EXPECT_LE(dialog.senderList->geometry().bottom(), dialog.height());
    EXPECT_EQ(dialog.ted->text(), QStringLiteral("0"));  // the total stays the engine's
    // The picture is saved only if its directory can be made.
    if (QDir().mkpath(QStringLiteral("/work/shots/modemlist")))
        dialog.grab().save(QStringLiteral("/work/shots/modemlist/progress-modems.png"));

    // Closed after the send, the dialog is the one-modem dialog again.
    main.SendDone = true;
    dialog.close();
    EXPECT_EQ(dialog.senderList->topLevelItemCount(), 0);
    EXPECT_EQ(dialog.size(), oneModem);
}

int main(int argc, char** argv)
{
    // QApplication must exist before any widget and before the look is applied.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir ports;
    g_ports = &ports;
    // Exported before any test runs, so code reading VARKUL_PORTS_DIR finds the same directory the
    // simulator links into.
    qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
    return RUN_ALL_TESTS();
}
