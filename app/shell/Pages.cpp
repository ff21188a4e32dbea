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
#include "DisplayText.h"
#include "BlockListPage.h"
#include "Incoming.h"
#include "OptOutReplies.h"
#include "MailboxPages.h"
#include "ModemPages.h"
#include "PlaceholderWindows.h"
#include "ModemBank.h"
#include "Store.h"
#include "ModemSession.h"
#include "ModemsPage.h"
#include "ProgramFolder.h"
#include "ProgramSettingsPage.h"
#include "ScheduledSendsPage.h"
#include "SecurityPage.h"
#include "SendingPage.h"
#include "SendProgressDialog.h"
#include "HardwareSearchBox.h"
#include "DeliveryReportDialog.h"
#include "UssdReplyWindow.h"
#include "TKylixSMS.h"
#include "UpdateLinksDialog.h"
#include "PasswordPrompt.h"
#include "CreditCalculatorDialog.h"
#include "MainWindow.h"
#include "WindowSend.h"
#include "SenderBuilder.h"
#include "SendSettings.h"
#include "ui/Page.h"
#include "ui/SplashWindow.h"
#include "ui/Boxes.h"
#include "ui/HeaderStrip.h"
#include "ui/WaitBox.h"
#include "WebPage.h"
#include "WebSite.h"

#include <QPointer>
#include <QAbstractButton>
#include <QPushButton>

using varkul::ui::PageId;
using varkul::ui::PlaceholderPage;

