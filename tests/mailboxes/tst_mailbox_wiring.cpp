// The mailbox pages in the main window: the tree opens their grids, and
// resend, reply and forming the unsent group reach the sending page.
#include "MailboxPages.h"
#include "Pages.h"
#include "ProgramFolder.h"
#include "Schema.h"
#include "SendingPage.h"
#include "Store.h"
#include "MainWindow.h"
#include "ui/Boxes.h"
#include "ui/Look.h"
#include "ui/SplashWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace varkul::mailboxes;
using varkul::ui::PageId;

namespace {

class MailboxWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(varkul::schema::makeDatabases(QStringLiteral(VARKUL_SCHEMA_FILE), dir.path(), nullptr, &error));
        varkul::setProgramFolder(dir.path());
        windows = std::make_unique<AppWindows>();
        m = windows->main();
        sending = qobject_cast<varkul::sending::SendingPage*>(m->page(PageId::Sending));
        ASSERT_TRUE(sending);
    }
    void TearDown() override
    {
        windows.reset();
        varkul::setProgramFolder(QString());
    }
    template <class P>
    P* page(PageId id)
    {
        auto* p = qobject_cast<P*>(m->page(id));
        EXPECT_TRUE(p);
        return p;
    }

    QTemporaryDir dir;
    varkul::ui::BoxRecorder boxes;
    std::unique_ptr<AppWindows> windows;
    TFormMain* m = nullptr;
    varkul::sending::SendingPage* sending = nullptr;
};

TEST_F(MailboxWiring, ResendAndReplyFillTheSendingPage)
{
    varkul::SentRow s{QStringLiteral("0912"), "10:00", "1405 / 09 / 25", varkul::store::kSentOk,
                      QStringLiteral("متن قبلی **")};
    ASSERT_TRUE(m->store->appendSent(s));
    varkul::ReceivedRow r;
    r.num = QStringLiteral("+989351234567");
    r.matn = QStringLiteral("پاسخ");
    ASSERT_TRUE(m->store->appendReceived(r));

    ASSERT_TRUE(m->clickTreeIcon(11));
    auto* sent = page<SentPage>(PageId::SentMessages);
    ASSERT_EQ(sent->model->rowCount(), 1);
    sent->openRow(0);
    sent->BitBtn4->click();
    EXPECT_EQ(m->currentPage(), PageId::Sending);
    EXPECT_EQ(sending->tmSMSText->toPlainText(), QStringLiteral("متن قبلی **"));

    sending->RadioButton3->setChecked(true);
    ASSERT_TRUE(m->clickTreeIcon(12));
    auto* received = page<ReceivedPage>(PageId::ReceivedMessages);
    received->BitBtn12->click();
    EXPECT_EQ(m->currentPage(), PageId::Sending);
    EXPECT_EQ(sending->teSMSNumber->text(), QStringLiteral("+989351234567"));
    EXPECT_TRUE(sending->RadioButton3->isChecked());  // the send mode stays
    EXPECT_EQ(sending->tmSMSText->toPlainText(), QStringLiteral("متن قبلی **"));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(MailboxWiring, TheUnsentGroupHeadsThePickerUntilTheListIsDeleted)
{
    ASSERT_EQ(m->store->createGroup(QStringLiteral("دوستان")), varkul::Store::CreateGroupResult::Created);
    ASSERT_TRUE(m->store->appendUnsent(QString(), QString(), QStringLiteral("09121234567")));
    ASSERT_TRUE(m->clickTreeIcon(25));
    auto* unsent = page<UnsentPage>(PageId::UnsentNumbers);
    ASSERT_TRUE(unsent->model->isOpen());
    unsent->Memo8->setPlainText(QStringLiteral("دوباره **"));
    unsent->BitBtn19->click();
    EXPECT_EQ(boxes.texts(), QStringList({kGroupFormed}));
    EXPECT_EQ(m->currentPage(), PageId::Sending);
    EXPECT_TRUE(sending->RadioButton2->isChecked());
    EXPECT_EQ(sending->tmSMSText->toPlainText(), QStringLiteral("دوباره **"));
    EXPECT_EQ(sending->DBLookupComboBox1->itemText(0), varkul::store::kUnsentGroupName);
    sending->DBLookupComboBox1->hidePopup();

    ASSERT_TRUE(m->clickTreeIcon(25));
    unsent->BitBtn20->click();
    ASSERT_TRUE(m->clickTreeIcon(1));
    EXPECT_EQ(sending->DBLookupComboBox1->findText(varkul::store::kUnsentGroupName), -1);
    EXPECT_EQ(sending->DBLookupComboBox1->findText(QStringLiteral("دوستان")), 0);
    // Leaving the page closed the list.
    EXPECT_FALSE(unsent->model->isOpen());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    varkul::ui::setupLook(app);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
