// The delivery-report dialog and the USSD window as real widgets (offscreen),
// and the main window handling the modem control's events from the simulated
// modem: merged parts, the indicator, report routing by send mode, USSD.
#include "DeliveryReports.h"
#include "Incoming.h"
#include "MailboxPages.h"
#include "ModemBank.h"
#include "ModemSession.h"
#include "ModemSim.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "SendProgressDialog.h"
#include "SendingPage.h"
#include "SmppSim.h"
#include "Store.h"
#include "DeliveryReportDialog.h"
#include "MainWindow.h"
#include "UssdReplyWindow.h"
#include "TKylixSMS.h"
#include "TextFile.h"
#include "ui/Boxes.h"
#include "ui/HeaderStrip.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using varkul::TextFile;
using varkul::ui::BoxRecorder;

namespace {

// Screenshots go to this fixed absolute folder, outside the temporary program folder, so they
// outlive each test's cleanup.
const QString kShots = QStringLiteral("/work/shots/incoming/");

// The widget is rendered to an image only when the folder exists or can be made, and the save
// result is ignored, so a missing or unwritable shots folder never fails a test.
void shoot(QWidget* w, const QString& name)
{
    if (QDir().mkpath(kShots))
        w->grab().save(kShots + name);
}

// The read's success is not checked, so callers compare only the text that came back.
QString fileText(const QString& path)
{
    QString text;
    TextFile::read(path, text);
    return text;
}

// Gives each test a fresh temporary directory as both the program folder and the current
// directory, so files the code writes by plain name, such as deliver.txt, land there and are
// removed with the directory.
class Folder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trailing slash lets tests build paths by concatenation, e.g. folder + "deliver.txt".
        folder = dir.path() + u'/';
        varkul::setProgramFolder(folder);
        QDir::setCurrent(folder);
    }
    // Runs before the fixture's members are destroyed, so the program folder setting is cleared
    // while the directory still exists.
    void TearDown() override { varkul::setProgramFolder(QString()); }
    QTemporaryDir dir;
    QString folder;
};

}  // namespace

using TForm8Test = Folder;

// Covers the dialog's flush on showing, then its view, save and delete buttons, in that order,
// since each step depends on the file the previous one left.
TEST_F(TForm8Test, ShowingFlushesViewSaveAndDelete)
{
    BoxRecorder boxes;
    TForm8 dlg;
    const QString deliver = folder + "deliver.txt";
    TextFile::write(deliver, "old list");

    // With no collected lines, showing must not overwrite or empty an existing deliver.txt.
    dlg.show();  // nothing collected: the file stays
    EXPECT_EQ(fileText(deliver), "old list");
    dlg.hide();

    // The expected file text below shows the line layout: a padded number, a padded time, then the
    // text for the status code; only the start of the second line is checked.
    dlg.appendReport(varkul::incoming::reportLine("+98912", "26/12/16,10:15", 1));
    dlg.appendReport(varkul::incoming::reportLine("+98935", "26/12/16,10:16", 3));
    dlg.show();  // the collected lines replace the file; the box is empty
    EXPECT_TRUE(dlg.Memo1->toPlainText().isEmpty());
    // The stored file uses CRLF line ends, as the expected prefix shows.
    const QString stored = fileText(deliver);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("Number :  +98912              Time :  26/12/16,10:15              تحویل شد\r\n"
                                                 "Number :  +98935")))
        << stored.toStdString();
    EXPECT_EQ(dlg.Label1->text(),
              QStringLiteral("این لیست شامل شماره هایی است که در آخرین سری ارسال دسته جمعی  ,  گزارش تحویلشان  توسط برنامه"));
    EXPECT_EQ(dlg.Label2->text(), QStringLiteral(" دریافت و ثبت گردیده است."));

    // Viewing loads the file into the memo with LF line ends, hence the comparison against toLf of
    // the stored text.
    dlg.BitBtn1Click();  // view
    EXPECT_EQ(dlg.Memo1->toPlainText(), TextFile::toLf(stored));
    // A report appended after loading goes below the loaded lines, after a newline.
    dlg.appendReport("late report");  // below what was loaded
    EXPECT_TRUE(dlg.Memo1->toPlainText().endsWith("\nlate report"));
    shoot(&dlg, "TForm8.png");

    const QString saved = dir.filePath("sub/saved.txt");
    QDir().mkpath(dir.filePath("sub"));
    // SaveDialog1 is a replaceable callable that returns the chosen path; changing the current
    // directory here mimics a real file dialog, and the check after saving requires the save to
    // leave the program folder current again.
    dlg.SaveDialog1 = [&] {
        QDir::setCurrent(dir.filePath("sub"));  // a file dialog may change it
        return saved;
    };
    dlg.BitBtn2Click();
    // The saved file gets CRLF line ends, even though the memo holds LF.
    EXPECT_EQ(fileText(saved), TextFile::toCrLf(dlg.Memo1->toPlainText()));
    EXPECT_EQ(QDir::currentPath() + u'/', folder);

    // Deleting removes deliver.txt and empties the memo.
    dlg.BitBtn3Click();  // delete
    EXPECT_FALSE(QFile::exists(deliver));
    EXPECT_TRUE(dlg.Memo1->toPlainText().isEmpty());
    // Viewing with no file left should produce the kNoList box, and a second delete still reports
    // kDone.
    dlg.BitBtn1Click();
    dlg.BitBtn3Click();  // no file: still done
    // Four button actions leave three boxes, compared in this exact order.
    EXPECT_EQ(boxes.texts(), (QStringList{varkul::incoming::kDone, varkul::incoming::kNoList, varkul::incoming::kDone}));
}

