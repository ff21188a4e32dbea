// The program settings page and the option pushes to the modem control, on
// their own and as the main window wires them.
#include "ModemFixture.h"
#include "SendSettings.h"

#include "Pages.h"
#include "MainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>

using namespace varkul::modem;

namespace {

class Settings : public modemtest::ModemFixture {};

}  // namespace

TEST_F(Settings, PageStartsFromTheDefaults)
{
    EXPECT_TRUE(settings->cbConcatenatedSMS->isChecked());
    EXPECT_FALSE(settings->cbDeleteAllReport->isChecked());
    EXPECT_EQ(settings->teSendTimeout->text(), "28");
    EXPECT_EQ(settings->teSendInterval->text(), "1");
    EXPECT_EQ(settings->teSendRetryTimes->text(), "1");
    EXPECT_EQ(settings->cmbSMSValidity->currentText(), "Max Time");
    EXPECT_EQ(settings->cmbSMSValidity->count(), 6);
    // Its English entries read left to right in the open list too: "1 Hour" starts at
    // the left of its row (right to left it would read "Hour 1" from the right edge).
    QComboBox* validity = settings->cmbSMSValidity;
    validity->showPopup();
    QAbstractItemView* list = validity->view();
    ASSERT_TRUE(list->isVisible());
    QCoreApplication::processEvents();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const QImage shot = list->viewport()->grab(row).toImage();
    int firstInk = -1;
    for (int x = 0; x < shot.width() && firstInk < 0; ++x) {
        for (int y = 0; y < shot.height(); ++y) {
            if (qGray(shot.pixel(x, y)) < 110) {
                firstInk = x;
                break;
            }
        }
    }
    EXPECT_GE(firstInk, 0);
    EXPECT_LT(firstInk, shot.width() / 3) << "text starts at " << firstInk << " of " << shot.width();
    validity->hidePopup();
    EXPECT_TRUE(settings->teSMSC->text().isEmpty());
    EXPECT_EQ(page->teSMSC, settings->teSMSC);  // the refresh step fills this box
}

TEST_F(Settings, FirstShowingPushesTheFourOptionsWhateverTheControlHeld)
{
    control().setRejectIncomingCall(0);
    control().setIsFlashSMS(1);
    control().setIsConcatenatedSMS(0);
    control().setAutoDeleteAllReport(1);
    int reruns = 0;
    settings->options->rerunIndicator = [&] { ++reruns; };

    settings->options->pushAtFirstShowing();
    EXPECT_EQ(control().RejectIncomingCall(), 1);
    EXPECT_EQ(control().IsFlashSMS(), 0);
    EXPECT_EQ(control().IsConcatenatedSMS(), 1);
    EXPECT_EQ(control().AutoDeleteAllReport(), 0);
    EXPECT_EQ(reruns, 2);  // after flash and after concatenation
}

TEST_F(Settings, ClicksPushAtOnceAndRerunTheIndicator)
{
    QStringList seen;
    settings->options->rerunIndicator = [&] { seen << QString::number(control().IsConcatenatedSMS()); };
    settings->cbConcatenatedSMS->click();
    EXPECT_EQ(control().IsConcatenatedSMS(), 0);
    EXPECT_EQ(seen, QStringList{"0"});  // the indicator sees the new value
    settings->cbDeleteAllReport->click();
    EXPECT_EQ(control().AutoDeleteAllReport(), 1);

    // Boxes of the sending and SIM credit pages, bound to the same handlers.
    QCheckBox reject;
    reject.setChecked(true);
    settings->options->bindRejectIncomingCall(&reject);
    reject.click();
    EXPECT_EQ(control().RejectIncomingCall(), 0);

    // The flash choice reaches the control only through its handler.
    QRadioButton flash;
    settings->options->bindFlash(&flash);
    flash.click();
    EXPECT_EQ(control().IsFlashSMS(), 0);
    settings->options->cbFlashSMSClick();
    EXPECT_EQ(control().IsFlashSMS(), 1);
}

TEST_F(Settings, RequestReportNoteOnlyForGroupSends)
{
    QCheckBox report;
    settings->options->bindRequestReport(&report);
    bool single = true;
    settings->options->sendTargetIsSingleNumber = [&] { return single; };

    report.click();  // ticked, single number: nothing
    report.click();  // cleared
    EXPECT_TRUE(boxes.texts().isEmpty());
    single = false;
    report.click();  // ticked, group: the note
    report.click();  // cleared: nothing
    EXPECT_EQ(boxes.texts(), QStringList{kRequestReportNote});
    EXPECT_EQ(control().RequestDeliveryReport(), 0);  // a click sets no property
}

TEST_F(Settings, SendParameterPush)
{
    ModemOptions& o = *settings->options;
    o.pushSendParameters();
    EXPECT_EQ(control().RequestDeliveryReport(), 0);
    EXPECT_EQ(control().SendInterval(), 1);
    EXPECT_EQ(control().SendRetryTimes(), 1);
    EXPECT_EQ(control().SendTimeout(), 28);
    EXPECT_EQ(control().SMSValidity(), 6);

    QCheckBox report;
    report.setChecked(true);
    o.bindRequestReport(&report);
    settings->cmbSMSValidity->setCurrentText("1 Day");
    settings->teSendTimeout->setText(" 40 ");
    settings->teSendInterval->setText("0");
    o.pushSendParameters();
    EXPECT_EQ(control().RequestDeliveryReport(), 1);
    EXPECT_EQ(control().SendInterval(), 0);
    EXPECT_EQ(control().SendTimeout(), 40);
    EXPECT_EQ(control().SMSValidity(), 3);
}

