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

#include "AboutPage.h"
#include "BackupPage.h"
#include "ConnectionPage.h"
#include "DateFilterDialog.h"
#include "DefineGroupsPage.h"
#include "EditGroupsPage.h"
#include "DeliveryReports.h"
#include "Incoming.h"
#include "PlaceholderWindows.h"
#include "ModemSession.h"
#include "ProgramFolder.h"
#include "ProgramSettingsPage.h"
#include "SecurityPage.h"
#include "SendingPage.h"
#include "TForm1.h"
#include "TForm2.h"
#include "TForm8.h"
#include "TFormUSSD.h"
#include "TKylixSMS.h"
#include "TForm5.h"
#include "TForm6.h"
#include "TForm9.h"
#include "TFormMain.h"
#include "WindowSend.h"
#include "ui/Page.h"
#include "ui/TForm3.h"
#include "ui/Boxes.h"
#include "ui/HeaderStrip.h"
#include "ui/TForm4.h"
#include "ui/Windows.h"
#include "WebPage.h"
#include "WebSite.h"

#include <QPushButton>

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

// The modem control's events: received parts (merge step), delivery reports
// routed by the send mode, USSD replies; calls are ignored. Errors raised in
// a handler are shown in the error box.
void wireIncoming(TFormMain& m, varkul::sending::SendingPage* sending)
{
    using namespace varkul::incoming;
    auto stamp = [&m] { return Stamp{m.es->text(), m.e3->text() + u'/' + m.e2->text() + u'/' + m.e1->text()}; };
    auto* incoming = new Incoming(*m.store, *m.Timer7, stamp, kMergeWindowMs, &m);
    QObject::connect(incoming, &Incoming::partReceived, m.header->SpeedButton10, &QWidget::show);
    QObject::connect(incoming, &Incoming::stored, &m, [&m] {
        if (m.store->ADOTable6()->isOpen())
            m.store->ADOTable6()->reopen();
    });
    QObject::connect(incoming, &Incoming::storeFailed, &m, [&m](const QString& error) {
        varkul::ui::ShowErrorBox(varkul::store::kConnectionFailed + QStringLiteral("\n\n") + error, &m);
    });
    QObject::connect(m.header->SpeedButton10, &QToolButton::clicked, &m, [&m, incoming] {
        m.header->SpeedButton10->hide();
        m.MessageDlgTitle(QStringLiteral("آخرین پیام دریافتی :"),
                          displayText(incoming->LastSender + QStringLiteral("\n\n") + incoming->ReceivedText, 2000),
                          QMessageBox::Ok);
    });
    m.sabre = [incoming] { incoming->sabre(); };
    // Parts a killed run left behind, once the databases are open.
    QTimer::singleShot(0, incoming, [incoming] { varkul::ui::guarded([incoming] { incoming->replayJournal(); }); });

    QObject::connect(m.KylixSMS, &TKylixSMS::OnNewSMSReceived, incoming,
                     [&m, incoming](int, int, const QString& number, const QString& text, const QString&,
                                    const QString& concat, int, int) {
                         varkul::ui::guarded([&] { incoming->OnNewSMSReceived(number, text, concat); }, &m);
                     });
    QObject::connect(m.KylixSMS, &TKylixSMS::OnNewDeliveryReport, &m,
                     [&m, sending](int, int, const QString& number, const QString& time, int, int status) {
                         varkul::ui::guarded([&] {
                             const ReportRoute r = routeReport(sending->RadioButton1->isChecked(), number, time, status);
                             if (r.messageBox)
                                 varkul::ui::ShowMessage(displayText(r.text, 2000), &m);
                             else if (auto* list = qobject_cast<TForm8*>(varkul::ui::forms().Form8))
                                 list->appendReport(r.text);
                         }, &m);
                     });
    QObject::connect(m.KylixSMS, &TKylixSMS::OnNewUSSD, &m, [&m](const QString& text) {
        varkul::ui::guarded([&] {
            if (auto* box = qobject_cast<TFormUSSD*>(varkul::ui::forms().FormUSSD))
                box->showReply(text);
            m.KylixSMS->EndUSSD();
        }, &m);
    });
}