namespace {

// Shows one of the application's dialogs modally (nothing before it exists).
void execWindow(QWidget* window)
{
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->exec();
}

// A text from the modem as a message box shows it: safe to draw, and cut
// after its first 2000 characters so the box fits on the screen.
QString boxText(const QString& text)
{
    using varkul::mailboxes::DisplayLines;
    const QString shown = varkul::mailboxes::displayText(text, DisplayLines::Many);
    return shown.size() > 2000 ? shown.left(2000) + QChar(0x2026) : shown;
}

// One modem control's events: a received part goes to the merge step (keyed by
// the sender's number, whichever modem it came on), a delivery report is
// routed by the send mode, a USSD reply shows in its box and ends the session
// on the control it came from, an incoming call is recorded.
void wireControl(TFormMain& m, varkul::incoming::Incoming& incomingRef, varkul::incoming::ReportWriter* reports,
                 varkul::sending::SendingPage* sending, TKylixSMS* control)
{
    using namespace varkul::incoming;
    Incoming* incoming = &incomingRef;
    QObject::connect(control, &TKylixSMS::OnNewSMSReceived, incoming,
                     [&m, incoming, control](int, int, const QString& number, const QString& text, const QString& time,
                                             const QString& concat, int, int) {
                         // Until the part is recorded on disk the modem keeps its copy.
                         bool durable = false;
                         varkul::ui::guarded([&] { durable = incoming->OnNewSMSReceived(number, text, concat, time); },
                                             &m);
                         if (!durable)
                             control->keepReceivedInModem();
                     });
    QObject::connect(control, &TKylixSMS::OnNewDeliveryReport, &m,
                     [&m, sending, control, reports](int, int, const QString& number, const QString& time,
                                                     int reference, int status) {
                         // Who got it: the recipients table, in batches; an SMS centre's
                         // receipt is answered once it is stored there (a failure there
                         // is no reason to lose the line).
                         reports->add(number, time, reference, status, control->LastReportMessageId(),
                                      control->deferReportAnswer());
                         varkul::ui::guarded([&] {
                             const ReportRoute r = routeReport(sending->RadioButton1->isChecked(), number, time, status);
                             if (r.messageBox)
                                 varkul::ui::ShowMessage(boxText(r.text), &m);
                             else if (auto* list = qobject_cast<TForm8*>(m.windows.Form8))
                                 list->appendReport(r.text);
                         }, &m);
                     });
    QObject::connect(control, &TKylixSMS::OnNewCall, incoming, [&m, incoming](const QString& number, int status) {
        if (status == 1)
            varkul::ui::guarded([&] { incoming->OnNewCall(number); }, &m);
    });
    QObject::connect(control, &TKylixSMS::OnNewUSSD, &m, [&m, control](const QString& text) {
        varkul::ui::guarded([&] {
            if (auto* box = qobject_cast<TFormUSSD*>(m.windows.FormUSSD))
                box->showReply(text);
            control->EndUSSD();
        }, &m);
    });
}

// The modem controls' events (wireControl for each): received parts (merge
// step), delivery reports routed by the send mode, USSD replies, incoming calls
// (shown in the status bar and recorded among the received messages; the
// control rejects them when told to). Errors raised in a handler are shown in
// the error box.
void wireIncoming(TFormMain& m, varkul::sending::SendingPage* sending)
{
    using namespace varkul::incoming;
    auto stamp = [&m] {
        const varkul::sending::Stamp& now = m.sendSettings->stamp();  // what the status bar shows
        return Stamp{now.time, now.slashed()};
    };
    auto* incoming = new Incoming(*m.store, *m.Timer7, stamp, kMergeWindowMs, &m);
    QObject::connect(incoming, &Incoming::partReceived, m.header->SpeedButton10, &QWidget::show);
    // A stored row shows in the received-messages grid.
    QObject::connect(incoming, &Incoming::stored, &m, [&m] {
        varkul::ui::guarded(m.reopenReceivedMessages, &m);
    });
    QObject::connect(incoming, &Incoming::storeFailed, &m, [&m](const QString& error) {
        varkul::ui::ShowErrorBox(error, &m);
    });
    QObject::connect(m.header->SpeedButton10, &QToolButton::clicked, &m, [&m, incoming] {
        m.header->SpeedButton10->hide();
        m.MessageDlgTitle(QStringLiteral("آخرین پیام دریافتی :"),
                          boxText(incoming->LastSender + QStringLiteral("\n\n") + incoming->ReceivedText),
                          QMessageBox::Ok);
    });
    // Reports are matched in the recipients table in batches (the list and
    // "deliver.txt" stay the delivery-report list's).
    auto* reports = new ReportWriter(*m.store, QString(), false, incoming);
    QObject::connect(reports, &ReportWriter::failed, &m, [](const QString& error) {
        qWarning("varkul: delivery reports could not be recorded: %s", qPrintable(error));
    });
    m.sabre = [incoming, reports] {
        reports->flush();
        incoming->sabre();
    };
    // Parts a killed run left behind, once the databases are open.
    QTimer::singleShot(0, incoming, [incoming] { varkul::ui::guarded([incoming] { incoming->replayJournal(); }); });

    QObject::connect(incoming, &Incoming::callReceived, &m, [&m](const QString& number) {
        const QString caller = number.isEmpty() ? QStringLiteral("ناشناس")
                                                : QChar(0x2066) + number + QChar(0x2069);  // "+98…" reads left to right
        m.callLabel->setText(QStringLiteral("تماس از ") + caller + QStringLiteral("  ") + m.es->text());
    });
    // Every modem's events go to the same handlers: the first modem's control
    // and each control the modem bank makes.
    // A reply that puts its sender on the block list may get a confirmation back.
    auto* confirmations = new OptOutReplies(*incoming, varkul::programFolder(), &m);
    const auto wire = [&m, incoming, reports, sending, confirmations](TKylixSMS* control) {
        wireControl(m, *incoming, reports, sending, control);
        confirmations->watch(control);
    };
    wire(m.KylixSMS);
    if (m.bank) {
        for (int i = 0; i < m.bank->count(); ++i)
            wire(m.bank->control(i));
        QObject::connect(m.bank, &varkul::modem::ModemBank::controlCreated, incoming, wire);
    }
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
    // One run's SMS-centre passwords for the first modem and the list.
    connection->smppPasswords = &m.bank->passwords();
    auto* modems = new varkul::modem::ModemsPage(m, *m.bank);
    modems->sentToday = [&m](const QString& simKey) -> qint64 {
        return m.store ? m.store->simSentToday(simKey).value_or(0) : 0;
    };
    m.setPage(PageId::Modems, modems);

    auto* settings = new varkul::modem::ProgramSettingsPage(m, *connection);
    m.setPage(PageId::ProgramSettings, settings);
    varkul::modem::ModemOptions* options = settings->options;
    m.pushModemOptions = [options] { options->pushAtFirstShowing(); };
    const std::function<bool()> connected = [connection] { return connection->connected(); };
    auto* phoneMemory = new varkul::mailboxes::PhoneMemoryPage(m.KylixSMS, connected);
    m.setPage(PageId::PhoneMemory, phoneMemory);
    phoneMemory->waitBox = [&m] { return m.windows.Form4; };

    auto* credit = new varkul::mailboxes::SimCreditPage(m.KylixSMS, connected);
    m.setPage(PageId::SimCredit, credit);
    m.teCallNumber = credit->teCallNumber;
    options->bindRejectIncomingCall(credit->cbRejectIncomingCall);
    // The further modems take the first modem's device options as they change
    // (after the options' own handlers, which set the first modem's control).
    for (QAbstractButton* option : std::initializer_list<QAbstractButton*>{credit->cbRejectIncomingCall,
                                                                           settings->cbDeleteAllReport})
        QObject::connect(option, &QAbstractButton::clicked, m.bank, &varkul::modem::ModemBank::followFirst);
    credit->openCreditCalculator = [&m] { varkul::calculator::showCreditCalculator(m.windows); };

    m.setPage(PageId::DefineGroups, new contacts::DefineGroupsPage(*m.store));
    m.setPage(PageId::EditGroups, new contacts::EditGroupsPage(*m.store));
    auto* blockList = new contacts::BlockListPage(*m.store, varkul::programFolder());
    blockList->stamp = [&m] {
        const varkul::sending::Stamp& now = m.sendSettings->stamp();  // what the status bar shows
        return now.slashed() + u' ' + now.time;
    };
    m.setPage(PageId::BlockList, blockList);
    // A press of Send goes to the window's sender (AppWindows makes it with
    // the progress dialog and connects the page to it).
    auto* sending = new varkul::sending::SendingPage(m, options);
    m.setPage(PageId::Sending, sending);
    auto* scheduled = new varkul::schedule::ScheduledSendsPage(*m.store);
    m.setPage(PageId::ScheduledSends, scheduled);
    scheduled->firstModem = [connection] { return connection->teParameter->text().trimmed(); };
    sending->scheduleRequested = [&m, scheduled](const varkul::sending::SendRequest& request) {
        m.clickTreeIcon(28);
        scheduled->offerRequest(request);
    };
    wireIncoming(m, sending);
    // The further modems, once their events have their handlers.
    modems->loadList();
    m.setPage(PageId::Security, new varkul::security::SecurityPage(varkul::programFolder()));
    m.checkStartupPassword = [&m] {
        if (auto* prompt = qobject_cast<TForm6*>(m.windows.Form6))
            return varkul::security::startupPasswordAccepted(*prompt, varkul::programFolder());
        TForm6 prompt;
        return varkul::security::startupPasswordAccepted(prompt, varkul::programFolder());
    };
    auto* backup = new varkul::backup::BackupPage(*m.store);
    m.setPage(PageId::Backup, backup);
    backup->dateLine = [&m] { return m.sendSettings->stamp().slashed(); };
    backup->endApplication = [&m] { m.close(); };
    m.finishCopyAndClose = [backup = QPointer(backup)] { return backup && backup->closeAfterCopy(); };
    auto* about = new varkul::web::AboutPage(m);
    m.setPage(PageId::About, about);
    m.startAboutAnimation = [about] { about->start(); };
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
    sent->showDeliveryReports = [&m] { execWindow(m.windows.Form8); };
    sent->resendToGroup = [&m, sending](const QString& gname) {
        // The group of those a send did not reach, like the unsent-numbers group.
        m.setCurrentPage(PageId::Sending);
        m.store->ADOQuery1()->refresh();
        m.PageControl1Change();
        sending->sendToGroup(gname);
        sending->RadioButton2->setChecked(true);
    };

    auto* received = new varkul::mailboxes::ReceivedPage(*m.store);
    m.setPage(PageId::ReceivedMessages, received);
    m.reopenReceivedMessages = [&m, received] {
        if (m.store->messagesOpen())
            received->reopen();
    };
    received->replyTo = [&m, sending](const QString& number) {
        m.setCurrentPage(PageId::Sending);
        sending->sendToNumber(number);
    };
    m.setPage(PageId::Requirements, new varkul::web::RequirementsPage);
    auto* web = new varkul::web::WebPage(m, varkul::programFolder());
    m.setPage(PageId::Web, web);
    m.stopBrowser = [web] { web->SpeedButton12Click(); };
    m.navigateContactPage = [web] { web->navigateSite(varkul::web::kContactPath); };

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
        // The picker shows the unsent-numbers group, not the group of the last send.
        sending->sendToGroup(varkul::store::kUnsentGroupName);
        sending->DBLookupComboBox1->showPopup();
        sending->RadioButton2->setChecked(true);
    };
}