TEST_F(Settings, SendParameterBoxWithoutAWholeNumberStopsThePush)
{
    ModemOptions& o = *settings->options;
    o.pushSendParameters();
    QCheckBox report;
    report.setChecked(true);
    o.bindRequestReport(&report);

    for (const char* bad : {"abc", "", "1.5"}) {
        SCOPED_TRACE(bad);
        settings->teSendRetryTimes->setText(QString::fromUtf8(bad));
        settings->teSendTimeout->setText("99");
        try {
            o.pushSendParameters();
            ADD_FAILURE() << "no conversion error";
        } catch (const ConversionError& e) {
            EXPECT_TRUE(e.text().contains(QStringLiteral("'%1'").arg(QString::fromUtf8(bad)))) << e.what();
            EXPECT_TRUE(e.text().contains("زمان تلاش مجدد ارسال")) << e.what();
        }
        // Written in order up to the bad box; nothing after it.
        EXPECT_EQ(control().RequestDeliveryReport(), 1);
        EXPECT_EQ(control().SendRetryTimes(), 1);
        EXPECT_EQ(control().SendTimeout(), 28);
    }

    // A Persian or Arabic-Indic digit is a digit: the box holds it as ASCII.
    settings->teSendRetryTimes->setText(QStringLiteral("۵"));
    settings->teSendTimeout->setText(QStringLiteral("٣٠"));
    EXPECT_EQ(settings->teSendRetryTimes->text(), "5");
    o.pushSendParameters();
    EXPECT_EQ(control().SendRetryTimes(), 5);
    EXPECT_EQ(control().SendTimeout(), 30);
}

// The settings boxes edit the send settings, as typed, and show what they hold.
TEST_F(Settings, TheSendSettingsBoxesEditAndShowTheSendSettings)
{
    varkul::sending::SendSettings& owner = *main->sendSettings;
    EXPECT_EQ(owner.control(), varkul::sending::ControlSettings{});  // the boxes' start values
    settings->teSendInterval->setText(QStringLiteral("۳"));
    settings->teSendTimeout->setText("x");
    settings->cmbSMSValidity->setCurrentIndex(1);
    EXPECT_EQ(owner.control().sendInterval, "3");
    EXPECT_EQ(owner.control().sendTimeout, "x");
    EXPECT_EQ(owner.control().validityIndex, 1);
    varkul::sending::ControlSettings c = owner.control();
    c.sendRetryTimes = QStringLiteral("4");
    owner.setControl(c);
    EXPECT_EQ(settings->teSendRetryTimes->text(), "4");
}

// The real main window: its first-showing seam, the page-change step and the
// SIM credit page's call rejection box reach this library's pages.
TEST(MainWindowWiring, PagesOptionsAndSearchBox)
{
    QTemporaryDir folder;
    varkul::setProgramFolder(folder.path());
    varkul::ui::BoxRecorder boxes;  // the databases are missing here
    AppWindows windows;
    TFormMain& m = *windows.main();

    auto* page = qobject_cast<ConnectionPage*>(m.page(varkul::ui::PageId::Connection));
    auto* settings = qobject_cast<ProgramSettingsPage*>(m.page(varkul::ui::PageId::ProgramSettings));
    ASSERT_TRUE(page && settings);
    EXPECT_TRUE(qobject_cast<TForm2*>(m.windows.Form2));
    EXPECT_EQ(page->navigationTree, m.TreeView1);
    EXPECT_EQ(&page->session(), m.session);
    EXPECT_EQ(m.session->control(), m.KylixSMS);

    m.KylixSMS->setRejectIncomingCall(0);
    m.KylixSMS->setIsFlashSMS(1);
    m.KylixSMS->setIsConcatenatedSMS(0);
    m.KylixSMS->setAutoDeleteAllReport(1);
    ASSERT_TRUE(m.pushModemOptions);
    m.pushModemOptions();
    EXPECT_EQ(m.KylixSMS->RejectIncomingCall(), 1);
    EXPECT_EQ(m.KylixSMS->IsFlashSMS(), 0);
    EXPECT_EQ(m.KylixSMS->IsConcatenatedSMS(), 1);
    EXPECT_EQ(m.KylixSMS->AutoDeleteAllReport(), 0);

    auto* reject = m.page(varkul::ui::PageId::SimCredit)->findChild<QCheckBox*>("cbRejectIncomingCall");
    ASSERT_TRUE(reject);
    EXPECT_TRUE(reject->isChecked());
    reject->click();
    EXPECT_EQ(m.KylixSMS->RejectIncomingCall(), 0);

    // Opening the connection page takes the saved port and clears the search.
    ASSERT_EQ(varkul::TextFile::write(varkul::programFile("cnn.vkl"), "COM3, 9600\r\n"), varkul::TextFile::Status::Ok);
    m.clickTreeIcon(9);
    EXPECT_EQ(page->teParameter->text(), "COM3, 9600");
    EXPECT_FALSE(page->CheckBox1->isChecked());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
