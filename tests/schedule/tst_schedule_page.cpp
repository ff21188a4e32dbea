// The page "ارسال زمان بندی شده" through its real widgets on a program folder
// of real SQLite files: an entry made from the sending page's settings, edited,
// switched and removed; the due entries run as a press of Send, once, after a
// send under way.
#include "ScheduledSendsPage.h"
#include "SendFixture.h"
#include "ui/Boxes.h"

#include <QApplication>
#include <QSqlQuery>

using namespace sendtest;
using namespace varkul::schedule;

namespace {

// Each test gets a fresh program folder and page. The page's clock, send action and modem lookup
// are replaced by lambdas, so a test moves time by assigning clock and sees what would go out in
// sent.
class SchedulePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = std::make_unique<ScheduledSendsPage>(*pf.store);
        // The lambda captures this, so every later assignment to clock changes the time the page
        // sees, with no waiting.
        page->clock = [this] { return clock; };
        // With the due timer stopped, entries run only when a test calls runDueNow.
        page->dueTimer->stop();
        // No modem is used: each request the page hands over is kept in sent and answered with a
        // Sent outcome.
        page->send = [this](const SendRequest& r) {
            sent << r;
            return Outcome{Status::Sent, 1, 0, {}};
        };
        // This text fills the port field of an offered request, as the first test checks.
        page->firstModem = [] { return QStringLiteral("COM3, 9600"); };
        page->reload();
    }
    QString cell(int row, int column) const { return page->scheduleTable->item(row, column)->text(); }

    static QDateTime at(const char* solar) { return *parseSolarDateTime(QString::fromUtf8(solar)); }

    ProgramFolder pf;
    varkul::ui::BoxRecorder boxes;
    std::unique_ptr<ScheduledSendsPage> page;
    // The clock starts at 20:00, already past 08:00, so a daily 08:00 entry first falls due at
    // 08:00 the next day.
    QDateTime clock = at("1405/01/10 20:00");
    QList<SendRequest> sent;
};

}  // namespace

TEST_F(SchedulePage, TheSendingPagesSettingsBecomeADailyGreetingThatRunsOnceADay)
{
    SendRequest r = request(SendMode::Group, QStringLiteral("تولدت مبارک **"));
    r.groupName = QStringLiteral("دوستان");
    r.dateFilter = {true, varkul::sending::DateKind::Birthday, "03", "08"};
    r.errorControl.tolerance = 5;
    page->offerRequest(r);
    EXPECT_EQ(page->cmbDayFilter->currentIndex(), 1);  // the day of the run
    EXPECT_EQ(page->teTarget->text(), QStringLiteral("دوستان"));
    EXPECT_EQ(page->tePort->text(), QStringLiteral("COM3, 9600"));
    page->rbDaily->setChecked(true);
    // The time is typed in Persian digits, and the table shows it as 08:00.
    page->teWhen->setText(QStringLiteral("۰۸:۰۰"));
    page->btnAdd->click();
    ASSERT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('\n').toStdString();
    ASSERT_EQ(page->scheduleTable->rowCount(), 1);
    EXPECT_EQ(cell(0, 1), QStringLiteral("هر روز 08:00"));
    EXPECT_EQ(cell(0, 5), QStringLiteral("1405/01/11 08:00"));

    // Not before its time; at its time once, with that day's birthdays.
    clock = at("1405/01/11 07:59");
    page->runDueNow();
    EXPECT_TRUE(sent.isEmpty());
    clock = at("1405/01/11 08:00");
    bool busy = true;  // a send is under way: the entry waits for it
    page->sending = [&busy] { return busy; };
    // While sending returns true the due entry is held back, not dropped: it still goes out on a
    // later run once busy is false.
    page->runDueNow();
    EXPECT_TRUE(sent.isEmpty());
    busy = false;
    page->runDueNow();
    // A second run at the same moment sends nothing more, so a due entry runs once for each
    // occurrence.
    page->runDueNow();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].mode, SendMode::Group);
    EXPECT_EQ(sent[0].groupName, QStringLiteral("دوستان"));
    EXPECT_EQ(sent[0].text, QStringLiteral("تولدت مبارک **"));
    EXPECT_TRUE(sent[0].dateFilter.enabled);
    // The date filter is rewritten to the run's own day, 01/11, instead of the month 03 and day 08
    // it was offered with, following the day filter checked at the start.
    EXPECT_EQ(sent[0].dateFilter.month + "/" + sent[0].dateFilter.day, QStringLiteral("01/11"));
    EXPECT_EQ(sent[0].errorControl.tolerance, 5);
    EXPECT_EQ(sent[0].control.sendInterval, QStringLiteral("0"));
    EXPECT_TRUE(cell(0, 4).startsWith(QStringLiteral("1405/01/11 08:00  ارسال شد"))) << cell(0, 4).toStdString();
    // After the run, the next time moves on by exactly one day.
    EXPECT_EQ(cell(0, 5), QStringLiteral("1405/01/12 08:00"));
}

TEST_F(SchedulePage, EntriesAreCheckedEditedSwitchedAndRemoved)
{
    page->offerRequest(request(SendMode::Number, QStringLiteral("سلام")));
    page->teTarget->setText(QStringLiteral("09120000001"));
    // Each bad time must bring up exactly one box and add no row: a day the seventh month lacks, a
    // bare time with no date, and a moment before the 20:00 clock.
    for (const char* bad : {"1405/07/31 08:00", "08:00", "1405/01/10 19:00"}) {
        boxes.clear();
        page->teWhen->setText(QString::fromUtf8(bad));
        page->btnAdd->click();
        EXPECT_EQ(boxes.texts().size(), 1) << bad;
    }
    EXPECT_EQ(page->scheduleTable->rowCount(), 0);
    boxes.clear();
    page->teWhen->setText(QStringLiteral("1405/01/10 21:00"));
    page->btnAdd->click();
    ASSERT_EQ(page->scheduleTable->rowCount(), 1);

    // Selecting a row loads its entry back into the fields, and btnSave then writes the edited
    // fields over that row.
    page->scheduleTable->selectRow(0);
    EXPECT_EQ(page->teTarget->text(), QStringLiteral("09120000001"));
    page->teWhen->setText(QStringLiteral("1405/01/10 22:30"));
    page->btnSave->click();
    EXPECT_EQ(cell(0, 1), QStringLiteral("1405/01/10 22:30"));
    // Once switched off, the entry shows no next time and is not run, even after its time has
    // passed.
    page->btnSwitch->click();
    EXPECT_EQ(cell(0, 3), QStringLiteral("غیر فعال"));
    EXPECT_EQ(cell(0, 5), QString());
    clock = at("1405/01/10 23:00");
    page->runDueNow();
    EXPECT_TRUE(sent.isEmpty());

    // Removal asks first: a Cancel answer keeps the row, and Ok deletes it.
    boxes.setAnswer(QMessageBox::Cancel);
    page->btnRemove->click();
    EXPECT_EQ(page->scheduleTable->rowCount(), 1);
    boxes.setAnswer(QMessageBox::Ok);
    page->btnRemove->click();
    EXPECT_EQ(page->scheduleTable->rowCount(), 0);
}

int main(int argc, char** argv)
{
    // Widgets need a QApplication, which must exist before any test builds the page.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
