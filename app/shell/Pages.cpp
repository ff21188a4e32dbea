// Landing a page: replace its line in createPages(), for example
//     m.setPage(PageId::DefineGroups, new DefineGroupsPage(&m));
// and link the page's library from app/shell/CMakeLists.txt (varkul_shell).
// The connection, SIM credit and unsent-numbers pages also point the main
// window's controls at their own (m.teParameter, m.CheckBox1, m.teCallNumber,
// m.Memo9, m.Memo8). A part's hooks are set here as well, for example
//     m.pushModemOptions = [page] { page->pushOptions(); };
//     m.checkStartupPassword = [] { return startupPasswordAccepted(); };
//
// Landing a window: include its header here, drop "placeholder::" from its
// line in AppWindows and delete the stand-in from PlaceholderWindows.h/.cpp.
#include "Pages.h"

#include "ConnectionPage.h"
#include "DateFilterDialog.h"
#include "DefineGroupsPage.h"
#include "EditGroupsPage.h"
#include "MailboxPages.h"
#include "ModemPages.h"
#include "PlaceholderWindows.h"
#include "ProgramSettingsPage.h"
#include "SendingPage.h"
#include "TForm2.h"
#include "TFormMain.h"
#include "ui/Page.h"
#include "ui/TForm3.h"
#include "ui/TForm4.h"
#include "ui/Windows.h"

using varkul::ui::PageId;
using varkul::ui::PlaceholderPage;

namespace {

// Shows one of the application's dialogs modally (nothing before it exists).
void execWindow(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->exec();
}

}  // namespace


void createPages(TFormMain& m)
{
    m.setPage(PageId::Home, new varkul::ui::PicturePage(QStringLiteral("home")));

    auto* connection = new varkul::modem::ConnectionPage(m);
    m.setPage(PageId::Connection, connection);
    m.teParameter = connection->teParameter;
    m.CheckBox1 = connection->CheckBox1;
    connection->navigationTree = m.TreeView1;

    auto* settings = new varkul::modem::ProgramSettingsPage(m, *connection);
    m.setPage(PageId::ProgramSettings, settings);
    varkul::modem::ModemOptions* options = settings->options;
    m.pushModemOptions = [options] { options->pushAtFirstShowing(); };
    const std::function<bool()> connected = [connection] { return connection->connected(); };
    m.setPage(PageId::PhoneMemory, new varkul::mailboxes::PhoneMemoryPage(m.KylixSMS, connected));

    auto* credit = new varkul::mailboxes::SimCreditPage(m.KylixSMS, connected);
    m.setPage(PageId::SimCredit, credit);
    m.teCallNumber = credit->teCallNumber;
    options->bindRejectIncomingCall(credit->cbRejectIncomingCall);
    credit->openCreditCalculator = [] { execWindow(varkul::ui::forms().Form9); };

    m.setPage(PageId::DefineGroups, new contacts::DefineGroupsPage(*m.store));
    m.setPage(PageId::EditGroups, new contacts::EditGroupsPage(*m.store));
    // The send engine is wired to the page's sendRequested hook.
    auto* sending = new varkul::sending::SendingPage(m, options);
    m.setPage(PageId::Sending, sending);
    m.setPage(PageId::Security, new PlaceholderPage(QStringLiteral("تنظيمات امنيتي")));
    m.setPage(PageId::Backup, new PlaceholderPage(QStringLiteral("پشتیبانی اطلاعات ")));
    m.setPage(PageId::About, new PlaceholderPage(QStringLiteral("در باره  برنامه")));

    auto* sent = new varkul::mailboxes::SentPage(*m.store);
    m.setPage(PageId::SentMessages, sent);
    // Without the database the grids stay closed (the start-up message said so).
    m.reopenSentMessages = [&m, sent] {
        if (m.store->messagesOpen())
            sent->reopen();
    };
    sent->resendText = [&m, sending](const QString& text) {
        m.setCurrentPage(PageId::Sending);
        sending->setMessageText(text);
    };
    sent->showDeliveryReports = [] { execWindow(varkul::ui::forms().Form8); };

    auto* received = new varkul::mailboxes::ReceivedPage(*m.store);
    m.setPage(PageId::ReceivedMessages, received);
    m.reopenReceivedMessages = [&m, received] {
        if (m.store->messagesOpen())
            received->reopen();
    };
    received->replyTo = [&m, sending](const QString& number) {
        m.setCurrentPage(PageId::Sending);
        sending->teSMSNumber->setText(number);
    };
    m.setPage(PageId::Requirements, new PlaceholderPage(QStringLiteral("نیازهای برنامه")));
    m.setPage(PageId::Web, new PlaceholderPage(QStringLiteral("تماس با شرکت")));

    auto* unsent = new varkul::mailboxes::UnsentPage(*m.store);
    m.setPage(PageId::UnsentNumbers, unsent);
    m.Memo9 = unsent->Memo9;
    m.Memo8 = unsent->Memo8;
    m.showUnsentList = [&m, unsent](bool open) {
        if (open && m.store->groupsOpen())
            unsent->openList();
        else if (!open)
            unsent->closeList();
    };
    unsent->setEditorText = [sending](const QString& text) { sending->setMessageText(text); };
    unsent->offerGroupSend = [&m, sending] {
        m.setCurrentPage(PageId::Sending);
        m.PageControl1Change();
        sending->DBLookupComboBox1->showPopup();
        sending->RadioButton2->setChecked(true);
    };
}

AppWindows::AppWindows()
{
    auto& f = varkul::ui::forms();
    main_ = new TFormMain;
    windows_.emplace_back(main_);
    auto add = [this](auto* w) {
        windows_.emplace_back(w);
        return w;
    };
    f.FormMain = main_;
    f.FormUSSD = add(new placeholder::TFormUSSD);
    f.Form1 = add(new placeholder::TForm1);
    f.Form2 = add(new TForm2);
    f.Form3 = add(new TForm3);
    f.Form4 = add(new TForm4);
    f.Form5 = add(new placeholder::TForm5);
    f.Form6 = add(new placeholder::TForm6);
    f.Form7 = add(new TForm7);
    f.Form8 = add(new placeholder::TForm8);
    f.Form9 = add(new placeholder::TForm9);
}

AppWindows::~AppWindows()
{
    while (!windows_.empty())
        windows_.pop_back();
    varkul::ui::forms() = varkul::ui::Forms{};
}