// Starting a new send writes the collected lines to deliver.txt and clears them, but keeps them
// and warns with kReportsKept when the write fails.
TEST_F(TForm8Test, ASendWritesTheCollectedReportsFirstAndKeepsThemWhenItCannot)
{
    BoxRecorder boxes;
    TForm8 dlg;
    const QString deliver = folder + "deliver.txt";
    dlg.appendReport("first send's report");
    // A directory named deliver.txt makes opening that path as a file fail.
    ASSERT_TRUE(QDir(folder).mkdir("deliver.txt"));  // the file cannot be written
    dlg.startNewSend();
    EXPECT_EQ(dlg.Memo1->toPlainText(), "first send's report");  // kept
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].startsWith(varkul::incoming::kReportsKept));
    // The flush on showing meets the same failure and must also keep the lines.
    dlg.show();  // the dialog's flush keeps them as well
    EXPECT_EQ(dlg.Memo1->toPlainText(), "first send's report");
    dlg.hide();

    // With the directory gone the write succeeds, so the memo is cleared and the file holds the
    // kept line.
    ASSERT_TRUE(QDir(folder).rmdir("deliver.txt"));
    dlg.startNewSend();
    EXPECT_TRUE(dlg.Memo1->toPlainText().isEmpty());
    EXPECT_EQ(fileText(deliver), "first send's report");
    // An empty memo writes nothing, so the previous file content is not replaced by an empty file.
    dlg.startNewSend();  // nothing new: the file stays
    EXPECT_EQ(fileText(deliver), "first send's report");
}

// showReply does not return until OK is clicked, so it runs its own event loop; the 100 ms timer
// fires inside that loop, reads the memo, and clicks the button that ends the wait.
TEST(TFormUSSDTest, ShowsTheReplySafelyUntilOk)
{
    TFormUSSD box;
    EXPECT_EQ(box.windowTitle(), "Answer ...");
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    QString shown;
    QTimer::singleShot(100, &box, [&] {
        shown = box.Memo1->toPlainText();
        shoot(&box, "TFormUSSD.png");
        box.Button1->click();
    });
    // The reply ends with U+202E, a right-to-left override, and BEL; the expected text has the
    // override removed and BEL replaced by U+FFFD.
    box.showReply(QStringLiteral("اعتبار شما ۵۰۰۰ ریال است") + QChar(0x202e) + "\x07");
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(shown, QStringLiteral("اعتبار شما ۵۰۰۰ ریال است") + QChar(0xfffd));  // override dropped, BEL marked
}

