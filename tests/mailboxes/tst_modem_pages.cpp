// The phone-memory page and the SIM credit page with the real modem control
// and engine against the modem simulator.
#include "ModemActions.h"
#include "ModemPages.h"
#include "ModemSim.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/WaitBox.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <ostream>

// Google Test looks up PrintTo by argument-dependent lookup, so declaring it in Qt's namespace
// makes failed QString comparisons print the text in quotes instead of raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace varkul::mailboxes;
using modemsim::FaultKind;
using modemsim::makeFault;

namespace {

// Builds a QString from a UTF-8 literal, for the Persian header titles and message bodies below.
QString fa(const char* s) { return QString::fromUtf8(s); }

// Each test gets a fresh simulator, a modem control set to COM1 with the native engine, a wait
// box, and a BoxRecorder that captures message boxes for checking. The pages ask `isConnected`,
// not the control, whether the program is connected, so a test can clear `connected` without
// touching the modem.
class ModemPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.linkAs(ports.path().toStdString(), "com1"));
        // Points the variable at the same folder the simulator was just linked into as com1, which
        // is where the COM1 in the connection parameter is looked for.
        qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
        control.setConnectionParameter(QStringLiteral("COM1, 115200"));
        control.setEngineName(QStringLiteral("native"));
        control.setRejectIncomingCall(0);
    }
    void TearDown() override
    {
        // Unset so the folder, deleted with the fixture, is not seen by a later test.
        qunsetenv("VARKUL_PORTS_DIR");
    }
    void connect() { ASSERT_GT(control.Connect(), 0) << control.LastError().toStdString(); }
    // Counts the commands the simulator received that start with `prefix`; rfind from position 0
    // only matches at the start, so "AT+CMGL=4" counts for "AT+CMGL".
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& c : sim.commands())
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    // Every cell of row `r` must hold an item, since item() is dereferenced without a check.
    QStringList row(QTableWidget* list, int r)
    {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->item(r, c)->text();
        return cells;
    }

    QTemporaryDir ports;
    modemsim::ModemSim sim;
    TKylixSMS control;
    TForm4 wait;
    varkul::ui::BoxRecorder boxes;
    bool connected = true;
    std::function<bool()> isConnected = [this] { return connected; };
};

// Statuses 1 to 4 get names; any other value, zero and negatives included, is shown as its number.
TEST(PhoneStatus, NamesTheFourStatesAndNumbersTheRest)
{
    const std::pair<int, const char*> cases[] = {{1, "Unread"}, {2, "Read"}, {3, "Unsent"}, {4, "Sent"},
                                                 {0, "0"},      {5, "5"},    {-1, "-1"}};
    for (const auto& [status, text] : cases)
        EXPECT_EQ(phoneStatusText(status), QString::fromUtf8(text)) << status;
}

