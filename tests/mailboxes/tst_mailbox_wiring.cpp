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
#include <QSqlQuery>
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
    ASSERT_EQ(m->store->createGroup(QStringLiteral("دوستان")), varkul::Store::CreateGroupResult::Created);
    for (const char* num : {"گروه دوستان", "0912", "کلیه گروه ها"}) {
        varkul::SentRow s{QString::fromUtf8(num), "10:00", "1405 / 09 / 25", varkul::store::kSentOk,
                          QStringLiteral("متن قبلی **")};
        ASSERT_TRUE(m->store->appendSent(s));
    }
    varkul::ReceivedRow r;
    r.num = QStringLiteral("+989351234567");
    r.matn = QStringLiteral("پاسخ");
    ASSERT_TRUE(m->store->appendReceived(r));

    // Resend hands over the text only: whatever row it comes from, the mode
    // and the recipients stay as the operator left them.
    ASSERT_TRUE(m->clickTreeIcon(11));
    auto* sent = page<SentPage>(PageId::SentMessages);
    ASSERT_EQ(sent->model->rowCount(), 3);
    sending->RadioButton5->setChecked(true);
    for (int row = 0; row < 3; ++row) {
        sending->tmSMSText->clear();
        sent->openRow(row);
        sent->BitBtn4->click();
        EXPECT_EQ(m->currentPage(), PageId::Sending) << row;
        EXPECT_EQ(sending->tmSMSText->toPlainText(), QStringLiteral("متن قبلی **")) << row;
        EXPECT_TRUE(sending->RadioButton5->isChecked()) << row;
        EXPECT_TRUE(sending->teSMSNumber->text().isEmpty()) << row;
    }

    // A reply after a bulk send goes to the one number, not to the group.
    sending->RadioButton3->setChecked(true);
    ASSERT_TRUE(m->clickTreeIcon(12));
    auto* received = page<ReceivedPage>(PageId::ReceivedMessages);
    received->BitBtn12->click();
    EXPECT_EQ(m->currentPage(), PageId::Sending);
    EXPECT_EQ(sending->teSMSNumber->text(), QStringLiteral("+989351234567"));
    EXPECT_TRUE(sending->RadioButton1->isChecked());
    EXPECT_EQ(sending->tmSMSText->toPlainText(), QStringLiteral("متن قبلی **"));
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// The window's path for a new message: the store step reopens the received
// grid while the operator has a message open.
TEST_F(MailboxWiring, AMessageStoredWhileOneIsOpenLeavesReplyAndDeleteOnIt)
{
    auto receive = [this](const char* num, const char* text) {
        varkul::ReceivedRow r;
        r.num = QString::fromUtf8(num);
        r.matn = QString::fromUtf8(text);
        r.pos = varkul::store::kReceivedNew;
        ASSERT_TRUE(m->store->appendReceived(r));
    };
    receive("09121111111", "first");
    receive("09122222222", "second");
    ASSERT_TRUE(m->clickTreeIcon(12));
    auto* received = page<ReceivedPage>(PageId::ReceivedMessages);
    received->openRow(0);
    ASSERT_EQ(received->Memo6->toPlainText(), "first");

    receive("09123333333", "third");
    m->reopenReceivedMessages();
    EXPECT_EQ(received->model->rowCount(), 3);
    EXPECT_EQ(received->Memo6->toPlainText(), "first");
    received->BitBtn12->click();
    EXPECT_EQ(sending->teSMSNumber->text(), QStringLiteral("09121111111"));

    ASSERT_TRUE(m->clickTreeIcon(12));  // the tree reopens the grid too
    received->BitBtn13->click();
    QSqlQuery q(m->store->ADOConnection2());
    ASSERT_TRUE(q.exec(QStringLiteral("select num from reci order by rowid")));
    QStringList left;
    while (q.next())
        left << q.value(0).toString();
    EXPECT_EQ(left, QStringList({"09122222222", "09123333333"}));
}

TEST_F(MailboxWiring, TheUnsentGroupHeadsThePickerUntilTheListIsDeleted)
{
    ASSERT_EQ(m->store->createGroup(QStringLiteral("دوستان")), varkul::Store::CreateGroupResult::Created);
    ASSERT_TRUE(m->store->appendUnsent(QString(), QString(), QStringLiteral("09121234567")));
    // The last send went to a group: the picker still shows it.
    ASSERT_TRUE(m->clickTreeIcon(1));
    ASSERT_TRUE(sending->sendToGroup(QStringLiteral("دوستان")));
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
    // The picker shows the unsent-numbers group, not the group of the last send.
    EXPECT_EQ(sending->DBLookupComboBox1->currentText(), varkul::store::kUnsentGroupName);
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