// The main window with its own program folder, its control connected to the
// simulated modem.
class MainWindowEvents : public Folder {
protected:
    // The order matters: the databases and the simulated port on COM1 must exist, and
    // VARKUL_PORTS_DIR must point at the ports directory, before AppWindows is built and its
    // control connects.
    void SetUp() override
    {
        Folder::SetUp();
        QString error;
        ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        sim.linkAs(ports.path().toStdString(), "com1");
        qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
        windows = std::make_unique<AppWindows>();
        m = windows->main();
        // Tests wait up to 15 s for merged rows, so a 400 ms merge window keeps them short.
        m->Timer7->setInterval(400);  // the merge window, shortened
        m->KylixSMS->setEngineName("native");
        m->KylixSMS->setConnectionParameter("COM1, 115200");
        // Connect returns a positive value on success; on failure LastError is printed with the
        // assertion.
        ASSERT_GT(m->KylixSMS->Connect(), 0) << m->KylixSMS->LastError().toStdString();
    }
    void TearDown() override
    {
        // The windows are destroyed first, while the program folder is still set and its databases
        // still exist.
        windows.reset();
        Folder::TearDown();
    }
    // Each row of reci, in insertion order, is joined with '|' as number, time, date, status and
    // text, so a test can compare a whole row as one string.
    QStringList reci()
    {
        QStringList rows;
        QSqlQuery q(m->store->ADOConnection2());
        q.exec("select num, time, date, pos, matn from reci order by rowid");
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString()}.join(u'|');
        return rows;
    }
    varkul::sending::SendingPage* sending()
    {
        // The static_cast assumes the page registered under PageId::Sending is a SendingPage.
        return static_cast<varkul::sending::SendingPage*>(m->page(varkul::ui::PageId::Sending));
    }
    // The ports directory is kept apart from the program folder; members are destroyed in reverse
    // order, windows before the simulator.
    QTemporaryDir ports;
    modemsim::ModemSim sim;
    std::unique_ptr<AppWindows> windows;
    TFormMain* m = nullptr;
};

TEST_F(MainWindowEvents, PartsAreMergedStoredAndShownByTheIndicator)
{
    BoxRecorder boxes;
    const QString p1 = QStringLiteral("بخش اول، "), p2 = QStringLiteral("بخش دوم، "), p3 = QStringLiteral("بخش سوم");
    // Parts of reference 5 arrive out of order (2, 1, 3) and must be stored as one row joined in
    // part order: p1 + p2 + p3.
    sim.deliverPart("+989121112233", p2, 5, 2, 3);
    sim.deliverPart("+989121112233", p1, 5, 1, 3);
    sim.deliverPart("+989121112233", p3, 5, 3, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reci().isEmpty(); }, 15000));
    // The stored date is built from the window's e3, e2 and e1 fields joined with '/', and the
    // time comes from es.
    const QString date = m->e3->text() + u'/' + m->e2->text() + u'/' + m->e1->text();
    const QString row = QStringList{"+989121112233", m->es->text(), date, "جدید", p1 + p2 + p3}.join(u'|');
    EXPECT_EQ(reci(), QStringList{row});
    // The received-messages grid shows the stored row.
    auto* receivedPage = static_cast<varkul::mailboxes::MessagePage*>(m->page(varkul::ui::PageId::ReceivedMessages));
    EXPECT_EQ(receivedPage->model->rowCount(), 1);
    // The indicator is shown after a receive; clicking it shows the last message as number, blank
    // line and text, then hides itself.
    ASSERT_TRUE(m->header->SpeedButton10->isVisibleTo(m));
    m->header->SpeedButton10->click();
    EXPECT_FALSE(m->header->SpeedButton10->isVisibleTo(m));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].title, "آخرین پیام دریافتی :");
    EXPECT_EQ(boxes.boxes()[0].text, "+989121112233\n\n" + p1 + p2 + p3);

    // A failed store is told once and the text is stored at the next step.
    boxes.clear();
    // Renaming the table makes the next insert fail without closing the connection.
    QSqlQuery(m->store->ADOConnection2()).exec("alter table reci rename to away");
    sim.deliverSms("+98935", "first");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes().isEmpty(); }, 15000));
    // During this second further retries keep failing, yet only one error box may appear.
    QTest::qWait(1000);  // retries fail quietly
    EXPECT_EQ(boxes.boxes().size(), 1);
    EXPECT_EQ(boxes.boxes()[0].kind, varkul::ui::BoxKind::Error);
    // Once the table is back, a retry stores the pending message within 3 s.
    QSqlQuery(m->store->ADOConnection2()).exec("alter table away rename to reci");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reci().size() == 2; }, 3000));
    EXPECT_TRUE(reci()[1].endsWith("|first"));

    // Closing while a message is pending stores it.
    sim.deliverSms("+98935", "at close");
    // After the merge timer has started for the pending message, it is restarted at 60 s so it
    // cannot fire first; only the closing step can store the message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->Timer7->isActive(); }, 15000));
    m->Timer7->setInterval(60000);
    m->Timer7->start();
    // Per the test's own note, at full opacity close runs the closing step that stores pending
    // messages and closes the message store.
    m->setAlphaBlendValue(255);  // fully shown: the closing step runs
    m->close();
    EXPECT_FALSE(m->store->messagesOpen());
    // The store is closed by the window's close, so it is reopened to read the rows.
    ASSERT_TRUE(m->store->openMessages());
    EXPECT_EQ(reci().size(), 3);
    EXPECT_TRUE(reci()[2].endsWith("|at close"));
}