TEST_F(ModemPages, PhoneMemoryListsTheStoredMessagesUpTo51)
{
    connect();
    PhoneMemoryPage page(&control, isConnected);
    // Hands the page the fixture's wait box, so each read can be checked to close it again.
    page.waitBox = [this] { return &wait; };
    QStringList titles;
    for (int c = 0; c < 8; ++c)
        titles << page.SMSList->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, QStringList({fa("ردیف"), fa("پوشه"), fa("وضعیت"), fa("موقعیت"), fa("زمان"), fa("شماره"),
                                   fa("پیوستگی"), fa(" متن پیام")}));

    // No messages: an empty list and no box.
    page.BitBtn11->click();
    EXPECT_EQ(page.SMSList->rowCount(), 0);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(wait.isVisible());

    sim.storeSms("+989121234567", fa("سلام دوست"), true);
    sim.storeSms("MCI", QStringLiteral("bell\x07 \u202Eevil"));
    page.BitBtn11->click();
    ASSERT_EQ(page.SMSList->rowCount(), 2);
    const QStringList first = row(page.SMSList, 0);
    EXPECT_EQ(first[0], "1");
    EXPECT_EQ(first[2], "Read");
    // The number is shown after a left-to-right mark, so its plus sign stays at its start in a
    // right-to-left layout.
    EXPECT_EQ(first[5], QStringLiteral("\u200E+989121234567"));
    EXPECT_EQ(first[7], fa("سلام دوست"));
    EXPECT_EQ(row(page.SMSList, 1)[7], QStringLiteral("bell\uFFFD evil"));
    EXPECT_EQ(page.SMSList->item(0, 2)->textAlignment(), int(Qt::AlignCenter));

    // With the 2 earlier messages there are 60 stored; the list stops at 51, and the last row is
    // numbered "51".
    for (int i = 0; i < 58; ++i)
        sim.storeSms("0912", QStringLiteral("n%1").arg(i));
    page.BitBtn11->click();
    ASSERT_EQ(page.SMSList->rowCount(), 51);
    EXPECT_EQ(page.SMSList->item(50, 0)->text(), "51");
    // A second reading starts again from the first message.
    page.BitBtn11->click();
    EXPECT_EQ(page.SMSList->rowCount(), 51);
    // The first row is again the first stored message, so a reading does not carry on from where
    // the last one stopped.
    EXPECT_EQ(page.SMSList->item(0, 5)->text(), QStringLiteral("\u200E+989121234567"));
    EXPECT_TRUE(boxes.texts().isEmpty());

    // The device refuses the listing while it stays connected: the message, not an
    // empty list taken for an empty memory.
    sim.addFault(makeFault("AT+CMGL", FaultKind::CmsError, 500));
    page.BitBtn11->click();
    EXPECT_EQ(boxes.texts(), QStringList({kReadFailed}));
    EXPECT_TRUE(control.IsConnected());
    EXPECT_FALSE(wait.isVisible());
    sim.clearFaults();
    boxes.clear();

    // The device goes away while the list is read: the message, the wait box closed.
    sim.addFault(makeFault("AT+CMGL", FaultKind::Hangup));
    page.BitBtn11->click();
    EXPECT_EQ(boxes.texts(), QStringList({kReadFailed}));
    EXPECT_FALSE(wait.isVisible());
}

