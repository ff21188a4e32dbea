// The modems page through real widgets (offscreen) over the real modem bank and
// simulated modems: entries added, edited and removed from the editor, a modem
// connected and shown with its signal and its count of the day, the port search
// listing what it found. Saves a picture of the page to /work/shots/modemlist/.
#include "ModemsPage.h"

#include "ConnectionPage.h"

#include "HardwareSearchBox.h"
#include "ModemSim.h"
#include "SimPorts.h"
#include "ProgramFolder.h"
#include "TKylixSMS.h"
#include "ui/Boxes.h"
#include "ui/FormMainBase.h"
#include "ui/Look.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(" | ").toStdString() << ']'; }
QT_END_NAMESPACE

using varkul::modem::ModemBank;
using varkul::modem::ModemsPage;

namespace {

class ModemsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && ports.isValid());
        varkul::setProgramFolder(folder.path());
        qputenv("VARKUL_PORTS_DIR", ports.path().toLocal8Bit());
        main.KylixSMS = &first;
        main.windows.Form2 = &search;
        page = new ModemsPage(main, bank);
        main.setPage(varkul::ui::PageId::Modems, page);
        main.setCurrentPage(varkul::ui::PageId::Modems);
        page->sentToday = [this](const QString& key) {
            keys << key;
            return qint64(17);
        };
        main.show();
    }
    void TearDown() override
    {
        bank.disconnectAll();
        qunsetenv("VARKUL_PORTS_DIR");
    }

    modemsim::ModemSim& simOn(int n) { return simOnPort(sims, ports, n); }

    // The row of the list's entry r (row 0 is the first modem's).
    QStringList row(int r) const
    {
        ++r;
        QStringList cells;
        for (int c = 0; c < page->modemTable->columnCount(); ++c)
            cells << (page->modemTable->item(r, c) ? page->modemTable->item(r, c)->text() : QString())
                         .remove(QChar(0x2066))
                         .remove(QChar(0x2069));
        return cells;
    }

    void edit(const QString& port, int interval, int limit)
    {
        page->teModemPort->setText(port);
        page->seInterval->setValue(interval);
        page->seDailyLimit->setValue(limit);
    }

    QTemporaryDir folder, ports;
    std::map<int, std::unique_ptr<modemsim::ModemSim>> sims;
    varkul::ui::BoxRecorder boxes;
    TKylixSMS first;
    varkul::modem::ModemSession firstSession{&first};
    ModemBank bank{&first, &firstSession};
    TForm2 search;
    varkul::ui::FormMainBase main;
    ModemsPage* page = nullptr;
    QStringList keys;
};

TEST_F(ModemsPageTest, EditorAddsEditsAndRemovesEntries)
{
    edit("COM3, 9600", 6, 500);
    page->btnAddModem->click();
    edit("COM4, 9600", 0, 0);
    page->btnAddModem->click();
    edit("com3, 115200", 0, 0);
    page->btnAddModem->click();  // the same port again
    ASSERT_EQ(boxes.texts(), QStringList{varkul::modem::kModemPortTaken});
    ASSERT_EQ(page->modemTable->rowCount(), 3);
    EXPECT_EQ(row(0), (QStringList{"COM3, 9600", "6", "500", varkul::modem::kModemStateDisconnected, "", ""}));
    EXPECT_EQ(row(1).mid(0, 3), (QStringList{"COM4, 9600", "0", "-"}));

    page->modemTable->setCurrentCell(1, 0);
    EXPECT_EQ(page->seDailyLimit->value(), 500);
    page->seInterval->setValue(9);
    page->btnSaveModem->click();
    EXPECT_EQ(row(0)[1], "9");
    EXPECT_EQ(bank.modem(0).intervalSec, 9);

    boxes.clear();
    page->modemTable->setCurrentCell(2, 0);
    page->btnRemoveModem->click();
    EXPECT_EQ(page->modemTable->rowCount(), 2);

    // The first row is the first modem: its interval and daily limit are kept
    // here; it is neither removed nor connected from this page.
    EXPECT_EQ(row(-1).mid(0, 4),
              (QStringList{"COM1, 9600", "0", "-", varkul::modem::kModemStateDisconnected}));
    boxes.clear();
    page->modemTable->setCurrentCell(0, 0);
    EXPECT_FALSE(page->btnRemoveModem->isEnabled());
    EXPECT_FALSE(page->teModemPort->isEnabled());
    page->seInterval->setValue(3);
    page->seDailyLimit->setValue(250);
    page->btnSaveModem->click();
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    EXPECT_EQ(row(-1).mid(1, 2), (QStringList{"3", "250"}));
    page->btnRemoveModemClick();
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(bank.count(), 1);

    // The list is back on the page after a restart.
    ModemBank again(&first, &firstSession);
    ModemsPage shown(main, again);
    shown.loadList();
    ASSERT_EQ(shown.modemTable->rowCount(), 2);
    EXPECT_EQ(shown.modemTable->item(1, 1)->text(), "9");
    EXPECT_EQ(shown.modemTable->item(0, 2)->text(), "250");
    EXPECT_TRUE(shown.noteLabel->text().isEmpty());
}