TEST_F(MainWindowEvents, PartsOfARunThatEndedWithoutClosingAreStoredAtTheNextStart)
{
    // A 60 s merge window keeps both parts pending, so nothing is stored before the windows are
    // destroyed.
    m->Timer7->setInterval(60000);
    QSignalSpy parts(m->KylixSMS, &TKylixSMS::OnNewSMSReceived);
    sim.deliverPart("+989121112233", QStringLiteral("دوم"), 6, 2, 2);
    sim.deliverPart("+989121112233", QStringLiteral("اول "), 6, 1, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return parts.size() == 2; }, 15000));
    EXPECT_TRUE(reci().isEmpty());
    // Each pending part is written to reci.jnl as one line, two parts giving two newlines.
    QFile journal(folder + "reci.jnl");
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll().count('\n'), 2);
    windows.reset();  // no closing step runs, as when the process is killed
    windows = std::make_unique<AppWindows>();
    m = windows->main();
    // A new AppWindows reads the journal and stores the merged message "اول " + "دوم" as one row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reci().size() == 1; }, 5000));
    EXPECT_TRUE(reci()[0].startsWith("+989121112233|"));
    EXPECT_TRUE(reci()[0].endsWith(QStringLiteral("|جدید|اول دوم")));
}

TEST_F(MainWindowEvents, ReportsGoToABoxOrTheListBySendModeWithTheirStatus)
{
    using namespace varkul::incoming;
    BoxRecorder boxes;
    auto* list = static_cast<TForm8*>(m->windows.Form8);
    // With RadioButton1 checked, the expectations below show delivered and failed reports as
    // boxes, and the still-trying report only in the list, ending with kStatusPending.
    sending()->RadioButton1->setChecked(true);
    sim.deliverReport(12, "+989121234567", 0x00);
    sim.deliverReport(13, "+989121234567", 0x46);
    sim.deliverReport(14, "+989121234567", 0x20);  // still trying: no failure box
    // Both boxes and the list entry must be present, because the events can arrive in any order
    // relative to the waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.boxes().size() == 2 && !list->Memo1->toPlainText().isEmpty(); },
                                15000));
    EXPECT_TRUE(boxes.texts()[0].startsWith("پیام ارسالی شما به شماره\n   +989121234567    \nبا موفقیت ارسال گردید"))
        << boxes.texts()[0].toStdString();
    EXPECT_EQ(boxes.texts()[1], kReportFailed);
    EXPECT_TRUE(list->Memo1->toPlainText().endsWith(kStatusPending));

    // With RadioButton2 checked, reports go to the list only, so the box count stays at 2.
    sending()->RadioButton2->setChecked(true);
    list->clearReports();
    sim.deliverReport(15, "+989121234567", 0x46);
    sim.deliverReport(16, "+989351234567", 0x00);
    // Two lines share one newline; they keep the delivery order, failed first, then delivered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->Memo1->toPlainText().count(u'\n') == 1; }, 15000));
    const QStringList lines = list->Memo1->toPlainText().split(u'\n');
    EXPECT_TRUE(lines[0].startsWith("Number :  +989121234567              Time :  "));
    // The status text follows 14 spaces of padding after the time.
    EXPECT_TRUE(lines[0].endsWith(QString(14, u' ') + kStatusFailed)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QString(14, u' ') + kStatusDelivered)) << lines[1].toStdString();
    EXPECT_EQ(boxes.boxes().size(), 2);
}

