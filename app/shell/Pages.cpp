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
#include "DefineGroupsPage.h"
#include "EditGroupsPage.h"
#include "PlaceholderWindows.h"
#include "ProgramSettingsPage.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TFormMain.h"
#include "WindowSend.h"
#include "ui/Page.h"
#include "ui/TForm3.h"
#include "ui/TForm4.h"
#include "ui/Windows.h"

using varkul::ui::PageId;
using varkul::ui::PlaceholderPage;

namespace {

// Unsent-numbers page stand-in: holds the two boxes the page-change step fills.
class UnsentPlaceholder : public PlaceholderPage {
public:
    UnsentPlaceholder()
        : PlaceholderPage(QStringLiteral("لیست شماره هایی ارسال پیام به  آنها در آخرین عملیات ارسال  ناموفق بوده است"))
    {
        Memo9 = new QPlainTextEdit(this);
        Memo9->setObjectName(QStringLiteral("Memo9"));
        Memo9->setReadOnly(true);
        Memo9->hide();
        Memo8 = new QPlainTextEdit(this);
        Memo8->setObjectName(QStringLiteral("Memo8"));
        Memo8->hide();
    }
    QPlainTextEdit* Memo9;
    QPlainTextEdit* Memo8;
};

// SIM credit page stand-in: holds the number box the tree entry focuses.
class SimCreditPlaceholder : public PlaceholderPage {
public:
    SimCreditPlaceholder()
        : PlaceholderPage(QStringLiteral("شارژ و مشاهده  موجودی  حساب  سیم کارت قرار داده شده در مودم  GSM"))
    {
        teCallNumber = new QLineEdit(this);
        teCallNumber->setObjectName(QStringLiteral("teCallNumber"));
        teCallNumber->hide();
        // Lies below the visible area of the page: calls are always rejected.
        cbRejectIncomingCall = new QCheckBox(QStringLiteral("Auto Reject Incoming Call"), this);
        cbRejectIncomingCall->setObjectName(QStringLiteral("cbRejectIncomingCall"));
        cbRejectIncomingCall->setChecked(true);
        cbRejectIncomingCall->setGeometry(20, height() + 20, 200, 24);
    }
    QLineEdit* teCallNumber;
    QCheckBox* cbRejectIncomingCall;
};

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
    m.setPage(PageId::PhoneMemory, new PlaceholderPage(QStringLiteral(" پیامهای متنی داخل تلفن همراه و سیم کارت :")));

    auto* credit = new SimCreditPlaceholder;
    m.setPage(PageId::SimCredit, credit);
    m.teCallNumber = credit->teCallNumber;
    options->bindRejectIncomingCall(credit->cbRejectIncomingCall);

    m.setPage(PageId::DefineGroups, new contacts::DefineGroupsPage(*m.store));
    m.setPage(PageId::EditGroups, new contacts::EditGroupsPage(*m.store));
    m.setPage(PageId::Sending, new PlaceholderPage(QStringLiteral("ارسال پیام")));
    m.setPage(PageId::Security, new PlaceholderPage(QStringLiteral("تنظيمات امنيتي")));
    m.setPage(PageId::Backup, new PlaceholderPage(QStringLiteral("پشتیبانی اطلاعات ")));
    m.setPage(PageId::About, new PlaceholderPage(QStringLiteral("در باره  برنامه")));
    m.setPage(PageId::SentMessages, new PlaceholderPage(QStringLiteral(": پیامهای ارسال شده ")));
    m.setPage(PageId::ReceivedMessages, new PlaceholderPage(QStringLiteral(": پیامهای دریافت شده ")));
    m.setPage(PageId::Requirements, new PlaceholderPage(QStringLiteral("نیازهای برنامه")));
    m.setPage(PageId::Web, new PlaceholderPage(QStringLiteral("تماس با شرکت")));

    auto* unsent = new UnsentPlaceholder;
    m.setPage(PageId::UnsentNumbers, unsent);
    m.Memo9 = unsent->Memo9;
    m.Memo8 = unsent->Memo8;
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
    auto* progress = add(new TForm1);
    f.Form1 = progress;
    varkul::sending::setWindowSend(new varkul::sending::WindowSend(*main_, *progress));
    f.Form2 = add(new TForm2);
    f.Form3 = add(new TForm3);
    f.Form4 = add(new TForm4);
    f.Form5 = add(new placeholder::TForm5);
    f.Form6 = add(new placeholder::TForm6);
    f.Form7 = add(new placeholder::TForm7);
    f.Form8 = add(new placeholder::TForm8);
    f.Form9 = add(new placeholder::TForm9);
}

AppWindows::~AppWindows()
{
    while (!windows_.empty())
        windows_.pop_back();
    varkul::ui::forms() = varkul::ui::Forms{};
}