TEST_F(ModemsPageTest, ConnectsAModemAndShowsItsState)
{
    simOn(3);
    edit("COM3, 9600", 6, 500);
    page->btnAddModem->click();
    edit("COM5, 9600", 0, 0);  // nothing there
    page->btnAddModem->click();
    page->btnConnectAll->click();
    EXPECT_TRUE(boxes.texts().isEmpty());
    const QStringList shown = row(0);
    EXPECT_EQ(shown[3], varkul::modem::kModemStateConnected);
    EXPECT_EQ(shown[4], "64");
    EXPECT_EQ(shown[5], "17");
    EXPECT_TRUE(keys.contains("432110123456789"));
    EXPECT_EQ(row(1)[3], varkul::modem::kModemStateDisconnected);

    page->modemTable->setCurrentCell(2, 0);
    page->btnConnectModem->click();
    EXPECT_EQ(boxes.texts(), QStringList{varkul::modem::kNoDeviceOnPort});

    // A port search lists the modem it finds beside those listed.
    simOn(7);
    boxes.clear();
    page->btnSearchModems->click();
    ASSERT_EQ(page->modemTable->rowCount(), 4);
    EXPECT_EQ(row(2)[0], "COM7, 9600");
    EXPECT_EQ(boxes.texts(), QStringList{varkul::modem::kModemsFound.arg(1)});
    EXPECT_FALSE(search.isVisible());

    // Pictures of the page for a look: right to left, nothing cut off.
    edit("/dev/ttyUSB9, 115200", 10, 0);
    page->btnAddModem->click();
    EXPECT_EQ(row(3)[0], "/dev/ttyUSB9, 115200");
    page->modemTable->setCurrentCell(1, 0);
    if (QDir().mkpath("/work/shots/modemlist"))
        main.grab().save("/work/shots/modemlist/modems-page.png");

    sims[3]->hangup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(0)[3] == varkul::modem::kModemStateDisconnected; }, 10000));
    EXPECT_TRUE(page->noteLabel->text().contains("COM3"));
}

// The first modem's row: its IMSI and count of the day come after its connect,
// read without a wait inside the session's signal (the list is shown at once,
// the SIM's line once the modem has answered, here after two seconds).
TEST_F(ModemsPageTest, FirstModemsRowReadsItsSimWithoutWaiting)
{
    auto& sim = simOn(1);
    sim.addFault(modemsim::makeFault("AT+CIMI", modemsim::FaultKind::Delay, 2000, -1));
    varkul::modem::ConnectSettings settings;
    settings.parameter = QStringLiteral("COM1, 9600");
    QElapsedTimer t;
    t.start();
    ASSERT_EQ(firstSession.connectTo(settings), varkul::modem::ModemSession::ConnectResult::Connected);
    EXPECT_LT(t.elapsed(), 1500) << "the connect waited for the SIM's IMSI";
    EXPECT_EQ(row(-1)[5], "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(-1)[5] == "17"; }, 10000));
    EXPECT_EQ(row(-1)[3], varkul::modem::kModemStateConnected);
    EXPECT_TRUE(keys.contains("432110123456789"));
    EXPECT_TRUE(page->modemTable->item(0, 0)->toolTip().contains("IMSI 432110123456789"));

    firstSession.disconnect();
    EXPECT_TRUE(bank.knownFirstImsi().isEmpty());
    EXPECT_EQ(row(-1)[5], "");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