TEST_F(MainWindowEvents, ACallShowsTheCallerAndIsRecordedApartFromTheReceived)
{
    // With rejection on, a ring must produce a hang-up; clearing the commands first means only
    // commands after the ring count.
    m->KylixSMS->setRejectIncomingCall(1);
    sim.clearCommands();
    sim.ring("+989121112233");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->callLabel->text().isEmpty(); }, 15000));
    EXPECT_TRUE(m->callLabel->text().contains("+989121112233"));
    QSqlQuery q(m->store->ADOConnection2());
    ASSERT_TRUE(q.exec("select num, time, date from calls"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "+989121112233");
    // Five characters match the status bar's hh:mm time.
    EXPECT_EQ(q.value(1).toString().size(), 5);  // the status bar's "hh:mm"
    EXPECT_FALSE(q.next());
    // A call is recorded in calls and never in reci.
    EXPECT_TRUE(reci().isEmpty());
    // Still rejected.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const std::string& c : sim.commands())
            if (c == "ATH")
                return true;
        return false;
    }, 5000));
}

// A further modem of the modem bank: its messages, reports and USSD answers
// go where the first modem's go, and parts of one message join across modems.
TEST_F(MainWindowEvents, EveryModemsEventsReachTheSameHandlers)
{
    BoxRecorder boxes;
    modemsim::ModemSim second;
    // The second simulator is linked as com2 in the same ports directory; index 0 of the bank is
    // this added entry, not the window's own control.
    second.linkAs(ports.path().toStdString(), "com2");
    varkul::modem::BankModem entry;
    entry.parameter = QStringLiteral("COM2, 115200");
    ASSERT_TRUE(m->bank->add(entry));
    ASSERT_TRUE(m->bank->connectModem(0));
    TKylixSMS* control = m->bank->control(0);

    second.deliverSms("+989351112233", QStringLiteral("از مودم دوم"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reci().size() == 1; }, 15000));
    EXPECT_TRUE(reci()[0].startsWith("+989351112233|"));
    EXPECT_TRUE(reci()[0].endsWith(QStringLiteral("|جدید|از مودم دوم")));
    // Taken over: the second modem's memory no longer holds it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.stored().empty(); }, 5000));

    // The parts of one message, keyed by the sender's number, join across the modems.
    sim.deliverPart("+989121112233", QStringLiteral("اول "), 9, 1, 2);
    // Part 1 arrives on the first modem and part 2 on the second, with the same sender and
    // reference 9, and must still be merged.
    second.deliverPart("+989121112233", QStringLiteral("دوم"), 9, 2, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reci().size() == 2; }, 15000));
    EXPECT_TRUE(reci()[1].endsWith(QStringLiteral("|جدید|اول دوم"))) << reci()[1].toStdString();

    auto* list = static_cast<TForm8*>(m->windows.Form8);
    sending()->RadioButton2->setChecked(true);
    second.deliverReport(21, "+989121234567", 0x00);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->Memo1->toPlainText().isEmpty(); }, 15000));
    EXPECT_TRUE(list->Memo1->toPlainText().startsWith("Number :  +989121234567"));

    auto* box = static_cast<TFormUSSD*>(m->windows.FormUSSD);
    // Only the second simulator has a reply set, and the dial goes through the second modem's
    // control.
    second.setUssdReply("Credit on the second SIM");
    QString shown;
    QTimer poll;
    // The poll timer fires inside showReply's event loop, reads the reply and clicks OK to end it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (box->isVisible()) {
            shown = box->Memo1->toPlainText();
            box->Button1->click();
        }
    });
    poll.start(50);
    second.clearCommands();
    sim.clearCommands();
    EXPECT_GT(control->Dial("*140*11#"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 15000));
    EXPECT_TRUE(shown.contains("Credit on the second SIM"));
    // The USSD session ends on the modem that answered.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const std::string& c : second.commands())
            if (c == "AT+CUSD=2")
                return true;
        return false;
    }, 5000));
    // The session end must go only to the modem that answered, never to the first.
    for (const std::string& c : sim.commands())
        EXPECT_NE(c, "AT+CUSD=2");
    // The bank's modems are disconnected before the fixture tears down the windows and the
    // simulators.
    m->bank->disconnectAll();
}