// The home page: its picture, and over each of its three cards a button that opens
// the card's page through its tree entry (so the tree and the page change follow).
QWidget* homePage(TFormMain& m)
{
    auto* home = new varkul::ui::PicturePage(QStringLiteral("home"));
    const struct {
        const char* name;
        int x;
        int treeIcon;
    } cards[] = {
        {"homeCardConnection", 438, 9},  // connect to the modem
        {"homeCardGroups", 232, 19},     // groups and members
        {"homeCardMailboxes", 26, 12},   // received messages
    };
    for (const auto& c : cards) {
        auto* card = new QPushButton(home);
        card->setObjectName(QString::fromLatin1(c.name));
        card->setGeometry(c.x, 352, 190, 130);
        card->setFlat(true);
        card->setCursor(Qt::PointingHandCursor);
        card->setFocusPolicy(Qt::NoFocus);
        card->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"
                                           "QPushButton:hover { background: rgba(63, 154, 104, 28); border-radius: 14px; }"));
        const int icon = c.treeIcon;
        QObject::connect(card, &QPushButton::clicked, &m, [&m, icon] { m.clickTreeIcon(icon); });
    }
    return home;
}

}  // namespace

void createPages(TFormMain& m)
{
    m.setPage(PageId::Home, homePage(m));

    auto* connection = new varkul::modem::ConnectionPage(m, *m.session);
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
    // A press of Send goes to the window's sender (made with the progress dialog).
    auto* sending = new varkul::sending::SendingPage(m, options);
    sending->sendRequested = [](const varkul::sending::SendRequest& request) {
        if (auto* sender = varkul::sending::windowSend())
            sender->send(request);
    };
    m.setPage(PageId::Sending, sending);
    wireIncoming(m, sending);
    m.setPage(PageId::Security, new varkul::security::SecurityPage(varkul::programFolder()));
    m.checkStartupPassword = [] {
        if (auto* prompt = qobject_cast<TForm6*>(varkul::ui::forms().Form6))
            return varkul::security::startupPasswordAccepted(*prompt, varkul::programFolder());
        TForm6 prompt;
        return varkul::security::startupPasswordAccepted(prompt, varkul::programFolder());
    };
    m.setPage(PageId::Backup, new varkul::backup::BackupPage(*m.store));
    auto* about = new varkul::web::AboutPage(m);
    m.setPage(PageId::About, about);
    m.startAboutAnimation = [about] { about->start(); };
    m.setPage(PageId::SentMessages, new PlaceholderPage(QStringLiteral(": پیامهای ارسال شده ")));
    m.setPage(PageId::ReceivedMessages, new PlaceholderPage(QStringLiteral(": پیامهای دریافت شده ")));
    m.setPage(PageId::Requirements, new varkul::web::RequirementsPage);
    auto* web = new varkul::web::WebPage(m, varkul::programFolder());
    m.setPage(PageId::Web, web);
    m.stopBrowser = [web] { web->SpeedButton12Click(); };
    m.navigateContactPage = [web] { web->navigateSite(varkul::web::kContactPath); };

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
    f.FormUSSD = add(new TFormUSSD);
    auto* progress = add(new TForm1);
    f.Form1 = progress;
    auto* sender = new varkul::sending::WindowSend(*main_, *progress);
    varkul::modem::ModemSession* session = main_->session;
    sender->connected = [session] { return session && session->isConnected(); };
    if (auto* page = qobject_cast<varkul::sending::SendingPage*>(main_->page(PageId::Sending)))
        sender->editorText = [page](const QString& text) { page->setMessageText(text); };
    varkul::sending::setWindowSend(sender);
    f.Form2 = add(new TForm2);
    f.Form3 = add(new TForm3);
    f.Form4 = add(new TForm4);
    f.Form5 = add(new TForm5);
    f.Form6 = add(new TForm6);
    f.Form7 = add(new TForm7);
    f.Form8 = add(new TForm8);
    f.Form9 = add(new TForm9);
}

AppWindows::~AppWindows()
{
    while (!windows_.empty())
        windows_.pop_back();
    varkul::ui::forms() = varkul::ui::Forms{};
}