TEST_F(ModemPages, PhoneMemoryShowsEachPartFitsColumnsAndRefusesASecondRead)
{
    connect();
    PhoneMemoryPage page(&control, isConnected);
    const QString number = QStringLiteral("+989121234567");
    // Stored out of order on purpose: the list follows storage order, not part order, as the text
    // check below shows.
    sim.storePdu(modemsim::ModemSim::deliverPdu(number, fa("دوم"), "0500030A0302"), 1);
    sim.storeSms(QStringLiteral("0935"), QStringLiteral("short"), true);
    sim.storePdu(modemsim::ModemSim::deliverPdu(number, fa("اول "), "0500030A0301"), 1);
    sim.storePdu(modemsim::ModemSim::deliverPdu(number, QStringLiteral(" 3rd part"), "0500030A0303"), 0);
    page.BitBtn11->click();
    // Each stored part is a row of its own, in the order the control reads them.
    ASSERT_EQ(page.SMSList->rowCount(), 4);
    QStringList texts, rows;
    for (int r = 0; r < 4; ++r) {
        rows << page.SMSList->item(r, 0)->text();
        texts << page.SMSList->item(r, 7)->text();
    }
    EXPECT_EQ(rows, QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(texts, QStringList({fa("دوم"), "short", fa("اول "), " 3rd part"}));
    EXPECT_EQ(page.SMSList->item(0, 6)->text(), QStringLiteral("\u200E10,2,3"));
    EXPECT_EQ(page.SMSList->item(3, 2)->text(), "Unread");
    // Each column is at least as wide as its widest cell; short texts are seen whole.
    for (int c = 0; c < 8; ++c) {
        for (int r = 0; r < page.SMSList->rowCount(); ++r) {
            const int needed = page.SMSList->fontMetrics().horizontalAdvance(page.SMSList->item(r, c)->text());
            EXPECT_GE(page.SMSList->columnWidth(c), needed) << c << "," << r;
        }
    }
    EXPECT_TRUE(boxes.texts().isEmpty());

    // A press while the list is read (the control lets window events run) is refused.
    const int oneRead = count("AT+CMGL");
    sim.clearCommands();
    // The 400 ms delay keeps the listing running when the 100 ms timer fires, so the handler is
    // called a second time during the first read.
    sim.delayCommand("AT+CMGL", 400);
    QTimer::singleShot(100, &page, [&] { page.BitBtn11Click(); });
    page.BitBtn11->click();
    EXPECT_EQ(boxes.texts(), QStringList({kReadRunning}));
    // Only the outer press reached the device; the refused one sent nothing, and the earlier rows
    // stay.
    EXPECT_EQ(count("AT+CMGL"), oneRead);
    EXPECT_EQ(page.SMSList->rowCount(), 4);
    EXPECT_TRUE(page.BitBtn11->isEnabled());
}

TEST_F(ModemPages, ModemActionsNeedTheConnectionFirst)
{
    PhoneMemoryPage memory(&control, isConnected);
    SimCreditPage credit(&control, isConnected);
    // The control was never connected either; the pages must stop on `isConnected` before any
    // command.
    connected = false;
    memory.SMSList->setRowCount(3);
    memory.BitBtn11->click();
    // The refused read leaves the existing rows instead of clearing them.
    EXPECT_EQ(memory.SMSList->rowCount(), 3);
    credit.btnDialCall->click();
    EXPECT_EQ(boxes.texts(), QStringList({kNotConnected, kNotConnected}));
    EXPECT_EQ(count("ATD") + count("AT+CUSD"), 0);
}

TEST_F(ModemPages, DialRetriesOnceAndEndRetriesSilently)
{
    connect();
    SimCreditPage page(&control, isConnected);

    page.teCallNumber->setText("*140#");
    page.btnDialCall->click();
    // A code ending in # goes out as a USSD request rather than a dial.
    EXPECT_EQ(sim.lastUssdCode(), "*140#");
    EXPECT_TRUE(boxes.texts().isEmpty());

    // Refused once, accepted on the retry: no message.
    sim.clearCommands();
    // Judging by the two runs here, the fault's last argument is how many times the command is
    // refused.
    sim.addFault(makeFault("ATD", FaultKind::Error, 0, 1));
    page.teCallNumber->setText("09121234567");
    page.btnDialCall->click();
    EXPECT_EQ(count("ATD"), 2);
    EXPECT_EQ(sim.lastDialled(), "09121234567");
    EXPECT_TRUE(boxes.texts().isEmpty());

    page.btnEndCall->click();
    EXPECT_EQ(boxes.texts(), QStringList({kEndDone}));
    EXPECT_FALSE(sim.callActive());

    // Refused twice: the message, the field keeps its text.
    boxes.clear();
    sim.clearCommands();
    sim.addFault(makeFault("ATD", FaultKind::Error, 0, 2));
    page.btnDialCall->click();
    EXPECT_EQ(count("ATD"), 2);
    EXPECT_EQ(boxes.texts(), QStringList({kDialFailed}));
    EXPECT_EQ(page.teCallNumber->text(), "09121234567");

    // End refused: one retry, no message.
    boxes.clear();
    sim.clearCommands();
    // Both hang-up commands are refused, yet ending shows nothing; ATH is tried twice.
    sim.addFault(makeFault("ATH", FaultKind::Error, 0, 2));
    sim.addFault(makeFault("AT+CHUP", FaultKind::Error, 0, 2));
    page.btnEndCall->click();
    EXPECT_EQ(count("ATH"), 2);
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(ModemPages, KeypadAppendsAtTheEndAndOpensTheCalculator)
{
    // No control is needed: the keypad, its panel and the calculator button never reach the modem.
    SimCreditPage page(nullptr, isConnected);
    page.show();
    page.activateWindow();
    // The window must be active for the focus check after the key presses to mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_FALSE(page.GroupBox16->isVisible());
    page.SpeedButton16->click();
    EXPECT_TRUE(page.GroupBox16->isVisible());
    page.teCallNumber->setText("*14");
    // The cursor is put mid-text, yet keys append at the end: "*14" with "1" and "#" gives
    // "*141#".
    page.teCallNumber->setCursorPosition(1);
    const QString keys = QStringLiteral("1234567890*#");
    ASSERT_EQ(page.keys.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(page.keys[i]->text(), keys.mid(i, 1));
    page.keys[0]->click();   // "1"
    page.keys[11]->click();  // "#"
    EXPECT_EQ(page.teCallNumber->text(), "*141#");
    EXPECT_TRUE(page.teCallNumber->hasFocus());
    page.SpeedButton17->click();
    EXPECT_FALSE(page.GroupBox16->isVisible());
    int opened = 0;
    // Replaces opening the calculator window with a counter, so the button press can be checked
    // without a second window.
    page.openCreditCalculator = [&] { ++opened; };
    page.BitBtn33->click();
    EXPECT_EQ(opened, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    // The widgets need a QApplication before any test builds a page.
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