// With a further modem connected, the window's send goes through both: each
// number once, the progress dialog counting per modem, the listed SIM's
// messages counted for the day.
TEST_F(MainWindowEvents, TheWindowsSendGoesThroughEveryConnectedModem)
{
    BoxRecorder boxes;
    // The first modem connected the way the connection page connects it.
    m->KylixSMS->Disconnect();
    varkul::modem::ConnectSettings first;
    first.parameter = QStringLiteral("COM1, 115200");
    first.rememberPort = false;
    ASSERT_EQ(m->session->connectTo(first), varkul::modem::ModemSession::ConnectResult::Connected);
    modemsim::ModemSim second;
    second.linkAs(ports.path().toStdString(), "com2");
    // The IMSI identifies the second SIM in the per-day sent count checked at the end.
    second.setImsi("432110000000002");
    varkul::modem::BankModem entry;
    entry.parameter = QStringLiteral("COM2, 115200");
    ASSERT_TRUE(m->bank->add(entry));
    ASSERT_TRUE(m->bank->connectModem(0));

    auto* dialog = static_cast<TForm1*>(m->windows.Form1);
    int rowsSeen = 0;
    QTimer poll;
    // Every 20 ms the poll records the most rows the progress dialog's sender list shows during
    // the send; 2 means one row per modem.
    QObject::connect(&poll, &QTimer::timeout, [&] { rowsSeen = std::max(rowsSeen, dialog->senderList->topLevelItemCount()); });
    poll.start(20);
    varkul::sending::SendRequest request;
    request.mode = varkul::sending::SendMode::Range;
    request.rangeStart = 9120000001;
    request.rangeEnd = 9120000008;
    request.text = "hello";
    // sendRequested returns only after the send ends, since every check below reads its results.
    sending()->sendRequested(request);
    poll.stop();
    // Any box during the send fails the test and prints its text.
    for (const auto& b : boxes.boxes())
        ADD_FAILURE() << b.text.toStdString();

    QStringList numbers;
    for (const auto& s : sim.sent())
        numbers << s.number;
    const qsizetype onFirst = numbers.size();
    for (const auto& s : second.sent())
        numbers << s.number;
    const qsizetype onSecond = numbers.size() - onFirst;
    numbers.sort();
    QStringList expected;
    for (qint64 n = 9120000001; n <= 9120000008; ++n)
        expected << u'0' + QString::number(n);  // the range as the modem is given it
    EXPECT_EQ(numbers, expected);
    EXPECT_GT(onFirst, 0);
    EXPECT_GT(onSecond, 0);
    EXPECT_EQ(rowsSeen, 2);
    // The day's count for the second SIM's IMSI must equal the messages that went through the
    // second modem.
    EXPECT_EQ(m->store->simSentToday(QStringLiteral("432110000000002")).value_or(-1), onSecond);
    m->bank->disconnectAll();
}