AppWindows::AppWindows()
{
    main_ = new TFormMain;
    windows_.emplace_back(main_);
    auto add = [this](auto* w) {
        windows_.emplace_back(w);
        return w;
    };
    varkul::ui::Windows& f = main_->windows;
    f.FormUSSD = add(new TFormUSSD);
    auto* progress = add(new TForm1(main_));
    f.Form1 = progress;
    auto* sender = new varkul::sending::WindowSend(*main_, *progress);
    varkul::modem::ModemSession* session = main_->session;
    sender->connected = [session] { return session && session->isConnected(); };
    if (varkul::modem::ModemBank* bank = main_->bank) {
        sender->senders = [bank = QPointer(bank)] {
            return bank ? varkul::sending::buildSenders(*bank) : QList<std::shared_ptr<varkul::sending::Sender>>{};
        };
    }
    // A due scheduled send runs as a press of Send, after any send under way.
    if (auto* scheduled = qobject_cast<varkul::schedule::ScheduledSendsPage*>(main_->page(PageId::ScheduledSends))) {
        scheduled->sending = [progress = QPointer(progress)] { return progress && progress->isVisible(); };
        scheduled->send = [sender = QPointer(sender)](const varkul::sending::SendRequest& request) {
            using varkul::schedule::Status;
            varkul::schedule::Outcome outcome{Status::Refused, 0, 0, {}};
            if (!sender)
                return outcome;
            const varkul::sending::SendResult result = sender->send(request);
            if (!sender)
                return outcome;
            outcome.sent = sender->engine().sentCount();
            outcome.failed = sender->engine().failedCount();
            switch (result) {
            case varkul::sending::SendResult::Refused: outcome.status = Status::Refused; break;
            case varkul::sending::SendResult::Completed:
                outcome.status = outcome.failed == 0 ? Status::Sent : Status::Failed;
                if (request.dateFilter.enabled && outcome.sent == 0 && outcome.failed == 0)
                    outcome.status = Status::NobodyToday;
                break;
            case varkul::sending::SendResult::Cancelled: outcome.status = Status::Cancelled; break;
            default: outcome.status = Status::Failed; break;
            }
            return outcome;
        };
    }
    if (auto* page = qobject_cast<varkul::sending::SendingPage*>(main_->page(PageId::Sending))) {
        sender->editorText = [page](const QString& text) { page->setMessageText(text); };
        page->sendRequested = [sender = QPointer(sender)](const varkul::sending::SendRequest& request) {
            if (sender)
                sender->send(request);
        };
    }
    f.Form2 = add(new TForm2);
    f.Form3 = add(new TForm3);
    f.Form4 = add(new TForm4(main_));
    f.Form5 = add(new TForm5(main_));
    f.Form6 = add(new TForm6);
    f.Form7 = add(new TForm7);
    auto* reports = add(new TForm8(main_));
    f.Form8 = reports;
    // A send starts a new list: the reports collected so far go to "deliver.txt" first.
    sender->clearDeliveryReports = [reports = QPointer(reports)] {
        if (reports)
            reports->startNewSend();
    };
    f.Form9 = add(new TForm9(main_));
}

AppWindows::~AppWindows()
{
    // The other windows first, the main window last; none reaches another
    // once destruction has begun.
    main_->windows = varkul::ui::Windows{};
    while (!windows_.empty())
        windows_.pop_back();
}