// The window connected to an SMS centre the way the connection page connects
// it: a group send keeps the centre's window full, each receipt finds its
// recipient by the centre's message id, and a message from the centre is stored.
TEST_F(MainWindowEvents, AGroupSendThroughAnSmsCentreMatchesItsReceiptsAndStoresWhatComes)
{
    BoxRecorder boxes;
    smppsim::SmppSim centre;
    centre.setAccount(QStringLiteral("varkul"), QStringLiteral("Pw7#xq"));
    // A 1000 ms answer delay means that any submits sent within the first second were sent before
    // any answer arrived.
    centre.setLatencyMs(1000);
    m->KylixSMS->Disconnect();
    m->KylixSMS->setSmppPassword(QStringLiteral("Pw7#xq"));
    varkul::modem::ConnectSettings smpp;
    // The parameter asks for a window of 6 submits under way at once.
    smpp.parameter = centre.parameter(QStringLiteral("?window=6"));
    smpp.rememberPort = false;
    ASSERT_EQ(m->session->connectTo(smpp), varkul::modem::ModemSession::ConnectResult::Connected);
    varkul::Group g;
    ASSERT_EQ(m->store->createGroup(QStringLiteral("مشتریان"), &g), varkul::Store::CreateGroupResult::Created);
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(m->store->appendMember(
            g.gcode, varkul::Member{i, QStringLiteral("n%1").arg(i), {}, QStringLiteral("091200000%1").arg(i, 2, 10, QLatin1Char('0')), {}, {}}));
    m->store->ADOQuery1()->refresh();

    varkul::sending::SendRequest request;
    request.mode = varkul::sending::SendMode::Group;
    request.groupName = QStringLiteral("مشتریان");
    request.text = "hello **";
    request.control.requestReport = true;
    sending()->sendRequested(request);
    for (const auto& b : boxes.boxes())
        ADD_FAILURE() << b.text.toStdString();
    const QList<smppsim::Submit> submits = centre.submits();
    ASSERT_EQ(submits.size(), 12);
    // Submits 0 to 5, less than 1000 ms apart, show that six were under way before the first
    // answer.
    EXPECT_LT(submits[5].at - submits[0].at, 1000);  // six under way before the first answer

    for (int i = 0; i < 8; ++i)
        centre.sendReceipt(submits[i].messageId, submits[i].destination, QStringLiteral("DELIVRD"), true);
    smppsim::Incoming in;
    in.from = QStringLiteral("989121234567");
    in.shortMessage = "javab";
    centre.sendMessage(in);
    const qint64 send = m->store->recipients().lastSend().value_or(-1);
    ASSERT_GT(send, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m->store->recipients().counts(send)->delivered == 8; }, 5000));
    const varkul::RecipientCounts c = *m->store->recipients().counts(send);
    EXPECT_EQ(c.total, 12);
    // The 4 recipients without a receipt count as sent, and all 8 receipts matched, so none are
    // unmatched.
    EXPECT_EQ(c.sent, 4);
    EXPECT_EQ(m->store->recipients().unmatchedCount().value_or(-1), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reci().size() == 1; }, 5000));
    // The centre's message is stored with the sender number as given, without a plus sign.
    EXPECT_TRUE(reci().value(0).startsWith("989121234567|")) << reci().value(0).toStdString();
    EXPECT_TRUE(reci().value(0).endsWith("|javab")) << reci().value(0).toStdString();
    m->session->disconnect();
}

TEST_F(MainWindowEvents, ASendStartsANewReportListAfterWritingTheOldOne)
{
    BoxRecorder boxes;
    auto* list = static_cast<TForm8*>(m->windows.Form8);
    list->appendReport("report of the previous send");
    // A directory named ls.txt makes the send stop right after its start, yet the old report list
    // must already have been written by then.
    ASSERT_TRUE(QDir(folder).mkdir("ls.txt"));  // the send stops right after its start
    varkul::sending::SendRequest request;
    request.mode = varkul::sending::SendMode::Number;
    request.number = "09120000000";
    request.text = "hello";
    sending()->sendRequested(request);
    EXPECT_EQ(fileText(folder + "deliver.txt"), "report of the previous send");
    // The list is cleared for the new send.
    EXPECT_TRUE(list->Memo1->toPlainText().isEmpty());
}

TEST_F(MainWindowEvents, UssdReplyShowsInTheAnswerWindowThenEnds)
{
    auto* box = static_cast<TFormUSSD*>(m->windows.FormUSSD);
    sim.setUssdReply("Credit: 5000 Rials");
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (box->isVisible()) {
            shown = box->Memo1->toPlainText();
            box->Button1->click();
        }
    });
    poll.start(50);
    sim.clearCommands();
    // Dial returns a positive value when the request is accepted.
    EXPECT_GT(m->KylixSMS->Dial("*140*11#"), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 15000));
    EXPECT_EQ(shown, "Credit: 5000 Rials");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const std::string& c : sim.commands())
            if (c.rfind("AT+CUSD=2", 0) == 0)
                return true;
        return false;
    }, 5000));
}

int main(int argc, char** argv)
{
    // The QApplication is created before any widget and before InitGoogleTest, and takes its own
    // options out of argc and argv; setupLook styles the windows the tests build.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
